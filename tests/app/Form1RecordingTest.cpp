// Recording through the real main window: the ALSA file device for exact data, a private
// PulseAudio server for the mixer line, the volume and a device that vanishes.
#include "app/Form1.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "capture/WaveInRecorder.h"
#include "effects/clsDSP.h"
#include "encoding/EncoderWAV.h"
#include "platform/system/AppInfo.h"
#include "tests/app/Form1Support.h"
#include "tests/capture/CaptureTestSupport.h"
#include "tests/common/TestSupport.h"

using namespace std::chrono_literals;
using form1_test::ReadWav;
using testing_support::MessageBoxRecorder;
using testing_support::PumpFor;
using testing_support::PumpUntil;
using testing_support::TempDir;

namespace {

const bool kAlsaConfig = capture_test::UseAlsaTestConfig();
constexpr char kWriteErrorChild[] = "VEMORRA_WRITE_ERROR_CHILD";
using form1_test::Q;

// The window with a test device and an output path chosen through its own controls.
class RecordingWindow {
 public:
  explicit RecordingWindow(MessageBoxRecorder& boxes) : boxes_(boxes) {
    form = std::make_unique<Form1>();
    form->setFileDialog([this](QWidget*, const QString&) { return chosen_; });
    // Keep a copy of what the engine delivers, then hand it to the window as before.
    form->clsRecorder().setGotDataHandler([this](std::span<int16_t> buffer, int32_t length) {
      if (form->clsRecorder().IsRecording()) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(buffer.data());
        delivered.insert(delivered.end(), bytes, bytes + length);
      }
      form->GotData(buffer, length);
    });
  }

  template <typename T>
  T* W(const char* name) {
    return form1_test::Control<T>(*form, name);
  }
  bool ChooseDevice(const char* name) {
    auto* cboDev = W<QComboBox>("cboDev");
    PumpUntil([&] { return cboDev->count() > 0; });  // filled by the background scan
    const int index = cboDev->findText(QString::fromUtf8(name));
    if (index < 0) return false;
    cboDev->setCurrentIndex(index);
    emit cboDev->activated(index);
    return true;
  }
  void ChoosePath(const std::filesystem::path& path) {
    chosen_ = QString::fromStdString(path.string());
    W<QPushButton>("cmdBrowse")->click();
  }
  bool Recording() { return W<QPushButton>("cmdDo")->text() == Q("停止录音"); }
  // Waits until the recording has taken at least `bytes`.
  bool RecordAtLeast(int64_t bytes, const std::filesystem::path& file) {
    return PumpUntil([&] {
      std::error_code ec;
      return std::filesystem::file_size(file, ec) >= uint64_t(bytes) && !ec;
    });
  }

  std::unique_ptr<Form1> form;
  std::vector<uint8_t> delivered;  // the recorded bytes of every buffer while recording

 private:
  MessageBoxRecorder& boxes_;
  QString chosen_;
};

std::vector<uint8_t> Bytes(const std::vector<int16_t>& samples, size_t count) {
  std::vector<uint8_t> b(count);
  std::memcpy(b.data(), samples.data(), count);
  return b;
}

class FileDeviceWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kAlsaConfig);
    // The write-error child records the fixture its parent wrote (its own files are limited).
    if (!std::getenv(kWriteErrorChild)) capture_test::UseFixture(dir / "fixture.raw", fixture);
    win = std::make_unique<RecordingWindow>(boxes);
    ASSERT_TRUE(win->ChooseDevice(capture_test::kFileDeviceName));
    win->ChoosePath(file);
  }
  // The file holds exactly the bytes delivered while recording (the device is not paced, so
  // it drops input whenever the ring is empty), the first pass through the ring is the start
  // of the fixture, and the header describes exactly what the file holds.
  // With `cut`, the recording ended on a refused write: the file holds a prefix of the bytes.
  void ExpectDeliveredBytes(size_t minimum = 1, bool cut = false) {
    auto wav = ReadWav(file);
    ASSERT_TRUE(wav);
    EXPECT_EQ(wav->formatTag, 1);
    EXPECT_EQ(wav->channels, 2);
    EXPECT_EQ(wav->samplesPerSec, 44100u);
    EXPECT_EQ(wav->dataSize, wav->data.size());
    EXPECT_EQ(wav->riffSize, std::filesystem::file_size(file) - 8);
    ASSERT_GE(wav->data.size(), minimum);
    if (cut) {
      ASSERT_LE(wav->data.size(), win->delivered.size());
      EXPECT_TRUE(std::equal(wav->data.begin(), wav->data.end(), win->delivered.begin()));
    } else {
      EXPECT_TRUE(wav->data == win->delivered);
    }
    const size_t ringPass = std::min<size_t>(wav->data.size(), 5 * 10240);
    EXPECT_TRUE(std::equal(wav->data.begin(), wav->data.begin() + ptrdiff_t(ringPass),
                           Bytes(fixture, ringPass).begin()));
    win->delivered.clear();
  }

  MessageBoxRecorder boxes;
  TempDir dir;
  std::filesystem::path file = dir / "take.wav";
  std::vector<int16_t> fixture = capture_test::MakeFixtureSamples(1 << 20);
  std::unique_ptr<RecordingWindow> win;
};

TEST_F(FileDeviceWindow, RecordAndStopWriteTheCapturedBytes) {
  win->W<QPushButton>("cmdDo")->click();
  ASSERT_TRUE(win->Recording());
  ASSERT_TRUE(win->RecordAtLeast(100000, file));
  EXPECT_GT(win->form->lngElapsedMS(), 0);
  EXPECT_EQ(win->form->lngBytesPerSec(), 44100 * 4);
  // While recording: the device, path, rate, stereo switch and format button are locked; the
  // line, the volume and the effects are not.
  for (const char* name : {"cboDev", "txtFile", "cmdBrowse", "cboSamplerate", "chkStereo",
                           "cmdSelFmt"})
    EXPECT_FALSE(win->W<QWidget>(name)->isEnabled()) << name;
  for (const char* name : {"cboRecLine", "sldVol", "frmEffects", "chkFX(0)", "cmdFXOpts", "cmdDo"})
    EXPECT_TRUE(win->W<QWidget>(name)->isEnabled()) << name;
  EXPECT_TRUE(win->W<QAction>("mnuFormat")->isEnabled());
  // The status bar shows the growing file and the recorded length.
  EXPECT_TRUE(PumpUntil([&] {
    const QString size = win->form->sbarPanelText(1);
    return size.startsWith(Q("文件大小: ")) &&
           (size.endsWith(QStringLiteral(" KB")) || size.endsWith(QStringLiteral(" MB")));
  })) << win->form->sbarPanelText(1).toStdString();
  EXPECT_TRUE(win->form->sbarPanelText(2).startsWith(Q("长度: 0:")));

  win->W<QPushButton>("cmdDo")->click();
  EXPECT_FALSE(win->Recording());
  EXPECT_EQ(win->form->lngElapsedMS(), 0);
  EXPECT_EQ(win->form->lngBytesPerSec(), 0);
  EXPECT_TRUE(win->W<QGroupBox>("frmInp")->isEnabled());
  EXPECT_TRUE(win->W<QGroupBox>("frmOut")->isEnabled());
  ExpectDeliveredBytes(100000);
  // The shown block is the last buffer delivered: whole capture buffers from the fixture.
  EXPECT_EQ(win->form->intBlock().size(), 5120u);
  PumpFor(60ms);
  EXPECT_EQ(win->form->sbarPanelText(1), Q("文件大小: 0 Bytes"));
  EXPECT_EQ(win->form->sbarPanelText(2), Q("长度: 0:00"));
  EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(FileDeviceWindow, MenuRecordAndPauseAndAnewStartReplacesTheFile) {
  win->W<QAction>("mnuRecord")->trigger();
  ASSERT_TRUE(win->Recording());
  ASSERT_TRUE(win->RecordAtLeast(300000, file));
  win->W<QAction>("mnuPause")->trigger();
  EXPECT_FALSE(win->Recording());
  ExpectDeliveredBytes(300000);

  // Starting again with the same path asks first, then records anew from the button and
  // stops from the menu.
  boxes.answer = platform::IDYES;
  win->W<QPushButton>("cmdDo")->click();
  ASSERT_EQ(boxes.boxes.size(), 1u);
  ASSERT_TRUE(win->Recording());
  PumpFor(5ms);
  win->W<QAction>("mnuRecord")->trigger();
  EXPECT_FALSE(win->Recording());
  ExpectDeliveredBytes();
}

TEST_F(FileDeviceWindow, OverwriteQuestionBothWays) {
  { std::ofstream(file) << "an earlier take"; }
  boxes.answer = platform::IDNO;
  win->W<QPushButton>("cmdDo")->click();
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].text, "输出文件已存在,要覆盖吗?");
  EXPECT_EQ(boxes.boxes[0].title, "提示");
  EXPECT_EQ(boxes.boxes[0].type, platform::MB_YESNO | platform::MB_ICONQUESTION);
  EXPECT_FALSE(win->Recording());
  EXPECT_EQ(testing_support::ReadFileBytes(file),
            std::vector<uint8_t>({'a', 'n', ' ', 'e', 'a', 'r', 'l', 'i', 'e', 'r', ' ', 't',
                                  'a', 'k', 'e'}));

  boxes.answer = platform::IDYES;
  win->W<QPushButton>("cmdDo")->click();
  ASSERT_EQ(boxes.boxes.size(), 2u);
  ASSERT_TRUE(win->Recording());
  ASSERT_TRUE(win->RecordAtLeast(20000, file));
  win->W<QPushButton>("cmdDo")->click();
  ExpectDeliveredBytes(20000);

  // An empty file is no earlier take: no question.
  std::filesystem::resize_file(file, 0);
  win->W<QPushButton>("cmdDo")->click();
  EXPECT_EQ(boxes.boxes.size(), 2u);
  EXPECT_TRUE(win->Recording());
  win->W<QPushButton>("cmdDo")->click();
}

TEST_F(FileDeviceWindow, StartChecksStopTheStartWithTheirMessage) {
  struct Case {
    const char* what;
    const char* rate;
    std::filesystem::path path;
    bool deviceGone;
    const char* message;
  } cases[] = {
      {"empty rate", "", file, false, "取样率无效!"},
      {"rate 0", "0", file, false, "取样率无效!"},
      {"rate above 96000", "96001", file, false, "取样率无效!"},
      {"rate not a number", "44k", file, false, "取样率无效!"},
      {"folder missing", "44100", dir / "missing" / "a.wav", false, "无法初始化编码器!"},
      {"device cannot start", "44100", file, true, "不能启动录音功能!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    boxes.boxes.clear();
    std::filesystem::remove(file);
    win->W<QComboBox>("cboSamplerate")->setEditText(QString::fromLatin1(c.rate));
    win->ChoosePath(c.path);
    if (c.deviceGone) setenv("VEMORRA_CAPTURE_FIXTURE", (dir / "gone.raw").c_str(), 1);
    win->W<QPushButton>("cmdDo")->click();
    capture_test::UseFixture(dir / "fixture.raw", fixture);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, c.message);
    EXPECT_EQ(boxes.boxes[0].title, "提示");
    EXPECT_EQ(boxes.boxes[0].type, platform::MB_ICONEXCLAMATION);
    EXPECT_FALSE(win->Recording());
    EXPECT_TRUE(win->W<QGroupBox>("frmInp")->isEnabled());
    EXPECT_TRUE(win->W<QGroupBox>("frmOut")->isEnabled());
    EXPECT_FALSE(win->form->clsRecorder().IsRecording());
    if (std::string(c.message) == "取样率无效!") {
      EXPECT_FALSE(std::filesystem::exists(file));  // nothing is created
    }
  }
  // A failed start leaves a complete, empty file; the next press tries everything again.
  auto wav = ReadWav(file);
  ASSERT_TRUE(wav);
  EXPECT_EQ(wav->dataSize, 0u);
  boxes.boxes.clear();
  boxes.answer = platform::IDYES;
  win->W<QPushButton>("cmdDo")->click();
  EXPECT_TRUE(win->Recording());
  win->W<QPushButton>("cmdDo")->click();
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].text, "输出文件已存在,要覆盖吗?");
}

TEST_F(FileDeviceWindow, EveryBufferAdds58msAt44100Stereo) {
  win->W<QPushButton>("cmdDo")->click();
  ASSERT_TRUE(win->Recording());
  std::vector<int16_t> buffer(5120, 0);
  const int32_t start = win->form->lngElapsedMS();
  for (int i = 1; i <= 5; ++i) {
    win->form->GotData(std::span<int16_t>(buffer), 10240);
    EXPECT_EQ(win->form->lngElapsedMS(), start + 58 * i);
  }
  win->W<QPushButton>("cmdDo")->click();
}

TEST_F(FileDeviceWindow, ClosingWhileRecordingCompletesTheFile) {
  bool unloaded = false;
  QObject::connect(win->form.get(), &Form1::unloaded, [&] { unloaded = true; });
  win->W<QPushButton>("cmdDo")->click();
  ASSERT_TRUE(win->RecordAtLeast(50000, file));
  EXPECT_TRUE(win->form->close());
  EXPECT_TRUE(unloaded);
  ExpectDeliveredBytes(50000);
  PumpFor(60ms);  // the display timer is stopped with the recorder gone
  win.reset();
  EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(FileDeviceWindow, SizeLimitStopsAndCompletesTheFile) {
  win->form->clsEncoder().setFileSizeLimitForTesting(200000);
  win->W<QPushButton>("cmdDo")->click();
  ASSERT_TRUE(PumpUntil([&] { return !boxes.boxes.empty(); }));
  EXPECT_EQ(boxes.boxes[0].text, "WAV file size limit (4 GB) reached!");
  EXPECT_EQ(boxes.boxes[0].title, platform::AppTitle());
  EXPECT_EQ(boxes.boxes[0].type, platform::MB_ICONEXCLAMATION);
  EXPECT_FALSE(win->Recording());
  EXPECT_FALSE(win->form->clsRecorder().IsRecording());
  EXPECT_LE(std::filesystem::file_size(file), 200000u);
  ExpectDeliveredBytes(100000, true);
  PumpFor(100ms);
  EXPECT_EQ(boxes.boxes.size(), 1u);
}

// A full disk, for real: the recording runs in a child process whose file size is limited.
constexpr rlim_t kFileLimit = 150000;

TEST_F(FileDeviceWindow, WriteErrorChild) {
  if (!std::getenv(kWriteErrorChild)) GTEST_SKIP() << "runs in the child of WriteErrorStops";
  file = std::getenv(kWriteErrorChild);
  win->ChoosePath(file);
  win->W<QPushButton>("cmdDo")->click();
  ASSERT_TRUE(PumpUntil([&] { return !boxes.boxes.empty(); }));
  EXPECT_EQ(boxes.boxes[0].text, "Write error (no disk space left?)!");
  EXPECT_EQ(boxes.boxes[0].title, platform::AppTitle());
  EXPECT_EQ(boxes.boxes[0].type, platform::MB_ICONEXCLAMATION);
  EXPECT_FALSE(win->Recording());
  EXPECT_TRUE(win->W<QGroupBox>("frmOut")->isEnabled());
  PumpFor(100ms);
  EXPECT_EQ(boxes.boxes.size(), 1u);
  ExpectDeliveredBytes(100000, true);
}

TEST(Form1WriteError, FullDiskStopsTheRecordingAndCompletesTheFile) {
  if (std::getenv(kWriteErrorChild)) GTEST_SKIP();
  TempDir dir;
  const auto file = dir / "full.wav";
  const auto fixture = capture_test::MakeFixtureSamples(1 << 20);
  capture_test::UseFixture(dir / "fixture.raw", fixture);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);  // a short write, not a killed process
    rlimit limit{kFileLimit, kFileLimit};
    setrlimit(RLIMIT_FSIZE, &limit);
    setenv(kWriteErrorChild, file.c_str(), 1);
    execl("/proc/self/exe", "test_app_form1", "--gtest_filter=FileDeviceWindow.WriteErrorChild",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the child's checks failed";
  // What reached the disk is a complete file.
  auto wav = ReadWav(file);
  ASSERT_TRUE(wav);
  EXPECT_EQ(wav->dataSize, wav->data.size());
  EXPECT_GT(wav->data.size(), 100000u);
  EXPECT_LE(std::filesystem::file_size(file), kFileLimit);
}

// ---------------------------------------------------------------------------------------------
// The virtual sound card: record lines with a capture-source choice and volumes.

class CardWindow : public FileDeviceWindow {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kAlsaConfig);
    capture_test::UseFixture(dir / "fixture.raw", fixture);
    win = std::make_unique<RecordingWindow>(boxes);
  }
  QStringList Lines() {
    QStringList names;
    auto* lines = win->W<QComboBox>("cboRecLine");
    for (int i = 0; i < lines->count(); ++i) names << lines->itemText(i);
    return names;
  }
};

TEST_F(CardWindow, DeviceLineAndVolumeThenRecordAndStop) {
  ASSERT_TRUE(win->ChooseDevice(capture_test::kCardDeviceName));
  auto* lines = win->W<QComboBox>("cboRecLine");
  auto* slider = win->W<QSlider>("sldVol");
  WaveInRecorder& recorder = win->form->clsRecorder();
  ASSERT_EQ(Lines().size(), 3);
  EXPECT_EQ(lines->currentIndex(), recorder.SelectedMixerLine());
  EXPECT_EQ(slider->value(), recorder.MixerLineVolume());

  const int cd = int(Lines().indexOf(QStringLiteral("CD")));
  ASSERT_GE(cd, 0);
  lines->setCurrentIndex(cd);
  emit lines->activated(cd);
  EXPECT_EQ(recorder.SelectedMixerLine(), cd);
  EXPECT_EQ(slider->value(), recorder.MixerLineVolume());
  slider->setValue(20000);
  EXPECT_EQ(win->W<QLabel>("lblVolPer")->text(), QStringLiteral("30%"));
  EXPECT_NEAR(recorder.MixerLineVolume(), 20000, 300);  // the card's own steps

  // Choosing the device again refills the list and shows the line the mixer records from.
  ASSERT_TRUE(win->ChooseDevice(capture_test::kCardDeviceName));
  EXPECT_EQ(Lines().size(), 3);
  EXPECT_EQ(lines->currentIndex(), cd);

  win->ChoosePath(file);
  win->W<QPushButton>("cmdDo")->click();
  ASSERT_TRUE(win->Recording());
  ASSERT_TRUE(win->RecordAtLeast(100000, file));
  win->W<QPushButton>("cmdDo")->click();
  ExpectDeliveredBytes(100000);
  EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(CardWindow, DeviceAndLineFailuresAreReported) {
  ASSERT_TRUE(win->ChooseDevice(capture_test::kNoMuxDeviceName));
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].text, "Couldn't select mixer line!");
  EXPECT_EQ(boxes.boxes[0].title, platform::AppTitle());
  EXPECT_EQ(boxes.boxes[0].type, platform::MB_ICONEXCLAMATION);
  EXPECT_EQ(Lines().size(), 2);  // the lines stay listed, the slider shows the engine's volume
  EXPECT_EQ(win->W<QSlider>("sldVol")->value(), win->form->clsRecorder().MixerLineVolume());

  boxes.boxes.clear();
  ASSERT_TRUE(win->ChooseDevice(capture_test::kNoMixerDeviceName));
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].text, "Couldn't select device!");
  EXPECT_EQ(boxes.boxes[0].title, platform::AppTitle());
  EXPECT_TRUE(Lines().isEmpty());
  EXPECT_EQ(win->W<QComboBox>("cboDev")->currentText(),
            QString::fromUtf8(capture_test::kNoMixerDeviceName));
}

// ---------------------------------------------------------------------------------------------
// A sound server with a mixer: line, volume, and the device vanishing mid-recording.

class PulseWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kAlsaConfig);
    ASSERT_TRUE(pulse.running()) << "PulseAudio daemon did not start";
    win = std::make_unique<RecordingWindow>(boxes);
    ASSERT_TRUE(win->ChooseDevice(capture_test::kPulseDeviceName));
    win->ChoosePath(file);
  }
  capture_test::PulseDaemon pulse;
  MessageBoxRecorder boxes;
  TempDir dir;
  std::filesystem::path file = dir / "pulse.wav";
  std::unique_ptr<RecordingWindow> win;
};

TEST_F(PulseWindow, LineAndVolumeFollowTheMixer) {
  auto* lines = win->W<QComboBox>("cboRecLine");
  auto* slider = win->W<QSlider>("sldVol");
  auto* label = win->W<QLabel>("lblVolPer");
  Form1& form = *win->form;
  ASSERT_GT(lines->count(), 0);
  EXPECT_EQ(lines->currentIndex(), form.clsRecorder().SelectedMixerLine());
  EXPECT_EQ(slider->value(), std::clamp(form.clsRecorder().MixerLineVolume(), 0, 65535));

  const std::pair<int, const char*> steps[] = {{65535, "100%"}, {32768, "50%"}, {656, "1%"},
                                               {655, "0%"}};
  for (auto [position, text] : steps) {
    slider->setValue(position);
    EXPECT_EQ(label->text(), QString::fromLatin1(text));
    EXPECT_NEAR(form.clsRecorder().MixerLineVolume(), position, 2) << position;
  }
  slider->setValue(40000);
  // Choosing the line again reads the mixer's volume back into the slider.
  emit lines->activated(lines->currentIndex());
  EXPECT_NEAR(slider->value(), 40000, 2);
  EXPECT_TRUE(boxes.boxes.empty());

  // During a recording the line and volume still work.
  ASSERT_TRUE(pulse.PlayTone(5));
  win->W<QPushButton>("cmdDo")->click();
  ASSERT_TRUE(win->Recording());
  EXPECT_TRUE(lines->isEnabled());
  EXPECT_TRUE(slider->isEnabled());
  slider->setValue(32768);
  EXPECT_EQ(label->text(), QStringLiteral("50%"));
  EXPECT_NEAR(form.clsRecorder().MixerLineVolume(), 32768, 2);
  ASSERT_TRUE(win->RecordAtLeast(44 + 10240 * 3, file));
  win->W<QPushButton>("cmdDo")->click();
  auto wav = ReadWav(file);
  ASSERT_TRUE(wav);
  EXPECT_EQ(wav->dataSize, wav->data.size());
  EXPECT_EQ(wav->data.size() % 10240, 0u);
  EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(PulseWindow, DeviceLostStopsAndCompletesTheFile) {
  ASSERT_TRUE(pulse.PlayTone(10));
  win->W<QPushButton>("cmdDo")->click();
  ASSERT_TRUE(win->Recording());
  ASSERT_TRUE(win->RecordAtLeast(44 + 10240 * 5, file));
  pulse.Kill();
  ASSERT_TRUE(PumpUntil([&] { return !boxes.boxes.empty(); }));
  EXPECT_EQ(boxes.boxes[0].text, "Recording device lost!");
  EXPECT_EQ(boxes.boxes[0].title, platform::AppTitle());
  EXPECT_EQ(boxes.boxes[0].type, platform::MB_ICONEXCLAMATION);
  EXPECT_FALSE(win->Recording());
  EXPECT_FALSE(win->form->clsRecorder().IsRecording());
  EXPECT_TRUE(win->W<QGroupBox>("frmInp")->isEnabled());
  auto wav = ReadWav(file);
  ASSERT_TRUE(wav);
  EXPECT_EQ(wav->dataSize, wav->data.size());
  EXPECT_GE(wav->data.size(), 10240u * 5);
  PumpFor(100ms);
  EXPECT_EQ(boxes.boxes.size(), 1u);
}

}  // namespace
