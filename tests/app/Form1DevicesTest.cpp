// The main window's device list on a private sound server: filled after the window shows,
// following sinks whose monitors come and go, with the chosen device kept.
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <optional>

#include "app/Form1.h"
#include "capture/WaveInRecorder.h"
#include "tests/app/Form1Support.h"
#include "tests/capture/CaptureTestSupport.h"
#include "tests/capture/SoundServer.h"
#include "tests/common/TestSupport.h"

using capture_test::SoundServer;
using form1_test::Q;
using testing_support::MessageBoxRecorder;
using testing_support::PumpFor;
using testing_support::PumpUntil;

namespace {

// Drives the main window against a private sound server whose null sinks are loaded and unloaded
// while a test runs, and checks that the combo box and the recorder agree on the device. Each test
// pumps events until the monitor of Vemorra-A is listed, chooses it, changes something on the
// server or in the window, and pumps again until the result shows. The server, its sinks and the
// default source must be in place before the form is built. This constant is set during static
// initialisation, so the ALSA test configuration is chosen before any test body runs.
const bool kAlsaConfig = capture_test::UseAlsaTestConfig();

class Form1Devices : public ::testing::TestWithParam<SoundServer::Kind> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kAlsaConfig);
    server = std::make_unique<SoundServer>(GetParam());
    // Only the PipeWire run may be skipped; a PulseAudio server that does not run fails the
    // assertion below.
    if (GetParam() == SoundServer::Kind::PipeWire && !server->running())
      GTEST_SKIP() << "no PipeWire session here: " << server->failure();
    ASSERT_TRUE(server->running()) << server->failure();
    // The module number is kept because unloading it is how two tests take the chosen device away.
    moduleA = server->LoadModule({"module-null-sink", "sink_name=vemorra_a",
                                  "sink_properties=device.description=Vemorra-A"});
    ASSERT_TRUE(moduleA);
    // The default source is another one, so that these names carry no mark.
    ASSERT_TRUE(server->LoadModule({"module-null-sink", "sink_name=vemorra_z",
                                    "sink_properties=device.description=Vemorra-Z"}));
    ASSERT_TRUE(server->WaitForSource("vemorra_a.monitor"));
    ASSERT_TRUE(server->WaitForSource("vemorra_z.monitor"));
    ASSERT_TRUE(server->KeepSinkRunning("vemorra_a"));
    ASSERT_TRUE(server->SetDefaultSource("vemorra_z.monitor")) << server->failure();
    form = std::make_unique<Form1>();
    cboDev = form1_test::Control<QComboBox>(*form, "cboDev");
  }
  void TearDown() override {
    // The form goes first, while its server still runs, so teardown does not look to it like a
    // lost device. A fatal failure in SetUp still leads here, where resetting an empty pointer
    // does nothing.
    form.reset();
    server.reset();
  }
  // The match is exact: "Monitor of Vemorra-A (默认)" does not count as "Monitor of Vemorra-A". If A
  // were the default source, the first wait of every test would run out.
  bool Listed(const char* name) { return cboDev->findText(Q(name)) >= 0; }
  // Streamed onto assertions, so it is evaluated only on failure and shows the list as it stood
  // when the wait ran out.
  std::string Entries() {
    std::string s;
    for (int i = 0; i < cboDev->count(); ++i) s += "\n  " + cboDev->itemText(i).toStdString();
    return s;
  }

  // Built with the fixture, so it is recording before SetUp creates the form.
  MessageBoxRecorder boxes;
  std::unique_ptr<SoundServer> server;
  std::optional<int> moduleA;
  std::unique_ptr<Form1> form;
  QComboBox* cboDev = nullptr;
};

TEST_P(Form1Devices, AMonitorComesAndGoesWhileTheChoiceStays) {
  ASSERT_TRUE(PumpUntil([&] { return Listed("Monitor of Vemorra-A"); })) << Entries();
  const int chosen = cboDev->findText(Q("Monitor of Vemorra-A"));
  cboDev->setCurrentIndex(chosen);
  // setCurrentIndex does not emit activated, which Qt keeps for a choice made by the user, so the
  // test emits it to stand for the click.
  emit cboDev->activated(chosen);
  ASSERT_EQ(form->clsRecorder().SelectedDevice(), chosen);
  const int before = cboDev->count();

  // A sink that comes and goes: the chosen device stays chosen, in the window and in the engine.
  auto module = server->LoadModule({"module-null-sink", "sink_name=vemorra_hot",
                                    "sink_properties=device.description=Vemorra-Hot"});
  ASSERT_TRUE(module);
  EXPECT_TRUE(PumpUntil([&] { return Listed("Monitor of Vemorra-Hot"); }));
  EXPECT_EQ(cboDev->count(), before + 1);
  EXPECT_EQ(cboDev->currentText(), Q("Monitor of Vemorra-A"));
  // A new entry may shift the rows, so the index is read afresh instead of being compared with
  // chosen; the row and the recorder's device number must still match.
  EXPECT_EQ(form->clsRecorder().SelectedDevice(), cboDev->currentIndex());

  ASSERT_TRUE(server->UnloadModule(*module));
  EXPECT_TRUE(PumpUntil([&] { return !Listed("Monitor of Vemorra-Hot"); }));
  EXPECT_EQ(cboDev->count(), before);
  EXPECT_EQ(cboDev->currentText(), Q("Monitor of Vemorra-A"));
  EXPECT_EQ(form->clsRecorder().SelectedDevice(), cboDev->currentIndex());

  // The chosen device itself goes: nothing is chosen any more.
  ASSERT_TRUE(server->UnloadModule(*moduleA));
  EXPECT_TRUE(PumpUntil([&] { return !Listed("Monitor of Vemorra-A"); }));
  EXPECT_EQ(cboDev->currentIndex(), -1);
  // Losing the chosen device while nothing is being recorded must stay silent; only a running take
  // reports it.
  EXPECT_TRUE(boxes.boxes.empty());
}

// The sound server restarts (an update, a crash): the list empties, and comes back with the
// server, the chosen source chosen again.
TEST_P(Form1Devices, TheListAndTheChoiceComeBackWithTheServer) {
  ASSERT_TRUE(PumpUntil([&] { return Listed("Monitor of Vemorra-A"); })) << Entries();
  const int chosen = cboDev->findText(Q("Monitor of Vemorra-A"));
  cboDev->setCurrentIndex(chosen);
  emit cboDev->activated(chosen);
  ASSERT_TRUE(server->RestartPulseServer()) << server->failure();
  ASSERT_TRUE(PumpUntil([&] { return !Listed("Monitor of Vemorra-A"); }, std::chrono::seconds(10))) << Entries();
  EXPECT_EQ(cboDev->currentIndex(), -1);
  // The sink was loaded into the running server and is gone after the restart, so it is loaded
  // again under the same names. The test does not choose it a second time: the window has to do
  // that itself.
  ASSERT_TRUE(server->LoadModule({"module-null-sink", "sink_name=vemorra_a",
                                  "sink_properties=device.description=Vemorra-A"}));
  ASSERT_TRUE(server->WaitForSource("vemorra_a.monitor"));
  // Only the start of the text is compared, because the default source is not set again after the
  // restart and A's entry may now carry the default mark.
  EXPECT_TRUE(PumpUntil([&] { return cboDev->currentText().startsWith(Q("Monitor of Vemorra-A")); },
                        std::chrono::seconds(10)))
      << cboDev->currentText().toStdString() << Entries();
  EXPECT_EQ(form->clsRecorder().SelectedDevice(), cboDev->currentIndex());
  EXPECT_TRUE(boxes.boxes.empty());
}

TEST_P(Form1Devices, TheChoiceStaysWhenItBecomesTheDefaultSource) {
  ASSERT_TRUE(PumpUntil([&] { return Listed("Monitor of Vemorra-A"); })) << Entries();
  const int chosen = cboDev->findText(Q("Monitor of Vemorra-A"));
  cboDev->setCurrentIndex(chosen);
  emit cboDev->activated(chosen);
  ASSERT_TRUE(server->SetDefaultSource("vemorra_a.monitor")) << server->failure();
  // The entry's text changes with the mark, so a choice remembered by its label would be lost
  // here.
  EXPECT_TRUE(PumpUntil([&] { return Listed("Monitor of Vemorra-A (默认)"); })) << Entries();
  EXPECT_EQ(cboDev->currentText(), Q("Monitor of Vemorra-A (默认)"));
  EXPECT_EQ(form->clsRecorder().SelectedDevice(), cboDev->currentIndex());
  EXPECT_TRUE(boxes.boxes.empty());
}

TEST_P(Form1Devices, TheLevelSliderMovesTheChosenSourcesVolume) {
  ASSERT_TRUE(PumpUntil([&] { return Listed("Monitor of Vemorra-A"); })) << Entries();
  const int chosen = cboDev->findText(Q("Monitor of Vemorra-A"));
  cboDev->setCurrentIndex(chosen);
  emit cboDev->activated(chosen);
  auto* lines = form1_test::Control<QComboBox>(*form, "cboRecLine");
  ASSERT_EQ(lines->count(), 1);
  EXPECT_EQ(lines->currentIndex(), 0);
  auto* slider = form1_test::Control<QSlider>(*form, "sldVol");
  // Read before the slider moves, to show that the source not chosen keeps its volume.
  const auto other = server->SourceVolume("vemorra_z.monitor");
  for (int position : {16384, 65535, 0}) {
    slider->setValue(position);
    const auto volume = server->SourceVolume("vemorra_a.monitor");
    ASSERT_TRUE(volume);
    // The slider ends at 65535 and the server's full volume is 65536, so the position is scaled:
    // 65535 gives 65536, 16384 gives 16384.25, rounded to 16384, and 0 stays 0. One step of
    // difference is allowed for rounding.
    EXPECT_NEAR(*volume, std::lround(position * 65536.0 / 65535), 1) << position;
  }
  EXPECT_EQ(server->SourceVolume("vemorra_z.monitor"), other);
}

TEST_P(Form1Devices, NothingChangesWhileRecording) {
  ASSERT_TRUE(PumpUntil([&] { return Listed("Monitor of Vemorra-A"); })) << Entries();
  const int chosen = cboDev->findText(Q("Monitor of Vemorra-A"));
  cboDev->setCurrentIndex(chosen);
  emit cboDev->activated(chosen);
  testing_support::TempDir dir;
  form->setFileDialog([&](QWidget*, const QString&) { return QString::fromStdString((dir / "take.wav").string()); });
  form1_test::Control<QPushButton>(*form, "cmdBrowse")->click();
  auto* cmdDo = form1_test::Control<QPushButton>(*form, "cmdDo");
  cmdDo->click();
  ASSERT_TRUE(form->clsRecorder().IsRecording());
  const int before = cboDev->count();
  ASSERT_TRUE(server->LoadModule({"module-null-sink", "sink_name=vemorra_hot",
                                  "sink_properties=device.description=Vemorra-Hot"}));
  // Once the server is known to have the new source, an unchanged count after the pause means the
  // window held the list back, not that the sink was late.
  ASSERT_TRUE(server->WaitForSource("vemorra_hot.monitor"));
  PumpFor(std::chrono::milliseconds(1500));
  EXPECT_EQ(cboDev->count(), before);
  cmdDo->click();
  ASSERT_FALSE(form->clsRecorder().IsRecording());
  // The change held back during the take must arrive after the stop, without another change on the
  // server.
  EXPECT_TRUE(PumpUntil([&] { return Listed("Monitor of Vemorra-Hot"); }));
  EXPECT_EQ(cboDev->currentText(), Q("Monitor of Vemorra-A"));
  EXPECT_EQ(form->clsRecorder().SelectedDevice(), cboDev->currentIndex());
}

TEST_P(Form1Devices, ASourceThatGoesMidRecordingEndsTheTake) {
  ASSERT_TRUE(PumpUntil([&] { return Listed("Monitor of Vemorra-A"); })) << Entries();
  const int chosen = cboDev->findText(Q("Monitor of Vemorra-A"));
  cboDev->setCurrentIndex(chosen);
  emit cboDev->activated(chosen);
  testing_support::TempDir dir;
  const auto take = dir / "take.wav";
  form->setFileDialog([&](QWidget*, const QString&) { return QString::fromStdString(take.string()); });
  form1_test::Control<QPushButton>(*form, "cmdBrowse")->click();
  form1_test::Control<QPushButton>(*form, "cmdDo")->click();
  ASSERT_TRUE(form->clsRecorder().IsRecording());
  // Some audio must be on disk before the source goes, or the size checks below would have nothing
  // to test. exists comes first because file_size throws for a missing file.
  ASSERT_TRUE(PumpUntil([&] { return std::filesystem::exists(take) && std::filesystem::file_size(take) > 20000; }));
  ASSERT_TRUE(server->UnloadModule(*moduleA));
  ASSERT_TRUE(PumpUntil([&] { return !boxes.boxes.empty(); }));
  EXPECT_EQ(boxes.boxes[0].text, "录音设备已断开!");
  // The box's detailed text names the device and what failed.
  EXPECT_NE(boxes.boxes[0].detail.find("device \""), std::string::npos) << boxes.boxes[0].detail;
  EXPECT_FALSE(form->clsRecorder().IsRecording());
  auto wav = form1_test::ReadWav(take);
  ASSERT_TRUE(wav);
  // The size in the header equals the bytes present, so the file was completed although the device
  // ended the take.
  EXPECT_EQ(wav->dataSize, wav->data.size());
  EXPECT_GT(wav->data.size(), 0u);
  // Once the take has ended, the list follows again.
  EXPECT_TRUE(PumpUntil([&] { return !Listed("Monitor of Vemorra-A"); }));
}

// Each test runs once per server kind, and the kind's name becomes the test's suffix, so it must
// be unique and valid in a GoogleTest name.
INSTANTIATE_TEST_SUITE_P(Servers, Form1Devices,
                         ::testing::Values(SoundServer::Kind::PulseAudio, SoundServer::Kind::PipeWire),
                         [](const auto& info) { return std::string(SoundServer::KindName(info.param)); });

}  // namespace
