// Hands-free recording through the real main window on the ALSA file devices: automatic take
// names, the recording timer (start through a clock of the test's own) and voice activation.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTest>
#include <QTimeEdit>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "app/Form1.h"
#include "app/window/HandsFree.h"
#include "app/take/RecordTimer.h"
#include "app/take/TakeNames.h"
#include "app/window/RecordTimerDialog.h"
#include "app/take/VoiceActivation.h"
#include "capture/WaveInRecorder.h"
#include "tests/app/Form1Support.h"
#include "tests/capture/CaptureTestSupport.h"
#include "tests/common/TestSupport.h"
#include "tests/encoding/AudioTools.h"

using namespace std::chrono_literals;
using form1_test::OnNextDialog;
using form1_test::Q;
using form1_test::ReadWav;
using testing_support::MessageBoxRecorder;
using testing_support::PumpFor;
using testing_support::PumpUntil;
using testing_support::TempDir;

namespace {

const bool kAlsaConfig = capture_test::UseAlsaTestConfig();
constexpr char kVoiceDeviceName[] = "Vemorra voice test input";
constexpr int32_t kBytesPerSec = 44100 * 4;
constexpr int32_t kBufferBytes = 10240;  // one capture buffer
const QDateTime kNoon(QDate(2026, 12, 17), QTime(12, 0, 0));

class TestClock : public platform::WallClock {
 public:
  std::chrono::system_clock::time_point Now() const override {
    return std::chrono::system_clock::time_point(std::chrono::milliseconds(now.toMSecsSinceEpoch()));
  }
  QDateTime now = kNoon;
};

// The window on a file device, keeping what the engine delivered while recording, its timer on
// the test's clock.
class Window : public form1_test::TestWindow {
 public:
  explicit Window(const char* device) {
    form->handsFree().timer().setClock(clock);
    if (!ChooseDevice(device)) throw std::runtime_error("no test device");
  }
  QString Box() { return W<QLineEdit>("txtFile")->text(); }

  std::shared_ptr<TestClock> clock = std::make_shared<TestClock>();
};

template <typename T>
T* In(QDialog& dialog, const char* name) {
  return form1_test::Control<T>(dialog, name);
}

// ---------------------------------------------------------------------------------------------
// Automatic take names

class HandsFreeWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kAlsaConfig);
    capture_test::UseFixture(dir / "fixture.raw", capture_test::MakeFixtureSamples(1 << 20));
    boxes.ignore = testing_support::IsGapNotice;
  }
  MessageBoxRecorder boxes;
  TempDir dir;
};

TEST_F(HandsFreeWindow, AutomaticNamesGiveEveryTakeItsOwnFile) {
  Window win(capture_test::kFileDeviceName);
  const auto earlier = dir / "earlier.wav";
  { std::ofstream(earlier) << "an earlier take"; }
  win.ChoosePath(earlier);
  QAction* autoName = win.W<QAction>("mnuAutoName");
  EXPECT_TRUE(autoName->isCheckable());
  EXPECT_FALSE(autoName->isChecked());
  autoName->trigger();
  ASSERT_TRUE(win.form->handsFree().AutoNaming());

  // Three takes within the same second, one of them after the clock moved on.
  const QString stem = QString::fromStdString(dir.path().string()) + Q("/录音 2026-12-17 12-00-0");
  const QStringList expected = {stem + Q("0.wav"), stem + Q("0 (2).wav"), stem + Q("0 (3).wav"),
                                stem + Q("1.wav")};
  for (int take = 0; take < 4; ++take) {
    if (take == 3) win.clock->now = kNoon.addSecs(1);
    win.W<QPushButton>("cmdDo")->click();
    ASSERT_TRUE(win.Recording()) << take;
    EXPECT_EQ(win.Box(), expected[take]);
    ASSERT_TRUE(PumpUntil([&] { return win.delivered.size() >= 50000; }));
    win.W<QPushButton>("cmdDo")->click();
    ASSERT_FALSE(win.Recording());
    auto wav = ReadWav(expected[take].toStdString());
    ASSERT_TRUE(wav) << take;
    EXPECT_TRUE(wav->data == win.delivered) << take;
    win.delivered.clear();
  }
  EXPECT_TRUE(boxes.boxes.empty());  // never asked to overwrite
  EXPECT_EQ(testing_support::ReadFileBytes(earlier).size(), 15u);
  EXPECT_EQ(QDir(QString::fromStdString(dir.path().string()))
                .entryList({Q("录音 *.wav")}, QDir::Files)
                .size(),
            4);

  // Off again: the box's own name, with the question before replacing it.
  autoName->trigger();
  boxes.answer = platform::IDNO;
  win.W<QPushButton>("cmdDo")->click();
  EXPECT_FALSE(win.Recording());
  EXPECT_EQ(boxes.boxes.size(), 1u);
}

TEST(TakeNames, FolderExtensionAndNumbering) {
  TempDir dir;
  const QString folder = QString::fromStdString(dir.path().string());
  EXPECT_EQ(TakeNames::Folder(folder + Q("/x/take.wav")), folder + Q("/x"));
  EXPECT_EQ(TakeNames::Folder({}),
            QStandardPaths::writableLocation(QStandardPaths::MusicLocation).isEmpty()
                ? QDir::homePath()
                : QStandardPaths::writableLocation(QStandardPaths::MusicLocation));
  EXPECT_EQ(TakeNames::Extension(Q("MPEG Layer-3 - 56 kBit/s, 22,050 Hz, Stereo")), Q("mp3"));
  EXPECT_EQ(TakeNames::Extension(Q("PCM - 44.100 kHz, 16 Bit, Stereo")), Q("wav"));
  // A container path in the box keeps its own ending, whatever the WAV format.
  const struct {
    const char* box;
    const char* format;
    const char* extension;
  } endings[] = {{"/a/take.flac", "FLAC - 无损, 44.1 kHz 16 Bit Stereo", "flac"},
                 {"/a/take.opus", "MPEG Layer-3 - 56 kBit/s, 22,050 Hz, Stereo", "opus"},
                 {"/a/TAKE.OGA", "Vorbis - 质量 5, 44.1 kHz Stereo", "oga"},
                 {"/a/take.ogg", "PCM - 44.1 kHz 16 Bit Stereo", "ogg"},
                 {"/a/take.wav", "MPEG Layer-3 - 56 kBit/s, 22,050 Hz, Stereo", "mp3"},
                 {"/a/flac", "PCM - 44.1 kHz 16 Bit Stereo", "wav"},
                 {"", "PCM - 44.1 kHz 16 Bit Stereo", "wav"}};
  for (const auto& e : endings)
    EXPECT_EQ(TakeNames::Extension(Q(e.format), Q(e.box)), Q(e.extension)) << e.box;
  // A dangling link is taken too.
  std::filesystem::create_symlink(dir / "nowhere", dir / "录音 2026-12-17 12-00-00.mp3");
  EXPECT_EQ(TakeNames::Next(folder, kNoon, Q("mp3")), folder + Q("/录音 2026-12-17 12-00-00 (2).mp3"));
}

// ---------------------------------------------------------------------------------------------
// Timer

TEST_F(HandsFreeWindow, TimerStartsAndStopsATakeUnattendedWhileHidden) {
  Window win(capture_test::kFileDeviceName);
  const auto file = dir / "timed.wav";
  win.ChoosePath(file);
  win.form->hide();  // as in the tray

  // Armed through its dialog: a start 2 s ahead, a length of 3 s.
  OnNextDialog([&](QDialog& dialog) {
    EXPECT_EQ(dialog.windowTitle(), Q("定时录音"));
    In<QCheckBox>(dialog, "chkStart")->setChecked(true);
    In<QTimeEdit>(dialog, "tmeStart")->setTime(QTime(12, 0, 2));
    In<QCheckBox>(dialog, "chkLength")->setChecked(true);
    In<QTimeEdit>(dialog, "tmeLength")->setTime(QTime(0, 0, 3));
    In<QPushButton>(dialog, "cmdOK")->click();
  });
  win.W<QAction>("mnuTimer")->trigger();
  RecordTimer& timer = win.form->handsFree().timer();
  ASSERT_TRUE(timer.Waiting());
  EXPECT_EQ(timer.StartAt(), kNoon.addSecs(2));
  EXPECT_TRUE(PumpUntil([&] { return win.form->sbarPanelText(1) == Q("将于 12:00:02 开始"); }));
  EXPECT_TRUE(PumpUntil([&] { return win.form->sbarPanelText(2) == Q("还有 0:00:02"); }));
  PumpFor(300ms);
  EXPECT_FALSE(win.Recording());

  win.clock->now = kNoon.addSecs(2);
  ASSERT_TRUE(PumpUntil([&] { return win.Recording(); }));
  ASSERT_TRUE(PumpUntil([&] { return !win.Recording(); }));
  EXPECT_FALSE(timer.Armed());
  auto wav = ReadWav(file);
  ASSERT_TRUE(wav);
  EXPECT_LE(std::abs(int64_t(wav->data.size()) - 3 * kBytesPerSec), kBufferBytes);
  EXPECT_EQ(wav->dataSize, wav->data.size());
  ASSERT_LE(wav->data.size(), win.delivered.size());
  EXPECT_TRUE(std::equal(wav->data.begin(), wav->data.end(), win.delivered.begin()));
  EXPECT_TRUE(boxes.boxes.empty());
  EXPECT_TRUE(PumpUntil([&] { return win.form->sbarPanelText(1) == Q("文件大小: 0 Bytes"); }));
}

TEST_F(HandsFreeWindow, TimerCancelledFromItsDialogStartsNothing) {
  Window win(capture_test::kFileDeviceName);
  win.ChoosePath(dir / "never.wav");
  win.form->handsFree().timer().Arm(QTime(12, 0, 2), 0);
  OnNextDialog([&](QDialog& dialog) {
    EXPECT_TRUE(In<QCheckBox>(dialog, "chkStart")->isChecked());
    EXPECT_EQ(In<QTimeEdit>(dialog, "tmeStart")->time(), QTime(12, 0, 2));
    In<QPushButton>(dialog, "cmdCancelTimer")->click();
  });
  win.W<QAction>("mnuTimer")->trigger();
  EXPECT_FALSE(win.form->handsFree().timer().Armed());
  win.clock->now = kNoon.addSecs(5);
  PumpFor(500ms);
  EXPECT_FALSE(win.Recording());
  EXPECT_FALSE(std::filesystem::exists(dir / "never.wav"));
  EXPECT_EQ(win.form->sbarPanelText(1), Q("文件大小: 0 Bytes"));
}

// The timer dialog alone, shown and active, worked with the keyboard.
class TimerDialogKeys : public ::testing::Test {
 protected:
  TimerDialogKeys() {
    timer.setClock(clock);
  }
  void Show() {
    dialog = std::make_unique<RecordTimerDialog>(timer);
    dialog->show();
    QApplication::setActiveWindow(dialog.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
  }
  // Ticks the box with a click and tabs on into its field, as a user does.
  QTimeEdit* TabInto(const char* box, const char* field) {
    auto* check = In<QCheckBox>(*dialog, box);
    if (!check->isChecked()) QTest::mouseClick(check, Qt::LeftButton);
    EXPECT_TRUE(check->isChecked());
    check->setFocus(Qt::MouseFocusReason);
    QTest::keyClick(check, Qt::Key_Tab);
    auto* edit = In<QTimeEdit>(*dialog, field);
    EXPECT_TRUE(edit->hasFocus());
    return edit;
  }
  // Types as a keyboard does: Shift goes down before each ":" and up after it.
  static void Type(QTimeEdit* edit, const char* text) {
    const QStringList runs = QString::fromLatin1(text).split(u':');
    for (qsizetype i = 0; i < runs.size(); ++i) {
      if (i > 0) {
        QTest::keyPress(edit, Qt::Key_Shift);
        QTest::keyClick(edit, ':', Qt::ShiftModifier);
        QTest::keyRelease(edit, Qt::Key_Shift, Qt::ShiftModifier);
      }
      QTest::keyClicks(edit, runs[i]);
    }
  }
  void Enter(QTimeEdit* edit) {
    QTest::keyClick(edit, Qt::Key_Return);  // the dialog's default button, 确定
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_FALSE(dialog->isVisible());
  }

  std::shared_ptr<TestClock> clock = std::make_shared<TestClock>();
  RecordTimer timer;
  std::unique_ptr<RecordTimerDialog> dialog;
};

TEST_F(TimerDialogKeys, LengthIsTypedOverWhatIsSelected) {
  // Tab selects the hour; Ctrl+A the whole field; after a Tab to the minutes, Shift+Home and
  // Shift+End select from the end of the minutes to either end of the field.
  enum Selection { kTabbedIn, kAll, kToStart, kToEnd };
  struct Case {
    QTime before;
    Selection selection;
    const char* typed;
    QTime shown;  // after Enter
  };
  const QTime hour(1, 0);  // what the dialog offers
  const std::vector<Case> cases = {
      {hour, kAll, "0:00:05", QTime(0, 0, 5)},       // the hour was lost: 1:00:05
      {hour, kTabbedIn, "0:00:05", QTime(0, 0, 5)},  // the hour 0 passes 0:00:00 on the way
      {QTime(1, 20, 30), kAll, "2", QTime(2, 0, 0)},  // what was selected goes
      {QTime(1, 20, 30), kToStart, "5", QTime(5, 0, 30)},  // "1:20"
      {QTime(1, 20, 30), kToEnd, "5", QTime(1, 20, 5)},    // ":30"
      {hour, kAll, "12:30:00", QTime(12, 30, 0)},  // a full hour moves on; its ":" is no second move
      {hour, kTabbedIn, "23:59:59", QTime(23, 59, 59)},
      {hour, kAll, "0:0:5", QTime(0, 0, 5)},  // single digits are completed
      {hour, kAll, "0", QTime(0, 0, 1)},      // nothing shorter than a second is kept
      {hour, kAll, "0:00:00", QTime(0, 0, 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    timer.Cancel();
    if (c.before != hour) timer.Arm(std::nullopt, QTime(0, 0).msecsTo(c.before));
    Show();
    QTimeEdit* edit = TabInto("chkLength", "tmeLength");
    EXPECT_EQ(edit->text().toStdString(), c.before.toString(QStringLiteral("H:mm:ss")).toStdString());
    if (c.selection == kAll) QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    if (c.selection == kToStart || c.selection == kToEnd) {
      QTest::keyClick(edit, Qt::Key_Tab);
      QTest::keyClick(edit, c.selection == kToStart ? Qt::Key_Home : Qt::Key_End, Qt::ShiftModifier);
      EXPECT_EQ(edit->findChild<QLineEdit*>()->selectedText().toStdString(),
                c.selection == kToStart ? "1:20" : ":30");
    }
    Type(edit, c.typed);
    Enter(edit);
    EXPECT_EQ(edit->text().toStdString(), c.shown.toString(QStringLiteral("H:mm:ss")).toStdString());
    EXPECT_EQ(timer.DurationMs(), QTime(0, 0).msecsTo(c.shown));
    EXPECT_FALSE(timer.Waiting());
  }
}

TEST_F(TimerDialogKeys, LengthStepsDownToOneSecondAndNoFurther) {
  ASSERT_TRUE(timer.Arm(std::nullopt, 2000));
  Show();
  QTimeEdit* edit = TabInto("chkLength", "tmeLength");
  EXPECT_EQ(edit->text().toStdString(), "0:00:02");
  QTest::keyClick(edit, Qt::Key_Tab);  // on to the minutes, then the seconds
  QTest::keyClick(edit, Qt::Key_Tab);
  EXPECT_EQ(edit->currentSection(), QDateTimeEdit::SecondSection);
  for (int i = 0; i < 3; ++i) QTest::keyClick(edit, Qt::Key_Down);
  EXPECT_EQ(edit->text().toStdString(), "0:00:01");
  QTest::keyClick(edit, Qt::Key_Up);
  EXPECT_EQ(edit->text().toStdString(), "0:00:02");
  Enter(edit);
  EXPECT_EQ(timer.DurationMs(), 2000);
}

TEST_F(TimerDialogKeys, StartIsTypedOverWhatIsSelected) {
  Show();
  QTimeEdit* edit = TabInto("chkStart", "tmeStart");
  QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
  Type(edit, "21:05:30");
  Enter(edit);
  ASSERT_TRUE(timer.Waiting());
  EXPECT_EQ(timer.StartAt(), QDateTime(kNoon.date(), QTime(21, 5, 30)));
  EXPECT_EQ(timer.DurationMs(), 0);
}

// Each sentence of the hint keeps a line of its own, also at the dialog's smallest size: a
// wrapped hint left a lone "算。" on the last line.
TEST_F(TimerDialogKeys, HintKeepsEachSentenceOnOneLine) {
  Show();
  QLabel* hint = nullptr;
  for (auto* label : dialog->findChildren<QLabel*>())
    if (label->text().contains(Q("计算"))) hint = label;
  ASSERT_TRUE(hint);
  const QStringList lines = hint->text().split(u'\n');
  EXPECT_EQ(lines.join(QString()), Q("开始时间已过则为明天。时长按录下的声音计算。"));
  for (const QSize size : {dialog->size(), dialog->minimumSize()}) {
    dialog->resize(size);
    QApplication::processEvents();
    for (const QString& line : lines)
      EXPECT_LE(hint->fontMetrics().horizontalAdvance(line), hint->contentsRect().width())
          << line.toStdString() << " at " << size.width() << " px";
  }
}

TEST(RecordTimer, StartTodayOrTomorrowAndTimeLeft) {
  RecordTimer timer;
  auto clock = std::make_shared<TestClock>();
  timer.setClock(clock);
  EXPECT_FALSE(timer.Arm(std::nullopt, 0));
  EXPECT_FALSE(timer.Arm(QTime(25, 0, 0), 0));
  EXPECT_FALSE(timer.Armed());
  ASSERT_TRUE(timer.Arm(QTime(11, 0, 0), 0));
  EXPECT_EQ(timer.StartAt(), QDateTime(QDate(2026, 12, 18), QTime(11, 0, 0)));
  EXPECT_EQ(timer.CountdownText(), Q("还有 23:00:00"));
  ASSERT_TRUE(timer.Arm(QTime(12, 0, 0), 0));  // now is not ahead: tomorrow
  EXPECT_EQ(timer.StartAt().date(), QDate(2026, 12, 18));

  // A stop only: the take in progress ends at the length, to the frame.
  ASSERT_TRUE(timer.Arm(std::nullopt, 1500));
  EXPECT_FALSE(timer.Waiting());
  timer.TakeStarted();
  EXPECT_EQ(timer.Admit(kBytesPerSec, kBytesPerSec, 4), kBytesPerSec);
  EXPECT_EQ(timer.TimeLeftMs(1000), 500);
  EXPECT_FALSE(timer.TakeDone());
  EXPECT_EQ(timer.Admit(kBytesPerSec, kBytesPerSec, 4), kBytesPerSec / 2);
  EXPECT_TRUE(timer.TakeDone());
  EXPECT_EQ(timer.Admit(4, kBytesPerSec, 4), 0);
  timer.TakeStopped();
  EXPECT_FALSE(timer.Armed());
  // Mono at an odd rate: whole frames of 2 bytes.
  ASSERT_TRUE(timer.Arm(std::nullopt, 1000));
  EXPECT_EQ(timer.Admit(100000, 11025 * 2, 2), 22050);
}

// The status texts: untouched with nothing on; the countdown, the time left in the length's own
// form (the two add up to the timer's length), waiting for sound.
TEST(HandsFree, StatusTexts) {
  QWidget owner;
  RecordTimer timer;
  VoiceActivation voice;
  HandsFree handsFree(&owner, timer, voice);
  auto clock = std::make_shared<TestClock>();
  timer.setClock(clock);
  auto texts = [&](bool recording, int64_t elapsedMs) {
    QString size = QStringLiteral("size"), length = Q("长度: 0:01");
    handsFree.StatusTexts(recording, elapsedMs, size, length);
    return size + u'|' + length;
  };
  EXPECT_EQ(texts(false, 0), Q("size|长度: 0:01"));
  EXPECT_EQ(texts(true, 1000), Q("size|长度: 0:01"));

  timer.Arm(QTime(21, 0, 0), 3000);
  EXPECT_EQ(texts(false, 0), Q("将于 21:00:00 开始|还有 9:00:00"));
  timer.Arm(std::nullopt, 3000);
  timer.TakeStarted();
  EXPECT_EQ(texts(true, 1000), Q("size|长度: 0:01 剩余 0:02"));
  EXPECT_EQ(texts(true, 2600), Q("size|长度: 0:01 剩余 0:00"));
  timer.TakeStopped();

  VoiceSettings settings;
  settings.enabled = true;
  voice.setSettings(settings);
  voice.Begin(44100, 2);
  const std::vector<int16_t> second(kBytesPerSec / 2, 0);
  voice.Pass(second, [](std::span<const int16_t>) { return true; });  // silence: kept back
  EXPECT_EQ(texts(true, 0), Q("等待声音…|长度: 0:01"));
  EXPECT_EQ(texts(false, 0), Q("size|长度: 0:01"));
}

// ---------------------------------------------------------------------------------------------
// Voice activation

constexpr int kRate = 44100;
// Silence (faint noise at about -66 dBFS), then a 1 s tone burst at -6 dBFS, then silence.
std::vector<int16_t> VoiceFixture(double silenceBefore, double burst, double silenceAfter) {
  std::vector<int16_t> samples;
  uint32_t x = 1;
  auto quiet = [&](double seconds) {
    for (int i = 0; i < int(seconds * kRate) * 2; ++i) {
      x = x * 1664525u + 1013904223u;
      samples.push_back(static_cast<int16_t>(int(x >> 28) - 8 + 1));  // -7..8
    }
  };
  quiet(silenceBefore);
  for (int i = 0; i < int(burst * kRate); ++i) {
    const auto s = static_cast<int16_t>(16384 * std::sin(2 * M_PI * 440.0 * i / kRate));
    samples.push_back(s);
    samples.push_back(s);
  }
  quiet(silenceAfter);
  return samples;
}

TEST_F(HandsFreeWindow, VoiceActivationWritesPreRecordBurstAndHoldOnly) {
  const auto samples = VoiceFixture(3.0, 1.0, 16.0);
  {
    const auto path = dir / "voice.raw";
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(samples.data()), std::streamsize(samples.size() * 2));
    out.close();
    setenv("VEMORRA_VOICE_FIXTURE", path.c_str(), 1);
  }
  Window win(kVoiceDeviceName);
  const auto file = dir / "voice.wav";
  win.ChoosePath(file);

  // Switched on through its dialog with the defaults.
  OnNextDialog([&](QDialog& dialog) {
    EXPECT_EQ(dialog.windowTitle(), Q("声控录音"));
    EXPECT_EQ(In<QSpinBox>(dialog, "spnThreshold")->value(), -40);
    EXPECT_EQ(In<QSpinBox>(dialog, "spnThreshold")->minimum(), -60);
    EXPECT_EQ(In<QSpinBox>(dialog, "spnThreshold")->maximum(), 0);
    In<QCheckBox>(dialog, "chkEnabled")->setChecked(true);
    In<QPushButton>(dialog, "cmdOK")->click();
  });
  win.W<QAction>("mnuVoice")->trigger();
  const VoiceSettings settings = win.form->handsFree().voice().settings();
  ASSERT_TRUE(settings.enabled);
  EXPECT_EQ(settings.thresholdDb, -40);
  EXPECT_EQ(settings.holdMs, 2000);
  EXPECT_EQ(settings.preRecordMs, 1000);

  // Armed: silence goes by, the status says so, the file stays empty.
  bool sawWaiting = false;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    sawWaiting = sawWaiting || win.form->sbarPanelText(1) == Q("等待声音…");
  });
  watch.start(5);
  win.W<QPushButton>("cmdDo")->click();
  ASSERT_TRUE(win.Recording());
  // Well past the burst and the hold, still inside the fixture.
  ASSERT_TRUE(PumpUntil([&] { return win.delivered.size() >= size_t(9 * kBytesPerSec); }, 30s));
  EXPECT_TRUE(PumpUntil([&] {
    sawWaiting = sawWaiting || win.form->sbarPanelText(1) == Q("等待声音…");
    return sawWaiting;
  }));
  const int32_t shownMs = win.form->lngElapsedMS();
  win.W<QPushButton>("cmdDo")->click();
  ASSERT_FALSE(win.Recording());
  EXPECT_TRUE(sawWaiting);

  // Where the burst lies in what was delivered (frames the device dropped are not counted).
  std::vector<int16_t> got(win.delivered.size() / 2);
  std::memcpy(got.data(), win.delivered.data(), got.size() * 2);
  const int limit = int(32768 * std::pow(10.0, -40 / 20.0));
  auto loud = [&](int16_t s) { return std::abs(int(s)) >= limit; };
  const auto first = std::find_if(got.begin(), got.end(), loud) - got.begin();
  const auto last = got.rend() - std::find_if(got.rbegin(), got.rend(), loud);
  ASSERT_LT(first, last);
  const int64_t pre = kRate * 2, hold = 2 * kRate * 2, buffer = kBufferBytes / 2;

  auto wav = ReadWav(file);
  ASSERT_TRUE(wav);
  const int64_t n = int64_t(wav->data.size() / 2);
  std::vector<int16_t> written(static_cast<size_t>(n));
  std::memcpy(written.data(), wav->data.data(), size_t(n) * 2);
  // The file is one stretch of what was delivered: the pre-record before the burst (the ring
  // holds what came before the block that crossed the threshold) ...
  const auto at = std::search(got.begin(), got.end(), written.begin(), written.end()) - got.begin();
  ASSERT_LT(at, int64_t(got.size())) << "the file is not a stretch of the input";
  EXPECT_GT(at, first - pre - buffer);
  EXPECT_LE(at, first - pre);
  // ... the burst, and the hold time after the last loud block.
  const int64_t end = at + n;
  EXPECT_GE(end, last + hold);
  EXPECT_LT(end, last + hold + 2 * buffer);
  // The silence beyond was not written.
  EXPECT_GT(int64_t(got.size()) - end, 2 * kRate * 2);
  // The length shown counts what is in the file, not the time spent waiting for sound.
  EXPECT_NEAR(shownMs, double(wav->data.size()) / kBytesPerSec * 1000.0, 2.0 * kBufferBytes * 1000 / kBytesPerSec);
  EXPECT_EQ(wav->dataSize, wav->data.size());
  EXPECT_TRUE(boxes.boxes.empty());
}

// A pre-record of several seconds, which the ring hands over at once: the file is one stretch of
// the input from the pre-record before the burst on, bit for bit, in WAV and in FLAC.
TEST_F(HandsFreeWindow, VoiceActivationKeepsALongPreRecord) {
  const auto samples = VoiceFixture(5.0, 1.0, 8.0);
  {
    const auto path = dir / "voice.raw";
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(samples.data()), std::streamsize(samples.size() * 2));
    out.close();
    setenv("VEMORRA_VOICE_FIXTURE", path.c_str(), 1);
  }
  for (const char* name : {"voice.wav", "voice.flac"}) {
    SCOPED_TRACE(name);
    Window win(kVoiceDeviceName);
    const auto file = dir / name;
    win.ChoosePath(file);
    win.form->handsFree().voice().setSettings({true, -40, 1000, 3000});
    win.W<QPushButton>("cmdDo")->click();
    ASSERT_TRUE(win.Recording());
    ASSERT_TRUE(PumpUntil([&] { return win.delivered.size() >= size_t(9 * kBytesPerSec); }, 30s));
    win.W<QPushButton>("cmdDo")->click();
    ASSERT_FALSE(win.Recording());
    EXPECT_TRUE(boxes.boxes.empty()) << boxes.boxes[0].text;

    std::vector<int16_t> got(win.delivered.size() / 2);
    std::memcpy(got.data(), win.delivered.data(), got.size() * 2);
    const int limit = int(32768 * std::pow(10.0, -40 / 20.0));
    const auto first =
        std::find_if(got.begin(), got.end(), [&](int16_t v) { return std::abs(int(v)) >= limit; }) - got.begin();
    const auto written = audio_tools::DecodeWithFfmpeg(file, kRate, 2);
    ASSERT_GT(written.size(), size_t(4 * kRate * 2));  // pre-record, burst and hold at least
    const auto at = std::search(got.begin(), got.end(), written.begin(), written.end()) - got.begin();
    ASSERT_LT(at, int64_t(got.size())) << "the file is not a stretch of the input";
    const int64_t pre = 3 * kRate * 2, buffer = kBufferBytes / 2;
    EXPECT_GT(at, first - pre - buffer);
    EXPECT_LE(at, first - pre);
    boxes.boxes.clear();
  }
}

// Block by block: arming, the ring, writing, pausing after the hold and writing again.
TEST(VoiceActivation, RingHoldAndResume) {
  VoiceActivation voice;
  voice.setSettings({true, -40, 200, 300});  // at 1000 Hz mono: ring 300, hold 200 samples
  voice.Begin(1000, 1);
  std::vector<int16_t> out;
  auto write = [&](std::span<const int16_t> part) {
    out.insert(out.end(), part.begin(), part.end());
    return true;
  };
  // Blocks of 100 samples; the value tells them apart, 1000 and more is loud (-40 dBFS ≈ 328).
  struct Step {
    int16_t value;
    size_t written;  // total after the block
    bool waiting;
  };
  const Step steps[] = {
      {1, 0, true},    {2, 0, true},    {3, 0, true},    {4, 0, true},  // ring keeps 2, 3, 4
      {1000, 400, false},                                            // ring + burst
      {5, 500, false}, {6, 600, true},                               // hold reached with 6
      {7, 600, true},  {8, 600, true},
      {2000, 900, false},                                            // ring 7, 8 (200) + burst
  };
  for (const Step& step : steps) {
    const std::vector<int16_t> block(100, step.value);
    voice.Pass(block, write);
    EXPECT_EQ(out.size(), step.written) << step.value;
    EXPECT_EQ(voice.Waiting(), step.waiting) << step.value;
  }
  const std::vector<int16_t> expected = [] {
    std::vector<int16_t> e;
    for (int16_t v : {2, 3, 4, 1000, 5, 6, 7, 8, 2000}) e.insert(e.end(), 100, v);
    return e;
  }();
  EXPECT_EQ(out, expected);

  // Off: everything passes untouched.
  voice.setSettings({});
  voice.Begin(1000, 1);
  out.clear();
  voice.Pass(std::vector<int16_t>(100, 1), write);
  EXPECT_EQ(out.size(), 100u);
  EXPECT_FALSE(voice.Waiting());
}

}  // namespace
