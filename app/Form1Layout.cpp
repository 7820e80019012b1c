#include "app/Form1Layout.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSlider>
#include <QStatusBar>

#include <algorithm>
#include <utility>

#include "platform/desktop/PictureBox.h"

namespace {

QFont WindowFont() {
  QFont font(QStringLiteral("Noto Sans CJK SC"));
  font.setFamilies({QStringLiteral("Noto Sans CJK SC"), QStringLiteral("WenQuanYi Micro Hei")});
  font.setPixelSize(11);
  return font;
}

QFont ButtonFont(const QFont& windowFont) {
  QFont font = windowFont;
  font.setPixelSize(12);  // 9 pt at 96 dpi
  return font;
}

QLabel* Label(QWidget* parent, const char* name, QRect rect) {
  auto* l = new QLabel(parent);
  l->setObjectName(QString::fromLatin1(name));
  l->setGeometry(rect);
  return l;
}

QGroupBox* Frame(QWidget* parent, const char* name, QRect rect) {
  auto* g = new QGroupBox(parent);
  g->setObjectName(QString::fromLatin1(name));
  g->setGeometry(rect);
  return g;
}

QPushButton* Button(QWidget* parent, const char* name, QRect rect) {
  auto* b = new QPushButton(parent);
  b->setObjectName(QString::fromLatin1(name));
  b->setGeometry(rect);
  b->setAutoDefault(false);
  return b;
}

platform::PictureBox* Picture(QWidget* parent, const char* name, QRect rect) {
  auto* p = new platform::PictureBox(parent);
  p->setObjectName(QString::fromLatin1(name));
  p->setGeometry(rect);
  return p;
}

QComboBox* Combo(QWidget* parent, const char* name, QRect rect) {
  auto* c = new QComboBox(parent);
  c->setObjectName(QString::fromLatin1(name));
  c->setGeometry(rect);
  return c;
}

QAction* Action(QMenu* menu, const char* name) {
  QAction* a = menu->addAction(QString());
  a->setObjectName(QString::fromLatin1(name));
  return a;
}

}  // namespace

void Form1Layout::Build(QMainWindow& window) {
  window.setFont(WindowFont());
  auto* central = new QWidget(&window);
  central->setObjectName(QStringLiteral("Form1Client"));
  central->setFixedSize(kClientWidth, kCentralHeight);
  window.setCentralWidget(central);

  // Input.
  frmInp = Frame(central, "frmInp", QRect(8, 10, 346, 111));
  lblDev = Label(frmInp, "lblDev", QRect(25, 23, 51, 16));
  cboDev = Combo(frmInp, "cboDev", QRect(75, 20, 241, 21));
  lblLine = Label(frmInp, "lblLine", QRect(25, 49, 41, 16));
  lblVol = Label(frmInp, "lblVol", QRect(25, 75, 46, 16));
  lblVolPer = Label(frmInp, "lblVolPer", QRect(283, 75, 29, 13));
  lblVolPer->setText(QStringLiteral("100%"));
  lblVolPer->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  // The line list and the volume lie over the input frame but belong to the window, so they
  // stay usable while the frame is locked during a recording.
  cboRecLine = Combo(central, "cboRecLine", QRect(83, 56, 241, 21));
  sldVol = new QSlider(Qt::Horizontal, central);
  sldVol->setObjectName(QStringLiteral("sldVol"));
  sldVol->setGeometry(83, 83, 206, 23);
  sldVol->setRange(0, 65535);
  sldVol->setPageStep(2000);
  sldVol->setSingleStep(1);
  sldVol->setTickPosition(QSlider::NoTicks);

  // Output.
  frmOut = Frame(central, "frmOut", QRect(8, 130, 346, 111));
  picOutXP = new QWidget(frmOut);
  picOutXP->setObjectName(QStringLiteral("picOutXP"));
  picOutXP->setGeometry(5, 15, 336, 91);
  txtFile = new QLineEdit(picOutXP);
  txtFile->setObjectName(QStringLiteral("txtFile"));
  txtFile->setGeometry(10, 5, 286, 19);
  txtFile->setReadOnly(true);
  cmdBrowse = Button(picOutXP, "cmdBrowse", QRect(300, 5, 31, 19));
  cmdBrowse->setText(QStringLiteral("..."));
  lblSamplerate = Label(picOutXP, "lblSamplerate", QRect(10, 34, 28, 13));
  cboSamplerate = Combo(picOutXP, "cboSamplerate", QRect(80, 30, 86, 21));
  cboSamplerate->setEditable(true);
  cboSamplerate->setInsertPolicy(QComboBox::NoInsert);
  cboSamplerate->addItems({QStringLiteral("44100"), QStringLiteral("22050"), QStringLiteral("11025"),
                           QStringLiteral("8000")});
  cboSamplerate->setCurrentIndex(-1);
  chkStereo = new QCheckBox(picOutXP);
  chkStereo->setObjectName(QStringLiteral("chkStereo"));
  chkStereo->setGeometry(175, 33, 91, 16);
  lblWAVFmt = Label(picOutXP, "lblWAVFmt", QRect(10, 62, 28, 13));
  txtWAVFmt = new QLineEdit(picOutXP);
  txtWAVFmt->setObjectName(QStringLiteral("txtWAVFmt"));
  txtWAVFmt->setGeometry(80, 60, 216, 19);
  txtWAVFmt->setReadOnly(true);
  {
    QPalette grey = txtWAVFmt->palette();
    grey.setColor(QPalette::Base, grey.color(QPalette::Window));
    txtWAVFmt->setPalette(grey);
  }
  cmdSelFmt = Button(picOutXP, "cmdSelFmt", QRect(300, 60, 31, 19));
  cmdSelFmt->setText(QStringLiteral("..."));

  // Live display.
  picFreq = Picture(central, "picFreq", QRect(16, 255, 103, 22));
  picFreq->setAutoRedraw(true);
  picAmpl = Picture(central, "picAmpl", QRect(126, 255, 103, 22));
  cmdDo = Button(central, "cmdDo", QRect(246, 255, 101, 21));
  cmdDo->setFont(ButtonFont(window.font()));
  lblVUchL = Label(central, "lblVUchL", QRect(18, 290, 40, 13));
  picVUL = Picture(central, "picVUL", QRect(98, 290, 246, 13));
  lblVUchR = Label(central, "lblVUchR", QRect(18, 305, 40, 13));
  picVUR = Picture(central, "picVUR", QRect(98, 305, 246, 13));

  // Effects.
  frmEffects = Frame(central, "frmEffects", QRect(16, 330, 331, 66));
  const QPoint fxPlaces[4] = {{20, 20}, {20, 40}, {110, 20}, {110, 40}};
  for (int i = 0; i < 4; ++i) {
    chkFX[i] = new QCheckBox(frmEffects);
    chkFX[i]->setObjectName(QStringLiteral("chkFX(%1)").arg(i));
    chkFX[i]->setGeometry(QRect(fxPlaces[i], QSize(81, 16)));
  }
  cmdFXOpts = Button(frmEffects, "cmdFXOpts", QRect(235, 20, 81, 21));
  cmdFXOpts->setFont(ButtonFont(window.font()));

  // Status bar: two panels, file size and recorded length.
  sbar = new QStatusBar(&window);
  sbar->setObjectName(QStringLiteral("sbar"));
  sbar->setSizeGripEnabled(false);
  sbar->setFixedHeight(kStatusBarHeight);
  sbar->setContentsMargins(0, 0, 0, 0);
  // The panels are placed by hand: the bar's own layout keeps a top gap that would leave the
  // text of a 16-pixel bar no room.
  for (int i = 0; i < 2; ++i) {
    sbarPanel[i] = new QLabel(sbar);
    sbarPanel[i]->setObjectName(QStringLiteral("sbarPanel%1").arg(i + 1));
    sbarPanel[i]->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    sbarPanel[i]->setContentsMargins(2, 0, 2, 0);
    sbarPanel[i]->setGeometry(i == 0 ? QRect(0, 0, 181, kStatusBarHeight)
                                     : QRect(181, 0, kClientWidth - 181, kStatusBarHeight));
  }
  window.setStatusBar(sbar);

  // Menus.
  mnuFile = window.menuBar()->addMenu(QString());
  mnuFile->setObjectName(QStringLiteral("mnuFile"));
  mnuRecord = Action(mnuFile, "mnuRecord");
  mnuPause = Action(mnuFile, "mnuPause");
  mnuOptions = window.menuBar()->addMenu(QString());
  mnuOptions->setObjectName(QStringLiteral("mnuOptions"));
  mnuFormat = Action(mnuOptions, "mnuFormat");
  mnuOptionsMM = Action(mnuOptions, "mnuOptionsMM");
  mnuHelp = window.menuBar()->addMenu(QString());
  mnuHelp->setObjectName(QStringLiteral("mnuHelp"));
  mnuHelpHelp = Action(mnuHelp, "mnuHelpHelp");
  mnuHelpHelp->setShortcut(QKeySequence(Qt::Key_F1));
  mnuHelpHelp->setShortcutContext(Qt::WindowShortcut);
  mnuHelpSupport = Action(mnuHelp, "mnuHelpSupport");

  mnuTray = new QMenu(QStringLiteral("Popup"), &window);
  mnuTray->setObjectName(QStringLiteral("mnuTray"));
  mnuTrayRestore = Action(mnuTray, "mnuTrayRestore");
  mnuTraySize = Action(mnuTray, "mnuTraySize");
  mnuTrayClose = Action(mnuTray, "mnuTrayClose");

  Retranslate();
  window.setFixedSize(kClientWidth, window.menuBar()->sizeHint().height() + kCentralHeight + kStatusBarHeight);
}

void Form1Layout::Retranslate() {
  auto tr = [](const char* text) { return QCoreApplication::translate("Form1Layout", text); };
  frmInp->setTitle(tr("输入"));
  lblDev->setText(tr("设备:"));
  lblLine->setText(tr("线路:"));
  lblVol->setText(tr("声音:"));
  frmOut->setTitle(tr("输出"));
  lblSamplerate->setText(tr("取样:"));
  chkStereo->setText(tr("立体声"));
  lblWAVFmt->setText(tr("格式:"));
  lblVUchL->setText(tr("左声道:"));
  lblVUchR->setText(tr("右声道:"));
  frmEffects->setTitle(tr("特效/滤镜"));
  chkFX[0]->setText(tr("回声"));
  chkFX[1]->setText(tr("周相移动"));
  chkFX[2]->setText(tr("放大器"));
  chkFX[3]->setText(tr("均衡器"));
  cmdFXOpts->setText(tr("设置"));
  mnuFile->setTitle(tr("文件"));
  mnuRecord->setText(tr("录音"));
  mnuPause->setText(tr("暂停"));
  mnuOptions->setTitle(tr("选项"));
  mnuFormat->setText(tr("格式"));
  mnuOptionsMM->setText(tr("多媒体属性"));
  mnuHelp->setTitle(tr("帮助"));
  mnuHelpHelp->setText(tr("帮助"));
  mnuHelpSupport->setText(tr("支持网站"));
  mnuTrayRestore->setText(tr("&显示"));
  mnuTraySize->setText(tr("&帮助"));
  mnuTrayClose->setText(tr("&退出"));
  cmdDo->setText(tr("开始录音"));
  // A translated text longer than the Chinese one gets the room up to the field beside it (x 80);
  // the Chinese ones keep their places.
  for (const auto& [label, source] : {std::pair{lblSamplerate, "取样:"}, std::pair{lblWAVFmt, "格式:"}}) {
    constexpr int kWidth = 28, kField = 80, kGap = 2;
    const bool chinese = label->text() == QString::fromUtf8(source);
    label->resize(chinese ? kWidth : std::clamp(label->sizeHint().width(), kWidth, kField - kGap - label->x()),
                  label->height());
  }
}
