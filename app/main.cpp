#include <QApplication>

#include "app/Form1.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // The window may sit hidden in the tray while a message box closes; only unloading the
  // main window ends the program.
  QApplication::setQuitOnLastWindowClosed(false);
  Form1 form;
  QObject::connect(&form, &Form1::unloaded, &app, &QCoreApplication::quit, Qt::QueuedConnection);
  return app.exec();
}
