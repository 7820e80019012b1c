#pragma once
// Message boxes. Every box of the program goes through MessageBox, so tests can read and answer
// them by installing a handler; without one a real QMessageBox is shown (modal, the event loop
// keeps running).
#include <functional>
#include <string>

#include "platform/system/WinTypes.h"

namespace platform {

struct MessageBoxRequest {
  HWND owner = 0;
  std::string text;
  std::string title;
  UINT type = MB_OK;
  // Shown behind the box's "显示详细信息…" button: the words of the library that failed.
  std::string detail;
};

using MessageBoxHandler = std::function<int(const MessageBoxRequest&)>;

// Returns IDOK, IDYES, IDNO, ... as the user (or the installed handler) answered.
int MessageBox(HWND owner, const std::string& text, const std::string& title, UINT type,
               const std::string& detail = {});

// Installs a handler for every following box; returns the previous one. An empty handler
// brings back the real dialog.
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);

}  // namespace platform
