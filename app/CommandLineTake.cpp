#include "app/CommandLineTake.h"

#include <cstdio>
#include <string>

#include "app/Reporter.h"
#include "app/process/CommandLine.h"
#include "app/process/SingleInstance.h"
#include "app/take/SourceChoice.h"
#include "app/take/TakeController.h"
#include "capture/WaveInRecorder.h"

CommandLineTake::CommandLineTake(const CommandLine& commandLine, TakeController& take, Reporter& reporter)
    : commandLine_(commandLine), take_(take), reporter_(reporter) {}

int CommandLineTake::ExitCode() const { return reporter_.ExitCode(); }

std::optional<int> CommandLineTake::Begin() {
  if (!commandLine_.Record()) return std::nullopt;
  // Nobody answers a box for a take asked from a terminal or a script.
  reporter_.setCommandLine(true);
  connect(&take_, &TakeController::takeEnded, this, &CommandLineTake::Ended);
  if (take_.Start(commandLine_.Settings())) return 1;
  if (commandLine_.AutoName()) {
    // The name's own bytes, for a script to use as they are.
    const std::string path = take_.Settings().outputPath + '\n';
    std::fwrite(path.data(), 1, path.size(), stdout);
    std::fflush(stdout);
  }
  return std::nullopt;
}

void CommandLineTake::Ended(const TakeError& error) {
  // A take of a given length ends the program; so does a failed one that nobody sees.
  if (take_.IsRecording() || !(commandLine_.ExitWhenDone() || (error && !reporter_.WindowSeen()))) return;
  // Queued: the take ends inside the capture engine's delivery, which must finish first.
  QMetaObject::invokeMethod(this, &CommandLineTake::finished, Qt::QueuedConnection);
}

TakeSettings CommandLineTake::Completed(TakeSettings s, TakeController& take) {
  // As --record without --device or FILE: the default device, an automatic name.
  if (s.device < 0) {
    s.device = DefaultDevice(take.Recorder());
    s.deviceName = take.Recorder().DeviceName(s.device);
  }
  if (s.outputPath.empty()) s.autoName = true;
  return s;
}

void CommandLineTake::Obey(SingleInstance& instance, TakeController& take, Reporter& reporter,
                           std::function<TakeSettings()> nextTake) {
  instance.setHandler([&take, &reporter, nextTake = std::move(nextTake)](const QString& command) -> QString {
    // "mark TEXT": a marker in the running take, at the audio heard now.
    if (command == QLatin1String("mark") || command.startsWith(QLatin1String("mark "))) {
      if (!take.AddMarker(command.mid(5).toStdString())) return QString::fromUtf8("没有正在录音。 / Nothing is recording.");
      return {};
    }
    const bool recording = take.IsRecording();
    if (command != QLatin1String("toggle") && !recording) return {};  // stopped already
    TakeError failed;
    const auto seen = QObject::connect(&reporter, &Reporter::shown, &reporter, [&failed](const TakeError& error) {
      if (error.kind != TakeErrorKind::SecondSourceLost) failed = error;
    });
    {
      const Reporter::Unattended nobody(reporter);
      if (recording) take.Stop();
      else take.Start(Completed(nextTake(), take));
    }
    QObject::disconnect(seen);
    if (failed) return QString::fromStdString(failed.FullText());
    if (!recording && !take.IsRecording()) return QString::fromUtf8("没有开始录音。 / The take did not start.");
    return {};
  });
}
