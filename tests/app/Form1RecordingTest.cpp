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
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "capture/WaveInRecorder.h"
#include "effects/clsDSP.h"
#include "encoding/EncoderWAV.h"
#include "encoding/WavParts.h"
#include "app/take/RecordingWatch.h"
#include "platform/system/AppInfo.h"
#include "platform/system/EventLog.h"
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
using RecordingWindow = form1_test::TestWindow;

std::vector<uint8_t> Bytes(const std::vector<int16_t>& samples, size_t count) {
  std::vector<uint8_t> b(count);
  std::memcpy(b.data(), samples.data(), count);
  return b;
}

// The file devices deliver faster than real time, so the engine drops input whenever the window
// is slower; the notice of those gaps at stop is kept apart from the boxes under test.

class FileDeviceWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kAlsaConfig);
    boxes.ignore = testing_support::IsGapNotice;
    // The write-error child records the fixture its parent wrote (its own files are limited).
    if (!std::getenv(kWriteErrorChild)) capture_test::UseFixture(dir / "fixture.raw", fixture);
    win = std::make_unique<RecordingWindow>();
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

// A path whose bytes are not UTF-8, handed to the window as the command line does, names the file
// that a start by hand records into, byte for byte.
TEST_F(FileDeviceWindow, APathThatIsNotUtf8KeepsItsBytes) {
  file = dir / "caf\xe9.wav";
  TakeSettings s = win->form->SettingsFromControls();
  s.outputPath = file.string();
  win->form->ShowSettings(s);
  win->W<QPushButton>("cmdDo")->click();
  ASSERT_TRUE(win->Recording());
  ASSERT_TRUE(win->RecordAtLeast(50000, file));
  win->W<QPushButton>("cmdDo")->click();
  ExpectDeliveredBytes(50000);
  int takes = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) takes += entry.path().extension() == ".wav";
  EXPECT_EQ(takes, 1);
}

// A stop while the disk stalls: capture stops at once and the window goes on, its start button
// greyed until the writer has completed the file; then the file is whole.
TEST_F(FileDeviceWindow, AStopDuringAWriteStallLeavesTheWindowWorking) {
  // One write stalls, until the test lets it go (ten seconds at most). The writer's thread may
  // outlive this body: what it touches, it shares.
  struct Stall {
    std::promise<void> letGo;
    std::shared_future<void> goOn = letGo.get_future().share();
    std::atomic<bool> armed{false}, reached{false};
  };
  const auto state = std::make_shared<Stall>();
  std::atomic<bool>& stall = state->armed;
  std::atomic<bool>& stalled = state->reached;
  std::promise<void>& letGo = state->letGo;
  win->form->clsEncoder().setBeforeWriteForTesting([state] {
    if (!state->armed.exchange(false)) return;
    state->reached = true;
    state->goOn.wait_for(10s);
  });
  auto* cmdDo = win->W<QPushButton>("cmdDo");
  cmdDo->click();
  ASSERT_TRUE(win->Recording());
  ASSERT_TRUE(win->RecordAtLeast(100000, file));
  stall = true;
  ASSERT_TRUE(PumpUntil([&] { return stalled.load(); }));
  cmdDo->click();
  const bool stopped = !win->Recording();
  const bool greyed = !cmdDo->isEnabled();
  const QString caption = cmdDo->text();
  PumpFor(100ms);
  const QString sizeWhileStalled = win->form->sbarPanelText(1);
  letGo.set_value();
  EXPECT_TRUE(stopped);
  EXPECT_TRUE(greyed) << "the stop waited for the disk";
  EXPECT_EQ(caption, Q("开始录音"));
  EXPECT_EQ(sizeWhileStalled, Q("文件大小: 0 Bytes"));
  ASSERT_TRUE(PumpUntil([&] { return cmdDo->isEnabled(); }));
  EXPECT_TRUE(win->W<QGroupBox>("frmOut")->isEnabled());
  ExpectDeliveredBytes(100000);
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
  // Some audio first, however slow the build (sanitizers) is.
  ASSERT_TRUE(PumpUntil([&] { return !win->delivered.empty(); }));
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
      {"folder missing, device gone", "44100", dir / "missing" / "a.wav", true, "不能启动录音功能!"},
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
    EXPECT_FALSE(std::filesystem::exists(c.path));  // nothing is created
  }
  // The device started but the file could not be made ("folder missing"): the device was let
  // go again. The next press tries everything again.
  boxes.boxes.clear();
  win->ChoosePath(file);
  win->W<QPushButton>("cmdDo")->click();
  EXPECT_TRUE(win->Recording());
  ASSERT_TRUE(win->RecordAtLeast(20000, file));
  win->W<QPushButton>("cmdDo")->click();
  EXPECT_TRUE(boxes.boxes.empty());
  ExpectDeliveredBytes(20000);
}

TEST_F(FileDeviceWindow, FailedStartLeavesAnEarlierTakeAsItWas) {
  const std::vector<uint8_t> earlier = {'a', 'n', ' ', 'e', 'a', 'r', 'l', 'i', 'e', 'r'};
  { std::ofstream(file, std::ios::binary).write("an earlier", 10); }
  boxes.answer = platform::IDYES;
  setenv("VEMORRA_CAPTURE_FIXTURE", (dir / "gone.raw").c_str(), 1);
  win->W<QPushButton>("cmdDo")->click();
  capture_test::UseFixture(dir / "fixture.raw", fixture);
  ASSERT_EQ(boxes.boxes.size(), 2u);
  EXPECT_EQ(boxes.boxes[0].text, "输出文件已存在,要覆盖吗?");
  EXPECT_EQ(boxes.boxes[1].text, "不能启动录音功能!");
  EXPECT_FALSE(win->Recording());
  EXPECT_EQ(testing_support::ReadFileBytes(file), earlier);
}

// A FIFO, a folder or a device is refused before anything is opened or created.
TEST_F(FileDeviceWindow, OutputThatIsNoFileIsRefused) {
  const auto fifo = dir / "pipe.wav";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // A reader, so that a wrongful open would not block but write into the pipe.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const auto folder = dir / "folder.wav";
  std::filesystem::create_directory(folder);
  { std::ofstream(folder / "inside") << "x"; }
  const auto folderLink = dir / "link.wav";
  std::filesystem::create_directory_symlink(folder, folderLink);
  boxes.answer = platform::IDYES;
  for (const std::filesystem::path& path : {fifo, folder, folderLink, std::filesystem::path("/dev/null")}) {
    SCOPED_TRACE(path.string());
    boxes.boxes.clear();
    win->ChoosePath(path);
    win->W<QPushButton>("cmdDo")->click();
    ASSERT_EQ(boxes.boxes.size(), 1u);  // no overwrite question first
    EXPECT_EQ(boxes.boxes[0].text, "输出文件不是普通文件!");
    EXPECT_EQ(boxes.boxes[0].title, "提示");
    EXPECT_EQ(boxes.boxes[0].type, platform::MB_ICONEXCLAMATION);
    EXPECT_FALSE(win->Recording());
    EXPECT_FALSE(win->form->clsRecorder().IsRecording());
  }
  char byte;
  EXPECT_LE(::read(reader, &byte, 1), 0);  // nothing went into the pipe
  ::close(reader);
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  EXPECT_TRUE(std::filesystem::exists(folder / "inside"));
}

// Save As has asked about replacing the file: the start does not ask again, until something
// has been recorded to it or it has changed.
TEST_F(FileDeviceWindow, OverwriteQuestionOnceAfterSaveAsConfirmed) {
  { std::ofstream(file) << "an earlier take"; }
  win->ChoosePath(file);  // the dialog returned an existing file: it has asked
  win->W<QPushButton>("cmdDo")->click();
  EXPECT_TRUE(boxes.boxes.empty());
  ASSERT_TRUE(win->Recording());
  ASSERT_TRUE(win->RecordAtLeast(20000, file));
  win->W<QPushButton>("cmdDo")->click();
  ExpectDeliveredBytes(20000);

  // Recorded to since: asked.
  boxes.answer = platform::IDNO;
  win->W<QPushButton>("cmdDo")->click();
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].text, "输出文件已存在,要覆盖吗?");
  EXPECT_FALSE(win->Recording());

  // Changed by someone else after the dialog: asked.
  win->ChoosePath(file);
  { std::ofstream(file, std::ios::app) << "more"; }
  win->W<QPushButton>("cmdDo")->click();
  EXPECT_EQ(boxes.boxes.size(), 2u);
  EXPECT_FALSE(win->Recording());

  // Chosen again in Save As after another name: confirmed anew.
  win->ChoosePath(file);
  win->ChoosePath(dir / "other.wav");
  EXPECT_EQ(boxes.boxes.size(), 2u);
  win->ChoosePath(file);
  win->W<QPushButton>("cmdDo")->click();
  EXPECT_EQ(boxes.boxes.size(), 2u);
  EXPECT_TRUE(win->Recording());
  win->W<QPushButton>("cmdDo")->click();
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

// Past the RIFF limit (lowered here) the take goes on in "take (n).wav" beside the first file;
// a part never replaces a file that is there already. Nothing is lost or repeated between parts.
TEST_F(FileDeviceWindow, SizeLimitContinuesTheTakeInNumberedFiles) {
  const auto second = dir / "take (2).wav";
  { std::ofstream(second) << "not ours"; }
  win->form->clsEncoder().setFileSizeLimitForTesting(200000);
  win->W<QPushButton>("cmdDo")->click();
  ASSERT_TRUE(win->Recording());
  const auto fourth = dir / "take (4).wav";
  ASSERT_TRUE(win->RecordAtLeast(1, fourth));
  win->W<QPushButton>("cmdDo")->click();
  EXPECT_FALSE(win->Recording());
  EXPECT_TRUE(boxes.boxes.empty());

  // Blocks that arrive together may open a part more before the stop: "take (5).wav" and on.
  const auto& paths = win->form->takeParts().Paths();
  ASSERT_GE(paths.size(), 3u);
  std::vector<std::filesystem::path> parts = {file};
  for (int n = 3; parts.size() < paths.size(); ++n) parts.push_back(dir / ("take (" + std::to_string(n) + ").wav"));
  EXPECT_EQ(std::vector<std::filesystem::path>(paths.begin(), paths.end()), parts);
  EXPECT_EQ(testing_support::ReadFileBytes(second).size(), 8u);
  std::vector<uint8_t> joined;
  for (const auto& part : parts) {
    auto wav = ReadWav(part);
    ASSERT_TRUE(wav) << part;
    EXPECT_EQ(wav->dataSize, wav->data.size()) << part;
    EXPECT_EQ(wav->riffSize, std::filesystem::file_size(part) - 8) << part;
    EXPECT_LE(std::filesystem::file_size(part), 200000u) << part;
    joined.insert(joined.end(), wav->data.begin(), wav->data.end());
  }
  EXPECT_TRUE(joined == win->delivered);
  EXPECT_FALSE(std::filesystem::exists(dir / ("take (" + std::to_string(parts.size() + 2) + ").wav")));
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
  EXPECT_EQ(form1_test::RunChildTest("FileDeviceWindow.WriteErrorChild", kWriteErrorChild, file, kFileLimit), 0)
      << "the child's checks failed";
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
    boxes.ignore = testing_support::IsGapNotice;
    capture_test::UseFixture(dir / "fixture.raw", fixture);
    win = std::make_unique<RecordingWindow>();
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
    win = std::make_unique<RecordingWindow>();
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
  EXPECT_TRUE(boxes.boxes.empty()) << (boxes.boxes.empty() ? std::string() : boxes.boxes[0].text);
}

TEST_F(PulseWindow, DeviceLostStopsAndCompletesTheFile) {
  ASSERT_TRUE(pulse.PlayTone(10));
  win->W<QPushButton>("cmdDo")->click();
  ASSERT_TRUE(win->Recording());
  ASSERT_TRUE(win->RecordAtLeast(44 + 10240 * 5, file));
  pulse.Kill();
  ASSERT_TRUE(PumpUntil([&] { return !boxes.boxes.empty(); }));
  EXPECT_EQ(boxes.boxes[0].text, "录音设备已断开!");
  // The box's detailed text names the device and what failed.
  EXPECT_NE(boxes.boxes[0].detail.find("device \""), std::string::npos) << boxes.boxes[0].detail;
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

// A disk that stalls for 3 s during a 10 s take: nothing is lost, the file is what the device
// delivered, and the window kept working while the writer waited.
TEST_F(PulseWindow, StalledDiskLosesNothingAndTheWindowKeepsTicking) {
  ASSERT_TRUE(pulse.PlayTone(15));
  std::atomic<int> ticks{0}, ticksAtStall{-1}, ticksAfterStall{-1};
  QObject::connect(win->W<QTimer>("tmrVis"), &QTimer::timeout, [&] { ++ticks; });
  std::atomic<bool> stalled{false};
  win->form->clsEncoder().setBeforeWriteForTesting([&] {
    if (stalled.exchange(true)) return;
    ticksAtStall = ticks.load();
    std::this_thread::sleep_for(3s);
    ticksAfterStall = ticks.load();
  });
  win->W<QPushButton>("cmdDo")->click();
  ASSERT_TRUE(win->Recording());
  ASSERT_TRUE(PumpUntil([&] { return win->delivered.size() >= 44100u * 4 * 10; }, 30s));
  win->W<QPushButton>("cmdDo")->click();
  EXPECT_TRUE(boxes.boxes.empty());
  EXPECT_EQ(win->form->takeParts().LostInputBytes(), 0u);
  EXPECT_EQ(win->form->recordingWatch().Gaps().Count(), 0);
  ASSERT_GE(ticksAfterStall.load(), 0);
  EXPECT_GE(ticksAfterStall - ticksAtStall, 20);  // the display timer ran on meanwhile
  auto wav = ReadWav(file);
  ASSERT_TRUE(wav);
  EXPECT_EQ(wav->dataSize, wav->data.size());
  EXPECT_TRUE(wav->data == win->delivered);
}

// A stall longer than the queue holds: the refused input is counted, shown after the length and
// at stop, and logged; the file holds every sample before and after the gap.
TEST_F(PulseWindow, StallLongerThanTheQueueIsCountedShownAndLogged) {
  ASSERT_TRUE(pulse.PlayTone(15));
  platform::ClearRecentEvents();
  std::atomic<bool> stalled{false};
  win->form->clsEncoder().setQueueBytesForTesting(6 * 10240);
  win->form->clsEncoder().setBeforeWriteForTesting([&] {
    if (!stalled.exchange(true)) std::this_thread::sleep_for(2s);
  });
  win->W<QPushButton>("cmdDo")->click();
  ASSERT_TRUE(win->Recording());
  EXPECT_EQ(win->form->sbarPanelText(2).indexOf(Q("丢失")), -1);
  ASSERT_TRUE(PumpUntil([&] { return win->form->sbarPanelText(2).contains(Q(" (丢失 ")); }, 10s))
      << win->form->sbarPanelText(2).toStdString();
  EXPECT_TRUE(win->form->sbarPanelText(2).endsWith(Q(" 秒)")));
  const size_t keptAtGap = win->kept.size();
  ASSERT_TRUE(PumpUntil([&] { return win->kept.size() > keptAtGap + 10 * 10240; }, 10s));
  win->W<QPushButton>("cmdDo")->click();
  ASSERT_EQ(boxes.boxes.size(), 1u);
  const auto& gaps = win->form->recordingWatch().Gaps();
  EXPECT_EQ(boxes.boxes[0].text, gaps.StopMessage());
  // The refused blocks are one gap. A machine loaded by other tests may starve the sound server
  // long enough for a real one more, which is then counted as well.
  ASSERT_GE(gaps.Count(), 1);
  if (gaps.Count() == 1) {
    EXPECT_EQ(boxes.boxes[0].text.rfind("录音中有 1 处中断, 共丢失 ", 0), 0u) << boxes.boxes[0].text;
    EXPECT_EQ(gaps.LostFrames() * 4, win->delivered.size() - win->kept.size());
  } else {
    EXPECT_GT(gaps.LostFrames() * 4, win->delivered.size() - win->kept.size());
  }
  int logged = 0;
  for (const auto& e : platform::RecentEvents()) logged += e.text.rfind("gap of ", 0) == 0;
  EXPECT_EQ(logged, gaps.Count());
  auto wav = ReadWav(file);
  ASSERT_TRUE(wav);
  EXPECT_EQ(wav->dataSize, wav->data.size());
  EXPECT_LT(win->kept.size(), win->delivered.size());
  EXPECT_TRUE(wav->data == win->kept);
}

// A sound server that hangs: the window says the device does not answer. When data comes back the
// recording goes on; the server kept what its sink played meanwhile and hands it over, so nothing
// is lost and nothing is counted: a quiet spell is no loss by itself.
TEST_F(PulseWindow, QuietDeviceIsShownAndNothingCountedThatTheServerKept) {
  ASSERT_TRUE(pulse.PlayTone(15));
  platform::ClearRecentEvents();
  win->W<QPushButton>("cmdDo")->click();
  ASSERT_TRUE(win->Recording());
  ASSERT_TRUE(win->RecordAtLeast(44 + 10240 * 5, file));
  ::kill(static_cast<pid_t>(pulse.pid()), SIGSTOP);
  const bool shown = PumpUntil([&] { return win->form->sbarPanelText(2).endsWith(Q(" 设备无响应")); }, 10s);
  ::kill(static_cast<pid_t>(pulse.pid()), SIGCONT);
  ASSERT_TRUE(shown) << win->form->sbarPanelText(2).toStdString();
  const size_t atResume = win->delivered.size();
  ASSERT_TRUE(PumpUntil([&] { return win->delivered.size() > atResume + 5 * 10240; }, 10s));
  EXPECT_TRUE(win->Recording());
  EXPECT_FALSE(win->form->recordingWatch().Quiet());
  EXPECT_EQ(win->form->recordingWatch().Gaps().Count(), 0);
  bool logged = false;
  for (const auto& e : platform::RecentEvents()) logged |= e.text == "capture device delivers no data";
  EXPECT_TRUE(logged);
  win->W<QPushButton>("cmdDo")->click();
  EXPECT_TRUE(boxes.boxes.empty()) << boxes.boxes[0].text;
}

// A small file system: the size panel warns of the minutes left before it fills.
TEST_F(PulseWindow, LowDiskSpaceIsShownBeforeTheDiskFills) {
  const auto small = dir / "small";
  std::filesystem::create_directory(small);
  if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=8m") != 0) GTEST_SKIP() << "cannot mount a tmpfs here";
  struct Unmount {
    std::filesystem::path at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{small};
  ASSERT_TRUE(pulse.PlayTone(15));
  file = small / "take.wav";
  win->ChoosePath(file);
  win->W<QPushButton>("cmdDo")->click();
  ASSERT_TRUE(win->Recording());
  auto* panel = win->W<QLabel>("sbarPanel1");
  EXPECT_EQ(panel->toolTip().indexOf(Q("剩余空间")), -1);
  // The whole note in the tool tip; the panel has room for its brief words.
  ASSERT_TRUE(PumpUntil([&] { return panel->toolTip().contains(Q(" (剩余空间约 ")); }, 10s))
      << panel->toolTip().toStdString();
  EXPECT_TRUE(panel->toolTip().endsWith(Q(" 分钟)")));
  EXPECT_TRUE(panel->text().endsWith(Q("分钟)"))) << panel->text().toStdString();
  EXPECT_TRUE(win->Recording());
  EXPECT_LT(std::filesystem::file_size(file), 8u << 20);
  win->W<QPushButton>("cmdDo")->click();
  EXPECT_TRUE(boxes.boxes.empty()) << (boxes.boxes.empty() ? std::string() : boxes.boxes[0].text) << [] { std::string t; for (const auto& e : platform::RecentEvents()) t += e.text + "\n"; return t; }();
}
