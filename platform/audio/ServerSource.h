#pragma once
// One source of a PulseAudio-compatible sound server, read and set through the program's server
// client: its volume, mute and ports. Each call waits for the server's answer (at most about a
// second); a server that does not answer makes the call fail, with the detail recorded. Never
// starts a server.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::pulse {

class Client;

struct SourcePort {
  std::string name;         // the server's name, e.g. "analog-input-mic"
  std::string description;  // what the desktop shows, e.g. "麦克风"
};

struct SourceState {
  std::vector<uint32_t> volume;  // per channel, 0x10000 = 100 %
  bool muted = false;
  std::vector<SourcePort> ports;
  std::string activePort;
};

class ServerSource {
 public:
  // `name` empty: the server's default source, whichever it is at each call.
  explicit ServerSource(std::string name);
  ~ServerSource();
  ServerSource(const ServerSource&) = delete;
  ServerSource& operator=(const ServerSource&) = delete;

  std::optional<SourceState> Read();
  bool SetVolume(const std::vector<uint32_t>& volume);
  bool SetMute(bool muted);
  bool SetPort(const std::string& port);

 private:
  struct Call;

  // Runs one request on the connected context and waits for its answer.
  template <typename Start>
  bool Run(const char* what, Call& call, Start start);

  const std::string name_;
  std::shared_ptr<Client> client_;  // null without the server client
};

}  // namespace platform::pulse
