/*
 * Reads just enough of a take to fill a TakeInfo: Probe opens the file, reads a short head, and
 * picks a parser by the magic bytes at its start. The parsers share that one TakeInfo and answer
 * false to ask for a second, longer head, on which they run again from the beginning and overwrite
 * what they set before. Only ProbeWav and ProbeOgg also take the descriptor, to read past the
 * audio or at the file's end. Markers leave every parser in microseconds, so a label file's can
 * replace them before the lost-input and clip flags are drawn from the final list.
 */
#include "app/take/TakeProbe.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <span>

#include "app/take/LabelFile.h"
#include "app/take/TakeMarkers.h"
#include "encoding/CueChunk.h"
#include "encoding/FileBytes.h"
#include "encoding/FlacComments.h"
#include "encoding/OggComments.h"
#include "platform/system/UniqueFd.h"

namespace {

// Most headers fit the first read; a larger one (long comments, a big first page) gets the second.
constexpr size_t kHead = 4 * 1024;
constexpr size_t kTail = 8 * 1024;
// Serves twice: as the second try for the head and as the second try for an Ogg file's tail.
constexpr size_t kMore = 64 * 1024;
constexpr size_t kMarkerChunks = 1 << 20;
constexpr int32_t kMicro = 1000000;

// Little-endian whatever the host's byte order, and `at` needs no alignment. The caller makes sure
// that four bytes from `at` lie within `b`.
uint32_t U32(std::span<const uint8_t> b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
uint16_t U16(std::span<const uint8_t> b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }

std::string WaveFormatName(uint16_t tag) {
  switch (tag) {
    case 0x0001: return "PCM";
    case 0x0002: return "ADPCM";
    case 0x0003: return "IEEE Float";
    case 0x0006: return "A-law";
    case 0x0007: return "u-law";
    case 0x0011: return "IMA ADPCM";
    case 0x0031: return "GSM 6.10";
    case 0x0055: return "MPEG Layer-3";
    default: {
      char text[16];
      std::snprintf(text, sizeof text, "0x%04X", tag);
      return text;
    }
  }
}

// Multiplies before dividing to keep the fraction of a second: frame 66150 at 44100 Hz gives
// 1500000. Without a usable rate no place can be worked out, so the markers are dropped.
std::vector<Marker> InMicroseconds(std::vector<Marker> markers, int32_t rate) {
  if (rate <= 0) return {};
  for (Marker& m : markers) m.frame = m.frame * kMicro / static_cast<uint64_t>(rate);
  return markers;
}

// Each says whether the header was whole in `head`.
bool ProbeWav(int fd, std::span<const uint8_t> head, TakeInfo& info) {
  // The first chunk follows "RIFF", the 4-byte size and "WAVE".
  size_t at = 12;
  uint32_t avgBytes = 0;
  uint16_t blockAlign = 0, tag = 0;
  while (at + 8 <= head.size()) {
    const uint32_t size = U32(head, at + 4);
    if (std::memcmp(&head[at], "fmt ", 4) == 0 && at + 8 + 16 <= head.size()) {
      tag = U16(head, at + 8);
      info.channels = U16(head, at + 10);
      info.rate = static_cast<int32_t>(U32(head, at + 12));
      avgBytes = U32(head, at + 16);
      blockAlign = U16(head, at + 20);
      info.format = WaveFormatName(tag);
    } else if (std::memcmp(&head[at], "data", 4) == 0) {
      // Audio before any "fmt " chunk can't be measured; true ends the search with `known` still
      // false.
      if (info.format.empty()) return true;
      const int64_t start = static_cast<int64_t>(at + 8);
      // A file cut off before its header's next update holds less than it says.
      const int64_t data = std::min<int64_t>(size, std::max<int64_t>(0, info.bytes - start));
      info.known = true;
      // Only for PCM is a block taken as one frame: 176400 bytes in blocks of 4 at 44100 Hz make
      // 1000 ms. Other formats go by their average byte rate.
      if (tag == 1 && blockAlign > 0 && info.rate > 0)
        info.lengthMs = data / blockAlign * 1000 / info.rate;
      else if (avgBytes > 0)
        info.lengthMs = data * 1000 / avgBytes;
      // Chunks are padded to an even length: audio at 44 with size 1001 puts the next chunk at
      // 1046. This uses the size as stated, so a file cut off inside its audio has nothing read
      // here.
      const int64_t after = start + static_cast<int64_t>(size) + (size % 2);
      if (after < info.bytes)
        info.markers = InMicroseconds(CueChunk::Parse(FileBytes::ReadFd(fd, after, kMarkerChunks)), info.rate);
      return true;
    }
    at += 8 + size + (size % 2);
  }
  // No "data" chunk began within `head`, so Probe tries the longer one.
  return false;
}

// False when the comments are not in `head`, though the rate, channels and length found so far
// stay in `info` even if the longer read brings no comments either.
bool ProbeFlac(std::span<const uint8_t> head, TakeInfo& info) {
  const auto header = FlacComments::Parse(head);
  if (!header) return false;
  info.known = true;
  info.format = "FLAC";
  info.rate = header->rate;
  info.channels = header->channels;
  // A FLAC header gives 0 frames when the total is unknown; the length then stays -1.
  if (header->frames > 0 && header->rate > 0) info.lengthMs = static_cast<int64_t>(header->frames * 1000 / header->rate);
  if (header->comments) info.markers = header->comments->Chapters(kMicro);
  return header->comments.has_value();
}

bool ProbeOgg(int fd, std::span<const uint8_t> head, TakeInfo& info) {
  const auto header = OggComments::Parse(head);
  if (!header) return false;
  info.known = true;
  info.format = header->opus ? "Opus" : "Vorbis";
  info.rate = header->rate;
  info.channels = header->channels;
  int64_t granule = -1;
  // The length comes from the last granule position, looked for in a short tail first. A tail that
  // starts at 0 already held the file from its beginning, so a longer one adds nothing.
  for (const size_t tail : {kTail, kMore}) {
    const int64_t tailAt = std::max<int64_t>(0, info.bytes - static_cast<int64_t>(tail));
    granule = OggComments::LastGranule(FileBytes::ReadFd(fd, tailAt, tail));
    if (granule >= 0 || tailAt == 0) break;
  }
  // Opus counts 48 kHz samples from before its pre-skip; Vorbis the input's.
  const int64_t clock = header->opus ? 48000 : header->rate;
  // An Opus granule of 96312 with a pre-skip of 312 leaves 96000 samples, 2000 ms.
  const int64_t samples = granule - (header->opus ? header->preSkip : 0);
  if (granule >= 0 && clock > 0) info.lengthMs = std::max<int64_t>(0, samples) * 1000 / clock;
  if (header->comments) info.markers = header->comments->Chapters(kMicro);
  return true;
}

}  // namespace

std::string TakeInfo::FormatText() const {
  if (!known) return "?";
  return format + " " + std::to_string(rate) + " Hz " + std::to_string(channels) + " ch";
}

namespace TakeProbe {

// Hours are not wrapped into days: 90061007 ms gives "25:01:01.007".
std::string LengthText(int64_t ms) {
  if (ms < 0) return "?";
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld:%02lld.%03lld", static_cast<long long>(ms / 3600000),
                static_cast<long long>(ms / 60000 % 60), static_cast<long long>(ms / 1000 % 60),
                static_cast<long long>(ms % 1000));
  return text;
}

TakeInfo Probe(const std::string& path, bool labelFile) {
  TakeInfo info;
  info.path = path;
  // O_NOFOLLOW makes the open fail when the path's last part is a symbolic link; the result then
  // holds only the path.
  const platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  struct stat st {};
  if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return info;
  info.bytes = st.st_size;
  info.modified = st.st_mtim.tv_sec;
  for (const size_t length : {kHead, kMore}) {
    const std::vector<uint8_t> head = FileBytes::ReadFd(fd.get(), 0, length);
    // Stays true for an unrecognised start, so such a file gets one read and remains not `known`.
    bool whole = true;
    if (head.size() >= 12 && std::memcmp(head.data(), "RIFF", 4) == 0 && std::memcmp(&head[8], "WAVE", 4) == 0)
      whole = ProbeWav(fd.get(), head, info);
    else if (head.size() >= 4 && std::memcmp(head.data(), "fLaC", 4) == 0)
      whole = ProbeFlac(head, info);
    else if (head.size() >= 4 && std::memcmp(head.data(), "OggS", 4) == 0)
      whole = ProbeOgg(fd.get(), head, info);
    // Fewer bytes than asked for means a longer read is not tried.
    if (whole || head.size() < length) break;
  }
  // A label list that was read replaces the file's own markers even when it is empty.
  if (labelFile)
    if (auto labels = LabelFile::Read(LabelFile::PathFor(path), kMicro)) info.markers = std::move(*labels);
  for (const Marker& m : info.markers) {
    info.lostInput = info.lostInput || TakeMarkers::IsGapText(m.text);
    info.clipped = info.clipped || TakeMarkers::IsClipText(m.text);
  }
  return info;
}

}  // namespace TakeProbe
