#include "platform/audio/DeviceWatcher.h"

#include <filesystem>
#include <string>

#include <pulse/pulseaudio.h>
#include <sys/inotify.h>
#include <unistd.h>

#include "platform/system/UniqueFd.h"

namespace platform {
namespace {

constexpr pa_usec_t kRetryUsec = PA_USEC_PER_SEC;

}  // namespace

// Everything below runs on the pulse loop's thread, except construction and destruction, which
// hold the loop's lock.
struct DeviceWatcher::Loop {
  std::function<void()> changed;
  pa_threaded_mainloop* mainloop = nullptr;
  pa_mainloop_api* api = nullptr;
  pa_context* context = nullptr;
  pa_time_event* retry = nullptr;
  pa_io_event* cardEvents = nullptr;
  UniqueFd inotify;
  std::string cardFolder;
  std::string cardFolderName;  // its last component, as its parent folder reports it
  int soundDirWatch = -1;
  bool wasConnected = false;

  void Connect() {
    DropContext();
    context = pa_context_new(api, "Vemorra device watch");
    if (!context) return ScheduleRetry();
    pa_context_set_state_callback(context, &Loop::OnState, this);
    pa_context_set_subscribe_callback(context, &Loop::OnEvent, this);
    if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) ScheduleRetry();
  }

  void DropContext() {
    if (!context) return;
    pa_context_set_state_callback(context, nullptr, nullptr);
    pa_context_set_subscribe_callback(context, nullptr, nullptr);
    pa_context_disconnect(context);
    pa_context_unref(context);
    context = nullptr;
  }

  void ScheduleRetry() {
    if (retry) api->time_free(retry);
    struct timeval when {};
    pa_timeval_add(pa_gettimeofday(&when), kRetryUsec);
    retry = api->time_new(api, &when, &Loop::OnRetry, this);
  }

  static void OnRetry(pa_mainloop_api* a, pa_time_event* e, const struct timeval*, void* self) {
    auto* l = static_cast<Loop*>(self);
    a->time_free(e);
    l->retry = nullptr;
    l->Connect();
  }

  static void OnState(pa_context* c, void* self) {
    auto* l = static_cast<Loop*>(self);
    switch (pa_context_get_state(c)) {
      case PA_CONTEXT_READY: {
        auto mask = static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SOURCE |
                                                        PA_SUBSCRIPTION_MASK_SERVER |
                                                        PA_SUBSCRIPTION_MASK_CARD);
        if (pa_operation* op = pa_context_subscribe(c, mask, nullptr, nullptr)) pa_operation_unref(op);
        // A server that came up brings its sources along.
        if (!l->wasConnected) l->changed();
        l->wasConnected = true;
        break;
      }
      case PA_CONTEXT_FAILED:
      case PA_CONTEXT_TERMINATED:
        if (l->wasConnected) l->changed();  // its sources went with it
        l->wasConnected = false;
        l->ScheduleRetry();
        break;
      default:
        break;
    }
  }

  static void OnEvent(pa_context*, pa_subscription_event_type_t, uint32_t, void* self) {
    static_cast<Loop*>(self)->changed();
  }

  // Cards come and go as device nodes under /dev/snd; while there is no such folder, its
  // creation in /dev is awaited.
  void WatchCards() {
    inotify.reset(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (inotify.get() < 0) return;
    const std::filesystem::path folder(cardFolder);
    const std::string parent = folder.parent_path().empty() ? "." : folder.parent_path().string();
    cardFolderName = folder.filename().string();
    WatchSoundDir();
    inotify_add_watch(inotify.get(), parent.c_str(), IN_CREATE | IN_DELETE | IN_ONLYDIR);
    cardEvents = api->io_new(api, inotify.get(), PA_IO_EVENT_INPUT, &Loop::OnCards, this);
  }

  void WatchSoundDir() {
    soundDirWatch = inotify_add_watch(inotify.get(), cardFolder.c_str(), IN_CREATE | IN_DELETE | IN_ONLYDIR);
  }

  static void OnCards(pa_mainloop_api*, pa_io_event*, int fd, pa_io_event_flags_t, void* self) {
    auto* l = static_cast<Loop*>(self);
    alignas(inotify_event) char buffer[4096];
    bool relevant = false;
    ssize_t n = 0;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) {
      for (char* p = buffer; p < buffer + n;) {
        auto* e = reinterpret_cast<inotify_event*>(p);
        std::string name = e->len ? e->name : "";
        if (e->wd == l->soundDirWatch) {
          relevant |= name.rfind("pcmC", 0) == 0 || name.rfind("controlC", 0) == 0;
        } else if (name == l->cardFolderName) {
          if (e->mask & IN_CREATE) l->WatchSoundDir();
          relevant = true;
        }
        p += sizeof(inotify_event) + e->len;
      }
    }
    if (relevant) l->changed();
  }
};

DeviceWatcher::DeviceWatcher(std::function<void()> changed, std::string cardFolder)
    : loop_(std::make_unique<Loop>()) {
  loop_->changed = std::move(changed);
  loop_->cardFolder = std::move(cardFolder);
  loop_->mainloop = pa_threaded_mainloop_new();
  if (!loop_->mainloop) return;
  loop_->api = pa_threaded_mainloop_get_api(loop_->mainloop);
  pa_threaded_mainloop_lock(loop_->mainloop);
  loop_->WatchCards();
  loop_->Connect();
  pa_threaded_mainloop_unlock(loop_->mainloop);
  if (pa_threaded_mainloop_start(loop_->mainloop) < 0) {
    pa_threaded_mainloop_lock(loop_->mainloop);
    loop_->DropContext();
    pa_threaded_mainloop_unlock(loop_->mainloop);
    pa_threaded_mainloop_free(loop_->mainloop);
    loop_->mainloop = nullptr;
  }
}

DeviceWatcher::~DeviceWatcher() {
  if (!loop_->mainloop) return;
  pa_threaded_mainloop_lock(loop_->mainloop);
  loop_->DropContext();
  if (loop_->retry) loop_->api->time_free(loop_->retry);
  if (loop_->cardEvents) loop_->api->io_free(loop_->cardEvents);
  pa_threaded_mainloop_unlock(loop_->mainloop);
  pa_threaded_mainloop_stop(loop_->mainloop);
  pa_threaded_mainloop_free(loop_->mainloop);
}

}  // namespace platform
