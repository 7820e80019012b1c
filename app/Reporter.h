#pragma once
// How a failure reaches the user, one way for every one of them: it is made and logged where it
// happens (a TakeError with its detail), then shown here, once: in a box with the detail behind
// "显示详细信息…" while a person sees the window; beside the tray icon while nobody does; and for a
// take the command line asked for, on standard error, with the program's exit code. The summary of
// input lost in a take goes the same way. Nothing waits for an answer nobody can give.
#include <QObject>
#include <QString>

#include <string>

#include "app/take/TakeError.h"
#include "platform/system/WinTypes.h"

class QWidget;
class TakeController;

class Reporter : public QObject {
  Q_OBJECT

 public:
  // `window`: the one whose box a person answers; `owner`: its handle.
  Reporter(QWidget& window, platform::HWND owner);

  // Shows what the take reports: the failures it sends and how its takes end.
  void Follow(TakeController& take);
  // A take the command line asked for: nobody answers a box, and what goes wrong is said on
  // standard error and ends the program with 1.
  void setCommandLine(bool on) { commandLine_ = on; }
  // The window is going away: the program's end reports for itself, with no box or notification.
  void WindowClosed() { closed_ = true; }

  // While one lives nobody answers a box (a command from another instance): the tray instead.
  class Unattended {
   public:
    explicit Unattended(Reporter& reporter) : reporter_(reporter) { ++reporter_.unattended_; }
    ~Unattended() { --reporter_.unattended_; }
    Unattended(const Unattended&) = delete;
    Unattended& operator=(const Unattended&) = delete;

   private:
    Reporter& reporter_;
  };

  // The one function that shows a failure.
  void Show(const TakeError& error);
  // The summary of input lost in a take ("录音中有 N 处中断, …").
  void ShowLossNotice(const QString& notice);

  // A person answers the window's boxes.
  bool Attended() const;
  // A person sees the window: shown, and not minimized.
  bool WindowSeen() const;
  // 1 once a failure of the command line's take was said, else 0.
  int ExitCode() const { return exitCode_; }

 signals:
  // After a failure was shown.
  void shown(const TakeError& error);

 private:
  void Present(const std::string& title, const std::string& text, const std::string& detail, platform::UINT icon);

  QWidget& window_;
  platform::HWND owner_;
  bool commandLine_ = false;
  bool closed_ = false;
  int unattended_ = 0;
  int exitCode_ = 0;
};
