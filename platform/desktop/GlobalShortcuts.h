#pragma once
// Keys that work from any program, also while the window is hidden in the tray: each binding is
// an action's id, a description and the keys asked for. A backend binds them through what the
// desktop offers (PortalShortcuts: the desktop portal's GlobalShortcuts over D-Bus; X11Shortcuts:
// key grabs on an X11 display) and says which keys it bound, or why it could not.
#include <QDBusConnection>
#include <QKeySequence>
#include <QMap>
#include <QObject>
#include <QString>

#include <memory>
#include <vector>

namespace platform {

struct ShortcutBinding {
  QString id;           // "toggle", "mark"
  QString description;  // shown by the desktop beside the keys
  QKeySequence keys;    // one combination; empty: not bound
};

class GlobalShortcuts : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  // The desktop portal where the session bus offers its GlobalShortcuts, else key grabs on an
  // X11 display, else nothing.
  static std::unique_ptr<GlobalShortcuts> Create(const QDBusConnection& sessionBus);

  // "desktop portal", "X11".
  virtual QString Name() const = 0;
  // Replaces what was bound before; `bound` or `failed` follows.
  virtual void Bind(const std::vector<ShortcutBinding>& bindings) = 0;

 signals:
  void activated(const QString& id);
  // The keys the desktop bound, by id, as it describes them (the portal lets a person change them).
  void bound(const QMap<QString, QString>& keys);
  // Why some or all could not be bound.
  void failed(const QString& reason);
};

}  // namespace platform
