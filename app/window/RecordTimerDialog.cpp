/*
 * Edits a RecordTimer held by reference and changes it only on a button click. The constructor
 * fills the fields once from the timer's state; Accept arms the timer from the ticked rows, or
 * cancels it when arming fails, and CancelTimer disarms it. Both close the dialog as accepted,
 * while the close button rejects it and leaves the timer as it was.
 */
#include "app/window/RecordTimerDialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/take/RecordTimer.h"
#include "app/window/TimeField.h"

namespace {
QString Q(const char* utf8) { return QString::fromUtf8(utf8); }
}  // namespace

RecordTimerDialog::RecordTimerDialog(RecordTimer& timer, QWidget* parent)
    : QDialog(parent), timer_(timer) {
  setObjectName(QStringLiteral("frmTimer"));
  setWindowTitle(tr("定时录音"));

  chkStart_ = new QCheckBox(tr("开始时间:"), this);
  chkStart_->setObjectName(QStringLiteral("chkStart"));
  tmeStart_ = new TimeField(this);
  tmeStart_->setObjectName(QStringLiteral("tmeStart"));
  tmeStart_->setDisplayFormat(QStringLiteral("HH:mm:ss"));
  chkLength_ = new QCheckBox(tr("录音时长:"), this);
  chkLength_->setObjectName(QStringLiteral("chkLength"));
  tmeLength_ = new TimeField(this);
  tmeLength_->setObjectName(QStringLiteral("tmeLength"));
  tmeLength_->setDisplayFormat(QStringLiteral("H:mm:ss"));
  // At least one second, because Accept passes a length of 0 to mean that none is set.
  tmeLength_->setFloor(QTime(0, 0, 1));

  // Shows what is armed now; otherwise a start a minute ahead and an hour's take.
  const QDateTime now = timer_.Now();
  chkStart_->setChecked(timer_.Waiting());
  // Goes to the next full minute: at 14:20:35 it adds 25 seconds for 14:21:00, and at 14:20:00 a
  // whole 60. QTime wraps at midnight, so 23:59:30 gives 00:00:00.
  tmeStart_->setTime(timer_.Waiting() ? timer_.StartAt().time()
                                      : now.time().addSecs(60 - now.time().second()));
  chkLength_->setChecked(timer_.DurationMs() > 0);
  // The length is shown as a time of day counted from midnight: 5,400,000 ms reads 1:30:00. A
  // QTime wraps at 24 hours, so this form holds only lengths below that.
  tmeLength_->setTime(timer_.DurationMs() > 0
                          ? QTime(0, 0).addMSecs(static_cast<int>(timer_.DurationMs()))
                          : QTime(1, 0));
  // The boxes were ticked before toggled was connected, so the fields' first enabled state has to
  // be set by hand.
  tmeStart_->setEnabled(chkStart_->isChecked());
  tmeLength_->setEnabled(chkLength_->isChecked());
  connect(chkStart_, &QCheckBox::toggled, tmeStart_, &QWidget::setEnabled);
  connect(chkLength_, &QCheckBox::toggled, tmeLength_, &QWidget::setEnabled);

  auto* form = new QFormLayout;
  form->addRow(chkStart_, tmeStart_);
  form->addRow(chkLength_, tmeLength_);
  // One sentence a line, unwrapped: the label then never gets narrower than a sentence, and
  // wrapping at the dialog's width left a lone "算。" on the last line.
  auto* note = new QLabel(tr("开始时间已过则为明天。\n时长按录下的声音计算。"), this);

  auto* buttons = new QDialogButtonBox(this);
  QPushButton* ok = buttons->addButton(tr("确定"), QDialogButtonBox::AcceptRole);
  ok->setObjectName(QStringLiteral("cmdOK"));
  // A reset role makes the button box emit neither accepted nor rejected; the click connection
  // below does the work.
  cmdCancelTimer_ = buttons->addButton(tr("取消定时"), QDialogButtonBox::ResetRole);
  cmdCancelTimer_->setObjectName(QStringLiteral("cmdCancelTimer"));
  cmdCancelTimer_->setEnabled(timer_.Armed());
  QPushButton* close = buttons->addButton(tr("关闭"), QDialogButtonBox::RejectRole);
  close->setObjectName(QStringLiteral("cmdClose"));
  connect(ok, &QPushButton::clicked, this, &RecordTimerDialog::Accept);
  connect(cmdCancelTimer_, &QPushButton::clicked, this, &RecordTimerDialog::CancelTimer);
  connect(close, &QPushButton::clicked, this, &QDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(note);
  layout->addWidget(buttons);
}

void RecordTimerDialog::Accept() {
  // Stays empty when the start isn't ticked, which tells Arm there is no start time.
  std::optional<QTime> start;
  if (chkStart_->isChecked()) start = tmeStart_->time();
  // Milliseconds from midnight to the field's time, the reverse of the constructor's conversion:
  // 0:00:30 gives 30,000.
  const int64_t length =
      chkLength_->isChecked() ? QTime(0, 0).msecsTo(tmeLength_->Value()) : 0;
  if (!timer_.Arm(start, length)) timer_.Cancel();  // neither ticked: nothing stays armed
  accept();
}

void RecordTimerDialog::CancelTimer() {
  timer_.Cancel();
  accept();
}
