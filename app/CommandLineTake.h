#pragma once
// The command line's take carried out by the window: its settings shown, the take started when
// asked, what the window reports about it printed on standard error, and the program ended with
// its code (0 the take ended as asked, 1 it failed or could not start). Also lets the running
// window obey "stop" and "toggle" from another invocation, answering how it went.
#include <QObject>

#include <optional>

#include "app/take/TakeError.h"

class CommandLine;
class Form1;
class SingleInstance;

class CommandLineTake : public QObject {
  Q_OBJECT

 public:
  CommandLineTake(const CommandLine& commandLine, Form1& form);

  // Shows the settings and, with --record, starts the take: the exit code when the program is to
  // end at once.
  std::optional<int> Begin();
  // The code the program ends with when the window closes.
  int ExitCode() const { return exitCode_; }

  static void Obey(SingleInstance& instance, Form1& form);

 private:
  void Reported(const TakeError& error, const QString& lossNotice);

  const CommandLine& commandLine_;
  Form1& form_;
  int exitCode_ = 0;
};
