#include "platform/audio/PulseSources.h"

#include <memory>

#include <pulse/pulseaudio.h>

namespace platform::pulse {
namespace {

struct MainloopFree {
  void operator()(pa_mainloop* m) const { pa_mainloop_free(m); }
};
struct ContextClose {
  void operator()(pa_context* c) const {
    pa_context_set_state_callback(c, nullptr, nullptr);
    pa_context_disconnect(c);
    pa_context_unref(c);
  }
};
struct OperationUnref {
  void operator()(pa_operation* o) const { pa_operation_unref(o); }
};
using OperationPtr = std::unique_ptr<pa_operation, OperationUnref>;

// One listing: connect, ask for the default source and every source, then stop the loop.
struct Listing {
  pa_mainloop_api* api = nullptr;
  std::vector<Source> sources;
  std::string defaultName;
  std::string defaultSink;
  std::vector<std::string> monitorOf;  // the sink each source records, in the sources' order
  int pending = 0;
  bool failed = false;
  OperationPtr serverOp, sourcesOp;

  void Done(bool ok) {
    if (!ok) failed = true;
    if (failed || --pending == 0) api->quit(api, 0);
  }

  static void OnState(pa_context* c, void* self) {
    auto* l = static_cast<Listing*>(self);
    switch (pa_context_get_state(c)) {
      case PA_CONTEXT_READY:
        l->pending = 2;
        l->serverOp.reset(pa_context_get_server_info(c, &Listing::OnServer, l));
        l->sourcesOp.reset(pa_context_get_source_info_list(c, &Listing::OnSource, l));
        if (!l->serverOp || !l->sourcesOp) {
          l->failed = true;
          l->api->quit(l->api, 0);
        }
        break;
      case PA_CONTEXT_FAILED:
      case PA_CONTEXT_TERMINATED:
        l->failed = true;
        l->api->quit(l->api, 0);
        break;
      default:
        break;
    }
  }

  static void OnServer(pa_context*, const pa_server_info* info, void* self) {
    auto* l = static_cast<Listing*>(self);
    if (info && info->default_source_name) l->defaultName = info->default_source_name;
    if (info && info->default_sink_name) l->defaultSink = info->default_sink_name;
    l->Done(info != nullptr);
  }

  static void OnSource(pa_context*, const pa_source_info* info, int eol, void* self) {
    auto* l = static_cast<Listing*>(self);
    if (eol) {
      l->Done(eol > 0);
      return;
    }
    if (!info || !info->name) return;
    Source s;
    s.name = info->name;
    s.description = info->description ? info->description : info->name;
    s.isMonitor = info->monitor_of_sink != PA_INVALID_INDEX;
    l->sources.push_back(std::move(s));
    l->monitorOf.push_back(s.isMonitor && info->monitor_of_sink_name ? info->monitor_of_sink_name : "");
  }

  static void OnTimeout(pa_mainloop_api* a, pa_time_event*, const struct timeval*, void* self) {
    static_cast<Listing*>(self)->failed = true;
    a->quit(a, 0);
  }
};

}  // namespace

std::optional<std::vector<Source>> ListSources(std::chrono::milliseconds timeout) {
  std::unique_ptr<pa_mainloop, MainloopFree> loop(pa_mainloop_new());
  if (!loop) return std::nullopt;
  Listing listing;
  listing.api = pa_mainloop_get_api(loop.get());
  // The context goes before the loop that it runs on.
  std::unique_ptr<pa_context, ContextClose> context(pa_context_new(listing.api, "Vemorra"));
  if (!context) return std::nullopt;
  pa_context_set_state_callback(context.get(), &Listing::OnState, &listing);
  if (pa_context_connect(context.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
    return std::nullopt;
  struct timeval when {};
  pa_timeval_add(pa_gettimeofday(&when), pa_usec_t(timeout.count()) * PA_USEC_PER_MSEC);
  pa_time_event* timer = listing.api->time_new(listing.api, &when, &Listing::OnTimeout, &listing);
  int ret = 0;
  pa_mainloop_run(loop.get(), &ret);
  if (timer) listing.api->time_free(timer);
  listing.serverOp.reset();
  listing.sourcesOp.reset();
  if (listing.failed) return std::nullopt;
  for (size_t i = 0; i < listing.sources.size(); ++i) {
    Source& s = listing.sources[i];
    s.isDefault = s.name == listing.defaultName;
    s.monitorsDefaultSink = !listing.defaultSink.empty() && listing.monitorOf[i] == listing.defaultSink;
  }
  return std::move(listing.sources);
}

}  // namespace platform::pulse
