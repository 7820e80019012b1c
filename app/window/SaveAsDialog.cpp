/*
 * Runs a modal save dialog that also accepts names of files not yet there, and returns the first
 * selected path.
 */
#include "app/window/SaveAsDialog.h"

#include <QFileDialog>

namespace SaveAsDialog {

QString Ask(QWidget* owner, const QString& filter) {
  QFileDialog dlg(owner);
  dlg.setAcceptMode(QFileDialog::AcceptSave);
  dlg.setFileMode(QFileDialog::AnyFile);
  dlg.setNameFilters(filter.split(QStringLiteral(";;")));
  dlg.setOption(QFileDialog::DontConfirmOverwrite, false);
  if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return {};
  return dlg.selectedFiles().front();
}

}  // namespace SaveAsDialog
