// Sources of a sound server as capture devices, on a private PulseAudio and on a private PipeWire
// session: two null sinks and a virtual source, each recorded through the capture engine while
// its own tone plays, and the record line's volume acting on the chosen source.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "capture/WaveInRecorder.h"
#include "tests/capture/CaptureTestSupport.h"
#include "tests/capture/SoundServer.h"

using namespace capture_test;
using testing_support::PumpUntil;

namespace {

const bool kAlsaConfig = UseAlsaTestConfig();

// Power of one frequency in a block of left-channel samples (Goertzel), per sample.
double PowerAt(const std::vector<int16_t>& left, double hertz, double rate) {
  const double w = 2 * M_PI * hertz / rate;
  const double c = 2 * std::cos(w);
  double s1 = 0, s2 = 0;
  for (int16_t x : left) {
    const double s = x + c * s1 - s2;
    s2 = s1;
    s1 = s;
  }
  return (s1 * s1 + s2 * s2 - c * s1 * s2) / double(left.size());
}

struct Tone {
  const char* sink;
  double hertz;
};
// Two null sinks, and a third whose monitor is the master of the virtual source "vemorra_mic".
constexpr Tone kTones[] = {{"vemorra_a", 440}, {"vemorra_b", 1000}, {"vemorra_c", 660}};

class ServerSources : public ::testing::TestWithParam<SoundServer::Kind> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kAlsaConfig);
    server = std::make_unique<SoundServer>(GetParam());
    if (GetParam() == SoundServer::Kind::PipeWire && !server->running())
      GTEST_SKIP() << "no PipeWire session here: " << server->failure();
    ASSERT_TRUE(server->running()) << server->failure();
    // Descriptions without spaces: pipewire-pulse cuts module properties at the first one.
    for (const auto& [sink, desc] : {std::pair{"vemorra_a", "Vemorra-A"}, {"vemorra_b", "Vemorra-B"},
                                     {"vemorra_c", "Vemorra-C"}})
      ASSERT_TRUE(server->LoadModule({"module-null-sink", QString("sink_name=") + sink,
                                      QString("sink_properties=device.description=") + desc}));
    // A description longer than a device name holds (32 bytes with its end).
    ASSERT_TRUE(server->LoadModule({"module-null-sink", "sink_name=vemorra_long",
                                    "sink_properties=device.description=维莫拉测试用的一个很长的名字"}));
    ASSERT_TRUE(server->LoadModule({"module-remap-source", "master=vemorra_c.monitor",
                                    "source_name=vemorra_mic",
                                    "source_properties=device.description=Vemorra-Mic"}));
    ASSERT_TRUE(server->WaitForSource("vemorra_mic"));
    ASSERT_TRUE(server->SetDefaultSource("vemorra_mic")) << server->failure();
  }
  void TearDown() override { server.reset(); }

  std::vector<std::string> Names(const WaveInRecorder& r) {
    std::vector<std::string> names;
    for (int32_t i = 0; i < r.DeviceCount(); ++i) names.push_back(r.DeviceName(i));
    return names;
  }

  std::unique_ptr<SoundServer> server;
};

std::string Dump(const std::vector<std::string>& names) {
  std::string s;
  for (const auto& n : names) s += "\n  " + n;
  return s;
}

TEST_P(ServerSources, ListedByDescriptionBetweenTheDefaultAndTheCards) {
  WaveInRecorder recorder;
  const auto names = Names(recorder);
  auto at = [&](const std::string& name) {
    return int(std::find(names.begin(), names.end(), name) - names.begin());
  };
  const int end = int(names.size());
  const int monitorA = at("Monitor of Vemorra-A");
  const int monitorB = at("Monitor of Vemorra-B");
  const int mic = at("Vemorra-Mic (默认)");  // the server's default source is marked
  ASSERT_LT(monitorA, end) << Dump(names);
  ASSERT_LT(monitorB, end) << Dump(names);
  ASSERT_LT(mic, end) << Dump(names);
  EXPECT_EQ(at("Vemorra-Mic"), end) << "the default source appears once";
  EXPECT_EQ(at("Default device"), 0);
  EXPECT_EQ(at(kPulseDeviceName), 1);
  // Then the server's sources, then the other devices.
  const int testDevice = at(kFileDeviceName);
  ASSERT_LT(testDevice, end);
  EXPECT_GT(std::min({monitorA, monitorB, mic}), 1);
  EXPECT_LT(std::max({monitorA, monitorB, mic}), testDevice);
  // Cut as every name is: at most 31 bytes, never inside a character.
  EXPECT_LT(at("Monitor of 维莫拉测试用"), testDevice) << Dump(names);
  for (const auto& n : names) EXPECT_LE(n.size(), 31u) << n;
}

TEST_P(ServerSources, EachRecordsItsOwnToneAndNotTheOthers) {
  for (const auto& t : kTones) ASSERT_TRUE(server->PlayTone(t.sink, t.hertz, 30));
  const struct {
    const char* device;
    double hertz;
  } cases[] = {{"Monitor of Vemorra-A", 440}, {"Monitor of Vemorra-B", 1000}, {"Vemorra-Mic (默认)", 660}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.device);
    WaveInRecorder recorder;
    const int32_t device = FindDevice(recorder, c.device);
    ASSERT_GE(device, 0) << Dump(Names(recorder));
    ASSERT_TRUE(recorder.SelectDevice(device));
    std::vector<int16_t> left;
    int deliveries = 0;
    recorder.setGotDataHandler([&](std::span<int16_t> buffer, int32_t len) {
      // The first blocks may still hold the silence from before the stream met the tone.
      if (++deliveries <= 4) return;
      for (size_t i = 0; i + 1 < size_t(len) / 2; i += 2) left.push_back(buffer[i]);
    });
    ASSERT_TRUE(recorder.StartRecord(44100, 2));
    const size_t want = 44100 / 2;
    const bool enough = PumpUntil([&] { return left.size() >= want; }, std::chrono::seconds(20));
    recorder.StopRecord();
    ASSERT_TRUE(enough) << "only " << left.size() << " frames";
    const double own = PowerAt(left, c.hertz, 44100);
    EXPECT_GT(own, 1e6) << "its tone is missing";
    for (const auto& other : kTones) {
      if (other.hertz == c.hertz) continue;
      EXPECT_LT(PowerAt(left, other.hertz, 44100), own / 1000) << other.sink << "'s tone is in it";
    }
  }
}

TEST_P(ServerSources, RecordLineVolumeIsTheSourceVolume) {
  WaveInRecorder recorder;
  const int32_t device = FindDevice(recorder, "Monitor of Vemorra-B");
  ASSERT_GE(device, 0) << Dump(Names(recorder));
  ASSERT_TRUE(recorder.SelectDevice(device));
  ASSERT_EQ(recorder.MixerLineCount(), 1);
  ASSERT_TRUE(recorder.SelectMixerLine(0));
  const auto otherBefore = server->SourceVolume("vemorra_mic");
  ASSERT_TRUE(otherBefore);
  // Slider positions (0..65535) and the server's volumes they give (0x10000 = 100 %).
  const std::pair<int32_t, long> cases[] = {{32768, 32768}, {0, 0}, {65535, 65536}, {16384, 16384}};
  for (const auto& [position, volume] : cases) {
    recorder.setMixerLineVolume(position);
    const auto read = server->SourceVolume("vemorra_b.monitor");
    ASSERT_TRUE(read);
    EXPECT_NEAR(*read, volume, 2) << "slider at " << position;
  }
  EXPECT_EQ(server->SourceVolume("vemorra_mic"), otherBefore) << "another source moved";
  // And a change made elsewhere shows on the line.
  ASSERT_TRUE(server->Pactl({"set-source-volume", "vemorra_b.monitor", "49152"}));
  EXPECT_TRUE(PumpUntil([&] { return std::abs(recorder.MixerLineVolume() - 49151) <= 2; }))
      << recorder.MixerLineVolume();
}

// A source without ports (a sink's monitor, a virtual source) has the one line "Capture", always
// chosen; choosing it unmutes the source, which a muted source would otherwise record silence from.
TEST_P(ServerSources, ASourceWithoutPortsHasOneLineAndChoosingItUnmutes) {
  WaveInRecorder recorder;
  for (const char* device : {"Monitor of Vemorra-A", "Vemorra-Mic (默认)", kPulseDeviceName}) {
    SCOPED_TRACE(device);
    const int32_t id = FindDevice(recorder, device);
    ASSERT_GE(id, 0) << Dump(Names(recorder));
    ASSERT_TRUE(recorder.SelectDevice(id));
    ASSERT_EQ(recorder.MixerLineCount(), 1);
    EXPECT_EQ(recorder.MixerLineName(0), "Capture");
    EXPECT_EQ(recorder.MixerLineType(0), int32_t(platform::MIXERLINE_COMPONENTTYPE_SRC_ANALOG));
    EXPECT_EQ(recorder.SelectedMixerLine(), 0);
  }
  const int32_t id = FindDevice(recorder, "Monitor of Vemorra-A");
  ASSERT_TRUE(recorder.SelectDevice(id));
  ASSERT_TRUE(server->Pactl({"set-source-mute", "vemorra_a.monitor", "1"}));
  ASSERT_TRUE(server->Pactl({"set-source-mute", "vemorra_mic", "1"}));
  auto muted = [&](const char* source) -> std::optional<bool> {
    const auto out = server->Pactl({"get-source-mute", source});
    if (!out) return std::nullopt;
    return out->find("yes") != std::string::npos;
  };
  EXPECT_TRUE(recorder.SelectMixerLine(0));
  EXPECT_EQ(muted("vemorra_a.monitor"), false);
  EXPECT_EQ(muted("vemorra_mic"), true) << "another source changed";
}

INSTANTIATE_TEST_SUITE_P(Servers, ServerSources,
                         ::testing::Values(SoundServer::Kind::PulseAudio, SoundServer::Kind::PipeWire),
                         [](const auto& info) { return std::string(SoundServer::KindName(info.param)); });

}  // namespace
