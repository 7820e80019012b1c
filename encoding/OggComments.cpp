/*
 * Reads codec facts and comments from the first pages of an Ogg Opus or Vorbis stream, finds the
 * last granule position, and replaces the comments of a file. Pages are joined into packets
 * through their lacing values, the comment packet is edited, and the packets after the first are
 * cut into pages again. As the number of header pages may change, each later page gets a shifted
 * sequence number and a new checksum, while its audio bytes stay the same. The result goes to a
 * temporary file that replaces the old one only on commit, so each early return leaves the
 * original alone.
 */
#include "encoding/OggComments.h"

#include <array>
#include <cstring>
#include <fstream>
#include <vector>

#include "encoding/FileRewrite.h"

namespace {

constexpr size_t kPageHeader = 27;
constexpr uint8_t kContinued = 0x01;

uint32_t U32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
int64_t I64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
  return static_cast<int64_t>(v);
}
void PutU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Ogg's checksum: most significant bit first, starting from 0, with no final inversion. It runs
// over the whole page with the checksum field set to zero, so callers must clear bytes 22 to 25
// beforehand.
uint32_t Crc(std::span<const uint8_t> bytes) {
  static const auto table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t r = i << 24;
      for (int k = 0; k < 8; ++k) r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
      t[i] = r;
    }
    return t;
  }();
  uint32_t crc = 0;
  for (const uint8_t b : bytes) crc = (crc << 8) ^ table[((crc >> 24) ^ b) & 0xFF];
  return crc;
}

// The accessors index without checks, so a Page must hold at least the fixed header, and for its
// body the full lacing table too; PageAt and ReadPage return only whole pages.
struct Page {
  std::vector<uint8_t> bytes;  // header, lacing and body
  uint8_t flags() const { return bytes[5]; }
  uint32_t serial() const { return U32(&bytes[14]); }
  uint32_t sequence() const { return U32(&bytes[18]); }
  size_t segments() const { return bytes[26]; }
  const uint8_t* lacing() const { return &bytes[kPageHeader]; }
  size_t bodyStart() const { return kPageHeader + segments(); }
};

// The page at the start of `bytes` (whole); nothing when there is none.
std::optional<Page> PageAt(std::span<const uint8_t> bytes) {
  if (bytes.size() < kPageHeader || std::memcmp(bytes.data(), "OggS", 4) != 0 || bytes[4] != 0) return std::nullopt;
  const size_t segments = bytes[26];
  if (bytes.size() < kPageHeader + segments) return std::nullopt;
  // The body length is stored nowhere directly; it is the sum of the lacing values.
  size_t body = 0;
  for (size_t i = 0; i < segments; ++i) body += bytes[kPageHeader + i];
  if (bytes.size() < kPageHeader + segments + body) return std::nullopt;
  return Page{{bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(kPageHeader + segments + body)}};
}

// Reads one page from a stream; nothing at the end or on a broken page.
std::optional<Page> ReadPage(std::istream& in) {
  Page page;
  page.bytes.resize(kPageHeader);
  if (!in.read(reinterpret_cast<char*>(page.bytes.data()), kPageHeader)) return std::nullopt;
  if (std::memcmp(page.bytes.data(), "OggS", 4) != 0) return std::nullopt;
  const size_t segments = page.bytes[26];
  page.bytes.resize(kPageHeader + segments);
  if (!in.read(reinterpret_cast<char*>(&page.bytes[kPageHeader]), static_cast<std::streamsize>(segments))) return std::nullopt;
  size_t body = 0;
  for (size_t i = 0; i < segments; ++i) body += page.bytes[kPageHeader + i];
  page.bytes.resize(kPageHeader + segments + body);
  if (!in.read(reinterpret_cast<char*>(&page.bytes[kPageHeader + segments]), static_cast<std::streamsize>(body)))
    return std::nullopt;
  return page;
}

// Collects the packets of successive pages; `complete` counts the packets that ended.
struct Packets {
  std::vector<std::vector<uint8_t>> packets;
  size_t complete = 0;

  // A lacing value below 255 ends a packet: 255, 255, 10 is one packet of 520 bytes. A packet
  // still open when the page ends stays at the back of the list, uncounted in `complete`, and the
  // next page's segments are added to it.
  void Add(const Page& page) {
    size_t at = page.bodyStart();
    for (size_t i = 0; i < page.segments(); ++i) {
      // Equal counts mean that no packet is open, so this segment starts a new one.
      if (packets.size() == complete) packets.emplace_back();
      const uint8_t lace = page.lacing()[i];
      packets.back().insert(packets.back().end(), page.bytes.begin() + static_cast<std::ptrdiff_t>(at),
                            page.bytes.begin() + static_cast<std::ptrdiff_t>(at + lace));
      at += lace;
      if (lace < 255) ++complete;
    }
  }
};

bool IsOpus(const std::vector<uint8_t>& first) { return first.size() >= 19 && std::memcmp(first.data(), "OpusHead", 8) == 0; }
bool IsVorbis(const std::vector<uint8_t>& first) {
  return first.size() >= 30 && first[0] == 1 && std::memcmp(&first[1], "vorbis", 6) == 0;
}

// Where the comment list starts in the comment packet; 0 when the packet is not one.
size_t CommentStart(const std::vector<uint8_t>& packet, bool opus) {
  // Opus marks the packet with 8 bytes; Vorbis uses a type byte of 3 and a 6-byte name, so its
  // list starts at 7.
  if (opus) return packet.size() >= 8 && std::memcmp(packet.data(), "OpusTags", 8) == 0 ? 8 : 0;
  return packet.size() >= 7 && packet[0] == 3 && std::memcmp(&packet[1], "vorbis", 6) == 0 ? 7 : 0;
}

// Lays packets out in pages of the stream: headers only, so the granule is 0 where a packet ends.
std::vector<Page> Paginate(const std::vector<std::vector<uint8_t>>& packets, uint32_t serial, uint32_t sequence) {
  std::vector<Page> pages;
  Page page;
  std::vector<uint8_t> lacing, body;
  bool continued = false, ended = false;
  auto flush = [&] {
    Page p;
    p.bytes.assign(kPageHeader, 0);
    std::memcpy(p.bytes.data(), "OggS", 4);
    p.bytes[5] = continued ? kContinued : 0;
    // A page on which no packet ends carries -1 as its granule position.
    const int64_t granule = ended ? 0 : -1;
    for (int i = 0; i < 8; ++i) p.bytes[6 + i] = static_cast<uint8_t>(static_cast<uint64_t>(granule) >> (8 * i));
    PutU32(&p.bytes[14], serial);
    PutU32(&p.bytes[18], sequence++);
    p.bytes[26] = static_cast<uint8_t>(lacing.size());
    p.bytes.insert(p.bytes.end(), lacing.begin(), lacing.end());
    p.bytes.insert(p.bytes.end(), body.begin(), body.end());
    // The checksum field is still zero from the assign above, as Crc needs.
    PutU32(&p.bytes[22], Crc(p.bytes));
    pages.push_back(std::move(p));
    lacing.clear();
    body.clear();
    ended = false;
  };
  for (const auto& packet : packets) {
    size_t at = 0;
    for (;;) {
      // The segment count is a single byte, so a page takes at most 255 lacing values, or 255 *
      // 255 = 65025 body bytes.
      if (lacing.size() == 255) {
        flush();
        continued = true;
      }
      // A packet whose size is a multiple of 255 needs a closing 0: 510 bytes become 255, 255, 0.
      // An empty packet likewise gets a single 0.
      const size_t lace = std::min<size_t>(255, packet.size() - at);
      lacing.push_back(static_cast<uint8_t>(lace));
      body.insert(body.end(), packet.begin() + static_cast<std::ptrdiff_t>(at),
                  packet.begin() + static_cast<std::ptrdiff_t>(at + lace));
      at += lace;
      if (lace < 255) break;
    }
    ended = true;
    continued = false;
  }
  // The last header ends its page: the audio starts on a page of its own.
  if (!lacing.empty()) flush();
  return pages;
}

}  // namespace

namespace OggComments {

std::optional<Header> Parse(std::span<const uint8_t> start) {
  Packets packets;
  size_t at = 0;
  // Both the identification and the comment packet must be complete within the given bytes; a
  // large comment packet may need a longer stretch of the file.
  while (packets.complete < 2) {
    const auto page = PageAt(start.subspan(at));
    if (!page) return std::nullopt;
    packets.Add(*page);
    at += page->bytes.size();
  }
  const std::vector<uint8_t>& first = packets.packets[0];
  Header header;
  header.opus = IsOpus(first);
  if (header.opus) {
    header.channels = first[9];
    header.preSkip = U16(&first[10]);
    header.rate = static_cast<int32_t>(U32(&first[12]));
  } else if (IsVorbis(first)) {
    header.channels = first[11];
    header.rate = static_cast<int32_t>(U32(&first[12]));
  } else {
    return std::nullopt;
  }
  const std::vector<uint8_t>& second = packets.packets[1];
  if (const size_t list = CommentStart(second, header.opus))
    header.comments = VorbisComments::Parse(std::span<const uint8_t>(second).subspan(list));
  return header;
}

int64_t LastGranule(std::span<const uint8_t> end) {
  // Searches backwards, so the first hit is the last whole page. The decrement in the condition
  // makes the first position tried size - 27, the last where a page header fits: 73 for 100 bytes.
  // A page that is cut off at either end of the stretch is not found.
  for (size_t at = end.size() >= kPageHeader ? end.size() - kPageHeader + 1 : 0; at-- > 0;)
    if (const auto page = PageAt(end.subspan(at))) return I64(&page->bytes[6]);
  return -1;
}

bool Write(const std::string& path, const VorbisComments& comments, std::string& why) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    why = "cannot open the file";
    return false;
  }
  // The header pages, up to the end of the last header packet.
  std::vector<Page> headerPages;
  Packets packets;
  // Provisional until the first page tells the codec: Opus has two header packets, Vorbis three.
  size_t needed = 2;
  while (packets.complete < needed) {
    auto page = ReadPage(in);
    if (!page || (!headerPages.empty() && page->serial() != headerPages.front().serial())) {
      why = "not one Ogg stream";
      return false;
    }
    packets.Add(*page);
    headerPages.push_back(std::move(*page));
    if (headerPages.size() == 1) {
      // The first page holds the first header alone; it stays as it is.
      if (packets.complete != 1 || packets.packets.size() != 1) {
        why = "the first page holds more than the first header";
        return false;
      }
      const bool opus = IsOpus(packets.packets[0]);
      if (!opus && !IsVorbis(packets.packets[0])) {
        why = "neither Opus nor Vorbis";
        return false;
      }
      needed = opus ? 2 : 3;
    }
  }
  // An extra entry means that the last header page also begins another packet. Such a file is
  // refused, since only whole header pages are replaced and the rest is copied page by page.
  if (packets.packets.size() != needed) {
    why = "the headers do not end their page";
    return false;
  }
  const bool opus = IsOpus(packets.packets[0]);
  std::vector<uint8_t>& comment = packets.packets[1];
  const size_t list = CommentStart(comment, opus);
  size_t listEnd = 0;
  // listEnd counts from the start of the list, not of the packet, hence the sum of both offsets
  // below.
  if (list == 0 || !VorbisComments::Parse(std::span<const uint8_t>(comment).subspan(list), &listEnd)) {
    why = "no comment header";
    return false;
  }
  // What follows the list: Vorbis's framing bit; for Opus, data to keep only when it says so.
  std::vector<uint8_t> rest(comment.begin() + static_cast<std::ptrdiff_t>(list + listEnd), comment.end());
  // In Opus the lowest bit of the first byte after the list says whether the data there must be
  // preserved; without it the bytes are padding and are dropped.
  if (opus && (rest.empty() || (rest[0] & 1) == 0)) rest.clear();
  std::vector<uint8_t> replaced(comment.begin(), comment.begin() + static_cast<std::ptrdiff_t>(list));
  const std::vector<uint8_t> bytes = comments.Bytes();
  replaced.insert(replaced.end(), bytes.begin(), bytes.end());
  replaced.insert(replaced.end(), rest.begin(), rest.end());
  comment = std::move(replaced);

  const uint32_t serial = headerPages.front().serial();
  // For Vorbis this includes the setup packet, which is laid out again unchanged behind the
  // comments.
  const std::vector<std::vector<uint8_t>> later(packets.packets.begin() + 1, packets.packets.end());
  const std::vector<Page> pages = Paginate(later, serial, headerPages.front().sequence() + 1);
  // The first page is left out on both sides. With three old header pages and three new ones after
  // the first, the shift is 3 - 2 = 1, so audio page 3 becomes page 4 and the numbering has no
  // gap.
  const int64_t shift = static_cast<int64_t>(pages.size()) - static_cast<int64_t>(headerPages.size() - 1);

  FileRewrite rewrite(path);
  rewrite.Write(headerPages.front().bytes);
  for (const Page& p : pages) rewrite.Write(p.bytes);
  while (auto page = ReadPage(in)) {
    if (page->serial() != serial) {
      why = "not one Ogg stream";
      return false;
    }
    PutU32(&page->bytes[18], static_cast<uint32_t>(static_cast<int64_t>(page->sequence()) + shift));
    // The old checksum must be cleared before the new one is computed, as it lies within the bytes
    // summed.
    PutU32(&page->bytes[22], 0);
    PutU32(&page->bytes[22], Crc(page->bytes));
    if (!rewrite.Write(page->bytes)) break;
  }
  if (!in.eof()) {
    why = "broken page";
    return false;
  }
  if (!rewrite.Commit()) {
    why = rewrite.Error();
    return false;
  }
  return true;
}

}  // namespace OggComments
