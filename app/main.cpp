#include <QApplication>
#include <QLabel>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QLabel placeholder(QStringLiteral("Vemorra"));
  placeholder.show();
  return app.exec();
}
