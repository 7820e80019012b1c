#pragma once
// Tells when the set of capture devices may have changed: a sound-server source (or the default
// source) came, went or changed, or a sound card appeared or vanished. Runs one thread of its own
// and calls `changed` there; the callee hands the news over to its own thread. A sound server
// that is not running yet is looked for again every second.
#include <functional>
#include <memory>
#include <string>

namespace platform {

class DeviceWatcher {
 public:
  // cardFolder: where the sound cards' device nodes appear (tests point it elsewhere).
  explicit DeviceWatcher(std::function<void()> changed, std::string cardFolder = "/dev/snd");
  ~DeviceWatcher();  // stops the thread; no call of `changed` after it returns
  DeviceWatcher(const DeviceWatcher&) = delete;
  DeviceWatcher& operator=(const DeviceWatcher&) = delete;

 private:
  struct Loop;
  std::unique_ptr<Loop> loop_;
};

}  // namespace platform
