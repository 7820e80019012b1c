#include "app/Form1.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QShowEvent>
#include <QSlider>
#include <QTimer>

#include <cmath>

#include "app/Module1.h"
#include "app/clsSmooth.h"
#include "app/process/DesktopCommands.h"
#include "app/take/RecordingWatch.h"
#include "app/take/TakeController.h"
#include "app/window/CaptureDeviceList.h"
#include "app/window/ComboListChoice.h"
#include "app/window/ContainerSettingDialog.h"
#include "app/window/DigitKeys.h"
#include "app/window/HandsFree.h"
#include "app/window/InputSelection.h"
#include "app/window/SaveAsDialog.h"
#include "app/window/SecondSourceChoice.h"
#include "app/window/StatusDisplay.h"
#include "app/window/TakesMenu.h"
#include "capture/WaveInRecorder.h"
#include "effects/clsDSP.h"
#include "effects/frmFXOpts.h"
#include "encoding/ContainerTypes.h"
#include "encoding/EncoderContainer.h"
#include "encoding/EncoderWAV.h"
#include "encoding/WavParts.h"
#include "platform/desktop/MessageBox.h"
#include "platform/desktop/PictureBox.h"
#include "platform/desktop/Window.h"
#include "platform/system/AppError.h"
#include "platform/system/AppInfo.h"
#include "visual/clsDraw.h"

namespace {

constexpr char kNotice[] = "提示";
constexpr int kTickMs = 25;          // the display's pace
constexpr int kUnseenTickMs = 1000;  // the take's watch while nothing is seen
// The rate box takes at most this many digits.
constexpr int kRateDigits = 5;
// Recognised as a format whose file should carry the mp3 ending.
const QString kMp3Format = QStringLiteral("MPEG Layer-3 - 56 kBit/s, 22,050 Hz, Stereo");

QString Q(const char* utf8) { return QString::fromUtf8(utf8); }
std::string S(const QString& text) { return text.toUtf8().toStdString(); }


// The containers' entries after the WAV types: "flac (*.flac);;opus (*.opus);;ogg (*.ogg)".
QString ContainerFilters() {
  QString filters;
  for (const ContainerType& type : ContainerTypes()) {
    const QStringList parts = QString::fromUtf8(type.filter).split(u'|');
    filters += QStringLiteral(";;%1 (%2)").arg(parts.value(0), parts.value(1));
  }
  return filters;
}

}  // namespace

Form1::Form1(QWidget* parent) : QMainWindow(parent), fileDialog_(SaveAsDialog::Ask) {
  setWindowTitle(QStringLiteral("Vemorra"));
  setWindowIcon(QIcon(QStringLiteral(":/vemorra/vemorra.svg")));
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  // The take exists before the menus: the hands-free items work its timer and voice activation.
  take_ = std::make_unique<TakeController>();
  connect(take_.get(), &TakeController::takeEnded, this, &Form1::TakeEnded);
  handsFree_ = new HandsFree(this, take_->Timer(), take_->Voice());
  connect(handsFree_, &HandsFree::timerChanged, this, &Form1::ResumeDisplay);
  connect(handsFree_, &HandsFree::startDue, this, [this] {
    if (take_ && !take_->IsRecording()) StartSequence();
  });
  ui_.Build(*this);
  input_ = std::make_unique<InputSelection>(*ui_.cboDev, *ui_.cboRecLine, *ui_.sldVol, *ui_.lblVolPer,
                                            [this](const std::string& text) { ShowMessage(text, platform::AppTitle()); });
  input_->setRecorder(&take_->Recorder());
  handsFree_->AddMenuItems(*ui_.mnuOptions);
  secondSource_ = new SecondSourceChoice(this, *ui_.cboDev);
  secondSource_->AddMenuItem(*ui_.mnuOptions);
  takesMenu_ = new TakesMenu(this, *take_, *ui_.txtFile);
  takesMenu_->AddMenuItems(*ui_.mnuFile);
  ConnectControls();

  hwnd_ = platform::CreateWindowWithProc(
      "Vemorra",
      platform::MakeWndProc([this](platform::HWND h, platform::UINT m, platform::WPARAM w,
                                   platform::LPARAM l) { return DefaultWindowProc(h, m, w, l); }),
      this);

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
    if (OutputContainer()) ShowOutputFormat();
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

  clsEffects().setSamplerate(RateFromText());
  clsEffects().setChannels(ChannelsFromStereo());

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
  Module1::TrayRemove();
  if (take_->IsRecording()) cmdDo_Click();
  deviceList_.reset();
  input_->setRecorder(nullptr);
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

int32_t Form1::RateFromText() const { return ParseRate(S(ui_.cboSamplerate->currentText())); }

int16_t Form1::ChannelsFromStereo() const { return ui_.chkStereo->isChecked() ? 2 : 1; }

TakeSettings Form1::SettingsFromControls() const {
  TakeSettings s;
  s.device = CaptureDeviceList::DeviceOf(*ui_.cboDev, ui_.cboDev->currentIndex());
  // The ready-made pair's entry names the pair; the take names its first source.
  const int named = CaptureDeviceList::EntryOf(*ui_.cboDev, s.device);
  s.deviceName = S(named >= 0 ? ui_.cboDev->itemText(named) : ui_.cboDev->currentText());
  s.second = secondSource_->ForTake();
  s.rate = RateFromText();
  s.channels = ChannelsFromStereo();
  s.outputPath = S(ui_.txtFile->text());
  s.overwrite = replaceConfirmation_.Covers(s.outputPath);
  return s;
}

void Form1::ShowSettings(const TakeSettings& s) {
  if (s.device >= 0) {
    AwaitDeviceList();
    ui_.cboDev->setCurrentIndex(CaptureDeviceList::EntryOf(*ui_.cboDev, s.device));
    secondSource_->Show(s.second);
    cboDev_Click();
  }
  {
    // Set without the format question the window asks on a change by hand.
    const QSignalBlocker blockRate(ui_.cboSamplerate);
    const QSignalBlocker blockStereo(ui_.chkStereo);
    ui_.cboSamplerate->setEditText(QString::number(s.rate));
    ui_.chkStereo->setChecked(s.channels == 2);
  }
  if (s.format)
    clsEncoder().SetFormat(s.format->record.data(), static_cast<int32_t>(s.format->record.size()),
                           s.format->description, s.format->tag);
  if (const ContainerType* type = ContainerForPath(s.outputPath); type && s.quality)
    take_->Container(*type).setSetting(*s.quality);
  ShowOutputFormat();
  if (!s.outputPath.empty()) ui_.txtFile->setText(QString::fromStdString(s.outputPath));
  if (s.overwrite) replaceConfirmation_.DialogChose(s.outputPath);
  // The hands-free options are the take's own state, as the 选项 menu sets them.
  if (s.stopAfterMs > 0) take_->Timer().Arm(std::nullopt, s.stopAfterMs);
  if (s.voice) take_->Voice().setSettings(*s.voice);
}

void Form1::StartSequence() {
  if (const auto name = handsFree_->TakeName(ui_.txtFile->text(), ui_.txtWAVFmt->text()))
    ui_.txtFile->setText(*name);
  // A choice made while the scan runs waits for its list.
  if (!ui_.txtFile->text().isEmpty()) AwaitDeviceList();
  TakeSettings settings = SettingsFromControls();
  const TakeError check = take_->Check(settings);
  if (check.kind == TakeErrorKind::OutputExists && Attended()) {
    // Opening the encoder creates the file anew: an earlier recording is not wiped unasked.
    if (platform::MessageBox(hwnd_, "输出文件已存在,要覆盖吗?", kNotice,
                             platform::MB_YESNO | platform::MB_ICONQUESTION) != platform::IDYES)
      return;
    settings.overwrite = true;
  }
  if (const TakeError error = take_->Start(settings)) {
    Report(error, {});
    return;
  }
  replaceConfirmation_.Forget();
  ui_.cmdDo->setText(Q("停止录音"));
  EnableSettings(false);
  ResumeDisplay();
}

void Form1::StopSequence() { take_->Stop(); }

void Form1::TakeEnded(const TakeError& error, const QString& lossNotice) {
  ui_.cmdDo->setText(Q("开始录音"));
  EnableSettings(true);
  // Its next tick shows the idle texts, then it rests.
  if (tmrVis_->interval() != kTickMs) tmrVis_->setInterval(kTickMs);
  if (!tmrVis_->isActive()) tmrVis_->start();
  Report(error, lossNotice);
}

void Form1::Report(const TakeError& error, const QString& lossNotice) {
  // Not while the window is going away: the program's end reports for itself.
  if (!unloaded_) {
    if (error)
      ShowMessage(error.text, error.title, platform::MB_ICONEXCLAMATION,
                  error.FromLibrary() ? error.detail : std::string());
    if (!lossNotice.isEmpty()) ShowMessage(S(lossNotice), platform::AppTitle());
  }
  emit reported(error, lossNotice);
}

bool Form1::Attended() const { return !unattended_ && isVisible(); }

void Form1::ShowMessage(const std::string& text, const std::string& title, platform::UINT type,
                        const std::string& detail) {
  if (Attended()) {
    platform::MessageBox(hwnd_, text, title, type, detail);
    return;
  }
  Module1::TrayNotify(title, detail.empty() ? text : text + "\n" + detail);
}

void Form1::EnableSettings(bool enabled) {
  ui_.frmOut->setEnabled(enabled);
  ui_.frmInp->setEnabled(enabled);
}

void Form1::GotData(std::span<int16_t> intBuffer, int32_t lngLen) { take_->GotData(intBuffer, lngLen); }

void Form1::DeviceLost() {
  if (unloaded_) return;
  take_->DeviceLost("the sound server no longer has the source");
}

// ---------------------------------------------------------------------------------------------
// Input selection

void Form1::AwaitDeviceList() {
  if (deviceList_) deviceList_->AwaitScan();
}

void Form1::FillDeviceList() {
  ui_.cboDev->clear();
  ui_.cboDev->setCurrentIndex(-1);
  // Filled when the scan is done, kept up to date while the window is open, left alone while
  // recording.
  deviceList_ = std::make_unique<CaptureDeviceList>(ui_.cboDev, [this] { return take_->IsRecording(); });
  connect(deviceList_.get(), &CaptureDeviceList::selectionMoved, this, [this](int index) {
    if (index >= 0) cboDev_Click();
    else ui_.cboRecLine->clear();
  });
  connect(deviceList_.get(), &CaptureDeviceList::chosenSourceGone, this, [this] { DeviceLost(); });
  deviceList_->Start();
}

void Form1::cboDev_Click() { input_->DeviceChosen(); }

void Form1::FillLineList() { input_->FillLineList(); }

void Form1::cboRecLine_Click() { input_->LineChosen(); }

void Form1::UpdateVolume() { input_->UpdateVolume(); }

// ---------------------------------------------------------------------------------------------
// Output settings

void Form1::cmdBrowse_Click() {
  // The WAV format decides the wav and mp3 entries, also while the field shows a container's.
  const QString format = QString::fromStdString(clsEncoder().FormatTag() + " - " + clsEncoder().FormatID());
  const bool mp3 = format.left(4) == QStringLiteral("MPEG");
  const QString filter =
      (mp3 ? QStringLiteral("mp3 (*.mp3)") : QStringLiteral("wav (*.wav);;mp3 (*.mp3)")) + ContainerFilters();
  QString name = fileDialog_(this, filter);
  replaceConfirmation_.DialogChose(S(name));
  // A container's ending chooses that container: it stays.
  if (!name.isEmpty() && format == kMp3Format && !ContainerForPath(S(name))) {
    // A lower-case three-letter extension gives way to ".mp3"; any other name keeps all of it
    // and gets ".mp3" appended. Only the end of the name is touched, so a folder or a name
    // that happens to contain the same text stays as it is.
    const QString ending = name.right(4);
    if (ending.size() == 4 && ending.startsWith(u'.') && ending == ending.toLower()) name.chop(4);
    name += QStringLiteral(".mp3");
  }
  ui_.txtFile->setText(name);
}

const ContainerType* Form1::OutputContainer() const { return ContainerForPath(S(ui_.txtFile->text())); }

void Form1::cboSamplerate_Click() {
  if (!blnReady_) return;
  // A container follows the input by itself: its text changes, no chooser opens.
  if (OutputContainer()) ShowOutputFormat();
  else cmdSelFmt_Click();
  const int32_t rate = RateFromText();
  if (rate > 0) clsEffects().setSamplerate(rate);
}

void Form1::chkStereo_Click() {
  if (!blnReady_) return;
  if (OutputContainer()) ShowOutputFormat();
  else cmdSelFmt_Click();
  clsEffects().setChannels(ChannelsFromStereo());
}

void Form1::cmdSelFmt_Click() {
  if (unloaded_) return;
  const int32_t rate = RateFromText();
  if (rate == 0) {
    ShowMessage("取样率无效!", kNotice);
    return;
  }
  if (const ContainerType* type = OutputContainer()) {
    ContainerSettingDialog(take_->Container(*type), ChannelsFromStereo(), this).exec();
    ShowOutputFormat();
    return;
  }
  try {
    clsEncoder().SelectFormat(rate, ChannelsFromStereo(), hwnd_, "选择声音输出格式");
  } catch (const platform::AppError& e) {
    ShowMessage(e.what(), platform::AppTitle());
  }
  ShowOutputFormat();
}

void Form1::ShowOutputFormat() {
  if (unloaded_) return;
  const int32_t rate = RateFromText();
  // While the rate box holds no rate, a container's text stays as it was.
  if (OutputContainer() && rate == 0) return;
  const QString text = QString::fromStdString(take_->FormatText(S(ui_.txtFile->text()), rate, ChannelsFromStereo()));
  ui_.txtWAVFmt->setText(text);
  // A long text shows its start; the whole of it is in the tool tip.
  ui_.txtWAVFmt->setCursorPosition(0);
  ui_.txtWAVFmt->setToolTip(text);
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
    QString size = Q("文件大小: 0 Bytes") + secondSource_->StatusNote(*take_), length = Q("长度: 0:00");
    handsFree_->StatusTexts(false, 0, size, length);
    ui_.sbarPanel[0]->setText(size);
    ui_.sbarPanel[1]->setText(length);
    // Nothing shown changes until the next recording starts the timer again, but a countdown.
    if (!take_->Timer().Waiting()) tmrVis_->stop();
    return;
  }
  // Nothing is seen while the window is hidden or minimized: only the watch over the take (gaps,
  // a quiet device, disk space) goes on, once a second, until showing it brings the pace back.
  if (!isVisible() || isMinimized()) {
    RecordingStatusTexts();
    if (tmrVis_->interval() != kUnseenTickMs) tmrVis_->setInterval(kUnseenTickMs);
    return;
  }
  const std::vector<int16_t>& block = take_->Block();
  clsViews_->DrawAmplitudes(block, *ui_.picAmpl);
  clsViews_->DrawFrequencies(block, *ui_.picFreq);

  int32_t left, right;
  if (ui_.chkStereo->isChecked()) {
    left = StatusDisplay::ChannelPeak(block, 0, 2);
    right = StatusDisplay::ChannelPeak(block, 1, 2);
  } else {
    left = right = StatusDisplay::ChannelPeak(block, 0, 1);
  }
  if (left == 0) left = 1;
  if (right == 0) right = 1;
  clsSmoothL_->SmoothAdd(static_cast<float>(left));
  clsSmoothR_->SmoothAdd(static_cast<float>(right));
  StatusDisplay::DrawMeter(*clsViews_, *ui_.picVUL, clsSmoothL_->SmoothGetMax() / 32768.0f);
  StatusDisplay::DrawMeter(*clsViews_, *ui_.picVUR, clsSmoothR_->SmoothGetMax() / 32768.0f);

  RecordingStatusTexts();
}

// The status bar while recording, with the watch over the take brought up to date first.
void Form1::RecordingStatusTexts() {
  take_->Tick();
  // The length in 64 bits: a file past 2 GB still shows its true size.
  const int64_t size = take_->OutputBytes();
  const double bytes = size < 0 ? 0.0 : static_cast<double>(size);
  const RecordingWatch& watch = take_->Watch();
  QString sizeText = Q("文件大小: ") + QString::fromStdString(StatusDisplay::SizeText(bytes) + watch.SizeNote()) +
                     secondSource_->StatusNote(*take_);
  QString lengthText =
      Q("长度: ") + QString::fromStdString(StatusDisplay::LengthText(lngElapsedMS()) + watch.LengthNote());
  handsFree_->StatusTexts(true, lngElapsedMS(), sizeText, lengthText);
  ui_.sbarPanel[0]->setText(sizeText);
  ui_.sbarPanel[1]->setText(lengthText);
}

// ---------------------------------------------------------------------------------------------
// Window state, tray popup and help

void Form1::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() == QEvent::WindowStateChange) {
    Form_Resize();
    ResumeDisplay();
  }
}

// Showing the window counts as a resize, so the tray entries match the state from the first
// showing on.
void Form1::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  Form_Resize();
  ResumeDisplay();
}

// The display timer rests while nothing it shows can change or be seen.
void Form1::ResumeDisplay() {
  if (!tmrVis_ || unloaded_ || isMinimized()) return;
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
