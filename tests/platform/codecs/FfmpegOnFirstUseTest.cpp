/*
 * Checks that the FFmpeg libraries are mapped into the process by the first work that needs them
 * and not before. The one test reads the process's own memory map at three points: before anything
 * is opened, once an MP3 converter is open, and once a container muxer is open. The order of the
 * steps is therefore what is tested, and a library loaded earlier in the same process fails the
 * opening assertions.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/codecs/AcmCodecConverter.h"
#include "platform/codecs/ContainerMuxer.h"
#include "platform/system/Files.h"
#include "platform/system/FileWriter.h"
#include "tests/common/TestSupport.h"

namespace {

// Whether a library whose file name starts with `stem` is mapped into this process.
bool Mapped(const std::string& stem) {
  // Linux lists each mapped file by its full path, so the slash before the stem pins the match to
  // the start of a file name, whatever the directory or version suffix.
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line))
    if (line.find("/" + stem) != std::string::npos) return true;
  return false;
}

TEST(FfmpegOnFirstUse, LibrariesLoadWithTheFirstConversionAndEncode) {
  ASSERT_FALSE(Mapped("libavcodec.so"));
  ASSERT_FALSE(Mapped("libswresample.so"));
  ASSERT_FALSE(Mapped("libavformat.so"));

  // 16-bit stereo takes 4 bytes a frame, and 44100 frames of 4 bytes make the 176400 bytes a
  // second used for the silence below.
  platform::WAVEFORMATEX input{platform::WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
  platform::AcmTarget mp3;
  mp3.formatTag = platform::WAVE_FORMAT_MPEGLAYER3;
  mp3.encoder = "libmp3lame";
  mp3.rate = 44100;
  mp3.channels = 2;
  mp3.bitRate = 128000;
  auto converter = platform::AcmCodecConverter::Open(input, mp3);
  ASSERT_TRUE(converter);
  EXPECT_TRUE(Mapped("libavcodec.so"));

  // A second of silence goes through and comes out as MP3 frames.
  std::vector<uint8_t> silence(176400, 0);
  std::vector<uint8_t> out(converter->MaxOutput(silence.size()));
  std::vector<uint8_t> overflow;
  platform::AcmOutput sink(out, overflow);
  size_t used = 0;
  ASSERT_TRUE(converter->Convert(silence, true, sink, used));
  EXPECT_EQ(used, silence.size());
  EXPECT_GT(sink.written() + overflow.size(), 0u);

  // A WAV take never needs the muxers; the first container take loads them.
  EXPECT_FALSE(Mapped("libavformat.so"));
  testing_support::TempDir dir;
  const std::string path = (dir / "take.flac").string();
  platform::HANDLE file = platform::CreateFileA(path.c_str(), platform::GENERIC_WRITE, 0, nullptr,
                                                platform::CREATE_ALWAYS, 0, platform::INVALID_HANDLE_VALUE);
  ASSERT_NE(file, platform::INVALID_HANDLE_VALUE);
  {
    // The block destroys the muxer, then the writer, before the handle under them is closed.
    platform::FileWriter writer(file, 1 << 20);
    auto muxer = platform::ContainerMuxer::Open({}, writer);
    ASSERT_TRUE(muxer);
    EXPECT_TRUE(Mapped("libavformat.so"));
    const std::vector<int16_t> second(88200, 0);
    EXPECT_TRUE(muxer->Encode(second));
    EXPECT_TRUE(muxer->Finish());
    EXPECT_TRUE(writer.Drain());
  }
  platform::CloseHandle(file);
  EXPECT_GT(platform::FileLength(path), 0);
}

}  // namespace
