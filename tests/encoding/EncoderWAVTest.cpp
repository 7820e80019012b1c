#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <future>
#include <thread>

#include "encoding/EncoderWAV.h"
#include "platform/codecs/AcmFormatTable.h"
#include "encoding/WavParts.h"
#include "platform/system/WinTypes.h"
#include "platform/system/AppError.h"
#include "platform/system/Files.h"
#include "tests/common/TestSupport.h"
#include "tests/encoding/AudioTools.h"

using namespace audio_tools;
using platform::WAVEFORMATEX;
using testing_support::ReadFileBytes;
using testing_support::TempDir;

namespace {

std::vector<uint8_t> RecordBytes(const WAVEFORMATEX& f) {
  std::vector<uint8_t> b(sizeof f);
  std::memcpy(b.data(), &f, sizeof f);
  return b;
}

// Encodes `input` in blocks of `block` bytes; every block must be taken whole.
void EncodeAll(EncoderWAV& enc, const std::vector<uint8_t>& input, size_t block) {
  for (size_t at = 0; at < input.size(); at += block) {
    const auto n = static_cast<int32_t>(std::min(block, input.size() - at));
    int32_t used = -1;
    ASSERT_EQ(enc.Encode(input.data() + at, n, used), EncoderResult::Ok);
    ASSERT_EQ(used, n);
  }
}

// Checks the RIFF/WAVE header of a file whose format record is `format`; returns the data bytes.
// A data chunk of odd size must be followed by one zero pad byte that its size does not count.
std::vector<uint8_t> CheckWave(const std::vector<uint8_t>& file, const std::vector<uint8_t>& format) {
  const size_t L = format.size();
  EXPECT_GE(file.size(), 28 + L);
  if (file.size() < 28 + L) return {};
  EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "RIFF");
  EXPECT_EQ(U32At(file, 4), file.size() - 8);
  EXPECT_EQ(std::string(file.begin() + 8, file.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(U32At(file, 16), L);
  EXPECT_TRUE(std::equal(format.begin(), format.end(), file.begin() + 20));
  EXPECT_EQ(std::string(file.begin() + 20 + L, file.begin() + 24 + L), "data");
  const size_t data = U32At(file, 24 + L);
  const size_t pad = data % 2;
  EXPECT_EQ(data + pad, file.size() - 28 - L);
  if (data + pad != file.size() - 28 - L) return {};
  if (pad != 0) {
    EXPECT_EQ(file.back(), 0) << "pad byte";
  }
  return {file.begin() + 28 + static_cast<std::ptrdiff_t>(L), file.end() - static_cast<std::ptrdiff_t>(pad)};
}

// The first record of the family listed for an input of `rate` with the given rate and channels.
std::vector<uint8_t> OfferedRecord(platform::WORD tag, int rate, int channels, int bits = -1) {
  for (const auto& f : platform::EnumerateAcmFormats(platform::MakePCMFormat(rate, 2, 16))) {
    const auto& h = *reinterpret_cast<const WAVEFORMATEX*>(f.record.data());
    if (h.wFormatTag == tag && static_cast<int>(h.nSamplesPerSec) == rate && h.nChannels == channels &&
        (bits < 0 || h.wBitsPerSample == bits))
      return f.record;
  }
  ADD_FAILURE() << "no such format offered: " << tag;
  return {};
}

int ExitStatusOf(pid_t child) {
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

}  // namespace

class EncoderWAVTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return (dir / name).string(); }
  TempDir dir;
  EncoderWAV enc;
  const std::vector<uint8_t> pcm44Stereo = RecordBytes(platform::MakePCMFormat(44100, 2, 16));
};

TEST_F(EncoderWAVTest, EmptyRecordingIsValidFromOpenToClose) {
  ASSERT_EQ(enc.EncoderInit(44100, 2, Path("empty.wav")), EncoderResult::Ok);
  // Already a valid file for no audio while the recording runs.
  auto file = ReadFileBytes(Path("empty.wav"));
  ASSERT_EQ(file.size(), 46u);
  EXPECT_TRUE(CheckWave(file, pcm44Stereo).empty());
  EXPECT_EQ(U32At(file, 4), 38u);
  EXPECT_EQ(enc.EncoderClose(), EncoderResult::Ok);
  file = ReadFileBytes(Path("empty.wav"));
  ASSERT_EQ(file.size(), 46u);
  EXPECT_TRUE(CheckWave(file, pcm44Stereo).empty());
  const auto probe = ProbeStream(Path("empty.wav"));
  EXPECT_EQ(probe.at("codec_name"), "pcm_s16le");
  EXPECT_EQ(probe.at("sample_rate"), "44100");
  EXPECT_EQ(probe.at("channels"), "2");
}

TEST_F(EncoderWAVTest, PcmDataChunkHoldsTheCapturedBytes) {
  enc.SetPCMFormat(22050, 1, "", "");
  const auto input = Bytes(Tone(22050, 1, 1.3));
  ASSERT_EQ(enc.EncoderInit(22050, 1, Path("tone.wav")), EncoderResult::Ok);
  EncodeAll(enc, input, 10240);
  ASSERT_EQ(enc.EncoderClose(), EncoderResult::Ok);
  const auto file = ReadFileBytes(Path("tone.wav"));
  EXPECT_EQ(CheckWave(file, RecordBytes(platform::MakePCMFormat(22050, 1, 16))), input);
  const auto probe = ProbeStream(Path("tone.wav"));
  EXPECT_EQ(probe.at("codec_name"), "pcm_s16le");
  EXPECT_EQ(probe.at("sample_rate"), "22050");
  EXPECT_EQ(probe.at("channels"), "1");
  EXPECT_EQ(Bytes(DecodeWithSox(Path("tone.wav"))), input);
}

TEST_F(EncoderWAVTest, ResultCodes) {
  int32_t used = 12345;
  EXPECT_EQ(enc.EncoderClose(), EncoderResult::FileError);
  EXPECT_EQ(enc.EncoderInit(0, 2, Path("r0.wav")), EncoderResult::InitFailed);
  EXPECT_EQ(enc.EncoderInit(44100, 0, Path("c0.wav")), EncoderResult::InitFailed);
  EXPECT_FALSE(std::filesystem::exists(Path("r0.wav")));
  EXPECT_FALSE(std::filesystem::exists(Path("c0.wav")));
  EXPECT_EQ(enc.EncoderInit(44100, 2, Path("missing/x.wav")), EncoderResult::FileError);
  EXPECT_EQ(enc.EncoderMetrics(EncoderMetric::MetricBlockAlign), -1);  // nothing left open
  EXPECT_EQ(enc.Encode("abcd", 4, used), EncoderResult::FileError);
  EXPECT_EQ(used, 12345);

  enc.SetPCMFormat(8000, 1, "", "");
  ASSERT_EQ(enc.EncoderInit(8000, 1, Path("sec.wav")), EncoderResult::Ok);
  std::vector<uint8_t> second(16001, 7);
  EXPECT_EQ(enc.Encode(second.data(), 16001, used), EncoderResult::BlockTooLarge);
  EXPECT_EQ(used, 12345);
  EXPECT_EQ(enc.Encode(second.data(), -1, used), EncoderResult::BlockTooLarge);
  EXPECT_EQ(enc.Encode(second.data(), 16000, used), EncoderResult::Ok);
  EXPECT_EQ(used, 16000);
  EXPECT_EQ(enc.EncoderClose(), EncoderResult::Ok);
  EXPECT_EQ(enc.EncoderClose(), EncoderResult::FileError);
  EXPECT_EQ(ReadFileBytes(Path("sec.wav")).size(), 46u + 16000u);

  const uint8_t unknown[18] = {0x34, 0x12, 1, 0, 0x40, 0x1f, 0, 0, 0x80, 0x3e, 0, 0, 2, 0, 16, 0, 0, 0};
  enc.SetFormat(unknown, sizeof unknown, "x", "y");
  EXPECT_EQ(enc.EncoderInit(8000, 1, Path("unknown.wav")), EncoderResult::InitFailed);
  EXPECT_FALSE(std::filesystem::exists(Path("unknown.wav")));
}

TEST_F(EncoderWAVTest, ReopeningCompletesTheFirstFile) {
  const auto input = Bytes(Tone(44100, 2, 0.25));
  ASSERT_EQ(enc.EncoderInit(44100, 2, Path("a.wav")), EncoderResult::Ok);
  EncodeAll(enc, input, 10240);
  ASSERT_EQ(enc.EncoderInit(44100, 2, Path("b.wav")), EncoderResult::Ok);
  EXPECT_EQ(CheckWave(ReadFileBytes(Path("a.wav")), pcm44Stereo), input);
  EXPECT_EQ(enc.EncoderMetrics(EncoderMetric::MetricBlockAlign), 4);
  EXPECT_EQ(enc.EncoderClose(), EncoderResult::Ok);
  EXPECT_TRUE(CheckWave(ReadFileBytes(Path("b.wav")), pcm44Stereo).empty());
}

TEST_F(EncoderWAVTest, WithoutHeaderTheFileIsTheAudioAlone) {
  enc.setWriteHeader(false);
  const auto input = Bytes(Tone(44100, 2, 0.1));
  ASSERT_EQ(enc.EncoderInit(44100, 2, Path("raw.pcm")), EncoderResult::Ok);
  EXPECT_TRUE(ReadFileBytes(Path("raw.pcm")).empty());
  EncodeAll(enc, input, 10240);
  try {
    enc.setWriteHeader(true);
    ADD_FAILURE() << "no error while open";
  } catch (const platform::AppError& e) {
    EXPECT_EQ(e.number(), 90);
    EXPECT_STREQ(e.what(), "Encoder already running!");
  }
  EXPECT_FALSE(enc.WriteHeader());
  ASSERT_EQ(enc.EncoderClose(), EncoderResult::Ok);
  EXPECT_EQ(ReadFileBytes(Path("raw.pcm")), input);
  enc.setWriteHeader(true);
  EXPECT_TRUE(enc.WriteHeader());
}

TEST_F(EncoderWAVTest, Metrics) {
  struct Case { int32_t rate; int16_t channels; int32_t align, perSecond; };
  for (const Case& c : {Case{44100, 2, 4, 176400}, Case{8000, 1, 2, 16000}}) {
    enc.SetPCMFormat(c.rate, c.channels, "", "");
    EXPECT_EQ(enc.EncoderMetrics(EncoderMetric::MetricBlockAlign), -1);
    EXPECT_EQ(enc.EncoderMetrics(EncoderMetric::MetricBytesPerSecond), -1);
    EXPECT_EQ(enc.EncoderMetrics(static_cast<EncoderMetric>(5)), 0);
    ASSERT_EQ(enc.EncoderInit(c.rate, c.channels, Path("m.wav")), EncoderResult::Ok);
    EXPECT_EQ(enc.EncoderMetrics(EncoderMetric::MetricBlockAlign), c.align);
    EXPECT_EQ(enc.EncoderMetrics(EncoderMetric::MetricBytesPerSecond), c.perSecond);
    EXPECT_EQ(enc.EncoderMetrics(static_cast<EncoderMetric>(5)), 0);
    enc.EncoderClose();
  }
}

TEST_F(EncoderWAVTest, FormatTexts) {
  EXPECT_EQ(enc.FormatTag(), "PCM");
  EXPECT_EQ(enc.FormatID(), "44.1 kHz 16 Bit Stereo");
  enc.SetPCMFormat(22050, 1, "", "");
  EXPECT_EQ(enc.FormatTag(), "PCM");
  EXPECT_EQ(enc.FormatID(), "22 16 Bit mono");  // 22.05 to one place, halves to even
  enc.SetPCMFormat(44100, 2, "", "");
  EXPECT_EQ(enc.FormatID(), "44.1 16 Bit stereo");
  enc.SetPCMFormat(8000, 1, "", "");
  EXPECT_EQ(enc.FormatID(), "8 16 Bit mono");
  enc.SetPCMFormat(11025, 2, "mine", "own");
  EXPECT_EQ(enc.FormatID(), "mine");
  EXPECT_EQ(enc.FormatTag(), "own");
  enc.SetFormat(nullptr, 18, "a", "b");
  EXPECT_EQ(enc.FormatID(), "mine");
}

// A record longer than the format buffer is kept whole and lands in the fmt chunk.
TEST_F(EncoderWAVTest, LongRecordIsKeptWhole) {
  std::vector<uint8_t> record(140000);
  for (size_t i = 18; i < record.size(); ++i) record[i] = static_cast<uint8_t>(i * 7);
  const WAVEFORMATEX pcm = platform::MakePCMFormat(8000, 1, 16);
  std::memcpy(record.data(), &pcm, sizeof pcm);
  enc.SetFormat(record.data(), static_cast<int32_t>(record.size()), "long", "PCM");
  ASSERT_EQ(enc.EncoderInit(8000, 1, Path("long.wav")), EncoderResult::Ok);
  ASSERT_EQ(enc.EncoderClose(), EncoderResult::Ok);
  EXPECT_TRUE(CheckWave(ReadFileBytes(Path("long.wav")), record).empty());
}

// The header describes the format the stream was opened with, whatever is set meanwhile.
TEST_F(EncoderWAVTest, FormatSetWhileOpenAppliesToTheNextFile) {
  const auto input = Bytes(Tone(44100, 2, 0.2));
  ASSERT_EQ(enc.EncoderInit(44100, 2, Path("first.wav")), EncoderResult::Ok);
  enc.SetPCMFormat(8000, 1, "", "");
  EncodeAll(enc, input, 10240);
  ASSERT_EQ(enc.EncoderClose(), EncoderResult::Ok);
  EXPECT_EQ(CheckWave(ReadFileBytes(Path("first.wav")), pcm44Stereo), input);
  ASSERT_EQ(enc.EncoderInit(8000, 1, Path("second.wav")), EncoderResult::Ok);
  ASSERT_EQ(enc.EncoderClose(), EncoderResult::Ok);
  CheckWave(ReadFileBytes(Path("second.wav")), RecordBytes(platform::MakePCMFormat(8000, 1, 16)));
}

TEST_F(EncoderWAVTest, RefusesTheBlockThatWouldPassTheRiffLimit) {
  enc.setFileSizeLimitForTesting(46 + 3 * 4096 + 100);
  std::vector<uint8_t> block(4096, 3);
  int32_t used = 0;
  ASSERT_EQ(enc.EncoderInit(44100, 2, Path("limit.wav")), EncoderResult::Ok);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(enc.Encode(block.data(), 4096, used), EncoderResult::Ok);
  EXPECT_EQ(enc.Encode(block.data(), 4096, used), EncoderResult::FileTooLarge);
  EXPECT_EQ(enc.Encode(block.data(), 100, used), EncoderResult::Ok);  // what still fits goes in
  ASSERT_EQ(enc.EncoderClose(), EncoderResult::Ok);
  const auto data = CheckWave(ReadFileBytes(Path("limit.wav")), pcm44Stereo);
  EXPECT_EQ(data.size(), 3u * 4096u + 100u);
  EXPECT_EQ(ProbeStream(Path("limit.wav")).at("codec_name"), "pcm_s16le");
}

// A recording process killed outright leaves a file that reads up to its last second.
TEST_F(EncoderWAVTest, KilledRecordingKeepsAllButTheLastSecond) {
  const auto path = Path("killed.wav");
  const auto tone = Bytes(Tone(44100, 2, 0.1));  // one block, 17,640 bytes
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    EncoderWAV recorder;
    if (recorder.EncoderInit(44100, 2, path) != EncoderResult::Ok) _exit(3);
    for (;;) {
      int32_t used = 0;
      if (recorder.Encode(tone.data(), static_cast<int32_t>(tone.size()), used) != EncoderResult::Ok) _exit(4);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(2600));
  kill(child, SIGKILL);
  ASSERT_EQ(ExitStatusOf(child), -SIGKILL);

  const auto file = ReadFileBytes(path);
  ASSERT_GE(file.size(), 46u + 2 * 176400u);  // over 2 s written
  const size_t written = file.size() - 46;
  const uint32_t declared = U32At(file, 42);
  EXPECT_EQ(U32At(file, 4), declared + 38);
  EXPECT_LE(declared, written);
  EXPECT_GE(declared + 176400u, written);
  EXPECT_EQ(declared % tone.size(), 0u);

  const auto probe = ProbeStream(path);
  EXPECT_EQ(probe.at("codec_name"), "pcm_s16le");
  const auto decoded = Bytes(DecodeWithSox(path));
  ASSERT_EQ(decoded.size(), declared);
  for (size_t at = 0; at < decoded.size(); at += tone.size())
    ASSERT_TRUE(std::equal(tone.begin(), tone.end(), decoded.begin() + static_cast<std::ptrdiff_t>(at))) << at;
}

// A full disk (the file size limit) gives WriteError; the file is still complete and readable.
TEST_F(EncoderWAVTest, FullDiskGivesWriteErrorAndAReadableFile) {
  const auto path = Path("full.wav");
  const auto tone = Bytes(Tone(44100, 2, 1.0));
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    rlimit limit{46 + 100000, 46 + 100000};
    setrlimit(RLIMIT_FSIZE, &limit);
    EncoderWAV recorder;
    if (recorder.EncoderInit(44100, 2, path) != EncoderResult::Ok) _exit(3);
    EncoderResult r = EncoderResult::Ok;
    for (size_t at = 0; r == EncoderResult::Ok && at + 10240 <= tone.size(); at += 10240) {
      int32_t used = 0;
      r = recorder.Encode(tone.data() + at, 10240, used);
    }
    // The writer's failure comes back from the next Encode, or from the close when none follows.
    const EncoderResult closed = recorder.EncoderClose();
    if (r == EncoderResult::Ok) r = closed;
    else if (closed != EncoderResult::WriteError) _exit(5);
    _exit(static_cast<int>(r));
  }
  ASSERT_EQ(ExitStatusOf(child), static_cast<int>(EncoderResult::WriteError));
  const auto file = ReadFileBytes(path);
  ASSERT_EQ(file.size(), 46u + 100000u);
  const auto data = CheckWave(file, pcm44Stereo);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), tone.begin()));
  EXPECT_EQ(Bytes(DecodeWithSox(path)), data);
  EXPECT_EQ(ProbeStream(path).at("channels"), "2");
}

// A disk full from the start: the header cannot be written, so there is no file to keep.
TEST_F(EncoderWAVTest, FullDiskAtOpenGivesFileErrorAndLeavesNoFile) {
  for (const rlim_t allowed : {rlim_t{0}, rlim_t{20}}) {
    SCOPED_TRACE(allowed);
    const auto path = Path("nothing" + std::to_string(allowed) + ".wav");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      rlimit limit{allowed, allowed};
      setrlimit(RLIMIT_FSIZE, &limit);
      EncoderWAV recorder;
      if (recorder.EncoderInit(44100, 2, path) != EncoderResult::FileError) _exit(3);
      if (recorder.EncoderClose() != EncoderResult::FileError) _exit(4);  // nothing left open
      _exit(0);
    }
    EXPECT_EQ(ExitStatusOf(child), 0);
    EXPECT_FALSE(std::filesystem::exists(path));
  }
}

// A disk that fills while the codec gives out what it held back: the close says so, and the file
// is as complete as the disk allowed, its header describing what is there.
TEST_F(EncoderWAVTest, FullDiskAtCloseGivesWriteError) {
  const auto path = Path("close.wav");
  const auto mp3 = OfferedRecord(platform::WAVE_FORMAT_MPEGLAYER3, 44100, 2);
  ASSERT_FALSE(mp3.empty());
  const auto tone = Bytes(Tone(44100, 2, 1.0));
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    EncoderWAV recorder;
    recorder.SetFormat(mp3.data(), static_cast<int32_t>(mp3.size()), "mp3", "MPEG Layer-3");
    if (recorder.EncoderInit(44100, 2, path) != EncoderResult::Ok) _exit(3);
    for (size_t at = 0; at < tone.size(); at += 17640) {
      int32_t used = 0;
      if (recorder.Encode(tone.data() + at, 17640, used) != EncoderResult::Ok) _exit(4);
    }
    // Room for a few bytes of what the encoder still holds, not for all of it.
    if (!recorder.WaitForWrites()) _exit(5);
    const auto size = static_cast<rlim_t>(platform::FileLength(path));
    rlimit limit{size + 7, size + 7};
    setrlimit(RLIMIT_FSIZE, &limit);
    _exit(static_cast<int>(recorder.EncoderClose()));
  }
  ASSERT_EQ(ExitStatusOf(child), static_cast<int>(EncoderResult::WriteError));
  const auto file = ReadFileBytes(path);
  const auto data = CheckWave(file, mp3);
  EXPECT_GT(data.size(), 3000u);  // 32 kBit/s: 4,000 bytes a second
  EXPECT_EQ(ProbeStream(path).at("codec_name"), "mp3");
}

// A full disk ends the data chunk after the last whole block of the output format, never inside
// one, and the file reads back.
TEST_F(EncoderWAVTest, FullDiskEndsTheDataOnAWholeBlock) {
  struct Case {
    const char* name;
    std::vector<uint8_t> record;
    size_t blockAlign;
    rlim_t dataRoom;  // bytes the disk has for audio
  };
  const std::vector<Case> cases = {
      {"pcm", pcm44Stereo, 4, 100002},
      {"pcm3", pcm44Stereo, 4, 100003},
      {"ima", OfferedRecord(platform::WAVE_FORMAT_IMA_ADPCM, 44100, 2), 2048, 20000},
      {"gsm", OfferedRecord(platform::WAVE_FORMAT_GSM610, 8000, 1), 65, 1000},
  };
  const auto tone = Bytes(Tone(44100, 2, 1.0));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.record.empty());
    const auto path = Path(std::string(c.name) + ".wav");
    const rlim_t header = 28 + c.record.size();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      rlimit limit{header + c.dataRoom, header + c.dataRoom};
      setrlimit(RLIMIT_FSIZE, &limit);
      EncoderWAV recorder;
      recorder.SetFormat(c.record.data(), static_cast<int32_t>(c.record.size()), c.name, c.name);
      if (recorder.EncoderInit(44100, 2, path) != EncoderResult::Ok) _exit(3);
      EncoderResult r = EncoderResult::Ok;
      for (size_t at = 0; r == EncoderResult::Ok && at + 10240 <= tone.size(); at += 10240) {
        int32_t used = 0;
        r = recorder.Encode(tone.data() + at, 10240, used);
      }
      // The writer's thread may meet the full disk after the last block was handed over.
      const EncoderResult closed = recorder.EncoderClose();
      _exit(static_cast<int>(r != EncoderResult::Ok ? r : closed));
    }
    ASSERT_EQ(ExitStatusOf(child), static_cast<int>(EncoderResult::WriteError));
    const auto data = CheckWave(ReadFileBytes(path), c.record);
    EXPECT_EQ(data.size(), c.dataRoom - c.dataRoom % c.blockAlign);
    EXPECT_EQ(data.size() % c.blockAlign, 0u);
    EXPECT_EQ(DecodeWithSox(path).size() % c.record[2], 0u);  // whole sample frames
  }
}

// A data chunk of odd size gets its pad byte; the sizes stay the true audio size.
TEST_F(EncoderWAVTest, OddDataChunkIsPadded) {
  struct Case {
    const char* name;
    std::vector<uint8_t> record;
    const char* codec;
  };
  const std::vector<Case> cases = {
      {"ulaw", OfferedRecord(platform::WAVE_FORMAT_MULAW, 8000, 1), "pcm_mulaw"},
      {"u8", OfferedRecord(platform::WAVE_FORMAT_PCM, 8000, 1, 8), "pcm_u8"},
  };
  const auto input = Bytes(Tone(8000, 1, 0.125125));  // 1,001 samples
  ASSERT_EQ(input.size(), 2002u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = Path(std::string(c.name) + ".wav");
    enc.SetFormat(c.record.data(), static_cast<int32_t>(c.record.size()), c.name, c.name);
    ASSERT_EQ(enc.EncoderInit(8000, 1, path), EncoderResult::Ok);
    EncodeAll(enc, input, 2002);
    ASSERT_EQ(enc.EncoderClose(), EncoderResult::Ok);
    const auto file = ReadFileBytes(path);
    ASSERT_EQ(file.size(), 28 + c.record.size() + 1002);
    EXPECT_EQ(U32At(file, 24 + c.record.size()), 1001u);
    EXPECT_EQ(CheckWave(file, c.record).size(), 1001u);
    EXPECT_EQ(ProbeStream(path).at("codec_name"), c.codec);
    EXPECT_EQ(DecodeWithSox(path).size(), 1001u);
  }
}

// Whatever the block length, the audio the sizes do not describe never passes one second, not
// even while the next block is being written.
TEST_F(EncoderWAVTest, HeaderLagsNoMoreThanOneSecond) {
  const auto tone = Bytes(Tone(44100, 2, 4.0));
  for (const size_t block : {size_t{52920}, size_t{7936}, size_t{17640}}) {  // 0.3 s, 45 ms, 0.1 s
    SCOPED_TRACE(block);
    const auto path = Path("lag" + std::to_string(block) + ".wav");
    ASSERT_EQ(enc.EncoderInit(44100, 2, path), EncoderResult::Ok);
    for (size_t at = 0; at + block <= tone.size(); at += block) {
      int32_t used = 0;
      ASSERT_EQ(enc.Encode(tone.data() + at, static_cast<int32_t>(block), used), EncoderResult::Ok);
      ASSERT_TRUE(enc.WaitForWrites());
      const auto file = ReadFileBytes(path);
      const size_t written = file.size() - 46;
      const size_t declared = U32At(file, 42);
      ASSERT_LE(declared, written);
      ASSERT_LE(written - declared + block, 176400u) << "after " << written << " bytes";
    }
    ASSERT_EQ(enc.EncoderClose(), EncoderResult::Ok);
  }
}

// A block that is not whole sample frames: the frames go out whole, the rest joins the next block.
TEST_F(EncoderWAVTest, PartialFramesWaitForTheNextBlock) {
  const auto input = Bytes(Tone(44100, 2, 0.1));
  ASSERT_EQ(enc.EncoderInit(44100, 2, Path("split.wav")), EncoderResult::Ok);
  EncodeAll(enc, std::vector<uint8_t>(input.begin(), input.begin() + 1001), 1001);
  ASSERT_TRUE(enc.WaitForWrites());
  EXPECT_EQ(ReadFileBytes(Path("split.wav")).size(), 46u + 1000u);
  EncodeAll(enc, std::vector<uint8_t>(input.begin() + 1001, input.end() - 2), 3);
  ASSERT_EQ(enc.EncoderClose(), EncoderResult::Ok);
  EXPECT_EQ(CheckWave(ReadFileBytes(Path("split.wav")), pcm44Stereo),
            std::vector<uint8_t>(input.begin(), input.end() - 4));
}

// A disk that stalls holds up the writer, not Encode: every block of a recording that outlasts
// the stall is queued and lands in the file in order.
TEST_F(EncoderWAVTest, StalledDiskLosesNothing) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  enc.setBeforeWriteForTesting([released] { released.wait(); });
  const auto tone = Bytes(Tone(44100, 2, 10.0));
  ASSERT_EQ(enc.EncoderInit(44100, 2, Path("stall.wav")), EncoderResult::Ok);
  // All of it is taken while the first write is still held up.
  EncodeAll(enc, tone, 10240);
  EXPECT_EQ(enc.LostInputBytes(), 0u);
  release.set_value();
  ASSERT_EQ(enc.EncoderClose(), EncoderResult::Ok);
  EXPECT_EQ(CheckWave(ReadFileBytes(Path("stall.wav")), pcm44Stereo), tone);
}

// A stall longer than the queue: the blocks that find it full are counted as lost, the file
// holds every block before and after them, and its header is right.
TEST_F(EncoderWAVTest, FullQueueCountsTheLostBlocks) {
  constexpr size_t kBlock = 4096;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  enc.setBeforeWriteForTesting([released] { released.wait(); });
  enc.setQueueBytesForTesting(3 * kBlock);
  ASSERT_EQ(enc.EncoderInit(44100, 2, Path("gap.wav")), EncoderResult::Ok);
  std::vector<uint8_t> expected;
  uint64_t lost = 0;
  auto encodeBlock = [&](int i) {
    const std::vector<uint8_t> block(kBlock, static_cast<uint8_t>(i));
    int32_t used = 0;
    ASSERT_EQ(enc.Encode(block.data(), kBlock, used), EncoderResult::Ok);
    ASSERT_EQ(used, static_cast<int32_t>(kBlock));
    if (enc.LostInputBytes() == lost) expected.insert(expected.end(), block.begin(), block.end());
    lost = enc.LostInputBytes();
  };
  for (int i = 1; i <= 10; ++i) encodeBlock(i);
  EXPECT_EQ(expected.size(), 3 * kBlock);
  EXPECT_EQ(lost, 7 * kBlock);
  release.set_value();
  // Once the writer has caught up, blocks are taken again.
  int i = 11;
  for (; expected.size() == 3 * kBlock && i < 5000; ++i) {
    encodeBlock(i % 256);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_GT(expected.size(), 3 * kBlock);
  for (const int end = i + 5; i < end; ++i) encodeBlock(i % 256);
  ASSERT_EQ(enc.EncoderClose(), EncoderResult::Ok);
  EXPECT_EQ(CheckWave(ReadFileBytes(Path("gap.wav")), pcm44Stereo), expected);
  EXPECT_EQ(ProbeStream(Path("gap.wav")).at("codec_name"), "pcm_s16le");
}

// A take past the RIFF limit goes on in numbered files, each a complete WAV of its part, and
// together they hold the input exactly; an existing file is never replaced by a later part.
TEST_F(EncoderWAVTest, PartsContinueTheTakePastTheLimit) {
  constexpr uint64_t kLimit = 46 + 3 * 10240;
  { std::ofstream(Path("take (2).wav")) << "kept"; }
  enc.setFileSizeLimitForTesting(kLimit);
  WavParts parts(enc);
  const auto tone = Bytes(Tone(44100, 2, 0.5));  // 88,200 bytes: three parts
  ASSERT_EQ(parts.Init(44100, 2, Path("take.wav")), EncoderResult::Ok);
  for (size_t at = 0; at < tone.size(); at += 10240) {
    const auto n = static_cast<int32_t>(std::min<size_t>(10240, tone.size() - at));
    int32_t used = -1;
    ASSERT_EQ(parts.Encode(tone.data() + at, n, used), EncoderResult::Ok);
    ASSERT_EQ(used, n);
  }
  ASSERT_EQ(parts.Close(), EncoderResult::Ok);
  const std::vector<std::string> expected = {Path("take.wav"), Path("take (3).wav"), Path("take (4).wav")};
  ASSERT_EQ(parts.Paths(), expected);
  std::vector<uint8_t> joined;
  for (const auto& path : expected) {
    const auto file = ReadFileBytes(path);
    EXPECT_LE(file.size(), kLimit) << path;
    const auto data = CheckWave(file, pcm44Stereo);
    joined.insert(joined.end(), data.begin(), data.end());
    const auto probe = ProbeStream(path);
    EXPECT_EQ(probe.at("codec_name"), "pcm_s16le") << path;
    EXPECT_EQ(probe.at("channels"), "2") << path;
  }
  EXPECT_EQ(joined, tone);
  EXPECT_EQ(ReadFileBytes(Path("take (2).wav")).size(), 4u);
  EXPECT_EQ(parts.LostInputBytes(), 0u);
  EXPECT_EQ(WavParts::NumberedPath("/a/b.c/name.WAVE", 2), "/a/b.c/name (2).WAVE");
  EXPECT_EQ(WavParts::NumberedPath("rec", 3), "rec (3)");
}
