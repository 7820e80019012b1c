/*
 * Obtains a suspend inhibitor over D-Bus in two stages: the desktop portal on the session bus
 * first, then logind on the system bus if the portal cannot be reached or answers with an error.
 * Calls are asynchronous, so the answers arrive later through the Qt event loop. The caller's
 * latest wish is kept apart from the pending request, and each granted answer is checked against
 * it, so a grant that comes too late is given back at once.
 */
#include "platform/desktop/SleepInhibitor.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

#include "platform/system/AppInfo.h"

namespace platform {
namespace {

constexpr uint kPortalSuspend = 4;  // the portal's flag for suspending; not 8, the idle screen lock
constexpr int kAnswerMs = 5000;     // a service started for the call takes a moment

}  // namespace

SleepInhibitor::SleepInhibitor(QString reason, QObject* parent) : QObject(parent), reason_(std::move(reason)) {}

SleepInhibitor::~SleepInhibitor() { Release(); }

// Hold, Release, Hold during one pending call sends no second request: the wish is true again when
// the answer comes, so that grant is kept.
void SleepInhibitor::Hold() {
  wanted_ = true;
  if (asking_ || Holding()) return;
  AskPortal();
}

// While a call is pending there may be nothing to let go yet; the cleared wish makes the answer
// handler do it.
void SleepInhibitor::Release() {
  wanted_ = false;
  Let();
}

void SleepInhibitor::AskPortal() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    AskLogind();
    return;
  }
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
      QStringLiteral("org.freedesktop.portal.Inhibit"), QStringLiteral("Inhibit"));
  call << QString() << kPortalSuspend << QVariantMap{{QStringLiteral("reason"), reason_}};
  asking_ = true;
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kAnswerMs), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, &SleepInhibitor::PortalAnswered);
}

void SleepInhibitor::AskLogind() {
  QDBusConnection bus = QDBusConnection::systemBus();
  if (!bus.isConnected()) {
    // Coming from a failed portal call the flag is still set; left so, it would make later Hold
    // calls return without asking.
    asking_ = false;
    return;
  }
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
      QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
  call << QStringLiteral("sleep") << QString::fromStdString(AppTitle()) << reason_ << QStringLiteral("block");
  asking_ = true;
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kAnswerMs), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, &SleepInhibitor::LogindAnswered);
}

void SleepInhibitor::PortalAnswered(QDBusPendingCallWatcher* call) {
  call->deleteLater();
  const QDBusPendingReply<QDBusObjectPath> reply = *call;
  if (reply.isError()) {
    // The flag stays set across the fallback, so a Hold in between cannot start a second chain.
    AskLogind();
    return;
  }
  asking_ = false;
  portalRequest_ = reply.value().path();
  // Released while the portal was asked.
  if (!wanted_) Let();
}

void SleepInhibitor::LogindAnswered(QDBusPendingCallWatcher* call) {
  call->deleteLater();
  asking_ = false;
  const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *call;
  // The wish stays set but nothing retries by itself; the next Hold starts again with the portal.
  if (reply.isError()) return;
  logindLock_ = reply.value();
  if (!wanted_) Let();
}

void SleepInhibitor::Let() {
  if (!portalRequest_.isEmpty()) {
    QDBusConnection::sessionBus().call(
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.portal.Desktop"), portalRequest_,
                                       QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Close")),
        QDBus::NoBlock);
    portalRequest_.clear();
  }
  // Closing the descriptor ends logind's inhibitor.
  logindLock_ = QDBusUnixFileDescriptor();
}

}  // namespace platform
