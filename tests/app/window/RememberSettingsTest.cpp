// "记住设置": the settings file read back field by field, the real window closed and opened again
// with every choice put back, devices known by identity on a private sound server, and a damaged
// file that costs only its bad fields.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "app/Form1.h"
#include "app/take/TakeController.h"
#include "app/window/HandsFree.h"
#include "app/window/RememberSettings.h"
#include "app/window/SecondSourceChoice.h"
#include "app/window/SettingsStore.h"
#include "capture/WaveInRecorder.h"
#include "effects/clsDSP.h"
#include "encoding/ContainerTypes.h"
#include "encoding/EncoderContainer.h"
#include "encoding/EncoderWAV.h"
#include "tests/app/Form1Support.h"
#include "tests/capture/CaptureTestSupport.h"
#include "tests/capture/SoundServer.h"
#include "tests/common/TestSupport.h"

using capture_test::SoundServer;
using form1_test::Control;
using form1_test::Q;
using testing_support::MessageBoxRecorder;
using testing_support::PumpUntil;
using testing_support::TempDir;

namespace {

// Checks remembered settings at two levels. The SettingsStore tests write, damage and read files
// directly, comparing against the defaults or the Unusual() record. The RememberWindow tests open
// real windows one after another over one private settings folder, so what a later window shows
// can only have come through the file. ConfigHome has to redirect the folder before a window is
// created, which the fixture ensures by holding it as a member.
const bool kAlsaConfig = capture_test::UseAlsaTestConfig();

// Points the settings file into a folder of the test's own.
class ConfigHome {
 public:
  // The old value is copied before setenv can invalidate the pointer from getenv, and the null
  // check matters because a std::string cannot be built from null. A variable that was unset comes
  // back as empty, which the XDG rules treat the same way.
  ConfigHome() : old_(std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "") {
    setenv("XDG_CONFIG_HOME", dir_.path().c_str(), 1);
  }
  // Runs before dir_ is destroyed, so the variable stops pointing at the folder before the folder
  // goes.
  ~ConfigHome() { setenv("XDG_CONFIG_HOME", old_.c_str(), 1); }
  std::filesystem::path File() const { return dir_ / "vemorra/vemorra.conf"; }

 private:
  TempDir dir_;
  std::string old_;
};

// The temporary stream is closed at the end of its statement, so the text is on disk when the
// caller goes on to read it. An existing file is replaced.
void Write(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

QAction* RememberItem(Form1& form) { return Control<QAction>(form, "mnuRemember"); }

// Every field, none at its default.
RememberedSettings Unusual() {
  RememberedSettings s;
  // The newline here, the quotes in secondDevice and the comma, space and Chinese characters in
  // outputPath need escaping or quoting in an INI file; a plain name would not test that.
  s.device = RememberedDevice{"plughw:CARD=x,DEV=1\n", "Card X"};
  s.line = "Line";
  s.level = 12345;
  s.rate = 22050;
  s.stereo = false;
  s.outputPath = "/tmp/采访, 第一段.wav";
  s.autoName = true;
  s.format = PcmFormat(22050, 1);
  s.quality = {{"FLAC", 8}, {"Opus", 64}};
  s.effects.used = 5;
  s.effects.echoLength = 250;
  // 0.7 has no exact binary form, and the comparison is exact, so the file must keep enough digits
  // to give back the same float.
  s.effects.echoAmp = 0.7f;
  s.effects.amplifyDB = -6;
  s.effects.shiftWet = -0.5f;
  s.effects.shiftDry = 0.3f;
  s.effects.shiftFeedback = -0.9f;
  s.effects.sweepRate = 1.5f;
  s.effects.sweepRange = 6.0f;
  s.effects.shiftFrequency = 120.0f;
  s.effects.bandGainsDB = {-12.0f, 0.5f, 3.0f};
  s.secondDevice = RememberedDevice{"pulse:DEVICE=\"a.monitor\"\n", "Monitor of A"};
  s.layout = SourceLayout::Files;
  s.level1Db = -3.5;
  s.level2Db = 12.0;
  s.stopAfterMs = 5400000;
  s.voice = VoiceSettings{true, -25, 1500, 3000};
  s.position = QPoint(-20, 300);
  s.language = "en";
  s.shortcuts = {{"toggle", "Ctrl+Alt+R"}, {"mark", "Meta+F9"}};
  return s;
}

// Compares member by member so that a failure names the field. A field added to RememberedSettings
// needs a line here and an unusual value in Unusual(), or its loss goes unnoticed.
void ExpectSame(const RememberedSettings& a, const RememberedSettings& b) {
  EXPECT_EQ(a.device, b.device);
  EXPECT_EQ(a.line, b.line);
  EXPECT_EQ(a.level, b.level);
  EXPECT_EQ(a.rate, b.rate);
  EXPECT_EQ(a.stereo, b.stereo);
  EXPECT_EQ(a.outputPath, b.outputPath);
  EXPECT_EQ(a.autoName, b.autoName);
  // ASSERT leaves this function before one side's format is dereferenced while empty; it does not
  // end the calling test.
  ASSERT_EQ(a.format.has_value(), b.format.has_value());
  if (a.format) {
    EXPECT_EQ(a.format->record, b.format->record);
    EXPECT_EQ(a.format->tag, b.format->tag);
    EXPECT_EQ(a.format->description, b.format->description);
  }
  EXPECT_EQ(a.quality, b.quality);
  EXPECT_EQ(a.effects, b.effects);
  EXPECT_EQ(a.secondDevice, b.secondDevice);
  EXPECT_EQ(a.layout, b.layout);
  EXPECT_EQ(a.level1Db, b.level1Db);
  EXPECT_EQ(a.level2Db, b.level2Db);
  EXPECT_EQ(a.stopAfterMs, b.stopAfterMs);
  EXPECT_EQ(a.voice.enabled, b.voice.enabled);
  EXPECT_EQ(a.voice.thresholdDb, b.voice.thresholdDb);
  EXPECT_EQ(a.voice.holdMs, b.voice.holdMs);
  EXPECT_EQ(a.voice.preRecordMs, b.voice.preRecordMs);
  EXPECT_EQ(a.position, b.position);
  EXPECT_EQ(a.language, b.language);
  EXPECT_EQ(a.shortcuts, b.shortcuts);
}

TEST(SettingsStore, EveryFieldRoundTripsThroughARealFile) {
  TempDir dir;
  // The folder "sub" does not exist yet, so Write has to create it.
  SettingsStore store(QString::fromStdString((dir / "sub/vemorra.conf").string()));
  EXPECT_FALSE(store.Remembering());
  RememberedSettings none;
  EXPECT_FALSE(store.Read(none));
  ASSERT_TRUE(store.Write(Unusual()));
  EXPECT_TRUE(store.Remembering());
  RememberedSettings back;
  ASSERT_TRUE(store.Read(back));
  // The language is read alone, before the window exists.
  EXPECT_EQ(back.language, "");
  EXPECT_EQ(store.ReadLanguage(), "en");
  // Read leaves the language empty, so it is filled in by hand to let the whole record be
  // compared.
  back.language = "en";
  ExpectSame(back, Unusual());
  store.Forget();
  // Forgetting removes the file itself, not just the remember flag.
  EXPECT_FALSE(std::filesystem::exists(dir / "sub/vemorra.conf"));
}

// Hand edits and damage: each bad field is left out and said once; the good ones still count.
TEST(SettingsStore, ADamagedFileCostsOnlyItsBadFields) {
  struct Case {
    const char* name;
    std::string text;
    // Holds the complaints expected from Read. The bad language is counted separately below,
    // because ReadLanguage reports it.
    std::vector<std::string> bad;  // keys said on stderr
  };
  // Ends inside [output], so keys appended without a new header belong to that group: "stereo=yes"
  // becomes output/stereo.
  const std::string good = "[General]\nremember=true\n[output]\npath=/tmp/good.wav\nrate=8000\n";
  const std::vector<Case> cases = {
      {"wrong types", good + "stereo=yes\nautoName=1\n[effects]\nechoAmp=x\nused=3.5\nbands=1, zwei, 3\n"
                      "[window]\nx=1, 2\ny=5\n[voice]\nthreshold=\n",
       {"output/stereo", "output/autoName", "effects/echoAmp", "effects/used", "effects/bands", "window/x",
        "voice/threshold"}},
      {"out of range", good + "[input]\nlevel=70000\n[effects]\nechoLength=0\nshiftFrequency=nan\n"
                       "[second]\nlayout=diagonal\nlevel2=21\n[timer]\nstopAfterMs=999\n",
       {"input/level", "effects/echoLength", "effects/shiftFrequency", "second/layout", "second/level2",
        "timer/stopAfterMs"}},
      {"bad records", good + "[output]\nformat=0100zz\nformatTag=PCM\nformatText=x\n[General]\nlanguage=fr\n"
                      "[shortcuts]\ntoggle=Ctrl+Alt+R, Ctrl+B\n",
       {"output/format", "shortcuts/toggle"}},
      {"unknown keys", good + "[later]\nsomething=1\n[output]\nsomethingElse=2\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    Write(dir / "vemorra.conf", c.text);
    SettingsStore store(QString::fromStdString((dir / "vemorra.conf").string()));
    // Has to exist before the first Read, so that the complaints land in what it captures.
    form1_test::Faces faces;
    RememberedSettings s;
    ASSERT_TRUE(store.Read(s));
    ASSERT_TRUE(store.Read(s));  // read twice, said once
    // The good values come from the start of each text, so they show that later damage does not
    // undo or stop the reading.
    EXPECT_EQ(s.outputPath, "/tmp/good.wav");
    EXPECT_EQ(s.rate, 8000);
    // What was bad kept its default.
    const RememberedSettings defaults;
    EXPECT_EQ(s.stereo, defaults.stereo);
    EXPECT_EQ(s.effects, defaults.effects);
    EXPECT_EQ(s.level, defaults.level);
    EXPECT_EQ(s.layout, defaults.layout);
    EXPECT_EQ(s.stopAfterMs, defaults.stopAfterMs);
    EXPECT_FALSE(s.format);
    // In the first case window/y is valid but window/x is a list; one usable coordinate does not
    // make a position.
    EXPECT_FALSE(s.position);
    EXPECT_EQ(s.language, "");
    EXPECT_TRUE(s.shortcuts.empty());
    // Called before the complaints are counted, since this call is what reports language=fr.
    EXPECT_EQ(store.ReadLanguage(), "");
    const std::string said = faces.Stderr();
    for (const std::string& key : c.bad) EXPECT_EQ(faces.Lines(key + " is not valid"), 1) << key << "\n" << said;
    const bool badLanguage = c.text.find("language=fr") != std::string::npos;
    EXPECT_EQ(faces.Lines("language is not valid"), badLanguage ? 1 : 0) << said;
    // The total catches complaints nobody listed. "bad records" gives 2 from Read plus 1 for the
    // language, so 3; "unknown keys" must give 0, meaning that unfamiliar keys are passed over
    // silently.
    EXPECT_EQ(faces.Lines("is not valid"), int(c.bad.size()) + (badLanguage ? 1 : 0)) << said;
  }
}

TEST(SettingsStore, ATruncatedOrGarbledFileIsReadAsFarAsItGoes) {
  TempDir dir;
  const auto path = dir / "vemorra.conf";
  SettingsStore store(QString::fromStdString(path.string()));
  ASSERT_TRUE(store.Write(Unusual()));
  std::string whole;
  {
    std::ifstream in(path, std::ios::binary);
    whole.assign(std::istreambuf_iterator<char>(in), {});
  }
  // Cut in the middle of the output group: what came before it is read.
  const size_t cut = whole.find("stereo=");
  // Without this stop, a missing key would make cut + 3 wrap round to a tiny length and leave a
  // nearly empty file.
  ASSERT_NE(cut, std::string::npos);
  // Keeps just "ste" of the key, a last line without an equals sign or value.
  Write(path, whole.substr(0, cut + 3));
  {
    form1_test::Faces faces;
    RememberedSettings s;
    EXPECT_TRUE(store.Read(s));
    EXPECT_EQ(s.device, Unusual().device);
    EXPECT_EQ(s.level, 12345);
    // The written value was false, so true shows that the cut line was ignored and the default
    // stayed.
    EXPECT_EQ(s.stereo, true);
  }
  // Bytes that are no settings file at all.
  std::string garbage;
  // 7919 is 239 modulo 256, an odd step, so the bytes run 0, 239, 222 and so on through all 256
  // values before repeating. The data covers nulls and line breaks, yet is the same on each run.
  for (int i = 0; i < 4096; ++i) garbage += char((i * 7919) % 256);
  Write(path, garbage);
  RememberedSettings s;
  EXPECT_FALSE(store.Read(s));
  EXPECT_FALSE(store.Remembering());
}

// Each test gets a new fixture and with it an empty settings folder. Windows are created in the
// test bodies, after the redirection, and are gone before it is undone.
class RememberWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kAlsaConfig);
    // The unpaced file devices drop input whenever no buffer is queued.
    boxes.ignore = testing_support::IsGapNotice;
  }
  ConfigHome home;
  MessageBoxRecorder boxes;
};

TEST_F(RememberWindow, OffByDefaultAndOffWritesNothing) {
  {
    Form1 form;
    EXPECT_FALSE(RememberItem(form)->isChecked());
    form.close();
  }
  EXPECT_FALSE(std::filesystem::exists(home.File()));
  Form1 form;
  RememberItem(form)->trigger();
  // A separate store object reads the file while the window is still open, which shows that
  // ticking the item writes at once rather than on closing.
  EXPECT_TRUE(SettingsStore(QString::fromStdString(home.File().string())).Remembering());
  RememberItem(form)->trigger();
  EXPECT_FALSE(std::filesystem::exists(home.File()));
  form.close();
  // Closing must not write the file again after the item was switched off.
  EXPECT_FALSE(std::filesystem::exists(home.File()));
  EXPECT_TRUE(boxes.boxes.empty());
}

// Every choice made in the window comes back in the next one, which then records at once.
TEST_F(RememberWindow, TheNextWindowOpensWithEveryChoiceAndRecordsAtOnce) {
  TempDir out;
  const auto path = out / "take.flac";
  RememberedSettings before;
  {
    form1_test::TestWindow win;
    Form1& form = *win.form;
    ASSERT_TRUE(win.ChooseDevice(capture_test::kCardDeviceName));
    auto* lines = win.W<QComboBox>("cboRecLine");
    ASSERT_GE(lines->count(), 2);
    // Takes a line other than the current one (1 becomes 0, anything else becomes 1), so the later
    // match cannot come from the line that was selected anyway. This is why two lines are
    // required.
    const int line = lines->currentIndex() == 1 ? 0 : 1;
    lines->setCurrentIndex(line);
    // setCurrentIndex does not emit activated, which Qt keeps for a user's choice, so it is
    // emitted by hand to imitate one.
    emit lines->activated(line);
    win.W<QSlider>("sldVol")->setValue(20000);
    TakeSettings shown;
    shown.rate = 22050;
    shown.channels = 1;
    shown.outputPath = path.string();
    shown.format = PcmFormat(22050, 1);
    form.ShowSettings(shown);
    form.take().Container(ContainerTypes()[0]).setSetting(8);
    win.W<QCheckBox>("chkFX(1)")->click();
    form.clsEffects().setEchoLength(321);
    form.clsEffects().setEqualizerBandGainDB(2, -4.0f);
    SecondSource second;
    second.device = 0;
    second.deviceName = win.W<QComboBox>("cboDev")->itemText(0).toStdString();
    second.layout = SourceLayout::Split;
    second.level2Db = -6.0;
    form.findChild<SecondSourceChoice*>()->setChoice(second);
    // No start time, only a duration of 90000 ms; the next window must therefore have the duration
    // without waiting for a start.
    form.take().Timer().Arm(std::nullopt, 90000);
    form.take().Voice().setSettings(VoiceSettings{false, -33, 700, 2500});
    form.move(40, 50);
    // Triggered after all choices are made, so the settings are complete when remembering begins.
    RememberItem(form)->trigger();
    // Taken while the window is alive and kept outside the block, as the reference for the second
    // window.
    before = form.remember().Collect();
  }
  ASSERT_TRUE(before.device);
  EXPECT_EQ(before.device->name, capture_test::kCardDeviceName);

  form1_test::TestWindow win;
  Form1& form = *win.form;
  EXPECT_TRUE(RememberItem(form)->isChecked());
  auto* devices = win.W<QComboBox>("cboDev");
  // The device list arrives while events run, so the remembered device may not be selected right
  // after construction.
  ASSERT_TRUE(PumpUntil([&] { return devices->currentText() == Q(capture_test::kCardDeviceName); }));
  EXPECT_EQ(win.W<QComboBox>("cboRecLine")->currentText().toStdString(), before.line);
  EXPECT_EQ(win.W<QSlider>("sldVol")->value(), 20000);
  EXPECT_EQ(win.W<QComboBox>("cboSamplerate")->currentText(), QStringLiteral("22050"));
  EXPECT_FALSE(win.W<QCheckBox>("chkStereo")->isChecked());
  EXPECT_EQ(win.W<QLineEdit>("txtFile")->text().toStdString(), path.string());
  EXPECT_EQ(form.take().Container(ContainerTypes()[0]).Setting(), 8);
  EXPECT_TRUE(win.W<QCheckBox>("chkFX(1)")->isChecked());
  EXPECT_FALSE(win.W<QCheckBox>("chkFX(0)")->isChecked());
  EXPECT_EQ(form.clsEffects().EchoLength(), 321);
  EXPECT_EQ(form.clsEffects().EqualizerBandGainDB(2), -4.0f);
  EXPECT_EQ(form.findChild<SecondSourceChoice*>()->Choice().layout, SourceLayout::Split);
  EXPECT_EQ(form.findChild<SecondSourceChoice*>()->Choice().level2Db, -6.0);
  EXPECT_EQ(form.take().Timer().DurationMs(), 90000);
  EXPECT_FALSE(form.take().Timer().Waiting());
  EXPECT_EQ(form.take().Voice().settings().thresholdDb, -33);
  EXPECT_EQ(form.pos(), QPoint(40, 50));
  // The checks above look at single controls and objects; this one covers the remaining fields and
  // shows that collecting again gives the same record.
  ExpectSame(form.remember().Collect(), before);

  // Ready: the first click records.
  form.findChild<SecondSourceChoice*>()->setChoice(SecondSource{});
  win.W<QPushButton>("cmdDo")->click();
  EXPECT_TRUE(win.Recording());
  EXPECT_TRUE(win.RecordAtLeast(4096, path));
  win.W<QPushButton>("cmdDo")->click();
  // Reports each box with its text, which says more than a wrong count would.
  for (const auto& box : boxes.boxes) ADD_FAILURE() << box.title << ": " << box.text << "\n" << box.detail;
}

// A server source is remembered by its name: found again after the list reorders, shown as
// absent while its sink is gone, and chosen (ready to record) when a sink of that name appears.
TEST_F(RememberWindow, ASourceIsKnownByItsNameAndUsedWhenItAppears) {
  SoundServer server(SoundServer::Kind::PulseAudio);
  ASSERT_TRUE(server.running()) << server.failure();
  const QStringList sinkA = {"module-null-sink", "sink_name=vemorra_a", "sink_properties=device.description=Vemorra-A"};
  auto moduleA = server.LoadModule(sinkA);
  ASSERT_TRUE(moduleA);
  ASSERT_TRUE(server.LoadModule({"module-null-sink", "sink_name=vemorra_z", "sink_properties=device.description=Vemorra-Z"}));
  ASSERT_TRUE(server.WaitForSource("vemorra_z.monitor"));
  // Making Z the default means that A can be selected later only because it was remembered, not
  // because the system prefers it.
  ASSERT_TRUE(server.SetDefaultSource("vemorra_z.monitor")) << server.failure();
  const QString name = Q("Monitor of Vemorra-A");
  int firstPlace = -1;
  {
    Form1 form;
    auto* devices = Control<QComboBox>(form, "cboDev");
    ASSERT_TRUE(PumpUntil([&] { return devices->findText(name) >= 0; }));
    firstPlace = devices->findText(name);
    devices->setCurrentIndex(firstPlace);
    // Emitted by hand because a change of index from code does not count as a user's choice.
    emit devices->activated(firstPlace);
    RememberItem(form)->trigger();
    form.close();
  }
  // Loaded again, the sink comes after Z.
  ASSERT_TRUE(server.UnloadModule(*moduleA));
  // Stores the new module's handle; the old one is spent, and the later unload needs this one.
  moduleA = server.LoadModule(sinkA);
  ASSERT_TRUE(moduleA);
  ASSERT_TRUE(server.WaitForSource("vemorra_a.monitor"));
  {
    Form1 form;
    auto* devices = Control<QComboBox>(form, "cboDev");
    ASSERT_TRUE(PumpUntil([&] { return devices->currentText() == name; }));
    // A different index with the same name rules out a lookup by the remembered position.
    EXPECT_NE(devices->currentIndex(), firstPlace);
    // The list and the recorder each hold a selection; if they disagreed, the window would show
    // one device and record another.
    EXPECT_EQ(form.clsRecorder().SelectedDevice(), devices->currentIndex());
    form.close();
  }
  ASSERT_TRUE(server.UnloadModule(*moduleA));
  TempDir out;
  form1_test::TestWindow win;
  win.ChoosePath(out / "late.wav");
  auto* devices = win.W<QComboBox>("cboDev");
  win.form->AwaitDeviceList();
  // Z is still present and the default, yet nothing is selected: a missing source is not replaced
  // by another one.
  EXPECT_EQ(devices->currentIndex(), -1);
  EXPECT_EQ(devices->placeholderText(), name + Q(" (未连接)"));
  // The sink returns while the window is open, so the selection has to follow from a device list
  // update, without a click.
  ASSERT_TRUE(server.LoadModule(sinkA));
  ASSERT_TRUE(PumpUntil([&] { return devices->currentText() == name; }));
  EXPECT_EQ(win.form->clsRecorder().SelectedDevice(), devices->currentIndex());
  win.W<QPushButton>("cmdDo")->click();
  EXPECT_TRUE(win.Recording());
  win.W<QPushButton>("cmdDo")->click();
  // The streamed text is evaluated only when the check fails, so front() is never called on an
  // empty list.
  EXPECT_TRUE(boxes.boxes.empty()) << boxes.boxes.front().text;
}

}  // namespace
