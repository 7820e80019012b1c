#pragma once
// The 确定 and 取消 buttons the window's small dialogs end with, named cmdOK and cmdCancel; 取消
// rejects the dialog, 确定 is the caller's to connect (to accept, or to check first).
class QDialog;
class QDialogButtonBox;
class QPushButton;

struct OkCancelButtons {
  QDialogButtonBox* box;
  QPushButton* ok;
};

OkCancelButtons MakeOkCancelButtons(QDialog& dialog);
