/*
 * Builds the effects dialog on a real clsDSP and checks traffic both ways: opening copies the
 * processor's settings into the sliders, and moving a slider writes the property back at once.
 * Settings live in the processor, not in the dialog, so they outlast it, and the processor must
 * outlive each dialog that refers to it. Controls are found by object name, which makes those
 * names part of what is tested. Further tests read the equalizer curve pixel by pixel and run the
 * modal ShowEx loop. Qt needs a QApplication before any of these widgets is created.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QSlider>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>

#include <memory>
#include <vector>

#include "platform/desktop/modDraw.h"
#include "effects/clsDSP.h"
#include "effects/frmFXOpts.h"
#include "platform/desktop/PictureBox.h"

namespace {

// Red sits in the lowest byte and blue in the third, so Rgb(24, 31, 44) is 24 + 7936 + 2883584 =
// 2891544. Components must stay within 0 to 255, or they would spill into the next byte.
constexpr uint32_t Rgb(int r, int g, int b) { return r + g * 256 + b * 65536; }

// A processor as the main window prepares it at startup.
std::unique_ptr<clsDSP> MainWindowProcessor(int32_t rate = 44100) {
  auto dsp = std::make_unique<clsDSP>();
  dsp->setSamplerate(rate);
  dsp->setChannels(2);
  return dsp;
}

// An unknown name records a failure and still returns null, so the test can go on; the caller
// decides whether to use the pointer.
QSlider* Slider(const QWidget& dialog, const QString& name) {
  auto* slider = dialog.findChild<QSlider*>(name);
  EXPECT_NE(slider, nullptr) << name.toStdString();
  return slider;
}

QString Text(const QWidget& dialog, const QString& name) {
  auto* label = dialog.findChild<QLabel*>(name);
  EXPECT_NE(label, nullptr) << name.toStdString();
  return label ? label->text() : QString();
}

// Names of all visible pages are joined, so two pages shown at once give a string that matches no
// single name, and no page gives an empty one. isVisibleTo asks whether a page would show if the
// dialog were shown, which works on a dialog that was never opened on screen.
QString VisiblePage(const frmFXOpts& dialog) {
  QString visible;
  for (const char* name : {"picReverb", "picShift", "picEQ", "picAmpl"}) {
    auto* page = dialog.findChild<QWidget*>(name);
    if (page && page->isVisibleTo(&dialog)) visible += QString::fromLatin1(name);
  }
  return visible;
}

// sendEvent delivers the press directly and returns after it was handled, so results can be
// checked on the next line and the event can live on the stack. No release is sent, which means
// the reset has to react to the press.
void RightClick(QWidget* widget) {
  const QPointF at(widget->width() / 2.0, widget->height() / 2.0);
  QMouseEvent press(QEvent::MouseButtonPress, at, widget->mapToGlobal(at), Qt::RightButton,
                    Qt::RightButton, Qt::NoModifier);
  QCoreApplication::sendEvent(widget, &press);
}

}  // namespace

TEST(frmFXOpts, OpensOnTheEchoPageWithTheProcessorsValues) {
  auto dsp = MainWindowProcessor();
  frmFXOpts dialog(*dsp, nullptr);
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("特效设置"));
  EXPECT_EQ(dialog.size(), QSize(439, 250));
  EXPECT_TRUE(dialog.windowFlags() & Qt::Tool);
  EXPECT_FALSE(dialog.windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(dialog.windowFlags() & Qt::WindowMaximizeButtonHint);

  QTabWidget* strip = dialog.strip();
  ASSERT_EQ(strip->count(), 4);
  const char* captions[] = {"回响", "周相移动", "均衡器", "放大器"};
  const char* keys[] = {"ECHO", "SHIFT", "EQ", "AMPL"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(strip->tabText(i), QString::fromUtf8(captions[i]));
    EXPECT_EQ(strip->tabBar()->tabData(i).toString(), QString::fromLatin1(keys[i]));
  }
  EXPECT_EQ(strip->currentIndex(), 0);
  EXPECT_EQ(VisiblePage(dialog), QStringLiteral("picReverb"));

  // Sliders hold whole numbers, so fractional properties are shown times ten: an EchoAmp of 0.4
  // stands at 4 and a sweep range of 4.0 at 40. Length, frequency and decibels are shown one to
  // one.
  const struct {
    const char* name;
    int value;
  } sliders[] = {{"sldReverbAmp", 4}, {"sldReverbLen", 100}, {"sldShDry", 10},    {"sldShWet", 10},
                 {"sldShFb", 5},      {"sldShSwpRate", 10},  {"sldShSwpRange", 40}, {"sldShFreq", 100},
                 {"sldAmplDB", 3}};
  for (const auto& s : sliders) {
    QSlider* slider = Slider(dialog, QString::fromLatin1(s.name));
    if (slider) {
      EXPECT_EQ(slider->value(), s.value) << s.name;
    }
  }
  EXPECT_EQ(Text(dialog, "lblAmplDB"), QStringLiteral("3 dB"));
  ASSERT_EQ(dialog.sldEQ().size(), 7u);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(Slider(dialog, QStringLiteral("sldEQ(%1)").arg(i))->value(), 0);
}

// Opening writes nothing that would reset a running effect: an echo in flight still returns.
TEST(frmFXOpts, OpeningLeavesTheRunningEffectsAlone) {
  auto dsp = MainWindowProcessor(22050);
  dsp->setEffectsUsed(clsDSP::EffectEcho);
  dsp->setEchoLength(10);  // 441 slots in stereo blocks
  std::vector<int16_t> block(100, 0);
  block[0] = 10000;
  dsp->ProcessSamples(block);
  { frmFXOpts dialog(*dsp, nullptr); }
  std::vector<int16_t> tail(400, 0);
  dsp->ProcessSamples(tail);
  // 100 samples went by before the dialog opened, so index 120 is sample 220, which is 22050 * 10
  // / 1000. Filling the sliders must not trigger their write-back, because writing EchoLength or
  // EchoAmp clears the line even when the value is the same.
  EXPECT_EQ(tail[120], 4000);
}

TEST(frmFXOpts, TabsShowTheirPages) {
  auto dsp = MainWindowProcessor();
  frmFXOpts dialog(*dsp, nullptr);
  const char* pages[] = {"picReverb", "picShift", "picEQ", "picAmpl"};
  // Every step differs from the tab before it, starting from 0, because Qt reports no change when
  // the current index is set again.
  for (int index : {2, 1, 3, 0, 2}) {
    dialog.strip()->setCurrentIndex(index);
    EXPECT_EQ(VisiblePage(dialog), QString::fromLatin1(pages[index])) << index;
  }
}

TEST(frmFXOpts, BandLabels) {
  const struct {
    int32_t rate;
    std::vector<const char*> captions;
  } cases[] = {
      {44100, {"80 Hz", "191 Hz", "455 Hz", "1 kHz", "2 kHz", "6 kHz", "14 kHz"}},
      {11025, {"80 Hz", "151 Hz", "287 Hz", "542 Hz", "1 kHz", "1 kHz", "3 kHz"}},
  };
  for (const auto& c : cases) {
    auto dsp = MainWindowProcessor(c.rate);
    frmFXOpts dialog(*dsp, nullptr);
    for (int i = 0; i < 7; ++i)
      EXPECT_EQ(Text(dialog, QStringLiteral("lblEQID(%1)").arg(i)), QString::fromUtf8(c.captions[i]))
          << c.rate << " band " << i;
  }
  // Values above 1000 switch to kHz and drop the fraction, so 1942 reads 1 kHz and 14700 reads 14
  // kHz, while exactly 1000 stays in Hz. Two neighbouring bands can therefore carry the same
  // caption, as at 11025 Hz.
  const struct {
    int32_t hz;
    const char* caption;
  } captions[] = {{80, "80 Hz"}, {999, "999 Hz"}, {1000, "1000 Hz"}, {1001, "1 kHz"},
                  {1942, "1 kHz"}, {2000, "2 kHz"}, {14700, "14 kHz"}, {32000, "32 kHz"}};
  for (const auto& c : captions) EXPECT_EQ(frmFXOpts::BandCaption(c.hz), QString::fromUtf8(c.caption));
}

// Sliders shown times ten are divided by ten on the way back, so 15 becomes 1.5. Band sliders are
// inverted: -7 writes +7 dB, since the smaller values are at the upper end. Each value differs
// from the slider's starting position, because QSlider signals nothing when it is set to the value
// it already has.
TEST(frmFXOpts, EverySliderWritesItsProperty) {
  const struct {
    const char* slider;
    int value;
    float (*read)(const clsDSP&);
    float expected;
  } cases[] = {
      {"sldShSwpRate", 15, [](const clsDSP& d) { return d.PhaseShiftSweepRate(); }, 1.5f},
      {"sldShFreq", -10, [](const clsDSP& d) { return d.PhaseShiftFrequency(); }, -10.0f},
      {"sldShSwpRange", 55, [](const clsDSP& d) { return d.PhaseShiftSweepRange(); }, 5.5f},
      {"sldShDry", -3, [](const clsDSP& d) { return d.PhaseShiftDry(); }, -0.3f},
      {"sldShWet", 2, [](const clsDSP& d) { return d.PhaseShiftWet(); }, 0.2f},
      {"sldShFb", -9, [](const clsDSP& d) { return d.PhaseShiftFeedback(); }, -0.9f},
      {"sldReverbAmp", 7, [](const clsDSP& d) { return d.EchoAmp(); }, 0.7f},
      {"sldReverbLen", 250, [](const clsDSP& d) { return float(d.EchoLength()); }, 250.0f},
      {"sldAmplDB", -5, [](const clsDSP& d) { return float(d.AmplifyDB()); }, -5.0f},
      {"sldEQ(4)", -7, [](const clsDSP& d) { return d.EqualizerBandGainDB(4); }, 7.0f},
  };
  for (const auto& c : cases) {
    auto dsp = MainWindowProcessor();
    frmFXOpts dialog(*dsp, nullptr);
    QSlider* slider = Slider(dialog, QString::fromLatin1(c.slider));
    ASSERT_NE(slider, nullptr);
    slider->setValue(c.value);
    EXPECT_EQ(c.read(*dsp), c.expected) << c.slider;
  }
  auto dsp = MainWindowProcessor();
  frmFXOpts dialog(*dsp, nullptr);
  Slider(dialog, "sldAmplDB")->setValue(-5);
  EXPECT_EQ(Text(dialog, "lblAmplDB"), QStringLiteral("-5 dB"));
}

TEST(frmFXOpts, BandSliderRedrawsAndRightClickResets) {
  auto dsp = MainWindowProcessor();
  frmFXOpts dialog(*dsp, nullptr);
  QSlider* band2 = Slider(dialog, "sldEQ(2)");
  band2->setValue(band2->minimum());  // the top end
  EXPECT_EQ(dsp->EqualizerBandGainDB(2), 12.0f);
  // Curve heights count downwards from the top: 12 dB is 0 and 0 dB is half the height. The
  // neighbouring point must stay in the middle, so a band moves its own point and no other.
  EXPECT_EQ(dialog.CurvePoints()[2].y(), 0.0) << "third point on the top edge";
  const double h = std::nearbyint(dialog.picEQAmp()->ScaleHeight());
  EXPECT_EQ(dialog.CurvePoints()[1].y(), h / 2);

  RightClick(band2);
  EXPECT_EQ(band2->value(), 0);
  EXPECT_EQ(dsp->EqualizerBandGainDB(2), 0.0f);
  EXPECT_EQ(dialog.CurvePoints()[2].y(), h / 2);

  // Already at 0 dB: still a write (which redesigns the bands), no change of value.
  RightClick(band2);
  EXPECT_EQ(dsp->EqualizerBandGainDB(2), 0.0f);
}

// The first dialog is gone before the second is built, so whatever the second one shows was read
// from the processor. The chosen tab is not among those settings: the first dialog was left on the
// equalizer, and the second opens on the echo page again.
TEST(frmFXOpts, ReopeningShowsTheSettingsWithoutDuplicatedBands) {
  auto dsp = MainWindowProcessor();
  {
    frmFXOpts first(*dsp, nullptr);
    first.strip()->setCurrentIndex(2);
    Slider(first, "sldEQ(1)")->setValue(5);
    Slider(first, "sldShFb")->setValue(-2);
  }
  frmFXOpts second(*dsp, nullptr);
  EXPECT_EQ(VisiblePage(second), QStringLiteral("picReverb"));
  const auto bands = second.findChildren<QSlider*>(QRegularExpression(QStringLiteral("^sldEQ\\(")));
  EXPECT_EQ(bands.size(), 7);
  const auto labels = second.findChildren<QLabel*>(QRegularExpression(QStringLiteral("^lblEQID\\(")));
  EXPECT_EQ(labels.size(), 7);
  // The sign is turned twice on this round trip: slider 5 wrote a gain of -5 dB, and reading it
  // back gives 5.
  EXPECT_EQ(Slider(second, "sldEQ(1)")->value(), 5);
  EXPECT_EQ(Slider(second, "sldShFb")->value(), -2);
  // Band sliders stand side by side, none on top of another.
  for (int i = 1; i < 7; ++i)
    EXPECT_EQ(second.sldEQ()[i]->x() - second.sldEQ()[i - 1]->x(), second.sldEQ()[0]->width() + 20);
}

// All bands at 0 dB: an amber line at half the height from the first band line to the last.
TEST(frmFXOpts, FlatBandsDrawAHorizontalAmberLine) {
  auto dsp = MainWindowProcessor();
  frmFXOpts dialog(*dsp, nullptr);
  platform::PictureBox* pic = dialog.picEQAmp();
  const int h = static_cast<int>(std::nearbyint(pic->ScaleHeight()));
  const int w = static_cast<int>(std::nearbyint(pic->ScaleWidth()));
  // The height of 19 puts the 0 dB level at 9.5, which is drawn in pixel row 9.
  const int mid = static_cast<int>(std::nearbyint(h / 2.0 - 0.5));
  const auto& points = dialog.CurvePoints();
  const int first = static_cast<int>(points.front().x()), last = static_cast<int>(points.back().x());
  const uint32_t amber =
      static_cast<uint32_t>(modDraw::GradientColor(float(h), float(mid), Rgb(188, 34, 1), Rgb(225, 168, 34), Rgb(0, 204, 0)));
  // The pixel checks below rely on this exact geometry, so a different size ends the test here
  // rather than producing thousands of failed comparisons.
  ASSERT_EQ(h, 19);
  ASSERT_EQ(w, 177);
  ASSERT_EQ(first, 20);
  ASSERT_EQ(last, 164);
  EXPECT_GT(amber & 255, (amber >> 8) & 255) << "reddish yellow";
  EXPECT_GT((amber >> 8) & 255, (amber >> 16) & 255);

  auto isBandColumn = [&](int x) {
    for (const auto& p : points)
      if (static_cast<int>(p.x()) == x) return true;
    return false;
  };
  // Every pixel is checked, so stray drawing fails as well as missing drawing. The curve is tested
  // first because it lies over the band lines. It stops one pixel short of the last band, so at x
  // = 164 the band line itself shows in row 9. Band lines keep two rows free at the top and
  // bottom. The pixel right below the start of the curve is left unchecked.
  for (int x = 0; x < w; ++x) {
    for (int y = 0; y < h; ++y) {
      const uint32_t pixel = pic->Point(x, y);
      if (y == mid && x >= first && x < last) {
        EXPECT_EQ(pixel, amber) << x << "," << y;
      } else if (isBandColumn(x) && y >= 2 && y < h - 2) {
        if (!(x == first && y == mid + 1)) {
          EXPECT_EQ(pixel, Rgb(94, 88, 66)) << x << "," << y;
        }
      } else {
        EXPECT_EQ(pixel, Rgb(24, 31, 44)) << x << "," << y;
      }
    }
  }
}

TEST(frmFXOpts, ShowExIsModalAndReturnsWhenClosed) {
  auto dsp = MainWindowProcessor();
  QWidget owner;
  owner.show();
  bool sawDialog = false, tickDuringDialog = false;
  QTimer tick;
  // ShowEx doesn't return until the dialog closes, so the closing has to come from inside its
  // event loop. The timer looks for the active modal widget every 20 ms and closes it once its
  // object name matches; with another name the call would not come back. The flags are captured by
  // reference and declared before the timer, so they outlive it.
  QObject::connect(&tick, &QTimer::timeout, [&] {
    if (auto* modal = QApplication::activeModalWidget()) {
      tickDuringDialog = true;
      if (modal->objectName() == QStringLiteral("frmFXOpts")) {
        sawDialog = true;
        modal->close();
      }
    }
  });
  tick.start(20);
  frmFXOpts::ShowEx(*dsp, &owner);
  EXPECT_TRUE(sawDialog);
  EXPECT_TRUE(tickDuringDialog) << "events keep flowing while the dialog is open";
}
