#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/codecs/AcmCodecConverter.h"

namespace {

// Whether a library whose file name starts with `stem` is mapped into this process.
bool Mapped(const std::string& stem) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line))
    if (line.find("/" + stem) != std::string::npos) return true;
  return false;
}

TEST(FfmpegOnFirstUse, LibrariesLoadWithTheFirstConversionAndEncode) {
  ASSERT_FALSE(Mapped("libavcodec.so"));
  ASSERT_FALSE(Mapped("libswresample.so"));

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
}

}  // namespace
