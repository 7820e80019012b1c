#pragma once
// The record lines behind one mixer: what the mixer service shows as the sources of its
// DST_WAVEIN destination, and how choosing a line and setting its volume reach the device.
// ALSA's simple mixer serves a card's lines (AlsaMixerLines); the sound server serves a source
// of its own (ServerMixerLines).
#include <string>
#include <vector>

#include "platform/system/WinTypes.h"

namespace platform {

// How the destination chooses what is recorded.
enum class LineChoice {
  None,       // no choice: every line records
  Single,     // one line, always chosen
  Exclusive,  // exactly one line at a time
  Switches,   // each line on or off by itself
};

struct MixerLineDesc {
  std::string name;  // UTF-8
  DWORD componentType = MIXERLINE_COMPONENTTYPE_SRC_UNDEFINED;
  DWORD channels = 1;  // 1 or 2
  bool hasVolume = false;
  DWORD steps = 0;  // distinct volume values
};

class MixerLines {
 public:
  virtual ~MixerLines() = default;

  virtual const std::vector<MixerLineDesc>& Lines() const = 0;
  virtual LineChoice Choice() const = 0;
  // Catches up with changes made elsewhere, before values are read or written.
  virtual void Refresh() = 0;
  virtual bool Chosen(size_t line) = 0;
  // Turns a line on or off as far as the choice allows (Exclusive: only on counts).
  virtual void SetChosen(size_t line, bool on) = 0;
  // 0..65535; channel 0 is the left one, 1 every other.
  virtual DWORD Volume(size_t line, int channel) = 0;
  virtual void SetVolume(size_t line, DWORD left, DWORD right) = 0;
};

// The line type that a line's name suggests ("Mic", "Line", "CD", ...).
DWORD ComponentTypeOfName(const std::string& name);

}  // namespace platform
