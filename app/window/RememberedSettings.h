#pragma once
// What "记住设置" keeps between runs, as plain values: the window's choices, gathered from its
// controls and put back into them. A device is known by its identity (what it opens: the sound
// server's source, the ALSA card's id and device), never by its place in the list.
#include <QPoint>

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "app/take/TakeSettings.h"
#include "app/take/VoiceActivation.h"
#include "capture/SourceLayout.h"
#include "effects/EffectSettings.h"

struct RememberedDevice {
  std::string identity;  // as CaptureDeviceList::Identity gives it
  std::string name;      // shown while the device is absent

  bool operator==(const RememberedDevice&) const = default;
};

struct RememberedSettings {
  std::optional<RememberedDevice> device;
  std::string line;  // the record line's name; empty: the device's own choice
  int level = -1;    // the line's level, 0..65535; -1: the line's own
  int32_t rate = 44100;
  bool stereo = true;
  std::string outputPath;
  bool autoName = false;
  std::optional<OutputFormat> format;  // the RIFF/WAVE format
  std::map<std::string, int> quality;  // each container's setting, by the container's name
  EffectSettings effects;
  // The second source chosen in its dialog; its layout and levels also serve the ready-made pair.
  std::optional<RememberedDevice> secondDevice;
  SourceLayout layout = SourceLayout::Mix;
  double level1Db = 0.0;
  double level2Db = 0.0;
  int64_t stopAfterMs = 0;  // the timer's stop; 0: none
  VoiceSettings voice;
  std::optional<QPoint> position;  // the window's top left corner
  std::string language;            // "zh", "en"; empty: none chosen
  // Global shortcuts by action ("toggle", "mark"), in QKeySequence's portable text.
  std::map<std::string, std::string> shortcuts;
};
