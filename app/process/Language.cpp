/*
 * Switches the interface language by swapping the installed translators, which the Language object
 * owns for as long as they are in use.
 */
#include "app/process/Language.h"

#include <QCoreApplication>

#include "app/process/QtTranslations.h"

bool Language::Known(const QString& code) {
  return code == QLatin1String(kChinese) || code == QLatin1String(kEnglish);
}

Language::Language() = default;

Language::~Language() = default;  // the translators remove themselves

void Language::Set(const QString& code) {
  // code_ starts empty, so the first Set goes through even for Chinese.
  if (!Known(code) || code == code_) return;
  program_.reset();
  qt_.reset();
  code_ = code;
  if (code_ == QLatin1String(kEnglish)) {
    // Qt's stock texts are English already.
    auto program = std::make_unique<QTranslator>();
    if (program->load(QStringLiteral(":/vemorra/translations/vemorra_en.qm")) &&
        QCoreApplication::installTranslator(program.get()))
      program_ = std::move(program);
  } else {
    qt_ = InstallQtTranslations();
  }
}
