#pragma once
// A sound server of one test alone, speaking the PulseAudio protocol: a PulseAudio daemon, or a
// PipeWire session (session bus, pipewire, wireplumber, pipewire-pulse) in its own runtime folder.
// Clients of this process (libpulse, ALSA's pulse plugin, pactl, paplay) reach it through
// PULSE_SERVER while the object lives. Every process it started is stopped by its id when the
// object goes, also when the test fails.
#include <QProcess>
#include <QStringList>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/common/TestSupport.h"

namespace capture_test {

class SoundServer {
 public:
  enum class Kind { PulseAudio, PipeWire };

  explicit SoundServer(Kind kind);
  ~SoundServer();
  SoundServer(const SoundServer&) = delete;
  SoundServer& operator=(const SoundServer&) = delete;

  bool running() const { return ready_; }
  // Why the server is not running: a program that is missing, or what it said before it gave up.
  const std::string& failure() const { return failure_; }

  // pactl with these arguments against this server; its output, nothing when it failed.
  std::optional<std::string> Pactl(const QStringList& args);
  // Loads a module; its index.
  std::optional<int> LoadModule(const QStringList& args);
  bool UnloadModule(int index);
  // Waits until the server lists a source of that name.
  bool WaitForSource(const std::string& name);
  // Makes that source the default one and waits until the server says so (a PipeWire session
  // may refuse a source it has only just announced).
  bool SetDefaultSource(const std::string& name);
  // Plays a stereo sine tone of that frequency into the sink, for the given time.
  bool PlayTone(const std::string& sink, double hertz, double seconds);
  // Silence into a null sink from now on, so that its monitor delivers as a device does.
  bool KeepSinkRunning(const std::string& sink);
  // The volume of a source's first channel (0x10000 = 100 %), as the server reports it.
  std::optional<long> SourceVolume(const std::string& source);

  // The process that serves the clients (pulseaudio, or pipewire-pulse): killed outright, or
  // stopped and continued.
  void KillPulseServer();
  void PausePulseServer(bool paused);
  // Its process id (0 when none runs), to signal it from another thread.
  qint64 PulseServerPid() const;
  // Kills that process and starts it again on the same socket, as a crash or an update does; the
  // modules loaded into it are gone. True once it answers again.
  bool RestartPulseServer();

  static const char* KindName(Kind kind) { return kind == Kind::PulseAudio ? "PulseAudio" : "PipeWire"; }

 private:
  bool Launch(const QString& program, const QStringList& args, const std::string& log);
  bool WaitForServer();
  std::string Logs() const;

  testing_support::TempDir dir_;
  std::vector<std::unique_ptr<QProcess>> processes_;  // in start order
  size_t pulseServer_ = 0;  // index of the one clients talk to
  std::vector<std::string> logs_;
  std::string socket_;
  std::vector<std::pair<const char*, std::optional<std::string>>> oldEnv_;
  bool ready_ = false;
  std::string failure_;
};

}  // namespace capture_test
