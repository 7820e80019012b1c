#pragma once
// Qt's own Simplified-Chinese texts, so stock dialogs and buttons (Save As, Yes/No, the
// replace question) speak the window's language.
#include <QTranslator>

#include <memory>

// Installed into the application until the returned translator is destroyed; nothing when
// the translations are not installed (the stock texts then stay English).
std::unique_ptr<QTranslator> InstallQtTranslations();
