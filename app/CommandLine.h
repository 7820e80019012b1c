#pragma once
// The program's command line:
//   vemorra [--record] [FILE] [--duration 1h30m] [--device NAME] [--rate N] [--mono]
//           [--format TEXT] [--hidden]
//   vemorra --list-devices | --list-formats | --stop | --toggle | --help | --version
// Everything is checked before the window exists; bad arguments end the program with code 2.
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

class Form1;
class SingleInstance;

class CommandLine {
 public:
  explicit CommandLine(const QStringList& arguments);

  // Help, lists, commands to the running instance and bad arguments are done here: the exit
  // code then. Nothing when the window is to start.
  std::optional<int> EarlyExit();
  // Puts the settings into the window and starts the take. False when an asked-for take did not
  // start (the window has said why).
  bool Apply(Form1& form) const;
  // Lets the running window obey "stop" and "toggle".
  static void Obey(SingleInstance& instance, Form1& form);

  // "1h30m", "90m", "45s", "2h", "1h5s", or whole seconds ("90"); nothing when not a length
  // between 1 s and 100 h.
  static std::optional<int64_t> ParseDuration(const QString& text);
  // A take started for a given length ends the program when it ends.
  bool ExitWhenDone() const { return record_ && durationMs_ > 0; }

 private:
  int Fail(const QString& message) const;

  QStringList arguments_;
  bool record_ = false;
  bool hidden_ = false;
  QString file_;
  int64_t durationMs_ = 0;
  int deviceIndex_ = -1;
  int32_t rate_ = 0;      // 0: the window's
  int16_t channels_ = 0;  // 0: the window's
  std::vector<uint8_t> formatRecord_;
  QString formatTag_, formatDescription_;
};
