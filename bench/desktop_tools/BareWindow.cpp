// The least a Qt program with a Chinese label needs to show a window: what the main window's
// start-up and memory are compared with.
#include <QApplication>
#include <QFont>
#include <QLabel>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QLabel label(QString::fromUtf8("录音机已就绪"));
  QFont font(QStringLiteral("Noto Sans CJK SC"));
  font.setPixelSize(11);
  label.setFont(font);
  label.setWindowTitle(QStringLiteral("BareWindow"));
  label.resize(362, 440);
  label.show();
  return app.exec();
}
