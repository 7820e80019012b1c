/*
 * Creates the main window's controls, status bar and menus at fixed pixel places and leaves
 * pointers to those needed later in the layout's fields. Small helpers each make one object under
 * a given parent and name it; Build calls them area by area and sizes the window last. Qt's parent
 * tree owns the objects, so the fields are plain pointers that must not be deleted and that dangle
 * once the window is gone. Before Build has run they are null. No signal is connected here.
 */
#include "app/Form1Layout.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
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

#include "platform/desktop/PictureBox.h"

namespace {

// The captions are Chinese literals decoded as UTF-8, so this source must stay saved in that
// encoding. Object names go through fromLatin1 instead and must keep to plain ASCII.
QString Q(const char* utf8) { return QString::fromUtf8(utf8); }

// The size is in pixels, not points, because the controls have fixed pixel rectangles: a font that
// grew with the screen's dpi would be cut off. The second family is the fallback when the first is
// not installed.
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

// The rectangle is relative to the direct parent, not to the window; the same holds for the other
// helpers that take one.
QLabel* Label(QWidget* parent, const char* name, const char* text, QRect rect) {
  auto* l = new QLabel(Q(text), parent);
  l->setObjectName(QString::fromLatin1(name));
  l->setGeometry(rect);
  return l;
}

QGroupBox* Frame(QWidget* parent, const char* name, const char* text, QRect rect) {
  auto* g = new QGroupBox(Q(text), parent);
  g->setObjectName(QString::fromLatin1(name));
  g->setGeometry(rect);
  return g;
}

QPushButton* Button(QWidget* parent, const char* name, const char* text, QRect rect) {
  auto* b = new QPushButton(Q(text), parent);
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

// The menu owns the action, so it goes when the menu goes.
QAction* Action(QMenu* menu, const char* name, const char* text) {
  QAction* a = menu->addAction(Q(text));
  a->setObjectName(QString::fromLatin1(name));
  return a;
}

}  // namespace

// Call it once per window: a second call would add the three menus to the menu bar again. The
// window's font is set first because the button fonts further down are derived from it.
void Form1Layout::Build(QMainWindow& window) {
  window.setFont(WindowFont());
  auto* central = new QWidget(&window);
  central->setObjectName(QStringLiteral("Form1Client"));
  central->setFixedSize(kClientWidth, kCentralHeight);
  window.setCentralWidget(central);

  // Input.
  frmInp = Frame(central, "frmInp", "输入", QRect(8, 10, 346, 111));
  lblDev = Label(frmInp, "lblDev", "设备:", QRect(25, 23, 51, 16));
  cboDev = Combo(frmInp, "cboDev", QRect(75, 20, 241, 21));
  lblLine = Label(frmInp, "lblLine", "线路:", QRect(25, 49, 41, 16));
  lblVol = Label(frmInp, "lblVol", "声音:", QRect(25, 75, 46, 16));
  lblVolPer = Label(frmInp, "lblVolPer", "100%", QRect(283, 75, 29, 13));
  lblVolPer->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  // The line list and the volume lie over the input frame but belong to the window, so they
  // stay usable while the frame is locked during a recording.
  cboRecLine = Combo(central, "cboRecLine", QRect(83, 56, 241, 21));
  // Placed in the central widget's coordinates to line up with the frame's labels: the slider ends
  // at x 83 + 206 = 289, and the percent label starts at 8 + 283 = 291. It must be created after
  // frmInp, since later siblings are stacked on top.
  sldVol = new QSlider(Qt::Horizontal, central);
  sldVol->setObjectName(QStringLiteral("sldVol"));
  sldVol->setGeometry(83, 83, 206, 23);
  sldVol->setRange(0, 65535);
  // A page step is about 3 percent of the range (2000 of 65535).
  sldVol->setPageStep(2000);
  sldVol->setSingleStep(1);
  sldVol->setTickPosition(QSlider::NoTicks);

  // Output.
  frmOut = Frame(central, "frmOut", "输出", QRect(8, 130, 346, 111));
  // Holds the output controls, so their places count from here: txtFile at (10, 5) lies at (8 + 5
  // + 10, 130 + 15 + 5) = (23, 150) in the central widget. Disabling frmOut disables them too.
  picOutXP = new QWidget(frmOut);
  picOutXP->setObjectName(QStringLiteral("picOutXP"));
  picOutXP->setGeometry(5, 15, 336, 91);
  txtFile = new QLineEdit(picOutXP);
  txtFile->setObjectName(QStringLiteral("txtFile"));
  txtFile->setGeometry(10, 5, 286, 19);
  txtFile->setReadOnly(true);
  cmdBrowse = Button(picOutXP, "cmdBrowse", "...", QRect(300, 5, 31, 19));
  Label(picOutXP, "lblSamplerate", "取样:", QRect(10, 34, 28, 13));
  cboSamplerate = Combo(picOutXP, "cboSamplerate", QRect(80, 30, 86, 21));
  // Other rates can be typed in; NoInsert keeps a typed one from being added to the list.
  cboSamplerate->setEditable(true);
  cboSamplerate->setInsertPolicy(QComboBox::NoInsert);
  cboSamplerate->addItems({QStringLiteral("44100"), QStringLiteral("22050"), QStringLiteral("11025"),
                           QStringLiteral("8000")});
  // Adding items to an empty combo box selects the first one. Clearing that leaves the field
  // blank, and a later choice of 44100 still counts as a change of index.
  cboSamplerate->setCurrentIndex(-1);
  chkStereo = new QCheckBox(Q("立体声"), picOutXP);
  chkStereo->setObjectName(QStringLiteral("chkStereo"));
  chkStereo->setGeometry(175, 33, 91, 16);
  Label(picOutXP, "lblWAVFmt", "格式:", QRect(10, 62, 28, 13));
  txtWAVFmt = new QLineEdit(picOutXP);
  txtWAVFmt->setObjectName(QStringLiteral("txtWAVFmt"));
  txtWAVFmt->setGeometry(80, 60, 216, 19);
  txtWAVFmt->setReadOnly(true);
  {
    // Gives the field the window's background, so it looks unlike an input. palette() is copied,
    // so the changed copy has to be set again.
    QPalette grey = txtWAVFmt->palette();
    grey.setColor(QPalette::Base, grey.color(QPalette::Window));
    txtWAVFmt->setPalette(grey);
  }
  cmdSelFmt = Button(picOutXP, "cmdSelFmt", "...", QRect(300, 60, 31, 19));

  // Live display.
  picFreq = Picture(central, "picFreq", QRect(16, 255, 103, 22));
  picFreq->setAutoRedraw(true);
  picAmpl = Picture(central, "picAmpl", QRect(126, 255, 103, 22));
  cmdDo = Button(central, "cmdDo", "开始录音", QRect(246, 255, 101, 21));
  cmdDo->setFont(ButtonFont(window.font()));
  Label(central, "lblVUchL", "左声道:", QRect(18, 290, 40, 13));
  picVUL = Picture(central, "picVUL", QRect(98, 290, 246, 13));
  Label(central, "lblVUchR", "右声道:", QRect(18, 305, 40, 13));
  picVUR = Picture(central, "picVUR", QRect(98, 305, 246, 13));

  // Effects.
  frmEffects = Frame(central, "frmEffects", "特效/滤镜", QRect(16, 330, 331, 66));
  // Captions and places are matched by index, which runs down the columns: 0 and 1 on the left, 2
  // and 3 on the right. Index 2, for example, is named chkFX(2) and sits at (110, 20).
  const char* fxCaptions[4] = {"回声", "周相移动", "放大器", "均衡器"};
  const QPoint fxPlaces[4] = {{20, 20}, {20, 40}, {110, 20}, {110, 40}};
  for (int i = 0; i < 4; ++i) {
    chkFX[i] = new QCheckBox(Q(fxCaptions[i]), frmEffects);
    chkFX[i]->setObjectName(QStringLiteral("chkFX(%1)").arg(i));
    chkFX[i]->setGeometry(QRect(fxPlaces[i], QSize(81, 16)));
  }
  cmdFXOpts = Button(frmEffects, "cmdFXOpts", "设置", QRect(235, 20, 81, 21));
  cmdFXOpts->setFont(ButtonFont(window.font()));

  // Status bar: two panels, file size and recorded length.
  sbar = new QStatusBar(&window);
  sbar->setObjectName(QStringLiteral("sbar"));
  // The window has a fixed size, so there is nothing to grip.
  sbar->setSizeGripEnabled(false);
  sbar->setFixedHeight(kStatusBarHeight);
  sbar->setContentsMargins(0, 0, 0, 0);
  // The panels are placed by hand: the bar's own layout keeps a top gap that would leave the
  // text of a 16-pixel bar no room.
  for (int i = 0; i < 2; ++i) {
    sbarPanel[i] = new QLabel(sbar);
    // Object names count from 1 while the array counts from 0: sbarPanel1 is sbarPanel[0]. Both
    // panels are 181 pixels wide, half of 362.
    sbarPanel[i]->setObjectName(QStringLiteral("sbarPanel%1").arg(i + 1));
    sbarPanel[i]->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    sbarPanel[i]->setContentsMargins(2, 0, 2, 0);
    sbarPanel[i]->setGeometry(i == 0 ? QRect(0, 0, 181, kStatusBarHeight)
                                     : QRect(181, 0, kClientWidth - 181, kStatusBarHeight));
  }
  window.setStatusBar(sbar);

  // Menus.
  QMenu* file = window.menuBar()->addMenu(Q("文件"));
  file->setObjectName(QStringLiteral("mnuFile"));
  mnuFile = file;
  mnuRecord = Action(file, "mnuRecord", "录音");
  mnuPause = Action(file, "mnuPause", "暂停");
  mnuOptions = window.menuBar()->addMenu(Q("选项"));
  mnuOptions->setObjectName(QStringLiteral("mnuOptions"));
  mnuFormat = Action(mnuOptions, "mnuFormat", "格式");
  mnuOptionsMM = Action(mnuOptions, "mnuOptionsMM", "多媒体属性");
  QMenu* help = window.menuBar()->addMenu(Q("帮助"));
  help->setObjectName(QStringLiteral("mnuHelp"));
  mnuHelpHelp = Action(help, "mnuHelpHelp", "帮助");
  mnuHelpHelp->setShortcut(QKeySequence(Qt::Key_F1));
  mnuHelpHelp->setShortcutContext(Qt::WindowShortcut);
  mnuHelpSupport = Action(help, "mnuHelpSupport", "支持网站");

  mnuTray = new QMenu(QStringLiteral("Popup"), &window);
  mnuTray->setObjectName(QStringLiteral("mnuTray"));
  mnuTrayRestore = Action(mnuTray, "mnuTrayRestore", "&显示");
  mnuTraySize = Action(mnuTray, "mnuTraySize", "&帮助");
  mnuTrayClose = Action(mnuTray, "mnuTrayClose", "&退出");

  // Comes last because the menu bar's height hint depends on its menus. With a hint of 22, for
  // example, the window is 22 + 400 + 16 = 438 pixels high.
  window.setFixedSize(kClientWidth, window.menuBar()->sizeHint().height() + kCentralHeight + kStatusBarHeight);
}
