#pragma once
// The running instance's control socket, one per user (in the user's runtime folder): a second
// invocation sends "stop", "toggle" or "mark TEXT" and gets "ok" back, or "failed" and the reason when the
// instance could not do it. A plain Unix-domain socket watched by
// the event loop: Qt's network module would load a dozen libraries at every start for it.
#include <QByteArray>
#include <QObject>
#include <QSocketNotifier>
#include <QString>

#include <functional>
#include <map>
#include <memory>

#include "platform/system/UniqueFd.h"

class SingleInstance : public QObject {
  Q_OBJECT

 public:
  enum class SendResult { Ok, Refused, NoInstance, NoAnswer };
  // Carries out a command; returns why it could not, or nothing when it did.
  using CommandHandler = std::function<QString(const QString& command)>;

  explicit SingleInstance(QObject* parent = nullptr);
  ~SingleInstance() override;
  static QString ServerName();
  // Sends one command to the running instance; `reason` gets the instance's words on Refused.
  static SendResult Send(const QString& command, QString* reason = nullptr);
  // Known commands go to the handler, whose answer is sent back; without one they are only
  // signalled (and answered "ok").
  void setHandler(CommandHandler handler) { handler_ = std::move(handler); }
  // Listens unless another instance already answers; a socket left behind by a crash is replaced.
  bool Listen();

 signals:
  void commandReceived(const QString& command);

 private:
  struct Client {
    explicit Client(int fd) : fd(fd), notifier(fd, QSocketNotifier::Read) {}
    platform::UniqueFd fd;
    QSocketNotifier notifier;
    QByteArray line;
  };

  void Serve();
  void Read(int fd);
  void Drop(Client& client);

  std::unique_ptr<platform::UniqueFd> listener_;
  std::unique_ptr<QSocketNotifier> accepting_;
  std::map<int, std::unique_ptr<Client>> clients_;  // by descriptor, open until erased
  CommandHandler handler_;
};
