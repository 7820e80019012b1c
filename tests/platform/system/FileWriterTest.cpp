// The writer thread with a gather time: writes collect, yet none stays in memory for long, and
// Drain or a filling queue does not wait for the gather.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/system/FileWriter.h"
#include "platform/system/Files.h"
#include "tests/common/TestSupport.h"

namespace {

using namespace std::chrono_literals;
using platform::FileWriter;

class FileWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    file = platform::CreateFileA(path.c_str(), platform::GENERIC_WRITE, 0, nullptr, platform::CREATE_ALWAYS, 0,
                                 platform::INVALID_HANDLE_VALUE);
    ASSERT_NE(file, platform::INVALID_HANDLE_VALUE);
  }
  void TearDown() override { platform::CloseHandle(file); }

  std::vector<uint8_t> OnDisk() const {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // Waits up to ten seconds for the file to hold `bytes`, without asking the writer.
  bool LandsUnasked(const std::vector<uint8_t>& bytes) const {
    for (int i = 0; i < 1000; ++i) {
      if (OnDisk() == bytes) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  testing_support::TempDir dir;
  std::filesystem::path path = dir / "out.bin";
  platform::HANDLE file = platform::INVALID_HANDLE_VALUE;
};

std::vector<uint8_t> Block(size_t n, uint8_t first) {
  std::vector<uint8_t> b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(first + i);
  return b;
}

TEST_F(FileWriterTest, GatheredWritesReachTheFileInOrderWithoutADrain) {
  FileWriter writer(file, 1 << 20, 100ms);
  std::vector<uint8_t> expected;
  for (uint8_t k = 0; k < 5; ++k) {
    const auto b = Block(1000, k);
    ASSERT_TRUE(writer.Write(b));
    expected.insert(expected.end(), b.begin(), b.end());
  }
  EXPECT_TRUE(LandsUnasked(expected));
  // A later write after the thread went back to sleep is gathered and written as well.
  const auto tail = Block(10, 7);
  ASSERT_TRUE(writer.Write(tail));
  expected.insert(expected.end(), tail.begin(), tail.end());
  EXPECT_TRUE(LandsUnasked(expected));
}

// A gather of an hour: only the two ways that cut it short can bring the bytes to the file.
TEST_F(FileWriterTest, DrainAndAHalfFullQueueDoNotWaitForTheGather) {
  FileWriter writer(file, 1000, 1h);
  const auto first = Block(100, 0);
  ASSERT_TRUE(writer.Write(first));
  auto drained = std::async(std::launch::async, [&] { return writer.Drain(); });
  ASSERT_EQ(drained.wait_for(10s), std::future_status::ready) << "Drain waited for the gather";
  EXPECT_TRUE(drained.get());
  EXPECT_EQ(OnDisk(), first);

  const auto half = Block(500, 1);
  ASSERT_TRUE(writer.Write(half));
  auto expected = first;
  expected.insert(expected.end(), half.begin(), half.end());
  EXPECT_TRUE(LandsUnasked(expected));
}

}  // namespace
