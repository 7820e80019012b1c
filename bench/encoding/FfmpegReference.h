#pragma once
// The ffmpeg command line as the yardstick of the encoding benchmarks: raw 16-bit input files
// it reads, and the CPU time of one of its runs.
#include <sys/resource.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace ffmpeg_reference {

// User plus system time.
double CpuSeconds(const rusage& usage);
// A scratch file of the benchmarks, in the temporary folder.
std::filesystem::path Scratch(const std::string& name);
// The samples `make` gives, written once as raw little-endian 16-bit PCM to the scratch file
// `name`; its path.
std::filesystem::path RawInput(const std::string& name, const std::function<std::vector<int16_t>()>& make);
// CPU seconds of `ffmpeg -f s16le -ar RATE -ac CHANNELS -i INPUT ARGS... OUTPUT` (the child's user
// plus system time); -1 when it could not run or failed.
double RunFfmpeg(int rate, int channels, const std::filesystem::path& input, const std::vector<std::string>& args,
                 const std::filesystem::path& output);

}  // namespace ffmpeg_reference
