/*
 * Runs the ffmpeg program as a child process to measure its CPU time, and provides the raw sample
 * files that such runs read. Scratch names each file, RawInput fills it on first use, and
 * RunFfmpeg hands it to the child.
 */
#include "bench/encoding/FfmpegReference.h"

#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <map>

extern char** environ;

namespace ffmpeg_reference {

double CpuSeconds(const rusage& u) {
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

std::filesystem::path Scratch(const std::string& name) {
  return std::filesystem::temp_directory_path() / ("vemorra-bench-" + name);
}

std::filesystem::path RawInput(const std::string& name, const std::function<std::vector<int16_t>()>& make) {
  // Lives as long as the process: the first request for a name calls make and writes the file,
  // later ones return the path alone. One name must therefore always stand for the same samples.
  static std::map<std::string, std::filesystem::path> written;
  auto [it, fresh] = written.try_emplace(name, Scratch(name));
  if (fresh) {
    const auto s = make();
    std::ofstream(it->second, std::ios::binary)
        .write(reinterpret_cast<const char*>(s.data()), static_cast<std::streamsize>(s.size() * 2));
  }
  return it->second;
}

double RunFfmpeg(int rate, int channels, const std::filesystem::path& input, const std::vector<std::string>& args,
                 const std::filesystem::path& output) {
  std::vector<std::string> all = {"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "s16le", "-ar", std::to_string(rate),
                                  "-ac", std::to_string(channels), "-i", input.string()};
  all.insert(all.end(), args.begin(), args.end());
  all.push_back(output.string());
  // Holds pointers into the strings of `all`, which must stay unchanged until the spawn.
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, "ffmpeg", nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  rusage usage{};
  // wait4 reports the usage of this one child, so earlier runs don't add to it.
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return CpuSeconds(usage);
}

}  // namespace ffmpeg_reference
