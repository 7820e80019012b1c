// Qt's stock dialogs in Chinese.
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

#include "app/process/QtTranslations.h"

namespace {

// One UTF-16 unit from U+4E00 to U+9FFF is enough, so mixed text such as "是(&Y)" passes; empty
// text does not.
bool HasChinese(const QString& text) {
  for (QChar c : text)
    if (c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF) return true;
  return false;
}

TEST(QtTranslations, StockDialogsSpeakChinese) {
  // Held to the end of the test, since the translations go with this handle and the last check
  // looks one up directly.
  const auto translator = InstallQtTranslations();
  ASSERT_TRUE(translator) << "qt6-translations-l10n is not installed";

  QDialogButtonBox buttons(QDialogButtonBox::Yes | QDialogButtonBox::No | QDialogButtonBox::Cancel);
  for (auto which : {QDialogButtonBox::Yes, QDialogButtonBox::No, QDialogButtonBox::Cancel})
    EXPECT_TRUE(HasChinese(buttons.button(which)->text())) << buttons.button(which)->text().toStdString();

  QFileDialog dialog;
  // Makes Qt build the dialog from its own widgets; a native one would have no label to find
  // below.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  auto* lookIn = dialog.findChild<QLabel*>(QStringLiteral("lookInLabel"));
  ASSERT_TRUE(lookIn);
  EXPECT_TRUE(HasChinese(lookIn->text())) << lookIn->text().toStdString();
  // The dialog's question before it replaces a file.
  EXPECT_TRUE(HasChinese(QCoreApplication::translate(
      "QFileDialog", "%1 already exists.\nDo you want to replace it?")));
}

TEST(QtTranslations, GoneWithTheTranslator) {
  { const auto translator = InstallQtTranslations(); }
  // Built after the inner scope has destroyed the translator, so the button falls back to Qt's
  // English source text, mnemonic ampersand included.
  QDialogButtonBox buttons(QDialogButtonBox::Yes);
  EXPECT_EQ(buttons.button(QDialogButtonBox::Yes)->text(), QStringLiteral("&Yes"));
}

}  // namespace
