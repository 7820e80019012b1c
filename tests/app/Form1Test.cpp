// The main window, driven through its real widgets.
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSlider>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <fstream>

#include "app/Form1.h"
#include "effects/clsDSP.h"
#include "encoding/EncoderWAV.h"
#include "platform/system/AppInfo.h"
#include "platform/desktop/PictureBox.h"
#include "tests/app/Form1Support.h"
#include "tests/common/TestSupport.h"

using namespace std::chrono_literals;
using form1_test::ModalWatcher;
using form1_test::ReadWav;
using testing_support::MessageBoxRecorder;
using testing_support::PumpFor;
using testing_support::PumpUntil;
using testing_support::TempDir;

namespace {

using form1_test::Q;

// Gives each test a fresh main window whose Save As dialog is replaced by a canned answer. The box
// recorder is declared ahead of the window, so it is in place before the window is built and
// outlives it.
class Form1Test : public ::testing::Test {
 protected:
  void SetUp() override {
    form = std::make_unique<Form1>();
    // The handler reads chosenName when the dialog is asked for, not when it is installed, so one
    // handler serves every Browse in a test.
    form->setFileDialog([this](QWidget*, const QString& filter) {
      dialogFilters << filter;
      return chosenName;
    });
  }
  // Destroys the window while the recorder, the filter list and the temporary directory still
  // exist.
  void TearDown() override { form.reset(); }

  // A missing control throws here, which fails the test at the lookup instead of at a null
  // pointer.
  template <typename T>
  T* W(const char* name) {
    return form1_test::Control<T>(*form, name);
  }
  QAction* Menu(const char* name) { return W<QAction>(name); }

  // The name must be set before the click, because the click asks the dialog handler for it. An
  // empty name stands for a cancelled dialog.
  void Browse(const QString& name) {
    chosenName = name;
    W<QPushButton>("cmdBrowse")->click();
  }

  MessageBoxRecorder boxes;
  std::unique_ptr<Form1> form;
  QStringList dialogFilters;
  QString chosenName;
  TempDir dir;
};

// ---------------------------------------------------------------------------------------------
// Layout and startup

struct Place {
  const char* name;
  const char* parent;
  // Relative to the parent, not the window: txtFile at (10, 5) lies in picOutXP at (5, 15), in
  // frmOut at (8, 130), which puts it at (23, 150) in Form1Client.
  QRect rect;
  const char* caption;  // nullptr: no caption to check
};

// Checks parent, geometry and caption together, since a control moved to another parent could keep
// its numbers and still appear elsewhere.
TEST_F(Form1Test, ControlsSitAtTheirPlacesWithTheirCaptions) {
  const Place places[] = {
      {"frmInp", "Form1Client", {8, 10, 346, 111}, "输入"},
      {"lblDev", "frmInp", {25, 23, 51, 16}, "设备:"},
      {"cboDev", "frmInp", {75, 20, 241, 21}, nullptr},
      {"lblLine", "frmInp", {25, 49, 41, 16}, "线路:"},
      {"lblVol", "frmInp", {25, 75, 46, 16}, "声音:"},
      {"cboRecLine", "Form1Client", {83, 56, 241, 21}, nullptr},
      {"sldVol", "Form1Client", {83, 83, 206, 23}, nullptr},
      {"frmOut", "Form1Client", {8, 130, 346, 111}, "输出"},
      {"picOutXP", "frmOut", {5, 15, 336, 91}, nullptr},
      {"txtFile", "picOutXP", {10, 5, 286, 19}, nullptr},
      {"cmdBrowse", "picOutXP", {300, 5, 31, 19}, "..."},
      {"lblSamplerate", "picOutXP", {10, 34, 28, 13}, "取样:"},
      {"cboSamplerate", "picOutXP", {80, 30, 86, 21}, nullptr},
      {"chkStereo", "picOutXP", {175, 33, 91, 16}, "立体声"},
      {"lblWAVFmt", "picOutXP", {10, 62, 28, 13}, "格式:"},
      {"txtWAVFmt", "picOutXP", {80, 60, 216, 19}, nullptr},
      {"cmdSelFmt", "picOutXP", {300, 60, 31, 19}, "..."},
      {"picFreq", "Form1Client", {16, 255, 103, 22}, nullptr},
      {"picAmpl", "Form1Client", {126, 255, 103, 22}, nullptr},
      {"cmdDo", "Form1Client", {246, 255, 101, 21}, "开始录音"},
      {"lblVUchL", "Form1Client", {18, 290, 40, 13}, "左声道:"},
      {"picVUL", "Form1Client", {98, 290, 246, 13}, nullptr},
      {"lblVUchR", "Form1Client", {18, 305, 40, 13}, "右声道:"},
      {"picVUR", "Form1Client", {98, 305, 246, 13}, nullptr},
      {"frmEffects", "Form1Client", {16, 330, 331, 66}, "特效/滤镜"},
      {"chkFX(0)", "frmEffects", {20, 20, 81, 16}, "回声"},
      {"chkFX(1)", "frmEffects", {20, 40, 81, 16}, "周相移动"},
      {"chkFX(2)", "frmEffects", {110, 20, 81, 16}, "放大器"},
      {"chkFX(3)", "frmEffects", {110, 40, 81, 16}, "均衡器"},
      {"cmdFXOpts", "frmEffects", {235, 20, 81, 21}, "设置"},
  };
  for (const Place& p : places) {
    SCOPED_TRACE(p.name);
    auto* w = W<QWidget>(p.name);
    // Stops the test before the next line would dereference a null parent.
    ASSERT_TRUE(w->parentWidget());
    EXPECT_EQ(w->parentWidget()->objectName(), QString::fromLatin1(p.parent));
    EXPECT_EQ(w->geometry(), p.rect);
    if (!p.caption) continue;
    QString caption;
    // The three kinds of widget keep their caption in different properties. A widget of none of
    // these kinds leaves the string empty and so fails the comparison.
    if (auto* g = qobject_cast<QGroupBox*>(w)) caption = g->title();
    if (auto* b = qobject_cast<QAbstractButton*>(w)) caption = b->text();
    if (auto* l = qobject_cast<QLabel*>(w)) caption = l->text();
    EXPECT_EQ(caption, Q(p.caption));
  }
  EXPECT_EQ(form->windowTitle(), QStringLiteral("Vemorra"));
  EXPECT_FALSE(form->windowFlags() & Qt::WindowMaximizeButtonHint);
  // Equal minimum and maximum sizes are what keeps the window from being resized by its border.
  EXPECT_EQ(form->minimumSize(), form->maximumSize());
  auto* tmrVis = form->findChild<QTimer*>(QStringLiteral("tmrVis"));
  ASSERT_TRUE(tmrVis);
  // In milliseconds: 25 gives up to 40 display ticks a second.
  EXPECT_EQ(tmrVis->interval(), 25);
  EXPECT_TRUE(tmrVis->isActive());
  EXPECT_EQ(W<QStatusBar>("sbar")->height(), 16);
  EXPECT_EQ(W<QSlider>("sldVol")->maximum(), 65535);
  EXPECT_EQ(W<QSlider>("sldVol")->pageStep(), 2000);
}

TEST_F(Form1Test, MenusAndTrayPopup) {
  QStringList bar;
  for (QAction* a : form->menuBar()->actions()) bar << a->text();
  EXPECT_EQ(bar, (QStringList{Q("文件"), Q("选项"), Q("帮助")}));
  const std::pair<const char*, const char*> entries[] = {
      {"mnuRecord", "录音"}, {"mnuPause", "暂停"},         {"mnuFormat", "格式"},
      {"mnuOptionsMM", "多媒体属性"}, {"mnuHelpHelp", "帮助"}, {"mnuHelpSupport", "支持网站"},
      {"mnuTrayRestore", "&显示"}, {"mnuTraySize", "&帮助"}, {"mnuTrayClose", "&退出"}};
  // The ampersand marks the mnemonic letter and is part of what text() returns, so the expected
  // strings carry it too.
  for (auto [name, text] : entries) EXPECT_EQ(Menu(name)->text(), Q(text)) << name;
  EXPECT_EQ(Menu("mnuHelpHelp")->shortcut(), QKeySequence(Qt::Key_F1));
  // The tray popup belongs to the window but must not show up as a fourth menu in the bar.
  for (QAction* a : form->menuBar()->actions()) EXPECT_NE(a->menu(), form->mnuTray());
}

TEST_F(Form1Test, StartupDefaults) {
  EXPECT_EQ(W<QComboBox>("cboSamplerate")->currentText(), QStringLiteral("44100"));
  EXPECT_TRUE(W<QCheckBox>("chkStereo")->isChecked());
  EXPECT_EQ(W<QLineEdit>("txtWAVFmt")->text(), QStringLiteral("PCM - 44.1 kHz 16 Bit Stereo"));
  // No device is preselected: an index of -1 means that nothing is chosen, whether or not the list
  // has entries by now.
  EXPECT_EQ(W<QComboBox>("cboDev")->currentIndex(), -1);
  EXPECT_EQ(W<QComboBox>("cboRecLine")->count(), 0);
  EXPECT_EQ(W<QSlider>("sldVol")->value(), 0);
  EXPECT_EQ(W<QLabel>("lblVolPer")->text(), QStringLiteral("100%"));
  EXPECT_TRUE(W<QLineEdit>("txtFile")->text().isEmpty());
  // Before any capture the block already has its full 1024 samples, all silent, so the display has
  // something to draw.
  EXPECT_EQ(form->intBlock(), std::vector<int16_t>(1024, 0));
  // The effects have to agree with the rate box and the stereo switch from the start, not only
  // after the first change.
  EXPECT_EQ(form->clsEffects().samplerate(), 44100);
  EXPECT_EQ(form->clsEffects().Channels(), 2);
  EXPECT_TRUE(form->isVisible());
  // The first display tick sets the panels; the window shows before the device scan is done,
  // so that tick may still be ahead.
  PumpUntil([&] { return !form->sbarPanelText(1).isEmpty(); });
  EXPECT_EQ(form->sbarPanelText(1), Q("文件大小: 0 Bytes"));
  EXPECT_EQ(form->sbarPanelText(2), Q("长度: 0:00"));
  EXPECT_TRUE(boxes.boxes.empty());
}

TEST(Form1Startup, DoesNotOpenTheFormatChooser) {
  // Created before the window, so a chooser opened from within the constructor would be recorded
  // and closed instead of blocking the test. That is why this test builds its own window without
  // the fixture.
  ModalWatcher chooser;
  Form1 form;
  // Long enough for several 10 ms polls of the watcher and for anything the window queued at
  // startup.
  PumpFor(100ms);
  EXPECT_TRUE(chooser.titles.isEmpty());
}

// ---------------------------------------------------------------------------------------------
// Start checks that need no device

TEST_F(Form1Test, StartWithoutPathOrDeviceNamesOnlyThePath) {
  // Path and device are both missing, yet a single box appears: the path is checked first and the
  // start ends there.
  W<QPushButton>("cmdDo")->click();
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].text, "没有指定输出文件!");
  EXPECT_EQ(boxes.boxes[0].title, "提示");
  EXPECT_EQ(boxes.boxes[0].type, platform::MB_ICONEXCLAMATION);

  // With the path given, the same start gets as far as the device check. It goes through the menu
  // this time, so both ways in are covered.
  Browse(QString::fromStdString((dir / "a.wav").string()));
  Menu("mnuRecord")->trigger();
  ASSERT_EQ(boxes.boxes.size(), 2u);
  EXPECT_EQ(boxes.boxes[1].text, "没有选择硬件设备!");
  EXPECT_EQ(boxes.boxes[1].title, "提示");
  EXPECT_EQ(W<QPushButton>("cmdDo")->text(), Q("开始录音"));
  // A refused start must not leave an empty file behind.
  EXPECT_FALSE(std::filesystem::exists(dir / "a.wav"));
}

TEST_F(Form1Test, PauseWhileIdleDoesNothing) {
  Menu("mnuPause")->trigger();
  EXPECT_TRUE(boxes.boxes.empty());
  EXPECT_EQ(W<QPushButton>("cmdDo")->text(), Q("开始录音"));
  // The input group stays enabled, so the ignored pause has not put the window into its recording
  // state.
  EXPECT_TRUE(W<QGroupBox>("frmInp")->isEnabled());
}

// ---------------------------------------------------------------------------------------------
// Output settings

TEST_F(Form1Test, RateBoxTakesDigitsOnlyUpToFive) {
  auto* rate = W<QComboBox>("cboSamplerate");
  QLineEdit* edit = rate->lineEdit();
  // Typed keys reach the box (its edit field's focus proxy), which hands them on; keys sent to
  // the field itself must obey the same rule.
  for (QWidget* target : {static_cast<QWidget*>(rate), static_cast<QWidget*>(edit)}) {
    SCOPED_TRACE(target->metaObject()->className());
    edit->clear();
    // Of the nine keys typed, only the digits 4, 4, 1, 0 and 0 get through; each refused key
    // leaves the text as it was.
    QTest::keyClicks(target, QStringLiteral("4a4.1-0 0"));
    EXPECT_EQ(edit->text(), QStringLiteral("44100"));
    QTest::keyClicks(target, QStringLiteral("7"));
    EXPECT_EQ(edit->text(), QStringLiteral("44100"));  // a sixth digit is refused
    QTest::keyClick(target, Qt::Key_Backspace);
    EXPECT_EQ(edit->text(), QStringLiteral("4410"));
    QTest::keyClicks(target, QStringLiteral("9"));
    EXPECT_EQ(edit->text(), QStringLiteral("44109"));
    // Two steps back from 44109 leave 441, which shows that deleting still works once the field
    // has been full.
    QTest::keyClick(target, Qt::Key_Backspace);
    QTest::keyClick(target, Qt::Key_Backspace);
    EXPECT_EQ(edit->text(), QStringLiteral("441"));
    // Digits typed over a selection replace it, up to five in all.
    edit->selectAll();
    // The selected 441 makes room first, so four digits fit and the x is dropped.
    QTest::keyClicks(target, QStringLiteral("8000x"));
    EXPECT_EQ(edit->text(), QStringLiteral("8000"));
    // An editable combo box by default adds its text to the list on Return; the count of 4 shows
    // that this one does not.
    QTest::keyClick(target, Qt::Key_Return);
    EXPECT_EQ(rate->count(), 4);  // nothing is added to the list
  }
  EXPECT_EQ(rate->lineEdit()->focusProxy(), rate);
  // Pasted text meets the same rule.
  edit->clear();
  // Inserted text is taken whole or refused whole: "12a" does not leave 12, and the six digits are
  // not cut to five.
  edit->insert(QStringLiteral("12a"));
  edit->insert(QStringLiteral("123456"));
  EXPECT_TRUE(edit->text().isEmpty());
  edit->insert(QStringLiteral("22050"));
  EXPECT_EQ(edit->text(), QStringLiteral("22050"));
}

// Opens the rate list as a click on the box's arrow does.
QPoint ArrowPoint(QComboBox* rate) { return QPoint(rate->width() - 6, rate->height() / 2); }

// The watcher's titles add up over the whole test, so each step compares the total so far. The
// steps that must not open the chooser come first, while the list is still empty.
TEST_F(Form1Test, ChooserOpensOnlyOnARateListChoiceOrTheStereoClick) {
  ModalWatcher chooser;
  auto* rate = W<QComboBox>("cboSamplerate");
  QAbstractItemView* list = rate->view();
  const QStringList none;
  // The popup becomes visible through the event loop, so its state has to be waited for before
  // keys or clicks are sent to it.
  auto listShown = [&] { return PumpUntil([&] { return list->isVisible(); }); };

  // Typing a listed rate, Return, and a click on 开始录音: no chooser, and the click counts.
  rate->lineEdit()->clear();
  QTest::keyClicks(rate, QStringLiteral("8000"));
  QTest::keyClick(rate, Qt::Key_Return);
  EXPECT_EQ(rate->currentText(), QStringLiteral("8000"));
  // The missing path box proves that the click reached the button and was not swallowed by the
  // rate box losing focus.
  W<QPushButton>("cmdDo")->click();
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].text, "没有指定输出文件!");
  // Arrow keys and the wheel on the closed box, a click into the text and out again.
  QTest::keyClick(rate, Qt::Key_Down);
  QTest::keyClick(rate, Qt::Key_Up);
  QTest::mouseClick(rate->lineEdit(), Qt::LeftButton);
  QTest::mouseClick(W<QLineEdit>("txtFile"), Qt::LeftButton);
  // Three poll intervals of the watcher, so a chooser opened late would still be counted.
  PumpFor(30ms);
  EXPECT_EQ(chooser.titles, none);

  // The list opened and closed again without a choice.
  rate->showPopup();
  ASSERT_TRUE(listShown());
  // Escape closes the list without choosing an entry, which must count as no choice.
  QTest::keyClick(list, Qt::Key_Escape);
  PumpFor(30ms);
  EXPECT_EQ(chooser.titles, none);

  // A click on the arrow whose release lands on the entry that opened under the pointer.
  QTest::mousePress(rate, Qt::LeftButton, {}, ArrowPoint(rate));
  ASSERT_TRUE(listShown());
  PumpFor(600ms);  // past the time in which the list itself ignores a release
  // The press went to the box but the release goes to the list, so the arrow's point is carried
  // over by way of screen coordinates.
  const QPoint under = list->viewport()->mapFromGlobal(rate->mapToGlobal(ArrowPoint(rate)));
  QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, under);
  // The release may or may not have closed the list; the steps below need it closed.
  if (list->isVisible()) QTest::keyClick(list, Qt::Key_Escape);
  PumpFor(30ms);
  EXPECT_EQ(chooser.titles, none);
  // Neither the typed 8000 nor this release counts as a choice, so the effects still run at the
  // startup rate.
  EXPECT_EQ(form->clsEffects().samplerate(), 44100);

  // A click on an entry of the open list.
  rate->showPopup();
  ASSERT_TRUE(listShown());
  PumpFor(600ms);
  // Row 1 is the second entry, 22050. Its rectangle is in viewport coordinates, which is where the
  // click is sent.
  const QRect entry = list->visualRect(list->model()->index(1, 0));
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, entry.center());
  EXPECT_EQ(chooser.titles, QStringList{Q("选择声音输出格式")});
  EXPECT_EQ(rate->currentText(), QStringLiteral("22050"));
  EXPECT_EQ(form->clsEffects().samplerate(), 22050);
  // The watcher rejected the chooser, so the output format stays at 44.1 kHz while the chosen rate
  // has already reached the box and the effects.
  EXPECT_EQ(W<QLineEdit>("txtWAVFmt")->text(), QStringLiteral("PCM - 44.1 kHz 16 Bit Stereo"));

  // The keyboard in the open list.
  rate->showPopup();
  ASSERT_TRUE(listShown());
  // The list opens on the current entry, so one step down from 22050 lands on 11025.
  QTest::keyClick(list, Qt::Key_Down);
  QTest::keyClick(list, Qt::Key_Return);
  EXPECT_EQ(chooser.titles.size(), 2);
  EXPECT_EQ(rate->currentText(), QStringLiteral("11025"));

  W<QCheckBox>("chkStereo")->click();
  // The count goes from 2 to 3: the stereo click offers the chooser once. Rejecting it does not
  // undo the switch, as the single channel below shows.
  EXPECT_EQ(chooser.titles.size(), 3);
  EXPECT_EQ(form->clsEffects().Channels(), 1);
  // Still just the box from the early record click, so none of the later steps raised a message.
  EXPECT_EQ(boxes.boxes.size(), 1u);
}

TEST_F(Form1Test, LongFormatTextShowsItsStartAndAllOfItInTheToolTip) {
  const uint8_t mp3Record[30] = {0x55, 0, 2, 0, 0x22, 0x56, 0, 0, 0xE0, 0x1A, 0, 0, 1, 0, 0, 0, 12, 0};
  // Sets the format directly on the encoder, without the chooser; the window's text changes only
  // once ShowOutputFormat is called.
  form->clsEncoder().SetFormat(mp3Record, sizeof mp3Record, "56 kBit/s, 22,050 Hz, Stereo",
                               "MPEG Layer-3");
  form->ShowOutputFormat();
  auto* text = W<QLineEdit>("txtWAVFmt");
  const QString whole = QStringLiteral("MPEG Layer-3 - 56 kBit/s, 22,050 Hz, Stereo");
  EXPECT_EQ(text->text(), whole);
  EXPECT_EQ(text->cursorPosition(), 0);
  EXPECT_EQ(text->toolTip(), whole);
  // Too long for the box: the start is what shows.
  EXPECT_GT(text->fontMetrics().horizontalAdvance(whole), text->width());
  text->grab();  // laid out and painted as on screen
  const QRect cursor = text->inputMethodQuery(Qt::ImCursorRectangle).toRect();
  // The cursor stands before the first character, so finding it in the left quarter means the view
  // is not scrolled to the end. At the layout's width of 216 the limit is 54.
  EXPECT_LT(cursor.left(), text->width() / 4);
}

TEST_F(Form1Test, ChooserWithAnUnusableRateSaysSoAndStaysShut) {
  ModalWatcher chooser;
  auto* rate = W<QComboBox>("cboSamplerate");
  // Empty, zero, one above 96000 and the largest value that five digits can hold.
  for (const char* text : {"", "0", "96001", "99999"}) {
    SCOPED_TRACE(text);
    // Cleared on each pass, so the count of 2 below means one box from the button and one from the
    // menu entry.
    boxes.boxes.clear();
    rate->setEditText(QString::fromLatin1(text));
    W<QPushButton>("cmdSelFmt")->click();
    Menu("mnuFormat")->trigger();
    ASSERT_EQ(boxes.boxes.size(), 2u);
    EXPECT_EQ(boxes.boxes[0].text, "取样率无效!");
    EXPECT_EQ(boxes.boxes[0].title, "提示");
  }
  EXPECT_TRUE(chooser.titles.isEmpty());
}

TEST_F(Form1Test, EffectsButtonOpensTheSettingsDialogModally) {
  ModalWatcher dialogs;
  // The dialog is closed by the watcher's timer, and only the active modal widget is looked at, so
  // a recorded title also proves that it was modal.
  W<QPushButton>("cmdFXOpts")->click();
  EXPECT_EQ(dialogs.titles, QStringList{Q("特效设置")});
}

TEST_F(Form1Test, EffectSwitchesSetTheirBits) {
  W<QCheckBox>("chkFX(2)")->click();
  W<QCheckBox>("chkFX(0)")->click();
  // Each switch owns the bit of its index: 2 gives 4 and 0 gives 1, together 5.
  EXPECT_EQ(form->clsEffects().EffectsUsed(), 5);
  W<QCheckBox>("chkFX(0)")->click();
  EXPECT_EQ(form->clsEffects().EffectsUsed(), 4);
  W<QCheckBox>("chkFX(3)")->click();
  W<QCheckBox>("chkFX(1)")->click();
  // Bit 2 is still set from before, so 4 + 8 + 2 = 14. The order of the clicks does not matter.
  EXPECT_EQ(form->clsEffects().EffectsUsed(), 14);
}

TEST_F(Form1Test, BrowseOffersTypesAndAppliesTheMp3Ending) {
  auto* txtFile = W<QLineEdit>("txtFile");
  Browse(QStringLiteral("/rec/a.wav"));
  EXPECT_EQ(txtFile->text(), QStringLiteral("/rec/a.wav"));
  // The WAV types first, the containers after them.
  const QString containers = QStringLiteral(";;flac (*.flac);;opus (*.opus);;ogg (*.ogg)");
  // The startup format is PCM, so both wav and mp3 are offered, and the chosen name is taken over
  // unchanged.
  EXPECT_EQ(dialogFilters.back(), QStringLiteral("wav (*.wav);;mp3 (*.mp3)") + containers);

  // An MP3 format: only the mp3 type is offered before the containers.
  const uint8_t mp3Record[30] = {0x55, 0, 2, 0, 0x22, 0x56, 0, 0, 0xE0, 0x1A, 0, 0, 1, 0, 0, 0, 12, 0};
  struct Case {
    const char* id;
    const char* chosen;
    const char* result;
  } cases[] = {
      {"56 kBit/s, 22,050 Hz, Stereo", "/rec/a.wav", "/rec/a.mp3"},
      {"56 kBit/s, 22,050 Hz, Stereo", "/rec/A.WAV", "/rec/A.WAV.mp3"},
      {"56 kBit/s, 22,050 Hz, Stereo", "/rec.wav/a.wav", "/rec.wav/a.mp3"},
      {"56 kBit/s, 22,050 Hz, Stereo", "/rec/take", "/rec/take.mp3"},
      {"56 kBit/s, 22,050 Hz, Stereo", "/rec/a.mp3", "/rec/a.mp3"},
      {"56 kBit/s, 22,050 Hz, Stereo", "/录音/新.wav", "/录音/新.mp3"},
      {"56 kBit/s, 22,050 Hz, Stereo", "", ""},
      {"32 kBit/s, 22,050 Hz, Mono", "/rec/a.wav", "/rec/a.wav"},
  };
  // A lower-case .wav at the end is replaced, while .WAV is kept and gets .mp3 after it. A folder
  // named rec.wav stays untouched, and an empty name gains no ending. The Mono format leaves a.wav
  // alone although its filter offers mp3.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.id) + " " + c.chosen);
    form->clsEncoder().SetFormat(mp3Record, sizeof mp3Record, c.id, "MPEG Layer-3");
    form->ShowOutputFormat();
    Browse(QString::fromUtf8(c.chosen));
    // The last filter belongs to the Browse just made; earlier passes have left theirs in the same
    // list.
    EXPECT_EQ(dialogFilters.back(), QStringLiteral("mp3 (*.mp3)") + containers);
    EXPECT_EQ(txtFile->text(), QString::fromUtf8(c.result));
  }
}

TEST_F(Form1Test, CancelledBrowseClearsThePath) {
  Browse(QStringLiteral("/rec/a.wav"));
  // A null string is what Qt's file dialog returns when it is cancelled.
  Browse(QString());
  EXPECT_TRUE(W<QLineEdit>("txtFile")->text().isEmpty());
  // The earlier path must be gone from the start check too, not merely from the text field.
  W<QPushButton>("cmdDo")->click();
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].text, "没有指定输出文件!");
}

// ---------------------------------------------------------------------------------------------
// Window state

TEST_F(Form1Test, TrayEntriesFollowTheWindowState) {
  struct Case {
    Qt::WindowState state;
    // Whether the restore and help entries are to be enabled in that state.
    bool restore, help;
  } cases[] = {{Qt::WindowMaximized, true, false},
               {Qt::WindowNoState, false, true},
               {Qt::WindowMinimized, true, true}};
  // The first showing counts as a resize: the window is up, so "&显示" has nothing to do.
  EXPECT_FALSE(Menu("mnuTrayRestore")->isEnabled());
  EXPECT_TRUE(Menu("mnuTraySize")->isEnabled());
  EXPECT_FALSE(form->windowIcon().isNull());
  // The order matters: the last case leaves the window minimized, which the restore step after the
  // loop needs.
  for (const Case& c : cases) {
    form->setWindowState(c.state);
    // The entries are updated when the window handles its state change, so events have to run
    // before they are read.
    PumpFor(20ms);
    EXPECT_EQ(Menu("mnuTrayRestore")->isEnabled(), c.restore) << c.state;
    EXPECT_EQ(Menu("mnuTraySize")->isEnabled(), c.help) << c.state;
  }
  // Show again through the window's handle, as the tray's "&显示" does.
  Menu("mnuTrayRestore")->trigger();
  PumpFor(20ms);
  EXPECT_TRUE(form->isVisible());
  // Visible alone would prove little, since a minimized window can still count as visible in Qt;
  // the minimized flag has to be gone as well.
  EXPECT_FALSE(form->windowState() & Qt::WindowMinimized);
}

}  // namespace
