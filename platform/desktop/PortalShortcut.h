#pragma once
// One shortcut as the desktop portal's GlobalShortcuts passes it over D-Bus, (sa{sv}): its id and
// its properties ("description", "preferred_trigger" asked; "trigger_description" answered).
#include <QDBusArgument>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariantMap>

namespace platform {

struct PortalShortcut {
  QString id;
  QVariantMap properties;

  // Makes the type and its list known to QtDBus; idempotent.
  static void Register();
};

QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcut& shortcut);
const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcut& shortcut);

}  // namespace platform

Q_DECLARE_METATYPE(platform::PortalShortcut)
