/*
 * Passes one-line commands between two invocations over a local socket. Listen claims the name in
 * the instance that stays, Serve answers its clients from the event loop, and Send is the other
 * end, which blocks until a line comes back. The reply says that a command is known and goes out
 * before commandReceived is emitted, so "ok" does not mean that the command was carried out.
 */
#include "app/SingleInstance.h"

#include <QDir>
#include <QLocalSocket>
#include <QStandardPaths>

namespace {
constexpr int kWaitMs = 3000;
constexpr qint64 kMaxCommand = 64;
}  // namespace

SingleInstance::SingleInstance(QObject* parent) : QObject(parent) {
  server_.setSocketOptions(QLocalServer::UserAccessOption);
  connect(&server_, &QLocalServer::newConnection, this, &SingleInstance::Serve);
}

QString SingleInstance::ServerName() {
  const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  return QDir(runtime.isEmpty() ? QDir::tempPath() : runtime).filePath(QStringLiteral("vemorra-control"));
}

SingleInstance::SendResult SingleInstance::Send(const QString& command) {
  QLocalSocket socket;
  socket.connectToServer(ServerName());
  if (!socket.waitForConnected(kWaitMs)) return SendResult::NoInstance;
  socket.write(command.toUtf8() + '\n');
  if (!socket.waitForBytesWritten(kWaitMs)) return SendResult::NoAnswer;
  // Each wait has its own 3000 ms, so a reply that comes in pieces may take longer in total.
  while (!socket.canReadLine())
    if (!socket.waitForReadyRead(kWaitMs)) return SendResult::NoAnswer;
  return socket.readLine().trimmed() == "ok" ? SendResult::Ok : SendResult::NoAnswer;
}

bool SingleInstance::Listen() {
  // Asked first: with access options the server is moved into place over any existing socket,
  // which would take the name from a running instance.
  QLocalSocket probe;
  probe.connectToServer(ServerName());
  if (probe.waitForConnected(kWaitMs)) return false;  // another instance answers
  QLocalServer::removeServer(ServerName());
  return server_.listen(ServerName());
}

void SingleInstance::Serve() {
  while (QLocalSocket* socket = server_.nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
      // Without a newline yet, the bytes stay buffered for the next readyRead; more than 64 of
      // them without one drop the client.
      if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > kMaxCommand) socket->abort();
        return;
      }
      const QString command = QString::fromUtf8(socket->readLine(kMaxCommand).trimmed());
      const bool known = command == QLatin1String("stop") || command == QLatin1String("toggle");
      socket->write(known ? "ok\n" : "unknown\n");
      socket->flush();
      socket->disconnectFromServer();
      if (known) emit commandReceived(command);
    });
  }
}
