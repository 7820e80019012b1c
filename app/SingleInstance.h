#pragma once
// The running instance's control socket, one per user (in the user's runtime folder): a second
// invocation sends "stop" or "toggle" and gets "ok" back.
#include <QLocalServer>
#include <QObject>
#include <QString>

class SingleInstance : public QObject {
  Q_OBJECT

 public:
  enum class SendResult { Ok, NoInstance, NoAnswer };

  explicit SingleInstance(QObject* parent = nullptr);
  static QString ServerName();
  // Sends one command to the running instance.
  static SendResult Send(const QString& command);
  // Listens unless another instance already answers; a socket left behind by a crash is replaced.
  bool Listen();

 signals:
  void commandReceived(const QString& command);

 private:
  void Serve();

  QLocalServer server_;
};
