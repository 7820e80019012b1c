/*
 * These tests drive the Win32-style file calls on real files in a temporary folder and check them
 * from two sides. Return values, byte counts and the last error come from the handle calls; after
 * the handle is closed, the content or length is read again by path. FileLength answers -1 when
 * there is no file to measure. The size limit test works in a forked child, so its limit never
 * touches the test process.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/system/Files.h"
#include "platform/desktop/Window.h"
#include "tests/common/TestSupport.h"

using namespace platform;
using testing_support::TempDir;

TEST(Files, WritesSeeksAndReportsSizes) {
  TempDir dir;
  const std::string path = (dir / "a.bin").string();
  HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS, 0,
                         INVALID_HANDLE_VALUE);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  EXPECT_TRUE(WriteFile(h, "abcdef", 6, &written, nullptr));
  EXPECT_EQ(written, 6u);
  // Going back to offset 2 makes the next write replace "cd", so the size stays 6.
  EXPECT_EQ(SetFilePointer(h, 2, nullptr, FILE_BEGIN), 2u);
  EXPECT_TRUE(WriteFile(h, "XY", 2, &written, nullptr));
  // A move by zero from the current position only reads it: 2 + 2 = 4.
  EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_CURRENT), 4u);
  EXPECT_EQ(GetFileSize(h, nullptr), 6u);
  EXPECT_TRUE(CloseHandle(h));
  EXPECT_FALSE(CloseHandle(h));  // a closed handle stays invalid
  EXPECT_FALSE(WriteFile(h, "z", 1, &written, nullptr));
  // The earlier write left 2 here, so 0 shows that a failed write resets the count.
  EXPECT_EQ(written, 0u);
  const auto bytes = testing_support::ReadFileBytes(path);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "abXYef");

  // CREATE_ALWAYS replaces an existing file.
  h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetFileSize(h, nullptr), 0u);
  CloseHandle(h);
}

TEST(Files, MissingFolderFails) {
  TempDir dir;
  const std::string path = (dir / "no" / "such.wav").string();
  EXPECT_EQ(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, INVALID_HANDLE_VALUE),
            INVALID_HANDLE_VALUE);
  // The missing part is the folder, hence a different error from the one for a missing file in an
  // existing folder.
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(FileLength(path), -1);
}

TEST(Files, SizesBeyondFourGigabytes) {
  TempDir dir;
  const std::string path = (dir / "big.bin").string();
  HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, INVALID_HANDLE_VALUE);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  int32_t high = 1;  // 4 GiB + 16, sparse
  // The offset is split in 32-bit halves: the low one is returned and the high one is written back
  // through the pointer.
  EXPECT_EQ(SetFilePointer(h, 16, &high, FILE_BEGIN), 16u);
  EXPECT_EQ(high, 1);
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(h, "x", 1, &written, nullptr));
  DWORD sizeHigh = 0;
  // One byte at offset 2^32 + 16 ends the file at 2^32 + 17, which reads as high 1, low 17.
  EXPECT_EQ(GetFileSize(h, &sizeHigh), 17u);
  EXPECT_EQ(sizeHigh, 1u);
  CloseHandle(h);
  EXPECT_EQ(FileLength(path), (int64_t{1} << 32) + 17);
}

// A write cut short by the file size limit reports what reached the file, and the process lives.
TEST(Files, ShortWriteReportsTrueCount) {
  TempDir dir;
  const std::string path = (dir / "limited.bin").string();
  // A file size limit holds for the whole process and this hard limit could not be raised again by
  // an ordinary user, so a child takes it.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    rlimit limit{1000, 1000};
    setrlimit(RLIMIT_FSIZE, &limit);
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, INVALID_HANDLE_VALUE);
    std::vector<char> data(1500, 'a');
    // The 7 is there to be overwritten: the second write must store 0 although it fails.
    DWORD first = 0, second = 7;
    const BOOL ok1 = WriteFile(h, data.data(), 1500, &first, nullptr);
    // The file already stands at its 1,000-byte limit, so not even one of these bytes fits.
    const BOOL ok2 = WriteFile(h, data.data(), 10, &second, nullptr);
    CloseHandle(h);
    // Failures recorded by GoogleTest in the child would not reach the parent, so the exit status
    // carries the verdict. _exit also skips destructors and exit handlers, which keeps the child
    // from removing the parent's folder. The last error is read after CloseHandle and so must
    // survive it.
    _exit(!ok1 && first == 1000 && !ok2 && second == 0 && GetLastError() == ERROR_DISK_FULL ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  // By default SIGXFSZ ends a process that writes past its limit, which would show up here as a
  // signal.
  ASSERT_TRUE(WIFEXITED(status)) << "the child was killed by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(FileLength(path), 1000);
}

// Cutting a file at the position, and removing it.
TEST(Files, SetEndOfFileAndDelete) {
  TempDir dir;
  const std::string path = (dir / "cut.bin").string();
  HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, INVALID_HANDLE_VALUE);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(h, "abcdefgh", 8, &written, nullptr));
  EXPECT_EQ(SetFilePointer(h, 5, nullptr, FILE_BEGIN), 5u);
  // The position, 5, becomes the new end, so "fgh" is cut off.
  EXPECT_TRUE(SetEndOfFile(h));
  EXPECT_EQ(GetFileSize(h, nullptr), 5u);
  EXPECT_TRUE(CloseHandle(h));
  EXPECT_FALSE(SetEndOfFile(h));
  EXPECT_EQ(FileLength(path), 5);
  EXPECT_TRUE(DeleteFileA(path.c_str()));
  EXPECT_EQ(FileLength(path), -1);
  EXPECT_FALSE(DeleteFileA(path.c_str()));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}
