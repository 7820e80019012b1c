#pragma once
// The interface's language: Chinese, whose texts are the program's own (the source texts), unless
// English is chosen (选项 → 语言, --language, or remembered), whatever the system's locale. A
// choice installs the program's catalogue and Qt's own for its stock dialogs, and every window
// gets a LanguageChange event to show its texts anew.
#include <QString>
#include <QTranslator>

#include <memory>

class Language {
 public:
  static constexpr const char* kChinese = "zh";
  static constexpr const char* kEnglish = "en";

  // "zh" or "en".
  static bool Known(const QString& code);

  Language();
  ~Language();
  Language(const Language&) = delete;
  Language& operator=(const Language&) = delete;

  // Puts `code`'s catalogues in place of the current ones; an unknown code changes nothing.
  void Set(const QString& code);
  const QString& Code() const { return code_; }

 private:
  QString code_;
  std::unique_ptr<QTranslator> program_;
  std::unique_ptr<QTranslator> qt_;
};
