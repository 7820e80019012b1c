#include "app/CommandLineTake.h"

#include <QTimer>

#include <cstdio>

#include "app/Form1.h"
#include "app/Module1.h"
#include "app/process/CommandLine.h"
#include "app/process/SingleInstance.h"
#include "app/take/TakeController.h"
#include "app/window/HandsFree.h"

namespace {

QString FullText(const TakeError& error) { return QString::fromStdString(error.FullText()).replace(u'\n', QStringLiteral("\n  ")); }

}  // namespace

CommandLineTake::CommandLineTake(const CommandLine& commandLine, Form1& form)
    : QObject(&form), commandLine_(commandLine), form_(form) {}

std::optional<int> CommandLineTake::Begin() {
  form_.ShowSettings(commandLine_.Settings());
  // Without a notification area a hidden window could not come back: it waits minimized.
  if (commandLine_.Hidden()) Module1::TrayAvailable() ? form_.hide() : form_.showMinimized();
  if (!commandLine_.Record()) return std::nullopt;

  // Nobody answers a box for a take asked from a terminal or a script.
  form_.setUnattended(true);
  connect(&form_, &Form1::reported, this, &CommandLineTake::Reported);
  connect(&form_.take(), &TakeController::secondSourceLost, this, [this] {
    const std::string name = form_.take().Settings().second ? form_.take().Settings().second->deviceName : "";
    CommandLine::Say(QString::fromUtf8("第二个音源已断开, 录音继续: ") + QString::fromStdString(name) +
                     QStringLiteral(" / The second source is gone; the take goes on: ") + QString::fromStdString(name));
  });
  if (commandLine_.AutoName()) form_.handsFree().setAutoNaming(true);
  form_.cmdDo_Click();
  if (!form_.take().IsRecording()) return 1;
  if (commandLine_.AutoName()) {
    const QByteArray path = QString::fromStdString(form_.take().Settings().outputPath).toUtf8() + '\n';
    std::fwrite(path.constData(), 1, size_t(path.size()), stdout);
    std::fflush(stdout);
  }
  return std::nullopt;
}

void CommandLineTake::Reported(const TakeError& error, const QString& lossNotice) {
  if (error) CommandLine::Say(FullText(error));
  if (!lossNotice.isEmpty()) CommandLine::Say(lossNotice);
  if (error) exitCode_ = 1;
  // A take of a given length ends the program; so does a failed one that nobody sees.
  const bool ended = !form_.take().IsRecording();
  if (ended && (commandLine_.ExitWhenDone() || (error && !form_.isVisible())))
    // Queued: the take ends inside the capture engine's delivery, which must finish first.
    QTimer::singleShot(0, &form_, &Form1::close);
}

void CommandLineTake::Obey(SingleInstance& instance, Form1& form) {
  instance.setHandler([&form](const QString& command) -> QString {
    if (command.startsWith(QLatin1String("mark"))) {
      if (!form.take().AddMarker(command.mid(5).toStdString()))
        return QString::fromUtf8("没有正在录音。 / Nothing is recording.");
      return {};
    }
    const bool recording = form.take().IsRecording();
    if (command != QLatin1String("toggle") && !recording) return {};  // stopped already
    // Carried out without a box: the sender is told instead.
    TakeError failed;
    const auto seen = QObject::connect(&form, &Form1::reported, &form, [&failed](const TakeError& error, const QString&) {
      if (error) failed = error;
    });
    const bool unattended = form.unattended();
    form.setUnattended(true);
    form.cmdDo_Click();
    form.setUnattended(unattended);
    QObject::disconnect(seen);
    if (failed) return FullText(failed);
    if (!recording && !form.take().IsRecording())
      return QString::fromUtf8("没有开始录音。 / The take did not start.");
    return {};
  });
}
