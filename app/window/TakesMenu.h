#pragma once
// The 文件 menu's items for takes: "录音列表…" (Ctrl+L) opens the takes window; "添加标记" (Ctrl+M)
// sets a marker in the running take; "在中断处加标记" and "在削波处加标记" switch the take's
// automatic markers on. The window lists the output box's folder and the automatic names' folder.
#include <QObject>

class QAction;
class QLineEdit;
class QMenu;
class QWidget;
class TakeController;
class TakesWindow;

class TakesMenu : public QObject {
  Q_OBJECT

 public:
  TakesMenu(QWidget* window, TakeController& take, const QLineEdit& outputBox);

  void AddMenuItems(QMenu& file);
  // Opens (or raises) the takes window.
  TakesWindow& Open();
  // The window once opened; null before.
  TakesWindow* Window() const { return takes_; }

 private:
  QStringList Folders() const;

  QWidget* window_;
  TakeController& take_;
  const QLineEdit& outputBox_;
  TakesWindow* takes_ = nullptr;  // a child of the window
  QAction* mnuAddMarker_ = nullptr;
};
