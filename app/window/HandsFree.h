#pragma once
// The window's hands-free additions in one place: automatic take names, the recording timer and
// voice activation, their 选项 menu items and their status-bar texts. With none of them switched
// on, every hook passes the take through untouched.
#include <QObject>
#include <QString>

#include <cstdint>
#include <optional>
#include <span>

#include "app/take/RecordTimer.h"
#include "app/take/VoiceActivation.h"

class QAction;
class QMenu;
class QWidget;

class HandsFree : public QObject {
  Q_OBJECT

 public:
  explicit HandsFree(QWidget* window);

  void AddMenuItems(QMenu& options);

  bool AutoNaming() const;
  void setAutoNaming(bool on);
  RecordTimer& timer() { return timer_; }
  VoiceActivation& voice() { return voice_; }

  // Before a start: the fresh take name when automatic names are on.
  std::optional<QString> TakeName(const QString& outputBox, const QString& formatText) const;
  void TakeStarted(int32_t rate, int16_t channels);
  void TakeStopped();
  // A recorded block on its way to the file: cut at the timer's length, then through voice
  // activation. `write` returns false once the take has ended.
  void Pass(std::span<const int16_t> block, int32_t bytesPerSec,
            const VoiceActivation::Writer& write);
  bool TakeDone() const { return timer_.TakeDone(); }

  // Puts the timer's and voice activation's texts over the status panels' own.
  void StatusTexts(bool recording, int32_t bytesPerSec, QString& panel1, QString& panel2) const;

  void ShowTimerDialog();
  void ShowVoiceDialog();

 signals:
  void startDue();
  void timerChanged();  // armed, changed or cancelled in its dialog
  void takeStopped();

 private:
  QWidget* window_;
  QAction* mnuAutoName_ = nullptr;
  bool autoNaming_ = false;
  int16_t channels_ = 2;  // of the take running
  RecordTimer timer_;
  VoiceActivation voice_;
};
