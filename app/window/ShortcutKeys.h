#pragma once
// 选项 → "快捷键…": keys for start/stop and for a marker that work from any program, also while
// the window is hidden in the tray. They are bound through what the desktop offers (its portal,
// or key grabs on X11); where neither exists the dialog says so and gives the commands to bind
// in the desktop's own keyboard settings. With no keys set nothing is bound or asked.
#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/desktop/GlobalShortcuts.h"

class QAction;
class QMenu;
class QWidget;

class ShortcutKeys : public QObject {
  Q_OBJECT

 public:
  static constexpr const char* kToggle = "toggle";
  static constexpr const char* kMark = "mark";
  // Makes the backend the desktop offers; nothing when it offers none.
  using Backend = std::function<std::unique_ptr<platform::GlobalShortcuts>()>;

  explicit ShortcutKeys(QWidget* window);
  ~ShortcutKeys() override;

  // Tests: a backend of their own (a portal on a bus of theirs).
  void setBackend(Backend backend) { makeBackend_ = std::move(backend); }

  void AddMenuItem(QMenu& options);
  void ShowDialog();
  void Retranslate();

  // Keys by action ("toggle", "mark") in QKeySequence's portable text; empty ones are not bound.
  void setKeys(const std::map<std::string, std::string>& keys);
  const std::map<std::string, std::string>& Keys() const { return keys_; }
  // What the dialog says of them: through what they are bound and on which keys, why not, or,
  // without any way to bind them, the commands to bind by hand.
  QString Status() const;
  // Whether the desktop offers a way (asks it once).
  bool Offered();

 signals:
  // "toggle" or "mark" was pressed.
  void triggered(const QString& action);
  // The status changed (bound, failed).
  void statusChanged();

 private:
  void Bind();

  QWidget* window_;
  QAction* item_ = nullptr;
  Backend makeBackend_;
  std::unique_ptr<platform::GlobalShortcuts> backend_;
  bool asked_ = false;  // the desktop was asked for a backend
  std::map<std::string, std::string> keys_;
  QMap<QString, QString> bound_;
  QString failure_;
};
