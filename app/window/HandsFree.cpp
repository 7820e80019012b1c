#include "app/window/HandsFree.h"

#include <QAction>
#include <QMenu>
#include <QWidget>

#include "app/window/RecordTimerDialog.h"
#include "app/take/TakeNames.h"
#include "app/window/VoiceActivationDialog.h"

namespace {
QString Q(const char* utf8) { return QString::fromUtf8(utf8); }
}  // namespace

HandsFree::HandsFree(QWidget* window) : QObject(window), window_(window), timer_(this) {
  connect(&timer_, &RecordTimer::startDue, this, &HandsFree::startDue);
}

void HandsFree::AddMenuItems(QMenu& options) {
  options.addSeparator();
  mnuAutoName_ = options.addAction(Q("自动命名"));
  mnuAutoName_->setObjectName(QStringLiteral("mnuAutoName"));
  mnuAutoName_->setCheckable(true);
  mnuAutoName_->setChecked(autoNaming_);
  connect(mnuAutoName_, &QAction::toggled, this, [this](bool on) { autoNaming_ = on; });
  QAction* timer = options.addAction(Q("定时录音…"));
  timer->setObjectName(QStringLiteral("mnuTimer"));
  connect(timer, &QAction::triggered, this, &HandsFree::ShowTimerDialog);
  QAction* voice = options.addAction(Q("声控录音…"));
  voice->setObjectName(QStringLiteral("mnuVoice"));
  connect(voice, &QAction::triggered, this, &HandsFree::ShowVoiceDialog);
}

bool HandsFree::AutoNaming() const { return autoNaming_; }

void HandsFree::setAutoNaming(bool on) {
  autoNaming_ = on;
  if (mnuAutoName_) mnuAutoName_->setChecked(on);
}

std::optional<QString> HandsFree::TakeName(const QString& outputBox,
                                           const QString& formatText) const {
  if (!autoNaming_) return std::nullopt;
  return TakeNames::Next(TakeNames::Folder(outputBox), timer_.clock().Now(),
                         TakeNames::Extension(formatText));
}

void HandsFree::TakeStarted(int32_t rate, int16_t channels) {
  channels_ = channels;
  timer_.TakeStarted();
  voice_.Begin(rate, channels);
}

void HandsFree::TakeStopped() {
  voice_.End();
  timer_.TakeStopped();
  emit takeStopped();
}

void HandsFree::Pass(std::span<const int16_t> block, int32_t bytesPerSec,
                     const VoiceActivation::Writer& write) {
  const auto bytes = static_cast<int32_t>(block.size_bytes());
  const int32_t admitted = timer_.Admit(bytes, bytesPerSec, 2 * channels_);
  voice_.Pass(block.first(static_cast<size_t>(admitted) / sizeof(int16_t)), write);
}

void HandsFree::StatusTexts(bool recording, int32_t bytesPerSec, QString& panel1,
                            QString& panel2) const {
  if (!recording) {
    if (timer_.Waiting()) {
      panel1 = timer_.WaitingText();
      panel2 = timer_.CountdownText();
    }
    return;
  }
  if (voice_.Waiting()) panel1 = Q("等待声音…");
  const QString left = timer_.TimeLeftText(bytesPerSec);
  if (!left.isEmpty()) panel2 += u' ' + left;
}

void HandsFree::ShowTimerDialog() {
  RecordTimerDialog dialog(timer_, window_);
  dialog.exec();
  emit timerChanged();
}

void HandsFree::ShowVoiceDialog() {
  VoiceActivationDialog dialog(voice_.settings(), window_);
  if (dialog.exec() == QDialog::Accepted) voice_.setSettings(dialog.Settings());
}
