#pragma once
// A message hook for windows of this process: it replaces a window's procedure with a
// dispatcher that hands chosen messages to a handler before and/or after the window's own
// procedure. Its refusals go to its owner's error handler, which tells the user; without one they
// are logged to the event log. The hook itself shows nothing.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/system/WinTypes.h"

namespace capture {

// before, handled, result, window, message, wParam, lParam, user value
using HookHandler = std::function<void(bool, bool&, platform::LRESULT&, platform::HWND, platform::UINT,
                                       platform::WPARAM, platform::LPARAM, int32_t&)>;

constexpr int32_t MSG_ENTRIES = 32;
constexpr platform::UINT ALL_MESSAGES = 0xFFFFFFFFu;

// A count followed by MSG_ENTRIES messages; count -1 means every message, a slot holding 0 is free.
struct MessageTable {
  int32_t count = 0;
  std::array<platform::UINT, MSG_ENTRIES> messages{};
  bool Contains(platform::UINT msg) const;
};

struct HookRecord {
  platform::HWND window = 0;
  platform::WNDPROC previous;
  std::weak_ptr<const platform::WindowProcFn> dispatcher;  // the procedure that serves it
  // Shared so that a dispatch keeps the handler it called even if the hook is removed inside.
  std::shared_ptr<const HookHandler> handler;
  int32_t user = 0;
  int32_t depth = 0;
  bool shutdown = false;
  bool restored = false;
  MessageTable BeforeTable;
  MessageTable AfterTable;
};

class MessageHook {
 public:
  // Where a refusal happened ("WaveInRecorder.sc_Subclass") and its words.
  using ErrorHandler = std::function<void(const std::string& where, const std::string& text)>;

  // ownerClass names the owner in error reports; ownHandler is used when sc_Subclass gets none.
  explicit MessageHook(std::string ownerClass, HookHandler ownHandler = {});
  ~MessageHook();
  MessageHook(const MessageHook&) = delete;
  MessageHook& operator=(const MessageHook&) = delete;

  bool sc_Subclass(platform::HWND window, int32_t user, HookHandler handler);
  void sc_UnSubclass(platform::HWND window);
  // when: bit value 1 = before table, bit value 2 = after table.
  void AddHookMessage(platform::HWND window, platform::UINT msg, int32_t when);
  void ReportHookError(const std::string& routine, const std::string& text);
  void setErrorHandler(ErrorHandler handler) { errorHandler_ = std::move(handler); }

  // For inspection: the record of a hooked window, null when it is not hooked (no report).
  std::shared_ptr<const HookRecord> RecordOf(platform::HWND window) const;

 private:
  using HookRegistry = std::map<platform::HWND, std::shared_ptr<HookRecord>>;

  void zAddMsg(platform::UINT msg, MessageTable& table);
  void zDelMsg(platform::UINT msg, MessageTable& table);
  std::shared_ptr<HookRecord> zMap_hWnd(platform::HWND window);
  platform::WNDPROC MakeDispatcher(std::shared_ptr<HookRecord> record);
  static void Release(HookRecord& record);

  std::string ownerClass_;
  HookHandler ownHandler_;
  ErrorHandler errorHandler_;
  std::optional<HookRegistry> registry_;
  std::shared_ptr<HookRecord> current_;  // the record found last by zMap_hWnd
  // Lets dispatchers that outlive this object (a window destroyed later) tell it is gone.
  std::shared_ptr<MessageHook*> self_;
};

}  // namespace capture
