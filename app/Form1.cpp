#include "app/Form1.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QShowEvent>
#include <QSlider>
#include <QTimer>

#include "app/Module1.h"
#include "app/Reporter.h"
#include "app/clsSmooth.h"
#include "app/process/DesktopCommands.h"
#include "app/take/TakeController.h"
#include "app/window/CaptureDeviceList.h"
#include "app/window/ComboListChoice.h"
#include "app/window/DigitKeys.h"
#include "app/window/HandsFree.h"
#include "app/window/InputSelection.h"
#include "app/window/LanguageMenu.h"
#include "app/window/OutputSelection.h"
#include "app/window/RememberSettings.h"
#include "app/window/SaveAsDialog.h"
#include "app/window/SecondSourceChoice.h"
#include "app/window/ShortcutKeys.h"
#include "app/window/StatusDisplay.h"
#include "app/window/StatusPanels.h"
#include "app/window/TakesMenu.h"
#include "effects/clsDSP.h"
#include "effects/frmFXOpts.h"
#include "encoding/EncoderWAV.h"
#include "platform/desktop/MessageBox.h"
#include "platform/desktop/PictureBox.h"
#include "platform/desktop/Window.h"
#include "visual/clsDraw.h"

namespace {

constexpr int kTickMs = 25;          // the display's pace
constexpr int kUnseenTickMs = 1000;  // the take's watch while nothing is seen
// The rate box takes at most this many digits.
constexpr int kRateDigits = 5;

}  // namespace

Form1::Form1(QWidget* parent) : QMainWindow(parent), fileDialog_(SaveAsDialog::Ask) {
  setWindowTitle(QStringLiteral("Vemorra"));
  setWindowIcon(QIcon(QStringLiteral(":/vemorra/vemorra.svg")));
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  // The take exists before the menus: the hands-free items work its timer and voice activation.
  take_ = std::make_unique<TakeController>();
  connect(take_.get(), &TakeController::takeStarted, this, &Form1::TakeStarted);
  connect(take_.get(), &TakeController::takeEnded, this, &Form1::TakeEnded);
  // Stopped, its file not complete yet: no new take until it is.
  connect(take_.get(), &TakeController::finishing, this, [this] {
    ui_.cmdDo->setText(QCoreApplication::translate("Form1", "开始录音"));
    ui_.cmdDo->setEnabled(false);
  });
  handsFree_ = new HandsFree(this, take_->Timer(), take_->Voice());
  connect(handsFree_, &HandsFree::timerChanged, this, &Form1::ResumeDisplay);
  connect(handsFree_, &HandsFree::startDue, this, [this] {
    if (take_ && !take_->IsRecording()) StartSequence();
  });
  ui_.Build(*this);
  hwnd_ = platform::CreateWindowWithProc(
      "Vemorra",
      platform::MakeWndProc([this](platform::HWND h, platform::UINT m, platform::WPARAM w,
                                   platform::LPARAM l) { return DefaultWindowProc(h, m, w, l); }),
      this);
  // After the window's own handler of a take's end: the box comes when the window is idle again.
  reporter_ = new Reporter(*this, hwnd_);
  reporter_->Follow(*take_);
  const auto report = [this](const TakeError& error) { reporter_->Show(error); };
  input_ = std::make_unique<InputSelection>(*ui_.cboDev, *ui_.cboRecLine, *ui_.sldVol, *ui_.lblVolPer, report);
  input_->setRecorder(&take_->Recorder());
  output_ = std::make_unique<OutputSelection>(
      OutputSelection::Controls{*ui_.txtFile, *ui_.cboSamplerate, *ui_.chkStereo, *ui_.txtWAVFmt}, *take_, *this, hwnd_,
      report);
  handsFree_->AddMenuItems(*ui_.mnuOptions);
  secondSource_ = new SecondSourceChoice(this, *ui_.cboDev);
  secondSource_->AddMenuItem(*ui_.mnuOptions);
  remember_ = new RememberSettings({*this, *input_, *output_, *secondSource_, *handsFree_, *take_,
                                    {ui_.chkFX[0], ui_.chkFX[1], ui_.chkFX[2], ui_.chkFX[3]}},
                                   this);
  remember_->AddMenuItem(*ui_.mnuOptions);
  language_ = new LanguageMenu(this);
  language_->AddMenu(*ui_.mnuOptions);
  shortcuts_ = new ShortcutKeys(this);
  shortcuts_->AddMenuItem(*ui_.mnuOptions);
  connect(shortcuts_, &ShortcutKeys::triggered, this, [this](const QString& action) {
    if (action == QLatin1String(ShortcutKeys::kToggle)) cmdDo_Click();
    else if (action == QLatin1String(ShortcutKeys::kMark)) AddMarker();
  });
  remember_->setExtra(
      [this](RememberedSettings& s) {
        s.language = language_->Current().toStdString();
        s.shortcuts = shortcuts_->Keys();
      },
      [this](const RememberedSettings& s) { shortcuts_->setKeys(s.shortcuts); });
  connect(secondSource_, &SecondSourceChoice::changed, this, &Form1::StatusTexts);
  takesMenu_ = new TakesMenu(this, *take_, *ui_.txtFile);
  takesMenu_->AddMenuItems(*ui_.mnuFile);
  ConnectControls();

  tmrVis_ = new QTimer(this);
  tmrVis_->setObjectName(QStringLiteral("tmrVis"));
  tmrVis_->setInterval(kTickMs);
  connect(tmrVis_, &QTimer::timeout, this, &Form1::tmrVis_Timer);
  tmrVis_->start();

  Form_Load();
}

Form1::~Form1() {
  Form_Unload();
  if (hwnd_) platform::DestroyWindow(hwnd_);
}

WaveInRecorder& Form1::clsRecorder() { return take_->Recorder(); }
EncoderWAV& Form1::clsEncoder() { return take_->Encoder(); }
clsDSP& Form1::clsEffects() { return take_->Effects(); }
clsDraw& Form1::clsViews() { return *clsViews_; }
RecordingWatch& Form1::recordingWatch() { return take_->Watch(); }
const WavParts& Form1::takeParts() const { return take_->Parts(); }
const std::vector<int16_t>& Form1::intBlock() const { return take_->Block(); }
int32_t Form1::lngElapsedMS() const { return take_->ElapsedMS(); }
int32_t Form1::lngBytesPerSec() const { return take_->BytesPerSec(); }

QString Form1::sbarPanelText(int panel) const {
  if (panel < 1 || panel > 2) return {};
  return ui_.sbarPanel[panel - 1]->text();
}

void Form1::setFileDialog(FileDialog dialog) {
  fileDialog_ = dialog ? std::move(dialog) : FileDialog(SaveAsDialog::Ask);
}

// ---------------------------------------------------------------------------------------------
// Controls

void Form1::ConnectControls() {
  DigitKeys::Install(*ui_.cboSamplerate, kRateDigits);

  for (int i = 0; i < 4; ++i) connect(ui_.chkFX[i], &QCheckBox::clicked, this, [this, i] { chkFX_Click(i); });
  connect(ui_.cboDev, &QComboBox::activated, this, [this](int) { cboDev_Click(); });
  connect(ui_.cboRecLine, &QComboBox::activated, this, [this](int) { cboRecLine_Click(); });
  // Every user change of the slider (drag, click, keys, wheel); the line handler sets the
  // position with signals blocked and updates the volume itself.
  connect(ui_.sldVol, &QSlider::valueChanged, this, [this](int) { UpdateVolume(); });
  connect(ui_.cmdBrowse, &QPushButton::clicked, this, &Form1::cmdBrowse_Click);
  // Only a choice in the rate list runs the format chooser; typing and focus changes do not.
  connect(new ComboListChoice(*ui_.cboSamplerate), &ComboListChoice::chosen, this,
          [this](int) { cboSamplerate_Click(); });
  connect(ui_.chkStereo, &QCheckBox::toggled, this, [this](bool) { chkStereo_Click(); });
  connect(ui_.cmdSelFmt, &QPushButton::clicked, this, &Form1::cmdSelFmt_Click);
  // A container's text follows its path and the rate box, however they change.
  connect(ui_.txtFile, &QLineEdit::textChanged, this, [this] { ShowOutputFormat(); });
  connect(ui_.cboSamplerate, &QComboBox::currentTextChanged, this, [this] {
    if (output_->Container()) ShowOutputFormat();
  });
  connect(ui_.cmdDo, &QPushButton::clicked, this, &Form1::cmdDo_Click);
  connect(ui_.cmdFXOpts, &QPushButton::clicked, this, &Form1::cmdFXOpts_Click);

  connect(ui_.mnuRecord, &QAction::triggered, this, &Form1::mnuRecord_Click);
  connect(ui_.mnuPause, &QAction::triggered, this, &Form1::mnuPause_Click);
  connect(ui_.mnuFormat, &QAction::triggered, this, &Form1::cmdSelFmt_Click);
  connect(ui_.mnuOptionsMM, &QAction::triggered, this, &Form1::mnuOptionsMM_Click);
  connect(ui_.mnuHelpHelp, &QAction::triggered, this, &Form1::mnuHelpHelp_Click);
  connect(ui_.mnuHelpSupport, &QAction::triggered, this, &Form1::mnuHelpSupport_Click);
  connect(ui_.mnuTrayRestore, &QAction::triggered, this, &Form1::mnuTrayRestore_Click);
  connect(ui_.mnuTraySize, &QAction::triggered, this, &Form1::mnuTraySize_Click);
  connect(ui_.mnuTrayClose, &QAction::triggered, this, &Form1::mnuTrayClose_Click);
}

// ---------------------------------------------------------------------------------------------
// Startup and shutdown

void Form1::Form_Load() {
  Module1::TrayAdd(*this, hwnd_, ui_.mnuTray);
  Module1::TraySetTip("Vemorra");

  clsSmoothL_ = std::make_unique<clsSmooth>();
  clsSmoothR_ = std::make_unique<clsSmooth>();
  clsViews_ = std::make_unique<clsDraw>();
  clsSmoothL_->SmoothNew(3);
  clsSmoothR_->SmoothNew(3);

  ui_.cboSamplerate->setEditText(QStringLiteral("44100"));
  ui_.chkStereo->setChecked(true);
  blnReady_ = true;

  ShowOutputFormat();
  FillDeviceList();
  remember_->Restore();

  clsEffects().setSamplerate(output_->Rate());
  clsEffects().setChannels(output_->Channels());

  show();
}

void Form1::closeEvent(QCloseEvent* event) {
  Form_Unload();
  event->accept();
  QMainWindow::closeEvent(event);
}

void Form1::Form_Unload() {
  if (unloaded_) return;
  unloaded_ = true;
  remember_->Save();
  reporter_->WindowClosed();
  Module1::TrayRemove();
  if (take_->IsRecording()) cmdDo_Click();
  input_->Release();
  take_->Release();
  if (tmrVis_) tmrVis_->stop();
  emit unloaded();
}

platform::LRESULT Form1::DefaultWindowProc(platform::HWND, platform::UINT msg,
                                           platform::WPARAM wParam, platform::LPARAM) {
  if (msg == platform::WM_SYSCOMMAND) {
    switch (wParam & 0xFFF0) {
      case platform::SC_RESTORE:
        setWindowState(windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized));
        showNormal();
        raise();
        activateWindow();
        break;
      case platform::SC_MINIMIZE:
        showMinimized();
        break;
      default:
        break;
    }
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Recording control

void Form1::cmdDo_Click() {
  if (unloaded_ && !take_->IsRecording()) return;
  if (take_->IsRecording())
    StopSequence();
  else
    StartSequence();
}

void Form1::mnuRecord_Click() { cmdDo_Click(); }

void Form1::mnuPause_Click() { StopSequence(); }

void Form1::AddMarker() {
  // As 文件 → "添加标记" does; nothing while no take runs.
  if (take_->IsRecording()) take_->AddMarker({});
}

TakeSettings Form1::SettingsFromControls() const {
  TakeSettings s;
  input_->Fill(s);
  s.second = secondSource_->ForTake();
  output_->Fill(s);
  s.autoName = handsFree_->AutoNaming();
  s.effects = take_->Effects().Settings();
  // The timer's stop belongs to the take it starts; a manual take meanwhile has none.
  s.stopAfterMs = take_->Timer().Waiting() ? 0 : take_->Timer().DurationMs();
  s.voice = take_->Voice().settings();
  return s;
}

TakeSettings Form1::NextTake() {
  // A choice made while the scan runs waits for its list.
  if (!ui_.txtFile->text().isEmpty() || handsFree_->AutoNaming()) AwaitDeviceList();
  return SettingsFromControls();
}

void Form1::ShowSettings(const TakeSettings& s) {
  output_->Adopt(s);
  ShowTake(s);
}

void Form1::ShowTake(const TakeSettings& s) {
  if (s.device >= 0) {
    AwaitDeviceList();
    const std::optional<SecondSource> second = secondSource_->ForTake();
    if (CaptureDeviceList::DeviceOf(*ui_.cboDev, ui_.cboDev->currentIndex()) != s.device ||
        (second ? second->device : -1) != (s.second ? s.second->device : -1)) {
      ui_.cboDev->setCurrentIndex(CaptureDeviceList::EntryOf(*ui_.cboDev, s.device));
      secondSource_->Show(s.second);
      // A running take has chosen its device already: only its lines are shown.
      if (take_->IsRecording()) FillLineList();
      else cboDev_Click();
    }
  }
  output_->Show(s);
}

void Form1::StartHidden() {
  if (Module1::TrayAvailable()) hide();
  else showMinimized();
}

void Form1::StartSequence() {
  TakeSettings settings = NextTake();
  if (take_->Check(settings).kind == TakeErrorKind::OutputExists && reporter_->Attended()) {
    // Opening the encoder creates the file anew: an earlier recording is not wiped unasked.
    if (platform::MessageBox(hwnd_, QCoreApplication::translate("Form1", "输出文件已存在,要覆盖吗?").toStdString(),
                             QCoreApplication::translate("Form1", "提示").toStdString(),
                             platform::MB_YESNO | platform::MB_ICONQUESTION) !=
        platform::IDYES)
      return;
    settings.overwrite = true;
  }
  // A failure is shown by the reporter; the window follows the take's start.
  take_->Start(settings);
}

void Form1::StopSequence() { take_->Stop(); }

void Form1::TakeStarted() {
  output_->TakeStarted();
  ShowTake(take_->Settings());
  ui_.cmdDo->setText(QCoreApplication::translate("Form1", "停止录音"));
  EnableSettings(false);
  ResumeDisplay();
}

void Form1::TakeEnded() {
  ui_.cmdDo->setText(QCoreApplication::translate("Form1", "开始录音"));
  ui_.cmdDo->setEnabled(true);
  EnableSettings(true);
  // Its next tick shows the idle texts, then it rests.
  if (tmrVis_->interval() != kTickMs) tmrVis_->setInterval(kTickMs);
  if (!tmrVis_->isActive()) tmrVis_->start();
}

void Form1::EnableSettings(bool enabled) {
  ui_.frmOut->setEnabled(enabled);
  ui_.frmInp->setEnabled(enabled);
}

void Form1::GotData(std::span<int16_t> intBuffer, int32_t lngLen) { take_->GotData(intBuffer, lngLen); }

// ---------------------------------------------------------------------------------------------
// Input selection

void Form1::AwaitDeviceList() { input_->AwaitDeviceList(); }

void Form1::FillDeviceList() {
  input_->FillDeviceList([this] { return take_->IsRecording(); });
}

void Form1::cboDev_Click() {
  input_->DeviceChosen();
  // The ready-made pair brings its second source's note, another entry takes it away.
  StatusTexts();
}

void Form1::FillLineList() { input_->FillLineList(); }

void Form1::cboRecLine_Click() { input_->LineChosen(); }

void Form1::UpdateVolume() { input_->UpdateVolume(); }

// ---------------------------------------------------------------------------------------------
// Output settings

void Form1::cmdBrowse_Click() { output_->Browse(fileDialog_); }

void Form1::cboSamplerate_Click() {
  if (blnReady_) output_->RateChosen();
}

void Form1::chkStereo_Click() {
  if (blnReady_) output_->StereoChanged();
}

void Form1::cmdSelFmt_Click() {
  if (!unloaded_) output_->ChooseFormat();
}

void Form1::ShowOutputFormat() {
  if (!unloaded_) output_->ShowFormat();
}

void Form1::chkFX_Click(int index) {
  if (index < 0 || index > 3) return;
  const int32_t bit = 1 << index;
  const int32_t used = clsEffects().EffectsUsed();
  clsEffects().setEffectsUsed(ui_.chkFX[index]->isChecked() ? (used | bit) : (used & ~bit));
}

void Form1::cmdFXOpts_Click() { frmFXOpts::ShowEx(clsEffects(), this); }

// ---------------------------------------------------------------------------------------------
// Live display

void Form1::tmrVis_Timer() {
  if (!take_->IsRecording()) {
    StatusTexts();
    // Nothing shown changes until the next recording starts the timer again, but a countdown.
    if (!take_->Timer().Waiting()) tmrVis_->stop();
    return;
  }
  // Nothing is seen while the window is hidden or minimized: the texts follow once a second
  // (the take watches itself), until showing it brings the pace back.
  if (!isVisible() || isMinimized()) {
    take_->setDisplayed(false);
    StatusTexts();
    if (tmrVis_->interval() != kUnseenTickMs) tmrVis_->setInterval(kUnseenTickMs);
    return;
  }
  const std::vector<int16_t>& block = take_->Block();
  clsViews_->DrawAmplitudes(block, *ui_.picAmpl);
  clsViews_->DrawFrequencies(block, *ui_.picFreq);

  const auto [left, right] = StatusDisplay::MeterPeaks(block, ui_.chkStereo->isChecked());
  clsSmoothL_->SmoothAdd(static_cast<float>(left));
  clsSmoothR_->SmoothAdd(static_cast<float>(right));
  StatusDisplay::DrawMeter(*clsViews_, *ui_.picVUL, clsSmoothL_->SmoothGetMax() / 32768.0f);
  StatusDisplay::DrawMeter(*clsViews_, *ui_.picVUR, clsSmoothR_->SmoothGetMax() / 32768.0f);
  StatusTexts();
}

void Form1::StatusTexts() {
  StatusPanels::Show(*ui_.sbarPanel[0], *ui_.sbarPanel[1], *take_, *secondSource_, *handsFree_);
}

// ---------------------------------------------------------------------------------------------
// Window state, tray popup and help

void Form1::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() == QEvent::LanguageChange && language_) Retranslate();
  if (event->type() == QEvent::WindowStateChange) {
    Form_Resize();
    ResumeDisplay();
  }
}

void Form1::Retranslate() {
  ui_.Retranslate();
  if (take_->IsRecording()) ui_.cmdDo->setText(QCoreApplication::translate("Form1", "停止录音"));
  handsFree_->Retranslate();
  secondSource_->Retranslate();
  remember_->Retranslate();
  language_->Retranslate();
  shortcuts_->Retranslate();
  takesMenu_->Retranslate();
  input_->Retranslate();
  ShowOutputFormat();
  StatusTexts();
}

// Showing the window counts as a resize, so the tray entries match the state from the first
// showing on.
void Form1::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  Form_Resize();
  ResumeDisplay();
}

// The display timer rests while nothing it shows can change or be seen; the take's watch keeps
// the display's pace while it is seen.
void Form1::ResumeDisplay() {
  if (!tmrVis_ || unloaded_) return;
  take_->setDisplayed(isVisible() && !isMinimized());
  if (isMinimized()) return;
  if (!take_->IsRecording() && !take_->Timer().Waiting()) return;
  if (tmrVis_->interval() != kTickMs) tmrVis_->setInterval(kTickMs);  // restarts a running timer
  if (!tmrVis_->isActive()) tmrVis_->start();
}

void Form1::Form_Resize() {
  const Qt::WindowStates state = windowState();
  if (state & Qt::WindowMinimized) {
    ui_.mnuTrayRestore->setEnabled(true);
    ui_.mnuTraySize->setEnabled(true);
    // Without a notification area the window stays in the task bar, or it could not come back.
    if (Module1::TrayAvailable()) {
      QTimer::singleShot(0, this, [this] {
        if (windowState() & Qt::WindowMinimized) hide();
      });
    }
  } else if (state & Qt::WindowMaximized) {
    ui_.mnuTrayRestore->setEnabled(true);
    ui_.mnuTraySize->setEnabled(false);
  } else {
    ui_.mnuTrayRestore->setEnabled(false);
    ui_.mnuTraySize->setEnabled(true);
  }
}

void Form1::mnuTrayRestore_Click() {
  platform::SendMessage(hwnd_, platform::WM_SYSCOMMAND, platform::SC_RESTORE, 0);
}

void Form1::mnuTraySize_Click() { DesktopCommands::OpenTrayHelp(); }

void Form1::mnuTrayClose_Click() { close(); }

void Form1::mnuHelpHelp_Click() { DesktopCommands::OpenHelp(); }

void Form1::mnuHelpSupport_Click() { DesktopCommands::OpenSupportSite(); }

void Form1::mnuOptionsMM_Click() { DesktopCommands::OpenSoundSettings(); }
