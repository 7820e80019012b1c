// The device watch: news of sound cards (device nodes in their folder) and of a sound server's
// sources, delivered from the watch's own thread.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "platform/audio/DeviceWatcher.h"
#include "tests/capture/SoundServer.h"

using capture_test::SoundServer;
using testing_support::PumpUntil;

namespace {

struct Counter {
  std::atomic<int> calls{0};
  // Whether news came since the last look.
  bool Came() { return calls.exchange(0) > 0; }
};

TEST(DeviceWatcher, CardNodesComingAndGoingAreNews) {
  testing_support::TempDir dir;
  const auto folder = dir / "snd";  // not there yet, like /dev/snd on a machine without cards
  Counter news;
  platform::DeviceWatcher watcher([&] { ++news.calls; }, folder.string());
  PumpUntil([] { return false; }, std::chrono::milliseconds(100));
  news.Came();

  std::filesystem::create_directory(folder);
  EXPECT_TRUE(PumpUntil([&] { return news.Came(); })) << "the folder came";
  const struct {
    const char* node;
    bool isNews;
  } cases[] = {{"controlC3", true}, {"pcmC3D0c", true}, {"seq", false}, {"timer", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.node);
    std::ofstream(folder / c.node).put('x');
    if (c.isNews) EXPECT_TRUE(PumpUntil([&] { return news.Came(); })) << "created";
    std::filesystem::remove(folder / c.node);
    if (c.isNews) EXPECT_TRUE(PumpUntil([&] { return news.Came(); })) << "removed";
  }
  // Other nodes were no news: after a card node the count is exactly what it brought.
  news.Came();
  std::ofstream(folder / "seq").put('x');
  std::ofstream(folder / "controlC4").put('x');
  ASSERT_TRUE(PumpUntil([&] { return news.calls.load() > 0; }));
  EXPECT_EQ(news.calls.load(), 1);
}

TEST(DeviceWatcher, SourcesOfTheServerAreNews) {
  SoundServer server(SoundServer::Kind::PulseAudio);
  ASSERT_TRUE(server.running()) << server.failure();
  Counter news;
  platform::DeviceWatcher watcher([&] { ++news.calls; }, "/nonexistent/snd");
  EXPECT_TRUE(PumpUntil([&] { return news.Came(); })) << "the server was found";
  auto module = server.LoadModule({"module-null-sink", "sink_name=vemorra_w"});
  ASSERT_TRUE(module);
  EXPECT_TRUE(PumpUntil([&] { return news.Came(); })) << "a monitor came";
  PumpUntil([] { return false; }, std::chrono::milliseconds(200));
  news.Came();
  ASSERT_TRUE(server.UnloadModule(*module));
  EXPECT_TRUE(PumpUntil([&] { return news.Came(); })) << "a monitor went";
}

}  // namespace
