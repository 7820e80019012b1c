/*
 * Loads Qt's Chinese catalogue from the Qt installation's translations folder and hands the
 * installed translator to the caller.
 */
#include "app/process/QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>

std::unique_ptr<QTranslator> InstallQtTranslations() {
  auto translator = std::make_unique<QTranslator>();
  // "qt_zh_CN" gathers the catalogues of every Qt module.
  if (!translator->load(QStringLiteral("qt_zh_CN"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
      !QCoreApplication::installTranslator(translator.get()))
    return nullptr;
  // Installing does not pass ownership, so the caller has to keep it.
  return translator;
}
