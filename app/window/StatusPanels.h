#pragma once
// The status bar's two panels as the take has them: idle, "文件大小: 0 Bytes" and "长度: 0:00";
// while recording, the file's size and the recorded length with the watch's notes (input lost, a
// quiet device, little disk space left); the second source's note after the size, and the
// hands-free texts (a countdown, waiting for sound, the time left) over them. The panels keep
// their sizes: a text too long for its panel shows its notes in brief words; the tool tip holds it whole.
class HandsFree;
class QLabel;
class SecondSourceChoice;
class TakeController;

namespace StatusPanels {

void Show(QLabel& size, QLabel& length, TakeController& take, const SecondSourceChoice& second,
          const HandsFree& handsFree);

}  // namespace StatusPanels
