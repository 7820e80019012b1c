#pragma once
// The format chooser: a modal dialog with a list of format families ("格式:") and a list of the
// chosen family's formats ("属性:").
#include <QDialog>

#include <vector>

#include "platform/codecs/AcmFormatTable.h"

class QComboBox;

namespace platform {

class AcmFormatChooser : public QDialog {
 public:
  // `formats` in list order; `preselect` is the index of the format shown first (or -1).
  AcmFormatChooser(QWidget* owner, const QString& title, std::vector<AcmFormat> formats, int preselect);
  // The chosen format, valid after the dialog was accepted.
  const AcmFormat& Chosen() const;

 private:
  void ShowFamily(int familyRow);

  std::vector<AcmFormat> formats_;
  std::vector<std::string> families_;  // families that have formats, in list order
  QComboBox* cboFormatTag_;
  QComboBox* cboFormat_;
};

}  // namespace platform
