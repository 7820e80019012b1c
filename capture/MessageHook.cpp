/*
 * Replaces a window's procedure with a closure that runs a handler around the previous one, for
 * the messages listed in two per-window tables. sc_Subclass has to come first, since
 * AddHookMessage and sc_UnSubclass look up the record it registers, and no message reaches the
 * handler until AddHookMessage fills a table. The closure shares ownership of its record, so the
 * record can outlive both the registry entry and the hook. Unhooking, WM_NCDESTROY and the
 * destructor mark the record as shut down, and Release waits until no dispatch through it is
 * running.
 */
#include "capture/MessageHook.h"

#include <new>

#include "platform/desktop/Window.h"
#include "platform/system/EventLog.h"

namespace capture {

using platform::HWND;
using platform::LPARAM;
using platform::LRESULT;
using platform::UINT;
using platform::WPARAM;

bool MessageTable::Contains(UINT msg) const {
  if (count == -1) return true;
  for (int32_t i = 0; i < count; ++i)
    if (messages[size_t(i)] == msg) return true;
  return false;
}

MessageHook::MessageHook(std::string ownerClass, HookHandler ownHandler)
    : ownerClass_(std::move(ownerClass)),
      ownHandler_(std::move(ownHandler)),
      self_(std::make_shared<MessageHook*>(this)) {}

MessageHook::~MessageHook() {
  // From here on the dispatchers' weak owner is expired, so a later WM_NCDESTROY does not reach
  // into a destroyed hook.
  self_.reset();
  if (!registry_) return;
  // Windows that outlive the hook get their own procedures back; nothing calls a handler of a
  // gone owner.
  for (auto& [window, record] : *registry_) {
    record->shutdown = true;
    record->BeforeTable.count = 0;
    record->AfterTable.count = 0;
    if (record->depth == 0) Release(*record);
  }
}

void MessageHook::ReportHookError(const std::string& routine, const std::string& text) {
  const std::string where = ownerClass_ + "." + routine;
  if (errorHandler_) errorHandler_(where, text);
  else platform::ReportEvent(platform::EventLogType::Error, where + ": " + text);
}

bool MessageHook::sc_Subclass(HWND window, int32_t user, HookHandler handler) {
  const char* routine = "sc_Subclass";
  if (!platform::IsWindow(window)) {
    ReportHookError(routine, "Invalid window handle");
    return false;
  }
  // Windows lets a process replace the procedures of its own windows only.
  if (platform::GetWindowThreadProcessId(window, nullptr) != platform::GetCurrentProcessId()) {
    ReportHookError(routine, "Window handle belongs to another process");
    return false;
  }
  if (!handler) handler = ownHandler_;
  if (!handler) {
    ReportHookError(routine, "Callback method not found");
    return false;
  }
  // Created on first use, which lets zMap_hWnd tell "never started" from "unknown window".
  if (!registry_) registry_.emplace();
  std::shared_ptr<HookRecord> record;
  try {
    record = std::make_shared<HookRecord>();
  } catch (const std::bad_alloc&) {
    ReportHookError(routine, "VirtualAlloc failed, error: " + std::to_string(platform::GetLastError()));
    return false;
  }
  // emplace leaves an existing entry alone, so the first hook keeps working when a second is
  // refused.
  if (!registry_->emplace(window, record).second) {
    ReportHookError(routine, "Window handle is already subclassed");
    return false;
  }
  // The record is filled before the procedure is swapped in, because messages may arrive right
  // after that.
  record->window = window;
  record->handler = std::make_shared<const HookHandler>(std::move(handler));
  record->user = user;
  auto dispatcher = MakeDispatcher(record);
  // Kept weakly: the procedure owns the record, and a strong reference back would keep both alive
  // forever.
  record->dispatcher = dispatcher;
  record->previous = platform::SetWindowLong(window, platform::GWL_WNDPROC, dispatcher);
  if (!record->previous) {
    registry_->erase(window);
    ReportHookError(routine, "SetWindowLong failed, error #" + std::to_string(platform::GetLastError()));
    return false;
  }
  return true;
}

void MessageHook::sc_UnSubclass(HWND window) {
  if (!registry_) {
    ReportHookError("sc_UnSubclass", "Window handle isn't subclassed");
    return;
  }
  auto record = zMap_hWnd(window);
  if (!record) return;
  record->shutdown = true;
  // Empty tables stop handler calls at once, even in a dispatch still running, which goes on to
  // the previous procedure as usual.
  zDelMsg(ALL_MESSAGES, record->BeforeTable);
  zDelMsg(ALL_MESSAGES, record->AfterTable);
  registry_->erase(window);
  current_.reset();
  // Outside a dispatch the procedure goes back at once; inside one, when the outermost returns.
  if (record->depth == 0) Release(*record);
}

void MessageHook::AddHookMessage(HWND window, UINT msg, int32_t when) {
  auto record = zMap_hWnd(window);
  if (!record) return;
  // The bits combine: a `when` of 3 enters the message in both tables.
  if (when & 1) zAddMsg(msg, record->BeforeTable);
  if (when & 2) zAddMsg(msg, record->AfterTable);
}

void MessageHook::zAddMsg(UINT msg, MessageTable& table) {
  if (msg == ALL_MESSAGES) {
    table.count = -1;
    return;
  }
  if (table.count == -1) return;  // already takes every message
  if (table.count >= MSG_ENTRIES) {
    ReportHookError("zAddMsg",
                    "Message table overflow. Either increase the value of Const MSG_ENTRIES or use "
                    "ALL_MESSAGES instead of specific message values");
    return;
  }
  for (int32_t i = 0; i < table.count; ++i) {
    UINT& slot = table.messages[size_t(i)];
    // A freed slot is filled before the table grows: adding D to {A, 0, C} gives {A, D, C} with
    // count still 3.
    if (slot == 0) {
      slot = msg;
      return;
    }
    if (slot == msg) return;
  }
  table.messages[size_t(table.count)] = msg;
  ++table.count;
}

void MessageHook::zDelMsg(UINT msg, MessageTable& table) {
  if (msg == ALL_MESSAGES) {
    table.count = 0;
    return;
  }
  for (int32_t i = 0; i < table.count; ++i)
    if (table.messages[size_t(i)] == msg) table.messages[size_t(i)] = 0;
}

std::shared_ptr<HookRecord> MessageHook::zMap_hWnd(HWND window) {
  if (!registry_) {
    ReportHookError("zMap_hWnd", "Subclassing hasn't been started");
    return nullptr;
  }
  auto it = registry_->find(window);
  if (it == registry_->end()) {
    ReportHookError("zMap_hWnd", "Window handle isn't subclassed");
    return nullptr;
  }
  // This is a share in the record too, so unhooking and WM_NCDESTROY clear it along with the
  // registry entry.
  current_ = it->second;
  return current_;
}

std::shared_ptr<const HookRecord> MessageHook::RecordOf(HWND window) const {
  if (!registry_) return nullptr;
  auto it = registry_->find(window);
  return it == registry_->end() ? nullptr : it->second;
}

void MessageHook::Release(HookRecord& record) {
  // A dispatch that ends after shutdown calls this again, so a record already released is left
  // alone.
  if (record.restored) return;
  record.restored = true;
  // Put the previous procedure back only while ours is the window's procedure; a window that
  // is gone, or hooked again by someone else meanwhile, is left as it is.
  auto ours = record.dispatcher.lock();
  if (ours && platform::IsWindow(record.window) && platform::GetWindowProc(record.window) == ours)
    platform::SetWindowLong(record.window, platform::GWL_WNDPROC, record.previous);
  // The record may live on inside a procedure still referenced elsewhere, so it lets go of what it
  // holds now.
  record.previous.reset();
  record.handler = nullptr;
}

platform::WNDPROC MessageHook::MakeDispatcher(std::shared_ptr<HookRecord> record) {
  std::weak_ptr<MessageHook*> owner = self_;
  // The procedure holds the record: it stays valid until the outermost dispatch through it has
  // returned, even when the hook is removed or the window destroyed from inside a handler.
  return platform::MakeWndProc([record, owner](HWND hwnd, UINT msg, WPARAM wParam,
                                               LPARAM lParam) -> LRESULT {
    HookRecord& r = *record;
    // Handlers can send messages to the same window and re-enter: depth then goes 1, 2, 1, 0, and
    // only the return to 0 may release, as the outer dispatch still needs `previous`.
    ++r.depth;
    LRESULT result = 0;
    bool handled = false;
    if (r.BeforeTable.Contains(msg) && r.handler) {
      auto handler = r.handler;  // the handler may unhook and drop the record's reference
      (*handler)(true, handled, result, r.window, msg, wParam, lParam, r.user);
    }
    // A before handler that sets `handled` ends the message here: the previous procedure and the
    // after call are skipped, and its `result` is returned.
    if (!handled) {
      if (r.previous) result = platform::CallWindowProc(r.previous, hwnd, msg, wParam, lParam);
      // The table is read only now, so an unhook during the previous procedure also cancels the
      // after call. The handler sees that procedure's result and may change it.
      if (r.AfterTable.Contains(msg) && r.handler) {
        auto handler = r.handler;
        (*handler)(false, handled, result, r.window, msg, wParam, lParam, r.user);
      }
    }
    // WM_NCDESTROY is the last message a window receives, so the cleanup follows both handler
    // calls.
    if (msg == platform::WM_NCDESTROY && !r.shutdown) {
      // The window is going: its registration goes with it.
      r.shutdown = true;
      r.BeforeTable.count = 0;
      r.AfterTable.count = 0;
      if (auto o = owner.lock()) {
        MessageHook& hook = **o;
        if (hook.registry_) {
          auto it = hook.registry_->find(r.window);
          if (it != hook.registry_->end() && it->second == record) hook.registry_->erase(it);
        }
        if (hook.current_ == record) hook.current_.reset();
      }
    }
    --r.depth;
    if (r.depth == 0 && r.shutdown) Release(r);
    return result;
  });
}

}  // namespace capture
