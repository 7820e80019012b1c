/*
 * Runs a private dbus-daemon on a socket in a temporary directory and, if asked, the fake portal
 * as a second process that finds the bus through its environment. The address is stored only after
 * every step has succeeded, so an empty one means a failed start and failure() says why. Tests
 * then reach the fake's control object over one named connection.
 */
#include "tests/platform/desktop/FakePortalBus.h"

#include <QDBusMessage>
#include <QProcessEnvironment>

#include <atomic>

namespace {
// Gives each instance a connection name of its own. Qt hands back the open connection for a name
// it already knows, which is also why Bus() can be called repeatedly.
std::atomic<int> connections{0};
}

FakePortalBus::FakePortalBus(bool portal) : name_(QStringLiteral("fake-portal-%1").arg(++connections)) {
  daemon_.setProgram(QStringLiteral("dbus-daemon"));
  daemon_.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address"),
                        QStringLiteral("--address=unix:path=") + QString::fromStdString((dir_ / "bus").string())});
  daemon_.start();
  if (!daemon_.waitForStarted(5000) || !daemon_.waitForReadyRead(5000)) {
    failure_ = "dbus-daemon did not start";
    return;
  }
  const QString address = QString::fromUtf8(daemon_.readLine()).trimmed();
  if (portal) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    portal_.setProcessEnvironment(env);
    portal_.setProgram(QStringLiteral(VEMORRA_FAKE_PORTAL));
    portal_.start();
    if (!portal_.waitForStarted(5000) || !portal_.waitForReadyRead(10000) ||
        !portal_.readLine().startsWith("ready")) {
      failure_ = "the fake portal did not start: " + portal_.readAllStandardError().toStdString();
      return;
    }
  }
  address_ = address;
}

FakePortalBus::~FakePortalBus() {
  QDBusConnection::disconnectFromBus(name_);
  // The portal goes first, while its bus is still up. Each process gets 3 seconds to end by itself
  // before it is killed, and the last wait collects a killed one.
  for (QProcess* p : {&portal_, &daemon_}) {
    if (p->state() == QProcess::NotRunning) continue;
    p->terminate();
    if (!p->waitForFinished(3000)) p->kill();
    p->waitForFinished(3000);
  }
}

QDBusConnection FakePortalBus::Bus() const { return QDBusConnection::connectToBus(address_, name_); }

bool FakePortalBus::Activate(const QString& id) const {
  QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.portal.Desktop"),
                                                     QStringLiteral("/control"), QStringLiteral("org.example.FakePortal"),
                                                     QStringLiteral("Activate"));
  call << id;
  // Blocks until the fake replies. A reply shows that the slot ran, not that the test has handled
  // the signal, so callers still have to run their event loop.
  return Bus().call(call).type() == QDBusMessage::ReplyMessage;
}

QString FakePortalBus::Asked() const {
  const QDBusMessage reply = Bus().call(QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/control"),
      QStringLiteral("org.example.FakePortal"), QStringLiteral("Asked")));
  return reply.arguments().value(0).toString();
}
