#include "platform/audio/ServerSource.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include <pulse/pulseaudio.h>

#include "platform/system/ErrorDetail.h"

namespace platform::pulse {
namespace {

constexpr auto kConnectTimeout = std::chrono::milliseconds(1500);
constexpr auto kCallTimeout = std::chrono::milliseconds(1000);

// Waits on the threaded loop (its lock held) until `done` holds or the time is up.
template <typename Pred>
bool WaitOn(pa_threaded_mainloop* loop, Pred done, std::chrono::milliseconds timeout) {
  pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop);
  timeval when{};
  pa_timeval_add(pa_gettimeofday(&when), pa_usec_t(timeout.count()) * PA_USEC_PER_MSEC);
  bool expired = false;
  struct Alarm {
    pa_threaded_mainloop* loop;
    bool* expired;
  } alarm{loop, &expired};
  pa_time_event* timer = api->time_new(
      api, &when,
      [](pa_mainloop_api*, pa_time_event*, const timeval*, void* a) {
        auto* self = static_cast<Alarm*>(a);
        *self->expired = true;
        pa_threaded_mainloop_signal(self->loop, 0);
      },
      &alarm);
  while (!done() && !expired) pa_threaded_mainloop_wait(loop);
  if (timer) api->time_free(timer);
  return done();
}

}  // namespace

struct ServerSource::Call {
  bool done = false;
  bool ok = false;
  SourceState state;
  pa_threaded_mainloop* loop = nullptr;

  static void OnSuccess(pa_context*, int success, void* self) {
    auto* c = static_cast<Call*>(self);
    c->ok = success != 0;
    c->done = true;
    pa_threaded_mainloop_signal(c->loop, 0);
  }

  static void OnInfo(pa_context*, const pa_source_info* info, int eol, void* self) {
    auto* c = static_cast<Call*>(self);
    if (eol) {
      c->done = true;
      pa_threaded_mainloop_signal(c->loop, 0);
      return;
    }
    if (!info) return;
    c->ok = true;
    c->state.volume.assign(info->volume.values, info->volume.values + info->volume.channels);
    c->state.muted = info->mute != 0;
    c->state.ports.clear();
    for (uint32_t i = 0; i < info->n_ports; ++i) {
      const pa_source_port_info* p = info->ports[i];
      if (!p || !p->name) continue;
      c->state.ports.push_back({p->name, p->description ? p->description : p->name});
    }
    c->state.activePort = info->active_port && info->active_port->name ? info->active_port->name : "";
  }
};

ServerSource::ServerSource(std::string name) : name_(name.empty() ? "@DEFAULT_SOURCE@" : std::move(name)) {
  loop_ = pa_threaded_mainloop_new();
  if (!loop_) return;
  pa_context* context = pa_context_new(pa_threaded_mainloop_get_api(loop_), "Vemorra");
  if (!context) return;
  pa_context_set_state_callback(
      context, [](pa_context*, void* loop) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0); },
      loop_);
  if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 ||
      pa_threaded_mainloop_start(loop_) < 0) {
    SetLastErrorDetail({"pa_context_connect", pa_context_errno(context), pa_strerror(pa_context_errno(context))});
    pa_context_unref(context);
    return;
  }
  pa_threaded_mainloop_lock(loop_);
  const bool ready = WaitOn(
      loop_,
      [context] {
        auto s = pa_context_get_state(context);
        return s == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(s);
      },
      kConnectTimeout) && pa_context_get_state(context) == PA_CONTEXT_READY;
  if (ready) {
    context_ = context;
  } else {
    const int err = pa_context_errno(context) ? pa_context_errno(context) : PA_ERR_TIMEOUT;
    SetLastErrorDetail({"pa_context_connect", err, pa_strerror(err)});
    pa_context_set_state_callback(context, nullptr, nullptr);
    pa_context_disconnect(context);
    pa_context_unref(context);
  }
  pa_threaded_mainloop_unlock(loop_);
}

ServerSource::~ServerSource() {
  if (!loop_) return;
  pa_threaded_mainloop_lock(loop_);
  if (context_) {
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    context_ = nullptr;
  }
  pa_threaded_mainloop_unlock(loop_);
  pa_threaded_mainloop_stop(loop_);
  pa_threaded_mainloop_free(loop_);
}

template <typename Start>
bool ServerSource::Run(const char* what, Call& call, Start start) {
  if (!context_) return false;
  call.loop = loop_;
  pa_threaded_mainloop_lock(loop_);
  pa_operation* op = start();
  bool answered = false;
  if (op) {
    answered = WaitOn(loop_, [&] { return call.done || !PA_CONTEXT_IS_GOOD(pa_context_get_state(context_)); },
                      kCallTimeout) && call.done;
    // An answer that comes after the wait finds no one listening.
    if (!answered) pa_operation_cancel(op);
    pa_operation_unref(op);
  }
  int err = call.ok ? 0 : pa_context_errno(context_);
  pa_threaded_mainloop_unlock(loop_);
  if (!answered && !err) err = PA_ERR_TIMEOUT;
  if (!call.ok) SetLastErrorDetail({what, err ? err : PA_ERR_NOENTITY, pa_strerror(err ? err : PA_ERR_NOENTITY)});
  return call.ok;
}

std::optional<SourceState> ServerSource::Read() {
  Call call;
  if (!Run("pa_context_get_source_info_by_name", call, [&] {
        return pa_context_get_source_info_by_name(context_, name_.c_str(), &Call::OnInfo, &call);
      }))
    return std::nullopt;
  return std::move(call.state);
}

bool ServerSource::SetVolume(const std::vector<uint32_t>& volume) {
  if (volume.empty() || volume.size() > PA_CHANNELS_MAX) return false;
  pa_cvolume v{};
  v.channels = static_cast<uint8_t>(volume.size());
  for (size_t i = 0; i < volume.size(); ++i) v.values[i] = std::min<uint32_t>(volume[i], PA_VOLUME_MAX);
  Call call;
  return Run("pa_context_set_source_volume_by_name", call, [&] {
    return pa_context_set_source_volume_by_name(context_, name_.c_str(), &v, &Call::OnSuccess, &call);
  });
}

bool ServerSource::SetMute(bool muted) {
  Call call;
  return Run("pa_context_set_source_mute_by_name", call, [&] {
    return pa_context_set_source_mute_by_name(context_, name_.c_str(), muted ? 1 : 0, &Call::OnSuccess, &call);
  });
}

bool ServerSource::SetPort(const std::string& port) {
  Call call;
  return Run("pa_context_set_source_port_by_name", call, [&] {
    return pa_context_set_source_port_by_name(context_, name_.c_str(), port.c_str(), &Call::OnSuccess, &call);
  });
}

}  // namespace platform::pulse
