// 选项 → "快捷键…" on the real window: keys that start, stop and mark a take, bound through the
// desktop portal (a fake one on a bus of the test's own) or X11 key grabs (pressed by xdotool, the
// window hidden in the tray), and the dialog where the desktop offers neither.
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "app/Form1.h"
#include "app/take/TakeController.h"
#include "app/take/TakeMarkers.h"
#include "app/window/ShortcutKeys.h"
#include "platform/desktop/PortalShortcuts.h"
#include "platform/desktop/X11Shortcuts.h"
#include "tests/app/Form1Support.h"
#include "tests/capture/CaptureTestSupport.h"
#include "tests/common/TestSupport.h"
#include "tests/platform/desktop/FakePortalBus.h"

using form1_test::OnNextDialog;
using testing_support::MessageBoxRecorder;
using testing_support::PumpUntil;
using testing_support::TempDir;

namespace {

const bool kAlsaConfig = capture_test::UseAlsaTestConfig();

ShortcutKeys& Keys(Form1& form) { return *form.findChild<ShortcutKeys*>(); }

// The window ready to record from the file device into take.wav, with the shortcuts' backend
// the test gives.
class Shortcuts : public ::testing::Test {
 protected:
  void Ready(ShortcutKeys::Backend backend) {
    ASSERT_TRUE(kAlsaConfig);
    boxes.ignore = testing_support::IsGapNotice;
    ASSERT_TRUE(win.ChooseDevice(capture_test::kFileDeviceName));
    win.ChoosePath(dir / "take.wav");
    Keys(*win.form).setBackend(std::move(backend));
  }
  bool Recording() { return win.form->take().IsRecording(); }
  bool Recorded() { return std::filesystem::file_size(dir / "take.wav") > 44; }
  size_t Markers() { return win.form->take().Markers().All().size(); }

  MessageBoxRecorder boxes;
  TempDir dir;
  form1_test::TestWindow win;
};

TEST_F(Shortcuts, NothingIsBoundOrAskedUntilKeysAreSet) {
  bool asked = false;
  Ready([&] {
    asked = true;
    return std::unique_ptr<platform::GlobalShortcuts>();
  });
  Keys(*win.form).setKeys({});
  EXPECT_FALSE(asked);
  EXPECT_TRUE(Keys(*win.form).Status().isEmpty());
}

TEST_F(Shortcuts, ThePortalsKeysStartStopAndMarkATake) {
  FakePortalBus bus;
  ASSERT_TRUE(bus.running()) << bus.failure();
  Ready([&] { return std::make_unique<platform::PortalShortcuts>(bus.Bus()); });
  ShortcutKeys& keys = Keys(*win.form);
  // Set in the dialog as a person does.
  OnNextDialog([](QDialog& dialog) {
    dialog.findChild<QKeySequenceEdit*>(QStringLiteral("keyToggle"))->setKeySequence(QKeySequence(QStringLiteral("Ctrl+Alt+R")));
    dialog.findChild<QKeySequenceEdit*>(QStringLiteral("keyMark"))->setKeySequence(QKeySequence(QStringLiteral("Meta+F9")));
    dialog.findChild<QPushButton*>(QStringLiteral("cmdOK"))->click();
  });
  win.W<QAction>("mnuShortcuts")->trigger();
  ASSERT_TRUE(PumpUntil([&] { return keys.Status().contains(QStringLiteral("LOGO+m")); }))
      << keys.Status().toStdString();
  EXPECT_TRUE(keys.Status().contains(QStringLiteral("desktop portal")));
  win.form->hide();
  ASSERT_TRUE(bus.Activate(QStringLiteral("toggle")));
  ASSERT_TRUE(PumpUntil([&] { return Recording(); }));
  ASSERT_TRUE(bus.Activate(QStringLiteral("mark")));
  ASSERT_TRUE(PumpUntil([&] { return Markers() == 1; }));
  ASSERT_TRUE(bus.Activate(QStringLiteral("toggle")));
  ASSERT_TRUE(PumpUntil([&] { return !Recording(); }));
  EXPECT_TRUE(Recorded());
  EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(Shortcuts, WithoutAnyWayTheDialogGivesTheCommands) {
  Ready([] { return std::unique_ptr<platform::GlobalShortcuts>(); });
  QString shown;
  OnNextDialog([&](QDialog& dialog) {
    shown = dialog.findChild<QLabel*>(QStringLiteral("lblShortcutStatus"))->text();
    dialog.reject();
  });
  win.W<QAction>("mnuShortcuts")->trigger();
  EXPECT_TRUE(shown.contains(QStringLiteral("vemorra --toggle"))) << shown.toStdString();
  EXPECT_TRUE(shown.contains(QStringLiteral("vemorra --mark"))) << shown.toStdString();
}

// On an X display with a notification area only (the suite runs it so under Xvfb): the window is
// hidden in the tray and xdotool presses the keys.
TEST_F(Shortcuts, X11KeysStartAndStopATakeWhileTheWindowIsHidden) {
  if (!platform::X11Shortcuts::Offered()) GTEST_SKIP() << "not on an X11 display";
  Ready([] { return std::make_unique<platform::X11Shortcuts>(); });
  ShortcutKeys& keys = Keys(*win.form);
  keys.setKeys({{ShortcutKeys::kToggle, "Ctrl+Alt+R"}, {ShortcutKeys::kMark, "Ctrl+Alt+M"}});
  ASSERT_TRUE(PumpUntil([&] { return keys.Status().contains(QStringLiteral("X11")); })) << keys.Status().toStdString();
  win.form->StartHidden();
  ASSERT_TRUE(PumpUntil([&] { return !win.form->isVisible(); }));
  auto press = [](const char* keys) {
    return QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QString::fromLatin1(keys)}) == 0;
  };
  ASSERT_TRUE(press("ctrl+alt+r"));
  ASSERT_TRUE(PumpUntil([&] { return Recording(); }));
  ASSERT_TRUE(press("ctrl+alt+m"));
  ASSERT_TRUE(PumpUntil([&] { return Markers() == 1; }));
  ASSERT_TRUE(press("ctrl+alt+r"));
  ASSERT_TRUE(PumpUntil([&] { return !Recording(); }));
  EXPECT_FALSE(win.form->isVisible());
  EXPECT_TRUE(Recorded());
  EXPECT_TRUE(boxes.boxes.empty());
}

}  // namespace
