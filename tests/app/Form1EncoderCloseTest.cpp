// How the main window meets an encoder that could not complete the file at stop.
#include <QComboBox>
#include <QPushButton>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/Form1.h"
#include "encoding/EncoderWAV.h"
#include "platform/codecs/AcmFormatTable.h"
#include "platform/system/WinTypes.h"
#include "platform/system/AppInfo.h"
#include "platform/system/Files.h"
#include "tests/app/Form1Support.h"
#include "tests/capture/CaptureTestSupport.h"
#include "tests/common/TestSupport.h"

using form1_test::ChooseDevice;
using form1_test::Control;
using form1_test::Q;
using testing_support::MessageBoxRecorder;
using testing_support::PumpUntil;
using testing_support::TempDir;

namespace {

constexpr char kCloseChild[] = "VEMORRA_CLOSE_ERROR_CHILD";

// MPEG Layer-3 holds output back until the end, so the close itself has to write.
std::vector<uint8_t> Mp3Record() {
  for (const auto& f : platform::EnumerateAcmFormats(platform::MakePCMFormat(44100, 2, 16)))
    if (reinterpret_cast<const platform::WAVEFORMATEX*>(f.record.data())->wFormatTag == platform::WAVE_FORMAT_MPEGLAYER3)
      return f.record;
  return {};
}

}  // namespace

// Runs in the child of FullDiskAtStopIsReported: records, then the disk fills just before stop.
TEST(Form1CloseError, Child) {
  const char* path = std::getenv(kCloseChild);
  if (path == nullptr) GTEST_SKIP() << "runs in the child of FullDiskAtStopIsReported";
  ASSERT_TRUE(capture_test::UseAlsaTestConfig());
  MessageBoxRecorder boxes;
  boxes.ignore = testing_support::IsGapNotice;
  Form1 form;
  form.setFileDialog([&](QWidget*, const QString&) { return QString::fromUtf8(path); });
  ASSERT_TRUE(ChooseDevice(form, capture_test::kFileDeviceName));
  Control<QPushButton>(form, "cmdBrowse")->click();
  const auto mp3 = Mp3Record();
  ASSERT_FALSE(mp3.empty());
  form.clsEncoder().SetFormat(mp3.data(), static_cast<int32_t>(mp3.size()), "mp3", "MPEG Layer-3");

  auto* cmdDo = Control<QPushButton>(form, "cmdDo");
  cmdDo->click();
  ASSERT_EQ(cmdDo->text(), Q("停止录音"));
  ASSERT_TRUE(PumpUntil([&] { return platform::FileLength(path) > 20000; }));
  // No event runs between the limit and the stop, so only the close meets the full disk.
  const auto size = static_cast<rlim_t>(platform::FileLength(path));
  rlimit limit{size + 5, size + 5};
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  cmdDo->click();
  EXPECT_EQ(cmdDo->text(), Q("开始录音"));
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].text, "Write error (no disk space left?)!");
  EXPECT_EQ(boxes.boxes[0].title, platform::AppTitle());
}

TEST(Form1CloseError, FullDiskAtStopIsReported) {
  if (std::getenv(kCloseChild)) GTEST_SKIP();
  TempDir dir;
  const auto file = dir / "stop.wav";
  capture_test::UseFixture(dir / "fixture.raw", capture_test::MakeFixtureSamples(1 << 20));
  EXPECT_EQ(form1_test::RunChildTest("Form1CloseError.Child", kCloseChild, file), 0) << "the child's checks failed";
  auto wav = form1_test::ReadWav(file);
  ASSERT_TRUE(wav);
  EXPECT_EQ(wav->formatTag, platform::WAVE_FORMAT_MPEGLAYER3);
  EXPECT_EQ(wav->riffSize, std::filesystem::file_size(file) - 8);
}
