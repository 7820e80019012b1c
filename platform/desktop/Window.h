#pragma once
// Windows and messages over the Qt event loop: a handle table of window records, each with its
// current procedure and owning thread. PostMessage may be called from any thread and delivers
// on the window's own thread; SendMessage calls the current procedure at once.
#include <string>

#include "platform/system/LastError.h"
#include "platform/system/WinTypes.h"

class QWidget;

namespace platform {

// A window of class "STATIC" (or any other name) whose default procedure does nothing and
// returns 0.
HWND CreateWindowEx(DWORD exStyle, const char* className, const char* windowName, DWORD style,
                    int x, int y, int width, int height, HWND parent, uintptr_t menu,
                    HINSTANCE instance, void* param);
// A window with its own default procedure, optionally tied to the widget that shows it (the
// main window), so that dialogs and message boxes can be owned by it.
HWND CreateWindowWithProc(const std::string& windowName, WNDPROC defaultProc, QWidget* widget = nullptr);
// Sends WM_DESTROY and WM_NCDESTROY through the current procedure, then forgets the handle.
BOOL DestroyWindow(HWND hwnd);
BOOL IsWindow(HWND hwnd);
// Only GWL_WNDPROC is supported. Returns the replaced procedure, or null on failure (last
// error set).
WNDPROC SetWindowLong(HWND hwnd, int index, WNDPROC newProc);
WNDPROC GetWindowProc(HWND hwnd);
LRESULT CallWindowProc(const WNDPROC& proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* threadId);
DWORD GetCurrentProcessId();
QWidget* WidgetFromHandle(HWND hwnd);
std::string GetWindowText(HWND hwnd);

HINSTANCE AppInstance();

// Test support: pretend that a window belongs to another process.
void SetWindowProcessIdForTesting(HWND hwnd, DWORD processId);

}  // namespace platform
