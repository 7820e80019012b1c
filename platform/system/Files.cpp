/*
 * Maps Windows-style file calls onto POSIX ones. CreateFileA opens a descriptor and puts it in the
 * handle table, and the other handle-based calls fetch it from there by handle. The file position
 * lives in the descriptor itself, so writes, moves and SetEndOfFile on one handle all act on the
 * same position. Failures are turned from errno into the calling thread's last error.
 */
#include "platform/system/Files.h"

#include "platform/system/ErrorDetail.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <memory>
#include <mutex>

#include "platform/system/HandleTable.h"
#include "platform/system/LastError.h"
#include "platform/system/UniqueFd.h"

namespace platform {
namespace {

// Built on first use, so it is ready even for calls made during static initialisation. Handles
// count up from 0x1000, well away from INVALID_HANDLE_VALUE at -1.
HandleTable<HANDLE, UniqueFd>& Table() {
  static HandleTable<HANDLE, UniqueFd> table(0x1000);
  return table;
}

// The shared pointer keeps the descriptor open for the whole call, even if another thread closes
// the handle meanwhile.
std::shared_ptr<UniqueFd> Lookup(HANDLE file) {
  auto fd = Table().Find(file);
  if (!fd) SetLastError(ERROR_INVALID_HANDLE);
  return fd;
}

DWORD ErrorFromErrno(int err) {
  switch (err) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS: return ERROR_ACCESS_DENIED;
    case EEXIST: return ERROR_FILE_EXISTS;
    case ENOSPC:
    case EFBIG: return ERROR_DISK_FULL;
    case EINVAL: return ERROR_NEGATIVE_SEEK;
    case EBADF: return ERROR_INVALID_HANDLE;
    // The added bit keeps raw errno values apart from the named codes: EIO is 5 on Linux and
    // becomes 0x20000005 instead of ERROR_ACCESS_DENIED, which is also 5.
    default: return static_cast<DWORD>(err) | 0x20000000u;
  }
}

// A write beyond RLIMIT_FSIZE must fail with EFBIG, not end the process.
void IgnoreFileSizeSignal() {
  static std::once_flag once;
  std::call_once(once, [] { std::signal(SIGXFSZ, SIG_IGN); });
}

}  // namespace

HANDLE CreateFileA(const char* path, DWORD access, DWORD /*share*/, void* /*security*/,
                   DWORD disposition, DWORD /*flags*/, HANDLE /*templateFile*/) {
  if (path == nullptr || *path == '\0') {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  // Programs started through exec do not inherit the descriptor.
  int oflags = O_CLOEXEC;
  const bool read = (access & GENERIC_READ) != 0;
  const bool write = (access & GENERIC_WRITE) != 0;
  // Access with neither bit set opens the file for reading.
  oflags |= read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY;
  switch (disposition) {
    case CREATE_NEW: oflags |= O_CREAT | O_EXCL; break;
    case CREATE_ALWAYS: oflags |= O_CREAT | O_TRUNC; break;
    case OPEN_EXISTING: break;
    case OPEN_ALWAYS: oflags |= O_CREAT; break;
    case TRUNCATE_EXISTING: oflags |= O_TRUNC; break;
    default: SetLastError(ERROR_INVALID_HANDLE); return INVALID_HANDLE_VALUE;
  }
  if (write) IgnoreFileSizeSignal();
  const int fd = ::open(path, oflags, 0666);
  if (fd < 0) {
    // Saved at once, because the path and stat calls below may change errno.
    const int err = errno;
    // ENOENT stands for both a missing file and a missing folder.
    const std::string folder = std::filesystem::path(path).parent_path().string();
    struct stat st {};
    // A bare file name has an empty parent, so the current folder is tested instead. For
    // "takes/a.wav" a missing "takes" gives ERROR_PATH_NOT_FOUND, and a missing file in an
    // existing folder gives ERROR_FILE_NOT_FOUND.
    const bool folderMissing = err == ENOENT && ::stat(folder.empty() ? "." : folder.c_str(), &st) != 0;
    SetLastError(folderMissing ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(err));
    SetLastErrorDetail(ErrnoDetail("open", err));
    return INVALID_HANDLE_VALUE;
  }
  return Table().Add(std::make_shared<UniqueFd>(fd));
}

BOOL WriteFile(HANDLE file, const void* data, DWORD count, DWORD* written, void* /*overlapped*/) {
  // Set first so that the count is defined even when the handle is refused.
  if (written != nullptr) *written = 0;
  auto fd = Lookup(file);
  if (!fd) return 0;
  const auto* p = static_cast<const uint8_t*>(data);
  DWORD done = 0;
  while (done < count) {
    // write may store less than asked: if 600 of 1000 bytes go out, the next round asks for the
    // remaining 400 from offset 600.
    const ssize_t n = ::write(fd->get(), p + done, count - done);
    if (n < 0) {
      // The call was interrupted before it stored anything, so the same range is tried again.
      if (errno == EINTR) continue;
      SetLastErrorDetail(ErrnoDetail("write", errno));
      SetLastError(ErrorFromErrno(errno));
      break;
    }
    // Without progress the loop would never end, so a count of zero is treated as a full disk.
    if (n == 0) {
      SetLastError(ERROR_DISK_FULL);
      SetLastErrorDetail(ErrnoDetail("write", ENOSPC));
      break;
    }
    done += static_cast<DWORD>(n);
  }
  if (written != nullptr) *written = done;
  return done == count ? 1 : 0;
}

DWORD SetFilePointer(HANDLE file, int32_t distance, int32_t* distanceHigh, DWORD method) {
  auto fd = Lookup(file);
  if (!fd) return INVALID_SET_FILE_POINTER;
  int whence;
  switch (method) {
    case FILE_BEGIN: whence = SEEK_SET; break;
    case FILE_CURRENT: whence = SEEK_CUR; break;
    case FILE_END: whence = SEEK_END; break;
    default: SetLastError(ERROR_NEGATIVE_SEEK); return INVALID_SET_FILE_POINTER;
  }
  // Without a high part the distance is a signed 32-bit value; with one, both form a 64-bit one.
  int64_t offset = distance;
  // A move of -1 arrives as high -1 and low -1, and joining the two bit patterns gives -1 again.
  // The low half goes through uint32_t so that its sign does not overwrite the high half.
  if (distanceHigh != nullptr)
    offset = static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(*distanceHigh)) << 32) |
                                  static_cast<uint32_t>(distance));
  const off_t pos = ::lseek(fd->get(), static_cast<off_t>(offset), whence);
  if (pos < 0) {
    SetLastError(ErrorFromErrno(errno));
    return INVALID_SET_FILE_POINTER;
  }
  if (distanceHigh != nullptr) *distanceHigh = static_cast<int32_t>(static_cast<uint64_t>(pos) >> 32);
  // Callers need this to tell a low half of 0xFFFFFFFF from a failure, since both return the same
  // number.
  SetLastError(0);
  return static_cast<DWORD>(static_cast<uint64_t>(pos) & 0xFFFFFFFFu);
}

DWORD GetFileSize(HANDLE file, DWORD* high) {
  auto fd = Lookup(file);
  struct stat st {};
  if (!fd || ::fstat(fd->get(), &st) != 0) {
    // For an unknown handle Lookup has already set the error and errno says nothing about it.
    if (fd) SetLastError(ErrorFromErrno(errno));
    if (high != nullptr) *high = 0;
    return INVALID_FILE_SIZE;
  }
  const auto size = static_cast<uint64_t>(st.st_size);
  if (high != nullptr) *high = static_cast<DWORD>(size >> 32);
  SetLastError(0);
  return static_cast<DWORD>(size & 0xFFFFFFFFu);
}

BOOL SetEndOfFile(HANDLE file) {
  auto fd = Lookup(file);
  if (!fd) return 0;
  // A move of 0 from the current place reads the position without changing it.
  const off_t pos = ::lseek(fd->get(), 0, SEEK_CUR);
  if (pos < 0 || ::ftruncate(fd->get(), pos) != 0) {
    SetLastError(ErrorFromErrno(errno));
    return 0;
  }
  return 1;
}

// Taking the entry out of the table first means that no later call can find the descriptor, and a
// second close of the same handle is refused. If another call still holds it, this one returns
// success and the descriptor closes when that call lets go.
BOOL CloseHandle(HANDLE file) {
  auto fd = Table().RemoveIf(file, [](const UniqueFd&) { return true; });
  if (!fd) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  // The descriptor closes when the last user lets go; when that is this call, its result counts.
  if (fd.use_count() == 1 && !fd->Close()) {
    SetLastError(ErrorFromErrno(errno));
    return 0;
  }
  return 1;
}

// unlink removes the name only; handles already open on the file keep working until they are
// closed.
BOOL DeleteFileA(const char* path) {
  if (path == nullptr || ::unlink(path) != 0) {
    SetLastError(path == nullptr ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(errno));
    return 0;
  }
  return 1;
}

// Asks by path without opening the file, and follows symbolic links. An empty file gives 0, which
// is distinct from the -1 for failure.
int64_t FileLength(const std::string& path) {
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

}  // namespace platform
