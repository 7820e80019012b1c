/*
 * Checks the tray icon's life on a real window handle: adding it swaps the window's procedure for
 * a hook, clicks on the icon come back as WM_TRAYNOTIFY messages, and removing it restores the
 * procedure. The fixture installs a recording procedure first and the tray hook over it, so a
 * message either is consumed by the hook with result 0 or shows up in the record with a result
 * above 1000. The tests drive the hook by direct call, by SendMessage and by the icon's own
 * signal, which goes through the message queue. The remaining tests need no window and check the
 * tip field's byte layout, the add, modify and delete rules of the icon registry, and whether a
 * notification area is reported.
 */
#include <gtest/gtest.h>

#include <QMenu>
#include <QSystemTrayIcon>
#include <QWidget>

#include <cstdlib>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "app/Module1.h"
#include "platform/desktop/Shell.h"
#include "platform/desktop/Window.h"
#include "tests/common/TestSupport.h"

using namespace platform;
using testing_support::PumpUntil;

namespace {

// Must equal the message number the icon posts; the middle click test compares the two.
constexpr UINT WM_TRAYNOTIFY = 2025;

// A main window with a handle whose own procedure records what reaches it.
class TrayFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    form.resize(200, 100);
    menu.addAction(QStringLiteral("&显示"));
    // The result encodes the message, so a caller can tell a forwarded message (WM_TRAYNOTIFY
    // gives 3025) from one the hook consumed (0). The lambda holds this fixture, so the window
    // must be destroyed while the fixture still exists.
    original = MakeWndProc([this](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
      seen.emplace_back(h, m, w, l);
      return 1000 + static_cast<LRESULT>(m);
    });
    hwnd = CreateWindowWithProc("Vemorra", original, &form);
    // Comes after the window has its recording procedure, because that is the one the hook
    // forwards to and puts back.
    Module1::TrayAdd(form, hwnd, &menu);
  }
  void TearDown() override {
    // Runs after tests that already removed the icon or destroyed the window, so both calls here
    // must tolerate being repeated.
    Module1::TrayRemove();
    menu.hide();
    DestroyWindow(hwnd);
  }

  QWidget form;
  QMenu menu;
  WNDPROC original;
  HWND hwnd = 0;
  std::vector<std::tuple<HWND, UINT, WPARAM, LPARAM>> seen;
};

TEST_F(TrayFixture, AddHooksTheWindowAndShowsAnIcon) {
  EXPECT_NE(GetWindowProc(hwnd), original);
  QSystemTrayIcon* icon = NotifyIconObject(hwnd, 0);
  ASSERT_NE(icon, nullptr);
  EXPECT_TRUE(icon->isVisible());
  EXPECT_FALSE(icon->icon().isNull());
}

TEST_F(TrayFixture, LeftClickRestoresAMinimizedWindow) {
  form.showMinimized();
  ASSERT_TRUE(form.isMinimized());
  // Hiding keeps the minimized state, so the click has to undo both.
  form.hide();  // minimized windows hide behind the icon
  EXPECT_EQ(Module1::TrayWindowProc(hwnd, WM_TRAYNOTIFY, 0, WM_LBUTTONUP), 0);
  EXPECT_TRUE(form.isVisible());
  EXPECT_FALSE(form.isMinimized());
  EXPECT_TRUE(seen.empty());
}

TEST_F(TrayFixture, LeftClickOnAShownWindowLeavesItShown) {
  form.show();
  EXPECT_EQ(SendMessage(hwnd, WM_TRAYNOTIFY, 0, WM_LBUTTONUP), 0);
  EXPECT_TRUE(form.isVisible());
  EXPECT_FALSE(form.isMinimized());
  EXPECT_TRUE(seen.empty());
}

TEST_F(TrayFixture, RightClickPopsUpTheMenu) {
  form.show();
  ASSERT_FALSE(menu.isVisible());
  EXPECT_EQ(SendMessage(hwnd, WM_TRAYNOTIFY, 0, WM_RBUTTONUP), 0);
  EXPECT_TRUE(menu.isVisible());
  EXPECT_TRUE(seen.empty());
}

TEST_F(TrayFixture, EveryOtherMessageIsForwardedWithItsResult) {
  // The hook may consume a message only when number and lParam both match: the first four cases
  // have the right number with another mouse event, the last has WM_LBUTTONUP under another
  // number.
  const std::vector<std::tuple<UINT, WPARAM, LPARAM>> cases = {
      {WM_TRAYNOTIFY, 0, 0x0200},        // mouse move over the icon
      {WM_TRAYNOTIFY, 0, 0x0201},        // left button down
      {WM_TRAYNOTIFY, 0, 0x0203},        // double click
      {WM_TRAYNOTIFY, 7, 0x0204},        // right button down
      {WM_USER, 0xDEAD, -5},             // 514 as lParam of another message
      {WM_SYSCOMMAND, SC_RESTORE, 0},
      {WM_USER + 1, 1, WM_LBUTTONUP},
  };
  for (const auto& [msg, wParam, lParam] : cases) {
    // Keeps the count at one per case and makes seen[0] the current message.
    seen.clear();
    EXPECT_EQ(Module1::TrayWindowProc(hwnd, msg, wParam, lParam), 1000 + static_cast<LRESULT>(msg));
    ASSERT_EQ(seen.size(), 1u) << msg << " " << lParam;
    EXPECT_EQ(seen[0], std::make_tuple(hwnd, msg, wParam, lParam));
  }
  EXPECT_FALSE(menu.isVisible());
}

TEST_F(TrayFixture, IconClicksArriveAsPostedMessages) {
  QSystemTrayIcon* icon = NotifyIconObject(hwnd, 0);
  ASSERT_NE(icon, nullptr);
  form.show();  // shown, then minimized by the user and hidden behind the icon
  testing_support::PumpFor(std::chrono::milliseconds(50));
  form.showMinimized();
  testing_support::PumpFor(std::chrono::milliseconds(50));
  form.hide();
  emit icon->activated(QSystemTrayIcon::Trigger);
  EXPECT_FALSE(form.isVisible());  // posted, not handled inside the click
  ASSERT_TRUE(PumpUntil([&] { return form.isVisible() && !form.isMinimized(); }));

  emit icon->activated(QSystemTrayIcon::Context);
  ASSERT_TRUE(PumpUntil([&] { return menu.isVisible(); }));

  emit icon->activated(QSystemTrayIcon::MiddleClick);
  ASSERT_TRUE(PumpUntil([&] { return !seen.empty(); }));
  // Being the first entry also proves that the left and right clicks before it were consumed, not
  // forwarded.
  EXPECT_EQ(seen[0], std::make_tuple(hwnd, WM_TRAYNOTIFY, WPARAM{0}, LPARAM{0x0208}));
}

TEST_F(TrayFixture, TipIsShownOnTheIcon) {
  Module1::TraySetTip("Vemorra");
  EXPECT_EQ(NotifyIconObject(hwnd, 0)->toolTip(), QStringLiteral("Vemorra"));
  Module1::TraySetTip("录音中 - Vemorra");
  EXPECT_EQ(NotifyIconObject(hwnd, 0)->toolTip(), QStringLiteral("录音中 - Vemorra"));
}

TEST_F(TrayFixture, RemovePutsTheProcedureBackAndTakesTheIconAway) {
  Module1::TrayRemove();
  EXPECT_EQ(GetWindowProc(hwnd), original);
  EXPECT_EQ(NotifyIconObject(hwnd, 0), nullptr);
  form.showMinimized();
  // The full 3025 shows that the original procedure answered, and the window stays minimized
  // because no hook acted.
  EXPECT_EQ(SendMessage(hwnd, WM_TRAYNOTIFY, 0, WM_LBUTTONUP), 1000 + LRESULT{WM_TRAYNOTIFY});
  EXPECT_TRUE(form.isMinimized());
  Module1::TrayRemove();  // a second remove changes nothing
  EXPECT_EQ(GetWindowProc(hwnd), original);
}

// If the second add took the hook itself for the original procedure, forwarding would call itself
// and the remove would put the hook back.
TEST_F(TrayFixture, AddingTwiceHooksOnce) {
  Module1::TrayAdd(form, hwnd, &menu);
  EXPECT_EQ(SendMessage(hwnd, WM_USER, 0, 0), 1000 + LRESULT{WM_USER});
  EXPECT_EQ(seen.size(), 1u);
  Module1::TrayRemove();
  EXPECT_EQ(GetWindowProc(hwnd), original);
}

TEST_F(TrayFixture, RemoveAfterTheWindowIsGoneIsHarmless) {
  DestroyWindow(hwnd);
  Module1::TrayRemove();
  EXPECT_EQ(NotifyIconObject(hwnd, 0), nullptr);
  EXPECT_FALSE(IsWindow(hwnd));
}

// Restoring the original here would cut the later procedure out of the chain. That procedure still
// calls the old hook after the remove, so the hook must stay callable.
TEST_F(TrayFixture, RemoveLeavesALaterHookInPlace) {
  WNDPROC hook = GetWindowProc(hwnd);
  // By value: the later procedure outlives this test's body and runs again when TearDown
  // destroys the window.
  WNDPROC later = MakeWndProc([hook](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    return CallWindowProc(hook, h, m, w, l);
  });
  ASSERT_EQ(SetWindowLong(hwnd, GWL_WNDPROC, later), hook);
  Module1::TrayRemove();
  EXPECT_EQ(GetWindowProc(hwnd), later);
}

// The tip field: text, a NUL, blanks up to 64 bytes; never without its NUL.
TEST(NotifyIconTip, RecordLayout) {
  struct Case {
    std::string text;
    std::string kept;
  };
  // The longest text that fits, as the 64th byte is the NUL.
  const std::string sixtyThree(63, 'x');
  // One byte plus 21 characters of three bytes is 64, one too many. The cut falls on a character
  // boundary, so 1 + 20 * 3 = 61 bytes are kept rather than 63.
  std::string cjk = "a";
  for (int i = 0; i < 21; ++i) cjk += "帮";  // 64 bytes; the 21st character does not fit
  const std::vector<Case> cases = {
      {"Vemorra", "Vemorra"},
      {"", ""},
      {sixtyThree, sixtyThree},
      {sixtyThree + "yz", sixtyThree},
      {cjk, cjk.substr(0, 61)},
  };
  for (const auto& c : cases) {
    NOTIFYICONDATA nid;
    // Filled with a visible letter so that any byte the call leaves unwritten fails the checks
    // below.
    std::memset(nid.szTip, 'Q', sizeof(nid.szTip));
    SetNotifyIconTip(nid, c.text);
    ASSERT_EQ(sizeof(nid.szTip), 64u);
    EXPECT_EQ(NotifyIconTip(nid), c.kept);
    EXPECT_EQ(nid.szTip[c.kept.size()], '\0');
    // Starts behind the NUL: 63 blanks for the empty text, none for a text of 63 bytes.
    for (size_t i = c.kept.size() + 1; i < sizeof(nid.szTip); ++i)
      ASSERT_EQ(nid.szTip[i], ' ') << "byte " << i << " of \"" << c.text << "\"";
  }
}

TEST(NotifyIcon, ModifyAndDeleteOfAnUnknownIconFail) {
  NOTIFYICONDATA nid;
  nid.hWnd = 0x7777777;
  EXPECT_FALSE(Shell_NotifyIconA(NIM_MODIFY, nid));
  EXPECT_FALSE(Shell_NotifyIconA(NIM_DELETE, nid));
  EXPECT_FALSE(Shell_NotifyIconA(99, nid));
  EXPECT_TRUE(Shell_NotifyIconA(NIM_ADD, nid));
  EXPECT_FALSE(Shell_NotifyIconA(NIM_ADD, nid));
  // Also takes the icon out again, so no later test finds it registered.
  EXPECT_TRUE(Shell_NotifyIconA(NIM_DELETE, nid));
}

TEST(NotifyIcon, AvailabilityFollowsTheDesktop) {
  // The offscreen desktop has none; with-notification-area.sh provides one and says so.
  const char* expected = std::getenv("VEMORRA_EXPECT_NOTIFICATION_AREA");
  // An unset variable gives null, which the left operand catches before a string is built from it;
  // any value but 1 also means no area is expected.
  EXPECT_EQ(Module1::TrayAvailable(), expected && std::string(expected) == "1");
}

}  // namespace
