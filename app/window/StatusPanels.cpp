#include "app/window/StatusPanels.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QLabel>

#include "app/take/RecordingWatch.h"
#include "app/take/TakeController.h"
#include "app/window/HandsFree.h"
#include "app/window/SecondSourceChoice.h"
#include "app/window/StatusDisplay.h"

namespace StatusPanels {
namespace {

struct Texts {
  QString size;
  QString length;
};

// The panels' texts from what the take holds now (`size`, `length`: "文件大小: ..." and "长度: ...").
Texts Compose(const QString& size, const QString& length, TakeController& take, const SecondSourceChoice& second,
              const HandsFree& handsFree, bool brief) {
  Texts t{size, length};
  const bool recording = take.IsRecording();
  if (recording) {
    t.size += QString::fromStdString(take.Watch().SizeNote(brief));
    t.length += QString::fromStdString(take.Watch().LengthNote(brief));
  }
  t.size += second.StatusNote(take, brief);
  handsFree.StatusTexts(recording, recording ? take.ElapsedMS() : 0, t.size, t.length);
  return t;
}

// The panel keeps its size: the whole text where it fits, else the brief one, cut short with "…"
// should that still not fit; the whole text in the tool tip.
void Put(QLabel& panel, const QString& brief, const QString& whole) {
  const QFontMetrics metrics = panel.fontMetrics();
  const int width = panel.contentsRect().width();
  const QString shown = metrics.horizontalAdvance(whole) <= width ? whole
                                                                  : metrics.elidedText(brief, Qt::ElideRight, width);
  if (panel.text() != shown) panel.setText(shown);
  if (panel.toolTip() != whole) panel.setToolTip(whole);
}

}  // namespace

void Show(QLabel& size, QLabel& length, TakeController& take, const SecondSourceChoice& second,
          const HandsFree& handsFree) {
  QString sizeText = QCoreApplication::translate("StatusPanels", "文件大小: ");
  QString lengthText = QCoreApplication::translate("StatusPanels", "长度: ");
  const bool recording = take.IsRecording();
  if (recording) {
    // The length in 64 bits: a file past 2 GB still shows its true size.
    const int64_t bytes = take.OutputBytes();
    sizeText += QString::fromStdString(StatusDisplay::SizeText(bytes < 0 ? 0.0 : static_cast<double>(bytes)));
    lengthText += QString::fromStdString(StatusDisplay::LengthText(take.ElapsedMS()));
  } else {
    sizeText += QStringLiteral("0 Bytes");
    lengthText += QStringLiteral("0:00");
  }
  const Texts whole = Compose(sizeText, lengthText, take, second, handsFree, false);
  const Texts brief = Compose(sizeText, lengthText, take, second, handsFree, true);
  Put(size, brief.size, whole.size);
  Put(length, brief.length, whole.length);
}

}  // namespace StatusPanels
