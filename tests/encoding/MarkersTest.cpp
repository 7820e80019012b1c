// Markers in the files themselves: a WAV take's cue and label chunks after its audio, current at
// every moment the take could be cut off and never in its audio; FLAC and Ogg chapters written at
// the close, as a reader that knows nothing of this program reads them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "encoding/ContainerTypes.h"
#include "encoding/CueChunk.h"
#include "encoding/EncoderContainer.h"
#include "encoding/EncoderWAV.h"
#include "tests/common/TestSupport.h"
#include "tests/encoding/AudioTools.h"

using audio_tools::U32At;
using platform::ContainerCodec;

namespace {

// Declared data size, the audio as declared, and the markers at the declared end.
struct Snapshot {
  std::vector<uint8_t> audio;
  std::vector<Marker> markers;
};
Snapshot Read(const std::filesystem::path& path) {
  const std::vector<uint8_t> bytes = testing_support::ReadFileBytes(path);
  Snapshot s;
  const uint32_t size = U32At(bytes, 42);  // PCM: the data chunk's size field
  EXPECT_EQ(std::memcmp(&bytes[38], "data", 4), 0);
  EXPECT_LE(46 + size, bytes.size());
  s.audio.assign(bytes.begin() + 46, bytes.begin() + 46 + std::min<size_t>(size, bytes.size() - 46));
  if (46 + size < bytes.size()) s.markers = CueChunk::Parse(std::span(bytes).subspan(46 + size + size % 2));
  return s;
}

TEST(WavMarkers, TheChunksFollowTheAudioAtEveryUpdateAndNeverEnterIt) {
  testing_support::TempDir dir;
  const auto path = dir / "take.wav";
  const std::vector<uint8_t> input = audio_tools::Bytes(audio_tools::Tone(44100, 2, 1.5));
  // Blocks smaller than the chunks, and larger: the audio that waits in the chunks' place and the
  // audio that goes on after them.
  for (const size_t block : {size_t(1000), size_t(10240)}) {
    SCOPED_TRACE(block);
    EncoderWAV enc;
    ASSERT_EQ(enc.EncoderInit(44100, 2, path.string()), EncoderResult::Ok);
    std::vector<Marker> markers;
    int32_t used = 0;
    for (size_t at = 0, n = 0; at < input.size(); at += block, ++n) {
      const size_t length = std::min(block, input.size() - at);
      ASSERT_EQ(enc.Encode(input.data() + at, int32_t(length), used), EncoderResult::Ok);
      if (n % 40 == 5) {
        markers.push_back({at / 4, "marker " + std::string(1500, char('a' + markers.size()))});
        enc.SetMarkers(markers);
      }
      // Cut off here: whole chunks where the header points, with every marker set before the
      // block, and the audio as far as it goes is the input.
      ASSERT_TRUE(enc.WaitForWrites());
      const Snapshot s = Read(path);
      ASSERT_LE(s.audio.size(), at + length);
      ASSERT_TRUE(std::equal(s.audio.begin(), s.audio.end(), input.begin())) << "at " << at;
      if (!markers.empty()) {
        ASSERT_GE(s.markers.size(), markers.size() - 1) << "at " << at;
      }
    }
    ASSERT_EQ(enc.EncoderClose(), EncoderResult::Ok);
    const Snapshot closed = Read(path);
    EXPECT_EQ(closed.audio, input);
    EXPECT_EQ(closed.markers, markers);
    const auto bytes = testing_support::ReadFileBytes(path);
    EXPECT_EQ(U32At(bytes, 4) + 8, bytes.size());
    // ffprobe and sox read it whole.
    EXPECT_EQ(audio_tools::SoxFrameCounts({path}).at(0), int64_t(input.size() / 4));
    EXPECT_EQ(audio_tools::DecodeWithFfmpeg(path, 44100, 2).size(), input.size() / 2);
  }
}

TEST(WavMarkers, ChunksRoundTripWithLabelsOnlyWhereThereIsText) {
  const std::vector<Marker> markers = {{0, ""}, {44100, "副歌"}, {0x1'0000'0000ull, "far"}};
  const std::vector<uint8_t> chunks = CueChunk::Build(markers);
  EXPECT_EQ(chunks.size() % 2, 0u);
  EXPECT_EQ(std::string(chunks.begin(), chunks.begin() + 4), "cue ");
  EXPECT_EQ(U32At(chunks, 8), 3u);
  const std::vector<Marker> back = CueChunk::Parse(chunks);
  ASSERT_EQ(back.size(), 3u);
  EXPECT_EQ(back[1], markers[1]);
  EXPECT_EQ(back[0], markers[0]);
  EXPECT_EQ(back[2].frame, 0xFFFFFFFFu);  // held at the largest place the chunk has
  EXPECT_TRUE(CueChunk::Build({}).empty());
  // A cut-off chunk gives what is whole of it.
  EXPECT_LE(CueChunk::Parse(std::span(chunks).first(chunks.size() - 3)).size(), 3u);
}

// The chapters as ffprobe shows them: start times and titles.
std::vector<std::pair<double, std::string>> Chapters(const std::filesystem::path& file) {
  const auto r = audio_tools::Run("ffprobe", {"-v", "error", "-show_chapters", "-of", "csv=p=0", file.string()});
  std::vector<std::pair<double, std::string>> chapters;
  size_t at = 0;
  while (at < r.out.size()) {
    const size_t end = r.out.find('\n', at);
    std::string line = r.out.substr(at, end - at);
    at = end == std::string::npos ? r.out.size() : end + 1;
    // id,time_base,start,start_time,end,end_time,title
    std::vector<std::string> fields;
    for (size_t p = 0, q; (q = line.find(',', p)) != std::string::npos || p <= line.size(); p = q + 1) {
      fields.push_back(line.substr(p, q == std::string::npos ? std::string::npos : q - p));
      if (q == std::string::npos) break;
    }
    if (fields.size() >= 4) chapters.emplace_back(std::stod(fields[3]), fields.size() >= 7 ? fields[6] : "");
  }
  return chapters;
}

TEST(ContainerMarkers, ChaptersAtTheCloseInEveryContainer) {
  testing_support::TempDir dir;
  const std::vector<uint8_t> input = audio_tools::Bytes(audio_tools::Tone(44100, 2, 2.0));
  // Many long texts do not fit the room a FLAC header keeps: that file is written anew.
  std::vector<Marker> many;
  for (int i = 0; i < 120; ++i) many.push_back({uint64_t(i) * 700, std::string(100, 'x')});
  const struct {
    ContainerCodec codec;
    const char* name;
    std::vector<Marker> markers;
  } cases[] = {
      {ContainerCodec::Flac, "take.flac", {{22050, "一"}, {66150, ""}}},
      {ContainerCodec::Opus, "take.opus", {{22050, "一"}, {66150, ""}}},
      {ContainerCodec::Vorbis, "take.ogg", {{22050, "一"}, {66150, ""}}},
      {ContainerCodec::Flac, "many.flac", many},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ContainerType* type = nullptr;
    for (const ContainerType& t : ContainerTypes())
      if (t.codec == c.codec) type = &t;
    EncoderContainer enc(*type);
    const auto path = dir / c.name;
    ASSERT_EQ(enc.EncoderInit(44100, 2, path.string()), EncoderResult::Ok);
    int32_t used = 0;
    for (size_t at = 0; at < input.size(); at += 17640)
      ASSERT_EQ(enc.Encode(input.data() + at, int32_t(std::min<size_t>(17640, input.size() - at)), used), EncoderResult::Ok);
    enc.setMarkers(c.markers);
    ASSERT_EQ(enc.EncoderClose(), EncoderResult::Ok);
    const auto chapters = Chapters(path);
    ASSERT_EQ(chapters.size(), c.markers.size());
    for (size_t i = 0; i < chapters.size(); ++i) {
      EXPECT_NEAR(chapters[i].first, double(c.markers[i].frame) / 44100, 0.001) << i;
      if (!c.markers[i].text.empty()) {
        EXPECT_EQ(chapters[i].second, c.markers[i].text) << i;
      }
    }
    // The audio is as it was, and so are the other comments.
    EXPECT_EQ(audio_tools::ProbeTags(path)["encoder"], "Vemorra");
    const auto decoded = audio_tools::DecodeWithFfmpeg(path, 44100, 2);
    EXPECT_NEAR(double(decoded.size()), double(input.size() / 2), 2 * 2 * 960.0);
    EXPECT_FALSE(std::filesystem::exists(dir / ("." + std::string(c.name) + ".new")));
  }
}

}  // namespace
