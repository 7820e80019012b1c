/*
 * Gives the capture tests their sound sources: an ALSA setup from a test configuration, a raw
 * fixture file, access to mixer controls, and a private PulseAudio server with a null sink.
 * Settings travel through environment variables, which hold for the whole process and the programs
 * it starts, so they must be set before a device or client is opened. The server counts as ready
 * only when its socket, its default source and the flow of data from its monitor have been
 * confirmed in turn.
 */
#include "tests/capture/CaptureTestSupport.h"

#include <QThread>

#include <cmath>

#include <chrono>
#include <cstdlib>
#include <algorithm>
#include <fstream>

#include <alsa/asoundlib.h>
#include <signal.h>

namespace capture_test {

// ALSA reads the colon-separated files in order, so the test definitions come on top of the
// system's standard ones. The result is true in each case, which lets a test call this from a
// global's initialiser, before main.
bool UseAlsaTestConfig() {
  std::string path = "/usr/share/alsa/alsa.conf:" +
                     (testing_support::SourceDir() / "alsa" / "vemorra-test.conf").string();
  setenv("ALSA_CONFIG_PATH", path.c_str(), 1);
  setenv("VEMORRA_VCARD_LIB", VEMORRA_VCARD_LIB, 1);
  return true;
}

namespace {

// Owns a control handle and the two structures that address an element by its mixer name. `ctl`
// stays null if opening fails, so Info must succeed before `ctl` is used or the element's type and
// count are read.
struct Control {
  snd_ctl_t* ctl = nullptr;
  snd_ctl_elem_value_t* value = nullptr;
  snd_ctl_elem_info_t* info = nullptr;
  Control(const std::string& name, const std::string& element) {
    if (snd_ctl_open(&ctl, name.c_str(), 0) < 0) ctl = nullptr;
    snd_ctl_elem_value_malloc(&value);
    snd_ctl_elem_info_malloc(&info);
    snd_ctl_elem_value_set_interface(value, SND_CTL_ELEM_IFACE_MIXER);
    snd_ctl_elem_value_set_name(value, element.c_str());
    snd_ctl_elem_info_set_interface(info, SND_CTL_ELEM_IFACE_MIXER);
    snd_ctl_elem_info_set_name(info, element.c_str());
  }
  ~Control() {
    snd_ctl_elem_value_free(value);
    snd_ctl_elem_info_free(info);
    if (ctl) snd_ctl_close(ctl);
  }
  bool Info() { return ctl && snd_ctl_elem_info(ctl, info) >= 0; }
};

}  // namespace

// An empty result means the control could not be opened, found or read. For an enumerated element
// the values are item indexes, not names.
std::vector<long> ReadControl(const std::string& ctl, const std::string& element) {
  Control c(ctl, element);
  if (!c.Info() || snd_ctl_elem_read(c.ctl, c.value) < 0) return {};
  std::vector<long> values;
  bool enumerated = snd_ctl_elem_info_get_type(c.info) == SND_CTL_ELEM_TYPE_ENUMERATED;
  for (unsigned i = 0; i < snd_ctl_elem_info_get_count(c.info); ++i)
    values.push_back(enumerated ? long(snd_ctl_elem_value_get_enumerated(c.value, i))
                                : snd_ctl_elem_value_get_integer(c.value, i));
  return values;
}

bool WriteControl(const std::string& ctl, const std::string& element, const std::vector<long>& values) {
  Control c(ctl, element);
  if (!c.Info()) return false;
  bool enumerated = snd_ctl_elem_info_get_type(c.info) == SND_CTL_ELEM_TYPE_ENUMERATED;
  // Members that `values` does not cover keep the zero of the fresh structure: one value for a
  // stereo control sets its second channel to 0.
  for (unsigned i = 0; i < values.size(); ++i) {
    if (enumerated) snd_ctl_elem_value_set_enumerated(c.value, i, unsigned(values[i]));
    else snd_ctl_elem_value_set_integer(c.value, i, values[i]);
  }
  // ALSA returns 0 for an unchanged value and 1 for a changed one, so both count as success.
  return snd_ctl_elem_write(c.ctl, c.value) >= 0;
}

std::vector<int16_t> MakeFixtureSamples(size_t count) {
  std::vector<int16_t> samples(count);
  // The fixed seed makes the samples the same in each run, and a shorter fixture is the start of a
  // longer one. The upper 16 bits are used because the low bits of such a generator repeat
  // quickly.
  uint32_t x = 0x12345678u;
  for (auto& s : samples) {
    x = x * 1664525u + 1013904223u;  // LCG: every offset gives a different run
    s = static_cast<int16_t>(x >> 16);
  }
  return samples;
}

void UseFixture(const std::filesystem::path& path, const std::vector<int16_t>& samples) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(samples.data()),
            static_cast<std::streamsize>(samples.size() * sizeof(int16_t)));
  out.close();
  setenv("VEMORRA_CAPTURE_FIXTURE", path.c_str(), 1);
}

// Offset and declared size of the "data" chunk's contents.
std::pair<uint64_t, uint64_t> DataChunk(const std::vector<uint8_t>& bytes) {
  size_t pos = 12;
  while (pos + 8 <= bytes.size()) {
    uint32_t size = bytes[pos + 4] | bytes[pos + 5] << 8 | bytes[pos + 6] << 16 | uint32_t(bytes[pos + 7]) << 24;
    if (std::equal(bytes.begin() + ptrdiff_t(pos), bytes.begin() + ptrdiff_t(pos) + 4, "data"))
      return {pos + 8, size};
    // Chunks are padded to even length: a size of 5 moves on by 8 + 5 + 1 = 14 bytes.
    pos += 8 + size + (size & 1);
  }
  return {0, 0};
}

// A null sink with nothing playing renders in two-second blocks, and a stream that starts on
// its monitor waits for the current block to end: up to two seconds without data, which a real
// capture device never does. Silence played into the sink keeps its blocks short; the first
// data read from the monitor shows the long block is over.
bool KeepSinkRunning(QProcess& keeper, const std::string& sink) {
  const QString device = QString::fromStdString(sink);
  keeper.setStandardInputFile("/dev/zero");
  keeper.setStandardOutputFile(QProcess::nullDevice());
  keeper.setStandardErrorFile(QProcess::nullDevice());
  keeper.start("pacat", {"--playback", "--device=" + device, "--latency-msec=20", "--raw",
                         "--rate=44100", "--channels=2", "--format=s16le"});
  if (!keeper.waitForStarted(5000)) return false;
  // A null sink just loaded has rendered up to two seconds ahead and gives its monitor nothing
  // until then; suspended and resumed, it starts again at once at the keeper's pace.
  for (const char* suspend : {"1", "0"}) {
    QProcess pactl;
    pactl.setStandardOutputFile(QProcess::nullDevice());
    pactl.setStandardErrorFile(QProcess::nullDevice());
    pactl.start("pactl", {"suspend-sink", device, suspend});
    pactl.waitForFinished(5000);
  }
  QProcess probe;
  probe.setStandardErrorFile(QProcess::nullDevice());
  probe.start("parec", {"--device=" + device + ".monitor", "--latency-msec=20", "--raw"});
  if (!probe.waitForStarted(5000)) return false;
  // Data arriving within five seconds decides the result, as the pactl exit codes are not looked
  // at. The keeper goes on running and is the caller's to stop.
  const bool flowing = probe.waitForReadyRead(5000);
  probe.kill();
  probe.waitForFinished(3000);
  return flowing;
}

PulseDaemon::PulseDaemon() {
  // Clients (the ALSA plugin, paplay) find the server through this folder.
  setenv("PULSE_RUNTIME_PATH", dir_.path().c_str(), 1);
  setenv("PULSE_STATE_PATH", dir_.path().c_str(), 1);
  daemon_.setStandardOutputFile(QProcess::nullDevice());
  daemon_.setStandardErrorFile(QProcess::nullDevice());
  // Kept in the foreground, the daemon remains a direct child, so processId is the server's own
  // and signals reach it. With -n it loads just the modules named here.
  daemon_.start("pulseaudio", {"--daemonize=no", "--exit-idle-time=-1", "--system=no", "-n",
                               "--log-level=error",
                               "--load=module-null-sink sink_name=vsink",
                               "--load=module-native-protocol-unix"});
  if (!daemon_.waitForStarted(5000)) return;
  auto socket = dir_.path() / "native";
  for (int i = 0; i < 200 && !ready_; ++i) {
    ready_ = std::filesystem::exists(socket);
    if (!ready_) QThread::msleep(25);
  }
  if (ready_) {
    QProcess pactl;
    pactl.start("pactl", {"set-default-source", "vsink.monitor"});
    ready_ = pactl.waitForFinished(5000) && pactl.exitCode() == 0;
  }
  if (ready_) ready_ = KeepSinkRunning(keeper_, "vsink");
}

PulseDaemon::~PulseDaemon() {
  for (QProcess* client : {&player_, &keeper_}) {
    // processId is 0 for a process that is not running, and kill with 0 would signal the test's
    // own process group.
    if (client->state() == QProcess::NotRunning) continue;
    ::kill(static_cast<pid_t>(client->processId()), SIGTERM);
    client->waitForFinished(3000);
  }
  if (daemon_.state() != QProcess::NotRunning) {
    ::kill(static_cast<pid_t>(daemon_.processId()), SIGTERM);
    if (!daemon_.waitForFinished(3000)) {
      ::kill(static_cast<pid_t>(daemon_.processId()), SIGKILL);
      daemon_.waitForFinished(3000);
    }
  }
}

qint64 PulseDaemon::pid() const { return daemon_.processId(); }

void PulseDaemon::Kill() {
  if (daemon_.state() == QProcess::NotRunning) return;
  ::kill(static_cast<pid_t>(daemon_.processId()), SIGKILL);
  daemon_.waitForFinished(3000);
}

bool PulseDaemon::PlayTone(double seconds) {
  auto tone = dir_.path() / "tone.raw";
  {
    const int rate = 44100;
    std::vector<int16_t> samples(size_t(seconds * rate) * 2);
    for (size_t i = 0; i < samples.size() / 2; ++i) {
      auto v = static_cast<int16_t>(16000 * std::sin(2 * M_PI * 440.0 * double(i) / rate));
      samples[2 * i] = samples[2 * i + 1] = v;
    }
    // The enclosing block closes the stream, so the samples are written out before paplay opens
    // the file.
    std::ofstream out(tone, std::ios::binary);
    out.write(reinterpret_cast<const char*>(samples.data()),
              static_cast<std::streamsize>(samples.size() * sizeof(int16_t)));
  }
  player_.setStandardErrorFile(QProcess::nullDevice());
  player_.start("paplay", {"--device=vsink", "--raw", "--rate=44100", "--channels=2",
                           "--format=s16le", QString::fromStdString(tone.string())});
  // Returns once the player has started; the tone goes on in the background.
  return player_.waitForStarted(5000);
}

}  // namespace capture_test
