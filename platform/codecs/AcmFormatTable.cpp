/*
 * Holds the rules for which output formats exist and turns them into wave format records and
 * encoder settings. Build is the centre: from a family, rate, channel count and one parameter it
 * makes the record, description and target, or refuses. EnumerateAcmFormats tries many
 * combinations and keeps those Build accepts. ParseAcmFormat goes the other way: it reads the
 * parameters from a caller's record, builds the record anew and compares the two, so listing and
 * accepting follow the same rules.
 */
#include "platform/codecs/AcmFormatTable.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "platform/system/WinTypes.h"

namespace platform {
namespace {

// Must stay ascending, because EnumerateAcmFormats inserts an uncommon input rate by binary
// search. Layer3Rate draws on it too.
constexpr int kCommonRates[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000};
// The rate limits hold for input and output alike. They also keep byte rates within int: 192000 Hz
// at 8 bytes a frame is 1,536,000.
constexpr int kMinRate = 1000;
constexpr int kMaxRate = 192000;

// Layer II bitrates (kBit/s): MPEG-1 and the half-rate extension.
constexpr int kLayer2Mpeg1[] = {32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384};
constexpr int kLayer2Lsf[] = {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
// Layer III bitrates: MPEG-1, MPEG-2 and MPEG-2.5.
constexpr int kLayer3Mpeg1[] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
constexpr int kLayer3Mpeg2[] = {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
constexpr int kLayer3Mpeg25[] = {8, 16, 24, 32, 40, 48, 56, 64};

// MS ADPCM predictor coefficient pairs.
constexpr int16_t kMsAdpcmCoefficients[7][2] = {{256, 0}, {512, -256}, {0, 0}, {192, 64},
                                                {240, 0}, {460, -208}, {392, -232}};

constexpr WORD kMpegLayer2 = 0x0002;  // fwHeadLayer
constexpr WORD kMpegModeStereo = 0x0001;
constexpr WORD kMpegModeMono = 0x0008;
constexpr WORD kMpegFlagId = 0x0010;  // MPEG-1 (not the half-rate extension)
constexpr WORD kMpeg3IdMpeg = 1;

// Writes the low byte first by shifts, so the result does not depend on host byte order or
// alignment. The vector must already reach at + 1.
void Put16(std::vector<uint8_t>& r, size_t at, uint16_t v) {
  r[at] = static_cast<uint8_t>(v);
  r[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32(std::vector<uint8_t>& r, size_t at, uint32_t v) {
  Put16(r, at, static_cast<uint16_t>(v));
  Put16(r, at + 2, static_cast<uint16_t>(v >> 16));
}
uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Get32(const uint8_t* p) { return Get16(p) | (static_cast<uint32_t>(Get16(p + 2)) << 16); }

template <size_t N>
bool Contains(const int (&table)[N], int v) {
  return std::find(std::begin(table), std::end(table), v) != std::end(table);
}

// Inserts commas from the right: 44100 has five digits, so one goes in at 2 and gives 44,100. For
// 192000 it goes in at 3, and the loop ends at 0 without a leading comma.
std::string Grouped(int64_t n) {
  std::string digits = std::to_string(n);
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(static_cast<size_t>(at), ",");
  return digits;
}

std::string ChannelWord(int channels) { return channels == 1 ? "Mono" : "Stereo"; }

// Lays out the fixed 18 bytes at their WAVEFORMATEX offsets and sets cbSize to extra. The extra
// bytes start at zero, so extension fields that Build does not write stay 0.
std::vector<uint8_t> Record(WORD tag, int channels, int rate, uint32_t avgBytes, int blockAlign, int bits,
                            int extra) {
  std::vector<uint8_t> r(sizeof(WAVEFORMATEX) + static_cast<size_t>(extra), 0);
  Put16(r, 0, tag);
  Put16(r, 2, static_cast<uint16_t>(channels));
  Put32(r, 4, static_cast<uint32_t>(rate));
  Put32(r, 8, avgBytes);
  Put16(r, 12, static_cast<uint16_t>(blockAlign));
  Put16(r, 14, static_cast<uint16_t>(bits));
  Put16(r, 16, static_cast<uint16_t>(extra));
  return r;
}

// One family of the table: its tag, name, encoder and how its records are made.
struct Family {
  WORD tag;
  const char* name;
  const char* encoder;
};

// The order here is also the order of the chooser's families and of the enumerated formats.
constexpr Family kFamilies[] = {
    {WAVE_FORMAT_PCM, "PCM", ""},
    {WAVE_FORMAT_IEEE_FLOAT, "IEEE Float", "pcm_f32le"},
    {WAVE_FORMAT_ALAW, "CCITT A-Law", "pcm_alaw"},
    {WAVE_FORMAT_MULAW, "CCITT u-Law", "pcm_mulaw"},
    {WAVE_FORMAT_IMA_ADPCM, "IMA ADPCM", "adpcm_ima_wav"},
    {WAVE_FORMAT_ADPCM, "MS ADPCM", "adpcm_ms"},
    {WAVE_FORMAT_GSM610, "GSM 6.10", "libgsm_ms"},
    {WAVE_FORMAT_MPEG, "MPEG Layer-2", "mp2"},
    {WAVE_FORMAT_MPEGLAYER3, "MPEG Layer-3", "libmp3lame"},
};

const Family* FindFamily(WORD tag) {
  for (const Family& f : kFamilies)
    if (f.tag == tag) return &f;
  return nullptr;
}

const char* PcmEncoder(int bits) {
  switch (bits) {
    case 8: return "pcm_u8";
    case 16: return "pcm_s16le";
    case 24: return "pcm_s24le";
    default: return nullptr;
  }
}

// ADPCM block sizes grow with the rate, as the usual codecs choose them.
int AdpcmBlockAlign(int rate, int channels) { return (rate <= 11025 ? 256 : rate <= 22050 ? 512 : 1024) * channels; }
// Each channel's 4-byte header holds the block's first sample, the rest is 4-bit samples: 512
// bytes mono give 508 * 8 / 4 + 1 = 1017. 1024 bytes stereo give 1017 as well, since the count is
// per channel.
int ImaSamplesPerBlock(int blockAlign, int channels) { return (blockAlign - 4 * channels) * 8 / (4 * channels) + 1; }
// Here the header takes 7 bytes a channel and holds two samples: 256 bytes mono give 249 * 8 / 4 +
// 2 = 500.
int MsSamplesPerBlock(int blockAlign, int channels) { return (blockAlign - 7 * channels) * 8 / (4 * channels) + 2; }

bool Layer2Allowed(int rate, int channels, int kbit) {
  if (rate >= 32000) {
    if (!Contains(kLayer2Mpeg1, kbit)) return false;
    // Single channel up to 192, two channels from 64 (without 80).
    return channels == 1 ? kbit <= 192 : kbit >= 64 && kbit != 80;
  }
  return Contains(kLayer2Lsf, kbit);
}

bool Layer2Rate(int rate) { return rate == 16000 || rate == 22050 || rate == 24000 || rate == 32000 || rate == 44100 || rate == 48000; }
bool Layer3Rate(int rate) { return Contains(kCommonRates, rate) || rate == 12000 || rate == 24000; }

// The rate picks the table: 128 is allowed at 44100 and 22050 Hz but not at 11025, where 64 is the
// highest.
bool Layer3Allowed(int rate, int kbit) {
  if (rate >= 32000) return Contains(kLayer3Mpeg1, kbit);
  if (rate >= 16000) return Contains(kLayer3Mpeg2, kbit);
  return Contains(kLayer3Mpeg25, kbit);
}

// Builds the record and target of one format; none when the table does not offer it.
std::optional<AcmFormat> Build(const Family& family, int rate, int channels, int param, AcmTarget* target,
                               int blockAlignIn = 0) {
  if (channels < 1 || channels > 2 || rate < kMinRate || rate > kMaxRate) return std::nullopt;
  AcmTarget t;
  t.formatTag = family.tag;
  t.encoder = family.encoder;
  t.rate = rate;
  t.channels = channels;
  AcmFormat f;
  f.tag = family.name;
  const std::string rateText = Grouped(rate) + " Hz";
  switch (family.tag) {
    case WAVE_FORMAT_PCM: {
      const char* encoder = PcmEncoder(param);
      if (encoder == nullptr) return std::nullopt;
      t.encoder = encoder;
      t.bitsPerSample = param;
      t.blockAlign = param / 8 * channels;
      f.record = Record(family.tag, channels, rate, static_cast<uint32_t>(t.blockAlign * rate), t.blockAlign, param, 0);
      f.description = rateText + ", " + std::to_string(param) + " Bit, " + ChannelWord(channels);
      break;
    }
    case WAVE_FORMAT_IEEE_FLOAT:
      // param is not used here: a record of 64-bit floats is built as a 32-bit one and then fails
      // the comparison in ParseAcmFormat.
      t.bitsPerSample = 32;
      t.blockAlign = 4 * channels;
      f.record = Record(family.tag, channels, rate, static_cast<uint32_t>(t.blockAlign * rate), t.blockAlign, 32, 0);
      f.description = rateText + ", 32 Bit, " + ChannelWord(channels);
      break;
    case WAVE_FORMAT_ALAW:
    case WAVE_FORMAT_MULAW:
      t.bitsPerSample = 8;
      t.blockAlign = channels;
      f.record = Record(family.tag, channels, rate, static_cast<uint32_t>(channels * rate), channels, 8, 0);
      f.description = rateText + ", 8 Bit, " + ChannelWord(channels);
      break;
    case WAVE_FORMAT_IMA_ADPCM:
    case WAVE_FORMAT_ADPCM: {
      const bool ms = family.tag == WAVE_FORMAT_ADPCM;
      // Enumeration passes 0 and gets the default size. ParseAcmFormat passes the record's own, so
      // other block sizes are possible; a record with 0 gets the default and then fails the
      // comparison.
      const int align = blockAlignIn != 0 ? blockAlignIn : AdpcmBlockAlign(rate, channels);
      if (align < 32 || align > 8192 || align % channels != 0 || align <= (ms ? 7 : 4) * channels) return std::nullopt;
      const int spb = ms ? MsSamplesPerBlock(align, channels) : ImaSamplesPerBlock(align, channels);
      t.blockAlign = align;
      t.samplesPerBlock = spb;
      // IMA adds one word, the samples per block. MS ADPCM adds that word, the number of pairs and
      // seven pairs of 4 bytes, 32 bytes in all.
      const int extra = ms ? 4 + 4 * 7 : 2;
      // The average is rounded down: 22050 Hz in 512-byte mono IMA blocks gives 22050 * 512 / 1017
      // = 11100.
      f.record = Record(family.tag, channels, rate, static_cast<uint32_t>(static_cast<int64_t>(rate) * align / spb),
                        align, 4, extra);
      Put16(f.record, 18, static_cast<uint16_t>(spb));
      if (ms) {
        Put16(f.record, 20, 7);
        // The cast keeps the two's complement bits, so -256 is stored as 0xFF00. The last pair
        // ends at byte 50, the end of the record.
        for (int i = 0; i < 7; ++i) {
          Put16(f.record, 22 + 4 * i, static_cast<uint16_t>(kMsAdpcmCoefficients[i][0]));
          Put16(f.record, 24 + 4 * i, static_cast<uint16_t>(kMsAdpcmCoefficients[i][1]));
        }
      }
      f.description = rateText + ", 4 Bit, " + ChannelWord(channels);
      break;
    }
    case WAVE_FORMAT_GSM610:
      // The codec works on 8 kHz speech; other inputs are resampled to it.
      if (rate != 8000 || channels != 1) return std::nullopt;
      t.blockAlign = 65;
      t.samplesPerBlock = 320;
      // 8000 Hz / 320 samples is 25 blocks a second, and 25 * 65 = 1625 bytes.
      f.record = Record(family.tag, 1, rate, 1625, 65, 0, 2);
      Put16(f.record, 18, 320);
      f.description = rateText + ", " + ChannelWord(1);
      break;
    case WAVE_FORMAT_MPEG: {
      if (!Layer2Rate(rate) || !Layer2Allowed(rate, channels, param)) return std::nullopt;
      t.bitRate = param * 1000;
      t.samplesPerBlock = 1152;
      // A frame of 1152 samples has 144 * bitRate / rate bytes. At 128 kBit/s and 48000 Hz that is
      // exactly 384, which becomes the block size. At 44100 Hz it is about 417.96, so the block
      // size is given as 1.
      const int64_t frame = 144 * t.bitRate;
      t.blockAlign = frame % rate == 0 ? static_cast<int>(frame / rate) : 1;  // padded frames vary
      f.record = Record(family.tag, channels, rate, static_cast<uint32_t>(t.bitRate / 8), t.blockAlign, 0, 22);
      Put16(f.record, 18, kMpegLayer2);
      Put32(f.record, 20, static_cast<uint32_t>(t.bitRate));
      Put16(f.record, 24, channels == 1 ? kMpegModeMono : kMpegModeStereo);
      Put16(f.record, 26, 0);  // mode extension
      Put16(f.record, 28, 1);  // no emphasis
      Put16(f.record, 30, rate >= 32000 ? kMpegFlagId : 0);
      f.description = std::to_string(param) + " kBit/s, " + rateText + ", " + ChannelWord(channels);
      break;
    }
    case WAVE_FORMAT_MPEGLAYER3: {
      if (!Layer3Rate(rate) || !Layer3Allowed(rate, param)) return std::nullopt;
      t.bitRate = param * 1000;
      t.samplesPerBlock = rate >= 32000 ? 1152 : 576;
      t.blockAlign = 1;
      f.record = Record(family.tag, channels, rate, static_cast<uint32_t>(t.bitRate / 8), 1, 0, 12);
      Put16(f.record, 18, kMpeg3IdMpeg);
      Put32(f.record, 20, 0);  // padding as the standard has it
      // Frame size without padding, rounded down: 144 * 128000 / 44100 = 417, or 72 * 64000 /
      // 22050 = 208.
      Put16(f.record, 24, static_cast<uint16_t>(t.samplesPerBlock / 8 * t.bitRate / rate));
      Put16(f.record, 26, 1);  // frames per block
      Put16(f.record, 28, 0);  // codec delay not stated
      f.description = std::to_string(param) + " kBit/s, " + rateText + ", " + ChannelWord(channels);
      break;
    }
    default: return std::nullopt;
  }
  // Written only on success, so a refusal leaves the caller's target as it was. Enumeration passes
  // null.
  if (target != nullptr) *target = t;
  return f;
}

}  // namespace

// The derived fields must agree with the others: 44100 Hz stereo needs a block of 4 and 176400
// bytes a second. cbSize is not looked at.
bool IsAcmInputFormat(const WAVEFORMATEX& f) {
  return f.wFormatTag == WAVE_FORMAT_PCM && f.wBitsPerSample == 16 && f.nChannels >= 1 && f.nChannels <= 8 &&
         f.nSamplesPerSec >= kMinRate && f.nSamplesPerSec <= kMaxRate && f.nBlockAlign == 2 * f.nChannels &&
         f.nAvgBytesPerSec == static_cast<DWORD>(f.nBlockAlign) * f.nSamplesPerSec;
}

std::string AcmInputRefusal(const WAVEFORMATEX& f) {
  return "input of " + std::to_string(f.nSamplesPerSec) + " Hz, " + std::to_string(f.wBitsPerSample) + " bit, " +
         std::to_string(f.nChannels) + " channel(s): conversions take 16-bit PCM of " + std::to_string(kMinRate) +
         " to " + std::to_string(kMaxRate) + " Hz, 1 to 8 channels";
}

std::vector<std::string> AcmFormatFamilies() {
  std::vector<std::string> names;
  for (const Family& f : kFamilies) names.emplace_back(f.name);
  return names;
}

std::vector<AcmFormat> EnumerateAcmFormats(const WAVEFORMATEX& input) {
  std::vector<AcmFormat> list;
  if (!IsAcmInputFormat(input)) return list;
  const int inRate = static_cast<int>(input.nSamplesPerSec);
  // The compressed families are not offered with more channels than the input, nor with more than
  // two. PCM and float list mono and stereo for any accepted input.
  const int inChannels = std::min<int>(input.nChannels, 2);
  // Drops what Build refuses, so the loops below may try more than the table allows.
  auto add = [&](const Family& family, int rate, int channels, int param) {
    if (auto f = Build(family, rate, channels, param, nullptr)) list.push_back(std::move(*f));
  };
  // PCM of any common rate, width and channel count; the input's own rate among them.
  std::vector<int> pcmRates(std::begin(kCommonRates), std::end(kCommonRates));
  // Keeps the list ascending: 12000 goes between 11025 and 16000.
  if (!Contains(kCommonRates, inRate)) pcmRates.insert(std::upper_bound(pcmRates.begin(), pcmRates.end(), inRate), inRate);
  for (const Family& family : kFamilies) {
    switch (family.tag) {
      case WAVE_FORMAT_PCM:
        for (int rate : pcmRates)
          for (int bits : {8, 16, 24})
            for (int ch = 1; ch <= 2; ++ch) add(family, rate, ch, bits);
        break;
      case WAVE_FORMAT_IEEE_FLOAT:
        for (int rate : pcmRates)
          for (int ch = 1; ch <= 2; ++ch) add(family, rate, ch, 32);
        break;
      case WAVE_FORMAT_GSM610: add(family, 8000, 1, 0); break;
      case WAVE_FORMAT_MPEG:
        // The bitrates are those of both Layer II tables together. Build keeps the ones valid for
        // this rate and channel count, and none at a rate such as 11025.
        for (int ch = 1; ch <= inChannels; ++ch)
          for (int kbit : {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 192, 224, 256, 320, 384})
            add(family, inRate, ch, kbit);
        break;
      case WAVE_FORMAT_MPEGLAYER3:
        for (int ch = 1; ch <= inChannels; ++ch)
          for (int kbit : {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 192, 224, 256, 320})
            add(family, inRate, ch, kbit);
        break;
      default:  // codecs without a bitrate, at the input's rate
        for (int ch = 1; ch <= inChannels; ++ch) add(family, inRate, ch, 0);
    }
  }
  return list;
}

std::optional<AcmTarget> ParseAcmFormat(const WAVEFORMATEX& record) {
  const Family* family = FindFamily(record.wFormatTag);
  if (family == nullptr) return std::nullopt;
  const auto* bytes = reinterpret_cast<const uint8_t*>(&record);
  const int rate = static_cast<int>(record.nSamplesPerSec);
  const int channels = record.nChannels;
  int param = 0;
  int blockAlign = 0;
  switch (record.wFormatTag) {
    case WAVE_FORMAT_PCM:
    case WAVE_FORMAT_IEEE_FLOAT: param = record.wBitsPerSample; break;
    case WAVE_FORMAT_IMA_ADPCM:
    case WAVE_FORMAT_ADPCM: blockAlign = record.nBlockAlign; break;
    case WAVE_FORMAT_MPEG:
    case WAVE_FORMAT_MPEGLAYER3:
      // 1 kBit/s is 125 bytes a second, so 16000 gives 128. A remainder means no whole number of
      // kBit/s, and the table has no such format.
      if (record.nAvgBytesPerSec % 125 != 0) return std::nullopt;
      param = static_cast<int>(record.nAvgBytesPerSec / 125);
      break;
    default: break;
  }
  AcmTarget target;
  const auto canonical = Build(*family, rate, channels, param, &target, blockAlign);
  if (!canonical) return std::nullopt;
  // The fields that decide the stream must be the table's; PCM records carry no extra bytes.
  const size_t fixed = offsetof(WAVEFORMATEX, cbSize);
  // Covers the first 16 bytes, from the tag to the bits per sample. This catches fields Build did
  // not take from the record, such as a byte rate that does not fit the rest.
  if (std::memcmp(bytes, canonical->record.data(), fixed) != 0) return std::nullopt;
  // Where a case reads the extension, it tests cbSize first, so a short record is refused before
  // bytes past its end are read. Bytes beyond the known fields are ignored.
  switch (record.wFormatTag) {
    case WAVE_FORMAT_PCM:
    case WAVE_FORMAT_IEEE_FLOAT:
    case WAVE_FORMAT_ALAW:
    case WAVE_FORMAT_MULAW: break;
    case WAVE_FORMAT_IMA_ADPCM:
    case WAVE_FORMAT_ADPCM:
    case WAVE_FORMAT_GSM610:
      // Samples per block, and for MS ADPCM the coefficient table, must match what is made.
      if (record.cbSize < canonical->record.size() - sizeof(WAVEFORMATEX) ||
          std::memcmp(bytes + sizeof(WAVEFORMATEX), canonical->record.data() + sizeof(WAVEFORMATEX),
                      canonical->record.size() - sizeof(WAVEFORMATEX)) != 0)
        return std::nullopt;
      break;
    case WAVE_FORMAT_MPEG:
      // Mode, emphasis and flags are not compared, so a record that differs only there is
      // accepted.
      if (record.cbSize < 22 || Get16(bytes + 18) != kMpegLayer2 || Get32(bytes + 20) != target.bitRate)
        return std::nullopt;
      break;
    case WAVE_FORMAT_MPEGLAYER3:
      // Padding, frame size and codec delay may differ from the built record; they do not reach
      // the target.
      if (record.cbSize < 12 || Get16(bytes + 18) != kMpeg3IdMpeg) return std::nullopt;
      break;
  }
  return target;
}

}  // namespace platform
