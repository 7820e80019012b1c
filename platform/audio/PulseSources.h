#pragma once
// The sources of a PulseAudio-compatible sound server (PulseAudio, or PipeWire's pulse server),
// asked through libpulse. Never starts a server.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace platform::pulse {

struct Source {
  std::string name;         // the server's name, e.g. "alsa_input.usb-….mono-fallback"
  std::string description;  // what the desktop shows, e.g. "Monitor of Built-in Audio"
  bool isDefault = false;   // the server's default source
  bool isMonitor = false;   // records what a sink plays
  bool monitorsDefaultSink = false;  // records what the server's default sink plays
};

// The server's sources in its own order; nothing when no server answers within the timeout.
std::optional<std::vector<Source>> ListSources(std::chrono::milliseconds timeout);

}  // namespace platform::pulse
