#pragma once
// Test devices for capture: the ALSA test configuration, fixtures for the file device and a
// private PulseAudio daemon with a null sink whose monitor the "pulse" device records.
#include <QProcess>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/common/TestSupport.h"

namespace capture_test {

// Points ALSA at /usr/share/alsa/alsa.conf plus tests/alsa/vemorra-test.conf and tells it where
// the virtual card's plugin is. Must run before the first ALSA call of the process; the test
// files call it from a static initializer.
bool UseAlsaTestConfig();

// Reads or writes a control element of a test card directly (by ALSA element name, e.g.
// "Line Capture Volume"; an enumerated element gives its item index).
std::vector<long> ReadControl(const std::string& ctl, const std::string& element);
bool WriteControl(const std::string& ctl, const std::string& element, const std::vector<long>& values);

// Names of the test devices as the device list shows them.
inline constexpr const char* kFileDeviceName = "Vemorra test file input";
inline constexpr const char* kPulseDeviceName = "PulseAudio Sound Server";
inline constexpr const char* kCardDeviceName = "Vemorra virtual card";           // ctl vemorra_card
inline constexpr const char* kSingleDeviceName = "Vemorra single-line card";     // ctl vemorra_single
inline constexpr const char* kSwitchesDeviceName = "Vemorra switch card";        // ctl vemorra_switches
inline constexpr const char* kNoMuxDeviceName = "Vemorra card without choice";   // ctl vemorra_nomux
inline constexpr const char* kNoMixerDeviceName = "Vemorra card without mixer";

// Index of the device with that name in the recorder's list, -1 when absent.
template <typename Recorder>
int32_t FindDevice(const Recorder& recorder, const std::string& name) {
  for (int32_t i = 0, n = recorder.DeviceCount(); i < n; ++i)
    if (recorder.DeviceName(i) == name) return i;
  return -1;
}

// A deterministic block of interleaved samples that no two offsets share by accident.
std::vector<int16_t> MakeFixtureSamples(size_t count);
// Writes the samples as the file device's input and points the device at it.
void UseFixture(const std::filesystem::path& path, const std::vector<int16_t>& samples);

// Offset and declared size of the contents of a RIFF/WAVE file's "data" chunk ({0, 0}: none).
std::pair<uint64_t, uint64_t> DataChunk(const std::vector<uint8_t>& file);

// A PulseAudio daemon of this test alone (own runtime folder), with the null sink "vsink" whose
// monitor is the default source. Stopped by its process id when the object goes.
// Plays silence into the sound server's `sink` for as long as `keeper` runs, so that the sink's
// monitor delivers steadily from the first read on, as a capture device does; true once it does.
bool KeepSinkRunning(QProcess& keeper, const std::string& sink);

class PulseDaemon {
 public:
  PulseDaemon();
  ~PulseDaemon();
  bool running() const { return ready_; }
  qint64 pid() const;
  void Kill();  // SIGKILL: the server vanishes under its clients
  // Plays a 440 Hz stereo tone into the sink for the given time.
  bool PlayTone(double seconds);

 private:
  testing_support::TempDir dir_;
  QProcess daemon_;
  QProcess player_;
  QProcess keeper_;  // silence into the sink, so its monitor delivers steadily
  bool ready_ = false;
};

}  // namespace capture_test
