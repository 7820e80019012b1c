/*
 * Reads and changes one source of the sound server, turning libpulse's asynchronous requests into
 * blocking calls. Read and the setters each put a Call on the stack and hand Run a function that
 * issues the request. Run connects, waits until a callback marks the Call done, and records the
 * error detail if the request failed. Since Run sleeps while the loop's thread works, these
 * methods must not be called from that thread.
 */
#include "platform/audio/ServerSource.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include <pulse/pulseaudio.h>

#include "platform/audio/PulseClient.h"
#include "platform/system/ErrorDetail.h"

namespace platform::pulse {
namespace {

// Together with the next limit this bounds one operation: up to 1.5 s to connect and 1 s for the
// answer, about 2.5 s in all.
constexpr auto kConnectTimeout = std::chrono::milliseconds(1500);
constexpr auto kCallTimeout = std::chrono::milliseconds(1000);

}  // namespace

struct ServerSource::Call {
  bool done = false;
  bool ok = false;
  SourceState state;
  Client* client = nullptr;

  static void OnSuccess(pa_context*, int success, void* self) {
    auto* c = static_cast<Call*>(self);
    c->ok = success != 0;
    c->done = true;
    c->client->Signal();
  }

  static void OnInfo(pa_context*, const pa_source_info* info, int eol, void* self) {
    auto* c = static_cast<Call*>(self);
    // The closing call only ends the wait. ok is set by an actual entry, so a source the server
    // does not know ends as done but not ok.
    if (eol) {
      c->done = true;
      c->client->Signal();
      return;
    }
    if (!info) return;
    c->ok = true;
    // The values array has a fixed size; only the first channels entries belong to the source.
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

ServerSource::ServerSource(std::string name)
    : name_(name.empty() ? "@DEFAULT_SOURCE@" : std::move(name)), client_(Client::Shared()) {}

ServerSource::~ServerSource() = default;

template <typename Start>
bool ServerSource::Run(const char* what, Call& call, Start start) {
  // No client means no library or no loop; no error detail is recorded on this path.
  if (!client_) return false;
  call.client = client_.get();
  Client::Lock lock(*client_);
  pa_context* context = client_->Connect(kConnectTimeout);
  if (!context) return false;
  pa_operation* op = start(context);
  bool answered = false;
  if (op) {
    // A lost context ends the wait early, and call.done then tells a real answer from that loss.
    answered = client_->WaitFor([&] { return call.done || !PA_CONTEXT_IS_GOOD(pa_context_get_state(context)); },
                                kCallTimeout) &&
               call.done;
    // An answer that comes after the wait finds no one listening.
    if (!answered) pa_operation_cancel(op);
    pa_operation_unref(op);
  }
  // The error is read while the lock is still held, as it belongs to the shared context. If the
  // context reports none, an unanswered request becomes PA_ERR_TIMEOUT and an answered one that
  // failed becomes PA_ERR_NOENTITY.
  int err = call.ok ? 0 : pa_context_errno(context);
  if (!answered && !err) err = PA_ERR_TIMEOUT;
  if (!call.ok) SetLastErrorDetail({what, err ? err : PA_ERR_NOENTITY, pa_strerror(err ? err : PA_ERR_NOENTITY)});
  return call.ok;
}

std::optional<SourceState> ServerSource::Read() {
  Call call;
  if (!Run("pa_context_get_source_info_by_name", call, [&](pa_context* c) {
        return pa_context_get_source_info_by_name(c, name_.c_str(), &Call::OnInfo, &call);
      }))
    return std::nullopt;
  return std::move(call.state);
}

bool ServerSource::SetVolume(const std::vector<uint32_t>& volume) {
  // pa_cvolume holds at most PA_CHANNELS_MAX values, so a longer vector would write past its end.
  if (volume.empty() || volume.size() > PA_CHANNELS_MAX) return false;
  pa_cvolume v{};
  v.channels = static_cast<uint8_t>(volume.size());
  // Limited to libpulse's highest valid volume, not to 100 %, so amplification stays possible.
  for (size_t i = 0; i < volume.size(); ++i) v.values[i] = std::min<uint32_t>(volume[i], PA_VOLUME_MAX);
  Call call;
  // Capturing v and call by reference works because Run calls the function before it returns.
  return Run("pa_context_set_source_volume_by_name", call, [&](pa_context* c) {
    return pa_context_set_source_volume_by_name(c, name_.c_str(), &v, &Call::OnSuccess, &call);
  });
}

bool ServerSource::SetMute(bool muted) {
  Call call;
  return Run("pa_context_set_source_mute_by_name", call, [&](pa_context* c) {
    return pa_context_set_source_mute_by_name(c, name_.c_str(), muted ? 1 : 0, &Call::OnSuccess, &call);
  });
}

bool ServerSource::SetPort(const std::string& port) {
  Call call;
  // The port name is not checked here; whether the source has it is left to the server, whose
  // refusal comes back as false.
  return Run("pa_context_set_source_port_by_name", call, [&](pa_context* c) {
    return pa_context_set_source_port_by_name(c, name_.c_str(), port.c_str(), &Call::OnSuccess, &call);
  });
}

}  // namespace platform::pulse
