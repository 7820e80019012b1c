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
  // A descriptor closed with its owner.
  class Fd {
   public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd();
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

   private:
    int fd_;
  };
  struct Client {
    explicit Client(int fd) : fd(fd), notifier(fd, QSocketNotifier::Read) {}
    Fd fd;
    QSocketNotifier notifier;
    QByteArray line;
  };

  void Serve();
  void Read(int fd);
  void Drop(Client& client);

  std::unique_ptr<Fd> listener_;
  std::unique_ptr<QSocketNotifier> accepting_;
  std::map<int, std::unique_ptr<Client>> clients_;  // by descriptor, open until erased
};
