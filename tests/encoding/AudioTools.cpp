/*
 * Runs the command-line audio tools as child processes and turns their output into maps, samples
 * and counts, with signal helpers for building and comparing test audio. The probe and decode
 * functions go through Run, which captures the exit code and both output streams; ffprobe text is
 * split into key=value maps, raw PCM goes through Samples. Most report a failed tool as an empty
 * result instead of throwing, so callers check for emptiness. Tone, Bytes, U32At and
 * BestCorrelation work in memory alone and start no process.
 */
#include "tests/encoding/AudioTools.h"

#include <QProcess>
#include <QStringList>

#include <cctype>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

namespace audio_tools {

ToolResult Run(const std::string& program, const std::vector<std::string>& args) {
  QProcess process;
  QStringList list;
  // Arguments go to the program as a list, with no shell in between, so spaces or quotes in a path
  // need no escaping.
  for (const auto& a : args) list << QString::fromStdString(a);
  process.start(QString::fromStdString(program), list);
  ToolResult result;
  // A program that cannot be started leaves the default exitCode of -1 and empty output, which
  // callers treat like any failed run.
  if (!process.waitForStarted(10000)) return result;
  // Closing stdin gives a tool that reads it end of file, so it does not sit waiting for input.
  process.closeWriteChannel();
  process.waitForFinished(60000);
  // After a crash exitCode() carries no meaning, so -1 stands in and cannot be mistaken for
  // success.
  result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  result.out = process.readAllStandardOutput().toStdString();
  result.err = process.readAllStandardError().toStdString();
  return result;
}

std::map<std::string, std::string> ProbeStream(const std::filesystem::path& file) {
  const ToolResult r = Run("ffprobe", {"-v", "error", "-select_streams", "a:0", "-show_streams",
                                       "-of", "default=noprint_wrappers=1", file.string()});
  std::map<std::string, std::string> fields;
  if (r.exitCode != 0) return fields;
  std::istringstream lines(r.out);
  std::string line;
  while (std::getline(lines, line)) {
    // Only the first '=' splits, so a value may hold more of them: "TAG:comment=a=b" gives "a=b".
    // Lines without one are skipped.
    const auto eq = line.find('=');
    if (eq != std::string::npos) fields[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return fields;
}

namespace {
std::map<std::string, std::string> Fields(const std::string& text) {
  std::map<std::string, std::string> fields;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    const auto eq = line.find('=');
    if (eq != std::string::npos) fields[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return fields;
}
}  // namespace

std::map<std::string, std::string> ProbeFormat(const std::filesystem::path& file) {
  const ToolResult r = Run("ffprobe", {"-v", "error", "-show_format", "-of", "default=noprint_wrappers=1", file.string()});
  return r.exitCode == 0 ? Fields(r.out) : std::map<std::string, std::string>{};
}

std::map<std::string, std::string> ProbeTags(const std::filesystem::path& file) {
  std::map<std::string, std::string> tags;
  auto collect = [&tags](const std::map<std::string, std::string>& fields) {
    for (const auto& [key, value] : fields) {
      if (key.rfind("TAG:", 0) != 0) continue;
      std::string name = key.substr(4);
      // The cast matters: std::tolower is undefined for negative values, which UTF-8 bytes become
      // where char is signed.
      for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      tags[name] = value;
    }
  };
  // The container goes first, so where both carry the same tag the stream's value overwrites it.
  collect(ProbeFormat(file));
  collect(ProbeStream(file));
  return tags;
}

namespace {
// Reinterprets raw bytes as samples in host byte order, so the s16le data asked of the tools needs
// a little-endian host. An odd last byte is dropped: 5 bytes give 2 samples.
std::vector<int16_t> Samples(const std::string& bytes) {
  std::vector<int16_t> s(bytes.size() / 2);
  std::memcpy(s.data(), bytes.data(), s.size() * 2);
  return s;
}
}  // namespace

std::vector<int16_t> DecodeWithFfmpeg(const std::filesystem::path& file, int rate, int channels) {
  const ToolResult r = Run("ffmpeg", {"-v", "error", "-i", file.string(), "-f", "s16le", "-acodec", "pcm_s16le",
                                      "-ar", std::to_string(rate), "-ac", std::to_string(channels), "-"});
  return r.exitCode == 0 ? Samples(r.out) : std::vector<int16_t>{};
}

std::vector<int16_t> DecodeWithSox(const std::filesystem::path& file) {
  const ToolResult r = Run("sox", {"-V1", file.string(), "-t", "raw", "-e", "signed-integer", "-b", "16", "-L", "-"});
  return r.exitCode == 0 ? Samples(r.out) : std::vector<int16_t>{};
}

std::vector<Decoded> DecodeManyWithFfmpeg(const std::vector<std::filesystem::path>& files, int rate,
                                          const std::filesystem::path& scratch) {
  std::vector<Decoded> result(files.size());
  if (files.empty()) return result;
  // Unlike the other ffmpeg calls this one does not lower the log level, because the stream
  // descriptions parsed below are printed to stderr.
  std::vector<std::string> args = {"-nostdin", "-hide_banner", "-y"};
  for (const auto& f : files) {
    args.push_back("-i");
    args.push_back(f.string());
  }
  auto rawPath = [&](size_t i, const char* kind) { return (scratch / ("dec" + std::to_string(i) + kind + ".raw")).string(); };
  // Each input gets two outputs. ffmpeg options apply to the next output named, so -ar affects the
  // "r" file only and the "n" file keeps its own rate.
  for (size_t i = 0; i < files.size(); ++i) {
    const std::string map = std::to_string(i) + ":a:0";
    for (const std::string& a : {std::string("-map"), map, std::string("-f"), std::string("s16le"), std::string("-acodec"),
                                 std::string("pcm_s16le"), rawPath(i, "n")})
      args.push_back(a);
    for (const std::string& a : {std::string("-map"), map, std::string("-f"), std::string("s16le"), std::string("-acodec"),
                                 std::string("pcm_s16le"), std::string("-ar"), std::to_string(rate), rawPath(i, "r")})
      args.push_back(a);
  }
  const ToolResult r = Run("ffmpeg", args);
  // Input sections: "Input #N, wav, from ..." then "  Stream #N:0: Audio: mp3 (...), 22050 Hz, stereo, ...".
  std::istringstream lines(r.err);
  std::string line;
  bool inInput = false;
  while (std::getline(lines, line)) {
    if (line.rfind("Input #", 0) == 0) inInput = true;
    // Output sections list streams too, numbered by output, so reading them would overwrite
    // entries that belong to other inputs.
    if (line.rfind("Output #", 0) == 0) inInput = false;
    const auto stream = line.find("Stream #");
    const auto audio = line.find("Audio: ");
    if (!inInput || stream == std::string::npos || audio == std::string::npos) continue;
    // stoul stops at the colon: "Stream #3:0" gives 3, the position in `files`.
    const size_t index = std::stoul(line.substr(stream + 8));
    if (index >= result.size()) continue;
    Decoded& d = result[index];
    const std::string rest = line.substr(audio + 7);
    d.codec = rest.substr(0, rest.find_first_of(" ,"));
    const auto hz = rest.find(" Hz");
    // Steps back from " Hz" to the separator before it: in "mp3 (...), 22050 Hz, stereo" the
    // number starts right after the last ", ", and stoi stops at the space.
    if (hz != std::string::npos) d.rate = std::stoi(rest.substr(rest.rfind(", ", hz) + 2));
    // Layouts other than mono and stereo are reported as 0.
    d.channels = rest.find(" Hz, mono") != std::string::npos ? 1 : rest.find(" Hz, stereo") != std::string::npos ? 2 : 0;
  }
  for (size_t i = 0; i < files.size(); ++i) {
    auto load = [&](const char* kind) {
      // A raw file that ffmpeg did not write reads as no bytes and so gives empty samples.
      std::ifstream in(rawPath(i, kind), std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      return Samples(bytes);
    };
    result[i].native = load("n");
    result[i].atRate = load("r");
  }
  return result;
}

std::vector<int64_t> SoxFrameCounts(const std::vector<std::filesystem::path>& files) {
  std::vector<int64_t> counts(files.size(), -1);
  if (files.empty()) return counts;
  std::vector<std::string> args = {"-s"};
  for (const auto& f : files) args.push_back(f.string());
  // soxi skips a file it cannot read, so the counts line up only when it read them all.
  const ToolResult r = Run("soxi", args);
  std::istringstream lines(r.out);
  std::vector<int64_t> read;
  std::string line;
  while (std::getline(lines, line))
    if (!line.empty()) read.push_back(std::stoll(line));
  // With 3 files and 2 lines nothing tells which file was skipped, so all three stay at -1.
  if (r.exitCode == 0 && read.size() == files.size()) counts = read;
  return counts;
}

std::vector<int16_t> Tone(int rate, int channels, double seconds, double amplitude) {
  const auto frames = static_cast<size_t>(std::llround(rate * seconds));
  std::vector<int16_t> s(frames * static_cast<size_t>(channels));
  for (size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / rate;
    for (int c = 0; c < channels; ++c) {
      // Channel c has its own tone, 440 Hz then 550 Hz, which tells channels apart; 1250 Hz is
      // common to them. The weights add up to 1, so an amplitude of at most 1 stays within 16
      // bits.
      const double v = 0.6 * std::sin(2 * M_PI * (440.0 + 110.0 * c) * t) + 0.4 * std::sin(2 * M_PI * 1250.0 * t);
      s[i * channels + c] = static_cast<int16_t>(std::lround(v * amplitude * 32767));
    }
  }
  return s;
}

std::vector<uint8_t> Bytes(const std::vector<int16_t>& s) {
  std::vector<uint8_t> b(s.size() * 2);
  std::memcpy(b.data(), s.data(), b.size());
  return b;
}

uint32_t U32At(const std::vector<uint8_t>& b, size_t o) {
  // The caller ensures o + 3 is inside the vector. The top byte is widened to unsigned before
  // shifting to keep it out of an int's sign bit. Bytes 44 AC 00 00 (hex) give 44100.
  return b[o] | (b[o + 1] << 8) | (b[o + 2] << 16) | (static_cast<uint32_t>(b[o + 3]) << 24);
}

double BestCorrelation(const std::vector<int16_t>& a, const std::vector<int16_t>& b, int channels, int maxLag,
                       int* lagOut) {
  // Below the lowest possible correlation of -1, so lag 0 is always accepted and sets lagOut, even
  // for inverted signals.
  double best = -2;
  const size_t framesA = a.size() / channels;
  const size_t framesB = b.size() / channels;
  for (int lag = 0; lag <= maxLag; ++lag) {
    double ab = 0, aa = 0, bb = 0;
    // Frame f of `a` is compared with frame f + lag of `b`: if `b` is `a` delayed by 3 frames, the
    // match is at lag 3. The energies cover just this overlap, so a difference in gain does not
    // change the result.
    for (size_t f = 0; f < framesA && f + lag < framesB; ++f) {
      for (int c = 0; c < channels; ++c) {
        const double x = a[f * channels + c];
        const double y = b[(f + lag) * channels + c];
        ab += x * y;
        aa += x * x;
        bb += y * y;
      }
    }
    // Silence or no overlap counts as 0, avoiding a division by zero.
    const double corr = aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
    // The strict comparison keeps the smallest lag when several tie.
    if (corr > best) {
      best = corr;
      if (lagOut) *lagOut = lag;
    }
  }
  return best;
}

}  // namespace audio_tools
