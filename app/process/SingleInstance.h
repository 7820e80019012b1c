#pragma once
// The running instance's control socket, one per user (in the user's runtime folder): a second
// invocation sends "stop" or "toggle" and gets "ok" back. A plain Unix-domain socket watched by
// the event loop: Qt's network module would load a dozen libraries at every start for it.
#include <QByteArray>
#include <QObject>
#include <QSocketNotifier>
#include <QString>

#include <map>
#include <memory>

#include "platform/system/UniqueFd.h"

class SingleInstance : public QObject {
  Q_OBJECT

 public:
  enum class SendResult { Ok, NoInstance, NoAnswer };

  explicit SingleInstance(QObject* parent = nullptr);
  ~SingleInstance() override;
  static QString ServerName();
  // Sends one command to the running instance.
  static SendResult Send(const QString& command);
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
};
