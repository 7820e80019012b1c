#pragma once
// The notification-area icon of the main window. TrayAdd subclasses the main window's handle
// so that the icon's clicks, posted to it as message 2025, restore the window (left click,
// 514) or pop up the tray menu (context click, 517); TrayRemove puts the kept procedure back
// and takes the icon away.
#include <string>

#include "platform/system/WinTypes.h"

class QWidget;
class QMenu;

namespace Module1 {

void TrayAdd(QWidget& form, platform::HWND hwnd, QMenu* mnuTray);
void TraySetTip(const std::string& text);
void TrayRemove();
platform::LRESULT TrayWindowProc(platform::HWND, platform::UINT, platform::WPARAM, platform::LPARAM);
// A message beside the icon, for a window nobody sees.
void TrayNotify(const std::string& title, const std::string& text);
// False on a desktop without a notification area: the window then stays in the task bar when
// minimized.
bool TrayAvailable();

}  // namespace Module1
