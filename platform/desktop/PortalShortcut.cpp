/*
 * Marshals one shortcut to and from D-Bus as a structure; both operators must keep the same field
 * order.
 */
#include "platform/desktop/PortalShortcut.h"

#include <QDBusMetaType>

namespace platform {

void PortalShortcut::Register() {
  qDBusRegisterMetaType<PortalShortcut>();
  // The list needs its own registration, since it is passed as one argument of a call.
  qDBusRegisterMetaType<QList<PortalShortcut>>();
}

QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcut& shortcut) {
  argument.beginStructure();
  argument << shortcut.id << shortcut.properties;
  argument.endStructure();
  return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcut& shortcut) {
  argument.beginStructure();
  argument >> shortcut.id >> shortcut.properties;
  argument.endStructure();
  return argument;
}

}  // namespace platform
