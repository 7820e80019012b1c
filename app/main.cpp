#include <QApplication>
#include <QGuiApplication>
#include <QIcon>

#include <optional>

#include "app/CloseOnSignal.h"
#include "app/CommandLine.h"
#include "app/Form1.h"
#include "app/QtTranslations.h"
#include "app/SingleInstance.h"

int main(int argc, char** argv) {
  // The command line is settled without a display: help, lists and commands to the running
  // instance also work from a plain terminal, and bad arguments start nothing.
  std::optional<CommandLine> commandLine;
  {
    QCoreApplication early(argc, argv);
    commandLine.emplace(QCoreApplication::arguments());
    if (const auto code = commandLine->EarlyExit()) return *code;
  }
  QApplication app(argc, argv);
  const auto qtChinese = InstallQtTranslations();
  // The window may sit hidden in the tray while a message box closes; only unloading the
  // main window ends the program.
  QApplication::setQuitOnLastWindowClosed(false);
  // Set before the window exists: the tray icon takes the window's icon when it is added.
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/vemorra/vemorra.svg")));
  QGuiApplication::setDesktopFileName(QStringLiteral("vemorra"));
  Form1 form;
  CloseOnSignal closeOnSignal(form);
  QObject::connect(&form, &Form1::unloaded, &app, &QCoreApplication::quit, Qt::QueuedConnection);
  SingleInstance instance;
  instance.Listen();
  CommandLine::Obey(instance, form);
  if (!commandLine->Apply(form) && commandLine->ExitWhenDone()) return 1;
  return app.exec();
}
