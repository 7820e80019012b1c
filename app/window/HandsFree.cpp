/*
 * Joins the recording timer and voice activation, both held by reference, to three menu items, two
 * modal dialogs and the status panels. The timer's startDue is passed on as this object's own
 * signal. The menu pointers stay null until AddMenuItems runs, so automatic naming can be switched
 * and the texts refreshed before or after it.
 */
#include "app/window/HandsFree.h"

#include <QAction>
#include <QMenu>
#include <QWidget>

#include <algorithm>
#include <limits>

#include "app/window/RecordTimerDialog.h"
#include "app/window/StatusDisplay.h"
#include "app/window/VoiceActivationDialog.h"

HandsFree::HandsFree(QWidget* window, RecordTimer& timer, VoiceActivation& voice)
    : QObject(window), window_(window), timer_(timer), voice_(voice) {
  connect(&timer_, &RecordTimer::startDue, this, &HandsFree::startDue);
}

void HandsFree::AddMenuItems(QMenu& options) {
  options.addSeparator();
  mnuAutoName_ = options.addAction(QString());
  mnuAutoName_->setObjectName(QStringLiteral("mnuAutoName"));
  mnuAutoName_->setCheckable(true);
  mnuAutoName_->setChecked(autoNaming_);
  connect(mnuAutoName_, &QAction::toggled, this, [this](bool on) { autoNaming_ = on; });
  mnuTimer_ = options.addAction(QString());
  QAction* timer = mnuTimer_;
  timer->setObjectName(QStringLiteral("mnuTimer"));
  connect(timer, &QAction::triggered, this, &HandsFree::ShowTimerDialog);
  mnuVoice_ = options.addAction(QString());
  QAction* voice = mnuVoice_;
  voice->setObjectName(QStringLiteral("mnuVoice"));
  connect(voice, &QAction::triggered, this, &HandsFree::ShowVoiceDialog);
  // The items were added with empty texts; this gives them their first ones.
  Retranslate();
}

void HandsFree::Retranslate() {
  if (!mnuAutoName_) return;
  mnuAutoName_->setText(tr("自动命名"));
  mnuTimer_->setText(tr("定时录音…"));
  mnuVoice_->setText(tr("声控录音…"));
}

bool HandsFree::AutoNaming() const { return autoNaming_; }

void HandsFree::setAutoNaming(bool on) {
  autoNaming_ = on;
  // A change here runs the toggled handler, which stores the same value again.
  if (mnuAutoName_) mnuAutoName_->setChecked(on);
}

void HandsFree::StatusTexts(bool recording, int64_t elapsedMs, QString& panel1,
                            QString& panel2) const {
  // Before a take only a waiting timer has anything to show; otherwise both panels keep the
  // caller's texts.
  if (!recording) {
    if (timer_.Waiting()) {
      panel1 = timer_.WaitingText();
      panel2 = timer_.CountdownText();
    }
    return;
  }
  if (voice_.Waiting()) panel1 = tr("等待声音…");
  // In the length's own form, so that the two add up to the timer's length.
  const int64_t left = timer_.TimeLeftMs(elapsedMs);
  // A negative time left adds nothing. LengthText takes 32 bits, so a longer time is capped before
  // the cast: 30 days, 2,592,000,000 ms, goes in as 2,147,483,647.
  if (left >= 0)
    panel2 += tr(" 剩余 ") + QString::fromStdString(StatusDisplay::LengthText(static_cast<int32_t>(
                                std::min<int64_t>(left, std::numeric_limits<int32_t>::max()))));
}

void HandsFree::ShowTimerDialog() {
  RecordTimerDialog dialog(timer_, window_);
  dialog.exec();
  // Emitted however the dialog was closed, so a listener can't take it as proof of a change.
  emit timerChanged();
}

void HandsFree::ShowVoiceDialog() {
  VoiceActivationDialog dialog(voice_.settings(), window_);
  if (dialog.exec() == QDialog::Accepted) voice_.setSettings(dialog.Settings());
}
