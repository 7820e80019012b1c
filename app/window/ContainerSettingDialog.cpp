/*
 * Edits the single whole-number setting of a container encoder, with label, unit, range and
 * default taken from the encoder's type. The constructor only reads the encoder; Accept alone
 * writes to it.
 */
#include "app/window/ContainerSettingDialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "app/window/OkCancelButtons.h"
#include "encoding/EncoderContainer.h"

namespace {
QString Q(const char* utf8) { return QString::fromUtf8(utf8); }
}  // namespace

ContainerSettingDialog::ContainerSettingDialog(EncoderContainer& encoder, int channels, QWidget* parent)
    : QDialog(parent), encoder_(encoder) {
  const ContainerType& type = encoder.Type();
  const ContainerSetting& setting = type.setting;
  setObjectName(QStringLiteral("frmContainerSetting"));
  setWindowTitle(QString::fromUtf8(type.name) + tr(" 设置"));

  spnSetting_ = new QSpinBox(this);
  spnSetting_->setObjectName(QStringLiteral("spnSetting"));
  // The range must come before the value: a spin box starts with 0 to 99 and would cut a larger
  // value down.
  spnSetting_->setRange(setting.minimum, setting.maximum);
  // Without this check a setting that has no unit would show a trailing space.
  if (*setting.unit != '\0') spnSetting_->setSuffix(u' ' + QString::fromUtf8(setting.unit));
  spnSetting_->setValue(encoder.SettingFor(channels));

  auto* form = new QFormLayout;
  form->addRow(tr(setting.label) + u':', spnSetting_);
  auto* range = new QLabel(tr("范围 %1–%2,默认 %3。")
                               .arg(setting.minimum)
                               .arg(setting.maximum)
                               .arg(setting.Default(channels)),
                           this);

  const OkCancelButtons buttons = MakeOkCancelButtons(*this);
  // OK goes through Accept, so that the value is stored before the dialog closes.
  connect(buttons.ok, &QPushButton::clicked, this, &ContainerSettingDialog::Accept);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(range);
  layout->addWidget(buttons.box);
}

void ContainerSettingDialog::Accept() {
  // A value typed but not yet committed counts.
  spnSetting_->interpretText();
  // Stored before accept(), so whoever waits for the dialog's result finds the encoder already
  // changed.
  encoder_.setSetting(spnSetting_->value());
  accept();
}
