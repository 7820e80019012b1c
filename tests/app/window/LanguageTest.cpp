// The English interface: every text of the window, its menus and its dialogs in English (no CJK
// character left), switched at once from the menu and back to the very same Chinese texts.
#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabBar>
#include <gtest/gtest.h>

#include <functional>

#include "app/Form1.h"
#include "app/process/Language.h"
#include "app/take/TakeError.h"
#include "app/window/LanguageMenu.h"
#include "tests/app/Form1Support.h"
#include "tests/capture/CaptureTestSupport.h"
#include "tests/common/TestSupport.h"

using form1_test::OnNextDialog;
using form1_test::Q;
using testing_support::MessageBoxRecorder;

namespace {

// Collects the texts of a window's widget tree and checks them against a language. Texts walks the
// tree, HasCjk classifies a string, and Chinese joins the two into a report that is empty when
// nothing Chinese is left, so a failed comparison prints the offending widgets. The fixture picks
// English before a test builds its window and puts Chinese back afterwards, because the language
// outlasts a single window. The ALSA test setup runs during static initialisation, ahead of all
// tests.
const bool kAlsaConfig = capture_test::UseAlsaTestConfig();

// Full-width punctuation counts as well as ideographs: U+5F00 falls in the first range and the
// full-width comma U+FF0C in the third, so an English sentence that kept a Chinese comma is still
// caught.
bool HasCjk(const QString& text) {
  for (const QChar c : text)
    if ((c.unicode() >= 0x2E80 && c.unicode() <= 0x9FFF) || (c.unicode() >= 0xF900 && c.unicode() <= 0xFAFF) ||
        (c.unicode() >= 0xFF00 && c.unicode() <= 0xFFEF) || (c.unicode() >= 0x3000 && c.unicode() <= 0x303F))
      return true;
  return false;
}

// Every text a person can read below `root`, each with where it is. The device lists' entries
// are the system's names of its devices, not the program's texts.
std::vector<std::pair<std::string, QString>> Texts(QWidget& root) {
  std::vector<std::pair<std::string, QString>> texts;
  // Empty texts are dropped, so a caller that wants a text checked must first wait until it has
  // been filled in.
  auto add = [&](const QObject* o, const char* what, const QString& text) {
    if (!text.isEmpty()) texts.emplace_back(o->objectName().toStdString() + " " + what, text);
  };
  QList<QWidget*> widgets = root.findChildren<QWidget*>();
  // findChildren searches recursively but leaves out the root itself; without this the window's
  // own title would go unchecked.
  widgets.prepend(&root);
  for (QWidget* w : widgets) {
    add(w, "title", w->windowTitle());
    add(w, "tip", w->toolTip());
    if (auto* l = qobject_cast<QLabel*>(w)) add(l, "text", l->text());
    if (auto* b = qobject_cast<QAbstractButton*>(w)) add(b, "text", b->text());
    if (auto* g = qobject_cast<QGroupBox*>(w)) add(g, "title", g->title());
    if (auto* e = qobject_cast<QLineEdit*>(w)) {
      add(e, "text", e->text());
      add(e, "placeholder", e->placeholderText());
    }
    if (auto* s = qobject_cast<QAbstractSpinBox*>(w)) add(s, "text", s->text());
    // cboDev's entries are skipped, and in cboSecond an entry is kept only when its data is
    // negative; entries with data of 0 or more count as devices.
    if (auto* c = qobject_cast<QComboBox*>(w); c && c->objectName() != QStringLiteral("cboDev"))
      for (int i = 0; i < c->count(); ++i)
        if (c->objectName() != QStringLiteral("cboSecond") || c->itemData(i).toInt() < 0) add(c, "item", c->itemText(i));
    // The placeholder is read for cboDev too, since that text comes from the program even though
    // the entries do not.
    if (auto* c = qobject_cast<QComboBox*>(w)) add(c, "placeholder", c->placeholderText());
    if (auto* t = qobject_cast<QTabBar*>(w))
      for (int i = 0; i < t->count(); ++i) add(t, "tab", t->tabText(i));
    // Actions are not widgets, so findChildren<QWidget*> misses them and they have to be read
    // through their menu.
    if (auto* m = qobject_cast<QMenu*>(w)) {
      add(m, "menu", m->title());
      for (const QAction* a : m->actions()) add(a, "item", a->text());
    }
  }
  return texts;
}

// Each hit goes on a line of its own with its place, which lets tests compare with "" and still
// see every leftover at once.
std::string Chinese(QWidget& root) {
  std::string found;
  for (const auto& [where, text] : Texts(root))
    if (HasCjk(text)) found += "\n  " + where + ": " + text.toStdString();
  return found;
}

class English : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kAlsaConfig);
    language.Set(QStringLiteral("en"));
  }
  void TearDown() override { language.Set(QStringLiteral("zh")); }
  Language language;
  MessageBoxRecorder boxes;
};

TEST_F(English, TheWindowAndEveryDialogSpeakEnglish) {
  form1_test::TestWindow win;
  Form1& form = *win.form;
  form.AwaitDeviceList();
  // The panel is filled while events run; collecting earlier would skip it as empty and prove
  // nothing about its text.
  ASSERT_TRUE(testing_support::PumpUntil([&] { return !form.sbarPanelText(1).isEmpty(); }));
  EXPECT_EQ(Chinese(form), "");
  EXPECT_EQ(win.W<QPushButton>("cmdDo")->text(), QStringLiteral("Record"));
  EXPECT_EQ(Chinese(*form.mnuTray()), "");
  EXPECT_EQ(form.sbarPanelText(1), QStringLiteral("File size: 0 Bytes"));

  // Each dialog of the menus and buttons, looked at while it is open.
  auto dialogChinese = [](const std::function<void()>& open) {
    // Starts as a non-empty marker, so an item that opens no dialog fails instead of passing as
    // free of Chinese.
    std::string found = "(no dialog)";
    // Registered before open() runs, because a modal dialog keeps control until it is closed;
    // reject() lets open() return.
    OnNextDialog([&](QDialog& dialog) {
      found = Chinese(dialog);
      dialog.reject();
    });
    open();
    return found;
  };
  for (const char* item : {"mnuTimer", "mnuVoice", "mnuSecondSource", "mnuShortcuts", "mnuFormat"})
    EXPECT_EQ(dialogChinese([&] { win.W<QAction>(item)->trigger(); }), "") << item;
  EXPECT_EQ(dialogChinese([&] { win.W<QPushButton>("cmdFXOpts")->click(); }), "");
  // A container's own setting dialog.
  TakeSettings flac;
  flac.outputPath = "/tmp/english.flac";
  // With a .flac path shown, the same mnuFormat item that was opened above is tried again for this
  // output type.
  form.ShowSettings(flac);
  EXPECT_FALSE(HasCjk(win.W<QLineEdit>("txtWAVFmt")->text())) << win.W<QLineEdit>("txtWAVFmt")->text().toStdString();
  EXPECT_EQ(dialogChinese([&] { win.W<QAction>("mnuFormat")->trigger(); }), "");
  // A start with nothing chosen: the box's texts.
  form.ShowSettings(TakeSettings{});
  win.W<QLineEdit>("txtFile")->clear();
  win.W<QPushButton>("cmdDo")->click();
  // Must stop the test on failure, since the next lines index boxes[0].
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].text, "No output file specified!");
  EXPECT_FALSE(HasCjk(QString::fromStdString(boxes.boxes[0].title)));
  // translate() returns the source text when it finds no translation, so a missing entry would
  // show up here as the Chinese word.
  EXPECT_EQ(QCoreApplication::translate("MessageBox", "确定"), QStringLiteral("OK"));
  // A message that only a stalled disk brings.
  EXPECT_EQ(TakeError::Of(TakeErrorKind::StillWriting, {}).text,
            "The last take is still being written to its file; start again in a moment.");
}

TEST_F(English, TheMenuSwitchesAtOnceAndBackToTheSameChinese) {
  // Overrides the English chosen in SetUp before the window is built, so that the window starts
  // out Chinese.
  language.Set(QStringLiteral("zh"));
  form1_test::TestWindow win;
  Form1& form = *win.form;
  form.AwaitDeviceList();
  ASSERT_TRUE(testing_support::PumpUntil([&] { return !form.sbarPanelText(1).isEmpty(); }));
  const auto chinese = Texts(form);
  // Guards the final comparison: without Chinese text in the first snapshot, switching back would
  // prove nothing.
  ASSERT_NE(Chinese(form), "");
  // Links the menu's signal to the fixture's Language object. Passing the form as context ends the
  // connection with the form, while the fixture outlives both.
  QObject::connect(&form.languageMenu(), &LanguageMenu::chosen, &form, [&](const QString& code) { language.Set(code); });
  win.W<QAction>("mnuLanguageEn")->trigger();
  // Lets change events that were posted rather than sent reach the widgets before their texts are
  // read.
  QApplication::processEvents();
  EXPECT_EQ(Chinese(form), "");
  EXPECT_EQ(form.sbarPanelText(1), QStringLiteral("File size: 0 Bytes"));
  EXPECT_EQ(win.W<QAction>("mnuRecord")->text(), QStringLiteral("Record"));
  win.W<QAction>("mnuLanguageZh")->trigger();
  QApplication::processEvents();
  // Compares places, texts and order, so a text that stayed English, vanished or was added during
  // the two switches fails.
  EXPECT_EQ(Texts(form), chinese);
  EXPECT_EQ(win.W<QPushButton>("cmdDo")->text(), Q("开始录音"));
}

}  // namespace
