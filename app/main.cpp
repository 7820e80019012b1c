#include <QApplication>
#include <QGuiApplication>
#include <QIcon>

#include "app/CloseOnSignal.h"
#include "app/Form1.h"
#include "app/QtTranslations.h"

int main(int argc, char** argv) {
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
  return app.exec();
}
