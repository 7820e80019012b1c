#pragma once
// The effects settings dialog: four pages (echo, phase shifter, equalizer, amplifier) whose
// sliders write straight into the effects processor as they move, and a small sketch of the
// equalizer curve. A fresh dialog is made for each opening and reads every value anew.
#include <QDialog>
#include <QPointF>

#include <cstdint>
#include <vector>

class QLabel;
class QSlider;
class QTabWidget;
class QWidget;
class clsDSP;

namespace platform {
class PictureBox;
}

class frmFXOpts : public QDialog {
  Q_OBJECT

 public:
  // Loads the dialog for `dsp`, owned by `owner`, with every control set from the processor
  // (not yet shown).
  frmFXOpts(clsDSP& dsp, QWidget* owner);

  // Opens a fresh dialog for `dsp` modally over `owner` and returns when the user closes it.
  // Captured blocks keep being processed meanwhile: the modal loop dispatches every message.
  static void ShowEx(clsDSP& dsp, QWidget* owner);

  // Caption of a band label: "<f> Hz" up to 1000 Hz, else the whole kilohertz and " kHz".
  static QString BandCaption(int32_t hz);

  // Controls, for the owner's tests.
  QTabWidget* strip() const { return strip_; }
  platform::PictureBox* picEQAmp() const { return picEQAmp_; }
  const std::vector<QSlider*>& sldEQ() const { return sldEQ_; }
  const std::vector<QLabel*>& lblEQID() const { return lblEQID_; }
  // The points the curve was last drawn through (index 0 is band 0).
  const std::vector<QPointF>& CurvePoints() const { return curvePoints_; }

 public slots:
  void strip_Click(int index);
  void DrawEqualizerCurve();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildEchoPage();
  void BuildShiftPage();
  void BuildEqualizerPage();
  void BuildAmplifierPage();
  void ReadSettings();
  void LayoutEqualizer();
  void sldEQ_Change(int index);
  void sldAmplDB_Change();
  static double CosineInterpolate(double a, double b, double t);

  clsDSP& dsp_;
  std::vector<QPointF> curvePoints_;

  QTabWidget* strip_ = nullptr;
  QWidget* picReverb_ = nullptr;
  QWidget* picShift_ = nullptr;
  QWidget* picEQ_ = nullptr;
  QWidget* picAmpl_ = nullptr;

  QSlider* sldReverbLen_ = nullptr;
  QSlider* sldReverbAmp_ = nullptr;
  QSlider* sldShDry_ = nullptr;
  QSlider* sldShWet_ = nullptr;
  QSlider* sldShFb_ = nullptr;
  QSlider* sldShSwpRate_ = nullptr;
  QSlider* sldShSwpRange_ = nullptr;
  QSlider* sldShFreq_ = nullptr;
  QSlider* sldAmplDB_ = nullptr;
  QLabel* lblAmplDB_ = nullptr;

  platform::PictureBox* picEQAmp_ = nullptr;
  std::vector<QSlider*> sldEQ_;
  std::vector<QLabel*> lblEQID_;
};
