#pragma once
// The main window's controls, menus and their places: built once, then owned by the window's
// widget tree. Form1 gives them their behaviour.
#include <QString>

class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMainWindow;
class QMenu;
class QPushButton;
class QSlider;
class QStatusBar;
class QWidget;

namespace platform {
class PictureBox;
}

struct Form1Layout {
  static constexpr int kClientWidth = 362;
  // Below the menu bar: the effects frame ends at 396, then a small margin; the status bar follows.
  static constexpr int kCentralHeight = 400;
  static constexpr int kStatusBarHeight = 16;

  // Creates every control and menu below `window` and fixes the window's size.
  void Build(QMainWindow& window);

  QGroupBox* frmInp = nullptr;
  QLabel* lblDev = nullptr;
  QComboBox* cboDev = nullptr;
  QLabel* lblLine = nullptr;
  QLabel* lblVol = nullptr;
  QLabel* lblVolPer = nullptr;
  QComboBox* cboRecLine = nullptr;
  QSlider* sldVol = nullptr;
  QGroupBox* frmOut = nullptr;
  QWidget* picOutXP = nullptr;
  QLineEdit* txtFile = nullptr;
  QPushButton* cmdBrowse = nullptr;
  QComboBox* cboSamplerate = nullptr;
  QCheckBox* chkStereo = nullptr;
  QLineEdit* txtWAVFmt = nullptr;
  QPushButton* cmdSelFmt = nullptr;
  platform::PictureBox* picFreq = nullptr;
  platform::PictureBox* picAmpl = nullptr;
  QPushButton* cmdDo = nullptr;
  platform::PictureBox* picVUL = nullptr;
  platform::PictureBox* picVUR = nullptr;
  QGroupBox* frmEffects = nullptr;
  QCheckBox* chkFX[4] = {};
  QPushButton* cmdFXOpts = nullptr;
  QStatusBar* sbar = nullptr;
  QLabel* sbarPanel[2] = {};

  QMenu* mnuFile = nullptr;
  QMenu* mnuOptions = nullptr;
  QAction* mnuRecord = nullptr;
  QAction* mnuPause = nullptr;
  QAction* mnuFormat = nullptr;
  QAction* mnuOptionsMM = nullptr;
  QAction* mnuHelpHelp = nullptr;
  QAction* mnuHelpSupport = nullptr;
  // The tray's popup; never part of the menu bar.
  QMenu* mnuTray = nullptr;
  QAction* mnuTrayRestore = nullptr;
  QAction* mnuTraySize = nullptr;
  QAction* mnuTrayClose = nullptr;
};
