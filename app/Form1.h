#pragma once
// The main window: owns the capture engine, the encoder, the effects processor and the views for
// its whole life, wires captured blocks through effects into the encoder, and shows the live
// display on a 25 ms timer.
#include <QMainWindow>

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "app/window/ReplaceConfirmation.h"
#include "platform/system/WinTypes.h"

class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QSlider;
class QStatusBar;
class QTimer;

class CaptureDeviceList;
class clsDSP;
class clsDraw;
class clsSmooth;
class EncoderWAV;
class RecordingWatch;
class WavParts;
class HandsFree;
class WaveInRecorder;

namespace platform {
class PictureBox;
}

class Form1 : public QMainWindow {
  Q_OBJECT

 public:
  // Asks for an output path in a Save As dialog with the given filter ("wav (*.wav);;mp3
  // (*.mp3)"); an empty result means the dialog was cancelled. A dialog that returns an
  // existing file has confirmed replacing it. Tests replace it.
  using FileDialog = std::function<QString(QWidget* owner, const QString& filter)>;

  explicit Form1(QWidget* parent = nullptr);
  ~Form1() override;

  // Owned objects. The recorder and the encoder are released at unload; the references are
  // valid until then.
  WaveInRecorder& clsRecorder();
  EncoderWAV& clsEncoder();
  clsDSP& clsEffects();
  clsDraw& clsViews();
  // Gaps, a quiet device and the free space of the running (or last) take.
  RecordingWatch& recordingWatch() { return *watch_; }
  // The files of the running (or last) take.
  const WavParts& takeParts() const { return *parts_; }
  const std::vector<int16_t>& intBlock() const { return intBlock_; }
  int32_t lngElapsedMS() const { return lngElapsedMS_; }
  int32_t lngBytesPerSec() const { return lngBytesPerSec_; }
  platform::HWND hWnd() const { return hwnd_; }
  QMenu* mnuTray() const { return mnuTray_; }
  // Text of status-bar panel 1 (file size) or 2 (length).
  QString sbarPanelText(int panel) const;

  void setFileDialog(FileDialog dialog);
  // Waits for the device scan under way and shows its list: a choice made in code needs it.
  void AwaitDeviceList();
  // Automatic take names, the recording timer and voice activation.
  HandsFree& handsFree() { return *handsFree_; }

 public slots:
  // Recording control.
  void cmdDo_Click();
  void mnuRecord_Click();
  void mnuPause_Click();
  void EnableSettings(bool enabled);
  void GotData(std::span<int16_t> intBuffer, int32_t lngLen);
  void DeviceLost();

  // Input selection.
  void cboDev_Click();
  void FillLineList();
  void cboRecLine_Click();
  void UpdateVolume();

  // Output settings.
  void cmdBrowse_Click();
  void cboSamplerate_Click();
  void chkStereo_Click();
  void cmdSelFmt_Click();
  void ShowOutputFormat();
  void chkFX_Click(int index);
  void cmdFXOpts_Click();

  // Live display.
  void tmrVis_Timer();

  // Tray popup and help menu.
  void mnuTrayRestore_Click();
  void mnuTraySize_Click();
  void mnuTrayClose_Click();
  void mnuHelpHelp_Click();
  void mnuHelpSupport_Click();
  void mnuOptionsMM_Click();

 signals:
  // Shutdown has run (the window was closed); the program ends.
  void unloaded();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildControls();
  void BuildMenus();
  void Form_Load();
  void Form_Unload();
  void Form_Resize();
  void ResumeDisplay();
  void RecordingStatusTexts();
  void StartSequence();
  // Stops and completes the file; `reportClose` tells the user when completing it failed.
  void StopSequence(bool reportClose = true);
  void FillDeviceList();
  // The whole number in the rate box when it is a usable rate (1..96000); 0 otherwise.
  int32_t RateFromText() const;
  int16_t ChannelsFromStereo() const;
  // The encoder reported a fault that ends the recording: stop, completing the file, then say so.
  void StopWithMessage(const std::string& text);
  // Hands a part of the recorded block to the encoder; false when that ended the take.
  bool WriteBlock(std::span<const int16_t> part);
  void ShowMessage(const std::string& text, const std::string& title,
                   platform::UINT type = platform::MB_ICONEXCLAMATION);
  platform::LRESULT DefaultWindowProc(platform::HWND, platform::UINT, platform::WPARAM,
                                      platform::LPARAM);

  // Controls.
  QGroupBox* frmInp_ = nullptr;
  QLabel* lblDev_ = nullptr;
  QComboBox* cboDev_ = nullptr;
  std::unique_ptr<CaptureDeviceList> deviceList_;
  QLabel* lblLine_ = nullptr;
  QLabel* lblVol_ = nullptr;
  QLabel* lblVolPer_ = nullptr;
  QComboBox* cboRecLine_ = nullptr;
  QSlider* sldVol_ = nullptr;
  QGroupBox* frmOut_ = nullptr;
  QWidget* picOutXP_ = nullptr;
  QLineEdit* txtFile_ = nullptr;
  QPushButton* cmdBrowse_ = nullptr;
  QComboBox* cboSamplerate_ = nullptr;
  QCheckBox* chkStereo_ = nullptr;
  QLineEdit* txtWAVFmt_ = nullptr;
  QPushButton* cmdSelFmt_ = nullptr;
  platform::PictureBox* picFreq_ = nullptr;
  platform::PictureBox* picAmpl_ = nullptr;
  QPushButton* cmdDo_ = nullptr;
  platform::PictureBox* picVUL_ = nullptr;
  platform::PictureBox* picVUR_ = nullptr;
  QGroupBox* frmEffects_ = nullptr;
  QCheckBox* chkFX_[4] = {};
  QPushButton* cmdFXOpts_ = nullptr;
  QStatusBar* sbar_ = nullptr;
  QLabel* sbarPanel_[2] = {};
  QTimer* tmrVis_ = nullptr;
  QMenu* mnuTray_ = nullptr;
  QAction* mnuTrayRestore_ = nullptr;
  QAction* mnuTraySize_ = nullptr;
  QAction* mnuTrayClose_ = nullptr;

  // Owned objects, created by Form_Load in this order.
  std::unique_ptr<clsSmooth> clsSmoothL_;
  std::unique_ptr<clsSmooth> clsSmoothR_;
  std::unique_ptr<WaveInRecorder> clsRecorder_;
  std::unique_ptr<EncoderWAV> clsEncoder_;
  std::unique_ptr<clsDraw> clsViews_;
  std::unique_ptr<clsDSP> clsEffects_;
  std::unique_ptr<WavParts> parts_;  // drives clsEncoder_ across the RIFF limit
  std::unique_ptr<RecordingWatch> watch_;

  std::vector<int16_t> intBlock_;
  int32_t lngElapsedMS_ = 0;
  int32_t lngBytesPerSec_ = 0;
  bool blnReady_ = false;
  bool unloaded_ = false;
  platform::HWND hwnd_ = 0;
  FileDialog fileDialog_;
  ReplaceConfirmation replaceConfirmation_;
  HandsFree* handsFree_ = nullptr;  // a child of the window
};
