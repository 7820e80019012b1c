#pragma once
// The main window: builds a take's settings from its controls and hands them to the take
// controller, shows what the take holds and reports (its settings, its state, what it records,
// drawn on a 25 ms timer while seen), and edits what a person may change: the record line and its
// level, the output format and the effects, also during a take. Failures are shown by its Reporter.
#include <QMainWindow>

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "app/Form1Layout.h"
#include "app/take/TakeSettings.h"
#include "app/window/OutputSelection.h"
#include "platform/system/WinTypes.h"

class QTimer;

class clsDSP;
class clsDraw;
class clsSmooth;
class EncoderWAV;
class HandsFree;
class InputSelection;
class OutputSelection;
class RecordingWatch;
class Reporter;
class SecondSourceChoice;
class TakeController;
class TakesMenu;
class WaveInRecorder;
class WavParts;
struct ContainerType;

class Form1 : public QMainWindow {
  Q_OBJECT

 public:
  // Asks for an output path in a Save As dialog with the given filter ("wav (*.wav);;mp3
  // (*.mp3);;flac (*.flac);;..."); an empty result means the dialog was cancelled. A dialog that returns an
  // existing file has confirmed replacing it. Tests replace it.
  using FileDialog = OutputSelection::FileDialog;

  explicit Form1(QWidget* parent = nullptr);
  ~Form1() override;

  // The take and the objects it owns. The recorder and the encoder are released at unload; the
  // references are valid until then.
  TakeController& take() { return *take_; }
  WaveInRecorder& clsRecorder();
  EncoderWAV& clsEncoder();
  clsDSP& clsEffects();
  clsDraw& clsViews();
  // Gaps, a quiet device and the free space of the running (or last) take.
  RecordingWatch& recordingWatch();
  // The files of the running (or last) take.
  const WavParts& takeParts() const;
  const std::vector<int16_t>& intBlock() const;
  int32_t lngElapsedMS() const;
  int32_t lngBytesPerSec() const;
  platform::HWND hWnd() const { return hwnd_; }
  QMenu* mnuTray() const { return ui_.mnuTray; }
  // Text of status-bar panel 1 (file size) or 2 (length).
  QString sbarPanelText(int panel) const;

  void setFileDialog(FileDialog dialog);
  // Waits for the device scan under way and shows its list: a choice made in code needs it.
  void AwaitDeviceList();
  // Automatic take names, the recording timer and voice activation.
  HandsFree& handsFree() { return *handsFree_; }
  // Shows every failure: the take's and the window's own.
  Reporter& reporter() { return *reporter_; }
  // The takes window and the markers' menu items.
  TakesMenu& takesMenu() { return *takesMenu_; }

  // Shows settings made elsewhere (the command line) in the controls and the format choice:
  // device, rate, channels, output path and format. An existing output file counts as agreed to be
  // replaced when `settings.overwrite` says so.
  void ShowSettings(const TakeSettings& settings);
  // The take's settings as the controls have them now.
  TakeSettings SettingsFromControls() const;
  // The settings of the next take: the device list awaited when a path is chosen, the automatic
  // name asked for when it is on.
  TakeSettings NextTake();
  // Hidden in the tray, or minimized where there is no notification area to come back from.
  void StartHidden();

 public slots:
  // Recording control.
  void cmdDo_Click();
  void mnuRecord_Click();
  void mnuPause_Click();
  void EnableSettings(bool enabled);
  // One delivered buffer, to the take.
  void GotData(std::span<int16_t> intBuffer, int32_t lngLen);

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

 private:
  void ConnectControls();
  void Form_Load();
  void Form_Unload();
  void Form_Resize();
  void ResumeDisplay();
  void StatusTexts();
  void StartSequence();
  void StopSequence();
  void TakeStarted();
  void TakeEnded();
  // The controls as the take has them (a take started elsewhere, its automatic name).
  void ShowTake(const TakeSettings& settings);
  void FillDeviceList();
  platform::LRESULT DefaultWindowProc(platform::HWND, platform::UINT, platform::WPARAM,
                                      platform::LPARAM);

  Form1Layout ui_;
  std::unique_ptr<InputSelection> input_;
  std::unique_ptr<OutputSelection> output_;
  QTimer* tmrVis_ = nullptr;

  // Owned objects, created by Form_Load in this order (the take owns the recorder, the encoder
  // and the effects processor).
  std::unique_ptr<clsSmooth> clsSmoothL_;
  std::unique_ptr<clsSmooth> clsSmoothR_;
  std::unique_ptr<TakeController> take_;
  std::unique_ptr<clsDraw> clsViews_;

  bool blnReady_ = false;
  bool unloaded_ = false;
  platform::HWND hwnd_ = 0;
  Reporter* reporter_ = nullptr;  // a child of the window
  FileDialog fileDialog_;
  HandsFree* handsFree_ = nullptr;  // a child of the window
  SecondSourceChoice* secondSource_ = nullptr;  // a child of the window
  TakesMenu* takesMenu_ = nullptr;  // a child of the window
};
