// Every failure reaches the user once, with its detail, on each of the three faces: a box while a
// person sees the window, a notification beside the tray icon while nobody does, and standard
// error (with the exit code) for a take the command line asked for. Each failure is made for
// real: the start failures, a full disk, a device and a second source that go away, a device and a
// line that cannot be chosen; the message hook's and the format chooser's refusals cannot be
// brought about through the window and are handed to the reporter as made.
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "app/Form1.h"
#include "app/Reporter.h"
#include "app/take/TakeController.h"
#include "capture/WaveInRecorder.h"
#include "platform/audio/AlsaDevices.h"
#include "platform/system/AppInfo.h"
#include "platform/system/EventLog.h"
#include "tests/app/Form1Support.h"
#include "tests/capture/CaptureTestSupport.h"
#include "tests/capture/SoundServer.h"
#include "tests/common/TestSupport.h"

using capture_test::SoundServer;
using testing_support::PumpUntil;
using testing_support::TempDir;

namespace {

// Evaluated while the program's statics are set up, before a test opens a window; SetUp stops the
// test when it is false.
const bool kAlsaConfig = capture_test::UseAlsaTestConfig();

using testing_support::FileSizeLimit;

using form1_test::Expected;
using form1_test::ExpectShownOnce;
using form1_test::Face;
using form1_test::FacedWindow;
using form1_test::FaceName;
using form1_test::kFaces;

// One row of a table: how to bring a failure about and what the user must then see. Run plays it
// once per face, and `cause` gets settings made afresh for that face, so it may spoil them freely.
struct Failure {
  const char* name;
  Expected expected;
  // Brings the failure about in the window (the file device chosen, `path` its output).
  std::function<void(FacedWindow&, TakeSettings&, const TempDir&)> cause;
};

// Starts from a take that would succeed and lets each row break one thing. Inside this class the
// plain name Faces means the fixture, so the record of what was shown has to be written
// form1_test::Faces.
class Faces : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kAlsaConfig);
    // 1 << 20 samples of two bytes are 2097152 bytes of input, about seven times the limit the
    // full disk test sets.
    capture_test::UseFixture(dir / "fixture.raw", capture_test::MakeFixtureSamples(1 << 20));
  }
  // A take of the file device into dir/take.wav, as the window would start it.
  TakeSettings Settings(FacedWindow& w) {
    TakeSettings s;
    // The index is looked up in this window's own recorder; a negative one means the device was
    // not found, and Run stops on it.
    s.device = capture_test::FindDevice(w.take().Recorder(), capture_test::kFileDeviceName);
    s.deviceName = capture_test::kFileDeviceName;
    s.outputPath = (dir / "take.wav").string();
    return s;
  }
  // Every face gets its own window and settings, so a message or an exit code left by one face
  // cannot count for the next.
  void Run(const Failure& f) {
    SCOPED_TRACE(f.name);
    for (const Face face : kFaces) {
      FacedWindow w(face);
      TakeSettings s = Settings(w);
      // An ASSERT leaves only Run: the remaining faces of this failure are skipped, while the
      // caller's loop still goes on to the next failure.
      ASSERT_GE(s.device, 0);
      // Drops what building the window and looking up the device may have logged, so only the
      // cause's own events are left to count.
      platform::ClearRecentEvents();
      form1_test::Faces seen;
      f.cause(w, s, dir);
      ExpectShownOnce(face, seen, f.expected, w.window.form->reporter().ExitCode());
      // The next face writes to the same path, and a file left there would be refused as
      // OutputExists. Removing a file that was never made is no error.
      std::filesystem::remove(dir / "take.wav");
    }
  }

  TempDir dir;
};

const std::string kNotice = "提示";

// The returned error is dropped on purpose: these rows check what reached the user, not what the
// caller was told.
void Start(FacedWindow& w, const TakeSettings& s) { w.take().Start(s); }

TEST_F(Faces, EveryStartFailure) {
  const Failure failures[] = {
      {"no output", {TakeErrorKind::NoOutputFile, kNotice, "没有指定输出文件!", "no output path given"},
       [](FacedWindow& w, TakeSettings& s, const TempDir&) {
         s.outputPath.clear();
         Start(w, s);
       }},
      {"no device", {TakeErrorKind::NoDeviceChosen, kNotice, "没有选择硬件设备!", "devices chosen"},
       [](FacedWindow& w, TakeSettings& s, const TempDir&) {
         s.device = -1;
         Start(w, s);
       }},
      {"bad rate", {TakeErrorKind::BadRate, kNotice, "取样率无效!", "0 Hz, 2 channel(s)"},
       [](FacedWindow& w, TakeSettings& s, const TempDir&) {
         s.rate = 0;
         Start(w, s);
       }},
      {"not a file", {TakeErrorKind::OutputNotAFile, kNotice, "输出文件不是普通文件!", "is a folder"},
       [](FacedWindow& w, TakeSettings& s, const TempDir& d) {
         s.outputPath = d.path().string();
         Start(w, s);
       }},
      {"existing file", {TakeErrorKind::OutputExists, kNotice, "输出文件已存在,没有覆盖。", "old.wav\" exists"},
       [](FacedWindow& w, TakeSettings& s, const TempDir& d) {
         s.outputPath = (d / "old.wav").string();
         // The unnamed stream is closed at the end of this statement, so the file is complete on
         // disk before the take starts.
         std::ofstream(s.outputPath) << "an earlier take";
         Start(w, s);
       }},
      {"cannot create", {TakeErrorKind::EncoderFailed, kNotice, "无法初始化编码器!", "open: No such file or directory"},
       [](FacedWindow& w, TakeSettings& s, const TempDir& d) {
         s.outputPath = (d / "no/such/take.wav").string();
         Start(w, s);
       }},
      {"device cannot open", {TakeErrorKind::DeviceFailed, kNotice, "不能启动录音功能!", "Vemorra test file input"},
       [](FacedWindow& w, TakeSettings& s, const TempDir& d) {
         // Copied into a string because setenv may invalidate the pointer getenv returned. The
         // variable must already be set here, as a string cannot be built from null.
         const std::string fixture = std::getenv("VEMORRA_CAPTURE_FIXTURE");
         // Nothing creates gone.raw, so the file device has no input to open. The old value goes
         // back right after Start, since the environment is shared by the faces and rows that
         // follow.
         setenv("VEMORRA_CAPTURE_FIXTURE", (d / "gone.raw").c_str(), 1);
         Start(w, s);
         setenv("VEMORRA_CAPTURE_FIXTURE", fixture.c_str(), 1);
       }},
      {"the same source twice", {TakeErrorKind::SameSources, kNotice, "第二个音源与第一个相同!", "twice"},
       [](FacedWindow& w, TakeSettings& s, const TempDir&) {
         s.second = SecondSource{s.device, s.deviceName};
         Start(w, s);
       }},
      {"split into a mono take", {TakeErrorKind::SplitNeedsStereo, kNotice, "左右分开录制需要立体声!", "a mono take"},
       [](FacedWindow& w, TakeSettings& s, const TempDir&) {
         s.channels = 1;
         // Takes any index but the first source's (0 gives 1, all others give 0), so that the mono
         // layout is refused and not a repeated source.
         s.second = SecondSource{s.device == 0 ? 1 : 0, "other", SourceLayout::Split};
         Start(w, s);
       }},
  };
  for (const Failure& f : failures) Run(f);
}

TEST_F(Faces, AFullDiskMidTake) {
  Run({"full disk",
       {TakeErrorKind::WriteFailed, platform::AppTitle(), "Write error (no disk space left?)!", "write: File too large"},
       [](FacedWindow& w, TakeSettings& s, const TempDir&) {
         std::optional<TakeError> ended;
         QObject::connect(&w.take(), &TakeController::takeEnded, [&](const TakeError& e, const QString&) { ended = e; });
         // Must stay a named object: it lives to the end of the lambda and so covers the whole
         // wait below, where the writes that run into it happen.
         FileSizeLimit full(300000);
         // An empty result means the take started; the failure comes later, through takeEnded,
         // once the event loop runs.
         ASSERT_FALSE(w.take().Start(s));
         ASSERT_TRUE(PumpUntil([&] { return ended.has_value(); }));
       }});
}

// The window's own: the chosen device's mixer, and its chosen line, refuse.
TEST_F(Faces, ADeviceOrLineThatCannotBeChosen) {
  // No take is started here: the rows work the window's controls and leave the settings unused.
  const Failure failures[] = {
      {"device", {TakeErrorKind::DeviceNotSelected, platform::AppTitle(), "Couldn't select device!", capture_test::kNoMixerDeviceName},
       [](FacedWindow& w, TakeSettings&, const TempDir&) {
         // The choice itself succeeds and is asserted; the refusal is expected only as a message.
         ASSERT_TRUE(w.window.ChooseDevice(capture_test::kNoMixerDeviceName));
       }},
      {"line", {TakeErrorKind::LineNotSelected, platform::AppTitle(), "Couldn't select mixer line!", "record line \""},
       [](FacedWindow& w, TakeSettings&, const TempDir&) {
         ASSERT_TRUE(w.window.ChooseDevice(capture_test::kNoMuxDeviceName));
       }},
      {"rate for the format chooser", {TakeErrorKind::BadRate, kNotice, "取样率无效!", "\"0\" in the rate box"},
       [](FacedWindow& w, TakeSettings&, const TempDir&) {
         // Puts the text in the box without picking an entry, then calls the handler directly. The
         // detail must quote the text as typed.
         w.window.W<QComboBox>("cboSamplerate")->setEditText(QStringLiteral("0"));
         w.window.form->cmdSelFmt_Click();
       }},
  };
  for (const Failure& f : failures) Run(f);
}

// Refusals nothing in the window brings about: handed to the reporter as their makers make them.
TEST_F(Faces, TheHooksAndTheChoosersRefusals) {
  const Failure failures[] = {
      {"hook",
       {TakeErrorKind::HookFailed, "Error in WaveInRecorder.sc_Subclass", "Invalid window handle.",
        "WaveInRecorder.sc_Subclass: Invalid window handle"},
       [](FacedWindow& w, TakeSettings&, const TempDir&) {
         // The place and the reason are used twice: "Error in " plus the place is the title, the
         // reason with a full stop is the text, and both joined by ": " make the detail.
         w.window.form->reporter().Show(TakeError::Hook("WaveInRecorder.sc_Subclass", "Invalid window handle"));
       }},
      {"chooser",
       {TakeErrorKind::FormatNotChosen, platform::AppTitle(), "Encoder already running!", "format chooser, error 90"},
       [](FacedWindow& w, TakeSettings&, const TempDir&) {
         w.window.form->reporter().Show(TakeError::FormatChooser("Encoder already running!", "format chooser, error 90"));
       }},
  };
  for (const Failure& f : failures) Run(f);
}

// A sound server's sources: the second of two goes away (the take goes on), then the first.
class FacesOnAServer : public Faces {
 protected:
  // One server serves the whole suite; each test loads and unloads its own sinks on it.
  static void SetUpTestSuite() { server = new SoundServer(SoundServer::Kind::PulseAudio); }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }
  void SetUp() override {
    Faces::SetUp();
    ASSERT_TRUE(server->running()) << server->failure();
  }
  // The null sink's module; its monitor is listed as a source.
  std::optional<int> Sink(const char* name) {
    // Returns the module number needed to unload the sink later, and nothing if loading, listing
    // or keeping it running fails.
    const auto module = server->LoadModule({"module-null-sink", QStringLiteral("sink_name=") + name});
    if (!module || !server->WaitForSource(std::string(name) + ".monitor") || !server->KeepSinkRunning(name)) return {};
    return module;
  }
  // Gives the position in the current device list, or -1. Loading or unloading a sink can shift
  // positions, so look up only after all sinks are loaded.
  static int32_t Source(const std::string& name) {
    const auto devices = platform::alsa::EnumerateCaptureDevices();
    for (size_t i = 0; i < devices.size(); ++i)
      if (devices[i].serverSource == name) return int32_t(i);
    return -1;
  }

  static SoundServer* server;
};

SoundServer* FacesOnAServer::server = nullptr;

TEST_F(FacesOnAServer, SourcesThatGoAwayMidTake) {
  // Does not go through Run, because one take has to show two messages in a fixed order.
  for (const Face face : kFaces) {
    SCOPED_TRACE(FaceName(face));
    // Loaded anew for each face, since the end of the loop body has unloaded both.
    const auto first = Sink("first"), second = Sink("second");
    ASSERT_TRUE(first && second);
    FacedWindow w(face);
    TakeSettings s;
    s.device = Source("first.monitor");
    s.deviceName = "first.monitor";
    s.second = SecondSource{Source("second.monitor"), "second.monitor"};
    s.outputPath = (dir / "take.wav").string();
    ASSERT_GE(s.device, 0);
    ASSERT_GE(s.second->device, 0);
    std::optional<TakeError> ended;
    QObject::connect(&w.take(), &TakeController::takeEnded, [&](const TakeError& e, const QString&) { ended = e; });
    form1_test::Faces seen;
    platform::ClearRecentEvents();
    ASSERT_FALSE(w.take().Start(s));
    // Lets the take really run first, so that the loss comes in mid-take and not during the start.
    ASSERT_TRUE(PumpUntil([&] { return w.take().ElapsedMS() > 300; }));

    // The second source has to go first: losing the first one ends the take, and there would be
    // nothing left to go on recording.
    ASSERT_TRUE(server->UnloadModule(*second));
    ASSERT_TRUE(PumpUntil([&] { return w.take().SecondSourceGone(); }));
    EXPECT_TRUE(w.take().IsRecording());
    ExpectShownOnce(face, seen,
                    {TakeErrorKind::SecondSourceLost, platform::AppTitle(), "第二个音源已断开, 录音继续!",
                     "second source \"second.monitor\""},
                    w.window.form->reporter().ExitCode());

    ASSERT_TRUE(server->UnloadModule(*first));
    ASSERT_TRUE(PumpUntil([&] { return ended.has_value(); }, std::chrono::seconds(20)));
    ExpectShownOnce(face, seen,
                    {TakeErrorKind::DeviceLost, platform::AppTitle(), "录音设备已断开!", "device \"first.monitor\""},
                    w.window.form->reporter().ExitCode());
    // Frees the path for the next face, whose take would otherwise be refused because the file
    // exists.
    std::filesystem::remove(s.outputPath);
  }
}

}  // namespace
