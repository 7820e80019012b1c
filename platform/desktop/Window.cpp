/*
 * Keeps window records in a shared handle table and routes messages to each record's current
 * procedure. Sending looks the procedure up and runs it on the calling thread; posting queues a Qt
 * event to the pump of the thread that created the window, which then sends it there. Each
 * record's mutex guards its changeable fields and is released before a procedure runs, so a
 * procedure may call back into these functions.
 */
#include "platform/desktop/Window.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <cerrno>
#include <memory>
#include <mutex>
#include <thread>

#include <sys/syscall.h>
#include <unistd.h>

#include "platform/system/HandleTable.h"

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
    // The window may have been destroyed between posting and delivery; its message is then
    // dropped, still counted as handled.
    if (IsWindow(m->hwnd)) SendMessage(m->hwnd, m->msg, m->wParam, m->lParam);
    return true;
  }
};

// A QObject belongs to the thread that creates it, so building the pump here on first use makes Qt
// deliver its events on that thread, provided the thread runs an event loop.
MessagePump* ThreadPump() {
  thread_local std::unique_ptr<MessagePump> pump;
  if (!pump) pump = std::make_unique<MessagePump>();
  return pump.get();
}

// The name, pump, thread and widget are fixed at creation; the rest is guarded by `mutex`.
struct WindowRecord {
  std::string name;
  MessagePump* pump = nullptr;
  DWORD threadId = 0;
  QPointer<QWidget> widget;
  std::mutex mutex;
  WNDPROC proc;
  DWORD processId = 0;
  bool destroying = false;
};

HandleTable<HWND, WindowRecord>& Windows() {
  static HandleTable<HWND, WindowRecord> table(0x1000);
  return table;
}

DWORD CurrentThreadId() { return static_cast<DWORD>(::syscall(SYS_gettid)); }

WNDPROC NullProc() {
  static const WNDPROC proc = MakeWndProc([](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; });
  return proc;
}

// Must run on the thread that is to own the window, since pump and thread id are taken from the
// caller. A null procedure is replaced, so a null from GetWindowProc means an unknown handle.
HWND Register(const std::string& name, WNDPROC proc, QWidget* widget) {
  auto rec = std::make_shared<WindowRecord>();
  rec->name = name;
  rec->proc = proc ? std::move(proc) : NullProc();
  rec->pump = ThreadPump();
  rec->threadId = CurrentThreadId();
  rec->processId = GetCurrentProcessId();
  rec->widget = widget;
  return Windows().Add(std::move(rec));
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
  const auto rec = Windows().Find(hwnd);
  if (!rec) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  {
    std::lock_guard lock(rec->mutex);
    if (rec->destroying) return 1;
    // Set under the lock so that only one caller sends the destroy messages. A nested
    // DestroyWindow from a WM_DESTROY handler returns 1 above, and PostMessage refuses from here
    // on.
    rec->destroying = true;
  }
  SendMessage(hwnd, WM_DESTROY, 0, 0);
  SendMessage(hwnd, WM_NCDESTROY, 0, 0);
  // Removed last: both messages need the handle to resolve to a procedure.
  Windows().RemoveIf(hwnd, [](const WindowRecord&) { return true; });
  return 1;
}

BOOL IsWindow(HWND hwnd) {
  return Windows().Find(hwnd) ? 1 : 0;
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
  const auto rec = Windows().Find(hwnd);
  if (!rec) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  std::lock_guard lock(rec->mutex);
  WNDPROC previous = std::move(rec->proc);
  rec->proc = std::move(newProc);
  // The caller keeps the replaced procedure to pass messages on through CallWindowProc.
  return previous;
}

WNDPROC GetWindowProc(HWND hwnd) {
  const auto rec = Windows().Find(hwnd);
  if (!rec) return nullptr;
  std::lock_guard lock(rec->mutex);
  return rec->proc;
}

// Runs the given procedure, not the window's current one, so a replacement can hand a message to
// its predecessor without calling itself again.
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
  const auto rec = Windows().Find(hwnd);
  if (!rec) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  // Held until the event is queued, so destruction cannot begin between the check and the post. A
  // result of 1 means queued, not yet handled.
  std::lock_guard lock(rec->mutex);
  if (rec->destroying) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  QCoreApplication::postEvent(rec->pump, new PostedMessage(hwnd, msg, wParam, lParam));
  return 1;
}

// The process id is the return value and the thread id goes through the optional pointer; both are
// 0 for an unknown handle.
DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* threadId) {
  const auto rec = Windows().Find(hwnd);
  if (threadId) *threadId = rec ? rec->threadId : 0;
  if (!rec) return 0;
  std::lock_guard lock(rec->mutex);
  return rec->processId;
}

DWORD GetCurrentProcessId() { return static_cast<DWORD>(::getpid()); }

QWidget* WidgetFromHandle(HWND hwnd) {
  const auto rec = Windows().Find(hwnd);
  // The QPointer turns null when the widget is deleted, so a live handle can still give null here.
  return rec ? rec->widget.data() : nullptr;
}

std::string GetWindowText(HWND hwnd) {
  const auto rec = Windows().Find(hwnd);
  return rec ? rec->name : std::string();
}

HINSTANCE AppInstance() { return 0x400000; }

void SetWindowProcessIdForTesting(HWND hwnd, DWORD processId) {
  if (const auto rec = Windows().Find(hwnd)) {
    std::lock_guard lock(rec->mutex);
    rec->processId = processId;
  }
}

}  // namespace platform
