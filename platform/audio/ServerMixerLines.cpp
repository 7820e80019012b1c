/*
 * Presents a sound-server source as mixer record lines. The constructor reads the source once and
 * fixes the lines, their ports and the way of choosing; Refresh later renews only the values.
 * Getters answer from the cached state_, and setters go to the server first and change the cache
 * only when it agreed.
 */
#include "platform/audio/ServerMixerLines.h"

#include <algorithm>
#include <cmath>

namespace platform {
namespace {

constexpr DWORD kVolumeMax = 65535;
constexpr double kServerNorm = 0x10000;  // the server's 100 %

// Volumes above 100 % show as full: 65536 and 98304 both give 65535, and 32768 gives 32767.5,
// rounded to 32768.
DWORD Scale(uint32_t v) {
  return static_cast<DWORD>(std::lround(std::min<double>(v, kServerNorm) * kVolumeMax / kServerNorm));
}

// The way back: 65535 gives 65536, and 32768 gives 32769, which Scale turns into 32768 again, so a
// value that was set reads back the same.
uint32_t Unscale(DWORD v) {
  return static_cast<uint32_t>(std::lround(double(std::min<DWORD>(v, kVolumeMax)) * kServerNorm / kVolumeMax));
}

// A port's type by the server's name for it ("analog-input-mic", "analog-input-linein", ...),
// else by what it is called.
DWORD PortType(const pulse::SourcePort& port) {
  // Parts of the name are looked for in this order and the first hit wins: "analog-input-linein"
  // passes "mic" and "headset" and stops at "linein".
  static const std::pair<const char*, DWORD> kKinds[] = {
      {"mic", MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE}, {"headset", MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE},
      {"linein", MIXERLINE_COMPONENTTYPE_SRC_LINE},    {"line", MIXERLINE_COMPONENTTYPE_SRC_LINE},
      {"aux", MIXERLINE_COMPONENTTYPE_SRC_AUXILIARY},  {"iec958", MIXERLINE_COMPONENTTYPE_SRC_DIGITAL},
      {"spdif", MIXERLINE_COMPONENTTYPE_SRC_DIGITAL},
  };
  for (const auto& [kind, type] : kKinds)
    if (port.name.find(kind) != std::string::npos) return type;
  const DWORD byName = ComponentTypeOfName(port.description);
  return byName != MIXERLINE_COMPONENTTYPE_SRC_UNDEFINED ? byName : MIXERLINE_COMPONENTTYPE_SRC_ANALOG;
}

}  // namespace

std::vector<MixerLineDesc> ServerMixerLines::LinesOf(const pulse::SourceState& state) {
  MixerLineDesc line;
  // One channel only for a mono source; a source with six channels still shows two, left and
  // right.
  line.channels = state.volume.size() == 1 ? 1 : 2;
  line.hasVolume = true;
  line.steps = kVolumeMax;
  std::vector<MixerLineDesc> lines;
  if (state.ports.size() < 2) {
    line.name = "Capture";
    line.componentType = MIXERLINE_COMPONENTTYPE_SRC_ANALOG;
    lines.push_back(line);
    return lines;
  }
  for (const auto& port : state.ports) {
    line.name = port.description;
    line.componentType = PortType(port);
    lines.push_back(line);
  }
  return lines;
}

LineChoice ServerMixerLines::ChoiceOf(const pulse::SourceState& state) {
  // The same limit of two ports as in LinesOf; if they differed, line numbers would no longer
  // match ports_.
  return state.ports.size() < 2 ? LineChoice::Single : LineChoice::Exclusive;
}

ServerMixerLines::ServerMixerLines(const std::string& source) : source_(source) {
  auto state = source_.Read();
  // Leaves no lines and LineChoice::None.
  if (!state) return;
  state_ = std::move(*state);
  lines_ = LinesOf(state_);
  choice_ = ChoiceOf(state_);
  if (choice_ == LineChoice::Exclusive)
    for (const auto& port : state_.ports) ports_.push_back(port.name);
}

void ServerMixerLines::Refresh() {
  // The lines stay as they were at the open; their values follow the server.
  if (auto state = source_.Read()) state_ = std::move(*state);
}

bool ServerMixerLines::Chosen(size_t line) {
  // A single line has no rival, so it counts as chosen whatever port is active.
  if (choice_ != LineChoice::Exclusive) return true;
  return line < ports_.size() && ports_[line] == state_.activePort;
}

void ServerMixerLines::SetChosen(size_t line, bool on) {
  // A line is left only by choosing another, so switching one off does nothing.
  if (!on) return;
  // A port that is already active is not set again, which saves a round trip to the server.
  if (choice_ == LineChoice::Exclusive && line < ports_.size() && ports_[line] != state_.activePort &&
      source_.SetPort(ports_[line]))
    state_.activePort = ports_[line];
  // A line chosen to record from is heard.
  if (state_.muted && source_.SetMute(false)) state_.muted = false;
}

DWORD ServerMixerLines::Volume(size_t, int channel) {
  if (state_.volume.empty()) return 0;
  // Any channel but 0 reads the second value, except on a mono source, which has just the first.
  const size_t i = channel == 0 || state_.volume.size() == 1 ? 0 : 1;
  return Scale(state_.volume[i]);
}

void ServerMixerLines::SetVolume(size_t, DWORD left, DWORD right) {
  if (state_.volume.empty()) return;
  // The first value for the left channel, the second for every other one.
  std::vector<uint32_t> volume(state_.volume.size(), Unscale(right));
  // With four channels, left 65535 and right 0 send {65536, 0, 0, 0}; a mono source takes the left
  // value alone.
  volume[0] = Unscale(left);
  if (source_.SetVolume(volume)) state_.volume = std::move(volume);
}

}  // namespace platform
