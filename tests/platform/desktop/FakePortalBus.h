#pragma once
// A session bus of the test's own (dbus-daemon) with the fake desktop portal on it; both are
// ended by their process ids when this goes, also when the test fails.
#include <QDBusConnection>
#include <QProcess>
#include <QString>

#include <memory>
#include <string>

#include "tests/common/TestSupport.h"

class FakePortalBus {
 public:
  // `portal`: false for a bus without the portal.
  explicit FakePortalBus(bool portal = true);
  ~FakePortalBus();
  FakePortalBus(const FakePortalBus&) = delete;
  FakePortalBus& operator=(const FakePortalBus&) = delete;

  bool running() const { return !address_.isEmpty(); }
  const std::string& failure() const { return failure_; }
  // A connection of the test to the bus.
  QDBusConnection Bus() const;
  // Asks the fake to activate a shortcut of the session it opened.
  bool Activate(const QString& id) const;
  // "id=trigger;" for each shortcut the fake was last asked to bind.
  QString Asked() const;

 private:
  testing_support::TempDir dir_;
  QProcess daemon_;
  QProcess portal_;
  QString address_;
  QString name_;
  std::string failure_;
};
