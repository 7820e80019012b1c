#pragma once
// 选项 → "语言" with "中文" and "English": one of them checked, the current language.
#include <QObject>
#include <QString>

class QAction;
class QMenu;

class LanguageMenu : public QObject {
  Q_OBJECT

 public:
  explicit LanguageMenu(QObject* parent);

  void AddMenu(QMenu& options);
  // Checks the item of `code` ("zh", "en") without saying it was chosen.
  void setCurrent(const QString& code);
  QString Current() const { return current_; }
  // The menu's texts in the current language.
  void Retranslate();

 signals:
  void chosen(const QString& code);

 private:
  QMenu* menu_ = nullptr;
  QAction* chinese_ = nullptr;
  QAction* english_ = nullptr;
  QString current_ = QStringLiteral("zh");
};
