#include "app/Module1.h"

#include <QCursor>
#include <QMenu>
#include <QPointer>
#include <QWidget>

#include "platform/desktop/Shell.h"
#include "platform/desktop/Window.h"

namespace Module1 {
namespace {

constexpr platform::UINT WM_TRAYNOTIFY = 2025;

// The one main window's tray state.
struct TrayState {
  QPointer<QWidget> form;
  QPointer<QMenu> mnuTray;
  platform::HWND hwnd = 0;
  platform::WNDPROC previousProc;  // replaced by the hook; forwarded to and put back
  platform::WNDPROC hookProc;      // ours, to tell whether it is still installed
  platform::NOTIFYICONDATA nid;
};

TrayState& State() {
  static TrayState state;
  return state;
}

}  // namespace

void TrayAdd(QWidget& form, platform::HWND hwnd, QMenu* mnuTray) {
  TrayState& s = State();
  if (s.hookProc) TrayRemove();  // a second add must not hook the hook
  s.form = &form;
  s.mnuTray = mnuTray;
  s.hwnd = hwnd;
  s.hookProc = platform::MakeWndProc(&TrayWindowProc);
  s.previousProc = platform::SetWindowLong(hwnd, platform::GWL_WNDPROC, s.hookProc);
  if (!s.previousProc) s.hookProc.reset();  // not a window: no hook, nothing to put back

  s.nid = platform::NOTIFYICONDATA{};
  s.nid.hWnd = hwnd;
  s.nid.uID = 0;
  s.nid.uFlags = platform::NIF_MESSAGE | platform::NIF_ICON;
  s.nid.uCallbackMessage = WM_TRAYNOTIFY;
  s.nid.hIcon = 0;  // the form's own icon
  platform::Shell_NotifyIconA(platform::NIM_ADD, s.nid);
}

void TraySetTip(const std::string& text) {
  TrayState& s = State();
  platform::SetNotifyIconTip(s.nid, text);
  s.nid.uFlags = platform::NIF_TIP;
  platform::Shell_NotifyIconA(platform::NIM_MODIFY, s.nid);
}

void TrayRemove() {
  TrayState& s = State();
  s.nid.uFlags = 0;
  platform::Shell_NotifyIconA(platform::NIM_DELETE, s.nid);
  // Put the kept procedure back only while ours is the installed one; if the window is gone or
  // somebody hooked it after us, restoring would cut them off.
  if (s.hookProc && platform::GetWindowProc(s.hwnd) == s.hookProc)
    platform::SetWindowLong(s.hwnd, platform::GWL_WNDPROC, s.previousProc);
  s = TrayState{};
}

platform::LRESULT TrayWindowProc(platform::HWND hwnd, platform::UINT msg, platform::WPARAM wParam,
                                 platform::LPARAM lParam) {
  TrayState& s = State();
  if (msg == WM_TRAYNOTIFY && lParam == platform::WM_LBUTTONUP) {
    if (QWidget* form = s.form) {
      if (form->isMinimized()) form->showNormal();
      form->show();
      form->raise();
      form->activateWindow();
    }
    return 0;
  }
  if (msg == WM_TRAYNOTIFY && lParam == platform::WM_RBUTTONUP) {
    if (QMenu* menu = s.mnuTray) menu->popup(QCursor::pos());
    return 0;
  }
  // Keep the procedure alive for the call even if the hook is removed meanwhile.
  const platform::WNDPROC previous = s.previousProc;
  return platform::CallWindowProc(previous, hwnd, msg, wParam, lParam);
}

void TrayNotify(const std::string& title, const std::string& text) {
  const TrayState& s = State();
  platform::ShowNotifyIconMessage(s.nid.hWnd, s.nid.uID, title, text);
}

bool TrayAvailable() { return platform::NotifyAreaAvailable(); }

}  // namespace Module1
