#pragma once
// "定时录音": a start time and/or a recording length; 确定 arms the timer, 取消定时 disarms it.
#include <QDialog>

class QCheckBox;
class QPushButton;
class RecordTimer;
class TimeField;

class RecordTimerDialog : public QDialog {
  Q_OBJECT

 public:
  RecordTimerDialog(RecordTimer& timer, QWidget* parent = nullptr);

 private:
  void Accept();
  void CancelTimer();

  RecordTimer& timer_;
  QCheckBox* chkStart_;
  TimeField* tmeStart_;
  QCheckBox* chkLength_;
  TimeField* tmeLength_;
  QPushButton* cmdCancelTimer_;
};
