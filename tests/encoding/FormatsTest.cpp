// Every format the chooser offers, end to end through EncoderWAV and back through ffprobe,
// ffmpeg and sox; the format chooser dialog; bad format records.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <cmath>
#include <cstring>
#include <random>

#include "encoding/EncoderWAV.h"
#include "platform/codecs/Acm.h"
#include "platform/codecs/AcmFormatTable.h"
#include "platform/system/WinTypes.h"
#include "platform/desktop/Window.h"
#include "tests/common/TestSupport.h"
#include "tests/encoding/AudioTools.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

using namespace audio_tools;
using namespace platform;
using testing_support::ReadFileBytes;
using testing_support::TempDir;

namespace {

// The reference points into the record's own bytes, so it holds only while that vector lives and
// keeps its buffer. The bytes must number at least the 18 of a WAVEFORMATEX, as nothing is checked
// here.
const WAVEFORMATEX& Header(const std::vector<uint8_t>& record) {
  return *reinterpret_cast<const WAVEFORMATEX*>(record.data());
}

// What reading one format back must give: `codec` is compared with the name ffmpeg and ffprobe
// report, and `minCorrelation` is the floor for the match between the decoded sound and the input.
struct Expectation {
  const char* codec;
  double minCorrelation;
  bool sox;  // sox reads this format from a wave file
};

Expectation ExpectationFor(const AcmFormat& f) {
  const WAVEFORMATEX& h = Header(f.record);
  switch (h.wFormatTag) {
    case WAVE_FORMAT_PCM:
      // A PCM depth other than 8 or 16 bits is expected to read back as 24-bit, so offering a
      // further depth needs a case here.
      return {h.wBitsPerSample == 8 ? "pcm_u8" : h.wBitsPerSample == 16 ? "pcm_s16le" : "pcm_s24le", 0.99, true};
    case WAVE_FORMAT_IEEE_FLOAT: return {"pcm_f32le", 0.99, true};
    case WAVE_FORMAT_ALAW: return {"pcm_alaw", 0.99, true};
    case WAVE_FORMAT_MULAW: return {"pcm_mulaw", 0.99, true};
    case WAVE_FORMAT_IMA_ADPCM: return {"adpcm_ima_wav", 0.98, true};
    case WAVE_FORMAT_ADPCM: return {"adpcm_ms", 0.98, true};
    // GSM gets a much lower floor than the other codecs because it is a lossy speech codec at a
    // low rate and does not keep the waveform closely.
    case WAVE_FORMAT_GSM610: return {"gsm_ms", 0.6, true};
    case WAVE_FORMAT_MPEG: return {"mp2", 0.9, false};
    // Any tag without a case above is expected to be MP3. A newly offered family would therefore
    // fail on the codec name until it gets its own case.
    default: return {"mp3", 0.9, false};
  }
}

// The reference signal as the output's channel count has it.
std::vector<int16_t> Mix(const std::vector<int16_t>& in, int inChannels, int outChannels) {
  // Equal counts pass through unchanged. Everything below handles only one channel to two or two
  // to one.
  if (inChannels == outChannels) return in;
  std::vector<int16_t> out;
  const size_t frames = in.size() / inChannels;
  for (size_t i = 0; i < frames; ++i) {
    if (outChannels == 1) {
      // The two samples are added as int, so 32767 + 32767 does not overflow before the division.
      // The division truncates toward zero: 3 and -6 give -1.
      out.push_back(static_cast<int16_t>((in[2 * i] + in[2 * i + 1]) / 2));
    } else {
      out.push_back(in[i]);
      out.push_back(in[i]);
    }
  }
  return out;
}

// Samples per channel the codec may add: a partly filled last block and the coding delay.
int Slack(const WAVEFORMATEX& h) {
  // The result counts samples at the output rate. It bounds the extra length, the difference
  // between sox and ffmpeg, and, scaled to the input rate, how far the correlation search may
  // shift. For the MPEG layers it is 1152 + 2400 = 3,552.
  switch (h.wFormatTag) {
    case WAVE_FORMAT_IMA_ADPCM:
    case WAVE_FORMAT_ADPCM:
    case WAVE_FORMAT_GSM610: return 2100;
    case WAVE_FORMAT_MPEG:
    case WAVE_FORMAT_MPEGLAYER3: return 1152 + 2400;
    default: return 4;
  }
}

// Samples the record's encoder puts before the input (its initial padding), asked of libavcodec.
int CodecDelay(const WAVEFORMATEX& record) {
  const auto target = ParseAcmFormat(record);
  // PCM adds no delay. A record the parser refuses also gives 0 here, while -1 is kept for an
  // encoder that cannot be found or opened.
  if (!target || target->formatTag == WAVE_FORMAT_PCM) return 0;
  const AVCodec* codec = avcodec_find_encoder_by_name(target->encoder);
  if (codec == nullptr) return -1;
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  ctx->sample_rate = target->rate;
  av_channel_layout_default(&ctx->ch_layout, target->channels);
  // An encoder does not open with a sample format it does not support, so the first one it lists
  // is taken, with 16-bit as the fallback when it lists none.
  ctx->sample_fmt = codec->sample_fmts != nullptr ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
  // Codecs whose parsed record carries no bit rate keep the default of libavcodec.
  if (target->bitRate > 0) ctx->bit_rate = target->bitRate;
  // The encoder fills in initial_padding while it opens, so the value is read after avcodec_open2
  // and before the context is freed.
  const int delay = avcodec_open2(ctx, codec, nullptr) < 0 ? -1 : ctx->initial_padding;
  avcodec_free_context(&ctx);
  return delay;
}

// The first format listed for each family and channel count.
std::vector<AcmFormat> OnePerFamily(const WAVEFORMATEX& input, int onlyChannels = 0) {
  std::vector<AcmFormat> picked;
  for (auto& f : EnumerateAcmFormats(input)) {
    // `h` looks into f.record, so it may not be used once `f` has been moved into `picked` at the
    // end of the loop body.
    const WAVEFORMATEX& h = Header(f.record);
    // An `onlyChannels` of 0 sets no limit. With 1, a stereo input still yields the mono variant
    // of each family that has one.
    if (onlyChannels != 0 && h.nChannels != onlyChannels) continue;
    const bool seen = std::any_of(picked.begin(), picked.end(), [&](const AcmFormat& p) {
      return Header(p.record).wFormatTag == h.wFormatTag && Header(p.record).nChannels == h.nChannels;
    });
    if (!seen) picked.push_back(std::move(f));
  }
  return picked;
}

// Encodes `input` (16-bit PCM of `rate` and `channels`) into each format, one file each.
std::vector<std::filesystem::path> EncodeEach(const std::vector<AcmFormat>& formats, const std::vector<int16_t>& input,
                                              int rate, int channels, const std::filesystem::path& dir) {
  const auto bytes = Bytes(input);
  std::vector<std::filesystem::path> files;
  for (size_t i = 0; i < formats.size(); ++i) {
    const AcmFormat& f = formats[i];
    SCOPED_TRACE(f.tag + " " + f.description);
    // Files keep the order of `formats`, so index i names the same format in the caller's lists of
    // formats, files and decoded results.
    files.push_back(dir / ("e" + std::to_string(i) + ".wav"));
    EncoderWAV enc;
    enc.SetFormat(f.record.data(), static_cast<int32_t>(f.record.size()), f.description, f.tag);
    // These checks are EXPECT and not ASSERT because a GoogleTest ASSERT returns without a value,
    // which does not compile in a function that returns one.
    EXPECT_EQ(enc.EncoderInit(rate, static_cast<int16_t>(channels), files.back().string()), EncoderResult::Ok);
    // The input goes in as blocks of 10,240 bytes, 2,560 stereo frames, with a shorter last one.
    // 50,480 bytes make four full blocks and one of 9,520, so block ends do not line up with codec
    // frames.
    for (size_t at = 0; at < bytes.size(); at += 10240) {
      const auto n = static_cast<int32_t>(std::min<size_t>(10240, bytes.size() - at));
      int32_t used = 0;
      EXPECT_EQ(enc.Encode(bytes.data() + at, n, used), EncoderResult::Ok);
    }
    EXPECT_EQ(enc.EncoderClose(), EncoderResult::Ok);
  }
  return files;
}

// Takes the samples in [from, to). `to` must be greater than `from` and within the vector: an
// equal pair would divide by zero, and the caller has to check the length. Summing in double keeps
// the squares from overflowing.
double Rms(const std::vector<int16_t>& samples, size_t from, size_t to) {
  double sum = 0;
  for (size_t i = from; i < to; ++i) sum += static_cast<double>(samples[i]) * samples[i];
  return std::sqrt(sum / static_cast<double>(to - from));
}

}  // namespace

// The parameter is the input's sample rate and channel count, in that order.
class OfferedFormats : public ::testing::TestWithParam<std::pair<int, int>> {};

// Encodes the tone into every offered format, then reads all files back with one ffmpeg run,
// one soxi run and ffprobe on the first file of each family.
TEST_P(OfferedFormats, EncodeAndReadBack) {
  const auto [rate, channels] = GetParam();
  const WAVEFORMATEX input = MakePCMFormat(rate, static_cast<int16_t>(channels), 16);
  std::vector<AcmFormat> formats;
  for (auto& f : EnumerateAcmFormats(input)) {
    const WORD tag = Header(f.record).wFormatTag;
    // PCM lists hardly depend on the input; they run for one input only.
    if (rate == 44100 || (tag != WAVE_FORMAT_PCM && tag != WAVE_FORMAT_IEEE_FLOAT)) formats.push_back(std::move(f));
  }
  // An empty list would let the loops below pass without testing anything.
  ASSERT_FALSE(formats.empty());
  const auto tone = Tone(rate, channels, 0.5);
  const auto input8 = Bytes(tone);
  TempDir dir;
  std::vector<std::filesystem::path> files;
  for (size_t i = 0; i < formats.size(); ++i) {
    const AcmFormat& f = formats[i];
    SCOPED_TRACE(f.tag + " " + f.description);
    files.push_back(dir / ("f" + std::to_string(i) + ".wav"));
    EncoderWAV enc;
    enc.SetFormat(f.record.data(), static_cast<int32_t>(f.record.size()), f.description, f.tag);
    ASSERT_EQ(enc.EncoderInit(rate, static_cast<int16_t>(channels), files.back().string()), EncoderResult::Ok);
    for (size_t at = 0; at < input8.size(); at += 10240) {
      const auto n = static_cast<int32_t>(std::min<size_t>(10240, input8.size() - at));
      int32_t used = 0;
      ASSERT_EQ(enc.Encode(input8.data() + at, n, used), EncoderResult::Ok);
      // The encoder must report the whole block as used, even when a block codec holds part of it
      // back for later.
      ASSERT_EQ(used, n);
    }
    ASSERT_EQ(enc.EncoderClose(), EncoderResult::Ok);
    const auto file = ReadFileBytes(files.back());
    // The 28 bytes are the RIFF header (12), the fmt chunk's header (8) and the data chunk's
    // header (8). Being larger than these plus the record means that some audio was written.
    ASSERT_GT(file.size(), 28 + f.record.size());
    // Offset 16 holds the fmt chunk's size and offset 20 its content, which must be the chosen
    // record byte for byte. The RIFF size at offset 4 leaves out its own first 8 bytes.
    EXPECT_EQ(U32At(file, 16), f.record.size());
    EXPECT_TRUE(std::equal(f.record.begin(), f.record.end(), file.begin() + 20));
    EXPECT_EQ(U32At(file, 4), file.size() - 8);
  }

  const auto decoded = DecodeManyWithFfmpeg(files, rate, dir.path());
  std::vector<std::filesystem::path> soxFiles;
  std::vector<size_t> soxIndex;
  for (size_t i = 0; i < formats.size(); ++i)
    if (ExpectationFor(formats[i]).sox) {
      soxFiles.push_back(files[i]);
      // `soxFiles` leaves out formats sox does not read, so its positions differ from those in
      // `formats`. `soxIndex` leads from a sox result back to its format.
      soxIndex.push_back(i);
    }
  const auto soxCounts = SoxFrameCounts(soxFiles);
  std::string lastFamily;
  for (size_t i = 0; i < formats.size(); ++i) {
    const AcmFormat& f = formats[i];
    const WAVEFORMATEX& h = Header(f.record);
    const Expectation expect = ExpectationFor(f);
    SCOPED_TRACE(f.tag + " " + f.description);
    const Decoded& d = decoded[i];
    EXPECT_EQ(d.codec, expect.codec);
    EXPECT_EQ(d.rate, static_cast<int>(h.nSamplesPerSec));
    EXPECT_EQ(d.channels, h.nChannels);
    // This finds the first file of a family only because formats of one family stand together in
    // the list. A family that came up again later would be probed again.
    if (f.tag != lastFamily) {
      lastFamily = f.tag;
      const auto probe = ProbeStream(files[i]);
      ASSERT_FALSE(probe.empty());
      EXPECT_EQ(probe.at("codec_name"), expect.codec);
      EXPECT_EQ(probe.at("sample_rate"), std::to_string(h.nSamplesPerSec));
      EXPECT_EQ(probe.at("channels"), std::to_string(h.nChannels));
    }

    // Nothing of the input is lost; at most a block and the coding delay are added.
    const int outRate = static_cast<int>(h.nSamplesPerSec);
    // The input's frames converted to the output rate: half a second at 44,100 Hz is 22,050
    // frames, which become 11,025 at 22,050 Hz.
    const int64_t expected = static_cast<int64_t>(tone.size() / channels) * outRate / rate;
    // A decode that reports 0 channels has already failed the check above. The floor of 1 only
    // keeps the division valid, so the remaining formats still get tested.
    const int64_t frames = static_cast<int64_t>(d.native.size() / std::max(1, d.channels));
    EXPECT_GE(frames, expected - 2);
    EXPECT_LE(frames, expected + Slack(h));
    const auto sox = std::find(soxIndex.begin(), soxIndex.end(), i);
    if (sox != soxIndex.end()) EXPECT_NEAR(soxCounts[sox - soxIndex.begin()], frames, Slack(h));

    // The signal survives: decoded at the input rate, against the input mixed to the output's channels.
    const auto reference = Mix(tone, channels, h.nChannels);
    // A window is 50 ms across all channels: 44100 / 20 = 2,205 frames, or 4,410 samples in
    // stereo.
    const size_t window = static_cast<size_t>(rate / 20) * h.nChannels;
    ASSERT_GT(d.atRate.size(), 2 * window);
    // The compared piece runs from 50 to 150 ms, past the start of the sound, where a codec's
    // delay and settling would disturb it.
    const std::vector<int16_t> part(reference.begin() + static_cast<std::ptrdiff_t>(window),
                                    reference.begin() + static_cast<std::ptrdiff_t>(3 * window));
    const std::vector<int16_t> back(d.atRate.begin() + static_cast<std::ptrdiff_t>(window), d.atRate.end());
    // `back` starts at the same 50 ms, so a codec's delay only moves the match later, and the
    // search range is the slack at the input rate. GSM at 8,000 Hz from 44,100 Hz gives 2100 *
    // 44100 / 8000 + 8 = 11,584.
    const double corr = BestCorrelation(part, back, h.nChannels, Slack(h) * rate / outRate + 8);
    // The lowest MPEG bitrates keep the sound only roughly.
    const bool starved = h.nAvgBytesPerSec > 0 && h.nAvgBytesPerSec * 8 / h.nChannels < 24000 &&
                         (h.wFormatTag == WAVE_FORMAT_MPEG || h.wFormatTag == WAVE_FORMAT_MPEGLAYER3);
    // Starved means under 24,000 bits per second for each channel. 56 kBit/s stereo has 7000 * 8 /
    // 2 = 28,000 and must meet the full floor, while 32 kBit/s stereo has 16,000 and need only not
    // be negative.
    EXPECT_GE(corr, starved ? 0.0 : expect.minCorrelation);
  }
}

INSTANTIATE_TEST_SUITE_P(Inputs, OfferedFormats,
                         ::testing::Values(std::pair{44100, 2}, std::pair{22050, 2}, std::pair{8000, 1}));

TEST(FormatTable, FamiliesAndTexts) {
  const auto formats = EnumerateAcmFormats(MakePCMFormat(22050, 2, 16));
  // Tag and description must match on the same entry, and exactly, down to the thousands comma and
  // the spacing.
  auto has = [&](const std::string& tag, const std::string& description) {
    return std::any_of(formats.begin(), formats.end(),
                       [&](const AcmFormat& f) { return f.tag == tag && f.description == description; });
  };
  EXPECT_TRUE(has("MPEG Layer-3", "56 kBit/s, 22,050 Hz, Stereo"));
  EXPECT_TRUE(has("MPEG Layer-2", "64 kBit/s, 22,050 Hz, Mono"));
  EXPECT_TRUE(has("PCM", "44,100 Hz, 16 Bit, Stereo"));
  EXPECT_TRUE(has("PCM", "8,000 Hz, 8 Bit, Mono"));
  EXPECT_TRUE(has("IEEE Float", "48,000 Hz, 32 Bit, Stereo"));
  EXPECT_TRUE(has("CCITT A-Law", "22,050 Hz, 8 Bit, Stereo"));
  EXPECT_TRUE(has("CCITT u-Law", "22,050 Hz, 8 Bit, Mono"));
  EXPECT_TRUE(has("IMA ADPCM", "22,050 Hz, 4 Bit, Stereo"));
  EXPECT_TRUE(has("MS ADPCM", "22,050 Hz, 4 Bit, Mono"));
  EXPECT_TRUE(has("GSM 6.10", "8,000 Hz, Mono"));
  for (const AcmFormat& f : formats) {
    // A record is the 18-byte WAVEFORMATEX and the cbSize extra bytes after it, with nothing more.
    // The MP3 record below has 12 extra bytes and so 30 in all.
    EXPECT_EQ(f.record.size(), 18u + Header(f.record).cbSize);
    ASSERT_TRUE(ParseAcmFormat(Header(f.record)).has_value()) << f.tag << " " << f.description;
  }
  const auto mp3 = std::find_if(formats.begin(), formats.end(), [](const AcmFormat& f) {
    return f.description == "56 kBit/s, 22,050 Hz, Stereo" && f.tag == "MPEG Layer-3";
  });
  ASSERT_NE(mp3, formats.end());
  EXPECT_EQ(mp3->record.size(), 30u);
  const WAVEFORMATEX& h = Header(mp3->record);
  EXPECT_EQ(h.wFormatTag, 0x55);
  // 56,000 bits per second are 7,000 bytes per second.
  EXPECT_EQ(h.nAvgBytesPerSec, 7000u);
  EXPECT_EQ(h.nBlockAlign, 1);
  EXPECT_EQ(h.cbSize, 12);
  // Nothing is offered for an input that is not 16-bit PCM.
  EXPECT_TRUE(EnumerateAcmFormats(MakePCMFormat(44100, 2, 8)).empty());
  EXPECT_TRUE(EnumerateAcmFormats(MakePCMFormat(0, 2, 16)).empty());
}

// Block codecs keep input short of a block inside the stream and give it out at the end.
TEST(ConversionStream, KeepsPartialBlocksUntilTheEnd) {
  const WAVEFORMATEX input = MakePCMFormat(22050, 1, 16);
  const auto formats = EnumerateAcmFormats(input);
  const auto ima = std::find_if(formats.begin(), formats.end(), [](const AcmFormat& f) {
    return Header(f.record).wFormatTag == WAVE_FORMAT_IMA_ADPCM;
  });
  ASSERT_NE(ima, formats.end());
  const WAVEFORMATEX& out = Header(ima->record);
  HACMSTREAM stream = 0;
  ASSERT_EQ(acmStreamOpen(&stream, 0, &input, &out, nullptr, 0, 0, 0), MMSYSERR_NOERROR);
  DWORD destination = 0;
  // Asks how much room the output of one second of input may need, so `dst` is large enough for
  // each convert below.
  ASSERT_EQ(acmStreamSize(stream, input.nAvgBytesPerSec, &destination, ACM_STREAMSIZEF_SOURCE), MMSYSERR_NOERROR);
  std::vector<uint8_t> src(input.nAvgBytesPerSec), dst(destination);
  ACMSTREAMHEADER header{};
  header.cbStruct = sizeof header;
  header.pbSrc = src.data();
  // The header is prepared with the full buffer length. The converts may set a shorter
  // cbSrcLength, but the prepared length has to be back in place for the unprepare.
  header.cbSrcLength = static_cast<DWORD>(src.size());
  header.pbDst = dst.data();
  header.cbDstLength = destination;
  ASSERT_EQ(acmStreamPrepareHeader(stream, &header, 0), MMSYSERR_NOERROR);
  const auto tone = Bytes(Tone(22050, 1, 1.0));
  // One second of mono 16-bit sound at 22,050 Hz is 44,100 bytes, exactly the size of `src`.
  std::memcpy(src.data(), tone.data(), src.size());

  header.cbSrcLength = 1000;  // less than one block of 1,017 samples
  ASSERT_EQ(acmStreamConvert(stream, &header, ACM_STREAMCONVERTF_BLOCKALIGN), MMSYSERR_NOERROR);
  // All 1,000 bytes, 500 samples, count as used although no output appears: the stream itself
  // holds them, and the caller does not hand them in again.
  EXPECT_EQ(header.cbSrcLengthUsed, 1000u);
  EXPECT_EQ(header.cbDstLengthUsed, 0u);
  // Another 1,500 samples bring the stream to 2,000. One block takes 1,017 of them and 983 stay
  // inside. The source pointer has not moved, which does not matter since only lengths are
  // checked.
  header.cbSrcLength = 3000;
  ASSERT_EQ(acmStreamConvert(stream, &header, ACM_STREAMCONVERTF_BLOCKALIGN), MMSYSERR_NOERROR);
  EXPECT_EQ(header.cbDstLengthUsed, out.nBlockAlign);  // 2,000 samples: one whole block
  // No new input is needed to finish: the END flag alone drives out the 983 samples still held.
  header.cbSrcLength = 0;
  ASSERT_EQ(acmStreamConvert(stream, &header, ACM_STREAMCONVERTF_END), MMSYSERR_NOERROR);
  EXPECT_EQ(header.cbDstLengthUsed, out.nBlockAlign);  // the rest, padded to a block
  EXPECT_EQ(acmStreamUnprepareHeader(stream, &header, 0), MMSYSERR_INVALPARAM);  // not the prepared length
  // A stream does not close while a header is still prepared on it. The refused close leaves the
  // stream usable, so the unprepare and the second close succeed.
  EXPECT_EQ(acmStreamClose(stream, 0), ACMERR_BUSY);
  header.cbSrcLength = static_cast<DWORD>(src.size());
  EXPECT_EQ(acmStreamUnprepareHeader(stream, &header, 0), MMSYSERR_NOERROR);
  EXPECT_EQ(acmStreamClose(stream, 0), MMSYSERR_NOERROR);
  EXPECT_EQ(acmStreamClose(stream, 0), MMSYSERR_INVALHANDLE);
}

// Every input sample reaches the file behind the codec's delay: what ffmpeg decodes is at least
// the input and the delay long. The input ends 1,100 samples into an MPEG frame of 1,152, more
// than a frame less the Layer-2 delay.
TEST(ConversionStream, EveryInputSampleComesOutAfterTheCodecDelay) {
  constexpr int rate = 44100;
  const auto tone = Tone(rate, 2, (1152.0 * 10 + 1100) / rate);
  // The length in seconds goes through floating point, so this makes sure that rounding did not
  // cost the frame count the test depends on.
  ASSERT_EQ(tone.size(), 2u * (1152 * 10 + 1100));
  const auto formats = OnePerFamily(MakePCMFormat(rate, 2, 16));
  TempDir dir;
  const auto files = EncodeEach(formats, tone, rate, 2, dir.path());
  const auto decoded = DecodeManyWithFfmpeg(files, rate, dir.path());
  for (size_t i = 0; i < formats.size(); ++i) {
    const WAVEFORMATEX& h = Header(formats[i].record);
    SCOPED_TRACE(formats[i].tag + " " + formats[i].description);
    const int delay = CodecDelay(h);
    ASSERT_GE(delay, 0);
    // The last frame has only 1152 - 1100 = 52 samples free. A longer delay pushes the end of the
    // input into one more frame, which is in the file only if the codec is drained at the close.
    if (h.wFormatTag == WAVE_FORMAT_MPEG) EXPECT_GT(delay, 0);
    const int outRate = static_cast<int>(h.nSamplesPerSec);
    // A resampled length may round down by a sample or two.
    const int64_t input = static_cast<int64_t>(tone.size() / 2) * outRate / rate - (outRate != rate ? 2 : 0);
    const int64_t frames = static_cast<int64_t>(decoded[i].native.size() / std::max(1, decoded[i].channels));
    EXPECT_GE(frames, input + delay);
  }
}

// Stereo to mono is (L+R)/2 in every output format, floating point included.
TEST(ConversionStream, MonoFromStereoIsTheMeanOfBothChannels) {
  constexpr int rate = 44100;
  const auto left = Tone(rate, 1, 0.5, 0.5);
  std::vector<int16_t> stereo, mean;
  for (int16_t l : left) {
    // The right channel is the left at half level, so each wrong mix shows in the loudness. A left
    // sample of 1,000 has a mean of 750; the sum would be 1,500, the left alone 1,000 and the
    // right alone 500.
    const auto r = static_cast<int16_t>(l / 2);
    stereo.push_back(l);
    stereo.push_back(r);
    mean.push_back(static_cast<int16_t>((l + r) / 2));
  }
  const auto formats = OnePerFamily(MakePCMFormat(rate, 2, 16), 1);
  // Nine is one mono format for each family that ExpectationFor tells apart, so a family missing
  // from the mono list fails here.
  ASSERT_GE(formats.size(), 9u);
  TempDir dir;
  const auto files = EncodeEach(formats, stereo, rate, 2, dir.path());
  const auto decoded = DecodeManyWithFfmpeg(files, rate, dir.path());
  // Measures from 0.1 to 0.4 s of the half second, which keeps a codec's delay at the start and
  // its padding at the end out of the loudness.
  const double expected = Rms(mean, rate / 10, 4 * rate / 10);
  for (size_t i = 0; i < formats.size(); ++i) {
    const WAVEFORMATEX& h = Header(formats[i].record);
    SCOPED_TRACE(formats[i].tag + " " + formats[i].description);
    const auto& back = decoded[i].atRate;
    // Rms reads up to this index without a check of its own.
    ASSERT_GE(back.size(), static_cast<size_t>(4 * rate / 10));
    const bool lossy = h.wFormatTag == WAVE_FORMAT_GSM610 || h.wFormatTag == WAVE_FORMAT_MPEG ||
                       h.wFormatTag == WAVE_FORMAT_MPEGLAYER3;
    // 3 dB too loud would be a ratio of 1.41.
    EXPECT_NEAR(Rms(back, rate / 10, 4 * rate / 10) / expected, 1.0, lossy ? 0.15 : 0.03);
  }
}

// Records nobody offered reach the stream only to be refused: EncoderInit gives 7 and makes no file.
TEST(BadRecords, InitFailsAndNothingBreaks) {
  TempDir dir;
  const auto path = (dir / "bad.wav").string();
  auto valid = EnumerateAcmFormats(MakePCMFormat(44100, 2, 16));
  auto find = [&](WORD tag) {
    // Returns a copy, so the edits below leave `valid` intact for the random rounds. The tag must
    // be one of those offered for this input.
    return *std::find_if(valid.begin(), valid.end(), [&](const AcmFormat& f) { return Header(f.record).wFormatTag == tag; });
  };
  struct Case { const char* what; std::vector<uint8_t> record; };
  std::vector<Case> cases;
  auto edited = [&](const char* what, WORD tag, auto edit) {
    auto r = find(tag).record;
    // `edit` gets the same bytes twice, as a header and as a vector. It must not resize the
    // vector, as that could leave the header reference dangling.
    edit(*reinterpret_cast<WAVEFORMATEX*>(r.data()), r);
    cases.push_back({what, r});
  };
  // The header claims 65,535 extra bytes while the record is only as long as it was offered, so
  // reading by cbSize alone would run past its end.
  edited("cbSize beyond the record", WAVE_FORMAT_PCM, [](WAVEFORMATEX& h, auto&) { h.cbSize = 65535; });
  edited("no channels", WAVE_FORMAT_PCM, [](WAVEFORMATEX& h, auto&) { h.nChannels = 0; });
  edited("200 channels", WAVE_FORMAT_ALAW, [](WAVEFORMATEX& h, auto&) { h.nChannels = 200; });
  edited("rate 0", WAVE_FORMAT_PCM, [](WAVEFORMATEX& h, auto&) { h.nSamplesPerSec = 0; h.nAvgBytesPerSec = 0; });
  edited("rate 4e9", WAVE_FORMAT_MULAW, [](WAVEFORMATEX& h, auto&) { h.nSamplesPerSec = 4000000000u; });
  edited("12-bit PCM", WAVE_FORMAT_PCM, [](WAVEFORMATEX& h, auto&) { h.wBitsPerSample = 12; });
  edited("unknown tag", WAVE_FORMAT_PCM, [](WAVEFORMATEX& h, auto&) { h.wFormatTag = 0x1234; });
  // 57000 / 8 = 7,125 bytes per second, which matches no MP3 bit rate.
  edited("57 kBit/s MP3", WAVE_FORMAT_MPEGLAYER3, [](WAVEFORMATEX& h, auto&) { h.nAvgBytesPerSec = 57000 / 8; });
  edited("IMA block of 3 bytes", WAVE_FORMAT_IMA_ADPCM, [](WAVEFORMATEX& h, auto&) { h.nBlockAlign = 3; });
  // Byte 24 lies behind the 18-byte header, in the first coefficient pair of the ADPCM format. The
  // header fields stay valid, so only a look at the coefficients can refuse this record.
  edited("MS ADPCM coefficients", WAVE_FORMAT_ADPCM, [](WAVEFORMATEX&, auto& r) { r[24] ^= 0x55; });
  edited("GSM at 44.1 kHz", WAVE_FORMAT_GSM610, [](WAVEFORMATEX& h, auto&) { h.nSamplesPerSec = 44100; });
  // Too short to hold even the 18-byte header.
  cases.push_back({"10-byte record", std::vector<uint8_t>(10, 1)});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EncoderWAV enc;
    enc.SetFormat(c.record.data(), static_cast<int32_t>(c.record.size()), "x", "y");
    EXPECT_EQ(enc.EncoderInit(44100, 2, path), EncoderResult::InitFailed);
    // All cases share one path, so a file left behind by one case would also fail those after it.
    EXPECT_FALSE(std::filesystem::exists(path));
  }

  // Random records and random edits of offered ones: refused or recorded, never a crash.
  std::mt19937 random(1234);
  std::vector<uint8_t> tone = Bytes(Tone(44100, 2, 0.05));
  int accepted = 0;
  for (int round = 0; round < 300; ++round) {
    std::vector<uint8_t> r;
    if (round % 3 == 0) {
      // Lengths run from 0 to 79, so empty records and ones shorter than the header come up as
      // well.
      r.resize(random() % 80);
      for (auto& b : r) b = static_cast<uint8_t>(random());
    } else {
      r = valid[random() % valid.size()].record;
      // Rounds with a remainder of 1 flip two bits and those with 2 flip three. Flips that hit the
      // same bit cancel out, so a record may come through unchanged.
      for (int flips = 1 + round % 3; flips > 0; --flips) r[random() % r.size()] ^= static_cast<uint8_t>(1u << (random() % 8));
    }
    EncoderWAV enc;
    enc.SetFormat(r.data(), static_cast<int32_t>(r.size()), "x", "y");
    const EncoderResult init = enc.EncoderInit(44100, 2, path);
    // A record that is accepted must also carry a whole encode and close. Any other outcome has to
    // be InitFailed and no different error.
    if (init == EncoderResult::Ok) {
      ++accepted;
      int32_t used = 0;
      EXPECT_EQ(enc.Encode(tone.data(), static_cast<int32_t>(tone.size()), used), EncoderResult::Ok);
      EXPECT_EQ(enc.EncoderClose(), EncoderResult::Ok);
      std::filesystem::remove(path);
    } else {
      EXPECT_EQ(init, EncoderResult::InitFailed);
    }
  }
  EXPECT_GT(accepted, 0);  // some edits only touch bytes that do not matter
}

// The record parser on arbitrary bytes (with all cbSize extra bytes readable).
TEST(BadRecords, ParserFuzz) {
  std::mt19937 random(99);
  // The parser gets a reference and no length, so the buffer holds the 18-byte header and the
  // largest cbSize there can be, 65,535. Whatever the random bytes claim, the read stays inside
  // it.
  std::vector<uint8_t> buffer(18 + 65535);
  const auto valid = EnumerateAcmFormats(MakePCMFormat(48000, 2, 16));
  for (int round = 0; round < 20000; ++round) {
    if (round % 2 == 0) {
      for (size_t i = 0; i < 64; ++i) buffer[i] = static_cast<uint8_t>(random());
    } else {
      const auto& r = valid[random() % valid.size()].record;
      std::copy(r.begin(), r.end(), buffer.begin());
      // One byte of an offered record is replaced, which gets past the early checks more often
      // than pure noise does and so reaches the deeper ones.
      buffer[random() % r.size()] = static_cast<uint8_t>(random());
    }
    const auto target = ParseAcmFormat(*reinterpret_cast<const WAVEFORMATEX*>(buffer.data()));
    // Refusing is always a valid answer. What is accepted must have one or two channels and a rate
    // of at least 1,000 Hz.
    if (target) {
      EXPECT_GE(target->channels, 1);
      EXPECT_LE(target->channels, 2);
      EXPECT_GE(target->rate, 1000);
    }
  }
}

// The chooser dialog, driven as a user would.
class Chooser : public ::testing::Test {
 protected:
  void SetUp() override {
    owner.setObjectName("owner");
    // Ties the window handle to `owner`, so that a dialog opened with `hwnd` can be checked to
    // have that widget as its parent.
    hwnd = CreateWindowWithProc("owner", MakeWndProc([](HWND, UINT, WPARAM, LPARAM) { return LRESULT{0}; }), &owner);
  }
  void TearDown() override { DestroyWindow(hwnd); }

  // Runs `act` on the modal dialog once it shows.
  void WhenShown(std::function<void(QDialog*)> act) {
    auto* timer = new QTimer(&owner);
    QObject::connect(timer, &QTimer::timeout, [timer, act = std::move(act), this] {
      auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      if (dialog == nullptr) return;
      // Stopped before `act` runs, so that events handled meanwhile cannot start it a second time.
      // The timer is deleted later because this code runs from its own signal.
      timer->stop();
      timer->deleteLater();
      // Title and parent are noted before `act`, as the dialog may be gone by the time the test
      // looks at them.
      seenTitle = dialog->windowTitle();
      seenParent = dialog->parentWidget();
      act(dialog);
    });
    timer->start(10);
  }

  static void Pick(QDialog* dialog, const QString& family, const QString& format) {
    auto* tags = dialog->findChild<QComboBox*>("cboFormatTag");
    auto* formats = dialog->findChild<QComboBox*>("cboFormat");
    // A failed ASSERT leaves only this helper. The calling lambda goes on to click its button, so
    // the dialog still closes and the test does not hang.
    ASSERT_TRUE(tags && formats);
    // The family goes first because the format list depends on it. A text that is not found gives
    // index -1, which clears the selection, and the last check here reports it.
    tags->setCurrentIndex(tags->findText(family));
    formats->setCurrentIndex(formats->findText(format));
    ASSERT_EQ(formats->currentText(), format);
  }

  QWidget owner;
  HWND hwnd = 0;
  QString seenTitle;
  QWidget* seenParent = nullptr;
};

TEST_F(Chooser, ChosenFormatIsStoredAndRecorded) {
  EncoderWAV enc;
  WhenShown([](QDialog* dialog) {
    // The input's own PCM format is shown first.
    EXPECT_EQ(dialog->findChild<QComboBox*>("cboFormatTag")->currentText(), "PCM");
    EXPECT_EQ(dialog->findChild<QComboBox*>("cboFormat")->currentText(), "22,050 Hz, 16 Bit, Stereo");
    Pick(dialog, "MPEG Layer-3", "56 kBit/s, 22,050 Hz, Stereo");
    dialog->findChild<QPushButton*>("cmdOK")->click();
  });
  EXPECT_EQ(enc.SelectFormat(22050, 2, hwnd, "选择声音输出格式"), EncoderResult::Ok);
  EXPECT_EQ(seenTitle, QString::fromUtf8("选择声音输出格式"));
  EXPECT_EQ(seenParent, &owner);
  EXPECT_EQ(enc.FormatTag(), "MPEG Layer-3");
  EXPECT_EQ(enc.FormatID(), "56 kBit/s, 22,050 Hz, Stereo");

  TempDir dir;
  // The name ends in .mp3, yet the checks below find a WAV layout with MP3 data in it: the
  // extension does not choose the container.
  const auto path = (dir / "a.mp3").string();
  ASSERT_EQ(enc.EncoderInit(22050, 2, path), EncoderResult::Ok);
  const auto tone = Bytes(Tone(22050, 2, 0.5));
  int32_t used = 0;
  ASSERT_EQ(enc.Encode(tone.data(), static_cast<int32_t>(tone.size()), used), EncoderResult::Ok);
  ASSERT_EQ(enc.EncoderClose(), EncoderResult::Ok);
  const auto file = ReadFileBytes(path);
  EXPECT_EQ(U32At(file, 16), 30u);
  // The fmt content starts at 20 and is 30 bytes long, so the data chunk begins at 50.
  EXPECT_EQ(std::string(file.begin() + 50, file.begin() + 54), "data");
  EXPECT_EQ(ProbeStream(path).at("codec_name"), "mp3");
}

TEST_F(Chooser, CancelChangesNothing) {
  EncoderWAV enc;
  // Sets a format and texts that differ from the ones picked in the dialog, so a cancel that
  // stored anything would show.
  enc.SetPCMFormat(8000, 1, "id", "tag");
  WhenShown([](QDialog* dialog) {
    Pick(dialog, "GSM 6.10", "8,000 Hz, Mono");
    dialog->findChild<QPushButton*>("cmdCancel")->click();
  });
  EXPECT_EQ(enc.SelectFormat(44100, 2, hwnd, "t"), EncoderResult::FormatNotChosen);
  EXPECT_EQ(enc.FormatTag(), "tag");
  EXPECT_EQ(enc.FormatID(), "id");
  TempDir dir;
  ASSERT_EQ(enc.EncoderInit(8000, 1, (dir / "a.wav").string()), EncoderResult::Ok);
  enc.EncoderClose();
  // The record starts at 20 and its sample rate lies 4 bytes in.
  EXPECT_EQ(U32At(ReadFileBytes(dir / "a.wav"), 24), 8000u);  // still the 8 kHz PCM record

  // A rate the chooser cannot offer anything for fails without a dialog.
  EXPECT_EQ(enc.SelectFormat(0, 2, hwnd, "t"), EncoderResult::FormatNotChosen);
  EXPECT_EQ(enc.FormatTag(), "tag");
}
