/*
 * Lets the user pick a second source, its layout and two levels, and gives them back as a
 * SecondSource. Each combo box row carries its device number or SourceLayout value as item data,
 * so Choice takes both from the data and not from translated text.
 */
#include "app/window/SecondSourceDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

#include "app/window/OkCancelButtons.h"

namespace {

// The range is set before the value because a new spin box starts at a minimum of 0 and setValue
// clamps: -6 set first would become 0. The parent owns the box.
QDoubleSpinBox* LevelBox(const char* name, double db, QWidget* parent) {
  auto* box = new QDoubleSpinBox(parent);
  box->setObjectName(QString::fromLatin1(name));
  box->setRange(-60.0, 20.0);
  box->setDecimals(1);
  box->setSingleStep(1.0);
  box->setSuffix(QStringLiteral(" dB"));
  box->setValue(db);
  return box;
}

}  // namespace

SecondSourceDialog::SecondSourceDialog(const std::vector<std::pair<int32_t, std::string>>& sources,
                                       const SecondSource& choice, bool fixed, QWidget* parent)
    : QDialog(parent) {
  setObjectName(QStringLiteral("frmSecondSource"));
  setWindowTitle(tr("第二个音源"));
  cboSecond_ = new QComboBox(this);
  cboSecond_->setObjectName(QStringLiteral("cboSecond"));
  cboSecond_->addItem(tr("(无)"), -1);
  for (const auto& [device, name] : sources) cboSecond_->addItem(QString::fromStdString(name), int(device));
  // A device that is not listed gives -1 from findData, and max turns that into row 0, the "(无)"
  // entry.
  cboSecond_->setCurrentIndex(std::max(0, cboSecond_->findData(int(choice.device))));
  cboSecond_->setEnabled(!fixed);
  cboLayout_ = new QComboBox(this);
  cboLayout_->setObjectName(QStringLiteral("cboLayout"));
  cboLayout_->addItem(tr("混合"), int(SourceLayout::Mix));
  cboLayout_->addItem(tr("第一个在左声道, 第二个在右声道"), int(SourceLayout::Split));
  cboLayout_->addItem(tr("两个文件"), int(SourceLayout::Files));
  cboLayout_->setCurrentIndex(cboLayout_->findData(int(choice.layout)));
  spnLevel1_ = LevelBox("spnLevel1", choice.level1Db, this);
  spnLevel2_ = LevelBox("spnLevel2", choice.level2Db, this);

  auto* form = new QFormLayout;
  form->addRow(tr("第二个音源:"), cboSecond_);
  form->addRow(tr("方式:"), cboLayout_);
  form->addRow(tr("第一个音源电平:"), spnLevel1_);
  form->addRow(tr("第二个音源电平:"), spnLevel2_);
  const OkCancelButtons buttons = MakeOkCancelButtons(*this);
  connect(buttons.ok, &QPushButton::clicked, this, &QDialog::accept);
  // Built on the dialog, this becomes the dialog's own layout and takes over form.
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(buttons.box);
}

SecondSource SecondSourceDialog::Choice() const {
  SecondSource choice;
  choice.device = cboSecond_->currentData().toInt();
  // Row 0 carries -1, so its label is not stored as if it were a device name.
  if (choice.device >= 0) choice.deviceName = cboSecond_->currentText().toStdString();
  choice.layout = static_cast<SourceLayout>(cboLayout_->currentData().toInt());
  choice.level1Db = spnLevel1_->value();
  choice.level2Db = spnLevel2_->value();
  return choice;
}
