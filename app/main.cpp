#include <QApplication>
#include <QGuiApplication>
#include <QIcon>

#include <csignal>
#include <optional>

#include "app/CommandLineTake.h"
#include "app/Form1.h"
#include "app/Reporter.h"
#include "app/process/CloseOnSignal.h"
#include "app/process/CommandLine.h"
#include "app/process/Language.h"
#include "app/process/SingleInstance.h"
#include "app/take/PathBytes.h"
#include "app/window/LanguageMenu.h"
#include "app/window/SettingsStore.h"
#include "platform/system/AppInfo.h"

int main(int argc, char** argv) {
  // A file size limit is a full disk to the take, which reports it and completes its file: no
  // write may end the process, also not one a library makes before the first take (libpulse
  // sizes a shared memory pool at the first device scan).
  std::signal(SIGXFSZ, SIG_IGN);
  // The command line is settled without a display: help, lists and commands to the running
  // instance also work from a plain terminal, and bad arguments start nothing.
  std::optional<CommandLine> commandLine;
  {
    QCoreApplication early(argc, argv);
    // From the bytes themselves: a file name that is not UTF-8 keeps every byte.
    commandLine.emplace(PathBytes::Arguments(argc, argv));
    if (const auto code = commandLine->EarlyExit()) return *code;
  }
  // The window is small and repaints often: through X shared memory each repaint waits for the
  // server to finish with the image (a round trip per frame), which costs more than sending the
  // few changed kilobytes over the connection. A user's own setting stays.
  if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM")) qputenv("QT_XCB_NO_MITSHM", "1");
  QApplication app(argc, argv);
  // Chinese unless English was asked for or remembered, whatever the system's locale.
  Language language;
  QString code = commandLine->LanguageCode();
  if (code.isEmpty()) code = QString::fromStdString(SettingsStore().ReadLanguage());
  language.Set(Language::Known(code) ? code : QString::fromLatin1(Language::kChinese));
  // The window may sit hidden in the tray while a message box closes; only unloading the
  // main window ends the program.
  QApplication::setQuitOnLastWindowClosed(false);
  // Set before the window exists: the tray icon takes the window's icon when it is added.
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/vemorra/vemorra.svg")));
  QGuiApplication::setDesktopFileName(QString::fromStdString(platform::AppId()));
  Form1 form;
  CloseOnSignal closeOnSignal(form);
  form.languageMenu().setCurrent(language.Code());
  QObject::connect(&form.languageMenu(), &LanguageMenu::chosen, &form, [&form, &language](const QString& chosen) {
    language.Set(chosen);
    form.languageMenu().setCurrent(language.Code());
  });
  // The command line's settings without --record wait in the window for a start by hand.
  if (commandLine->Hidden()) form.StartHidden();
  if (!commandLine->Record() && commandLine->SettingsGiven()) form.ShowSettings(commandLine->Settings());
  CommandLineTake take(*commandLine, form.take(), form.reporter());
  QObject::connect(&take, &CommandLineTake::finished, &form, &Form1::close);
  QObject::connect(&form, &Form1::unloaded, &app, [&take] { QCoreApplication::exit(take.ExitCode()); },
                   Qt::QueuedConnection);
  SingleInstance instance;
  instance.Listen();
  CommandLineTake::Obey(instance, form.take(), form.reporter(), [&form] { return form.NextTake(); });
  if (const auto code = take.Begin()) return *code;
  return app.exec();
}
