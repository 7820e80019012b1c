#pragma once
// The window's side of hands-free recording: automatic take names, the 选项 menu items and dialogs
// of the recording timer and voice activation, and their status-bar texts. The timer and voice
// activation themselves belong to the take, which cuts and gates the audio.
#include <QObject>
#include <QString>

#include <cstdint>

#include "app/take/RecordTimer.h"
#include "app/take/VoiceActivation.h"

class QAction;
class QMenu;
class QWidget;

class HandsFree : public QObject {
  Q_OBJECT

 public:
  HandsFree(QWidget* window, RecordTimer& timer, VoiceActivation& voice);

  void AddMenuItems(QMenu& options);

  bool AutoNaming() const;
  void setAutoNaming(bool on);
  RecordTimer& timer() { return timer_; }
  VoiceActivation& voice() { return voice_; }

  // Puts the timer's and voice activation's texts over the status panels' own; `elapsedMs` is
  // the length the take holds (as panel 2 shows it).
  void StatusTexts(bool recording, int64_t elapsedMs, QString& panel1, QString& panel2) const;

  // The menu items in the current language.
  void Retranslate();

  void ShowTimerDialog();
  void ShowVoiceDialog();

 signals:
  void startDue();
  void timerChanged();  // armed, changed or cancelled in its dialog

 private:
  QWidget* window_;
  QAction* mnuAutoName_ = nullptr;
  QAction* mnuTimer_ = nullptr;
  QAction* mnuVoice_ = nullptr;
  bool autoNaming_ = false;
  RecordTimer& timer_;
  VoiceActivation& voice_;
};
