#pragma once
// Shell services: the notification-area icon, opening a document or address with the desktop's
// handler, and starting a program from an argument list. Nothing here runs a shell, so an
// argument is never parsed, split or expanded.
#include <functional>
#include <string>
#include <vector>

#include "platform/system/WinTypes.h"

class QSystemTrayIcon;

namespace platform {

// Notification-area icon
constexpr DWORD NIM_ADD = 0;
constexpr DWORD NIM_MODIFY = 1;
constexpr DWORD NIM_DELETE = 2;
constexpr UINT NIF_MESSAGE = 0x1;
constexpr UINT NIF_ICON = 0x2;
constexpr UINT NIF_TIP = 0x4;
constexpr int NOTIFYICON_TIP_BYTES = 64;

// Mouse messages reported through the callback message (lParam).
constexpr LPARAM WM_LBUTTONUP = 0x0202;   // 514: left click on the icon
constexpr LPARAM WM_RBUTTONUP = 0x0205;   // 517: context click on the icon

using HICON = uintptr_t;

struct NOTIFYICONDATA {
  DWORD cbSize = sizeof(NOTIFYICONDATA);
  HWND hWnd = 0;
  UINT uID = 0;
  UINT uFlags = 0;
  UINT uCallbackMessage = 0;
  // 0: the icon of the window's widget (else the application's icon).
  HICON hIcon = 0;
  // 8-bit text (UTF-8 here), ended by a NUL character.
  char szTip[NOTIFYICON_TIP_BYTES] = {};
};

// Fills szTip with text and a NUL character, blank-filled to 64 bytes. Longer text is cut at a
// character boundary so that the NUL always fits.
void SetNotifyIconTip(NOTIFYICONDATA& data, const std::string& text);
std::string NotifyIconTip(const NOTIFYICONDATA& data);

// One icon per (hWnd, uID). A left click posts uCallbackMessage with lParam WM_LBUTTONUP to
// hWnd, a context click the same with WM_RBUTTONUP; wParam is uID. Returns FALSE for an unknown
// message or icon, or when adding an icon that exists. The icon is kept (and appears if a
// notification area shows up later) even where the desktop has none at the moment.
BOOL Shell_NotifyIconA(DWORD message, const NOTIFYICONDATA& data);
// The Qt object behind an icon, or null.
QSystemTrayIcon* NotifyIconObject(HWND hwnd, UINT id);
// A message beside an icon (the desktop's notification), for a window nobody sees: it waits for
// nobody. Tests read them through a handler; without one the icon shows it.
using NotifyIconMessageHandler = std::function<void(const std::string& title, const std::string& text)>;
NotifyIconMessageHandler SetNotifyIconMessageHandler(NotifyIconMessageHandler handler);
void ShowNotifyIconMessage(HWND hwnd, UINT id, const std::string& title, const std::string& text);
bool NotifyAreaAvailable();

// ShellExecute results: above 32 is success.
constexpr uintptr_t SE_ERR_FNF = 2;
constexpr uintptr_t SE_ERR_PNF = 3;
constexpr uintptr_t SE_ERR_NOASSOC = 31;
constexpr uintptr_t SE_OK = 42;
constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOWMINIMIZED = 2;

// Verb "open" (or null): an address with a scheme ("https://...", "mailto:...", "file:...")
// goes to the desktop's URL handler, anything else is a file path (relative to `directory`,
// or to the current directory) opened with its associated program. Parameters and the show
// state are not used. Returns SE_OK, SE_ERR_FNF for a missing file, SE_ERR_NOASSOC when the
// desktop cannot open it or the verb is unknown.
uintptr_t ShellExecuteA(HWND owner, const char* verb, const char* file, const char* parameters,
                        const char* directory, int showCmd);

// The full path of an executable found on PATH (as it is now), or empty.
std::string FindProgram(const std::string& name);
// Starts `program` (a path, or a name looked up on PATH) with exactly these arguments, detached
// from this process. Returns false when it cannot be started; `pid` gets its process id.
bool StartProcess(const std::string& program, const std::vector<std::string>& arguments,
                  int64_t* pid = nullptr);

}  // namespace platform
