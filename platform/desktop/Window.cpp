#include "platform/desktop/Window.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <thread>
#include <unordered_map>

#include <sys/syscall.h>
#include <unistd.h>

namespace platform {
namespace {

constexpr DWORD ERROR_INVALID_WINDOW_HANDLE = 1400;
constexpr DWORD ERROR_INVALID_INDEX = 1413;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;

const QEvent::Type kPostedMessage = static_cast<QEvent::Type>(QEvent::registerEventType());

struct PostedMessage : QEvent {
  PostedMessage(HWND h, UINT m, WPARAM w, LPARAM l)
      : QEvent(kPostedMessage), hwnd(h), msg(m), wParam(w), lParam(l) {}
  HWND hwnd;
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
};

// One per thread that owns windows; delivers posted messages on that thread.
class MessagePump : public QObject {
 public:
  bool event(QEvent* e) override {
    if (e->type() != kPostedMessage) return QObject::event(e);
    auto* m = static_cast<PostedMessage*>(e);
    if (IsWindow(m->hwnd)) SendMessage(m->hwnd, m->msg, m->wParam, m->lParam);
    return true;
  }
};

MessagePump* ThreadPump() {
  thread_local std::unique_ptr<MessagePump> pump;
  if (!pump) pump = std::make_unique<MessagePump>();
  return pump.get();
}

struct WindowRecord {
  std::string name;
  WNDPROC proc;
  MessagePump* pump = nullptr;
  DWORD threadId = 0;
  DWORD processId = 0;
  QPointer<QWidget> widget;
  bool destroying = false;
};

std::mutex g_mutex;
std::unordered_map<HWND, WindowRecord> g_windows;
std::atomic<HWND> g_nextHandle{0x1000};

DWORD CurrentThreadId() { return static_cast<DWORD>(::syscall(SYS_gettid)); }

WNDPROC NullProc() {
  static const WNDPROC proc = MakeWndProc([](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; });
  return proc;
}

HWND Register(const std::string& name, WNDPROC proc, QWidget* widget) {
  WindowRecord rec;
  rec.name = name;
  rec.proc = proc ? std::move(proc) : NullProc();
  rec.pump = ThreadPump();
  rec.threadId = CurrentThreadId();
  rec.processId = GetCurrentProcessId();
  rec.widget = widget;
  HWND h = g_nextHandle.fetch_add(4);
  std::lock_guard lock(g_mutex);
  g_windows.emplace(h, std::move(rec));
  return h;
}

}  // namespace

HWND CreateWindowEx(DWORD, const char*, const char* windowName, DWORD, int, int, int, int, HWND,
                    uintptr_t, HINSTANCE, void*) {
  return Register(windowName ? windowName : "", nullptr, nullptr);
}

HWND CreateWindowWithProc(const std::string& windowName, WNDPROC defaultProc, QWidget* widget) {
  return Register(windowName, std::move(defaultProc), widget);
}

BOOL DestroyWindow(HWND hwnd) {
  {
    std::lock_guard lock(g_mutex);
    auto it = g_windows.find(hwnd);
    if (it == g_windows.end()) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
    if (it->second.destroying) return 1;
    it->second.destroying = true;
  }
  SendMessage(hwnd, WM_DESTROY, 0, 0);
  SendMessage(hwnd, WM_NCDESTROY, 0, 0);
  std::lock_guard lock(g_mutex);
  g_windows.erase(hwnd);
  return 1;
}

BOOL IsWindow(HWND hwnd) {
  std::lock_guard lock(g_mutex);
  return g_windows.count(hwnd) ? 1 : 0;
}

WNDPROC SetWindowLong(HWND hwnd, int index, WNDPROC newProc) {
  if (index != GWL_WNDPROC) {
    SetLastError(ERROR_INVALID_INDEX);
    return nullptr;
  }
  if (!newProc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::lock_guard lock(g_mutex);
  auto it = g_windows.find(hwnd);
  if (it == g_windows.end()) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  WNDPROC previous = std::move(it->second.proc);
  it->second.proc = std::move(newProc);
  return previous;
}

WNDPROC GetWindowProc(HWND hwnd) {
  std::lock_guard lock(g_mutex);
  auto it = g_windows.find(hwnd);
  return it == g_windows.end() ? nullptr : it->second.proc;
}

LRESULT CallWindowProc(const WNDPROC& proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (!proc || !*proc) return 0;
  return (*proc)(hwnd, msg, wParam, lParam);
}

LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  WNDPROC proc = GetWindowProc(hwnd);  // held for the call: the procedure may be replaced meanwhile
  if (!proc) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  return (*proc)(hwnd, msg, wParam, lParam);
}

BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  std::lock_guard lock(g_mutex);
  auto it = g_windows.find(hwnd);
  if (it == g_windows.end() || it->second.destroying) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  QCoreApplication::postEvent(it->second.pump, new PostedMessage(hwnd, msg, wParam, lParam));
  return 1;
}

DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* threadId) {
  std::lock_guard lock(g_mutex);
  auto it = g_windows.find(hwnd);
  if (it == g_windows.end()) {
    if (threadId) *threadId = 0;
    return 0;
  }
  if (threadId) *threadId = it->second.threadId;
  return it->second.processId;
}

DWORD GetCurrentProcessId() { return static_cast<DWORD>(::getpid()); }

QWidget* WidgetFromHandle(HWND hwnd) {
  std::lock_guard lock(g_mutex);
  auto it = g_windows.find(hwnd);
  return it == g_windows.end() ? nullptr : it->second.widget.data();
}

std::string GetWindowText(HWND hwnd) {
  std::lock_guard lock(g_mutex);
  auto it = g_windows.find(hwnd);
  return it == g_windows.end() ? std::string() : it->second.name;
}

HINSTANCE AppInstance() { return 0x400000; }

void SetWindowProcessIdForTesting(HWND hwnd, DWORD processId) {
  std::lock_guard lock(g_mutex);
  auto it = g_windows.find(hwnd);
  if (it != g_windows.end()) it->second.processId = processId;
}

}  // namespace platform
