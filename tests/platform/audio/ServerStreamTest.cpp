// A source of the sound server recorded through the server's own record stream, on a private
// PulseAudio and on a private PipeWire session: a tone played into a null sink and recorded from
// its monitor is exact and continuous, what the server drops is a gap of the time lost, the stop
// keeps what was heard up to the press, and a server that dies or stalls neither hangs the take
// nor loses what was delivered.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include <pulse/def.h>
#include <pulse/error.h>
#include <signal.h>

#include "capture/WaveInRecorder.h"
#include "platform/audio/WaveIn.h"
#include "platform/system/ErrorDetail.h"
#include "tests/capture/CaptureTestSupport.h"
#include "tests/capture/SoundServer.h"

using namespace capture_test;
using testing_support::PumpFor;
using testing_support::PumpUntil;
using Clock = std::chrono::steady_clock;

namespace {

const bool kAlsaConfig = UseAlsaTestConfig();

constexpr double kRate = 44100;
constexpr double kHertz = 1000;
constexpr double kAmplitude = 12000;  // SoundServer::PlayTone's
constexpr uint64_t kBufferFrames = 10240 / 4;  // one of the recorder's buffers

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Frames where the tone jumps: a pure sine obeys x[n] = 2cos(w) x[n-1] - x[n-2]; a lost or doubled
// stretch breaks that. Neighbouring hits count once.
// The left channel of raw interleaved stereo 16-bit samples.
std::vector<int16_t> LeftChannel(const QByteArray& raw) {
  std::vector<int16_t> left;
  for (qsizetype i = 0; i + 3 < raw.size(); i += 4) {
    int16_t v;
    std::memcpy(&v, raw.constData() + i, sizeof v);
    left.push_back(v);
  }
  return left;
}

// Where the tone starts: the first sample of at least half its amplitude.
size_t FirstLoud(const std::vector<int16_t>& x) {
  size_t first = 0;
  while (first < x.size() && std::abs(x[first]) < kAmplitude / 2) ++first;
  return first;
}

std::vector<size_t> Jumps(const std::vector<int16_t>& x, size_t from, size_t to) {
  const double c = 2 * std::cos(2 * M_PI * kHertz / kRate);
  std::vector<size_t> jumps;
  for (size_t n = std::max<size_t>(from, 2); n < to && n < x.size(); ++n) {
    if (std::abs(x[n] - c * x[n - 1] + x[n - 2]) < 400) continue;
    if (jumps.empty() || n - jumps.back() > 200) jumps.push_back(n);
  }
  return jumps;
}

std::string Dump(const std::vector<platform::WaveInGap>& gaps) {
  std::string s = "gaps:";
  for (const auto& g : gaps) s += " " + std::to_string(g.frames) + "@" + std::to_string(g.atFrame);
  return s;
}

double Rms(const std::vector<int16_t>& x, size_t from, size_t to) {
  double sum = 0;
  for (size_t n = from; n < to; ++n) sum += double(x[n]) * x[n];
  return std::sqrt(sum / double(to - from));
}

// Upward zero crossings per second.
double Frequency(const std::vector<int16_t>& x, size_t from, size_t to) {
  size_t first = 0, last = 0, count = 0;
  for (size_t n = from + 1; n < to; ++n) {
    if (x[n - 1] < 0 && x[n] >= 0) {
      if (count++ == 0) first = n;
      last = n;
    }
  }
  return count < 2 ? 0 : double(count - 1) * kRate / double(last - first);
}

// One take from the monitor of the test sink, as the main window runs it.
struct Take {
  WaveInRecorder recorder;
  std::vector<int16_t> left;  // the left channel of every delivered frame
  std::vector<platform::WaveInGap> gaps;
  int lost = 0;
  int deliveries = 0;
  std::optional<size_t> firstLoud;  // the frame where the tone arrived
  Clock::time_point firstLoudAt;
  Clock::time_point lastDeliveryAt;

  explicit Take(const std::string& device) {
    int32_t id = FindDevice(recorder, device);
    if (id < 0) id = FindDevice(recorder, device + " (默认)");  // the only source: the default
    EXPECT_GE(id, 0) << device << " is not listed";
    recorder.SelectDevice(id);
    recorder.setGotDataHandler([this](std::span<int16_t> buffer, int32_t len) {
      ++deliveries;
      lastDeliveryAt = Clock::now();
      for (size_t i = 0; i + 1 < size_t(len) / 2; i += 2) {
        if (!firstLoud && std::abs(buffer[i]) > kAmplitude / 2) {
          firstLoud = left.size();
          firstLoudAt = lastDeliveryAt;
        }
        left.push_back(buffer[i]);
      }
      Collect();
    });
    recorder.setDeviceLostHandler([this] {
      ++lost;
      recorder.StopRecord();
    });
  }
  void Collect() {
    for (const auto& g : recorder.NewGaps()) gaps.push_back(g);
  }
  uint64_t GapFrames() const {
    uint64_t sum = 0;
    for (const auto& g : gaps) sum += g.frames;
    return sum;
  }
  // Frames delivered since the block in which the tone arrived ended.
  uint64_t FramesSinceTone() const {
    return firstLoud ? left.size() - (*firstLoud / kBufferFrames + 1) * kBufferFrames : 0;
  }
  bool WaitForTone() {
    return PumpUntil([this] { return firstLoud.has_value() || lost; }, std::chrono::seconds(10)) && !lost;
  }
};

// parec on the test sink's monitor beside a take: when its stream jumps too, the server itself
// lost input, whatever the take did.
class Witness {
 public:
  explicit Witness(const std::string& sink) {
    parec_.setStandardErrorFile(QProcess::nullDevice());
    parec_.start("parec", {QString::fromStdString("--device=" + sink + ".monitor"), "--raw", "--rate=44100",
                           "--channels=2", "--format=s16le", "--latency-msec=50"});
    parec_.waitForStarted(5000);
  }
  ~Witness() {
    parec_.kill();
    parec_.waitForFinished(3000);
  }
  Witness(const Witness&) = delete;
  Witness& operator=(const Witness&) = delete;

  // The jumps of the tone in what parec recorded so far.
  size_t Jumps() {
    raw_ += parec_.readAllStandardOutput();
    const std::vector<int16_t> left = LeftChannel(raw_);
    const size_t first = FirstLoud(left);
    return first + 8820 < left.size() ? ::Jumps(left, first + 4410, left.size() - 4410).size() : 0;
  }

 private:
  QProcess parec_;
  QByteArray raw_;
};

// parec beside the take hears the tone jump: the player or the server's graph broke the source
// itself (a busy machine), and the take's jumps say nothing about the take.
std::string SourceBroke(Witness& witness) {
  const size_t jumps = witness.Jumps();
  return jumps == 0 ? std::string()
                    : "the tone broke at the server itself (parec beside the take hears it jump " +
                          std::to_string(jumps) + " times): the machine is too busy for this check";
}

class ServerStream : public ::testing::TestWithParam<SoundServer::Kind> {
 protected:
  static constexpr const char* kSink = "vemorra_t";
  static constexpr const char* kDevice = "Monitor of Vemorra-T";

  void SetUp() override {
    ASSERT_TRUE(kAlsaConfig);
    server = StartServer();
    if (!server) GTEST_SKIP() << skipped;
  }
  void TearDown() override { server.reset(); }

  // A fresh server with the test sink; null when this machine has no PipeWire session.
  std::unique_ptr<SoundServer> StartServer() {
    auto s = std::make_unique<SoundServer>(GetParam());
    if (GetParam() == SoundServer::Kind::PipeWire && !s->running()) {
      skipped = "no PipeWire session here: " + s->failure();
      return nullptr;
    }
    EXPECT_TRUE(s->running()) << s->failure();
    EXPECT_TRUE(s->LoadModule({"module-null-sink", QString("sink_name=") + kSink,
                               "sink_properties=device.description=Vemorra-T"}));
    EXPECT_TRUE(s->WaitForSource(std::string(kSink) + ".monitor"));
    // Steady input, as from a capture device.
    EXPECT_TRUE(s->KeepSinkRunning(kSink));
    return s;
  }

  // Tests that judge time and continuity need a server that keeps time by itself. A PipeWire
  // graph without real-time scheduling misses cycles on a busy machine, and then every client
  // (parec as well) gets a stream with holes; such a run is skipped, saying so. Checked on a
  // sink of its own.
  void RequireServerKeepsTime() {
    ASSERT_TRUE(server->LoadModule({"module-null-sink", "sink_name=vemorra_clock",
                                    "sink_properties=device.description=Vemorra-Clock"}));
    ASSERT_TRUE(server->WaitForSource("vemorra_clock.monitor"));
    ASSERT_TRUE(server->PlayTone("vemorra_clock", kHertz, 6));
    QProcess parec;
    parec.setStandardErrorFile(QProcess::nullDevice());
    parec.start("parec", {"--device=vemorra_clock.monitor", "--raw", "--rate=44100", "--channels=2",
                          "--format=s16le", "--latency-msec=50"});
    ASSERT_TRUE(parec.waitForStarted(5000));
    QByteArray raw;
    const auto until = Clock::now() + std::chrono::seconds(4);
    while (Clock::now() < until && parec.state() == QProcess::Running) {
      parec.waitForReadyRead(200);
      raw += parec.readAllStandardOutput();
    }
    parec.kill();
    parec.waitForFinished(3000);
    const std::vector<int16_t> left = LeftChannel(raw);
    const size_t firstLoud = FirstLoud(left);
    ASSERT_GT(left.size(), firstLoud + 44100) << "parec recorded too little of the tone";
    const auto jumps = Jumps(left, firstLoud + 4410, left.size() - 4410);
    if (!jumps.empty() && GetParam() == SoundServer::Kind::PipeWire)
      GTEST_SKIP() << "this PipeWire session drops input by itself here (parec's stream jumps "
                   << jumps.size() << " times): the machine is too busy for its graph";
    ASSERT_TRUE(jumps.empty()) << "the server's own stream jumps " << jumps.size() << " times";
  }

  std::unique_ptr<SoundServer> server;
  std::string skipped;
};

TEST_P(ServerStream, ToneIsExactInLevelAndFrequencyAndContinuousOver30Seconds) {
  RequireServerKeepsTime();
  if (IsSkipped() || HasFatalFailure()) return;
  ASSERT_TRUE(server->PlayTone(kSink, kHertz, 45));
  Witness witness(kSink);
  Take take(kDevice);
  ASSERT_TRUE(take.recorder.StartRecord(44100, 2));
  ASSERT_TRUE(take.WaitForTone());
  int64_t latency = -1;
  ASSERT_TRUE(PumpUntil([&] {
    if (latency < 0) latency = platform::waveInGetLatencyUsec(take.recorder.DeviceHandle());
    return take.FramesSinceTone() >= 30 * 44100 || take.lost;
  }, std::chrono::seconds(40)));
  take.Collect();
  const uint64_t dropped = platform::waveInGetDroppedFrames(take.recorder.DeviceHandle());
  EXPECT_TRUE(take.recorder.StopRecord());
  if (const std::string why = SourceBroke(witness); !why.empty()) GTEST_SKIP() << why;
  EXPECT_EQ(dropped, 0u);
  EXPECT_EQ(take.lost, 0);
  EXPECT_TRUE(take.gaps.empty());
  EXPECT_GE(latency, 0) << "the stream's latency is known";
  EXPECT_LT(latency, 1000000);

  // The tone's first and last moments ramp through the resampler of some servers.
  const size_t from = *take.firstLoud + 4410, to = take.left.size() - 4410;
  EXPECT_EQ(Jumps(take.left, from, to), std::vector<size_t>{});
  EXPECT_NEAR(Rms(take.left, from, to), kAmplitude / std::sqrt(2.0), kAmplitude * 0.01);
  EXPECT_NEAR(Frequency(take.left, from, to), kHertz, 0.5);
}

// The window's thread held up for longer than the server's buffer for the stream: the server
// drops input, and the loss is one gap of the time lost.
TEST_P(ServerStream, ServerOverflowIsAGapOfTheTimeLost) {
  RequireServerKeepsTime();
  if (IsSkipped() || HasFatalFailure()) return;
  ASSERT_TRUE(server->PlayTone(kSink, kHertz, 45));
  Witness witness(kSink);
  Take take(kDevice);
  ASSERT_TRUE(take.recorder.StartRecord(44100, 2));
  ASSERT_TRUE(take.WaitForTone());
  PumpFor(std::chrono::seconds(1));
  platform::waveInOverrunForTesting(take.recorder.DeviceHandle(), 3000);
  ASSERT_TRUE(PumpUntil([&] {
    take.Collect();
    return take.GapFrames() >= kRate || take.lost;
  }, std::chrono::seconds(15)));
  PumpFor(std::chrono::seconds(1));
  take.Collect();
  const uint64_t dropped = platform::waveInGetDroppedFrames(take.recorder.DeviceHandle());
  const auto stopAt = Clock::now();
  EXPECT_TRUE(take.recorder.StopRecord());
  if (const std::string why = SourceBroke(witness); !why.empty()) GTEST_SKIP() << why;
  EXPECT_EQ(take.lost, 0);

  const double wall = Seconds(stopAt - take.firstLoudAt) * kRate;
  const double truth = wall - double(take.FramesSinceTone());
  EXPECT_GT(truth, 2 * kRate) << "the server did not overflow";
  // The truth itself is known to a buffer or two (when the first block and the stop met the
  // clock, a last partly filled buffer), the loss to the server's timing reports: within 0.15 s.
  EXPECT_NEAR(double(take.GapFrames()), truth, 0.15 * kRate) << Dump(take.gaps);
  EXPECT_EQ(dropped, take.GapFrames());

  // Everything before and after the loss is there: the tone jumps only where a gap is (the
  // server's loss, and what came back while the window's thread was held).
  const auto jumps = Jumps(take.left, *take.firstLoud + 4410, take.left.size() - 4410);
  EXPECT_GE(jumps.size(), 1u);
  for (size_t jump : jumps) {
    const bool atAGap = std::any_of(take.gaps.begin(), take.gaps.end(), [&](const auto& g) {
      return std::abs(double(jump) - double(g.atFrame)) < 1.0 * kRate;
    });
    EXPECT_TRUE(atAGap) << "a jump at " << jump << " without a gap; " << Dump(take.gaps);
  }
}

// What was heard just before the press is in the take: the stream's backlog is read at stop. The
// tone plays from the start at volume 0, and the server turns it up at once when asked.
TEST_P(ServerStream, ToneTurnedUpJustBeforeTheStopIsInTheTake) {
  RequireServerKeepsTime();
  if (IsSkipped() || HasFatalFailure()) return;
  const auto before = server->Pactl({"list", "short", "sink-inputs"});
  ASSERT_TRUE(before);
  testing_support::TempDir dir;
  const auto tone = dir / "tone.raw";
  {
    std::vector<int16_t> samples(size_t(20 * kRate) * 2);
    for (size_t i = 0; i < samples.size() / 2; ++i)
      samples[2 * i] = samples[2 * i + 1] = int16_t(kAmplitude * std::sin(2 * M_PI * kHertz * double(i) / kRate));
    std::ofstream(tone, std::ios::binary)
        .write(reinterpret_cast<const char*>(samples.data()), std::streamsize(samples.size() * sizeof(int16_t)));
  }
  QProcess player;
  player.setStandardOutputFile(QProcess::nullDevice());
  player.setStandardErrorFile(QProcess::nullDevice());
  player.start("paplay", {QString("--device=") + kSink, "--volume=0", "--raw", "--rate=44100", "--channels=2",
                          "--format=s16le", QString::fromStdString(tone.string())});
  ASSERT_TRUE(player.waitForStarted(5000));
  // The player's stream: the sink input that was not there before.
  std::string input;
  ASSERT_TRUE(PumpUntil([&] {
    const auto now = server->Pactl({"list", "short", "sink-inputs"});
    for (const auto& line : QString::fromStdString(now.value_or("")).split('\n', Qt::SkipEmptyParts))
      if (before->find(line.toStdString()) == std::string::npos) input = line.section('\t', 0, 0).toStdString();
    return !input.empty();
  }, std::chrono::seconds(10)));
  // Not every server takes the player's own start volume.
  ASSERT_TRUE(server->Pactl({"set-sink-input-volume", QString::fromStdString(input), "0"}));

  Take take(kDevice);
  ASSERT_TRUE(take.recorder.StartRecord(44100, 2));
  ASSERT_TRUE(PumpUntil([&] { return take.deliveries >= 10 || take.lost; }, std::chrono::seconds(10)));
  ASSERT_FALSE(take.firstLoud) << "silence before the tone is turned up";
  ASSERT_TRUE(server->Pactl({"set-sink-input-volume", QString::fromStdString(input), "100%"}));
  const auto turnedUp = Clock::now();
  PumpFor(std::chrono::milliseconds(100));
  EXPECT_TRUE(take.recorder.StopRecord());
  const double late = Seconds(Clock::now() - turnedUp);
  ::kill(static_cast<pid_t>(player.processId()), SIGTERM);
  player.waitForFinished(3000);

  ASSERT_TRUE(take.firstLoud) << "what was heard before the stop is missing from the take; stopped "
                              << late << " s after";
  // Not just its first moment (a sine is above half its peak two thirds of the time); the
  // server renders some milliseconds ahead, so not all of the 100 ms either.
  size_t loud = 0;
  for (size_t n = *take.firstLoud; n < take.left.size(); ++n) loud += std::abs(take.left[n]) > kAmplitude / 2;
  EXPECT_GT(loud, size_t(0.03 * kRate * 2 / 3)) << "of " << take.left.size() - *take.firstLoud;
}

// The server dies mid-take, again and again: each take ends as a lost device after everything
// that was delivered, and stopping it never waits on the dead server.
TEST_P(ServerStream, ServerKilledMidTakeEndsAsALostDeviceAndNothingHangs) {
  server.reset();
  for (int round = 0; round < 25; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    auto s = StartServer();
    ASSERT_TRUE(s && s->running());
    ASSERT_TRUE(s->PlayTone(kSink, kHertz, 20));
    Take take(kDevice);
    ASSERT_TRUE(take.recorder.StartRecord(44100, 2));
    // Never back: the take waits for it this long, then ends.
    platform::waveInServerAwayLimitForTesting(take.recorder.DeviceHandle(), 200);
    ASSERT_TRUE(PumpUntil([&] { return take.deliveries >= 3 || take.lost; }, std::chrono::seconds(10)));
    // Kill at different moments of a buffer.
    PumpFor(std::chrono::milliseconds(7 * round));
    s->KillPulseServer();
    ASSERT_TRUE(PumpUntil([&] { return take.lost > 0; }, std::chrono::seconds(10)));
    const int atLoss = take.deliveries;
    const auto before = Clock::now();
    EXPECT_TRUE(take.recorder.StopRecord());
    EXPECT_LT(Seconds(Clock::now() - before), 1.0);
    PumpFor(std::chrono::milliseconds(50));
    EXPECT_EQ(take.lost, 1);
    EXPECT_EQ(take.deliveries, atLoss) << "data after the loss";
    EXPECT_FALSE(take.recorder.IsRecording());
  }
}

// The server goes while a stop waits on its answer (held still, then killed): the stop ends at
// once with what came before, and never asks the stream that went with it.
TEST_P(ServerStream, ServerGoneWhileTheStopWaitsOnItEndsWithWhatCame) {
  ASSERT_TRUE(server->PlayTone(kSink, kHertz, 20));
  Take take(kDevice);
  ASSERT_TRUE(take.recorder.StartRecord(44100, 2));
  ASSERT_TRUE(PumpUntil([&] { return take.deliveries >= 3 || take.lost; }, std::chrono::seconds(10)));
  const qint64 pid = server->PulseServerPid();
  ASSERT_GT(pid, 0);
  server->PausePulseServer(true);
  std::thread killer([pid] {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    ::kill(static_cast<pid_t>(pid), SIGKILL);
  });
  const auto before = Clock::now();
  const bool stopped = take.recorder.StopRecord();
  killer.join();
  EXPECT_TRUE(stopped);
  EXPECT_LT(Seconds(Clock::now() - before), 1.0);
  const int atStop = take.deliveries;
  PumpFor(std::chrono::milliseconds(300));
  EXPECT_EQ(take.deliveries, atStop) << "data after the stop";
  EXPECT_FALSE(take.recorder.IsRecording());
  server->KillPulseServer();  // reaps it
}

// The server restarted mid-take (an update, a crash) and back with the same source in time: the
// take goes on in the same stream of buffers, the time away one gap at its place.
TEST_P(ServerStream, ServerRestartedMidTakeGoesOnWithTheTimeAwayAsAGap) {
  ASSERT_TRUE(server->PlayTone(kSink, kHertz, 30));
  Take take(kDevice);
  ASSERT_TRUE(take.recorder.StartRecord(44100, 2));
  ASSERT_TRUE(take.WaitForTone());
  PumpFor(std::chrono::seconds(1));
  take.Collect();
  ASSERT_EQ(take.GapFrames(), 0u);
  const size_t before = take.left.size();
  const auto downAt = Clock::now();
  ASSERT_TRUE(server->RestartPulseServer());
  // The source comes back with the server's configuration; here, as the test loads it.
  ASSERT_TRUE(server->LoadModule({"module-null-sink", QString("sink_name=") + kSink,
                                  "sink_properties=device.description=Vemorra-T"}));
  ASSERT_TRUE(server->KeepSinkRunning(kSink));
  ASSERT_TRUE(server->PlayTone(kSink, kHertz, 30));
  const double backWithin = Seconds(Clock::now() - downAt);
  ASSERT_TRUE(PumpUntil([&] { return take.left.size() > before + 2 * 44100 || take.lost; }, std::chrono::seconds(10)));
  take.Collect();
  EXPECT_EQ(take.lost, 0) << "back within the limit: the take goes on";
  ASSERT_EQ(take.gaps.size(), 1u) << Dump(take.gaps);
  EXPECT_GE(take.gaps[0].atFrame, before);
  EXPECT_GT(take.gaps[0].frames, 0.02 * 44100);
  EXPECT_LT(take.gaps[0].frames, (backWithin + 1.0) * 44100) << "away at most " << backWithin << " s";
  // The tone goes on after the gap.
  EXPECT_GT(std::count_if(take.left.end() - 44100, take.left.end(), [](int16_t v) { return std::abs(v) > kAmplitude / 2; }), 1000);
  EXPECT_TRUE(take.recorder.StopRecord());
}

// The server itself stopped for 3 s: no data meanwhile (the window calls the device quiet), then
// the take goes on, and whatever the server did not keep is counted.
TEST_P(ServerStream, ServerStoppedForThreeSecondsGoesOnAndCountsWhatItLost) {
  RequireServerKeepsTime();
  if (IsSkipped() || HasFatalFailure()) return;
  ASSERT_TRUE(server->PlayTone(kSink, kHertz, 45));
  Take take(kDevice);
  ASSERT_TRUE(take.recorder.StartRecord(44100, 2));
  ASSERT_TRUE(take.WaitForTone());
  PumpFor(std::chrono::seconds(1));
  server->PausePulseServer(true);
  const auto pausedAt = Clock::now();
  PumpFor(std::chrono::seconds(3));
  const double silent = Seconds(Clock::now() - std::max(take.lastDeliveryAt, pausedAt));
  server->PausePulseServer(false);
  EXPECT_GT(silent, 2.0) << "data came from a stopped server";
  PumpFor(std::chrono::seconds(5));  // a loss counts once it has lasted
  const auto stopAt = Clock::now();
  EXPECT_TRUE(take.recorder.StopRecord());
  take.Collect();
  EXPECT_EQ(take.lost, 0);
  const double truth = Seconds(stopAt - take.firstLoudAt) * kRate - double(take.FramesSinceTone());
  EXPECT_NEAR(double(take.GapFrames()), std::max(truth, 0.0), 0.3 * kRate) << Dump(take.gaps);
}

// The whole program stopped (SIGSTOP) and continued, as a user's shell or a swapping machine
// does: a child process runs a take (ChildTake.Record below) while this test stops it. Within the
// server's buffer for the stream nothing is lost and nothing reported; past it, the loss reported
// is what the take is short of the time that passed.
TEST_P(ServerStream, WholeProgramStoppedLosesOnlyWhatTheServerCouldNotKeep) {
  RequireServerKeepsTime();
  if (IsSkipped() || HasFatalFailure()) return;
  ASSERT_TRUE(server->PlayTone(kSink, kHertz, 80));
  const struct {
    int stopSeconds;
    bool lossExpected;
  } cases[] = {{12, false}, {30, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE("stopped for " + std::to_string(c.stopSeconds) + " s");
    testing_support::TempDir dir;
    Witness witness(kSink);
    QProcess child;
    child.setStandardOutputFile(QString::fromStdString((dir / "child.log").string()));
    child.setProcessChannelMode(QProcess::MergedChannels);
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("VEMORRA_CHILD_TAKE", QString::fromStdString(dir.path().string()));
    env.insert("VEMORRA_CHILD_SECONDS", QString::number(c.stopSeconds + 8));
    child.setProcessEnvironment(env);
    child.start(QString::fromStdString(std::filesystem::read_symlink("/proc/self/exe").string()),
                {"--gtest_filter=ChildTake.Record"});
    ASSERT_TRUE(child.waitForStarted(5000));
    ASSERT_TRUE(PumpUntil([&] { return std::filesystem::exists(dir / "recording"); }, std::chrono::seconds(20)))
        << "the child did not start recording";
    PumpFor(std::chrono::seconds(1));
    ::kill(static_cast<pid_t>(child.processId()), SIGSTOP);
    PumpFor(std::chrono::seconds(c.stopSeconds));
    ::kill(static_cast<pid_t>(child.processId()), SIGCONT);
    // Pumped, so that the witness keeps reading.
    ASSERT_TRUE(PumpUntil([&] { return child.state() == QProcess::NotRunning; }, std::chrono::seconds(60)))
        << "the child's take did not end";
    std::ifstream in(dir / "summary");
    double wall = 0, delivered = 0, gapFrames = 0, jumps = -1;
    in >> wall >> delivered >> gapFrames >> jumps;
    ASSERT_TRUE(in) << "no summary from the child";
    if (const std::string why = SourceBroke(witness); !why.empty()) GTEST_SKIP() << why;
    const double truth = wall - delivered;
    if (c.lossExpected) {
      EXPECT_GT(truth, 2 * kRate) << "the server kept it all";
      EXPECT_NEAR(gapFrames, truth, kRate) << "wall " << wall;
    } else {
      EXPECT_NEAR(truth, 0, 0.25 * kRate) << "wall " << wall;
      EXPECT_EQ(gapFrames, 0);
      EXPECT_EQ(jumps, 0) << "the take is not continuous";
    }
  }
}

// A source that went away between the listing and the take: the open fails, and the server's
// words for it are there for the message.
TEST_P(ServerStream, ASourceGoneBeforeTheOpenIsRefusedWithTheServersWords) {
  const auto module = server->LoadModule({"module-null-sink", "sink_name=vemorra_gone",
                                          "sink_properties=device.description=Vemorra-Gone"});
  ASSERT_TRUE(module);
  ASSERT_TRUE(server->WaitForSource("vemorra_gone.monitor"));
  WaveInRecorder recorder;
  const int32_t id = FindDevice(recorder, "Monitor of Vemorra-Gone");
  ASSERT_GE(id, 0);
  ASSERT_TRUE(recorder.SelectDevice(id));
  ASSERT_TRUE(server->UnloadModule(*module));
  ASSERT_TRUE(PumpUntil([&] {
    return server->Pactl({"list", "short", "sources"}).value_or("vemorra_gone").find("vemorra_gone") ==
           std::string::npos;
  }));
  platform::ClearLastErrorDetail();
  EXPECT_FALSE(recorder.StartRecord(44100, 2));
  EXPECT_FALSE(recorder.IsRecording());
  const auto& detail = platform::LastErrorDetail();
  EXPECT_EQ(detail.call, "pa_stream_connect_record");
  EXPECT_EQ(detail.code, PA_ERR_NOENTITY);
  EXPECT_EQ(detail.text, pa_strerror(PA_ERR_NOENTITY));
}

INSTANTIATE_TEST_SUITE_P(Servers, ServerStream,
                         ::testing::Values(SoundServer::Kind::PulseAudio, SoundServer::Kind::PipeWire),
                         [](const auto& info) { return std::string(SoundServer::KindName(info.param)); });

}  // namespace

// The take of the whole-program stop test above, in a process of its own.
TEST(ChildTake, Record) {
  const char* out = std::getenv("VEMORRA_CHILD_TAKE");
  const char* length = std::getenv("VEMORRA_CHILD_SECONDS");
  if (!out || !length) GTEST_SKIP() << "run by WholeProgramStoppedLosesOnlyWhatTheServerCouldNotKeep";
  const std::filesystem::path dir(out);
  const double seconds = std::atof(length);
  ASSERT_TRUE(kAlsaConfig);
  Take take("Monitor of Vemorra-T");
  ASSERT_TRUE(take.recorder.StartRecord(44100, 2));
  ASSERT_TRUE(take.WaitForTone());
  std::ofstream(dir / "recording") << "\n";
  PumpUntil([&] { return take.lost || Seconds(Clock::now() - take.firstLoudAt) >= seconds; },
            std::chrono::seconds(int(seconds) + 60));
  take.Collect();
  const auto stopAt = Clock::now();
  EXPECT_TRUE(take.recorder.StopRecord());
  ASSERT_EQ(take.lost, 0);
  const size_t from = *take.firstLoud + 4410, to = take.left.size() - 4410;
  std::ofstream(dir / "summary") << Seconds(stopAt - take.firstLoudAt) * kRate << " " << take.FramesSinceTone()
                                 << " " << take.GapFrames() << " " << Jumps(take.left, from, to).size() << "\n";
}

// A lost device's code says which library's words explain it.
TEST(WaveInErrorText, TellsAlsaAndServerCodesApart) {
  const struct {
    int code;
    const char* text;
  } cases[] = {
      {-EBUSY, "Device or resource busy"},
      {-ENODEV, "No such device"},
      {platform::waveInServerError(PA_ERR_CONNECTIONTERMINATED), "Connection terminated"},
      {platform::waveInServerError(PA_ERR_KILLED), "Entity killed"},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::waveInErrorText(c.code), c.text) << c.code;
}
