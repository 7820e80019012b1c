#include "app/window/DigitKeys.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>

#include "app/window/DigitsValidator.h"

DigitKeys::DigitKeys(QComboBox& box, int maxDigits) : QObject(&box), box_(box), maxDigits_(maxDigits) {}

void DigitKeys::Install(QComboBox& box, int maxDigits) {
  auto* keys = new DigitKeys(box, maxDigits);
  box.installEventFilter(keys);
  box.lineEdit()->installEventFilter(keys);
  box.setValidator(new DigitsValidator(maxDigits, &box));
  // A completion list would take the next click elsewhere (and choose an entry) by itself.
  box.setCompleter(nullptr);
}

bool DigitKeys::eventFilter(QObject* watched, QEvent* event) {
  if ((watched != &box_ && watched != box_.lineEdit()) || event->type() != QEvent::KeyPress) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  const QString text = key->text();
  if (key->key() == Qt::Key_Backspace || text == QStringLiteral("\b")) return false;
  if (text.isEmpty() || !text[0].isPrint() || key->key() == Qt::Key_Delete) return false;
  const bool digit = text.size() == 1 && text[0] >= u'0' && text[0] <= u'9';
  if (!digit) return true;
  // A digit typed over selected text replaces it.
  const QLineEdit* edit = box_.lineEdit();
  return edit->text().size() - edit->selectedText().size() >= maxDigits_;
}
