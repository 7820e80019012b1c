/*
 * Keeps a map from action to key text and hands it to a desktop backend, which is made on the
 * first call of Offered and then kept. Each new set of keys goes through Bind, which wipes the
 * last outcome and passes the whole set on. The backend answers through its bound and failed
 * signals; their handlers fill bound_ and failure_ and raise statusChanged. Status turns these
 * fields into the text that the dialog shows.
 */
#include "app/window/ShortcutKeys.h"

#include <QAction>
#include <QDBusConnection>
#include <QKeySequence>
#include <QMenu>
#include <QWidget>

#include "app/window/ShortcutsDialog.h"

ShortcutKeys::ShortcutKeys(QWidget* window)
    : QObject(window), window_(window), makeBackend_([] {
        return platform::GlobalShortcuts::Create(QDBusConnection::sessionBus());
      }) {}

ShortcutKeys::~ShortcutKeys() = default;

void ShortcutKeys::AddMenuItem(QMenu& options) {
  item_ = options.addAction(QString());
  item_->setObjectName(QStringLiteral("mnuShortcuts"));
  connect(item_, &QAction::triggered, this, &ShortcutKeys::ShowDialog);
  Retranslate();
}

void ShortcutKeys::Retranslate() {
  if (item_) item_->setText(tr("快捷键…"));
}

bool ShortcutKeys::Offered() {
  // asked_ stays true when no backend comes back, so the desktop is asked once only; Status reads
  // asked_ with a null backend_ as "not offered".
  if (!asked_) {
    asked_ = true;
    backend_ = makeBackend_ ? makeBackend_() : nullptr;
    if (backend_) {
      connect(backend_.get(), &platform::GlobalShortcuts::activated, this, &ShortcutKeys::triggered);
      connect(backend_.get(), &platform::GlobalShortcuts::bound, this, [this](const QMap<QString, QString>& keys) {
        bound_ = keys;
        failure_.clear();
        emit statusChanged();
      });
      connect(backend_.get(), &platform::GlobalShortcuts::failed, this, [this](const QString& reason) {
        failure_ = reason;
        emit statusChanged();
      });
    }
  }
  return backend_ != nullptr;
}

void ShortcutKeys::setKeys(const std::map<std::string, std::string>& keys) {
  keys_.clear();
  for (const auto& [action, text] : keys)
    if (!text.empty()) keys_[action] = text;
  Bind();
}

// Once a backend exists, an empty set is still passed to it, so that it learns of the last key
// being cleared.
void ShortcutKeys::Bind() {
  bound_.clear();
  failure_.clear();
  // Nothing set: the desktop is not even asked.
  if (keys_.empty() && !backend_) return;
  if (!Offered()) {
    emit statusChanged();
    return;
  }
  std::vector<platform::ShortcutBinding> bindings;
  for (const auto& [action, text] : keys_) {
    const QString id = QString::fromStdString(action);
    const QString description = id == QLatin1String(kMark) ? tr("添加标记") : tr("开始/停止录音");
    bindings.push_back({id, QStringLiteral("Vemorra: ") + description,
                        QKeySequence::fromString(QString::fromStdString(text), QKeySequence::PortableText)});
  }
  backend_->Bind(bindings);
}

// A failure leaves bound_ as it was, so the text can hold both the bound keys and, on a new line,
// the reason.
QString ShortcutKeys::Status() const {
  if (asked_ && !backend_)
    return tr("这个桌面不提供全局快捷键(没有快捷键门户, 也不是 X11)。请在桌面自己的键盘设置中为下面的命令设置快捷键:") +
           QStringLiteral("\n  vemorra --toggle\n  vemorra --mark");
  QString text;
  if (!bound_.isEmpty()) {
    QStringList keys;
    if (bound_.contains(QLatin1String(kToggle))) keys << tr("开始/停止录音") + QStringLiteral(": ") + bound_.value(QLatin1String(kToggle));
    if (bound_.contains(QLatin1String(kMark))) keys << tr("添加标记") + QStringLiteral(": ") + bound_.value(QLatin1String(kMark));
    text = tr("已通过 %1 设置: %2").arg(backend_ ? backend_->Name() : QString(), keys.join(QStringLiteral(", ")));
  }
  if (!failure_.isEmpty()) text += (text.isEmpty() ? QString() : QStringLiteral("\n")) + tr("无法设置快捷键: %1").arg(failure_);
  return text;
}

void ShortcutKeys::ShowDialog() {
  // Asked even with no keys set: the dialog's constructor reads Status, which can name the manual
  // commands only after asking.
  Offered();
  ShortcutsDialog dialog(*this, window_);
  if (dialog.exec() == QDialog::Accepted) setKeys(dialog.Keys());
}
