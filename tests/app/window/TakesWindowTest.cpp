// The takes window on real files: a folder with takes of every format (rows, lengths, badges),
// files coming and going outside, rename, trash and undo by the keys a person uses, the take being
// recorded, the 文件 menu's items, and playback through a private sound server: what its null
// sink's monitor hears is the take.
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMediaPlayer>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTreeView>

#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>

#include "app/Form1.h"
#include "app/take/TakeController.h"
#include "app/take/TakeMarkers.h"
#include "app/window/TakeListModel.h"
#include "app/window/TakeOverview.h"
#include "app/window/TakesMenu.h"
#include "app/window/TakesWindow.h"
#include "capture/WaveInRecorder.h"
#include "encoding/ContainerTypes.h"
#include "encoding/EncoderContainer.h"
#include "encoding/EncoderWAV.h"
#include "tests/app/Form1Support.h"
#include "tests/capture/CaptureTestSupport.h"
#include "tests/capture/SoundServer.h"
#include "tests/common/TestSupport.h"
#include "tests/encoding/AudioTools.h"

using form1_test::Q;
using testing_support::PumpUntil;
using testing_support::TempDir;

namespace {

const bool kAlsaConfig = capture_test::UseAlsaTestConfig();

// A take of `samples` (44.1 kHz stereo) written by the program's own encoders, with markers.
void WriteTake(const std::filesystem::path& path, const std::vector<int16_t>& samples, std::vector<Marker> markers = {}) {
  const auto bytes = audio_tools::Bytes(samples);
  // The path alone picks the encoder: where it has no container type, as with .wav here, the plain
  // WAV encoder is used. The casts further down rely on the same test, so both must keep to
  // `container`.
  const ContainerType* container = ContainerForPath(path.string());
  std::unique_ptr<Encoder> enc;
  if (container) enc = std::make_unique<EncoderContainer>(*container);
  else enc = std::make_unique<EncoderWAV>();
  ASSERT_EQ(enc->EncoderInit(44100, 2, path.string()), EncoderResult::Ok);
  int32_t used = 0;
  // 44100 bytes are 11025 whole frames of 16-bit stereo, a quarter second, so no call splits a
  // frame. One second of sound is 176400 bytes and goes in four calls; a shorter rest goes in the
  // last one.
  for (size_t at = 0; at < bytes.size(); at += 44100)
    ASSERT_EQ(enc->Encode(bytes.data() + at, int32_t(std::min<size_t>(44100, bytes.size() - at)), used), EncoderResult::Ok);
  // Markers are handed over before EncoderClose, the call that finishes the file. Their positions
  // count frames, so 22050 lies at half a second.
  if (container) static_cast<EncoderContainer&>(*enc).setMarkers(markers);
  else static_cast<EncoderWAV&>(*enc).SetMarkers(markers);
  ASSERT_EQ(enc->EncoderClose(), EncoderResult::Ok);
}

// Gives each test an empty takes folder and a data folder of its own, so that trashed files land
// under the test's folder and not in the user's own trash. `dir` is declared before `take` and so
// outlives it.
class TakesWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir / "data");
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString((dir / "data").string()));
    std::filesystem::create_directory(dir / "takes");
  }
  void TearDown() override { qunsetenv("XDG_DATA_HOME"); }
  std::filesystem::path Takes(const char* name) { return dir / "takes" / name; }
  // Reads a cell as displayed, finding its row by full path so that a test need not know the
  // order. A missing row gives an empty string, the same as a take without badges, so a check of
  // the badges needs a filled column such as the length beside it.
  QString Text(TakesWindow& w, const char* name, int column) {
    const int row = w.Model().RowOf(QString::fromStdString(Takes(name).string()));
    return row < 0 ? QString() : w.Model().index(row, column).data().toString();
  }

  TempDir dir;
  TakeController take;
};

TEST_F(TakesWindowTest, EveryFormatWithLengthsAndBadgesFollowingTheFolder) {
  const auto tone = audio_tools::Tone(44100, 2, 1.0, 0.3);
  // 4410 frames are 0.1 s and 22050 are 0.5 s. The two label texts yield the lost-input and
  // clipping badges and still count as markers, hence the "2 个标记" in the table.
  WriteTake(Takes("a.wav"), tone, {{4410, "丢失 0.120 秒"}, {22050, "削波"}});
  WriteTake(Takes("b.flac"), audio_tools::Tone(44100, 2, 0.5, 0.3), {{11025, "x"}});
  // Written without markers; its one marker in the table comes from c.txt below.
  WriteTake(Takes("c.opus"), tone);
  WriteTake(Takes("丁.ogg"), audio_tools::Tone(44100, 2, 2.0, 0.3));
  // WriteTake does not produce A-law at 8 kHz mono, so this row shows that the format is read from
  // the file and not assumed from the program's own takes.
  ASSERT_EQ(audio_tools::Run("sox", {"-n", "-r", "8000", "-c", "1", "-e", "a-law", Takes("e.wav").string(), "synth", "1.5",
                                     "sine", "440"}).exitCode, 0);
  // A label file speaks for its take; a text file of another name is no take.
  { std::ofstream(Takes("c.txt")) << "0.250000\t0.250000\t副歌\n"; }
  { std::ofstream(Takes("readme.txt")) << "hello\n"; }

  TakesWindow w(take);
  w.setFolders({QString::fromStdString((dir / "takes").string()), QString::fromStdString((dir / "nowhere").string())});
  ASSERT_EQ(w.Model().rowCount(), 5);
  const struct {
    const char* name;
    const char* length;
    const char* format;
    const char* badges;
  } rows[] = {
      {"a.wav", "0:00:01.0", "PCM 44100 Hz 2 ch", "丢失输入  削波  2 个标记"},
      {"b.flac", "0:00:00.5", "FLAC 44100 Hz 2 ch", "1 个标记"},
      {"c.opus", "0:00:01.0", "Opus 48000 Hz 2 ch", "1 个标记"},
      {"丁.ogg", "0:00:02.0", "Vorbis 44100 Hz 2 ch", ""},
      {"e.wav", "0:00:01.5", "A-law 8000 Hz 1 ch", ""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(Text(w, r.name, TakeListModel::Length), QString::fromUtf8(r.length));
    EXPECT_EQ(Text(w, r.name, TakeListModel::Format), QString::fromUtf8(r.format));
    EXPECT_EQ(Text(w, r.name, TakeListModel::Badges), Q(r.badges));
  }

  // The overview reads the chosen take whole, in the background.
  bool done = false;
  // Connected before Select, so the signal cannot be missed however soon the background reading
  // ends.
  QObject::connect(&w, &TakesWindow::overviewDone, [&] { done = true; });
  ASSERT_TRUE(w.Select(QString::fromStdString(Takes("丁.ogg").string())));
  ASSERT_TRUE(PumpUntil([&] { return done; }));
  const auto& peaks = w.Overview().Peaks();
  // The tone's level is 0.3, with 0.05 left for what lossy Vorbis alters. The minimum below shows
  // that the peaks cover the take without a gap, since a silent stretch would pull it under 0.2.
  EXPECT_NEAR(*std::max_element(peaks.begin(), peaks.end()), 0.3, 0.05);
  EXPECT_GT(*std::min_element(peaks.begin(), peaks.end()), 0.2);

  // Copied in and taken away outside the window.
  std::filesystem::copy_file(Takes("a.wav"), Takes("f.wav"));
  ASSERT_TRUE(PumpUntil([&] { return w.Model().rowCount() == 6; }));
  std::filesystem::remove(Takes("丁.ogg"));
  ASSERT_TRUE(PumpUntil([&] { return w.Model().rowCount() == 5 && w.Model().RowOf(QString::fromStdString(Takes("丁.ogg").string())) < 0; }));
}

TEST_F(TakesWindowTest, RenameTrashAndUndoWithTheKeys) {
  WriteTake(Takes("a.wav"), audio_tools::Tone(44100, 2, 0.5, 0.3));
  WriteTake(Takes("b.wav"), audio_tools::Tone(44100, 2, 0.5, 0.3));
  { std::ofstream(Takes("a.txt")) << "0.100000\t0.100000\tm\n"; }
  const auto original = testing_support::ReadFileBytes(Takes("a.wav"));
  TakesWindow w(take);
  w.setFolders({QString::fromStdString((dir / "takes").string())});
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  ASSERT_TRUE(w.Select(QString::fromStdString(Takes("a.wav").string())));
  w.View().setFocus();

  // F2, a new name without its ending, Enter: the file and its label file take it.
  QTest::keyClick(&w.View(), Qt::Key_F2);
  auto* editor = w.View().findChild<QLineEdit*>();
  ASSERT_TRUE(editor);
  editor->selectAll();
  QTest::keyClicks(editor, QStringLiteral("chorus"));
  QTest::keyClick(editor, Qt::Key_Return);
  ASSERT_TRUE(PumpUntil([&] { return std::filesystem::exists(Takes("chorus.wav")); }));
  EXPECT_FALSE(std::filesystem::exists(Takes("a.wav")));
  EXPECT_TRUE(std::filesystem::exists(Takes("chorus.txt")));
  EXPECT_EQ(testing_support::ReadFileBytes(Takes("chorus.wav")), original);
  ASSERT_TRUE(PumpUntil([&] { return w.CurrentPath() == QString::fromStdString(Takes("chorus.wav").string()); }));
  // A name that is taken is refused.
  EXPECT_FALSE(w.RenameCurrent(QStringLiteral("b.wav")));
  EXPECT_TRUE(w.StatusText().contains(Q("已有同名文件"))) << w.StatusText().toStdString();

  // Delete: to the trash, label file and all; Ctrl+Z brings both back.
  w.View().setFocus();
  QTest::keyClick(&w.View(), Qt::Key_Delete);
  // Checked with no pumping in between: trashing, like the undo below, is finished when the key
  // press returns, the list's rows included.
  ASSERT_FALSE(std::filesystem::exists(Takes("chorus.wav")));
  EXPECT_FALSE(std::filesystem::exists(Takes("chorus.txt")));
  EXPECT_TRUE(std::filesystem::exists(dir / "data" / "Trash" / "files" / "chorus.wav"));
  EXPECT_EQ(w.Model().rowCount(), 1);
  QTest::keyClick(&w.View(), Qt::Key_Z, Qt::ControlModifier);
  ASSERT_TRUE(std::filesystem::exists(Takes("chorus.wav")));
  EXPECT_TRUE(std::filesystem::exists(Takes("chorus.txt")));
  EXPECT_EQ(testing_support::ReadFileBytes(Takes("chorus.wav")), original);
  EXPECT_FALSE(std::filesystem::exists(dir / "data" / "Trash" / "info" / "chorus.wav.trashinfo"));
  EXPECT_EQ(w.Model().rowCount(), 2);
  // The earlier rename does not count as a step: once the one trashing is undone, Undo has nothing
  // left and returns false.
  EXPECT_FALSE(w.Undo());  // nothing more to undo
}

TEST_F(TakesWindowTest, TheTakeBeingRecordedStandsFirstAndIsLeftAlone) {
  ASSERT_TRUE(kAlsaConfig);
  capture_test::UseFixture(dir / "fixture.raw", audio_tools::Tone(44100, 2, 30.0, 0.3));
  WriteTake(Takes("old.wav"), audio_tools::Tone(44100, 2, 0.5, 0.3));
  // The window as the 文件 menu opens it, on the output box's folder.
  form1_test::ModalWatcher modals;
  Form1 form;
  form.setFileDialog([&](QWidget*, const QString&) { return QString::fromStdString(Takes("rec.wav").string()); });
  ASSERT_TRUE(form1_test::ChooseDevice(form, capture_test::kFileDeviceName));
  form1_test::Control<QPushButton>(form, "cmdBrowse")->click();
  auto* addMarker = form1_test::Control<QAction>(form, "mnuAddMarker");
  EXPECT_FALSE(addMarker->isEnabled());
  EXPECT_EQ(addMarker->shortcut(), QKeySequence(QStringLiteral("Ctrl+M")));
  form1_test::Control<QAction>(form, "mnuTakes")->trigger();
  TakesWindow* w = form.takesMenu().Window();
  ASSERT_TRUE(w && w->isVisible());
  EXPECT_TRUE(w->Folders().contains(QString::fromStdString((dir / "takes").string())));

  // The same handler starts and stops: this call begins the take, the one after the markers ends
  // it.
  form.cmdDo_Click();
  ASSERT_TRUE(form.take().IsRecording());
  ASSERT_TRUE(PumpUntil([&] { return w->Model().IsRecording(0); }));
  EXPECT_TRUE(w->Model().BadgesText(0).startsWith(Q("● 录音中")));
  ASSERT_TRUE(w->Select(w->Model().PathOf(0)));
  // Three ways to disturb a running take are closed separately: the menu item is off, the name
  // cell is not editable, and a direct TrashCurrent call returns false.
  EXPECT_FALSE(form1_test::Control<QAction>(*w, "mnuTrash")->isEnabled());
  EXPECT_FALSE(w->Model().flags(w->Model().index(0, TakeListModel::Name)) & Qt::ItemIsEditable);
  EXPECT_FALSE(w->TrashCurrent());
  // Markers from the menu and from the window's button.
  ASSERT_TRUE(PumpUntil([&] { return form.take().ElapsedMS() > 300; }));
  ASSERT_TRUE(addMarker->isEnabled());
  addMarker->trigger();
  form1_test::Control<QPushButton>(*w, "cmdAddMarker")->click();
  // Each placed once the audio of its press has come.
  EXPECT_TRUE(PumpUntil([&] { return form.take().Markers().All().size() == 2u; }));
  form.cmdDo_Click();
  // Both conditions are needed: the recording state ends, and the finished take remains as a row
  // beside old.wav. Its row is then looked up by path, so the check does not depend on it staying
  // first.
  ASSERT_TRUE(PumpUntil([&] { return !w->Model().IsRecording(0) && w->Model().rowCount() == 2; }));
  EXPECT_TRUE(w->Model().BadgesText(w->Model().RowOf(QString::fromStdString(Takes("rec.wav").string()))).contains(Q("2 个标记")));
  EXPECT_TRUE(std::filesystem::exists(Takes("old.wav")));
}

// Playback through a private PulseAudio server: its null sink's monitor hears the take itself.
TEST_F(TakesWindowTest, PlaysTheTakeThroughTheSoundServerAndSeeksToAMarker) {
  capture_test::SoundServer server(capture_test::SoundServer::Kind::PulseAudio);
  ASSERT_TRUE(server.running()) << server.failure();
  ASSERT_TRUE(server.LoadModule({"module-null-sink", "sink_name=vplay", "rate=44100"}));
  // The test names no output device to the window, so the sound has to go to the default sink,
  // which must be this one before playback starts.
  ASSERT_TRUE(server.Pactl({"set-default-sink", "vplay"}));
  ASSERT_TRUE(server.WaitForSource("vplay.monitor"));
  ASSERT_TRUE(server.KeepSinkRunning("vplay"));
  // Noise that no other stretch of itself resembles.
  std::vector<int16_t> samples = capture_test::MakeFixtureSamples(size_t(44100 * 1.5) * 2);
  // A quarter of the full range, at most 8192 either way, leaves headroom against clipping and
  // still lies far above the onset threshold of 300.
  for (int16_t& s : samples) s = static_cast<int16_t>(s / 4);
  WriteTake(Takes("噪声.wav"), samples, {{44100, "m"}});
  { std::ofstream(Takes("broken.wav")) << "RIFF but not audio at all"; }

  TakesWindow w(take);
  w.setFolders({QString::fromStdString((dir / "takes").string())});
  ASSERT_TRUE(w.Select(QString::fromStdString(Takes("broken.wav").string())));
  w.Play();
  ASSERT_TRUE(PumpUntil([&] { return w.StatusText().contains(Q("无法播放此文件")); })) << w.StatusText().toStdString();

  ASSERT_TRUE(w.Select(QString::fromStdString(Takes("噪声.wav").string())));
  QProcess monitor;
  monitor.start(QStringLiteral("parecord"), {QStringLiteral("--device=vplay.monitor"), QStringLiteral("--raw"),
                                            QStringLiteral("--latency-msec=20"),
                                            QStringLiteral("--rate=44100"), QStringLiteral("--channels=2"),
                                            QStringLiteral("--format=s16le"), QString::fromStdString((dir / "heard.raw").string())});
  ASSERT_TRUE(monitor.waitForStarted());
  // Gives the recorder time to connect, or the start of the take could be played before it
  // listens.
  testing_support::PumpFor(std::chrono::milliseconds(300));
  w.Play();
  ASSERT_TRUE(PumpUntil([&] { return w.Player() && w.Player()->mediaStatus() == QMediaPlayer::EndOfMedia; },
                        std::chrono::seconds(15)));
  // The player can report the end before the last buffers have passed the sink; the extra half
  // second lets them reach the recorder.
  testing_support::PumpFor(std::chrono::milliseconds(500));
  ::kill(static_cast<pid_t>(monitor.processId()), SIGINT);  // it writes what it holds, then ends
  if (!monitor.waitForFinished(5000)) monitor.kill();
  const auto bytes = testing_support::ReadFileBytes(dir / "heard.raw");
  std::vector<int16_t> heard(bytes.size() / 2);
  std::memcpy(heard.data(), bytes.data(), heard.size() * 2);
  size_t onset = 0;
  while (onset < heard.size() && std::abs(heard[onset]) < 300) ++onset;
  // Both sizes count single samples of two channels, so the allowance of 2000 is 1000 frames,
  // about 23 ms, that may be absent at the end.
  ASSERT_LT(onset + samples.size(), heard.size() + 2000) << "the monitor heard " << heard.size() / 2 << " frames";
  // Turns the sample index into a frame index and steps 200 frames back, since quiet first samples
  // fall below the threshold. An onset at sample 5001 gives frame 2500 and `from` 2300; one before
  // frame 200 gives 0. Multiplying by 2 again starts the stretch on a left sample even when the
  // onset was a right one.
  const size_t from = onset / 2 > 200 ? onset / 2 - 200 : 0;
  const std::vector<int16_t> stretch(heard.begin() + std::ptrdiff_t(2 * from), heard.end());
  const std::vector<int16_t> start(samples.begin(), samples.begin() + 2 * 22050);
  EXPECT_GT(audio_tools::BestCorrelation(start, stretch, 2, 400), 0.95);

  // A click on the marker in the overview seeks to it.
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  // The click lands two pixels beside the marker, which stands at frame 44100 and thus at 1000 ms.
  // Playback has already run to the end of the 1.5 s take, so a position near 1000 has to come
  // from the seek.
  QTest::mouseClick(&w.Overview(), Qt::LeftButton, {}, QPoint(w.Overview().MarkerX(0) + 2, w.Overview().height() / 2));
  ASSERT_TRUE(PumpUntil([&] { return std::abs(w.Player()->position() - 1000) <= 50; })) << w.Player()->position();
}

}  // namespace
