/*
 * Builds two mutually exclusive language items and reports a click as "zh" or "en" through chosen.
 * setCurrent may come before AddMenu: the code is kept and applied once the items exist.
 */
#include "app/window/LanguageMenu.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>

LanguageMenu::LanguageMenu(QObject* parent) : QObject(parent) {}

void LanguageMenu::AddMenu(QMenu& options) {
  menu_ = options.addMenu(QString());
  menu_->setObjectName(QStringLiteral("mnuLanguage"));
  auto* group = new QActionGroup(menu_);
  chinese_ = menu_->addAction(QString());
  chinese_->setObjectName(QStringLiteral("mnuLanguageZh"));
  // Named in its own language and left out of Retranslate, so it reads the same in both.
  english_ = menu_->addAction(QStringLiteral("English"));
  english_->setObjectName(QStringLiteral("mnuLanguageEn"));
  for (QAction* item : {chinese_, english_}) {
    item->setCheckable(true);
    group->addAction(item);
  }
  // triggered, unlike toggled, isn't emitted by setChecked, which keeps setCurrent silent.
  connect(chinese_, &QAction::triggered, this, [this] { emit chosen(QStringLiteral("zh")); });
  connect(english_, &QAction::triggered, this, [this] { emit chosen(QStringLiteral("en")); });
  setCurrent(current_);
  Retranslate();
}

void LanguageMenu::setCurrent(const QString& code) {
  current_ = code;
  // Any code but "en" checks the Chinese item.
  if (chinese_) chinese_->setChecked(code != QLatin1String("en"));
  if (english_) english_->setChecked(code == QLatin1String("en"));
}

void LanguageMenu::Retranslate() {
  if (!menu_) return;
  menu_->setTitle(tr("语言"));
  chinese_->setText(tr("中文"));
}
