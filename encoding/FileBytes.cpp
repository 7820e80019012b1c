/*
 * Reads a byte range with positioned reads, so a descriptor's own file offset does not move; a
 * short or failed read yields the bytes got so far.
 */
#include "encoding/FileBytes.h"

#include <fcntl.h>
#include <unistd.h>

#include "platform/system/UniqueFd.h"

namespace FileBytes {

std::vector<uint8_t> ReadFd(int fd, int64_t offset, size_t count) {
  std::vector<uint8_t> bytes(count);
  size_t done = 0;
  while (done < count) {
    const ssize_t n = ::pread(fd, bytes.data() + done, count - done, offset + static_cast<int64_t>(done));
    // Both end of file (0) and an error (-1) stop here.
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  bytes.resize(done);
  return bytes;
}

std::vector<uint8_t> Read(const std::string& path, int64_t offset, size_t count) {
  const platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return {};
  return ReadFd(fd.get(), offset, count);
}

}  // namespace FileBytes
