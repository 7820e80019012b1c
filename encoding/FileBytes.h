#pragma once
// Reading a stretch of a file without reading the whole of it: the start of its header, the
// chunks after its audio, its last page.
#include <cstdint>
#include <string>
#include <vector>

namespace FileBytes {

// Up to `count` bytes from `offset` (fewer at the end of the file, none when it cannot be read).
std::vector<uint8_t> Read(const std::string& path, int64_t offset, size_t count);
// The same from an open descriptor.
std::vector<uint8_t> ReadFd(int fd, int64_t offset, size_t count);

}  // namespace FileBytes
