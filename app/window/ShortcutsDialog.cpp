/*
 * Builds the form for the two keys around a ShortcutKeys object that it reads but does not change.
 * The boxes start from its Keys and the label from its Status, which is read again at each
 * statusChanged while the dialog lives. The edited keys leave only through Keys(), which
 * ShowDialog reads after the dialog was accepted; on cancel they are dropped.
 */
#include "app/window/ShortcutsDialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/window/OkCancelButtons.h"
#include "app/window/ShortcutKeys.h"

namespace {

// An action without an entry in `keys` leaves its box empty. The key text is read and written in
// the portable form, which does not depend on the interface language.
QKeySequenceEdit* KeyBox(const char* name, const std::map<std::string, std::string>& keys, const char* action,
                         QWidget* parent) {
  auto* box = new QKeySequenceEdit(parent);
  box->setObjectName(QString::fromLatin1(name));
  box->setClearButtonEnabled(true);
  if (const auto at = keys.find(action); at != keys.end())
    box->setKeySequence(QKeySequence::fromString(QString::fromStdString(at->second), QKeySequence::PortableText));
  // One combination: the first typed counts.
  QObject::connect(box, &QKeySequenceEdit::editingFinished, box, [box] {
    if (box->keySequence().count() > 1) box->setKeySequence(QKeySequence(box->keySequence()[0]));
  });
  return box;
}

}  // namespace

ShortcutsDialog::ShortcutsDialog(ShortcutKeys& keys, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmShortcuts"));
  setWindowTitle(tr("快捷键"));
  toggle_ = KeyBox("keyToggle", keys.Keys(), ShortcutKeys::kToggle, this);
  mark_ = KeyBox("keyMark", keys.Keys(), ShortcutKeys::kMark, this);
  auto* form = new QFormLayout;
  form->addRow(tr("开始/停止录音:"), toggle_);
  form->addRow(tr("添加标记:"), mark_);
  auto* note = new QLabel(tr("这些键在任何程序中都有效, 窗口隐藏在托盘中时也一样。"), this);
  note->setObjectName(QStringLiteral("lblShortcutNote"));
  note->setWordWrap(true);
  status_ = new QLabel(keys.Status(), this);
  status_->setObjectName(QStringLiteral("lblShortcutStatus"));
  status_->setWordWrap(true);
  status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  connect(&keys, &ShortcutKeys::statusChanged, this, [this, &keys] { status_->setText(keys.Status()); });
  const OkCancelButtons buttons = MakeOkCancelButtons(*this);
  connect(buttons.ok, &QPushButton::clicked, this, &QDialog::accept);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(note);
  layout->addWidget(status_);
  layout->addWidget(buttons.box);
  setMinimumWidth(360);
}

// Both actions are present in the result, with an empty string for a cleared box; setKeys drops
// the empty ones. The first combination is taken here again, so the result does not depend on
// editingFinished having run.
std::map<std::string, std::string> ShortcutsDialog::Keys() const {
  std::map<std::string, std::string> keys;
  auto first = [](const QKeySequence& s) {
    return s.isEmpty() ? std::string() : QKeySequence(s[0]).toString(QKeySequence::PortableText).toStdString();
  };
  keys[ShortcutKeys::kToggle] = first(toggle_->keySequence());
  keys[ShortcutKeys::kMark] = first(mark_->keySequence());
  return keys;
}
