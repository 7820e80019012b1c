#include <gtest/gtest.h>

#include <vector>

#include "capture/MessageHook.h"
#include "platform/system/EventLog.h"
#include "platform/desktop/Window.h"
#include "tests/common/TestSupport.h"

using namespace platform;
using capture::MessageHook;
using testing_support::MessageBoxRecorder;

namespace {

constexpr UINT kMsg = WM_USER + 7;
constexpr UINT kOther = WM_USER + 8;

struct Call {
  bool before;
  UINT msg;
  WPARAM wParam;
};

// A window whose own procedure answers every message with 1000 + wParam and counts its calls.
struct OwnWindow {
  int ownCalls = 0;
  HWND hwnd = CreateWindowWithProc("test", MakeWndProc([this](HWND, UINT, WPARAM w, LPARAM) -> LRESULT {
                                     ++ownCalls;
                                     return 1000 + LRESULT(w);
                                   }));
  ~OwnWindow() { if (IsWindow(hwnd)) DestroyWindow(hwnd); }
};

struct Report {
  std::string where, text;
};

// The hook tells its owner of every refusal and shows nothing itself: the owner's error handler
// gets where and why.
struct HookTest : ::testing::Test {
  MessageBoxRecorder boxes;
  MessageHook hook{"WaveInRecorder"};
  std::vector<Report> reports;
  std::vector<Call> calls;
  capture::HookHandler Recorder() {
    return [this](bool before, bool&, LRESULT&, HWND, UINT msg, WPARAM w, LPARAM, int32_t&) {
      calls.push_back({before, msg, w});
    };
  }
  void SetUp() override {
    ClearRecentEvents();
    hook.setErrorHandler([this](const std::string& where, const std::string& text) { reports.push_back({where, text}); });
  }
  void TearDown() override {
    EXPECT_TRUE(boxes.boxes.empty());
    // Logged by whoever the handler tells, once.
    EXPECT_TRUE(RecentEvents().empty());
  }
  void ExpectReport(const std::string& routine, const std::string& text) {
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().where, "WaveInRecorder." + routine);
    EXPECT_EQ(reports.back().text, text);
  }
};

TEST_F(HookTest, RefusedInstallationsReportTheirReason) {
  OwnWindow foreign;
  SetWindowProcessIdForTesting(foreign.hwnd, GetCurrentProcessId() + 1);
  OwnWindow plain;
  struct Case {
    HWND window;
    bool withHandler;
    const char* text;
  } cases[] = {
      {0xDEAD0, true, "Invalid window handle"},
      {0, true, "Invalid window handle"},
      {foreign.hwnd, true, "Window handle belongs to another process"},
      {plain.hwnd, false, "Callback method not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_FALSE(hook.sc_Subclass(c.window, 0, c.withHandler ? Recorder() : nullptr));
    ExpectReport("sc_Subclass", c.text);
    EXPECT_EQ(hook.RecordOf(c.window), nullptr);
  }
  EXPECT_EQ(reports.size(), 4u);
}

TEST_F(HookTest, SecondInstallationIsRefusedAndTheFirstKeepsWorking) {
  OwnWindow w;
  ASSERT_TRUE(hook.sc_Subclass(w.hwnd, 0, Recorder()));
  hook.AddHookMessage(w.hwnd, kMsg, 2);
  EXPECT_FALSE(hook.sc_Subclass(w.hwnd, 0, Recorder()));
  ExpectReport("sc_Subclass", "Window handle is already subclassed");
  EXPECT_EQ(SendMessage(w.hwnd, kMsg, 5, 0), 1005);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_FALSE(calls[0].before);
  hook.sc_UnSubclass(w.hwnd);
}

TEST_F(HookTest, OperationsBeforeAnyInstallation) {
  OwnWindow w;
  hook.sc_UnSubclass(w.hwnd);
  ExpectReport("sc_UnSubclass", "Window handle isn't subclassed");
  hook.AddHookMessage(w.hwnd, kMsg, 2);
  ExpectReport("zMap_hWnd", "Subclassing hasn't been started");
  // Once the registry exists, an unknown window is named as such.
  OwnWindow other;
  ASSERT_TRUE(hook.sc_Subclass(other.hwnd, 0, Recorder()));
  hook.sc_UnSubclass(w.hwnd);
  ExpectReport("zMap_hWnd", "Window handle isn't subclassed");
  hook.sc_UnSubclass(other.hwnd);
}

TEST_F(HookTest, TableHoldsThirtyTwoMessages) {
  OwnWindow w;
  ASSERT_TRUE(hook.sc_Subclass(w.hwnd, 0, Recorder()));
  for (UINT i = 0; i < 5; ++i) hook.AddHookMessage(w.hwnd, WM_USER + i, 2);
  hook.AddHookMessage(w.hwnd, WM_USER + 3, 2);  // held already: nothing changes
  auto record = hook.RecordOf(w.hwnd);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->AfterTable.count, 5);
  for (UINT i = 5; i < 32; ++i) hook.AddHookMessage(w.hwnd, WM_USER + i, 2);
  EXPECT_EQ(record->AfterTable.count, 32);
  EXPECT_TRUE(reports.empty());

  auto before = record->AfterTable;
  hook.AddHookMessage(w.hwnd, WM_USER + 100, 2);
  ExpectReport("zAddMsg",
               "Message table overflow. Either increase the value of Const MSG_ENTRIES or use "
               "ALL_MESSAGES instead of specific message values");
  EXPECT_EQ(record->AfterTable.count, 32);
  EXPECT_EQ(record->AfterTable.messages, before.messages);
  // A full table reports the overflow even for a message it holds.
  hook.AddHookMessage(w.hwnd, WM_USER + 3, 2);
  EXPECT_EQ(reports.size(), 2u);
  EXPECT_EQ(record->AfterTable.messages, before.messages);
  EXPECT_EQ(record->BeforeTable.count, 0);
  SendMessage(w.hwnd, WM_USER + 100, 0, 0);
  SendMessage(w.hwnd, WM_USER + 31, 0, 0);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].msg, WM_USER + 31);
  hook.sc_UnSubclass(w.hwnd);
}

TEST_F(HookTest, DispatchOrderAndResults) {
  OwnWindow w;
  bool handleBefore = false;
  ASSERT_TRUE(hook.sc_Subclass(w.hwnd, 0, [&](bool before, bool& handled, LRESULT& result, HWND, UINT msg,
                                              WPARAM, LPARAM, int32_t&) {
    calls.push_back({before, msg, 0});
    if (before && handleBefore) {
      handled = true;
      result = 77;
    } else if (!before) {
      result += 1;  // the after step sees and may change the procedure's result
    }
  }));
  hook.AddHookMessage(w.hwnd, kMsg, 3);

  // In neither table: straight to the window's own procedure, its result unchanged.
  EXPECT_EQ(SendMessage(w.hwnd, kOther, 9, 0), 1009);
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(w.ownCalls, 1);

  EXPECT_EQ(SendMessage(w.hwnd, kMsg, 2, 0), 1003);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_TRUE(calls[0].before);
  EXPECT_FALSE(calls[1].before);
  EXPECT_EQ(w.ownCalls, 2);

  calls.clear();
  handleBefore = true;
  EXPECT_EQ(SendMessage(w.hwnd, kMsg, 2, 0), 77);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(w.ownCalls, 2);  // handled before: neither the procedure nor the after step ran
  hook.sc_UnSubclass(w.hwnd);
}

TEST_F(HookTest, NoHandlerCallAfterRemovalEvenForPostedMessages) {
  OwnWindow w;
  WNDPROC own = GetWindowProc(w.hwnd);
  ASSERT_TRUE(hook.sc_Subclass(w.hwnd, 0, Recorder()));
  hook.AddHookMessage(w.hwnd, kMsg, 3);
  PostMessage(w.hwnd, kMsg, 1, 0);
  PostMessage(w.hwnd, kMsg, 2, 0);
  hook.sc_UnSubclass(w.hwnd);
  testing_support::PumpUntil([&] { return w.ownCalls == 2; }, std::chrono::seconds(2));
  EXPECT_EQ(w.ownCalls, 2);
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(GetWindowProc(w.hwnd), own);
  EXPECT_EQ(hook.RecordOf(w.hwnd), nullptr);
  // The window can be hooked again.
  EXPECT_TRUE(hook.sc_Subclass(w.hwnd, 0, Recorder()));
  hook.sc_UnSubclass(w.hwnd);
  EXPECT_TRUE(reports.empty());
}

TEST_F(HookTest, RemovalInsideTheHandlerCompletesWhenTheDispatchEnds) {
  OwnWindow w;
  WNDPROC own = GetWindowProc(w.hwnd);
  int handlerCalls = 0;
  ASSERT_TRUE(hook.sc_Subclass(w.hwnd, 0, [&](bool, bool&, LRESULT& result, HWND hwnd, UINT, WPARAM,
                                              LPARAM, int32_t&) {
    ++handlerCalls;
    hook.sc_UnSubclass(hwnd);
    // Still dispatching: the record stays and messages sent now go on to the old procedure.
    EXPECT_EQ(SendMessage(hwnd, kMsg, 1, 0), 1001);
    EXPECT_NE(GetWindowProc(hwnd), own);
    result = 5;
  }));
  hook.AddHookMessage(w.hwnd, kMsg, 2);
  EXPECT_EQ(SendMessage(w.hwnd, kMsg, 0, 0), 5);
  EXPECT_EQ(handlerCalls, 1);
  EXPECT_EQ(GetWindowProc(w.hwnd), own);
  EXPECT_EQ(SendMessage(w.hwnd, kMsg, 0, 0), 1000);
  EXPECT_EQ(handlerCalls, 1);
}

TEST_F(HookTest, DestroyingTheWindowInsideTheHandlerLeavesNoRecord) {
  OwnWindow w;
  std::vector<UINT> seen;
  ASSERT_TRUE(hook.sc_Subclass(w.hwnd, 0, [&](bool, bool&, LRESULT&, HWND hwnd, UINT msg, WPARAM,
                                              LPARAM, int32_t&) {
    seen.push_back(msg);
    if (msg == kMsg) DestroyWindow(hwnd);
  }));
  hook.AddHookMessage(w.hwnd, capture::ALL_MESSAGES, 2);
  PostMessage(w.hwnd, kMsg, 0, 0);
  PostMessage(w.hwnd, kMsg, 0, 0);  // arrives after the window is gone: discarded
  testing_support::PumpFor(std::chrono::milliseconds(100));
  EXPECT_FALSE(IsWindow(w.hwnd));
  EXPECT_EQ(hook.RecordOf(w.hwnd), nullptr);
  EXPECT_EQ(seen, (std::vector<UINT>{kMsg, WM_DESTROY, WM_NCDESTROY}));
  // The registry has forgotten the window.
  hook.sc_UnSubclass(w.hwnd);
  ExpectReport("zMap_hWnd", "Window handle isn't subclassed");
}

// A hook nobody listens to keeps its refusals in the event log.
TEST(HookWithoutHandler, LogsItsRefusals) {
  MessageBoxRecorder boxes;
  ClearRecentEvents();
  MessageHook hook{"WaveInRecorder"};
  EXPECT_FALSE(hook.sc_Subclass(0, 0, [](bool, bool&, LRESULT&, HWND, UINT, WPARAM, LPARAM, int32_t&) {}));
  const auto events = RecentEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].type, EventLogType::Error);
  EXPECT_EQ(events[0].text, "WaveInRecorder.sc_Subclass: Invalid window handle");
  EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(HookTest, HookGoneBeforeTheWindowGivesTheProcedureBack) {
  OwnWindow w;
  WNDPROC own = GetWindowProc(w.hwnd);
  {
    MessageHook shortLived("WaveInRecorder");
    ASSERT_TRUE(shortLived.sc_Subclass(w.hwnd, 0, Recorder()));
    shortLived.AddHookMessage(w.hwnd, kMsg, 2);
  }
  EXPECT_EQ(GetWindowProc(w.hwnd), own);
  EXPECT_EQ(SendMessage(w.hwnd, kMsg, 0, 0), 1000);
  EXPECT_TRUE(calls.empty());
}

}  // namespace
