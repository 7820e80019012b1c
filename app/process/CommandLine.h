#pragma once
// The program's command line:
//   vemorra [--record] [FILE] [--duration 1h30m] [--device NAME] [--rate N] [--mono]
//           [--format TEXT] [--quality N] [--overwrite] [--hidden]
//   vemorra --list-devices | --list-formats [--rate N] [--mono] | --stop | --toggle | --help | --version
//   vemorra --mark [TEXT] | --list-takes [FOLDER]
// FILE's ending chooses the file type: .flac, .opus, .ogg and .oga record that container (its
// setting from --quality), every other ending RIFF/WAVE (its format from --format).
// The arguments are checked before the window exists and turned into the settings of a take; bad
// arguments end the program with code 2. The take's own start checks (an existing file, no device)
// are the take controller's, and end the program with code 1.
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

#include "app/take/TakeSettings.h"

class CommandLine {
 public:
  explicit CommandLine(const QStringList& arguments);

  // Help, lists, commands to the running instance and bad arguments are done here: the exit
  // code then. Nothing when the window is to start.
  std::optional<int> EarlyExit();

  // What the window is to show and, with Record(), to record. The device is resolved (the
  // default device when none was named); the path is absolute.
  const TakeSettings& Settings() const { return settings_; }
  bool Record() const { return record_; }
  bool Hidden() const { return hidden_; }
  // A take without FILE is named automatically.
  bool AutoName() const { return settings_.autoName; }
  // A take started for a given length ends the program when it ends.
  bool ExitWhenDone() const { return record_ && settings_.stopAfterMs > 0; }

  // "1h30m", "90m", "45s", "2h", "1h5s", or whole seconds ("90"); nothing when not a length
  // between 1 s and 100 h.
  static std::optional<int64_t> ParseDuration(const QString& text);
  // Sends a command to the running instance: 0 when it was done, 1 (said why) when not.
  static int Remote(const QString& command);
  // Prints on standard error as the program's own line: "vemorra: TEXT".
  static void Say(const QString& text);

 private:
  int Fail(const QString& message) const;

  QStringList arguments_;
  bool record_ = false;
  bool hidden_ = false;
  TakeSettings settings_;
};
