#include "app/window/StatusPanels.h"

#include <QCoreApplication>
#include <QLabel>

#include "app/take/RecordingWatch.h"
#include "app/take/TakeController.h"
#include "app/window/HandsFree.h"
#include "app/window/SecondSourceChoice.h"
#include "app/window/StatusDisplay.h"

namespace StatusPanels {

void Show(QLabel& size, QLabel& length, TakeController& take, const SecondSourceChoice& second,
          const HandsFree& handsFree) {
  QString sizeText = QCoreApplication::translate("StatusPanels", "文件大小: ");
  QString lengthText = QCoreApplication::translate("StatusPanels", "长度: ");
  const bool recording = take.IsRecording();
  if (recording) {
    // The length in 64 bits: a file past 2 GB still shows its true size.
    const int64_t bytes = take.OutputBytes();
    const RecordingWatch& watch = take.Watch();
    sizeText += QString::fromStdString(StatusDisplay::SizeText(bytes < 0 ? 0.0 : static_cast<double>(bytes)) +
                                       watch.SizeNote());
    lengthText += QString::fromStdString(StatusDisplay::LengthText(take.ElapsedMS()) + watch.LengthNote());
  } else {
    sizeText += QStringLiteral("0 Bytes");
    lengthText += QStringLiteral("0:00");
  }
  sizeText += second.StatusNote(take);
  handsFree.StatusTexts(recording, recording ? take.ElapsedMS() : 0, sizeText, lengthText);
  size.setText(sizeText);
  length.setText(lengthText);
}

}  // namespace StatusPanels
