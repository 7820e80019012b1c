/*
 * Runs a modal dialog of sliders that work directly on a clsDSP held by reference, so there is no
 * OK or Cancel step and a change takes effect as the slider moves. The constructor builds the tab
 * strip and its pages, then loads the slider positions from the processor with signals blocked, so
 * that loading them does not fire the handlers. From then on a moved slider calls its setter
 * through valueChanged, and an equalizer slider also redraws the curve. The equalizer sliders run
 * upside down: each holds the negated gain of its band.
 */
#include "effects/frmFXOpts.h"

#include <QEvent>
#include <QFont>
#include <QLabel>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <QSlider>
#include <QTabBar>
#include <QTabWidget>

#include <cmath>

#include "platform/desktop/modDraw.h"
#include "effects/clsDSP.h"
#include "platform/system/AppInfo.h"
#include "platform/desktop/PictureBox.h"

namespace {

using platform::COLORREF;

// Red goes into the lowest byte, then green, then blue: Rgb(0, 204, 0) is 204 * 256 = 52224.
constexpr COLORREF Rgb(int red, int green, int blue) { return red + green * 256 + blue * 65536; }

constexpr COLORREF kCurveBack = Rgb(24, 31, 44);
constexpr COLORREF kBandLine = Rgb(94, 88, 66);
constexpr COLORREF kCurveStart = Rgb(167, 158, 131);
constexpr int32_t kCurveTop = Rgb(188, 34, 1);
constexpr int32_t kCurveMiddle = Rgb(225, 168, 34);
constexpr int32_t kCurveBottom = Rgb(0, 204, 0);

// Values read from the processor become slider positions: nearest, halves to even.
int SliderPosition(double v) { return static_cast<int>(std::nearbyint(v)); }

QFont Tahoma(double points) {
  QFont font(QStringLiteral("Tahoma"));
  font.setPointSizeF(points);
  return font;
}

// Labels are placed by hand, without a layout, so each is sized to its text here. A caller that
// later changes the font or the text has to call adjustSize() again.
QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, int x, int y) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QString::fromLatin1(name));
  label->move(x, y);
  label->adjustSize();
  return label;
}

// The range is set before the caller connects valueChanged, and that order matters: a new slider
// stands at 0, so a range such as 30..60 moves it to 30, and a handler already connected would
// write that into the processor.
QSlider* MakeSlider(QWidget* parent, const char* name, Qt::Orientation orientation, QRect geometry,
                    int minimum, int maximum, QSlider::TickPosition ticks) {
  auto* slider = new QSlider(orientation, parent);
  slider->setObjectName(QString::fromLatin1(name));
  slider->setGeometry(geometry);
  slider->setRange(minimum, maximum);
  slider->setSingleStep(1);
  slider->setPageStep(5);
  slider->setTickPosition(ticks);
  slider->setTickInterval(1);
  return slider;
}

// The pages are children of the dialog, not of the tab widget, and share one rectangle inside the
// strip. strip_Click decides which of them shows.
QWidget* MakePage(QWidget* parent, const char* name) {
  auto* page = new QWidget(parent);
  page->setObjectName(QString::fromLatin1(name));
  page->setGeometry(13, 32, 415, 206);
  return page;
}

// Copied controls are named in the form of the first one: "sldEQ" and 3 give "sldEQ(3)".
QString ArrayName(const char* name, int index) {
  return QStringLiteral("%1(%2)").arg(QString::fromLatin1(name)).arg(index);
}

}  // namespace

// `dsp` is kept by reference and must outlive the dialog. The controls have to exist before the
// loading steps at the end, which use them without checking for null.
frmFXOpts::frmFXOpts(clsDSP& dsp, QWidget* owner) : QDialog(owner), dsp_(dsp) {
  setObjectName(QStringLiteral("frmFXOpts"));
  setWindowTitle(tr("特效设置"));
  // A fixed tool window: small title bar with only a close box, no task-bar entry.
  setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setFixedSize(439, 250);

  strip_ = new QTabWidget(this);
  strip_->setObjectName(QStringLiteral("strip"));
  strip_->setGeometry(6, 7, 427, 236);
  const struct {
    const char* key;
    const char* caption;
  } tabs[] = {{"ECHO", QT_TR_NOOP("回响")}, {"SHIFT", QT_TR_NOOP("周相移动")}, {"EQ", QT_TR_NOOP("均衡器")},
               {"AMPL", QT_TR_NOOP("放大器")}};
  // The tabs get empty widgets, since the real pages lie over the strip. The key stored with each
  // tab lets strip_Click recognise it whatever language the caption is in.
  for (const auto& tab : tabs) {
    const int index = strip_->addTab(new QWidget, tr(tab.caption));
    strip_->tabBar()->setTabData(index, QString::fromLatin1(tab.key));
  }

  picReverb_ = MakePage(this, "picReverb");
  picShift_ = MakePage(this, "picShift");
  picEQ_ = MakePage(this, "picEQ");
  picAmpl_ = MakePage(this, "picAmpl");
  BuildEchoPage();
  BuildShiftPage();
  BuildEqualizerPage();
  BuildAmplifierPage();

  // Opening: fresh curve points, the first page, every value from the processor.
  curvePoints_.assign(dsp_.EqualizerBands(), QPointF());
  strip_->setCurrentIndex(0);
  // Called by hand because the signal is not connected yet; it hides all pages but the first.
  strip_Click(0);
  ReadSettings();
  // ReadSettings moved this slider silently, so its handler runs here to fill in the dB text. It
  // also sets the processor to the slider's value, which is held to -12..12.
  sldAmplDB_Change();
  // Needs curvePoints_ to be sized already: without points the curve drawing returns at once.
  LayoutEqualizer();

  connect(strip_, &QTabWidget::currentChanged, this, &frmFXOpts::strip_Click);
}

// The dialog lives on the stack and is gone once exec() returns. Nothing is left to apply then, as
// the sliders have already written their values.
void frmFXOpts::ShowEx(clsDSP& dsp, QWidget* owner) {
  frmFXOpts dialog(dsp, owner);
  dialog.exec();
}

// 1000 still reads "1000 Hz"; above that the integer division drops the rest, so 2500 reads "2
// kHz".
QString frmFXOpts::BandCaption(int32_t hz) {
  if (hz <= 1000) return QStringLiteral("%1 Hz").arg(hz);
  return QStringLiteral("%1 kHz").arg(hz / 1000);
}

void frmFXOpts::BuildEchoPage() {
  MakeLabel(picReverb_, "lblReverbLen", tr("长度 (毫秒):"), 52, 28);
  sldReverbLen_ = MakeSlider(picReverb_, "sldReverbLen", Qt::Horizontal, QRect(118, 26, 241, 27), 1,
                             1000, QSlider::NoTicks);
  MakeLabel(picReverb_, "lbl1ms", QStringLiteral("1 ms"), 125, 51);
  MakeLabel(picReverb_, "lbl1000ms", QStringLiteral("1000 ms"), 310, 51);
  MakeLabel(picReverb_, "lblReverbFactor", tr("音效增强:"), 52, 79);
  sldReverbAmp_ = MakeSlider(picReverb_, "sldReverbAmp", Qt::Horizontal, QRect(118, 78, 241, 27), 1, 9,
                             QSlider::TicksBelow);

  connect(sldReverbLen_, &QSlider::valueChanged, this, [this](int v) { dsp_.setEchoLength(v); });
  // The slider holds tenths: position 4 becomes 0.4, and its range 1..9 stays within the limits of
  // setEchoAmp.
  connect(sldReverbAmp_, &QSlider::valueChanged, this,
          [this](int v) { dsp_.setEchoAmp(static_cast<float>(v / 10.0)); });
}

void frmFXOpts::BuildShiftPage() {
  // One row per slider of the page. `slider` points at the dialog's field to fill in and `write`
  // is the setter to drive, so one loop can build and connect them all.
  struct Row {
    QSlider** slider;
    const char* name;
    const char* label;
    const char* caption;
    int y, minimum, maximum;
    void (clsDSP::*write)(float);
    bool tenths;  // the slider holds tenths of the property
  };
  // With `tenths` set, the sweep range's 30..60 means 3.0..6.0; the frequency slider passes its
  // whole numbers on unchanged.
  const Row rows[] = {
      {&sldShDry_, "sldShDry", "lblShDry", "Dry:", 17, -10, 10, &clsDSP::setPhaseShiftDry, true},
      {&sldShWet_, "sldShWet", "lblShWet", "Wet:", 38, -10, 10, &clsDSP::setPhaseShiftWet, true},
      {&sldShFb_, "sldShFb", "lblShFb", QT_TR_NOOP("回放:"), 59, -9, 9, &clsDSP::setPhaseShiftFeedback, true},
      {&sldShSwpRate_, "sldShSwpRate", "lblSwpRt", QT_TR_NOOP("扫描速度:"), 80, 1, 15, &clsDSP::setPhaseShiftSweepRate, true},
      {&sldShSwpRange_, "sldShSwpRange", "lblShSwpRange", QT_TR_NOOP("扫描范围:"), 101, 30, 60,
       &clsDSP::setPhaseShiftSweepRange, true},
      {&sldShFreq_, "sldShFreq", "lblShFreq", QT_TR_NOOP("频率:"), 122, -10, 150, &clsDSP::setPhaseShiftFrequency, false},
  };
  for (const Row& row : rows) {
    MakeLabel(picShift_, row.label, tr(row.caption), 18, row.y);
    QSlider* slider = MakeSlider(picShift_, row.name, Qt::Horizontal, QRect(102, row.y, 275, 18),
                                 row.minimum, row.maximum, QSlider::NoTicks);
    *row.slider = slider;
    // Copied out of the row because the lambda outlives `rows`, which ends with this function.
    const auto write = row.write;
    const bool tenths = row.tenths;
    connect(slider, &QSlider::valueChanged, this, [this, write, tenths](int v) {
      (dsp_.*write)(static_cast<float>(tenths ? v / 10.0 : static_cast<double>(v)));
    });
  }
  MakeLabel(picShift_, "lblShWeb", QString::fromStdString(platform::SupportUrl()), 30, 160);
}

void frmFXOpts::BuildEqualizerPage() {
  QLabel* range = MakeLabel(picEQ_, "lbl12DB", QStringLiteral("[-12;12] dB"), 30, 20);
  range->setFont(Tahoma(6.75));
  range->adjustSize();

  picEQAmp_ = new platform::PictureBox(picEQ_);
  picEQAmp_->setObjectName(QStringLiteral("picEQAmp"));
  picEQAmp_->setGeometry(129, 15, 181, 23);
  picEQAmp_->setAutoRedraw(true);

  // The first band's slider and label; the others are copies made when the dialog opens.
  QSlider* first = MakeSlider(picEQ_, "sldEQ(0)", Qt::Vertical, QRect(10, 55, 35, 101), -12, 12,
                              QSlider::TicksBothSides);
  // Minimum at the top, so that moving a band up raises it.
  first->setInvertedAppearance(true);
  // Reverses the response to keys and wheel as well, to go with the reversed scale.
  first->setInvertedControls(true);
  // The dialog watches the slider for right clicks, which eventFilter turns into a reset to 0 dB.
  first->installEventFilter(this);
  connect(first, &QSlider::valueChanged, this, [this] { sldEQ_Change(0); });
  sldEQ_.push_back(first);

  QLabel* label = MakeLabel(picEQ_, "lblEQID(0)", QString(), 24, 155);
  label->setFont(Tahoma(8.25));
  label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  lblEQID_.push_back(label);
}

void frmFXOpts::BuildAmplifierPage() {
  QLabel* by = MakeLabel(picAmpl_, "lblAmplBy", tr("增强:"), 39, 35);
  by->setFont(Tahoma(8.25));
  by->adjustSize();
  sldAmplDB_ = MakeSlider(picAmpl_, "sldAmplDB", Qt::Horizontal, QRect(104, 35, 246, 26), -12, 12,
                          QSlider::TicksBelow);
  // Starts empty; sldAmplDB_Change writes the text and sizes the label to it.
  lblAmplDB_ = MakeLabel(picAmpl_, "lblAmplDB", QString(), 366, 35);
  lblAmplDB_->setFont(Tahoma(8.25));
  lblAmplDB_->setAlignment(Qt::AlignRight | Qt::AlignTop);
  connect(sldAmplDB_, &QSlider::valueChanged, this, [this] { sldAmplDB_Change(); });
}

// Picks the page by the tab's key, not by its position. An index without a tab, such as -1, yields
// an empty key and leaves the pages as they are.
void frmFXOpts::strip_Click(int index) {
  const QString key = strip_->tabBar()->tabData(index).toString();
  QWidget* page = key == QLatin1String("ECHO")    ? picReverb_
                  : key == QLatin1String("SHIFT") ? picShift_
                  : key == QLatin1String("EQ")    ? picEQ_
                  : key == QLatin1String("AMPL")  ? picAmpl_
                                                  : nullptr;
  if (!page) return;
  for (QWidget* p : {picReverb_, picShift_, picEQ_, picAmpl_}) p->setVisible(p == page);
  page->raise();
}

// Slider positions from the processor; setting them this way writes nothing back.
void frmFXOpts::ReadSettings() {
  // The sliders that hold tenths need the value times 10. Rounding to nearest matters here: 0.9f
  // lies just below 0.9, so the product is about 8.9999998, and cutting it off would show 8
  // instead of 9.
  const struct {
    QSlider* slider;
    double value;
  } positions[] = {
      {sldReverbAmp_, dsp_.EchoAmp() * 10.0},
      {sldReverbLen_, static_cast<double>(dsp_.EchoLength())},
      {sldShDry_, dsp_.PhaseShiftDry() * 10.0},
      {sldShWet_, dsp_.PhaseShiftWet() * 10.0},
      {sldShFb_, dsp_.PhaseShiftFeedback() * 10.0},
      {sldShFreq_, static_cast<double>(dsp_.PhaseShiftFrequency())},
      {sldShSwpRange_, dsp_.PhaseShiftSweepRange() * 10.0},
      {sldShSwpRate_, dsp_.PhaseShiftSweepRate() * 10.0},
      {sldAmplDB_, static_cast<double>(dsp_.AmplifyDB())},
  };
  for (const auto& p : positions) {
    // Without the blocker the connected handlers would write the rounded position back: an echo
    // factor of 0.44 goes to position 4 and would return as 0.4.
    const QSignalBlocker quiet(p.slider);
    p.slider->setValue(SliderPosition(p.value));
  }
}

void frmFXOpts::sldAmplDB_Change() {
  dsp_.setAmplifyDB(sldAmplDB_->value());
  lblAmplDB_->setText(QStringLiteral("%1 dB").arg(sldAmplDB_->value()));
  lblAmplDB_->adjustSize();
}

// The sign is turned on the way to the processor: a slider dragged to the top stands at -12, and
// its band gets +12 dB.
void frmFXOpts::sldEQ_Change(int index) {
  dsp_.setEqualizerBandGainDB(index, static_cast<float>(-sldEQ_[index]->value()));
  DrawEqualizerCurve();
}

// Places band 0, copies it for the remaining bands, then loads gains and captions and draws the
// curve once at the end.
void frmFXOpts::LayoutEqualizer() {
  const int n = dsp_.EqualizerBands();
  QSlider* first = sldEQ_[0];
  const int w = first->width();
  // With 5 bands the page width of 415 gives 83 per band, so the first slider, 35 wide, starts at
  // 83 - 35 = 48. The copies follow every 35 + 20 = 55 pixels, at 103, 158 and so on.
  first->move(SliderPosition(static_cast<double>(picEQ_->width()) / n - w), first->y());
  lblEQID_[0]->move(first->x() + 15, lblEQID_[0]->y());

  // Copies are made only while band 0 stands alone, so a repeated call does not add a second set.
  if (sldEQ_.size() == 1) {
    for (int i = 1; i < n; ++i) {
      auto* slider = new QSlider(Qt::Vertical, picEQ_);
      slider->setObjectName(ArrayName("sldEQ", i));
      slider->setGeometry(sldEQ_[i - 1]->x() + w + 20, first->y(), w, first->height());
      slider->setRange(first->minimum(), first->maximum());
      slider->setSingleStep(first->singleStep());
      slider->setPageStep(first->pageStep());
      slider->setTickPosition(first->tickPosition());
      slider->setTickInterval(first->tickInterval());
      slider->setInvertedAppearance(first->invertedAppearance());
      slider->setInvertedControls(first->invertedControls());
      slider->installEventFilter(this);
      // `i` is captured by value, so each slider keeps its own band.
      connect(slider, &QSlider::valueChanged, this, [this, i] { sldEQ_Change(i); });
      slider->show();
      sldEQ_.push_back(slider);

      QLabel* model = lblEQID_[0];
      auto* label = new QLabel(picEQ_);
      label->setObjectName(ArrayName("lblEQID", i));
      label->setFont(model->font());
      label->setAlignment(model->alignment());
      label->move(slider->x() + 15, model->y());
      label->show();
      lblEQID_.push_back(label);
    }
  }

  for (int i = 0; i < n && i < static_cast<int>(sldEQ_.size()); ++i) {
    {
      const QSignalBlocker quiet(sldEQ_[i]);
      // Negated as in sldEQ_Change: +6 dB stands at -6, above the middle. A gain of 2.5 dB shows
      // at -2, as halves go to even, and the blocker keeps that rounding out of the processor.
      sldEQ_[i]->setValue(SliderPosition(-static_cast<double>(dsp_.EqualizerBandGainDB(i))));
    }
    lblEQID_[i]->setText(BandCaption(dsp_.EqualizerBandFrequency(i)));
    lblEQID_[i]->adjustSize();
  }
  DrawEqualizerCurve();
}

// Eases from a to b with a level slope at both ends, so the pieces meet without a corner at each
// band. From 0 to 10, t = 0.25 gives m = 0.146 and the result 1.46, while t = 0.5 gives 5.
double frmFXOpts::CosineInterpolate(double a, double b, double t) {
  const double m = (1.0 - std::cos(t * 3.14159265358979)) / 2.0;
  return (1.0 - m) * a + m * b;
}

// A sketch through the band gains: a vertical line per band and a smooth curve from band to
// band, reddish when boosted (top), amber when flat, green when cut (bottom).
void frmFXOpts::DrawEqualizerCurve() {
  platform::PictureBox& pic = *picEQAmp_;
  // Bounds the indexing of both vectors below: a band counts only if it has a point and a slider.
  const int n = static_cast<int>(std::min(curvePoints_.size(), sldEQ_.size()));
  if (n == 0) return;
  pic.Cls();
  const double h = std::nearbyint(pic.ScaleHeight());
  const double wd = std::nearbyint(pic.ScaleWidth());
  pic.setBackColor(kCurveBack);

  // For 5 bands and a width of 181 this is 171 / 5 = 34.2, rounded to 34, which puts the bands at
  // x = 30, 64, 98, 132 and 166.
  const double step = std::nearbyint((wd - 10.0) / n);
  const double m = sldEQ_[0]->maximum();
  for (int i = 0; i < n; ++i) {
    const double v = sldEQ_[i]->value();
    // The negated slider value already suits y growing downwards: -12 (full boost) gives 0, 0
    // gives h / 2, and 12 (full cut) gives h.
    curvePoints_[i] = QPointF(step * (i + 1) - 4.0, h / 2.0 + (v / m) * h / 2.0);
  }

  pic.Cls();
  for (const QPointF& p : curvePoints_) pic.Line(p.x(), 2.0, p.x(), h - 2.0, kBandLine);
  // Marks where the curve starts; the Line calls in the loop below name only their end point.
  pic.PSet(curvePoints_[0].x(), std::nearbyint(curvePoints_[0].y()), kCurveStart);
  for (int i = 0; i + 1 < n; ++i) {
    const QPointF& from = curvePoints_[i];
    const QPointF& to = curvePoints_[i + 1];
    // Five steps to a pixel: a step of 34 runs j from 0 to 170, ending at t = 1 on the next band's
    // point.
    for (int j = 0; j <= 5 * step; ++j) {
      const double t = j / 5.0 / step;
      const double y = CosineInterpolate(from.y(), to.y(), t);
      const double yp = std::nearbyint(y - 0.5);
      pic.setForeColor(modDraw::GradientColor(static_cast<float>(h), static_cast<float>(yp), kCurveTop,
                                              kCurveMiddle, kCurveBottom));
      pic.Line(from.x() + j / 5.0, yp);
    }
  }
}

// A right click on an equalizer slider resets that band. Returning true keeps the press from the
// slider itself; other events take the normal route. The cast is valid because the type is checked
// first.
bool frmFXOpts::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonPress &&
      static_cast<QMouseEvent*>(event)->button() == Qt::RightButton) {
    for (int i = 0; i < static_cast<int>(sldEQ_.size()); ++i) {
      if (watched != sldEQ_[i]) continue;
      {
        // Blocked so that sldEQ_Change runs exactly once, from the call below, even when the
        // slider already stands at 0 and setValue would signal nothing.
        const QSignalBlocker quiet(sldEQ_[i]);
        sldEQ_[i]->setValue(0);
      }
      sldEQ_Change(i);  // back to 0 dB
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}
