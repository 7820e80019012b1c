#pragma once
// Global shortcuts through the desktop portal (org.freedesktop.portal.GlobalShortcuts): a session,
// the bindings asked for with their preferred keys, and the keys the desktop bound (a person may
// confirm or change them in the desktop's own dialog). Works on Wayland and X11 desktops alike.
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QVariantMap>

#include <vector>

#include "platform/desktop/GlobalShortcuts.h"

namespace platform {

class PortalShortcuts : public GlobalShortcuts {
  Q_OBJECT

 public:
  explicit PortalShortcuts(const QDBusConnection& bus, QObject* parent = nullptr);
  ~PortalShortcuts() override;

  // The bus has the portal with GlobalShortcuts (asked once, waiting a second at most).
  static bool Offered(const QDBusConnection& bus);
  // Keys as the desktop portal writes them: "CTRL+ALT+r", "LOGO+F9".
  static QString Trigger(const QKeySequence& keys);

  QString Name() const override;
  void Bind(const std::vector<ShortcutBinding>& bindings) override;

 private slots:
  void SessionCreated(uint response, const QVariantMap& results);
  void ShortcutsBound(uint response, const QVariantMap& results);
  void Activated(const QDBusMessage& message);

 private:
  // Calls a portal method that answers through a Request object; `slot` gets its Response.
  bool Ask(const QString& method, QList<QVariant> arguments, QVariantMap options, const char* slot);
  void CloseSession();

  QDBusConnection bus_;
  QString session_;
  QString request_;  // the Request object awaited
  std::vector<ShortcutBinding> bindings_;
  int tokens_ = 0;
};

}  // namespace platform
