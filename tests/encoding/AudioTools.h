#pragma once
// Reading files back with ffprobe, ffmpeg and sox, and test signals.
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace audio_tools {

struct ToolResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};
ToolResult Run(const std::string& program, const std::vector<std::string>& args);

// key=value pairs of the first audio stream (ffprobe -show_streams).
std::map<std::string, std::string> ProbeStream(const std::filesystem::path& file);
// key=value pairs of the container (ffprobe -show_format): format_name, duration, ...
std::map<std::string, std::string> ProbeFormat(const std::filesystem::path& file);
// The file's tags, the container's and the first audio stream's, keys in lower case.
std::map<std::string, std::string> ProbeTags(const std::filesystem::path& file);
// The file decoded by ffmpeg to interleaved 16-bit samples at the given rate and channel count.
std::vector<int16_t> DecodeWithFfmpeg(const std::filesystem::path& file, int rate, int channels);
// The file decoded by sox to interleaved 16-bit samples in its own rate and channel count.
std::vector<int16_t> DecodeWithSox(const std::filesystem::path& file);

// Many files decoded by one ffmpeg run: each at its own rate and at a second rate, with the
// codec, rate and channel count ffmpeg reports for it.
struct Decoded {
  std::string codec;
  int rate = 0;
  int channels = 0;
  std::vector<int16_t> native;  // at the file's own rate and channel count
  std::vector<int16_t> atRate;  // resampled to the requested rate, the file's channel count
};
std::vector<Decoded> DecodeManyWithFfmpeg(const std::vector<std::filesystem::path>& files, int rate,
                                          const std::filesystem::path& scratch);
// Sample frames per file as sox reads them (one soxi run), -1 where sox cannot read the file.
std::vector<int64_t> SoxFrameCounts(const std::vector<std::filesystem::path>& files);

// A two-tone test signal, interleaved.
std::vector<int16_t> Tone(int rate, int channels, double seconds, double amplitude = 0.5);
// Samples as the bytes an encoder is fed.
std::vector<uint8_t> Bytes(const std::vector<int16_t>& samples);
// Little-endian u32 at `offset`.
uint32_t U32At(const std::vector<uint8_t>& bytes, size_t offset);
// Largest normalised cross-correlation of `b` against `a` over lags 0..maxLag (samples of one
// channel, frames of `channels`).
double BestCorrelation(const std::vector<int16_t>& a, const std::vector<int16_t>& b, int channels,
                       int maxLag, int* lagOut = nullptr);

}  // namespace audio_tools
