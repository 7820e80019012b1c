#include "app/Reporter.h"

#include <QWidget>

#include "app/Module1.h"
#include "app/process/CommandLine.h"
#include "app/take/TakeController.h"
#include "platform/desktop/MessageBox.h"
#include "platform/system/AppInfo.h"

Reporter::Reporter(QWidget& window, platform::HWND owner) : QObject(&window), window_(window), owner_(owner) {}

void Reporter::Follow(TakeController& take) {
  connect(&take, &TakeController::failed, this, &Reporter::Show);
  connect(&take, &TakeController::takeEnded, this, [this](const TakeError& error, const QString& lossNotice) {
    if (error) Show(error);
    ShowLossNotice(lossNotice);
  });
}

// Minimized where there is no notification area (a hidden start there), nobody looks at it.
bool Reporter::WindowSeen() const { return window_.isVisible() && !window_.isMinimized(); }

// A minimized window's box waits for the person who brings it back.
bool Reporter::Attended() const { return !commandLine_ && unattended_ == 0 && !closed_ && window_.isVisible(); }

void Reporter::Show(const TakeError& error) {
  if (!error) return;
  if (commandLine_) {
    std::string text = error.FullText();
    // The command line's own way out of the one refusal it can change.
    if (error.kind == TakeErrorKind::OutputExists) text += "\n  用 --overwrite 覆盖 / use --overwrite to replace it";
    CommandLine::Say(QString::fromStdString(text));
    if (error.kind != TakeErrorKind::SecondSourceLost) exitCode_ = 1;
  }
  Present(error.title, error.text, error.detail, error.Icon());
  emit shown(error);
}

void Reporter::ShowLossNotice(const QString& notice) {
  if (notice.isEmpty()) return;
  if (commandLine_) CommandLine::Say(notice);
  Present(platform::AppTitle(), notice.toStdString(), {}, platform::MB_ICONEXCLAMATION);
}

void Reporter::Present(const std::string& title, const std::string& text, const std::string& detail,
                       platform::UINT icon) {
  if (closed_) return;
  if (Attended()) {
    platform::MessageBox(owner_, text, title, icon, detail);
    return;
  }
  Module1::TrayNotify(title, detail.empty() ? text : text + "\n" + detail);
}
