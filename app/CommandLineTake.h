#pragma once
// The command line's take, carried out by the take controller: started with --record, its failure
// or end said on standard error by the reporter, and the program ended with its code (0 the take
// ended as asked, 1 it failed or could not start). Also lets the running program obey "stop",
// "toggle" and "mark TEXT" from another invocation, answering how it went. The window only shows
// the take.
#include <QObject>

#include <functional>
#include <optional>

#include "app/take/TakeError.h"
#include "app/take/TakeSettings.h"

class CommandLine;
class Reporter;
class SingleInstance;
class TakeController;

class CommandLineTake : public QObject {
  Q_OBJECT

 public:
  CommandLineTake(const CommandLine& commandLine, TakeController& take, Reporter& reporter);

  // With --record, starts the take: the exit code when the program is to end at once.
  std::optional<int> Begin();
  // The code the program ends with.
  int ExitCode() const;

  // "toggle" starts a take of `nextTake`'s settings (the window's; the default device and an
  // automatic name where they name none) or stops the running one; "stop" stops it; "mark TEXT"
  // sets a marker in the running take. Nobody answers a box meanwhile: the sender is told what
  // went wrong.
  static void Obey(SingleInstance& instance, TakeController& take, Reporter& reporter,
                   std::function<TakeSettings()> nextTake);

 signals:
  // The program is to end: the take it was started for is over.
  void finished();

 private:
  void Ended(const TakeError& error);
  static TakeSettings Completed(TakeSettings settings, TakeController& take);

  const CommandLine& commandLine_;
  TakeController& take_;
  Reporter& reporter_;
};
