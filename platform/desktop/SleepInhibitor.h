#pragma once
// Keeps the computer from suspending while something must not be cut off: the desktop portal's
// Inhibit (suspend only; the screen may still lock), or, where no portal answers, logind's
// Inhibit("sleep", ..., "block"). Asked over D-Bus without waiting for the answer; where neither
// service answers, nothing is held and nothing is said.
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QString>

class QDBusPendingCallWatcher;

namespace platform {

class SleepInhibitor : public QObject {
  Q_OBJECT

 public:
  // `reason`: what the user is told holds the computer awake.
  explicit SleepInhibitor(QString reason, QObject* parent = nullptr);
  ~SleepInhibitor() override;

  // From now until Release; again while held changes nothing.
  void Hold();
  void Release();
  // An inhibitor is granted and held.
  bool Holding() const { return !portalRequest_.isEmpty() || logindLock_.isValid(); }

 private:
  void AskPortal();
  void AskLogind();
  void PortalAnswered(QDBusPendingCallWatcher* call);
  void LogindAnswered(QDBusPendingCallWatcher* call);
  void Let();

  QString reason_;
  bool wanted_ = false;
  bool asking_ = false;
  QString portalRequest_;             // the portal's request object while it inhibits
  QDBusUnixFileDescriptor logindLock_;  // logind inhibits while this is open
};

}  // namespace platform
