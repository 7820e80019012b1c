/*
 * Reads stream facts and comments from a FLAC file's leading bytes, and replaces the comments of a
 * file on disk. Replacing first walks the chain of metadata blocks to learn their offsets and
 * lengths. If a comment block with padding right behind it has the room, only those two blocks are
 * overwritten; otherwise a new header is assembled in memory and written to a temporary file,
 * followed by a copy of everything after the last metadata block. Both ways rely on exactly one
 * block, the final one, carrying the last flag.
 */
#include "encoding/FlacComments.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "encoding/FileRewrite.h"
#include "platform/system/UniqueFd.h"

namespace {

constexpr uint8_t kStreamInfo = 0;
constexpr uint8_t kPadding = 1;
constexpr uint8_t kComment = 4;
constexpr uint8_t kLast = 0x80;

struct Block {
  uint8_t type = 0;
  bool last = false;
  int64_t offset = 0;  // of its 4-byte header
  uint32_t length = 0;
};

uint32_t U24(const uint8_t* p) { return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]; }

// The length leaves out these four header bytes and has 24 bits: 300 (0x12C) is stored as 00 01
// 2C.
void PutHeader(std::vector<uint8_t>& out, uint8_t type, bool last, size_t length) {
  out.push_back(static_cast<uint8_t>(type | (last ? kLast : 0)));
  out.push_back(static_cast<uint8_t>(length >> 16));
  out.push_back(static_cast<uint8_t>(length >> 8));
  out.push_back(static_cast<uint8_t>(length));
}

std::string Errno(const char* call) { return std::string(call) + ": " + std::strerror(errno); }

// A short read counts as failure, so callers never see a half-filled buffer as good.
bool ReadAt(int fd, void* to, size_t count, int64_t at) {
  return ::pread(fd, to, count, at) == static_cast<ssize_t>(count);
}

// The metadata blocks of an open FLAC file; nothing when it is not one.
std::optional<std::vector<Block>> Blocks(int fd) {
  uint8_t head[4];
  if (!ReadAt(fd, head, 4, 0) || std::memcmp(head, "fLaC", 4) != 0) return std::nullopt;
  std::vector<Block> blocks;
  int64_t at = 4;
  for (;;) {
    if (!ReadAt(fd, head, 4, at)) return std::nullopt;
    Block b{static_cast<uint8_t>(head[0] & 0x7F), (head[0] & kLast) != 0, at, U24(head + 1)};
    // The chain is followed until a block has the last flag; if the file ends before that, the
    // read above fails and the whole file is refused.
    blocks.push_back(b);
    at += 4 + b.length;
    if (b.last) return blocks;
  }
}

}  // namespace

namespace FlacComments {

std::optional<Header> Parse(std::span<const uint8_t> start) {
  if (start.size() < 8 || std::memcmp(start.data(), "fLaC", 4) != 0) return std::nullopt;
  Header header;
  size_t at = 4;
  bool info = false;
  while (at + 4 <= start.size()) {
    const uint8_t type = start[at] & 0x7F;
    const bool last = (start[at] & kLast) != 0;
    const uint32_t length = U24(&start[at + 1]);
    const size_t body = at + 4;
    // A block cut off by the end of the given bytes ends the walk, but what earlier blocks gave is
    // kept; only a missing stream info makes the result empty.
    if (body + length > start.size()) break;
    const uint8_t* p = &start[body];
    if (type == kStreamInfo && length >= 18) {
      // The rate is 20 bits across two and a half bytes: 0A C4 4x gives 40960 + 3136 + 4 = 44100.
      // The low half of p[12] holds the channel count less one and the top bit of the sample size.
      header.rate = static_cast<int32_t>(uint32_t(p[10]) << 12 | uint32_t(p[11]) << 4 | p[12] >> 4);
      header.channels = ((p[12] >> 1) & 0x07) + 1;
      header.frames = uint64_t(p[13] & 0x0F) << 32 | uint64_t(p[14]) << 24 | uint64_t(p[15]) << 16 |
                      uint64_t(p[16]) << 8 | p[17];
      info = true;
    } else if (type == kComment) {
      header.comments = VorbisComments::Parse(start.subspan(body, length));
    }
    at = body + length;
    if (last) break;
  }
  if (!info) return std::nullopt;
  return header;
}

bool Write(const std::string& path, const VorbisComments& comments, std::string& why) {
  const platform::UniqueFd fd(::open(path.c_str(), O_RDWR | O_CLOEXEC));
  if (fd.get() < 0) {
    why = Errno("open");
    return false;
  }
  const auto blocks = Blocks(fd.get());
  if (!blocks) {
    why = "not a FLAC file";
    return false;
  }
  const std::vector<uint8_t> body = comments.Bytes();
  // A block's length field has 24 bits, so a longer body could not be described.
  if (body.size() >= (1u << 24)) {
    why = "comments too long";
    return false;
  }
  // In place: the comment block and the padding right after it share their room.
  for (size_t i = 0; i + 1 < blocks->size(); ++i) {
    const Block& comment = (*blocks)[i];
    const Block& padding = (*blocks)[i + 1];
    if (comment.type != kComment || padding.type != kPadding) continue;
    // Room counts both headers. With 100 bytes of comments and 50 of padding it is 158; a new body
    // of 120 leaves 158 - 8 - 120 = 30 bytes of padding, and the audio does not move. A body that
    // fills the room exactly leaves an empty padding block.
    const size_t room = 8 + comment.length + padding.length;
    if (8 + body.size() > room) break;
    std::vector<uint8_t> bytes;
    PutHeader(bytes, kComment, false, body.size());
    bytes.insert(bytes.end(), body.begin(), body.end());
    PutHeader(bytes, kPadding, padding.last, room - 8 - body.size());
    bytes.resize(room, 0);
    if (::pwrite(fd.get(), bytes.data(), bytes.size(), comment.offset) != static_cast<ssize_t>(bytes.size()) ||
        ::fsync(fd.get()) != 0) {
      why = Errno("pwrite");
      return false;
    }
    return true;
  }
  // Anew: the same blocks with the new comments, then the frames as they are.
  FileRewrite rewrite(path);
  std::vector<uint8_t> head = {'f', 'L', 'a', 'C'};
  bool hasComment = false;
  for (const Block& b : *blocks) hasComment = hasComment || b.type == kComment;
  for (size_t i = 0; i < blocks->size(); ++i) {
    const Block& b = (*blocks)[i];
    // Without a comment block in the file, one is appended below and takes the last flag instead.
    const bool last = i + 1 == blocks->size() && hasComment;
    if (b.type == kComment) {
      PutHeader(head, kComment, last, body.size());
      head.insert(head.end(), body.begin(), body.end());
      continue;
    }
    std::vector<uint8_t> content(b.length);
    if (!ReadAt(fd.get(), content.data(), content.size(), b.offset + 4)) {
      why = Errno("pread");
      return false;
    }
    PutHeader(head, b.type, last, b.length);
    head.insert(head.end(), content.begin(), content.end());
  }
  if (!hasComment) {
    PutHeader(head, kComment, true, body.size());
    head.insert(head.end(), body.begin(), body.end());
  }
  rewrite.Write(head);
  const Block& lastBlock = blocks->back();
  int64_t at = lastBlock.offset + 4 + lastBlock.length;
  std::vector<uint8_t> chunk(1 << 20);
  for (;;) {
    const ssize_t n = ::pread(fd.get(), chunk.data(), chunk.size(), at);
    if (n < 0) {
      why = Errno("pread");
      return false;
    }
    if (n == 0) break;
    rewrite.Write(std::span<const uint8_t>(chunk.data(), static_cast<size_t>(n)));
    at += n;
  }
  // Failed writes above were not checked one by one; Commit refuses after any of them and Error()
  // names the first.
  if (!rewrite.Commit()) {
    why = rewrite.Error();
    return false;
  }
  return true;
}

}  // namespace FlacComments
