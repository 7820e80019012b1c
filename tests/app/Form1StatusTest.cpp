// The display tick through the real main window: idle texts, and while recording the status
// texts, the views and the meters of the block the window holds.
// Before any Qt header: the capture headers use a member named like Qt's `slots` keyword.
#include "capture/WaveInRecorder.h"
#include "encoding/EncoderWAV.h"
// clang-format off
#include "app/Form1.h"
// clang-format on

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QTimer>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <atomic>
#include <filesystem>
#include <thread>

#include "app/take/RecordingWatch.h"
#include "app/window/StatusDisplay.h"
#include "platform/desktop/modDraw.h"
#include "platform/desktop/PictureBox.h"
#include "tests/app/Form1Support.h"
#include "tests/capture/CaptureTestSupport.h"
#include "tests/common/TestSupport.h"

using testing_support::MessageBoxRecorder;
using testing_support::PumpFor;
using testing_support::PumpUntil;
using testing_support::TempDir;

namespace {

const bool kAlsaConfig = capture_test::UseAlsaTestConfig();
QString Q(const char* utf8) { return QString::fromUtf8(utf8); }

// A stereo tone, left at half scale and right at a quarter.
std::vector<int16_t> Tone(size_t frames) {
  const double pi = 4.0 * std::atan(1.0);
  std::vector<int16_t> s(frames * 2);
  for (size_t i = 0; i < frames; ++i) {
    const double v = std::sin(2.0 * pi * 1000.0 * static_cast<double>(i) / 44100.0);
    s[2 * i] = static_cast<int16_t>(std::nearbyint(16384.0 * v));
    s[2 * i + 1] = static_cast<int16_t>(std::nearbyint(8192.0 * v));
  }
  return s;
}

class Form1StatusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kAlsaConfig);
    // This thread holds the device's buffers while the test works; on a busy machine the device
    // may overrun meanwhile: a real loss, reported as one, and not what these tests look at.
    boxes.ignore = [](const platform::MessageBoxRequest& box) { return box.text.rfind("录音中有", 0) == 0; };
    capture_test::UseFixture(dir / "fixture.raw", Tone(1 << 19));
    window = std::make_unique<form1_test::TestWindow>();
    form = window->form.get();
    ASSERT_TRUE(window->ChooseDevice(capture_test::kFileDeviceName));
    window->ChoosePath(file);
  }
  template <typename T>
  T* W(const char* name) {
    return window->W<T>(name);
  }
  void Record() {
    form->clsEncoder().setBeforeWriteForTesting([this] {
      while (held) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    W<QPushButton>("cmdDo")->click();
    ASSERT_EQ(W<QPushButton>("cmdDo")->text(), Q("停止录音"));
    ASSERT_TRUE(PumpUntil([&] {
      std::error_code ec;
      return std::filesystem::file_size(file, ec) >= 100000 && !ec;
    }));
  }
  // Width of the bar in a meter's client area, checking that it has the colour of `level`.
  int BarWidth(const char* meter, float level) {
    auto* box = W<platform::PictureBox>(meter);
    const auto colour =
        static_cast<platform::COLORREF>(modDraw::GradientColor(1.0f, level, 65280, 2271457, 255));
    int width = 0;
    while (width < box->image().width() && box->Point(width, 4) == colour) ++width;
    return width;
  }
  static int Peak(const std::vector<int16_t>& block, size_t first, size_t step) {
    int peak = 0;
    for (size_t i = first; i < block.size(); i += step) peak = std::max(peak, std::abs(int{block[i]}));
    return std::max(peak, 1);
  }

  MessageBoxRecorder boxes;
  std::atomic<bool> held{false};  // the writer's thread waits while set
  TempDir dir;
  std::filesystem::path file = dir / "take.wav";
  std::unique_ptr<form1_test::TestWindow> window;
  Form1* form = nullptr;
};

TEST_F(Form1StatusTest, TextsViewsAndMetersWhileRecordingAndIdle) {
  PumpFor(std::chrono::milliseconds(60));
  EXPECT_EQ(form->sbarPanelText(1), Q("文件大小: 0 Bytes"));
  EXPECT_EQ(form->sbarPanelText(2), Q("长度: 0:00"));

  Record();
  // Captured buffers are handled on this thread, so nothing changes between the tick and the
  // checks below.
  // The writer's thread holds still meanwhile, so the file on disk is what the tick saw.
  held = true;
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // a write under way ends
  for (int i = 0; i < 3; ++i) form->tmrVis_Timer();
  const auto size = std::filesystem::file_size(file);
  EXPECT_EQ(form->sbarPanelText(1),
            Q("文件大小: ") + QString::fromStdString(StatusDisplay::SizeText(static_cast<double>(size))));
  EXPECT_EQ(form->sbarPanelText(2),
            Q("长度: ") + QString::fromStdString(StatusDisplay::LengthText(form->lngElapsedMS())));
  EXPECT_GT(form->lngElapsedMS(), 0);
  held = false;

  // Three ticks on one block: each meter shows that block's channel peak.
  const std::vector<int16_t> block = form->intBlock();
  const float left = static_cast<float>(Peak(block, 0, 2)) / 32768.0f;
  const float right = static_cast<float>(Peak(block, 1, 2)) / 32768.0f;
  EXPECT_NEAR(left, 0.5f, 0.001f);
  EXPECT_EQ(BarWidth("picVUL", left), static_cast<int>(std::nearbyint(246.0 * left)));
  EXPECT_EQ(BarWidth("picVUR", right), static_cast<int>(std::nearbyint(246.0 * right)));

  // The waveform leaves the middle row and the spectrum shows bars.
  auto* picAmpl = W<platform::PictureBox>("picAmpl");
  auto* picFreq = W<platform::PictureBox>("picFreq");
  int offMid = 0;
  int bars = 0;
  for (int x = 0; x < 99; ++x)
    for (int y = 0; y < 18; ++y) {
      offMid += y != 9 && picAmpl->Point(x, y) == 0xFFFFFFu;
      bars += picFreq->Point(x, y) != 0u;
    }
  EXPECT_GT(offMid, 20);
  EXPECT_GT(bars, 0);

  // Stopped: the idle texts, whatever the recording was; the pictures stay.
  W<QPushButton>("cmdDo")->click();
  const QImage meter = W<platform::PictureBox>("picVUL")->image().copy();
  form->tmrVis_Timer();
  EXPECT_EQ(form->sbarPanelText(1), Q("文件大小: 0 Bytes"));
  EXPECT_EQ(form->sbarPanelText(2), Q("长度: 0:00"));
  EXPECT_EQ(W<platform::PictureBox>("picVUL")->image(), meter);
  EXPECT_TRUE(boxes.boxes.empty()) << boxes.boxes.front().text;
}

TEST_F(Form1StatusTest, MonoShowsTheSameLevelOnBothMeters) {
  // Switching to mono offers the format chooser; take what it proposes.
  QTimer chooser;
  QObject::connect(&chooser, &QTimer::timeout, [] {
    if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) dialog->accept();
  });
  chooser.start(10);
  W<QCheckBox>("chkStereo")->setChecked(false);
  chooser.stop();
  Record();
  for (int i = 0; i < 3; ++i) form->tmrVis_Timer();
  const float level = static_cast<float>(Peak(form->intBlock(), 0, 1)) / 32768.0f;
  EXPECT_GT(BarWidth("picVUL", level), 100);
  EXPECT_EQ(BarWidth("picVUL", level), BarWidth("picVUR", level));
  EXPECT_EQ(W<platform::PictureBox>("picVUL")->image(), W<platform::PictureBox>("picVUR")->image());
  W<QPushButton>("cmdDo")->click();
}

// The panels keep their sizes: a text too long for its panel shows its notes in brief words, cut
// short should they still not fit, and each panel's tool tip holds its whole text. A second source
// chosen while idle is shown at once.
TEST_F(Form1StatusTest, NotesFitThePanelsAndTheirTipsHoldTheWholeText) {
  auto* sizePanel = W<QLabel>("sbarPanel1");
  const auto fits = [](const QLabel& panel) {
    return panel.fontMetrics().horizontalAdvance(panel.text()) <= panel.contentsRect().width();
  };
  // Little space left: about no minutes at the take's pace.
  form->recordingWatch().setFreeSpaceQueryForTesting([](const std::string&) -> int64_t { return 1000; });
  Record();
  ASSERT_TRUE(PumpUntil([&] { return sizePanel->toolTip().endsWith(Q(" (剩余空间约 0 分钟)")); }))
      << sizePanel->toolTip().toStdString();
  EXPECT_TRUE(sizePanel->text().endsWith(Q(" (空间余0分钟)"))) << sizePanel->text().toStdString();
  EXPECT_TRUE(fits(*sizePanel)) << sizePanel->text().toStdString();
  W<QPushButton>("cmdDo")->click();

  // A second source of a long name, chosen while idle, follows the size.
  form1_test::OnNextDialog([](QDialog& dialog) {
    auto* second = dialog.findChild<QComboBox*>(QStringLiteral("cboSecond"));
    second->setCurrentIndex(second->findText(QString::fromUtf8(capture_test::kNoMuxDeviceName)));
    dialog.accept();
  });
  W<QAction>("mnuSecondSource")->trigger();
  const QString whole = Q("文件大小: 0 Bytes + ") + QString::fromUtf8(capture_test::kNoMuxDeviceName);
  EXPECT_EQ(sizePanel->toolTip(), whole);
  EXPECT_TRUE(fits(*sizePanel)) << sizePanel->text().toStdString();
  EXPECT_TRUE(sizePanel->text().startsWith(Q("文件大小: 0 Bytes +Vemorra"))) << sizePanel->text().toStdString();
}

}  // namespace
