#include "app/Form1.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QShowEvent>
#include <QSlider>
#include <QStatusBar>
#include <QTimer>

#include <cmath>
#include <limits>

#include "app/window/CaptureDeviceList.h"
#include "app/window/ComboListChoice.h"
#include "app/process/DesktopCommands.h"
#include "app/window/DigitsValidator.h"
#include "app/window/HandsFree.h"
#include "app/Module1.h"
#include "app/take/OutputTarget.h"
#include "app/take/RecordingWatch.h"
#include "app/window/StatusDisplay.h"
#include "app/clsSmooth.h"
#include "capture/WaveInRecorder.h"
#include "effects/clsDSP.h"
#include "effects/frmFXOpts.h"
#include "encoding/EncoderWAV.h"
#include "encoding/WavParts.h"
#include "platform/system/AppError.h"
#include "platform/system/AppInfo.h"
#include "platform/system/Files.h"
#include "platform/desktop/MessageBox.h"
#include "platform/desktop/PictureBox.h"
#include "platform/desktop/Window.h"
#include "visual/clsDraw.h"

namespace {

constexpr char kNotice[] = "提示";
constexpr int kClientWidth = 362;
// Below the menu bar: the effects frame ends at 396, then a small margin; the status bar follows.
constexpr int kCentralHeight = 400;
constexpr int kStatusBarHeight = 16;
constexpr int32_t kMaxRate = 96000;
constexpr int kTickMs = 25;          // the display's pace
constexpr int kUnseenTickMs = 1000;  // the take's watch while nothing is seen
// The rate box takes at most this many digits.
constexpr int kRateDigits = 5;
// Recognised as a format whose file should carry the mp3 ending.
const QString kMp3Format = QStringLiteral("MPEG Layer-3 - 56 kBit/s, 22,050 Hz, Stereo");

QString Q(const char* utf8) { return QString::fromUtf8(utf8); }
std::string S(const QString& text) { return text.toUtf8().toStdString(); }

QFont WindowFont() {
  QFont font(QStringLiteral("Noto Sans CJK SC"));
  font.setFamilies({QStringLiteral("Noto Sans CJK SC"), QStringLiteral("WenQuanYi Micro Hei")});
  font.setPixelSize(11);
  return font;
}

QFont ButtonFont() {
  QFont font = WindowFont();
  font.setPixelSize(12);  // 9 pt at 96 dpi
  return font;
}

QString RealFileDialog(QWidget* owner, const QString& filter) {
  QFileDialog dlg(owner);
  dlg.setAcceptMode(QFileDialog::AcceptSave);
  dlg.setFileMode(QFileDialog::AnyFile);
  dlg.setNameFilters(filter.split(QStringLiteral(";;")));
  dlg.setOption(QFileDialog::DontConfirmOverwrite, false);
  if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return {};
  return dlg.selectedFiles().front();
}

}  // namespace

Form1::Form1(QWidget* parent) : QMainWindow(parent), fileDialog_(RealFileDialog) {
  setWindowTitle(QStringLiteral("Vemorra"));
  setWindowIcon(QIcon(QStringLiteral(":/vemorra/vemorra.svg")));
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  setFont(WindowFont());
  handsFree_ = new HandsFree(this);
  connect(handsFree_, &HandsFree::timerChanged, this, &Form1::ResumeDisplay);
  connect(handsFree_, &HandsFree::startDue, this, [this] {
    if (clsRecorder_ && !clsRecorder_->IsRecording()) StartSequence();
  });
  BuildControls();
  BuildMenus();
  setFixedSize(kClientWidth, menuBar()->sizeHint().height() + kCentralHeight + kStatusBarHeight);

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

WaveInRecorder& Form1::clsRecorder() { return *clsRecorder_; }
EncoderWAV& Form1::clsEncoder() { return *clsEncoder_; }
clsDSP& Form1::clsEffects() { return *clsEffects_; }
clsDraw& Form1::clsViews() { return *clsViews_; }

QString Form1::sbarPanelText(int panel) const {
  if (panel < 1 || panel > 2) return {};
  return sbarPanel_[panel - 1]->text();
}

void Form1::setFileDialog(FileDialog dialog) {
  fileDialog_ = dialog ? std::move(dialog) : FileDialog(RealFileDialog);
}

// ---------------------------------------------------------------------------------------------
// Controls and menus

void Form1::BuildControls() {
  auto* central = new QWidget(this);
  central->setObjectName(QStringLiteral("Form1Client"));
  central->setFixedSize(kClientWidth, kCentralHeight);
  setCentralWidget(central);

  auto label = [](QWidget* parent, const char* name, const char* text, QRect rect) {
    auto* l = new QLabel(Q(text), parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setGeometry(rect);
    return l;
  };
  auto frame = [](QWidget* parent, const char* name, const char* text, QRect rect) {
    auto* g = new QGroupBox(Q(text), parent);
    g->setObjectName(QString::fromLatin1(name));
    g->setGeometry(rect);
    return g;
  };
  auto button = [](QWidget* parent, const char* name, const char* text, QRect rect) {
    auto* b = new QPushButton(Q(text), parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setGeometry(rect);
    b->setAutoDefault(false);
    return b;
  };
  auto picture = [](QWidget* parent, const char* name, QRect rect) {
    auto* p = new platform::PictureBox(parent);
    p->setObjectName(QString::fromLatin1(name));
    p->setGeometry(rect);
    return p;
  };

  // Input.
  frmInp_ = frame(central, "frmInp", "输入", QRect(8, 10, 346, 111));
  lblDev_ = label(frmInp_, "lblDev", "设备:", QRect(25, 23, 51, 16));
  cboDev_ = new QComboBox(frmInp_);
  cboDev_->setObjectName(QStringLiteral("cboDev"));
  cboDev_->setGeometry(75, 20, 241, 21);
  lblLine_ = label(frmInp_, "lblLine", "线路:", QRect(25, 49, 41, 16));
  lblVol_ = label(frmInp_, "lblVol", "声音:", QRect(25, 75, 46, 16));
  lblVolPer_ = label(frmInp_, "lblVolPer", "100%", QRect(283, 75, 29, 13));
  lblVolPer_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  // The line list and the volume lie over the input frame but belong to the window, so they
  // stay usable while the frame is locked during a recording.
  cboRecLine_ = new QComboBox(central);
  cboRecLine_->setObjectName(QStringLiteral("cboRecLine"));
  cboRecLine_->setGeometry(83, 56, 241, 21);
  sldVol_ = new QSlider(Qt::Horizontal, central);
  sldVol_->setObjectName(QStringLiteral("sldVol"));
  sldVol_->setGeometry(83, 83, 206, 23);
  sldVol_->setRange(0, 65535);
  sldVol_->setPageStep(2000);
  sldVol_->setSingleStep(1);
  sldVol_->setTickPosition(QSlider::NoTicks);

  // Output.
  frmOut_ = frame(central, "frmOut", "输出", QRect(8, 130, 346, 111));
  picOutXP_ = new QWidget(frmOut_);
  picOutXP_->setObjectName(QStringLiteral("picOutXP"));
  picOutXP_->setGeometry(5, 15, 336, 91);
  txtFile_ = new QLineEdit(picOutXP_);
  txtFile_->setObjectName(QStringLiteral("txtFile"));
  txtFile_->setGeometry(10, 5, 286, 19);
  txtFile_->setReadOnly(true);
  cmdBrowse_ = button(picOutXP_, "cmdBrowse", "...", QRect(300, 5, 31, 19));
  label(picOutXP_, "lblSamplerate", "取样:", QRect(10, 34, 28, 13));
  cboSamplerate_ = new QComboBox(picOutXP_);
  cboSamplerate_->setObjectName(QStringLiteral("cboSamplerate"));
  cboSamplerate_->setGeometry(80, 30, 86, 21);
  cboSamplerate_->setEditable(true);
  cboSamplerate_->setInsertPolicy(QComboBox::NoInsert);
  cboSamplerate_->addItems({QStringLiteral("44100"), QStringLiteral("22050"),
                            QStringLiteral("11025"), QStringLiteral("8000")});
  cboSamplerate_->setCurrentIndex(-1);
  // Typed keys reach the box, which hands them to its edit field past the field's filters;
  // keys sent to the field itself pass its filter. Pasted or composed text meets the validator.
  cboSamplerate_->installEventFilter(this);
  cboSamplerate_->lineEdit()->installEventFilter(this);
  cboSamplerate_->setValidator(new DigitsValidator(kRateDigits, cboSamplerate_));
  // A completion list would take the next click elsewhere (and choose a rate) by itself.
  cboSamplerate_->setCompleter(nullptr);
  chkStereo_ = new QCheckBox(Q("立体声"), picOutXP_);
  chkStereo_->setObjectName(QStringLiteral("chkStereo"));
  chkStereo_->setGeometry(175, 33, 91, 16);
  label(picOutXP_, "lblWAVFmt", "格式:", QRect(10, 62, 28, 13));
  txtWAVFmt_ = new QLineEdit(picOutXP_);
  txtWAVFmt_->setObjectName(QStringLiteral("txtWAVFmt"));
  txtWAVFmt_->setGeometry(80, 60, 216, 19);
  txtWAVFmt_->setReadOnly(true);
  {
    QPalette grey = txtWAVFmt_->palette();
    grey.setColor(QPalette::Base, grey.color(QPalette::Window));
    txtWAVFmt_->setPalette(grey);
  }
  cmdSelFmt_ = button(picOutXP_, "cmdSelFmt", "...", QRect(300, 60, 31, 19));

  // Live display.
  picFreq_ = picture(central, "picFreq", QRect(16, 255, 103, 22));
  picFreq_->setAutoRedraw(true);
  picAmpl_ = picture(central, "picAmpl", QRect(126, 255, 103, 22));
  cmdDo_ = button(central, "cmdDo", "开始录音", QRect(246, 255, 101, 21));
  cmdDo_->setFont(ButtonFont());
  label(central, "lblVUchL", "左声道:", QRect(18, 290, 40, 13));
  picVUL_ = picture(central, "picVUL", QRect(98, 290, 246, 13));
  label(central, "lblVUchR", "右声道:", QRect(18, 305, 40, 13));
  picVUR_ = picture(central, "picVUR", QRect(98, 305, 246, 13));

  // Effects.
  frmEffects_ = frame(central, "frmEffects", "特效/滤镜", QRect(16, 330, 331, 66));
  const char* fxCaptions[4] = {"回声", "周相移动", "放大器", "均衡器"};
  const QPoint fxPlaces[4] = {{20, 20}, {20, 40}, {110, 20}, {110, 40}};
  for (int i = 0; i < 4; ++i) {
    chkFX_[i] = new QCheckBox(Q(fxCaptions[i]), frmEffects_);
    chkFX_[i]->setObjectName(QStringLiteral("chkFX(%1)").arg(i));
    chkFX_[i]->setGeometry(QRect(fxPlaces[i], QSize(81, 16)));
    connect(chkFX_[i], &QCheckBox::clicked, this, [this, i] { chkFX_Click(i); });
  }
  cmdFXOpts_ = button(frmEffects_, "cmdFXOpts", "设置", QRect(235, 20, 81, 21));
  cmdFXOpts_->setFont(ButtonFont());

  // Status bar: two panels, file size and recorded length.
  sbar_ = new QStatusBar(this);
  sbar_->setObjectName(QStringLiteral("sbar"));
  sbar_->setSizeGripEnabled(false);
  sbar_->setFixedHeight(kStatusBarHeight);
  sbar_->setContentsMargins(0, 0, 0, 0);
  // The panels are placed by hand: the bar's own layout keeps a top gap that would leave the
  // text of a 16-pixel bar no room.
  for (int i = 0; i < 2; ++i) {
    sbarPanel_[i] = new QLabel(sbar_);
    sbarPanel_[i]->setObjectName(QStringLiteral("sbarPanel%1").arg(i + 1));
    sbarPanel_[i]->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    sbarPanel_[i]->setContentsMargins(2, 0, 2, 0);
    sbarPanel_[i]->setGeometry(i == 0 ? QRect(0, 0, 181, kStatusBarHeight)
                                      : QRect(181, 0, kClientWidth - 181, kStatusBarHeight));
  }
  setStatusBar(sbar_);

  connect(cboDev_, &QComboBox::activated, this, [this](int) { cboDev_Click(); });
  connect(cboRecLine_, &QComboBox::activated, this, [this](int) { cboRecLine_Click(); });
  // Every user change of the slider (drag, click, keys, wheel); the line handler sets the
  // position with signals blocked and updates the volume itself.
  connect(sldVol_, &QSlider::valueChanged, this, [this](int) { UpdateVolume(); });
  connect(cmdBrowse_, &QPushButton::clicked, this, &Form1::cmdBrowse_Click);
  // Only a choice in the rate list runs the format chooser; typing and focus changes do not.
  connect(new ComboListChoice(*cboSamplerate_), &ComboListChoice::chosen, this,
          [this](int) { cboSamplerate_Click(); });
  connect(chkStereo_, &QCheckBox::toggled, this, [this](bool) { chkStereo_Click(); });
  connect(cmdSelFmt_, &QPushButton::clicked, this, &Form1::cmdSelFmt_Click);
  connect(cmdDo_, &QPushButton::clicked, this, &Form1::cmdDo_Click);
  connect(cmdFXOpts_, &QPushButton::clicked, this, &Form1::cmdFXOpts_Click);
}

void Form1::BuildMenus() {
  auto action = [this](QMenu* menu, const char* name, const char* text, auto slot) {
    QAction* a = menu->addAction(Q(text));
    a->setObjectName(QString::fromLatin1(name));
    connect(a, &QAction::triggered, this, slot);
    return a;
  };
  QMenu* file = menuBar()->addMenu(Q("文件"));
  file->setObjectName(QStringLiteral("mnuFile"));
  action(file, "mnuRecord", "录音", &Form1::mnuRecord_Click);
  action(file, "mnuPause", "暂停", &Form1::mnuPause_Click);
  QMenu* options = menuBar()->addMenu(Q("选项"));
  options->setObjectName(QStringLiteral("mnuOptions"));
  action(options, "mnuFormat", "格式", &Form1::cmdSelFmt_Click);
  action(options, "mnuOptionsMM", "多媒体属性", &Form1::mnuOptionsMM_Click);
  handsFree_->AddMenuItems(*options);
  QMenu* help = menuBar()->addMenu(Q("帮助"));
  help->setObjectName(QStringLiteral("mnuHelp"));
  QAction* helpHelp = action(help, "mnuHelpHelp", "帮助", &Form1::mnuHelpHelp_Click);
  helpHelp->setShortcut(QKeySequence(Qt::Key_F1));
  helpHelp->setShortcutContext(Qt::WindowShortcut);
  action(help, "mnuHelpSupport", "支持网站", &Form1::mnuHelpSupport_Click);

  // The tray's popup; never part of the menu bar.
  mnuTray_ = new QMenu(QStringLiteral("Popup"), this);
  mnuTray_->setObjectName(QStringLiteral("mnuTray"));
  mnuTrayRestore_ = action(mnuTray_, "mnuTrayRestore", "&显示", &Form1::mnuTrayRestore_Click);
  mnuTraySize_ = action(mnuTray_, "mnuTraySize", "&帮助", &Form1::mnuTraySize_Click);
  mnuTrayClose_ = action(mnuTray_, "mnuTrayClose", "&退出", &Form1::mnuTrayClose_Click);
}

// ---------------------------------------------------------------------------------------------
// Startup and shutdown

void Form1::Form_Load() {
  Module1::TrayAdd(*this, hwnd_, mnuTray_);
  Module1::TraySetTip("Vemorra");

  clsSmoothL_ = std::make_unique<clsSmooth>();
  clsSmoothR_ = std::make_unique<clsSmooth>();
  clsRecorder_ = std::make_unique<WaveInRecorder>();
  clsRecorder_->setGotDataHandler(
      [this](std::span<int16_t> intBuffer, int32_t lngLen) { GotData(intBuffer, lngLen); });
  clsRecorder_->setDeviceLostHandler([this] { DeviceLost(); });
  clsEncoder_ = std::make_unique<EncoderWAV>();
  parts_ = std::make_unique<WavParts>(*clsEncoder_);
  watch_ = std::make_unique<RecordingWatch>();
  clsViews_ = std::make_unique<clsDraw>();
  clsEffects_ = std::make_unique<clsDSP>();
  clsSmoothL_->SmoothNew(3);
  clsSmoothR_->SmoothNew(3);

  cboSamplerate_->setEditText(QStringLiteral("44100"));
  chkStereo_->setChecked(true);

  intBlock_.assign(1024, 0);
  blnReady_ = true;

  ShowOutputFormat();
  FillDeviceList();

  clsEffects_->setSamplerate(RateFromText());
  clsEffects_->setChannels(ChannelsFromStereo());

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
  if (clsRecorder_ && clsRecorder_->IsRecording()) cmdDo_Click();
  deviceList_.reset();
  clsRecorder_.reset();
  parts_.reset();
  clsEncoder_.reset();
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
  if (!clsRecorder_) return;
  if (clsRecorder_->IsRecording())
    StopSequence();
  else
    StartSequence();
}

void Form1::mnuRecord_Click() { cmdDo_Click(); }

void Form1::mnuPause_Click() { StopSequence(); }

int32_t Form1::RateFromText() const {
  const QString text = cboSamplerate_->currentText();
  if (text.isEmpty()) return 0;
  for (QChar c : text)
    if (c < u'0' || c > u'9') return 0;
  bool ok = false;
  const int value = text.toInt(&ok);
  if (!ok || value < 1 || value > kMaxRate) return 0;
  return value;
}

int16_t Form1::ChannelsFromStereo() const { return chkStereo_->isChecked() ? 2 : 1; }

void Form1::StartSequence() {
  if (const auto name = handsFree_->TakeName(txtFile_->text(), txtWAVFmt_->text()))
    txtFile_->setText(*name);
  if (txtFile_->text().isEmpty()) {
    ShowMessage("没有指定输出文件!", kNotice);
    return;
  }
  AwaitDeviceList();
  if (cboDev_->currentIndex() < 0) {
    ShowMessage(deviceList_ && deviceList_->Empty() ? "没有找到录音设备!" : "没有选择硬件设备!", kNotice);
    return;
  }
  const int32_t rate = RateFromText();
  if (rate == 0) {
    ShowMessage("取样率无效!", kNotice);
    return;
  }
  const int16_t channels = ChannelsFromStereo();
  lngBytesPerSec_ = rate * channels * 2;

  // Looked at without opening it: a FIFO would block the window, a folder is no file.
  const std::string path = S(txtFile_->text());
  const OutputTarget target = InspectOutputTarget(path);
  if (target == OutputTarget::NotAFile) {
    lngBytesPerSec_ = 0;
    ShowMessage("输出文件不是普通文件!", kNotice);
    return;
  }
  // Opening the encoder creates the file anew; do not wipe an earlier recording unasked (the
  // Save As dialog may have asked already).
  if (target == OutputTarget::RegularFile && platform::FileLength(path) > 0 &&
      !replaceConfirmation_.Covers(path) &&
      platform::MessageBox(hwnd_, "输出文件已存在,要覆盖吗?", kNotice,
                           platform::MB_YESNO | platform::MB_ICONQUESTION) != platform::IDYES) {
    lngBytesPerSec_ = 0;
    return;
  }

  clsEffects_->setSamplerate(rate);
  clsEffects_->setChannels(channels);
  // The device first: when it cannot start, the disk stays as it was. Its buffers arrive
  // through the event loop, so none reaches the encoder before the file is open.
  if (!clsRecorder_->StartRecord(rate, channels)) {
    lngBytesPerSec_ = 0;
    ShowMessage("不能启动录音功能!", kNotice);
    return;
  }
  if (parts_->Init(rate, channels, path) != EncoderResult::Ok) {
    clsRecorder_->StopRecord();
    lngBytesPerSec_ = 0;
    ShowMessage("无法初始化编码器!", kNotice);
    return;
  }
  replaceConfirmation_.Forget();
  watch_->Start(rate, channels * 2, path, RecordingWatch::Clock::now());
  handsFree_->TakeStarted(rate, channels);
  cmdDo_->setText(Q("停止录音"));
  EnableSettings(false);
  ResumeDisplay();
}

void Form1::StopSequence(bool reportClose) {
  const bool recording = clsRecorder_ && clsRecorder_->IsRecording();
  if (recording) {
    watch_->Tick(clsRecorder_->TakeGaps(), 0, RecordingWatch::Clock::now());
    watch_->Stopping();
  }
  if (clsRecorder_) clsRecorder_->StopRecord();
  const EncoderResult closed = parts_ ? parts_->Close() : EncoderResult::FileError;
  const std::string lost = recording ? watch_->Finish() : std::string();
  lngElapsedMS_ = 0;
  lngBytesPerSec_ = 0;
  cmdDo_->setText(Q("开始录音"));
  EnableSettings(true);
  if (recording) handsFree_->TakeStopped();
  // Its next tick shows the idle texts, then it rests.
  if (tmrVis_->interval() != kTickMs) tmrVis_->setInterval(kTickMs);
  if (!tmrVis_->isActive()) tmrVis_->start();
  // The end of the recording did not reach the disk; not while the window is going away.
  if (reportClose && !unloaded_) {
    if (closed == EncoderResult::WriteError) ShowMessage("Write error (no disk space left?)!", platform::AppTitle());
    if (closed == EncoderResult::ConvertFailed) ShowMessage("Conversion error!", platform::AppTitle());
  }
  if (!lost.empty() && !unloaded_) ShowMessage(lost, platform::AppTitle());
}

void Form1::EnableSettings(bool enabled) {
  frmOut_->setEnabled(enabled);
  frmInp_->setEnabled(enabled);
}

void Form1::GotData(std::span<int16_t> intBuffer, int32_t lngLen) {
  intBlock_.assign(intBuffer.begin(), intBuffer.end());
  clsEffects_->ProcessSamples(std::span<int16_t>(intBlock_));

  if (!clsRecorder_ || !clsRecorder_->IsRecording()) return;
  if (lngBytesPerSec_ > 0) {
    const double elapsed = std::nearbyint(
        lngElapsedMS_ + static_cast<double>(lngLen) / lngBytesPerSec_ * 1000.0);
    lngElapsedMS_ = elapsed >= std::numeric_limits<int32_t>::max()
                        ? std::numeric_limits<int32_t>::max()
                        : static_cast<int32_t>(elapsed);
  }
  if (!clsEncoder_) return;

  // Never hand the encoder more bytes than the block holds.
  const int32_t maxBytes = static_cast<int32_t>(intBlock_.size() * sizeof(int16_t));
  const int32_t length = std::clamp(lngLen, 0, maxBytes);
  const std::span<const int16_t> block(intBlock_.data(), static_cast<size_t>(length) / 2);
  handsFree_->Pass(block, lngBytesPerSec_,
                   [this](std::span<const int16_t> part) { return WriteBlock(part); });
  if (!clsRecorder_ || !clsRecorder_->IsRecording()) return;  // a write error ended the take
  watch_->Data(static_cast<uint64_t>(length), clsRecorder_->TakeGaps(), parts_->LostInputBytes(),
               RecordingWatch::Clock::now());
  if (handsFree_->TakeDone()) StopSequence();
}

bool Form1::WriteBlock(std::span<const int16_t> part) {
  if (!clsEncoder_ || !clsRecorder_ || !clsRecorder_->IsRecording()) return false;
  int32_t used = 0;
  switch (parts_->Encode(part.data(), static_cast<int32_t>(part.size_bytes()), used)) {
    case EncoderResult::WriteError:
      StopWithMessage("Write error (no disk space left?)!");
      return false;
    case EncoderResult::ConvertFailed:
      StopWithMessage("Conversion error!");
      return false;
    default:
      return true;
  }
}

void Form1::StopWithMessage(const std::string& text) {
  // Stopped and completed before the box shows, so nothing more is written while it is open.
  StopSequence(false);
  ShowMessage(text, platform::AppTitle());
}

void Form1::DeviceLost() {
  if (unloaded_) return;
  StopSequence(false);
  ShowMessage("Recording device lost!", platform::AppTitle());
}

void Form1::ShowMessage(const std::string& text, const std::string& title, platform::UINT type) {
  platform::MessageBox(hwnd_, text, title, type);
}

// ---------------------------------------------------------------------------------------------
// Input selection

void Form1::AwaitDeviceList() {
  if (deviceList_) deviceList_->AwaitScan();
}

void Form1::FillDeviceList() {
  cboDev_->clear();
  cboDev_->setCurrentIndex(-1);
  // Filled when the scan is done, kept up to date while the window is open, left alone while
  // recording.
  deviceList_ = std::make_unique<CaptureDeviceList>(
      cboDev_, [this] { return clsRecorder_ && clsRecorder_->IsRecording(); });
  connect(deviceList_.get(), &CaptureDeviceList::selectionMoved, this, [this](int index) {
    if (index >= 0) cboDev_Click();
    else cboRecLine_->clear();
  });
  connect(deviceList_.get(), &CaptureDeviceList::chosenSourceGone, this, [this] { DeviceLost(); });
  deviceList_->Start();
}

void Form1::cboDev_Click() {
  if (!clsRecorder_) return;  // unloaded
  cboRecLine_->clear();
  if (clsRecorder_->SelectDevice(cboDev_->currentIndex()))
    FillLineList();
  else
    ShowMessage("Couldn't select device!", platform::AppTitle());
}

void Form1::FillLineList() {
  if (!clsRecorder_) return;
  cboRecLine_->clear();
  const int32_t count = clsRecorder_->MixerLineCount();
  for (int32_t i = 0; i < count; ++i)
    cboRecLine_->addItem(QString::fromStdString(clsRecorder_->MixerLineName(i)));
  cboRecLine_->setCurrentIndex(-1);
  const int32_t selected = clsRecorder_->SelectedMixerLine();
  if (selected >= 0 && selected < cboRecLine_->count()) {
    cboRecLine_->setCurrentIndex(selected);
    cboRecLine_Click();
  }
}

void Form1::cboRecLine_Click() {
  if (!clsRecorder_) return;
  if (!clsRecorder_->SelectMixerLine(cboRecLine_->currentIndex()))
    ShowMessage("Couldn't select mixer line!", platform::AppTitle());
  {
    // A volume outside the slider's scale shows at the nearest end.
    QSignalBlocker block(sldVol_);
    sldVol_->setValue(std::clamp<int32_t>(clsRecorder_->MixerLineVolume(), sldVol_->minimum(),
                                          sldVol_->maximum()));
  }
  UpdateVolume();
}

void Form1::UpdateVolume() {
  const int position = sldVol_->value();
  if (clsRecorder_) clsRecorder_->setMixerLineVolume(position);
  const auto percent =
      static_cast<int>(std::trunc(static_cast<double>(position) / sldVol_->maximum() * 100.0));
  lblVolPer_->setText(QStringLiteral("%1%").arg(percent));
}

// ---------------------------------------------------------------------------------------------
// Output settings

void Form1::cmdBrowse_Click() {
  const QString format = txtWAVFmt_->text();
  const bool mp3 = format.left(4) == QStringLiteral("MPEG");
  const QString filter =
      mp3 ? QStringLiteral("mp3 (*.mp3)") : QStringLiteral("wav (*.wav);;mp3 (*.mp3)");
  QString name = fileDialog_(this, filter);
  replaceConfirmation_.DialogChose(S(name));
  if (!name.isEmpty() && format == kMp3Format) {
    // A lower-case three-letter extension gives way to ".mp3"; any other name keeps all of it
    // and gets ".mp3" appended. Only the end of the name is touched, so a folder or a name
    // that happens to contain the same text stays as it is.
    const QString ending = name.right(4);
    if (ending.size() == 4 && ending.startsWith(u'.') && ending == ending.toLower()) name.chop(4);
    name += QStringLiteral(".mp3");
  }
  txtFile_->setText(name);
}

bool Form1::eventFilter(QObject* watched, QEvent* event) {
  if ((watched == cboSamplerate_ || watched == cboSamplerate_->lineEdit()) &&
      event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    const QString text = key->text();
    if (key->key() == Qt::Key_Backspace || text == QStringLiteral("\b")) return false;
    // Keys that type nothing (arrows, Home, Delete, Tab, Return, shortcuts) are not characters.
    if (text.isEmpty() || !text[0].isPrint() || key->key() == Qt::Key_Delete) return false;
    const bool digit = text.size() == 1 && text[0] >= u'0' && text[0] <= u'9';
    if (!digit) return true;
    // A digit typed over selected text replaces it.
    const QLineEdit* edit = cboSamplerate_->lineEdit();
    return edit->text().size() - edit->selectedText().size() >= kRateDigits;
  }
  return QMainWindow::eventFilter(watched, event);
}

void Form1::cboSamplerate_Click() {
  if (!blnReady_) return;
  cmdSelFmt_Click();
  const int32_t rate = RateFromText();
  if (rate > 0) clsEffects_->setSamplerate(rate);
}

void Form1::chkStereo_Click() {
  if (!blnReady_) return;
  cmdSelFmt_Click();
  clsEffects_->setChannels(ChannelsFromStereo());
}

void Form1::cmdSelFmt_Click() {
  if (!clsEncoder_) return;
  const int32_t rate = RateFromText();
  if (rate == 0) {
    ShowMessage("取样率无效!", kNotice);
    return;
  }
  try {
    clsEncoder_->SelectFormat(rate, ChannelsFromStereo(), hwnd_, "选择声音输出格式");
  } catch (const platform::AppError& e) {
    ShowMessage(e.what(), platform::AppTitle());
  }
  ShowOutputFormat();
}

void Form1::ShowOutputFormat() {
  if (!clsEncoder_) return;
  const QString text =
      QString::fromStdString(clsEncoder_->FormatTag() + " - " + clsEncoder_->FormatID());
  txtWAVFmt_->setText(text);
  // A long text shows its start; the whole of it is in the tool tip.
  txtWAVFmt_->setCursorPosition(0);
  txtWAVFmt_->setToolTip(text);
}

void Form1::chkFX_Click(int index) {
  if (index < 0 || index > 3) return;
  const int32_t bit = 1 << index;
  const int32_t used = clsEffects_->EffectsUsed();
  clsEffects_->setEffectsUsed(chkFX_[index]->isChecked() ? (used | bit) : (used & ~bit));
}

void Form1::cmdFXOpts_Click() { frmFXOpts::ShowEx(*clsEffects_, this); }

// ---------------------------------------------------------------------------------------------
// Live display

void Form1::tmrVis_Timer() {
  if (!clsRecorder_ || !clsRecorder_->IsRecording()) {
    QString size = Q("文件大小: 0 Bytes"), length = Q("长度: 0:00");
    handsFree_->StatusTexts(false, lngBytesPerSec_, size, length);
    sbarPanel_[0]->setText(size);
    sbarPanel_[1]->setText(length);
    // Nothing shown changes until the next recording starts the timer again, but a countdown.
    if (!handsFree_->timer().Waiting()) tmrVis_->stop();
    return;
  }
  // Nothing is seen while the window is hidden or minimized: only the watch over the take (gaps,
  // a quiet device, disk space) goes on, once a second, until showing it brings the pace back.
  if (!isVisible() || isMinimized()) {
    RecordingStatusTexts();
    if (tmrVis_->interval() != kUnseenTickMs) tmrVis_->setInterval(kUnseenTickMs);
    return;
  }
  clsViews_->DrawAmplitudes(intBlock_, *picAmpl_);
  clsViews_->DrawFrequencies(intBlock_, *picFreq_);

  const std::span<const int16_t> block(intBlock_);
  int32_t left, right;
  if (chkStereo_->isChecked()) {
    left = StatusDisplay::ChannelPeak(block, 0, 2);
    right = StatusDisplay::ChannelPeak(block, 1, 2);
  } else {
    left = right = StatusDisplay::ChannelPeak(block, 0, 1);
  }
  if (left == 0) left = 1;
  if (right == 0) right = 1;
  clsSmoothL_->SmoothAdd(static_cast<float>(left));
  clsSmoothR_->SmoothAdd(static_cast<float>(right));
  StatusDisplay::DrawMeter(*clsViews_, *picVUL_, clsSmoothL_->SmoothGetMax() / 32768.0f);
  StatusDisplay::DrawMeter(*clsViews_, *picVUR_, clsSmoothR_->SmoothGetMax() / 32768.0f);

  RecordingStatusTexts();
}

// The status bar while recording, with the watch over the take brought up to date first.
void Form1::RecordingStatusTexts() {
  // The length in 64 bits: a file past 2 GB still shows its true size.
  const int64_t size = parts_->TotalBytes();
  const double bytes = size < 0 ? 0.0 : static_cast<double>(size);
  watch_->Tick(clsRecorder_->TakeGaps(), size, RecordingWatch::Clock::now());
  QString sizeText = Q("文件大小: ") + QString::fromStdString(StatusDisplay::SizeText(bytes) + watch_->SizeNote());
  QString lengthText =
      Q("长度: ") + QString::fromStdString(StatusDisplay::LengthText(lngElapsedMS_) + watch_->LengthNote());
  handsFree_->StatusTexts(true, lngBytesPerSec_, sizeText, lengthText);
  sbarPanel_[0]->setText(sizeText);
  sbarPanel_[1]->setText(lengthText);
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
  if (!tmrVis_ || !clsRecorder_ || isMinimized()) return;
  if (!clsRecorder_->IsRecording() && !handsFree_->timer().Waiting()) return;
  if (tmrVis_->interval() != kTickMs) tmrVis_->setInterval(kTickMs);  // restarts a running timer
  if (!tmrVis_->isActive()) tmrVis_->start();
}

void Form1::Form_Resize() {
  const Qt::WindowStates state = windowState();
  if (state & Qt::WindowMinimized) {
    mnuTrayRestore_->setEnabled(true);
    mnuTraySize_->setEnabled(true);
    // Without a notification area the window stays in the task bar, or it could not come back.
    if (Module1::TrayAvailable()) {
      QTimer::singleShot(0, this, [this] {
        if (windowState() & Qt::WindowMinimized) hide();
      });
    }
  } else if (state & Qt::WindowMaximized) {
    mnuTrayRestore_->setEnabled(true);
    mnuTraySize_->setEnabled(false);
  } else {
    mnuTrayRestore_->setEnabled(false);
    mnuTraySize_->setEnabled(true);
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
