#pragma once
// The Save As dialog for the output path: the name filters given ("wav (*.wav);;mp3 (*.mp3)"),
// and the replace question asked by the dialog itself. Empty when cancelled.
#include <QString>

class QWidget;

namespace SaveAsDialog {

QString Ask(QWidget* owner, const QString& filter);

}  // namespace SaveAsDialog
