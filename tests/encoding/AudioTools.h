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
// The file decoded by ffmpeg to interleaved 16-bit samples at the given rate and channel count.
std::vector<int16_t> DecodeWithFfmpeg(const std::filesystem::path& file, int rate, int channels);
// The file decoded by sox to interleaved 16-bit samples in its own rate and channel count.
std::vector<int16_t> DecodeWithSox(const std::filesystem::path& file);

// A two-tone test signal, interleaved.
std::vector<int16_t> Tone(int rate, int channels, double seconds, double amplitude = 0.5);
// Little-endian u32 at `offset`.
uint32_t U32At(const std::vector<uint8_t>& bytes, size_t offset);
// Largest normalised cross-correlation of `b` against `a` over lags 0..maxLag (samples of one
// channel, frames of `channels`).
double BestCorrelation(const std::vector<int16_t>& a, const std::vector<int16_t>& b, int channels,
                       int maxLag, int* lagOut = nullptr);

}  // namespace audio_tools
