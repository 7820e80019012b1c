#pragma once
// Tells when the set of capture devices may have changed: a sound-server source (or the default
// source) came, went or changed, the server came or went, or a sound card appeared or vanished.
// Calls `changed` on the sound-server client's thread; the callee hands the news over to its own
// thread. A sound server that is not running (yet, or again) is looked for every second.
#include <functional>
#include <memory>
#include <string>

namespace platform {

class DeviceWatcher {
 public:
  // cardFolder: where the sound cards' device nodes appear (tests point it elsewhere).
  explicit DeviceWatcher(std::function<void()> changed, std::string cardFolder = "/dev/snd");
  ~DeviceWatcher();  // no call of `changed` after it returns
  DeviceWatcher(const DeviceWatcher&) = delete;
  DeviceWatcher& operator=(const DeviceWatcher&) = delete;

 private:
  struct Loop;
  std::unique_ptr<Loop> loop_;
};

}  // namespace platform
