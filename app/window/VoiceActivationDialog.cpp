/*
 * Shows voice activation settings in a form and reads them back through Settings(). The
 * constructor copies the given values into the widgets and keeps no reference to them, so the
 * caller has to fetch the result itself. Times are milliseconds in the settings and seconds in the
 * fields.
 */
#include "app/window/VoiceActivationDialog.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <cmath>

#include "app/window/OkCancelButtons.h"

namespace {
QString Q(const char* utf8) { return QString::fromUtf8(utf8); }
}  // namespace

VoiceActivationDialog::VoiceActivationDialog(const VoiceSettings& settings, QWidget* parent)
    : QDialog(parent) {
  setObjectName(QStringLiteral("frmVoice"));
  setWindowTitle(tr("声控录音"));
  chkEnabled_ = new QCheckBox(tr("启用声控录音"), this);
  chkEnabled_->setObjectName(QStringLiteral("chkEnabled"));
  chkEnabled_->setChecked(settings.enabled);
  spnThreshold_ = new QSpinBox(this);
  spnThreshold_->setObjectName(QStringLiteral("spnThreshold"));
  // The range has to be set before the value: a spin box starts with 0 to 99 and would turn -40
  // into 0.
  spnThreshold_->setRange(-60, 0);
  spnThreshold_->setSuffix(QStringLiteral(" dBFS"));
  spnThreshold_->setValue(settings.thresholdDb);
  spnHold_ = new QDoubleSpinBox(this);
  spnHold_->setObjectName(QStringLiteral("spnHold"));
  spnHold_->setRange(0.0, 600.0);
  spnHold_->setDecimals(1);
  spnHold_->setSingleStep(0.5);
  spnHold_->setSuffix(tr(" 秒"));
  // 1500 ms is shown as 1.5. With one decimal, finer values are rounded to a tenth of a second.
  spnHold_->setValue(settings.holdMs / 1000.0);
  spnPreRecord_ = new QDoubleSpinBox(this);
  spnPreRecord_->setObjectName(QStringLiteral("spnPreRecord"));
  spnPreRecord_->setRange(0.0, 10.0);
  spnPreRecord_->setDecimals(1);
  spnPreRecord_->setSingleStep(0.5);
  spnPreRecord_->setSuffix(tr(" 秒"));
  spnPreRecord_->setValue(settings.preRecordMs / 1000.0);

  auto* form = new QFormLayout;
  form->addRow(chkEnabled_);
  form->addRow(tr("阈值:"), spnThreshold_);
  form->addRow(tr("保持时间:"), spnHold_);
  form->addRow(tr("预录时间:"), spnPreRecord_);
  const OkCancelButtons buttons = MakeOkCancelButtons(*this);
  connect(buttons.ok, &QPushButton::clicked, this, &QDialog::accept);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(buttons.box);
}

VoiceSettings VoiceActivationDialog::Settings() const {
  VoiceSettings s;
  s.enabled = chkEnabled_->isChecked();
  s.thresholdDb = spnThreshold_->value();
  // Rounding, not truncation, so a product just below 2300 does not become 2299.
  s.holdMs = static_cast<int>(std::lround(spnHold_->value() * 1000.0));
  s.preRecordMs = static_cast<int>(std::lround(spnPreRecord_->value() * 1000.0));
  return s;
}
