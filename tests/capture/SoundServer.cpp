#include "tests/capture/SoundServer.h"

#include "tests/capture/CaptureTestSupport.h"

#include <QStandardPaths>
#include <QThread>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <regex>

#include <signal.h>

namespace capture_test {
namespace {

std::optional<std::string> GetEnv(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::optional<std::string>(v) : std::nullopt;
}

// What the clients and the servers read to find each other.
constexpr const char* kEnvironment[] = {"PULSE_SERVER", "PULSE_RUNTIME_PATH", "PULSE_STATE_PATH",
                                        "XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS"};

void Stop(QProcess& p) {
  if (p.state() == QProcess::NotRunning) return;
  ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
  if (!p.waitForFinished(3000)) {
    ::kill(static_cast<pid_t>(p.processId()), SIGKILL);
    p.waitForFinished(3000);
  }
}

}  // namespace

SoundServer::SoundServer(Kind kind) {
  for (const char* name : kEnvironment) oldEnv_.emplace_back(name, GetEnv(name));
  const std::string dir = dir_.path().string();
  if (kind == Kind::PulseAudio) {
    setenv("PULSE_RUNTIME_PATH", dir.c_str(), 1);
    setenv("PULSE_STATE_PATH", dir.c_str(), 1);
    socket_ = dir + "/native";
    setenv("PULSE_SERVER", ("unix:" + socket_).c_str(), 1);
    if (!Launch("pulseaudio", {"--daemonize=no", "--exit-idle-time=-1", "--system=no", "-n",
                               "--log-level=error", "--load=module-native-protocol-unix"},
                "pulseaudio.log"))
      return;
  } else {
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    setenv("PULSE_RUNTIME_PATH", (dir + "/pulse").c_str(), 1);
    setenv("PULSE_STATE_PATH", dir.c_str(), 1);
    const std::string bus = "unix:path=" + dir + "/bus";
    setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);
    socket_ = dir + "/pulse/native";
    setenv("PULSE_SERVER", ("unix:" + socket_).c_str(), 1);
    if (!Launch("dbus-daemon", {"--session", QString::fromStdString("--address=" + bus), "--nofork"},
                "dbus.log"))
      return;
    for (int i = 0; i < 200 && !std::filesystem::exists(dir_ / "bus"); ++i) QThread::msleep(25);
    if (!Launch("pipewire", {}, "pipewire.log")) return;
    // The session manager gives up at once when the server's socket is not there yet.
    for (int i = 0; i < 200 && !std::filesystem::exists(dir_ / "pipewire-0"); ++i) QThread::msleep(25);
    if (!Launch("wireplumber", {}, "wireplumber.log") || !Launch("pipewire-pulse", {}, "pipewire-pulse.log"))
      return;
    pulseServer_ = processes_.size() - 1;
  }
  ready_ = WaitForServer();
  if (!ready_) failure_ = "the server did not answer on " + socket_ + Logs();
}

SoundServer::~SoundServer() {
  if (pulseServer_ < processes_.size()) PausePulseServer(false);
  for (auto it = processes_.rbegin(); it != processes_.rend(); ++it) Stop(**it);
  for (const auto& [name, value] : oldEnv_) {
    if (value) setenv(name, value->c_str(), 1);
    else unsetenv(name);
  }
}

void SoundServer::KillPulseServer() {
  if (pulseServer_ >= processes_.size()) return;
  QProcess& p = *processes_[pulseServer_];
  if (p.state() == QProcess::NotRunning) return;
  ::kill(static_cast<pid_t>(p.processId()), SIGKILL);
  p.waitForFinished(3000);
}

qint64 SoundServer::PulseServerPid() const {
  if (pulseServer_ >= processes_.size()) return 0;
  return processes_[pulseServer_]->state() == QProcess::NotRunning ? 0 : processes_[pulseServer_]->processId();
}

bool SoundServer::RestartPulseServer() {
  if (pulseServer_ >= processes_.size()) return false;
  const QString program = processes_[pulseServer_]->program();
  const QStringList args = processes_[pulseServer_]->arguments();
  KillPulseServer();
  std::filesystem::remove(socket_);  // a killed server leaves it behind
  if (!Launch(program, args, "restarted.log")) return false;
  // The new process takes the old one's place: it is the one to stop, pause or kill.
  processes_[pulseServer_] = std::move(processes_.back());
  processes_.pop_back();
  return WaitForServer();
}

void SoundServer::PausePulseServer(bool paused) {
  if (pulseServer_ >= processes_.size()) return;
  QProcess& p = *processes_[pulseServer_];
  if (p.state() != QProcess::NotRunning) ::kill(static_cast<pid_t>(p.processId()), paused ? SIGSTOP : SIGCONT);
}

bool SoundServer::Launch(const QString& program, const QStringList& args, const std::string& log) {
  if (QStandardPaths::findExecutable(program).isEmpty()) {
    failure_ = program.toStdString() + " is not installed";
    return false;
  }
  auto p = std::make_unique<QProcess>();
  p->setStandardOutputFile(QProcess::nullDevice());
  const auto logPath = dir_ / log;
  p->setStandardErrorFile(QString::fromStdString(logPath.string()));
  p->start(program, args);
  const bool started = p->waitForStarted(5000);
  processes_.push_back(std::move(p));
  logs_.push_back(logPath.string());
  if (!started) failure_ = program.toStdString() + " did not start";
  return started;
}

std::string SoundServer::Logs() const {
  std::string text;
  for (const auto& path : logs_) {
    std::ifstream in(path);
    std::string contents((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!contents.empty()) text += "\n" + path + ":\n" + contents;
  }
  return text;
}

bool SoundServer::WaitForServer() {
  for (int i = 0; i < 100; ++i) {
    for (const auto& p : processes_) {
      if (p->state() == QProcess::NotRunning) {
        failure_ = p->program().toStdString() + " ended at once" + Logs();
        return false;
      }
    }
    if (std::filesystem::exists(socket_) && Pactl({"info"})) return true;
    QThread::msleep(100);
  }
  return false;
}

std::optional<std::string> SoundServer::Pactl(const QStringList& args) {
  QProcess p;
  p.start("pactl", args);
  if (!p.waitForFinished(10000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
    return std::nullopt;
  return p.readAllStandardOutput().toStdString();
}

std::optional<int> SoundServer::LoadModule(const QStringList& args) {
  auto out = Pactl(QStringList{"load-module"} + args);
  if (!out) return std::nullopt;
  try {
    return std::stoi(*out);
  } catch (...) {
    return std::nullopt;
  }
}

bool SoundServer::UnloadModule(int index) {
  return Pactl({"unload-module", QString::number(index)}).has_value();
}

bool SoundServer::WaitForSource(const std::string& name) {
  for (int i = 0; i < 100; ++i) {
    auto out = Pactl({"list", "short", "sources"});
    if (out && out->find("\t" + name + "\t") != std::string::npos) return true;
    QThread::msleep(50);
  }
  return false;
}

bool SoundServer::SetDefaultSource(const std::string& name) {
  for (int i = 0; i < 100; ++i) {
    Pactl({"set-default-source", QString::fromStdString(name)});
    auto now = Pactl({"get-default-source"});
    if (now && QString::fromStdString(*now).trimmed().toStdString() == name) return true;
    QThread::msleep(50);
  }
  failure_ = "the default source stays " + Pactl({"get-default-source"}).value_or("unknown");
  for (const auto& p : processes_)
    if (p->state() == QProcess::NotRunning) failure_ += "; " + p->program().toStdString() + " has ended";
  failure_ += Logs();
  return false;
}

bool SoundServer::PlayTone(const std::string& sink, double hertz, double seconds) {
  const int rate = 44100;
  const auto tone = dir_ / (sink + ".raw");
  {
    std::vector<int16_t> samples(size_t(seconds * rate) * 2);
    for (size_t i = 0; i < samples.size() / 2; ++i) {
      auto v = static_cast<int16_t>(12000 * std::sin(2 * M_PI * hertz * double(i) / rate));
      samples[2 * i] = samples[2 * i + 1] = v;
    }
    std::ofstream out(tone, std::ios::binary);
    out.write(reinterpret_cast<const char*>(samples.data()),
              static_cast<std::streamsize>(samples.size() * sizeof(int16_t)));
  }
  auto p = std::make_unique<QProcess>();
  p->setStandardOutputFile(QProcess::nullDevice());
  p->setStandardErrorFile(QProcess::nullDevice());
  p->start("paplay", {QString::fromStdString("--device=" + sink), "--raw", "--rate=44100",
                      "--channels=2", "--format=s16le", QString::fromStdString(tone.string())});
  const bool started = p->waitForStarted(5000);
  processes_.push_back(std::move(p));
  return started;
}

bool SoundServer::KeepSinkRunning(const std::string& sink) {
  processes_.push_back(std::make_unique<QProcess>());
  return capture_test::KeepSinkRunning(*processes_.back(), sink);
}

std::optional<long> SoundServer::SourceVolume(const std::string& source) {
  auto out = Pactl({"get-source-volume", QString::fromStdString(source)});
  if (!out) return std::nullopt;
  std::smatch m;
  static const std::regex kFirst(R"(:\s*(\d+)\s*/)");
  if (!std::regex_search(*out, m, kFirst)) return std::nullopt;
  return std::stol(m[1].str());
}

}  // namespace capture_test
