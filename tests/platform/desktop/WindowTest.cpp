/*
 * Each window test passes a lambda through MakeWndProc and records into locals that the lambda
 * holds by reference, so those locals have to live until the window is destroyed. Posted messages
 * are awaited by pumping on the test's own thread, while SendMessage and DestroyWindow run the
 * procedure before they return. The last two tests apply the same record-then-compare pattern to
 * message boxes and the event log.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/system/EventLog.h"
#include "platform/desktop/MessageBox.h"
#include "platform/desktop/Window.h"
#include "tests/common/TestSupport.h"

using namespace platform;
using testing_support::PumpUntil;

namespace {

struct Seen {
  std::vector<UINT> messages;
};

// The fixed answer 42 lets a caller tell this procedure's result from a hook's; seen is held by
// reference and must outlive the window.
HWND MakeRecordingWindow(Seen& seen) {
  return CreateWindowWithProc("t", MakeWndProc([&seen](HWND, UINT m, WPARAM, LPARAM) -> LRESULT {
                                seen.messages.push_back(m);
                                return 42;
                              }));
}

}  // namespace

TEST(Window, PostFromAnotherThreadArrivesOnOwnerThreadInOrder) {
  std::vector<std::pair<UINT, std::thread::id>> got;
  HWND h = CreateWindowWithProc("t", MakeWndProc([&](HWND, UINT m, WPARAM, LPARAM) -> LRESULT {
                                   got.emplace_back(m, std::this_thread::get_id());
                                   return 0;
                                 }));
  std::thread poster([h] {
    for (UINT i = 0; i < 100; ++i) PostMessage(h, WM_USER + i, 0, 0);
  });
  // Joining first puts all 100 posts in the queue before pumping starts, and got needs no lock
  // because the procedure is expected on this thread.
  poster.join();
  ASSERT_TRUE(PumpUntil([&] { return got.size() == 100; }));
  for (UINT i = 0; i < 100; ++i) {
    EXPECT_EQ(got[i].first, WM_USER + i);
    EXPECT_EQ(got[i].second, std::this_thread::get_id());
  }
  DestroyWindow(h);
}

TEST(Window, MessagesPostedBeforeDestroyAreDiscarded) {
  Seen seen;
  HWND h = MakeRecordingWindow(seen);
  PostMessage(h, WM_USER, 0, 0);
  EXPECT_TRUE(DestroyWindow(h));
  // Both teardown messages are there without any pumping, and the WM_USER posted earlier is not
  // among them.
  EXPECT_EQ(seen.messages, (std::vector<UINT>{WM_DESTROY, WM_NCDESTROY}));
  // Pumping gives a leftover WM_USER the chance to arrive, so a size still at 2 means it was
  // dropped and not merely late.
  testing_support::PumpFor(std::chrono::milliseconds(50));
  EXPECT_EQ(seen.messages.size(), 2u);
  EXPECT_FALSE(IsWindow(h));
  EXPECT_FALSE(PostMessage(h, WM_USER, 0, 0));
  EXPECT_FALSE(DestroyWindow(h));
}

TEST(Window, DestroyingRefusesPostsAndTheHandleIsNeverReused) {
  // While WM_DESTROY runs the window still answers sends but takes no posts.
  bool postedWhileDestroying = true;
  // Like the flag above, this starts at the opposite of the expected value, so the test fails if
  // WM_DESTROY never reaches the procedure.
  BOOL stillAWindow = 0;
  HWND h = CreateWindowWithProc("t", MakeWndProc([&](HWND w, UINT m, WPARAM, LPARAM) -> LRESULT {
                                  if (m == WM_DESTROY) {
                                    postedWhileDestroying = PostMessage(w, WM_USER, 0, 0);
                                    stillAWindow = IsWindow(w);
                                  }
                                  return 0;
                                }));
  EXPECT_TRUE(DestroyWindow(h));
  EXPECT_FALSE(postedWhileDestroying);
  EXPECT_TRUE(stillAWindow);
  std::vector<HWND> later;
  for (int i = 0; i < 3; ++i) {
    later.push_back(CreateWindowWithProc("u", nullptr));
    EXPECT_NE(later.back(), h);
  }
  EXPECT_FALSE(IsWindow(h));
  for (HWND w : later) DestroyWindow(w);
}

TEST(Window, SetWindowLongReplacesAndReturnsPrevious) {
  Seen seen;
  HWND h = MakeRecordingWindow(seen);
  WNDPROC previous;
  // The hook reads previous through a reference when it is called, so the SetWindowLong result
  // must be stored there before the first message is sent.
  WNDPROC hook = MakeWndProc([&](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
    return CallWindowProc(previous, w, m, wp, lp) + 1;
  });
  previous = SetWindowLong(h, GWL_WNDPROC, hook);
  ASSERT_TRUE(previous);
  // The recording procedure answers 42 and the hook adds 1.
  EXPECT_EQ(SendMessage(h, WM_USER, 0, 0), 43);
  EXPECT_EQ(SetWindowLong(h, GWL_WNDPROC, previous), hook);
  EXPECT_EQ(SendMessage(h, WM_USER, 0, 0), 42);
  EXPECT_FALSE(SetWindowLong(h, 0, hook));
  DestroyWindow(h);
  EXPECT_FALSE(SetWindowLong(h, GWL_WNDPROC, hook));
  EXPECT_NE(GetLastError(), 0u);
}

TEST(Window, ProcedureReplacedWhileRunningStaysAlive) {
  HWND h = CreateWindowEx(0, "STATIC", "WAVE_IN_WINDOW", 0, 0, 0, 0, 0, 0, 0, AppInstance(), nullptr);
  int calls = 0;
  auto self = std::make_shared<int>(7);
  WNDPROC proc = MakeWndProc([&, self](HWND w, UINT, WPARAM, LPARAM) -> LRESULT {
    ++calls;
    SetWindowLong(w, GWL_WNDPROC, MakeWndProc([](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 5; }));
    return *self;  // still valid: the caller holds the procedure it called
  });
  SetWindowLong(h, GWL_WNDPROC, proc);
  // With the test's own reference gone, only the window side can keep the procedure alive when it
  // replaces itself in mid-call.
  proc.reset();
  EXPECT_EQ(SendMessage(h, WM_USER, 0, 0), 7);
  // The second send reaches the replacement, so calls stays at 1.
  EXPECT_EQ(SendMessage(h, WM_USER, 0, 0), 5);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(GetWindowText(h), "WAVE_IN_WINDOW");
  DWORD tid = 0;
  EXPECT_EQ(GetWindowThreadProcessId(h, &tid), GetCurrentProcessId());
  EXPECT_NE(tid, 0u);
  DestroyWindow(h);
}

TEST(MessageBoxSeam, HandlerSeesEveryBoxAndAnswers) {
  testing_support::MessageBoxRecorder boxes(IDYES);
  EXPECT_EQ(MessageBox(0, "text", "title", MB_YESNO | MB_ICONQUESTION), IDYES);
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].text, "text");
  EXPECT_EQ(boxes.boxes[0].title, "title");
  EXPECT_EQ(boxes.boxes[0].type, MB_YESNO | MB_ICONQUESTION);
}

TEST(EventLogTest, KeepsRecentEntries) {
  // Entries left by earlier tests in the same process would break the exact count below.
  ClearRecentEvents();
  ReportEvent(EventLogType::Error, "WaveInRecorder.test: hello");
  auto events = RecentEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].text, "WaveInRecorder.test: hello");
}
