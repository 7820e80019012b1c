// The window with a FLAC, Opus or Ogg path: the Save As types, the format field and its setting
// dialog, a take into the container, and a full disk during one.
#include "app/Form1.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/take/TakeController.h"
#include "app/take/TakeSettings.h"
#include "app/window/HandsFree.h"
#include "capture/WaveInRecorder.h"
#include "encoding/ContainerTypes.h"
#include "encoding/EncoderContainer.h"
#include "encoding/EncoderWAV.h"
#include "platform/system/AppInfo.h"
#include "tests/app/Form1Support.h"
#include "tests/capture/CaptureTestSupport.h"
#include "tests/common/TestSupport.h"
#include "tests/encoding/AudioTools.h"

using namespace std::chrono_literals;
using form1_test::OnNextDialog;
using form1_test::Q;
using testing_support::MessageBoxRecorder;
using testing_support::PumpUntil;
using testing_support::TempDir;

namespace {

const bool kAlsaConfig = capture_test::UseAlsaTestConfig();
constexpr char kChildPath[] = "VEMORRA_CONTAINER_FULL_DISK_CHILD";

const ContainerType& TypeOf(const char* path) { return *ContainerForPath(path); }


class ContainerWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kAlsaConfig);
    boxes.ignore = testing_support::IsGapNotice;
    ASSERT_TRUE(window.ChooseDevice(capture_test::kFileDeviceName));
  }

  template <typename T>
  T* W(const char* name) {
    return window.W<T>(name);
  }
  void ChoosePath(const std::filesystem::path& path) { window.ChoosePath(path); }
  QString FormatText() { return W<QLineEdit>("txtWAVFmt")->text(); }
  bool Recording() { return window.Recording(); }

  MessageBoxRecorder boxes;
  TempDir dir;
  // The full-disk child records the fixture its parent wrote (its own files are limited).
  const bool fixture_ = [this] {
    if (!std::getenv(kChildPath)) capture_test::UseFixture(dir / "fixture.raw", capture_test::MakeFixtureSamples(1 << 20));
    return true;
  }();
  form1_test::TestWindow window;
  std::unique_ptr<Form1>& form = window.form;
  QStringList& filters = window.filters;  // every filter the Save As dialog was opened with
  std::vector<uint8_t>& delivered = window.delivered;
};

TEST_F(ContainerWindow, SaveAsOffersTheContainersAfterTheWaveTypes) {
  ChoosePath(dir / "a.wav");
  // An MPEG format keeps mp3 alone before the containers; its ending rule leaves their names be.
  const uint8_t mp3Record[30] = {0x55, 0, 2, 0, 0x22, 0x56, 0, 0, 0xE0, 0x1A, 0, 0, 1, 0, 0, 0, 12, 0};
  form->clsEncoder().SetFormat(mp3Record, sizeof mp3Record, "56 kBit/s, 22,050 Hz, Stereo", "MPEG Layer-3");
  form->ShowOutputFormat();
  ChoosePath(dir / "b.flac");
  EXPECT_EQ(W<QLineEdit>("txtFile")->text(), QString::fromStdString((dir / "b.flac").string()));
  ChoosePath(dir / "c.wav");
  EXPECT_EQ(W<QLineEdit>("txtFile")->text(), QString::fromStdString((dir / "c.mp3").string()));
  ASSERT_EQ(filters.size(), 3);
  EXPECT_EQ(filters[0], QStringLiteral("wav (*.wav);;mp3 (*.mp3);;flac (*.flac);;opus (*.opus);;ogg (*.ogg)"));
  EXPECT_EQ(filters[1], QStringLiteral("mp3 (*.mp3);;flac (*.flac);;opus (*.opus);;ogg (*.ogg)"));
  EXPECT_TRUE(boxes.boxes.empty());
}

// The field shows the container's own text for its path, however the path came, and follows the
// rate and the stereo switch without the format chooser; a WAV path shows the chosen format again.
TEST_F(ContainerWindow, FormatFieldFollowsTheContainerPath) {
  form1_test::ModalWatcher chooser;
  const QString wave = FormatText();
  auto* file = W<QLineEdit>("txtFile");
  auto* rate = W<QComboBox>("cboSamplerate");
  auto* stereo = W<QCheckBox>("chkStereo");
  ChoosePath(dir / "take.flac");
  EXPECT_EQ(FormatText(), Q("FLAC - 无损, 44.1 kHz 16 Bit Stereo"));
  file->setText(QString::fromStdString((dir / "take.opus").string()));  // typed
  EXPECT_EQ(FormatText(), Q("Opus - 96 kBit/s, 48 kHz Stereo"));
  stereo->click();
  EXPECT_EQ(FormatText(), Q("Opus - 64 kBit/s, 48 kHz Mono"));
  file->setText(QString::fromStdString((dir / "TAKE.OGA").string()));
  rate->setCurrentIndex(rate->findText(QStringLiteral("22050")));
  form->cboSamplerate_Click();  // as a choice in the list
  EXPECT_EQ(FormatText(), Q("Vorbis - 质量 5, 22.05 kHz Mono"));
  EXPECT_EQ(form->clsEffects().samplerate(), 22050);
  rate->setEditText(QStringLiteral("8000"));  // typed
  EXPECT_EQ(FormatText(), Q("Vorbis - 质量 5, 8 kHz Mono"));
  EXPECT_TRUE(chooser.titles.isEmpty()) << chooser.titles.join(u',').toStdString();
  EXPECT_EQ(form->clsEffects().Channels(), 1);  // the switch still means the input's channels

  file->setText(QString::fromStdString((dir / "take.wav").string()));
  EXPECT_EQ(FormatText(), wave);
  stereo->click();
  EXPECT_EQ(chooser.titles.size(), 1);  // a WAV path asks for its format as before
  EXPECT_TRUE(boxes.boxes.empty());
}

// Settings from the command line, and automatic names, show the container as a typed path does.
TEST_F(ContainerWindow, CommandLineSettingsAndAutomaticNamesShowTheContainer) {
  TakeSettings settings;
  settings.rate = 22050;
  settings.channels = 1;
  settings.outputPath = (dir / "cli.opus").string();
  settings.quality = 48;
  form->ShowSettings(settings);
  EXPECT_EQ(FormatText(), Q("Opus - 48 kBit/s, 48 kHz Mono"));
  EXPECT_EQ(form->take().Container(TypeOf("x.opus")).Setting(), 48);

  // The next take's automatic name keeps the ending, and so the container.
  form->handsFree().setAutoNaming(true);
  W<QPushButton>("cmdDo")->click();
  ASSERT_TRUE(Recording());
  const QString name = W<QLineEdit>("txtFile")->text();
  EXPECT_TRUE(name.endsWith(QStringLiteral(".opus"))) << name.toStdString();
  EXPECT_NE(name, QString::fromStdString(settings.outputPath));
  EXPECT_EQ(FormatText(), Q("Opus - 48 kBit/s, 48 kHz Mono"));
  ASSERT_TRUE(PumpUntil([&] { return delivered.size() > 200000; }));
  W<QPushButton>("cmdDo")->click();
  const auto stream = audio_tools::ProbeStream(name.toStdString());
  EXPECT_EQ(stream.count("codec_name") ? stream.at("codec_name") : "", "opus");
  EXPECT_EQ(stream.count("channels") ? stream.at("channels") : "", "1");
}

// "..." opens the container's one setting; 确定 keeps the choice for later takes, 取消 does not.
TEST_F(ContainerWindow, SettingDialogSetsTheContainersSetting) {
  struct Case {
    const char* file;
    const char* title;
    int minimum, maximum, shown, chosen;
    const char* text;  // the format field afterwards
  } cases[] = {
      {"a.opus", "Opus 设置", 32, 256, 96, 128, "Opus - 128 kBit/s, 48 kHz Stereo"},
      {"a.flac", "FLAC 设置", 0, 8, 5, 8, "FLAC - 无损, 44.1 kHz 16 Bit Stereo"},
      {"a.ogg", "Vorbis 设置", 0, 10, 5, 2, "Vorbis - 质量 2, 44.1 kHz Stereo"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    ChoosePath(dir / c.file);
    EncoderContainer& encoder = form->take().Container(TypeOf(c.file));
    OnNextDialog([&](QDialog& dialog) {
      EXPECT_EQ(dialog.windowTitle(), Q(c.title));
      auto* spin = form1_test::Control<QSpinBox>(dialog, "spnSetting");
      EXPECT_EQ(spin->minimum(), c.minimum);
      EXPECT_EQ(spin->maximum(), c.maximum);
      EXPECT_EQ(spin->value(), c.shown);
      spin->setValue(c.chosen);
      form1_test::Control<QPushButton>(dialog, "cmdOK")->click();
    });
    W<QPushButton>("cmdSelFmt")->click();
    EXPECT_EQ(encoder.Setting(), c.chosen);
    EXPECT_EQ(FormatText(), Q(c.text));

    OnNextDialog([&](QDialog& dialog) {
      auto* spin = form1_test::Control<QSpinBox>(dialog, "spnSetting");
      EXPECT_EQ(spin->value(), c.chosen);
      spin->setValue(c.minimum);
      form1_test::Control<QPushButton>(dialog, "cmdCancel")->click();
    });
    W<QPushButton>("cmdSelFmt")->click();
    EXPECT_EQ(encoder.Setting(), c.chosen);
  }
  EXPECT_TRUE(boxes.boxes.empty());
}

// A FLAC take from the window holds exactly what the device delivered, tagged, with the status
// bar following the file.
TEST_F(ContainerWindow, FlacTakeHoldsEveryDeliveredSample) {
  const auto file = dir / "take.flac";
  ChoosePath(file);
  W<QPushButton>("cmdDo")->click();
  ASSERT_TRUE(Recording());
  ASSERT_TRUE(PumpUntil([&] { return delivered.size() > 400000; }));
  EXPECT_TRUE(PumpUntil([&] { return form->sbarPanelText(1).endsWith(QStringLiteral(" KB")); }))
      << form->sbarPanelText(1).toStdString();
  EXPECT_GT(form->take().OutputBytes(), 0);
  W<QPushButton>("cmdDo")->click();
  ASSERT_FALSE(Recording());
  EXPECT_TRUE(boxes.boxes.empty()) << boxes.boxes[0].text;
  EXPECT_EQ(form->take().LostInputBytes(), 0u);

  const auto stream = audio_tools::ProbeStream(file);
  EXPECT_EQ(stream.at("codec_name"), "flac");
  EXPECT_EQ(stream.at("sample_rate"), "44100");
  EXPECT_EQ(stream.at("channels"), "2");
  const auto decoded = audio_tools::DecodeWithFfmpeg(file, 44100, 2);
  ASSERT_EQ(decoded.size() * 2, delivered.size());
  EXPECT_EQ(std::memcmp(decoded.data(), delivered.data(), delivered.size()), 0);
  const auto tags = audio_tools::ProbeTags(file);
  EXPECT_EQ(tags.count("title") ? tags.at("title") : "", "take");
  EXPECT_EQ(tags.count("comment") ? tags.at("comment") : "", capture_test::kFileDeviceName);
  EXPECT_EQ(tags.count("encoder") ? tags.at("encoder") : "", "Vemorra");
  EXPECT_EQ(tags.count("date") ? tags.at("date").substr(0, 2) : "", "20");
}

// A full disk, for real: a child process whose file size is limited records into the container.
TEST_F(ContainerWindow, FullDiskChild) {
  if (!std::getenv(kChildPath)) GTEST_SKIP() << "runs in the child of FullDiskStopsAContainerTake";
  ChoosePath(std::getenv(kChildPath));
  W<QPushButton>("cmdDo")->click();
  ASSERT_TRUE(PumpUntil([&] { return !boxes.boxes.empty(); }, 30s));
  EXPECT_EQ(boxes.boxes[0].text, "Write error (no disk space left?)!");
  EXPECT_EQ(boxes.boxes[0].title, platform::AppTitle());
  EXPECT_EQ(boxes.boxes[0].type, platform::MB_ICONEXCLAMATION);
  EXPECT_NE(boxes.boxes[0].detail.find("write"), std::string::npos) << boxes.boxes[0].detail;
  EXPECT_FALSE(Recording());
  EXPECT_TRUE(W<QGroupBox>("frmOut")->isEnabled());
  testing_support::PumpFor(100ms);
  EXPECT_EQ(boxes.boxes.size(), 1u);
}

TEST(ContainerFullDisk, StopsTheTakeWithTheWriteErrorAndTheFileDecodes) {
  if (std::getenv(kChildPath)) GTEST_SKIP();
  TempDir dir;
  capture_test::UseFixture(dir / "fixture.raw", capture_test::MakeFixtureSamples(1 << 20));
  for (const ContainerType& type : ContainerTypes()) {
    SCOPED_TRACE(type.name);
    const auto file = dir / ("full" + std::string(type.extensions.front()));
    const rlim_t room = type.codec == platform::ContainerCodec::Flac ? 300000 : 60000;
    EXPECT_EQ(form1_test::RunChildTest("ContainerWindow.FullDiskChild", kChildPath, file, room), 0)
        << "the child's checks failed";
    // What reached the disk ends cleanly and decodes up to the stop.
    EXPECT_LE(std::filesystem::file_size(file), room);
    const auto decoded =
        audio_tools::Run("ffmpeg", {"-v", "error", "-i", file.string(), "-f", "s16le", "-acodec", "pcm_s16le", "-"});
    EXPECT_EQ(decoded.exitCode, 0);
    EXPECT_EQ(decoded.err, "") << "the file does not end cleanly";
    EXPECT_GT(decoded.out.size(), size_t{44100 * 4 / 2});  // more than half a second
  }
}

}  // namespace
