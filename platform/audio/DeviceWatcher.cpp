/*
 * Merges two sources of news, inotify events on the sound card folder and its parent and the
 * sound-server client's listener, into one callback. Both hang on the client's main loop, so
 * without a shared client neither is watched. The destructor takes both off the loop under its
 * lock before the state they use goes away.
 */
#include "platform/audio/DeviceWatcher.h"

#include <filesystem>
#include <string>

#include <pulse/pulseaudio.h>
#include <sys/inotify.h>
#include <unistd.h>

#include "platform/audio/PulseClient.h"
#include "platform/system/UniqueFd.h"

namespace platform {

// Everything below runs on the server client's loop thread, except construction and destruction,
// which hold the loop's lock.
struct DeviceWatcher::Loop {
  std::function<void()> changed;
  std::shared_ptr<pulse::Client> client;
  int listener = 0;
  pa_io_event* cardEvents = nullptr;
  UniqueFd inotify;
  std::string cardFolder;
  std::string cardFolderName;  // its last component, as its parent folder reports it
  int soundDirWatch = -1;

  // Cards come and go as device nodes under /dev/snd; while there is no such folder, its
  // creation in /dev is awaited.
  void WatchCards() {
    inotify.reset(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (inotify.get() < 0) return;
    const std::filesystem::path folder(cardFolder);
    // For "/dev/snd" the parent is "/dev" and the name to look for is "snd".
    const std::string parent = folder.parent_path().empty() ? "." : folder.parent_path().string();
    cardFolderName = folder.filename().string();
    WatchSoundDir();
    inotify_add_watch(inotify.get(), parent.c_str(), IN_CREATE | IN_DELETE | IN_ONLYDIR);
    pa_mainloop_api* api = client->Api();
    cardEvents = api->io_new(api, inotify.get(), PA_IO_EVENT_INPUT, &Loop::OnCards, this);
  }

  void WatchSoundDir() {
    // Stays negative while the folder does not exist; the watch on the parent then leads to
    // another try.
    soundDirWatch = inotify_add_watch(inotify.get(), cardFolder.c_str(), IN_CREATE | IN_DELETE | IN_ONLYDIR);
  }

  static void OnCards(pa_mainloop_api*, pa_io_event*, int fd, pa_io_event_flags_t, void* self) {
    auto* l = static_cast<Loop*>(self);
    alignas(inotify_event) char buffer[4096];
    bool relevant = false;
    ssize_t n = 0;
    // The descriptor does not block, so the loop drains the queue and ends when read fails for
    // lack of events.
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) {
      for (char* p = buffer; p < buffer + n;) {
        auto* e = reinterpret_cast<inotify_event*>(p);
        std::string name = e->len ? e->name : "";
        if (e->wd == l->soundDirWatch) {
          // Other nodes in the folder, such as "timer", cause no call.
          relevant |= name.rfind("pcmC", 0) == 0 || name.rfind("controlC", 0) == 0;
        } else if (name == l->cardFolderName) {
          // A watch ends with the folder it was set on, so a recreated folder needs a new one.
          if (e->mask & IN_CREATE) l->WatchSoundDir();
          relevant = true;
        }
        p += sizeof(inotify_event) + e->len;
      }
    }
    // One call covers the whole batch of events.
    if (relevant) l->changed();
  }
};

DeviceWatcher::DeviceWatcher(std::function<void()> changed, std::string cardFolder)
    : loop_(std::make_unique<Loop>()) {
  loop_->changed = std::move(changed);
  loop_->cardFolder = std::move(cardFolder);
  loop_->client = pulse::Client::Shared();
  if (!loop_->client) return;
  pulse::Client::Lock lock(*loop_->client);
  loop_->WatchCards();
  loop_->listener = loop_->client->Listen(loop_->changed);
}

DeviceWatcher::~DeviceWatcher() {
  if (!loop_->client) return;
  pulse::Client::Lock lock(*loop_->client);
  loop_->client->Unlisten(loop_->listener);
  // The event goes before its descriptor, which closes later with loop_.
  if (loop_->cardEvents) loop_->client->Api()->io_free(loop_->cardEvents);
}

}  // namespace platform
