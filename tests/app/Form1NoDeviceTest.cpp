// The main window on a system without any capture device: no ALSA device is configured, no card
// is present and no sound server answers.
#include <QComboBox>
#include <QPushButton>
#include <QStandardItemModel>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "app/Form1.h"
#include "app/Reporter.h"
#include "app/take/TakeController.h"
#include "platform/system/EventLog.h"
#include "tests/app/Form1Support.h"
#include "tests/common/TestSupport.h"

using form1_test::Q;
using testing_support::MessageBoxRecorder;
using testing_support::PumpUntil;

namespace {

// Before the first ALSA call of the process.
const bool kNoDevices = [] {
  const auto conf = testing_support::SourceDir() / "alsa" / "vemorra-nodevice.conf";
  setenv("ALSA_CONFIG_PATH", conf.c_str(), 1);
  // The socket path does not exist, so a PulseAudio client cannot reach the sound server of the
  // user running the tests.
  setenv("PULSE_SERVER", "unix:/nonexistent/vemorra/native", 1);
  return true;
}();

// Looks for control nodes such as controlC0. If /dev/snd is missing, the error code keeps the
// iterator from throwing, the loop runs zero times and the answer is false.
bool HasSoundCards() {
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/dev/snd", ec))
    if (e.path().filename().string().rfind("controlC", 0) == 0) return true;
  return false;
}

class Form1NoDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kNoDevices);
    // The environment set above does not remove real cards, so the test cannot hold on a machine
    // that has them.
    if (HasSoundCards()) GTEST_SKIP() << "this machine has sound cards";
    form = std::make_unique<Form1>();
    form->setFileDialog([this](QWidget*, const QString&) { return QString::fromStdString((dir / "x.wav").string()); });
    form1_test::Control<QPushButton>(*form, "cmdBrowse")->click();
  }
  MessageBoxRecorder boxes;
  testing_support::TempDir dir;
  // Declared last and so destroyed first, while the folder its file dialog refers to and the
  // message recorder still exist.
  std::unique_ptr<Form1> form;
};

TEST_F(Form1NoDevice, StartRightAwayWaitsForTheScanAndSaysNothingWasFound) {
  // No events processed yet: the scan's result has not been shown.
  form1_test::Control<QPushButton>(*form, "cmdDo")->click();
  // The box is there as soon as click returns, with no pumping in between, so the start itself
  // waited for the scan.
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].text, "没有找到录音设备!");
  EXPECT_FALSE(std::filesystem::exists(dir / "x.wav"));
}

TEST_F(Form1NoDevice, TheListShowsOneDisabledEntry) {
  auto* cboDev = form1_test::Control<QComboBox>(*form, "cboDev");
  ASSERT_TRUE(PumpUntil([&] { return cboDev->count() > 0; }));
  ASSERT_EQ(cboDev->count(), 1);
  EXPECT_EQ(cboDev->itemText(0), Q("没有找到录音设备"));
  // A combo box uses a QStandardItemModel unless given another; the cast reaches the item, which
  // knows whether it is enabled.
  auto* model = qobject_cast<QStandardItemModel*>(cboDev->model());
  ASSERT_NE(model, nullptr);
  EXPECT_FALSE(model->item(0)->isEnabled());
  // The entry is a notice and not a choice: no row is current, and the placeholder puts the same
  // words in the closed box.
  EXPECT_EQ(cboDev->currentIndex(), -1);
  EXPECT_EQ(cboDev->placeholderText(), Q("没有找到录音设备"));
  form1_test::Control<QPushButton>(*form, "cmdDo")->click();
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].text, "没有找到录音设备!");
}

// The one start failure that needs a system without devices, on each face.
TEST(Form1NoDeviceFaces, NothingFoundReachesEachFaceOnceWithItsDetail) {
  ASSERT_TRUE(kNoDevices);
  if (HasSoundCards()) GTEST_SKIP() << "this machine has sound cards";
  testing_support::TempDir dir;
  for (const form1_test::Face face : form1_test::kFaces) {
    form1_test::FacedWindow w(face);
    form1_test::Faces seen;
    // Events are cleared on each pass so that those of the previous face cannot be taken for this
    // one's.
    platform::ClearRecentEvents();
    TakeSettings s;
    s.outputPath = (dir / "x.wav").string();
    // The take is started directly with only an output path set, so every face meets the same
    // failure without a button press.
    w.take().Start(s);
    form1_test::ExpectShownOnce(face, seen, {TakeErrorKind::NoDeviceFound, "提示", "没有找到录音设备!", "the device list is empty"},
                                w.window.form->reporter().ExitCode());
  }
}

}  // namespace
