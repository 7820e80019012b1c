#include "app/process/SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {
constexpr int kWaitMs = 10000;  // a start may wait for the device scan
constexpr qsizetype kMaxCommand = 1024;  // a marker's text comes with its command

bool Known(const QString& command) {
  return command == QLatin1String("stop") || command == QLatin1String("toggle") || command == QLatin1String("mark") ||
         command.startsWith(QLatin1String("mark "));
}

// The address of the control socket; false when the path does not fit.
bool Address(const QString& path, sockaddr_un& address) {
  const QByteArray bytes = QFile::encodeName(path);
  address = {};
  address.sun_family = AF_UNIX;
  if (size_t(bytes.size()) >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, bytes.constData(), size_t(bytes.size()));
  return true;
}

// A connected client socket, or -1 when nobody listens there.
int Connect(const QString& path) {
  sockaddr_un address;
  if (!Address(path, address)) return -1;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Waits up to the deadline for `fd` to have `events`.
bool WaitFor(int fd, short events, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, events, 0};
    const int n = ::poll(&p, 1, int(left.count()));
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return false;
  }
}
}  // namespace

SingleInstance::SingleInstance(QObject* parent) : QObject(parent) {}

// The name goes with the listener, as nobody answers there any more.
SingleInstance::~SingleInstance() {
  if (listener_) ::unlink(QFile::encodeName(ServerName()).constData());
}

QString SingleInstance::ServerName() {
  const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  return QDir(runtime.isEmpty() ? QDir::tempPath() : runtime).filePath(QStringLiteral("vemorra-control"));
}

SingleInstance::SendResult SingleInstance::Send(const QString& command, QString* reason) {
  const platform::UniqueFd socket(Connect(ServerName()));
  if (socket.get() < 0) return SendResult::NoInstance;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
  const QByteArray request = command.toUtf8() + '\n';
  if (::send(socket.get(), request.constData(), size_t(request.size()), MSG_NOSIGNAL) != request.size())
    return SendResult::NoAnswer;
  QByteArray answer;
  while (!answer.contains('\n')) {
    if (!WaitFor(socket.get(), POLLIN, deadline)) return SendResult::NoAnswer;
    char buffer[64];
    const ssize_t n = ::recv(socket.get(), buffer, sizeof buffer, 0);
    if (n <= 0) return SendResult::NoAnswer;
    answer.append(buffer, qsizetype(n));
  }
  const QByteArray line = answer.left(answer.indexOf('\n')).trimmed();
  if (line == "ok") return SendResult::Ok;
  if (line.startsWith("failed ")) {
    if (reason) *reason = QString::fromUtf8(line.mid(7));
    return SendResult::Refused;
  }
  return SendResult::NoAnswer;
}

bool SingleInstance::Listen() {
  const QString path = ServerName();
  // Asked first: the new socket is moved into place over any existing one, which would take the
  // name from a running instance.
  if (const platform::UniqueFd probe(Connect(path)); probe.get() >= 0) return false;  // another instance answers

  // Bound in a private folder beside the final place and made the user's alone before it
  // appears under its name, so nobody else can reach it, not even for a moment.
  QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath()) + "/.vemorra-control-XXXXXX";
  if (!::mkdtemp(folder.data())) return false;
  const QString temporary = QFile::decodeName(folder) + QStringLiteral("/control");
  sockaddr_un address, final;
  auto listener = std::make_unique<platform::UniqueFd>(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  bool ok = listener->get() >= 0 && Address(path, final) && Address(temporary, address) &&
            ::bind(listener->get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
            ::chmod(address.sun_path, S_IRUSR | S_IWUSR) == 0 && ::listen(listener->get(), 16) == 0 &&
            std::rename(address.sun_path, final.sun_path) == 0;
  if (!ok) ::unlink(QFile::encodeName(temporary).constData());
  ::rmdir(folder.constData());
  if (!ok) return false;

  listener_ = std::move(listener);
  accepting_ = std::make_unique<QSocketNotifier>(listener_->get(), QSocketNotifier::Read);
  connect(accepting_.get(), &QSocketNotifier::activated, this, &SingleInstance::Serve);
  return true;
}

void SingleInstance::Serve() {
  for (;;) {
    const int fd = ::accept4(listener_->get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;
    auto client = std::make_unique<Client>(fd);
    connect(&client->notifier, &QSocketNotifier::activated, this, [this, fd] { Read(fd); });
    clients_[fd] = std::move(client);
  }
}

void SingleInstance::Read(int fd) {
  const auto it = clients_.find(fd);
  if (it == clients_.end() || !it->second->notifier.isEnabled()) return;
  Client& client = *it->second;
  char buffer[kMaxCommand + 1];
  const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
  if (n > 0) client.line.append(buffer, qsizetype(n));
  const qsizetype end = client.line.indexOf('\n');
  if (end < 0) {
    // A peer that went away, or one that sends more than any command without ending it.
    if (n <= 0 || client.line.size() > kMaxCommand) Drop(client);
    return;
  }
  const QString command = QString::fromUtf8(client.line.left(end).trimmed());
  const bool known = Known(command);
  QByteArray answer = known ? "ok\n" : "unknown\n";
  if (known && handler_) {
    // Carried out before the answer, which says how it went.
    QString failed = handler_(command);
    if (!failed.isEmpty()) answer = "failed " + failed.replace(u'\n', QStringLiteral("; ")).toUtf8() + '\n';
  }
  [[maybe_unused]] const ssize_t sent = ::send(fd, answer.constData(), size_t(answer.size()), MSG_NOSIGNAL);
  Drop(client);
  if (known) emit commandReceived(command);
}

// Called from the client's own notifier: it goes once that has returned.
void SingleInstance::Drop(Client& client) {
  client.notifier.setEnabled(false);
  const int fd = client.fd.get();
  QMetaObject::invokeMethod(this, [this, fd] { clients_.erase(fd); }, Qt::QueuedConnection);
}
