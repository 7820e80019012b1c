#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>

#include "encoding/ContainerTypes.h"
#include "encoding/EncoderContainer.h"
#include "platform/system/ErrorDetail.h"
#include "tests/common/TestSupport.h"
#include "tests/encoding/AudioTools.h"

using namespace audio_tools;
using platform::ContainerCodec;
using testing_support::ReadFileBytes;
using testing_support::TempDir;

namespace {

const ContainerType& TypeOf(ContainerCodec codec) {
  for (const ContainerType& t : ContainerTypes())
    if (t.codec == codec) return t;
  throw std::logic_error("no such container");
}

// Samples per codec frame at most, at the rate the file holds: FLAC's block, Opus' 20 ms,
// Vorbis' long block.
int CodecFrame(ContainerCodec codec) {
  switch (codec) {
    case ContainerCodec::Flac: return 4608;
    case ContainerCodec::Opus: return 960;
    case ContainerCodec::Vorbis: return 2048;
  }
  return 0;
}

const char* CodecName(ContainerCodec codec) {
  switch (codec) {
    case ContainerCodec::Flac: return "flac";
    case ContainerCodec::Opus: return "opus";
    case ContainerCodec::Vorbis: return "vorbis";
  }
  return "";
}

// One sine per channel, 440 Hz on the first and 660 Hz on the second, at half of full scale.
constexpr double kToneHz[2] = {440.0, 660.0};
std::vector<int16_t> Sines(int rate, int channels, double seconds) {
  const auto frames = static_cast<size_t>(std::llround(rate * seconds));
  std::vector<int16_t> s(frames * static_cast<size_t>(channels));
  for (size_t i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c)
      s[i * channels + c] = static_cast<int16_t>(std::lround(16383 * std::sin(2 * M_PI * kToneHz[c] * i / rate)));
  return s;
}

// Level in dB (of full scale) and frequency (by zero crossings) of one channel over frames
// [from, to).
struct ToneOf {
  double dB = -200;
  double hz = 0;
};
ToneOf Measure(const std::vector<int16_t>& s, int channels, int channel, size_t from, size_t to, int rate) {
  double sum = 0;
  int crossings = 0;
  size_t first = 0, last = 0;
  for (size_t f = from; f < to; ++f) {
    const double v = s[f * channels + channel];
    sum += v * v;
    if (f > from && (s[(f - 1) * channels + channel] < 0) != (v < 0)) {
      if (crossings == 0) first = f;
      last = f;
      ++crossings;
    }
  }
  ToneOf t;
  t.dB = 10 * std::log10(sum / static_cast<double>(to - from) / (32768.0 * 32768.0) + 1e-20);
  if (crossings > 1) t.hz = (crossings - 1) / 2.0 * rate / static_cast<double>(last - first);
  return t;
}

// Encodes `input` in blocks of a tenth of a second; every block must be taken whole.
void EncodeAll(EncoderContainer& enc, const std::vector<int16_t>& input, int rate, int channels) {
  const auto bytes = Bytes(input);
  const size_t block = static_cast<size_t>(rate / 10 * channels * 2);
  for (size_t at = 0; at < bytes.size(); at += block) {
    const auto n = static_cast<int32_t>(std::min(block, bytes.size() - at));
    int32_t used = -1;
    ASSERT_EQ(enc.Encode(bytes.data() + at, n, used), EncoderResult::Ok) << at;
    ASSERT_EQ(used, n);
  }
}

int ExitStatusOf(pid_t child) {
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

double Seconds(const std::string& text) { return text.empty() ? -1 : std::stod(text); }

}  // namespace

TEST(ContainerTypesTest, PathsChooseTheContainerAndEverythingElseStaysWave) {
  const struct {
    const char* path;
    const char* name;  // null: RIFF/WAVE
  } cases[] = {
      {"/rec/take.flac", "FLAC"}, {"take.FLAC", "FLAC"},  {"/a.b/take.opus", "Opus"}, {"take.ogg", "Vorbis"},
      {"take.oga", "Vorbis"},     {"take.wav", nullptr},  {"take.mp3", nullptr},      {"take.flac.wav", nullptr},
      {"x.flac/take", nullptr},   {"takeflac", nullptr},  {"", nullptr},              {"take.ogg ", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const ContainerType* type = ContainerForPath(c.path);
    if (c.name == nullptr) {
      EXPECT_EQ(type, nullptr);
    } else {
      ASSERT_NE(type, nullptr);
      EXPECT_STREQ(type->name, c.name);
    }
  }
  std::vector<std::string> filters;
  for (const ContainerType& t : ContainerTypes()) filters.emplace_back(t.filter);
  EXPECT_EQ(filters, (std::vector<std::string>{"flac|*.flac", "opus|*.opus", "ogg|*.ogg"}));
}

TEST(ContainerTypesTest, FormatTextAndSetting) {
  const ContainerType& flac = TypeOf(ContainerCodec::Flac);
  const ContainerType& opus = TypeOf(ContainerCodec::Opus);
  const ContainerType& vorbis = TypeOf(ContainerCodec::Vorbis);
  EXPECT_EQ(flac.FormatText(44100, 2, 5), "FLAC - 无损, 44.1 kHz 16 Bit Stereo");
  EXPECT_EQ(flac.FormatText(22050, 1, 8), "FLAC - 无损, 22.05 kHz 16 Bit Mono");
  EXPECT_EQ(opus.FormatText(44100, 2, 96), "Opus - 96 kBit/s, 48 kHz Stereo");
  EXPECT_EQ(opus.FormatText(8000, 1, 64), "Opus - 64 kBit/s, 48 kHz Mono");
  EXPECT_EQ(vorbis.FormatText(11025, 2, 5), "Vorbis - 质量 5, 11.025 kHz Stereo");
  EXPECT_EQ(vorbis.FormatText(8000, 1, 10), "Vorbis - 质量 10, 8 kHz Mono");

  const struct {
    const ContainerType& type;
    int minimum, maximum, mono, stereo;
  } settings[] = {{flac, 0, 8, 5, 5}, {opus, 32, 256, 64, 96}, {vorbis, 0, 10, 5, 5}};
  for (const auto& s : settings) {
    SCOPED_TRACE(s.type.name);
    EXPECT_EQ(s.type.setting.minimum, s.minimum);
    EXPECT_EQ(s.type.setting.maximum, s.maximum);
    EXPECT_EQ(s.type.setting.Default(1), s.mono);
    EXPECT_EQ(s.type.setting.Default(2), s.stereo);
    EncoderContainer enc(s.type);
    EXPECT_EQ(enc.SettingFor(1), s.mono);
    EXPECT_EQ(enc.FormatID(44100, 2), s.type.formatID(44100, 2, s.stereo));
    enc.setSetting(s.maximum + 1);
    EXPECT_EQ(enc.Setting(), s.maximum);
    enc.setSetting(s.minimum - 1);
    EXPECT_EQ(enc.SettingFor(2), s.minimum);
    enc.setSetting(std::nullopt);
    EXPECT_EQ(enc.SettingFor(2), s.stereo);
  }
}

class EncoderContainerTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return (dir / name).string(); }
  TempDir dir;
};

// Every container at the rates a take uses, mono and stereo: the file is what players expect,
// as long as the input, FLAC bit for bit, Opus and Vorbis keep the tones; the comments read back.
TEST_F(EncoderContainerTest, TenSecondsAtEveryRateAndChannelCount) {
  const auto start = std::chrono::system_clock::from_time_t(1797500000);  // a fixed local time
  for (const ContainerType& type : ContainerTypes()) {
    for (const int rate : {8000, 22050, 44100, 48000}) {
      for (const int channels : {1, 2}) {
        const std::string name = std::string(type.name) + "_" + std::to_string(rate) + "_" + std::to_string(channels);
        SCOPED_TRACE(name);
        const std::string path = Path(name + std::string(type.extensions.front()));
        const auto input = Sines(rate, channels, 10.0);
        const size_t frames = input.size() / static_cast<size_t>(channels);
        EncoderContainer enc(type);
        enc.setTags({"USB 麦克风 (hw:1,0)", start});
        ASSERT_EQ(enc.EncoderInit(rate, static_cast<int16_t>(channels), path), EncoderResult::Ok);
        EXPECT_EQ(enc.EncoderMetrics(EncoderMetric::MetricBlockAlign), 2 * channels);
        EncodeAll(enc, input, rate, channels);
        ASSERT_EQ(enc.EncoderClose(), EncoderResult::Ok);
        EXPECT_EQ(enc.OutputBytes(), static_cast<int64_t>(ReadFileBytes(path).size()));
        EXPECT_EQ(enc.LostInputBytes(), 0u);

        const int fileRate = type.codec == ContainerCodec::Opus ? 48000 : rate;
        const auto stream = ProbeStream(path);
        const auto format = ProbeFormat(path);
        ASSERT_FALSE(stream.empty());
        EXPECT_EQ(format.at("format_name"), type.codec == ContainerCodec::Flac ? "flac" : "ogg");
        EXPECT_EQ(stream.at("codec_name"), CodecName(type.codec));
        EXPECT_EQ(stream.at("sample_rate"), std::to_string(fileRate));
        EXPECT_EQ(stream.at("channels"), std::to_string(channels));
        const double frameSeconds = static_cast<double>(CodecFrame(type.codec)) / fileRate;
        EXPECT_NEAR(Seconds(format.at("duration")), 10.0, frameSeconds);

        // Decoded at the file's own rate, the length is the input's: the codec's delay (Opus'
        // pre-skip) and the last frame's padding are not heard.
        const auto native = DecodeWithFfmpeg(path, fileRate, channels);
        const double expected = static_cast<double>(frames) * fileRate / rate;
        EXPECT_NEAR(static_cast<double>(native.size() / channels), expected, 2);
        if (type.codec == ContainerCodec::Flac) {
          EXPECT_TRUE(native == input) << "FLAC decodes to other samples";
        } else {
          const auto decoded = DecodeWithFfmpeg(path, rate, channels);
          ASSERT_GE(decoded.size(), input.size() * 9 / 10);
          for (int c = 0; c < channels; ++c) {
            SCOPED_TRACE(c);
            // Away from the ends, where codec and resampler settle.
            const ToneOf in = Measure(input, channels, c, frames / 10, frames * 8 / 10, rate);
            const ToneOf out = Measure(decoded, channels, c, frames / 10, frames * 8 / 10, rate);
            EXPECT_NEAR(out.dB, in.dB, 1.0);
            EXPECT_NEAR(out.hz, kToneHz[c], kToneHz[c] * 0.002);
          }
          // Nor is the audio shifted in time.
          const auto from = static_cast<std::ptrdiff_t>(frames / 10 * channels);
          const auto to = from + static_cast<std::ptrdiff_t>(rate / 2 * channels);
          EXPECT_GT(BestCorrelation({input.begin() + from, input.begin() + to}, {decoded.begin() + from, decoded.begin() + to},
                                    channels, 0),
                    0.98);
        }

        const auto tags = ProbeTags(path);
        EXPECT_EQ(tags.count("title") ? tags.at("title") : "", name);
        EXPECT_EQ(tags.count("date") ? tags.at("date") : "", enc.CommentsFor(path)[1].second);
        EXPECT_EQ(tags.count("encoder") ? tags.at("encoder") : "", "Vemorra");
        EXPECT_EQ(tags.count("comment") ? tags.at("comment") : "", "USB 麦克风 (hw:1,0)");
      }
    }
  }
}

// A take may use any rate from 1 Hz, far below what the codecs were made for: every container
// still holds the whole take, no more and no less (the resampler into Opus and low-rate Vorbis
// keeps seconds of it back until the end).
TEST_F(EncoderContainerTest, RatesOfAFewHertzKeepTheWholeTake) {
  for (const ContainerType& type : ContainerTypes()) {
    for (const int rate : {1, 7}) {
      SCOPED_TRACE(std::string(type.name) + " " + std::to_string(rate) + " Hz");
      const std::string path = Path("low" + std::to_string(rate) + std::string(type.extensions.front()));
      EncoderContainer enc(type);
      ASSERT_EQ(enc.EncoderInit(rate, 2, path), EncoderResult::Ok) << platform::LastErrorDetail().ToString();
      // Four seconds, a frame at a time as the smallest capture buffers hand them over.
      std::vector<int16_t> input(static_cast<size_t>(4 * rate * 2));
      for (size_t i = 0; i < input.size(); ++i) input[i] = static_cast<int16_t>(i % 2 ? 8000 : -8000);
      const auto bytes = Bytes(input);
      for (size_t at = 0; at < bytes.size(); at += 4) {
        int32_t used = 0;
        ASSERT_EQ(enc.Encode(bytes.data() + at, 4, used), EncoderResult::Ok) << at;
      }
      ASSERT_EQ(enc.EncoderClose(), EncoderResult::Ok) << platform::LastErrorDetail().ToString();
      // Decoded at the file's own rate: Opus' 48 kHz, Vorbis' least of 8 kHz, FLAC's the take's.
      const int fileRate = type.codec == ContainerCodec::Opus ? 48000 : type.codec == ContainerCodec::Vorbis ? 8000 : rate;
      const auto decoded = DecodeWithFfmpeg(path, fileRate, 2);
      EXPECT_NEAR(static_cast<double>(decoded.size() / 2) / fileRate, 4.0, 0.001);
    }
  }
}

// Every value the setting's dialog offers works at every rate, mono and stereo.
TEST_F(EncoderContainerTest, EverySettingInRangeWorksAtEveryRate) {
  for (const ContainerType& type : ContainerTypes()) {
    for (const int setting : {type.setting.minimum, type.setting.maximum}) {
      for (const int rate : {8000, 11025, 22050, 44100, 48000}) {
        for (const int channels : {1, 2}) {
          SCOPED_TRACE(std::string(type.name) + " " + std::to_string(setting) + " " + std::to_string(rate) + " " +
                       std::to_string(channels));
          const std::string path = Path(std::string("setting") + std::string(type.extensions.front()));
          EncoderContainer enc(type);
          enc.setSetting(setting);
          ASSERT_EQ(enc.EncoderInit(rate, static_cast<int16_t>(channels), path), EncoderResult::Ok)
              << platform::LastErrorDetail().ToString();
          EncodeAll(enc, Sines(rate, channels, 0.3), rate, channels);
          ASSERT_EQ(enc.EncoderClose(), EncoderResult::Ok);
          EXPECT_EQ(ProbeStream(path).at("channels"), std::to_string(channels));
        }
      }
    }
  }
}

TEST_F(EncoderContainerTest, ResultCodes) {
  EncoderContainer enc(TypeOf(ContainerCodec::Opus));
  int32_t used = 12345;
  EXPECT_EQ(enc.EncoderClose(), EncoderResult::FileError);
  EXPECT_EQ(enc.Encode("abcd", 4, used), EncoderResult::FileError);
  EXPECT_EQ(used, 12345);
  EXPECT_EQ(enc.EncoderInit(0, 2, Path("r0.opus")), EncoderResult::InitFailed);
  EXPECT_EQ(enc.EncoderInit(44100, 3, Path("c3.opus")), EncoderResult::InitFailed);
  EXPECT_FALSE(std::filesystem::exists(Path("r0.opus")));
  EXPECT_FALSE(std::filesystem::exists(Path("c3.opus")));
  EXPECT_EQ(enc.EncoderInit(44100, 2, Path("missing/x.opus")), EncoderResult::FileError);
  EXPECT_EQ(platform::LastErrorDetail().call, "open");
  EXPECT_EQ(platform::LastErrorDetail().code, ENOENT);
  EXPECT_EQ(enc.EncoderMetrics(EncoderMetric::MetricBlockAlign), -1);

  // A rate the codec refuses: nothing is left behind, and the detail names the call.
  EncoderContainer flac(TypeOf(ContainerCodec::Flac));
  platform::ClearLastErrorDetail();
  EXPECT_EQ(flac.EncoderInit(1000000, 2, Path("fast.flac")), EncoderResult::InitFailed);
  EXPECT_FALSE(std::filesystem::exists(Path("fast.flac")));
  EXPECT_EQ(platform::LastErrorDetail().call, "avcodec_open2");
  EXPECT_LT(platform::LastErrorDetail().code, 0);
  EXPECT_FALSE(platform::LastErrorDetail().text.empty());

  ASSERT_EQ(enc.EncoderInit(8000, 1, Path("sec.opus")), EncoderResult::Ok);
  EXPECT_EQ(enc.EncoderMetrics(EncoderMetric::MetricBytesPerSecond), 16000);
  std::vector<uint8_t> second(16001, 0);
  EXPECT_EQ(enc.Encode(second.data(), 16001, used), EncoderResult::BlockTooLarge);
  EXPECT_EQ(enc.Encode(second.data(), -1, used), EncoderResult::BlockTooLarge);
  EXPECT_EQ(enc.Encode(nullptr, 4, used), EncoderResult::ConvertFailed);
  EXPECT_EQ(used, 12345);
  // Odd blocks: the half sample waits for the next block.
  EXPECT_EQ(enc.Encode(second.data(), 7999, used), EncoderResult::Ok);
  EXPECT_EQ(used, 7999);
  EXPECT_EQ(enc.Encode(second.data(), 8001, used), EncoderResult::Ok);
  EXPECT_EQ(enc.EncoderClose(), EncoderResult::Ok);
  EXPECT_EQ(enc.EncoderClose(), EncoderResult::FileError);
  EXPECT_NEAR(Seconds(ProbeFormat(Path("sec.opus")).at("duration")), 1.0, 0.02);
}

// A take stopped before any audio came closes cleanly. FLAC opens as an empty stream; an Ogg
// stream of its headers alone is valid, though ffprobe reports it as ended early (as it does the
// ffmpeg command line's own), so only its pages are checked.
TEST_F(EncoderContainerTest, EmptyTakeClosesCleanly) {
  for (const ContainerType& type : ContainerTypes()) {
    SCOPED_TRACE(type.name);
    const std::string path = Path(std::string("empty") + std::string(type.extensions.front()));
    EncoderContainer enc(type);
    ASSERT_EQ(enc.EncoderInit(22050, 1, path), EncoderResult::Ok);
    EXPECT_GT(enc.OutputBytes(), 0);
    ASSERT_EQ(enc.EncoderClose(), EncoderResult::Ok);
    const auto file = ReadFileBytes(path);
    EXPECT_EQ(static_cast<int64_t>(file.size()), enc.OutputBytes());
    if (type.codec != ContainerCodec::Flac) {
      ASSERT_GT(file.size(), 27u);
      EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "OggS");
      continue;
    }
    const auto stream = ProbeStream(path);
    ASSERT_FALSE(stream.empty());
    EXPECT_EQ(stream.at("codec_name"), CodecName(type.codec));
    const auto decoded = audio_tools::Run("ffmpeg", {"-v", "error", "-i", path, "-f", "s16le", "-"});
    EXPECT_EQ(decoded.exitCode, 0);
    EXPECT_EQ(decoded.out.size(), 0u);
  }
}

// A second EncoderInit completes the first file.
TEST_F(EncoderContainerTest, ReopeningCompletesTheFirstFile) {
  EncoderContainer enc(TypeOf(ContainerCodec::Flac));
  const auto input = Sines(44100, 2, 1.0);
  ASSERT_EQ(enc.EncoderInit(44100, 2, Path("a.flac")), EncoderResult::Ok);
  EncodeAll(enc, input, 44100, 2);
  ASSERT_EQ(enc.EncoderInit(44100, 2, Path("b.flac")), EncoderResult::Ok);
  EXPECT_TRUE(DecodeWithFfmpeg(Path("a.flac"), 44100, 2) == input);
  EXPECT_EQ(ProbeStream(Path("a.flac")).at("duration_ts"), "44100");
  ASSERT_EQ(enc.EncoderClose(), EncoderResult::Ok);
  EXPECT_EQ(ProbeStream(Path("b.flac")).at("codec_name"), "flac");
}

// A full disk mid-take: WriteError, and the file ends after the last whole page or frame, so
// that it decodes cleanly up to the stop (FLAC bit for bit).
TEST_F(EncoderContainerTest, FullDiskStopsWithWriteErrorAndTheFileDecodesUpToTheStop) {
  // Tones with noise, so that no codec makes them small.
  auto input = Sines(44100, 2, 10.0);
  uint32_t seed = 1;
  for (auto& s : input) {
    seed = seed * 1664525u + 1013904223u;
    s = static_cast<int16_t>(s + static_cast<int16_t>(seed >> 16) / 8);
  }
  const auto bytes = Bytes(input);
  for (const ContainerType& type : ContainerTypes()) {
    SCOPED_TRACE(type.name);
    const std::string path = Path(std::string("full") + std::string(type.extensions.front()));
    const rlim_t kRoom = type.codec == ContainerCodec::Flac ? 300000 : 40000;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      platform::ClearLastErrorDetail();
      rlimit limit{kRoom, kRoom};
      setrlimit(RLIMIT_FSIZE, &limit);
      EncoderContainer recorder(type);
      if (recorder.EncoderInit(44100, 2, path) != EncoderResult::Ok) _exit(3);
      EncoderResult r = EncoderResult::Ok;
      for (size_t at = 0; r == EncoderResult::Ok && at + 17640 <= bytes.size(); at += 17640) {
        int32_t used = 0;
        r = recorder.Encode(bytes.data() + at, 17640, used);
        if (r == EncoderResult::Ok) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      // The writer's failure comes back from the next Encode, or from the close.
      const EncoderResult closed = recorder.EncoderClose();
      if (r != EncoderResult::Ok && closed != EncoderResult::WriteError) _exit(5);
      if (platform::LastErrorDetail().call != "write") {
        std::fprintf(stderr, "detail: %s, result %d, close %d\n", platform::LastErrorDetail().ToString().c_str(),
                     static_cast<int>(r), static_cast<int>(closed));
        _exit(6);
      }
      _exit(static_cast<int>(r != EncoderResult::Ok ? r : closed));
    }
    ASSERT_EQ(ExitStatusOf(child), static_cast<int>(EncoderResult::WriteError));
    const auto size = ReadFileBytes(path).size();
    EXPECT_LE(size, kRoom);
    EXPECT_GT(size, kRoom / 2);
    const auto decoded = audio_tools::Run("ffmpeg", {"-v", "error", "-i", path, "-f", "s16le", "-acodec", "pcm_s16le", "-"});
    EXPECT_EQ(decoded.exitCode, 0);
    EXPECT_EQ(decoded.err, "") << "the file does not end cleanly";
    const size_t samples = decoded.out.size() / 2;
    EXPECT_GT(samples, 2u * 4410u);  // more than 0.1 s
    if (type.codec == ContainerCodec::Flac) {
      ASSERT_LE(samples, input.size());
      EXPECT_EQ(std::memcmp(decoded.out.data(), input.data(), samples * 2), 0);
    }
  }
}

// A disk full from the start: the header cannot be written, so there is no file to keep.
TEST_F(EncoderContainerTest, FullDiskAtOpenGivesFileErrorAndLeavesNoFile) {
  for (const ContainerType& type : ContainerTypes()) {
    SCOPED_TRACE(type.name);
    const std::string path = Path(std::string("nothing") + std::string(type.extensions.front()));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      rlimit limit{20, 20};
      setrlimit(RLIMIT_FSIZE, &limit);
      EncoderContainer recorder(type);
      if (recorder.EncoderInit(44100, 2, path) != EncoderResult::FileError) _exit(3);
      if (recorder.EncoderClose() != EncoderResult::FileError) _exit(4);
      _exit(0);
    }
    EXPECT_EQ(ExitStatusOf(child), 0);
    EXPECT_FALSE(std::filesystem::exists(path));
  }
}

// A disk that stalls for 3 s holds up the writer, not Encode: the whole take is queued meanwhile
// and nothing is lost.
TEST_F(EncoderContainerTest, StalledDiskLosesNothing) {
  std::atomic<bool> stall{true};
  std::atomic<bool> stalling{false};
  EncoderContainer enc(TypeOf(ContainerCodec::Opus));
  enc.setBeforeWriteForTesting([&] {
    if (!stall.exchange(false)) return;
    stalling = true;
    std::this_thread::sleep_for(std::chrono::seconds(3));
    stalling = false;
  });
  const auto input = Sines(44100, 2, 10.0);
  const size_t firstSecond = 2 * 44100 * 3 / 2;
  ASSERT_EQ(enc.EncoderInit(44100, 2, Path("stall.opus")), EncoderResult::Ok);
  // The first pages reach the writer within the first second and a half, and it stalls on them.
  EncodeAll(enc, std::vector<int16_t>(input.begin(), input.begin() + firstSecond), 44100, 2);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (!stalling && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(stalling);
  EncodeAll(enc, std::vector<int16_t>(input.begin() + firstSecond, input.end()), 44100, 2);
  EXPECT_TRUE(stalling) << "Encode waited for the disk";
  EXPECT_EQ(enc.LostInputBytes(), 0u);
  ASSERT_EQ(enc.EncoderClose(), EncoderResult::Ok);
  EXPECT_FALSE(stall);
  const auto decoded = DecodeWithFfmpeg(Path("stall.opus"), 48000, 2);
  EXPECT_NEAR(static_cast<double>(decoded.size() / 2), 480000.0, 960);
}

// A stall longer than the queue: the blocks that find it full are counted and left out; the file
// holds the others.
TEST_F(EncoderContainerTest, FullQueueCountsTheLostInput) {
  std::atomic<bool> release{false};
  EncoderContainer enc(TypeOf(ContainerCodec::Flac));
  enc.setBeforeWriteForTesting([&] {
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  });
  enc.setQueueBytesForTesting(60000);
  const auto input = Sines(44100, 2, 4.0);
  ASSERT_EQ(enc.EncoderInit(44100, 2, Path("gap.flac")), EncoderResult::Ok);
  EncodeAll(enc, input, 44100, 2);
  const uint64_t lost = enc.LostInputBytes();
  EXPECT_GT(lost, 0u);
  EXPECT_EQ(lost % 17640, 0u);  // whole blocks
  release = true;
  ASSERT_EQ(enc.EncoderClose(), EncoderResult::Ok);
  EXPECT_EQ(enc.LostInputBytes(), lost);
  const auto decoded = DecodeWithFfmpeg(Path("gap.flac"), 44100, 2);
  EXPECT_EQ(decoded.size() * 2, input.size() * 2 - lost);
}

// A recording process killed outright leaves a file that opens and decodes all but about its
// last second.
TEST_F(EncoderContainerTest, KilledTakeDecodesAllButTheLastSecond) {
  struct Child {
    const ContainerType* type;
    int rate;
    pid_t pid;
    std::string path;
  };
  std::vector<Child> children;
  // Also at a rate where a codec's own frame or the resampler would hold seconds back.
  for (const int rate : {44100, 100}) {
    for (const ContainerType& type : ContainerTypes()) {
      const std::string path = Path("killed" + std::to_string(rate) + std::string(type.extensions.front()));
      const auto block = Bytes(Sines(rate, 2, 0.1));
      const pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        EncoderContainer recorder(type);
        if (recorder.EncoderInit(rate, 2, path) != EncoderResult::Ok) _exit(3);
        // Paced as a device delivers it.
        auto next = std::chrono::steady_clock::now();
        for (;;) {
          int32_t used = 0;
          if (recorder.Encode(block.data(), static_cast<int32_t>(block.size()), used) != EncoderResult::Ok) _exit(4);
          next += std::chrono::milliseconds(100);
          std::this_thread::sleep_until(next);
        }
      }
      children.push_back({&type, rate, child, path});
    }
  }
  std::this_thread::sleep_for(std::chrono::seconds(5));
  for (const Child& c : children) kill(c.pid, SIGKILL);
  for (const Child& c : children) {
    SCOPED_TRACE(std::string(c.type->name) + " " + std::to_string(c.rate) + " Hz");
    ASSERT_EQ(ExitStatusOf(c.pid), -SIGKILL);
    const auto stream = ProbeStream(c.path);
    EXPECT_EQ(stream.count("codec_name") ? stream.at("codec_name") : "unreadable", CodecName(c.type->codec));
    const auto decoded = DecodeWithFfmpeg(c.path, c.rate, 2);
    EXPECT_GE(decoded.size() / 2, static_cast<size_t>(3.5 * c.rate)) << decoded.size() / 2.0 / c.rate << " s";
  }
}

