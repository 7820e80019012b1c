#pragma once
// The ready-made pair of sources of the device list, "麦克风和系统声音": the sound server's
// default source (when it is not a monitor) with the monitor of its default sink. Also the device
// a take uses when none is named, and how the window names a second source.
#include <cstdint>
#include <optional>
#include <string>

class WaveInRecorder;

inline constexpr const char* kMicAndSystemText = "麦克风和系统声音";

struct SourcePairChoice {
  int32_t first = -1;   // device IDs of the latest device list
  int32_t second = -1;
};

// Nothing when the server has no such pair (no server, the default source is a monitor, no
// default sink).
std::optional<SourcePairChoice> MicAndSystemSources();

// The device a take uses when none is named: the system's default (the sound server's default
// source when a server runs), else the first one; -1 when there is none.
int32_t DefaultDevice(const WaveInRecorder& recorder);

// "系统声音" for the monitor of the default sink (what the computer plays), else the device's name.
std::string SecondSourceLabel(int32_t device, const std::string& name);
