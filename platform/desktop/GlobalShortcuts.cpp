/*
 * Tries the backends in a fixed order and builds the first that is offered; the portal probe
 * blocks for up to a second.
 */
#include "platform/desktop/GlobalShortcuts.h"

#include <QGuiApplication>

#include "platform/desktop/PortalShortcuts.h"
#include "platform/desktop/X11Shortcuts.h"

namespace platform {

std::unique_ptr<GlobalShortcuts> GlobalShortcuts::Create(const QDBusConnection& sessionBus) {
  if (PortalShortcuts::Offered(sessionBus)) return std::make_unique<PortalShortcuts>(sessionBus);
  if (X11Shortcuts::Offered()) return std::make_unique<X11Shortcuts>();
  return nullptr;
}

}  // namespace platform
