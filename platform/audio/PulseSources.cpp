/*
 * Asks the sound server for its defaults and its sources in two requests and joins the answers
 * into one list. The callbacks fill a Listing on the caller's stack from the loop's thread, while
 * ListSources sleeps in WaitFor until both have reported. Only then are the default flags worked
 * out, because they need both answers.
 */
#include "platform/audio/PulseSources.h"

#include <pulse/pulseaudio.h>

#include "platform/audio/PulseClient.h"

namespace platform::pulse {
namespace {

// One listing: the server's defaults and every source, asked at once.
struct Listing {
  Client* client = nullptr;
  std::vector<Source> sources;
  std::string defaultName;
  std::string defaultSink;
  std::vector<std::string> monitorOf;  // the sink each source records, in the sources' order
  // One for the server's defaults and one for the end of the source list.
  int pending = 2;
  bool failed = false;

  void Done(bool ok) {
    failed |= !ok;
    --pending;
    client->Signal();
  }

  static void OnServer(pa_context*, const pa_server_info* info, void* self) {
    auto* l = static_cast<Listing*>(self);
    if (info && info->default_source_name) l->defaultName = info->default_source_name;
    if (info && info->default_sink_name) l->defaultSink = info->default_sink_name;
    l->Done(info != nullptr);
  }

  static void OnSource(pa_context*, const pa_source_info* info, int eol, void* self) {
    auto* l = static_cast<Listing*>(self);
    // Called once per source with eol 0, then a last time without a source: eol is positive at the
    // end of the list and negative on an error.
    if (eol) {
      l->Done(eol > 0);
      return;
    }
    if (!info || !info->name) return;
    Source s;
    s.name = info->name;
    s.description = info->description ? info->description : info->name;
    s.isMonitor = info->monitor_of_sink != PA_INVALID_INDEX;
    // An entry is added for ordinary sources too, an empty one, so that index i means the same
    // source in both vectors.
    l->monitorOf.push_back(s.isMonitor && info->monitor_of_sink_name ? info->monitor_of_sink_name : "");
    l->sources.push_back(std::move(s));
  }
};

}  // namespace

std::optional<std::vector<Source>> ListSources(std::chrono::milliseconds timeout) {
  const auto client = Client::Shared();
  if (!client) return std::nullopt;
  Client::Lock lock(*client);
  // Connecting and listing each get the full timeout, so a call with 1000 ms can take about 2000
  // ms.
  pa_context* context = client->Connect(timeout);
  if (!context) return std::nullopt;
  Listing listing;
  listing.client = client.get();
  pa_operation* server = pa_context_get_server_info(context, &Listing::OnServer, &listing);
  pa_operation* sources = pa_context_get_source_info_list(context, &Listing::OnSource, &listing);
  // The wait also ends when the context fails, hence the second look at pending.
  const bool answered =
      server && sources &&
      client->WaitFor([&] { return listing.pending == 0 || !PA_CONTEXT_IS_GOOD(pa_context_get_state(context)); }, timeout) &&
      listing.pending == 0;
  // Answers that come after the wait must not find the listing gone.
  for (pa_operation* op : {server, sources}) {
    if (!op) continue;
    // If only one of the two requests could be made, that one is cancelled as well.
    if (!answered) pa_operation_cancel(op);
    pa_operation_unref(op);
  }
  if (!answered || listing.failed) return std::nullopt;
  for (size_t i = 0; i < listing.sources.size(); ++i) {
    Source& s = listing.sources[i];
    s.isDefault = s.name == listing.defaultName;
    s.monitorsDefaultSink = !listing.defaultSink.empty() && listing.monitorOf[i] == listing.defaultSink;
  }
  // A member is not moved implicitly on return; without the move the whole list would be copied.
  return std::move(listing.sources);
}

}  // namespace platform::pulse
