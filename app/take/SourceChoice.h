#pragma once
// The ready-made pair of sources of the device list, "麦克风和系统声音": the sound server's
// default source (when it is not a monitor) with the monitor of its default sink. And how the
// window names a second source.
#include <cstdint>
#include <optional>
#include <string>

inline constexpr const char* kMicAndSystemText = "麦克风和系统声音";

struct SourcePairChoice {
  int32_t first = -1;   // device IDs of the latest device list
  int32_t second = -1;
};

// Nothing when the server has no such pair (no server, the default source is a monitor, no
// default sink).
std::optional<SourcePairChoice> MicAndSystemSources();

// "系统声音" for a source that records what a sink plays, else the device's name.
std::string SecondSourceLabel(int32_t device, const std::string& name);
