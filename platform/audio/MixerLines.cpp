/*
 * Maps a record line's name to a mixer component type by case-sensitive text matching, first
 * against a table of prefixes, then by a looser search.
 */
#include "platform/audio/MixerLines.h"

#include <utility>

namespace platform {

DWORD ComponentTypeOfName(const std::string& name) {
  // No entry is a prefix of another, so order doesn't matter yet; a longer variant of an entry
  // must precede it.
  static const std::pair<const char*, DWORD> kTypes[] = {
      {"Mic", MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE},   {"Line", MIXERLINE_COMPONENTTYPE_SRC_LINE},
      {"CD", MIXERLINE_COMPONENTTYPE_SRC_COMPACTDISC},   {"Aux", MIXERLINE_COMPONENTTYPE_SRC_AUXILIARY},
      {"Phone", MIXERLINE_COMPONENTTYPE_SRC_TELEPHONE},  {"Beep", MIXERLINE_COMPONENTTYPE_SRC_PCSPEAKER},
      {"PC Speaker", MIXERLINE_COMPONENTTYPE_SRC_PCSPEAKER},
      {"IEC958", MIXERLINE_COMPONENTTYPE_SRC_DIGITAL},   {"SPDIF", MIXERLINE_COMPONENTTYPE_SRC_DIGITAL},
      {"Digital", MIXERLINE_COMPONENTTYPE_SRC_DIGITAL},  {"Synth", MIXERLINE_COMPONENTTYPE_SRC_SYNTHESIZER},
      {"MIDI", MIXERLINE_COMPONENTTYPE_SRC_SYNTHESIZER}, {"Mix", MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT},
      {"Wave", MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT},     {"Capture", MIXERLINE_COMPONENTTYPE_SRC_ANALOG},
  };
  // rfind from position 0 tests only the start: "Mic Boost" matches "Mic", "Front Mic" doesn't.
  for (const auto& [prefix, type] : kTypes)
    if (name.rfind(prefix, 0) == 0) return type;
  // Catches "Front Mic".
  if (name.find("Mic") != std::string::npos) return MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE;
  return MIXERLINE_COMPONENTTYPE_SRC_UNDEFINED;
}

}  // namespace platform
