/*
 * Keeps one libpulse context connected on a loop thread and lets callers wait for its answers.
 * Connect and Listen start a context when there is no good one. From then on OnState follows it on
 * the loop's thread, sets ready_, tells the listeners and signals whoever sleeps in WaitFor. A
 * lost context leads to Retry, whose timer calls Start again for as long as there are listeners.
 * The context, the timer and the listeners are shared between threads, so they are touched with
 * the loop's lock held.
 */
#include "platform/audio/PulseClient.h"

#include <mutex>
#include <utility>

#include <pulse/pulseaudio.h>

#include "platform/system/ErrorDetail.h"

namespace platform::pulse {
namespace {

constexpr pa_usec_t kRetryUsec = PA_USEC_PER_SEC;

// True once waiting longer makes no sense: the context is ready, or it is failed, terminated or
// was never set connecting. The states on the way to ready count as good but not settled.
bool Settled(pa_context* context) {
  const auto s = pa_context_get_state(context);
  return s == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(s);
}

}  // namespace

std::shared_ptr<Client> Client::Shared() {
  static std::mutex mutex;
  // Weak, so that this static does not keep the loop thread running after the last holder lets go;
  // the next call then makes a new client.
  static std::weak_ptr<Client> shared;
  std::lock_guard lock(mutex);
  if (auto client = shared.lock()) return client;
  std::shared_ptr<Client> client(new Client());
  if (!client->loop_) return nullptr;
  shared = client;
  return client;
}

Client::Client() {
  loop_ = pa_threaded_mainloop_new();
  if (!loop_) return;
  api_ = pa_threaded_mainloop_get_api(loop_);
  if (pa_threaded_mainloop_start(loop_) < 0) {
    pa_threaded_mainloop_free(loop_);
    loop_ = nullptr;
  }
}

Client::~Client() {
  if (!loop_) return;
  {
    // The lock covers only the teardown of the context and timer. It has to be released before the
    // stop, which joins the loop's thread, and that thread needs the lock to finish.
    Lock lock(*this);
    Drop();
    if (retry_) api_->time_free(retry_);
    retry_ = nullptr;
  }
  pa_threaded_mainloop_stop(loop_);
  pa_threaded_mainloop_free(loop_);
}

Client::Lock::Lock(Client& client) : loop_(client.loop_) { pa_threaded_mainloop_lock(loop_); }
Client::Lock::~Lock() { pa_threaded_mainloop_unlock(loop_); }

void Client::Start() {
  Drop();
  context_ = pa_context_new(api_, "Vemorra");
  if (!context_) return;
  pa_context_set_state_callback(context_, &Client::OnState, this);
  pa_context_set_subscribe_callback(
      context_, [](pa_context*, pa_subscription_event_type_t, uint32_t, void* self) { static_cast<Client*>(self)->Changed(); },
      this);
  if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 && !listeners_.empty()) Retry();
}

void Client::Drop() {
  if (!context_) return;
  // The callbacks are taken off first, so that the disconnect does not run OnState and set off a
  // retry for a context that is being dropped on purpose.
  pa_context_set_state_callback(context_, nullptr, nullptr);
  pa_context_set_subscribe_callback(context_, nullptr, nullptr);
  pa_context_disconnect(context_);
  pa_context_unref(context_);
  context_ = nullptr;
  ready_ = false;
}

void Client::Retry() {
  // At most one timer is pending, so several failures in a row lead to one new attempt.
  if (retry_) return;
  timeval when{};
  pa_timeval_add(pa_gettimeofday(&when), kRetryUsec);
  retry_ = api_->time_new(
      api_, &when,
      [](pa_mainloop_api* api, pa_time_event* e, const timeval*, void* self) {
        auto* c = static_cast<Client*>(self);
        api->time_free(e);
        // Cleared before Start, so that an attempt failing at once can arm the next timer.
        c->retry_ = nullptr;
        if (!c->listeners_.empty() && !(c->context_ && c->ready_)) c->Start();
      },
      this);
}

void Client::Changed() {
  // A listener may stop listening from inside its call.
  const auto listeners = listeners_;
  for (const auto& [id, changed] : listeners) changed();
}

void Client::OnState(pa_context* context, void* self) {
  auto* c = static_cast<Client*>(self);
  switch (pa_context_get_state(context)) {
    case PA_CONTEXT_READY: {
      // Set before Changed, so that a listener calling Ready gets the context.
      c->ready_ = true;
      const auto mask =
          pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SERVER | PA_SUBSCRIPTION_MASK_CARD);
      if (pa_operation* op = pa_context_subscribe(context, mask, nullptr, nullptr)) pa_operation_unref(op);
      c->Changed();  // a server that came brings its sources along
      break;
    }
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
      // Listeners hear of a loss only if the context had been ready; failed attempts while the
      // server stays away do not call them.
      if (std::exchange(c->ready_, false)) c->Changed();  // its sources went with it
      if (!c->listeners_.empty()) c->Retry();
      break;
    default:
      break;
  }
  c->Signal();
}

pa_context* Client::Connect(std::chrono::milliseconds timeout) {
  if (!loop_) return nullptr;
  if (!context_ || !PA_CONTEXT_IS_GOOD(pa_context_get_state(context_))) Start();
  if (!context_) {
    SetLastErrorDetail({"pa_context_new", 0, "the sound-server client is not available"});
    return nullptr;
  }
  // The wait gives up the lock, and the retry timer may replace context_ meanwhile, so the
  // condition reads the member anew each time.
  WaitFor([this] { return !context_ || Settled(context_); }, timeout);
  if (context_ && pa_context_get_state(context_) == PA_CONTEXT_READY) return context_;
  int err = context_ ? pa_context_errno(context_) : 0;
  // A context still connecting when the time is up has no error of its own.
  if (!err) err = PA_ERR_TIMEOUT;
  SetLastErrorDetail({"pa_context_connect", err, pa_strerror(err)});
  return nullptr;
}

bool Client::WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  if (done()) return true;
  struct Alarm {
    Client* client;
    bool expired = false;
  } alarm{this};
  timeval when{};
  // For example, 1500 ms become 1,500,000 µs after now.
  pa_timeval_add(pa_gettimeofday(&when), pa_usec_t(timeout.count()) * PA_USEC_PER_MSEC);
  pa_time_event* timer = api_->time_new(
      api_, &when,
      [](pa_mainloop_api*, pa_time_event*, const timeval*, void* a) {
        auto* self = static_cast<Alarm*>(a);
        self->expired = true;
        self->client->Signal();
      },
      &alarm);
  // Without a timer nothing would end the wait if no signal came, so only the present state is
  // reported.
  if (!timer) return done();
  while (!done() && !alarm.expired) pa_threaded_mainloop_wait(loop_);
  // The timer points at alarm on this stack, so it must go before the return.
  api_->time_free(timer);
  return done();
}

void Client::Signal() { pa_threaded_mainloop_signal(loop_, 0); }

int Client::Listen(std::function<void()> changed) {
  const int id = nextListener_++;
  // Registered before Start, which arms a retry after a failed connect only if someone listens.
  listeners_.emplace(id, std::move(changed));
  if (!context_ || !PA_CONTEXT_IS_GOOD(pa_context_get_state(context_))) Start();
  return id;
}

void Client::Unlisten(int id) { listeners_.erase(id); }

}  // namespace platform::pulse
