#include "app/process/TerminationSignals.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr std::array<int, 3> kSignals = {SIGTERM, SIGINT, SIGHUP};

// The handler can reach nothing else: the write end of the live instance's pipe, or -1.
std::atomic<int> handlerPipe{-1};
static_assert(std::atomic<int>::is_always_lock_free);

// Only async-signal-safe calls: a failed write (a full pipe) loses nothing, one byte is
// enough to end the program.
extern "C" void OnTerminationSignal(int signal) {
  const int saved = errno;
  const int fd = handlerPipe.load(std::memory_order_relaxed);
  if (fd >= 0) {
    const unsigned char byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
  }
  errno = saved;
}

}  // namespace

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent) {
  int fds[2];
  if (handlerPipe.load() >= 0 || ::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
  readEnd_.reset(fds[0]);
  writeEnd_.reset(fds[1]);
  notifier_ = std::make_unique<QSocketNotifier>(readEnd_.get(), QSocketNotifier::Read);
  connect(notifier_.get(), &QSocketNotifier::activated, this, &TerminationSignals::Drain);
  handlerPipe.store(writeEnd_.get());

  struct sigaction action {};
  action.sa_handler = OnTerminationSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (size_t i = 0; i < kSignals.size(); ++i) sigaction(kSignals[i], &action, &previous_[i]);
  active_ = true;
}

TerminationSignals::~TerminationSignals() {
  if (!active_) return;
  for (size_t i = 0; i < kSignals.size(); ++i) sigaction(kSignals[i], &previous_[i], nullptr);
  handlerPipe.store(-1);
}

void TerminationSignals::Drain() {
  unsigned char bytes[16];
  ssize_t count;
  while ((count = ::read(readEnd_.get(), bytes, sizeof bytes)) > 0)
    for (ssize_t i = 0; i < count; ++i) emit received(bytes[i]);
}
