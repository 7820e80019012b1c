// The second-source dialog as the window opens it: the first source is no choice for the second,
// and with the device list's ready-made pair chosen it shows the pair's second source, which stays.
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

#include <functional>

#include "app/take/SourceChoice.h"
#include "app/window/SecondSourceChoice.h"

namespace {

// The device list as it is filled: the devices in ID order, then the pair (its second source in
// the next role).
void Fill(QComboBox& devices) {
  for (const char* name : {"Mic", "Line", "Monitor of Speakers"}) devices.addItem(QString::fromUtf8(name), devices.count());
  devices.addItem(QString::fromUtf8(kMicAndSystemText), 0);
  devices.setItemData(devices.count() - 1, 2, Qt::UserRole + 1);
}

// Opens the dialog and hands it to `look` while it shows; it is then accepted.
void WithDialog(SecondSourceChoice& choice, const std::function<void(QDialog&)>& look) {
  bool seen = false;
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    seen = true;
    look(*dialog);
    dialog->accept();
  });
  choice.ShowDialog();
  EXPECT_TRUE(seen);
}

QStringList Items(const QComboBox& box) {
  QStringList items;
  for (int i = 0; i < box.count(); ++i) items << box.itemText(i);
  return items;
}

TEST(SecondSourceChoice, TheFirstSourceIsNoChoiceAndThePairShowsWhatRecords) {
  QWidget window;
  QComboBox devices(&window);
  Fill(devices);
  SecondSourceChoice choice(&window, devices);

  devices.setCurrentIndex(1);  // "Line" records first
  WithDialog(choice, [](QDialog& dialog) {
    auto* second = dialog.findChild<QComboBox*>(QStringLiteral("cboSecond"));
    EXPECT_EQ(Items(*second), (QStringList{QString::fromUtf8("(无)"), QStringLiteral("Mic"), QStringLiteral("Monitor of Speakers")}));
    EXPECT_TRUE(second->isEnabled());
    second->setCurrentIndex(1);
  });
  ASSERT_TRUE(choice.ForTake());
  EXPECT_EQ(choice.ForTake()->device, 0);
  EXPECT_EQ(choice.ForTake()->deviceName, "Mic");

  // The pair: its monitor records beside the microphone, shown and fixed; the layout can change.
  devices.setCurrentIndex(3);
  WithDialog(choice, [](QDialog& dialog) {
    auto* second = dialog.findChild<QComboBox*>(QStringLiteral("cboSecond"));
    EXPECT_FALSE(Items(*second).contains(QStringLiteral("Mic")));
    EXPECT_EQ(second->currentText(), QStringLiteral("Monitor of Speakers"));
    EXPECT_FALSE(second->isEnabled());
    auto* layout = dialog.findChild<QComboBox*>(QStringLiteral("cboLayout"));
    layout->setCurrentIndex(layout->findData(int(SourceLayout::Split)));
  });
  ASSERT_TRUE(choice.ForTake());
  EXPECT_EQ(choice.ForTake()->device, 2);
  EXPECT_EQ(choice.ForTake()->layout, SourceLayout::Split);
  // The dialog's own choice is kept for the other entries.
  devices.setCurrentIndex(1);
  EXPECT_EQ(choice.ForTake()->device, 0);
}

}  // namespace
