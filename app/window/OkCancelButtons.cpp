/*
 * Makes both buttons with texts from one shared translation context, whichever dialog asks. The
 * dialog owns the box, but no layout holds it yet: the caller has to place it.
 */
#include "app/window/OkCancelButtons.h"

#include <QDialog>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QPushButton>

OkCancelButtons MakeOkCancelButtons(QDialog& dialog) {
  auto* box = new QDialogButtonBox(&dialog);
  QPushButton* ok = box->addButton(QCoreApplication::translate("OkCancelButtons", "确定"), QDialogButtonBox::AcceptRole);
  ok->setObjectName(QStringLiteral("cmdOK"));
  QPushButton* cancel = box->addButton(QCoreApplication::translate("OkCancelButtons", "取消"), QDialogButtonBox::RejectRole);
  cancel->setObjectName(QStringLiteral("cmdCancel"));
  QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
  return {box, ok};
}
