// The tray icon, window states and the tray menu, through the real main window. Runs both on the
// offscreen desktop (no notification area) and on an X display with one.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QIcon>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QSystemTrayIcon>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "app/Form1.h"
#include "app/Module1.h"
#include "app/take/TakeController.h"
#include "capture/WaveInRecorder.h"
#include "platform/desktop/Shell.h"
#include "platform/desktop/Window.h"
#include "tests/app/Form1Support.h"
#include "tests/capture/CaptureTestSupport.h"
#include "tests/common/TestSupport.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::MessageBoxRecorder;
using testing_support::PumpFor;
using testing_support::PumpUntil;
using testing_support::TempDir;

namespace {

const bool kAlsaTestConfig = capture_test::UseAlsaTestConfig();

constexpr platform::UINT WM_TRAYNOTIFY = 2025;

class Form1Tray : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kAlsaTestConfig);
    form = std::make_unique<Form1>();
    form->setFileDialog([this](QWidget*, const QString&) { return chosenPath; });
    ASSERT_TRUE(PumpUntil([&] { return form->isVisible(); }));
    PumpFor(50ms);
  }
  void TearDown() override {
    if (form) form->mnuTray()->hide();
    form.reset();
  }

  QAction* Entry(const char* name) { return form->findChild<QAction*>(QString::fromLatin1(name)); }
  QSystemTrayIcon* Icon() { return platform::NotifyIconObject(form->hWnd(), 0); }

  // Brings the window into a state as the user would, and lets the resize handler run.
  void SetState(Qt::WindowState state) {
    form->setWindowState(state);
    PumpUntil([&] { return form->windowState() == state; }, 2s);
    PumpFor(50ms);
  }

  MessageBoxRecorder boxes;
  std::unique_ptr<Form1> form;
  QString chosenPath;
  TempDir dir;
};

TEST_F(Form1Tray, IconCarriesTheTipFromStartup) {
  QSystemTrayIcon* icon = Icon();
  ASSERT_NE(icon, nullptr);
  EXPECT_TRUE(icon->isVisible());
  EXPECT_EQ(icon->toolTip(), QStringLiteral("Vemorra"));
  EXPECT_FALSE(icon->icon().isNull());
}

TEST_F(Form1Tray, WindowStateDecidesVisibilityAndTrayEntries) {
  const bool tray = Module1::TrayAvailable();
  // Restoring goes through the icon, as the user does.
  auto restore = [&] {
    emit Icon()->activated(QSystemTrayIcon::Trigger);
    PumpUntil([&] { return form->isVisible() && form->windowState() == Qt::WindowNoState; }, 2s);
    PumpFor(50ms);
  };
  struct Step {
    const char* what;
    std::function<void()> act;
    bool visible, restore, help;
  };
  // Without a notification area the minimized window stays in the task bar.
  const Step steps[] = {
      {"minimized", [&] { SetState(Qt::WindowMinimized); }, !tray, true, true},
      {"restored", restore, true, false, true},
      {"maximized", [&] { SetState(Qt::WindowMaximized); }, true, true, false},
      {"minimized from maximized", [&] { SetState(Qt::WindowMinimized); }, !tray, true, true},
  };
  for (const Step& step : steps) {
    step.act();
    EXPECT_EQ(form->isVisible(), step.visible) << step.what << ", notification area " << tray;
    EXPECT_EQ(Entry("mnuTrayRestore")->isEnabled(), step.restore) << step.what;
    EXPECT_EQ(Entry("mnuTraySize")->isEnabled(), step.help) << step.what;
  }
}

TEST_F(Form1Tray, LeftClickOnTheIconBringsBackAMinimizedWindow) {
  SetState(Qt::WindowMinimized);
  emit Icon()->activated(QSystemTrayIcon::Trigger);
  ASSERT_TRUE(PumpUntil([&] { return form->isVisible() && !form->isMinimized(); }));
  PumpFor(50ms);
  EXPECT_FALSE(Entry("mnuTrayRestore")->isEnabled());
  EXPECT_TRUE(Entry("mnuTraySize")->isEnabled());
  // A second click on the shown window leaves it shown.
  emit Icon()->activated(QSystemTrayIcon::Trigger);
  PumpFor(50ms);
  EXPECT_TRUE(form->isVisible());
  EXPECT_FALSE(form->isMinimized());
}

void ExpectPopupWithShowDisabled(Form1& form, QSystemTrayIcon* icon) {
  emit icon->activated(QSystemTrayIcon::Context);
  ASSERT_TRUE(PumpUntil([&] { return form.mnuTray()->isVisible(); }));
  const auto actions = form.mnuTray()->actions();
  ASSERT_EQ(actions.size(), 3);
  EXPECT_EQ(actions[0]->text(), QStringLiteral("&显示"));
  EXPECT_FALSE(actions[0]->isEnabled());
  EXPECT_EQ(actions[1]->text(), QStringLiteral("&帮助"));
  EXPECT_TRUE(actions[1]->isEnabled());
  EXPECT_EQ(actions[2]->text(), QStringLiteral("&退出"));
  EXPECT_TRUE(actions[2]->isEnabled());
}

TEST_F(Form1Tray, RightClickOnTheRestoredWindowOffersHelpAndExitButNotShow) {
  SetState(Qt::WindowMinimized);
  emit Icon()->activated(QSystemTrayIcon::Trigger);
  ASSERT_TRUE(PumpUntil([&] { return form->isVisible() && form->windowState() == Qt::WindowNoState; }));
  PumpFor(50ms);
  ExpectPopupWithShowDisabled(*form, Icon());
}

// The first showing of the window counts as its first resize, so a fresh window in the normal
// state already offers "&显示" disabled.
TEST_F(Form1Tray, RightClickOnTheFreshWindowOffersHelpAndExitButNotShow) {
  ExpectPopupWithShowDisabled(*form, Icon());
}

TEST_F(Form1Tray, ShowEntryRestoresAMinimizedWindow) {
  SetState(Qt::WindowMinimized);
  Entry("mnuTrayRestore")->trigger();
  ASSERT_TRUE(PumpUntil([&] { return form->isVisible() && !form->isMinimized(); }));
}

TEST_F(Form1Tray, WindowIconIsTheProgramsIcon) {
  const QIcon icon(QStringLiteral(":/vemorra/vemorra.svg"));
  ASSERT_FALSE(icon.isNull());
  EXPECT_FALSE(icon.pixmap(32, 32).isNull());
}

TEST_F(Form1Tray, ExitFromTheTrayWhileRecordingCompletesTheFile) {
  const auto fixture = capture_test::MakeFixtureSamples(1 << 20);
  capture_test::UseFixture(dir / "fixture.raw", fixture);
  auto* cboDev = form->findChild<QComboBox*>(QStringLiteral("cboDev"));
  PumpUntil([&] { return cboDev->count() > 0; });  // filled by the background scan
  const int device = cboDev->findText(QString::fromUtf8(capture_test::kFileDeviceName));
  ASSERT_GE(device, 0);
  cboDev->setCurrentIndex(device);
  form->cboDev_Click();
  chosenPath = QString::fromStdString((dir / "exit.wav").string());
  form->findChild<QPushButton*>(QStringLiteral("cmdBrowse"))->click();
  form->findChild<QPushButton*>(QStringLiteral("cmdDo"))->click();
  ASSERT_TRUE(form->clsRecorder().IsRecording()) << (boxes.boxes.empty() ? "" : boxes.boxes[0].text);
  ASSERT_TRUE(PumpUntil([&] { return form->lngElapsedMS() > 0; }));

  SetState(Qt::WindowMinimized);  // recording goes on behind the icon
  ASSERT_TRUE(form->clsRecorder().IsRecording());
  const platform::HWND hwnd = form->hWnd();
  const int32_t bufferSize = form->clsRecorder().BufferSize();
  bool unloaded = false;
  QObject::connect(form.get(), &Form1::unloaded, [&] { unloaded = true; });
  Entry("mnuTrayClose")->trigger();
  ASSERT_TRUE(PumpUntil([&] { return unloaded; }));

  // The icon and the hook went first: a click message reaches the window's own procedure.
  EXPECT_EQ(platform::NotifyIconObject(hwnd, 0), nullptr);
  platform::SendMessage(hwnd, WM_TRAYNOTIFY, 0, platform::WM_LBUTTONUP);
  PumpFor(20ms);
  EXPECT_FALSE(form->isVisible());
  EXPECT_TRUE(boxes.boxes.empty()) << boxes.boxes[0].text;

  // The header states the sizes the file has.
  const auto fileSize = fs::file_size(dir / "exit.wav");
  const auto wav = form1_test::ReadWav(dir / "exit.wav");
  ASSERT_TRUE(wav);
  EXPECT_EQ(wav->riffSize, fileSize - 8);
  EXPECT_EQ(wav->data.size(), wav->dataSize);
  EXPECT_EQ(wav->formatTag, 1);
  ASSERT_GT(wav->dataSize, 0u);
  // The data is the captured input. The file device is not paced and drops what arrives while
  // no buffer is queued, so only the first buffer is sure to be one piece of the fixture.
  const size_t piece = std::min<size_t>(wav->dataSize, size_t(bufferSize));
  const auto* fixtureBytes = reinterpret_cast<const uint8_t*>(fixture.data());
  const auto* fixtureEnd = fixtureBytes + fixture.size() * sizeof(int16_t);
  EXPECT_NE(std::search(fixtureBytes, fixtureEnd, wav->data.begin(), wav->data.begin() + ptrdiff_t(piece)),
            fixtureEnd);

  // A program that nobody here wrote reads it as the recording it is.
  QProcess probe;
  probe.start(QStringLiteral("ffprobe"),
              {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
               QStringLiteral("stream=codec_name,channels,sample_rate,duration_ts"), QStringLiteral("-of"),
               QStringLiteral("default=nw=1"), QString::fromStdString((dir / "exit.wav").string())});
  ASSERT_TRUE(probe.waitForFinished(20000));
  const QString out = QString::fromUtf8(probe.readAllStandardOutput());
  EXPECT_EQ(probe.exitCode(), 0) << probe.readAllStandardError().toStdString();
  EXPECT_TRUE(out.contains(QStringLiteral("codec_name=pcm_s16le"))) << out.toStdString();
  EXPECT_TRUE(out.contains(QStringLiteral("sample_rate=44100"))) << out.toStdString();
  EXPECT_TRUE(out.contains(QStringLiteral("channels=2"))) << out.toStdString();
  EXPECT_TRUE(out.contains(QStringLiteral("duration_ts=%1").arg(wav->dataSize / 4))) << out.toStdString();
}

}  // namespace

// A window nobody sees never waits on a box: what a take would say goes beside the tray icon.
TEST(Form1TrayMessages, AHiddenWindowNotifiesInsteadOfShowingABox) {
  ASSERT_TRUE(kAlsaTestConfig);
  MessageBoxRecorder boxes;
  std::vector<std::pair<std::string, std::string>> notes;
  const auto previous = platform::SetNotifyIconMessageHandler(
      [&](const std::string& title, const std::string& text) { notes.emplace_back(title, text); });
  TempDir dir;
  capture_test::UseFixture(dir / "fixture.raw", capture_test::MakeFixtureSamples(1 << 16));
  {
    Form1 form;
    ASSERT_TRUE(form1_test::ChooseDevice(form, capture_test::kFileDeviceName));
    form.ShowSettings([&] {
      TakeSettings s = form.SettingsFromControls();
      s.outputPath = (dir / "no/such/take.wav").string();  // a folder that is not there
      return s;
    }());
    for (const bool hidden : {true, false}) {
      SCOPED_TRACE(hidden ? "hidden" : "shown");
      hidden ? form.hide() : form.show();
      ASSERT_TRUE(PumpUntil([&] { return form.isVisible() != hidden; }));
      boxes.boxes.clear();
      notes.clear();
      form.cmdDo_Click();
      EXPECT_FALSE(form.take().IsRecording());
      ASSERT_EQ(boxes.boxes.size(), hidden ? 0u : 1u);
      ASSERT_EQ(notes.size(), hidden ? 1u : 0u);
      const std::string text = hidden ? notes[0].second : boxes.boxes[0].text;
      EXPECT_NE(text.find("无法初始化编码器!"), std::string::npos) << text;
      // The library's words go with it: in the box's detailed text, or in the notification.
      const std::string detail = hidden ? notes[0].second : boxes.boxes[0].detail;
      EXPECT_NE(detail.find("open: No such file or directory"), std::string::npos) << detail;
    }
  }
  platform::SetNotifyIconMessageHandler(previous);
}
