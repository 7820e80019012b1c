#pragma once
// The window's second source: the 选项 menu's "第二个音源…" and its dialog, the ready-made pair
// of the device list, what a take records from both, and the status bar's note of it.
#include <QObject>
#include <QString>

#include <optional>

#include "app/take/TakeSettings.h"
#include "app/window/RememberedSettings.h"

class CaptureDeviceList;
class QAction;
class QComboBox;
class QMenu;
class QWidget;
class TakeController;

class SecondSourceChoice : public QObject {
  Q_OBJECT

 public:
  // `devices`: the window's device list (see CaptureDeviceList).
  SecondSourceChoice(QWidget* window, QComboBox& devices);

  void AddMenuItem(QMenu& options);
  void ShowDialog();
  // The menu item and the status note in the current language.
  void Retranslate();

  // The second source of a take from the chosen entry: the pair's monitor, or the dialog's choice.
  std::optional<SecondSource> ForTake() const;
  // Shows a take's choice made elsewhere (the command line).
  void Show(const std::optional<SecondSource>& second);
  // " + 系统声音" (" (已断开)" once it is gone) while a second source records or is chosen; brief:
  // " +系统声音" and "(断开)".
  QString StatusNote(const TakeController& take, bool brief = false) const;

  // The dialog's choice with its device by identity (also one remembered but absent).
  void Remember(RememberedSettings& settings, const CaptureDeviceList& list) const;
  // Puts back a remembered choice; its device is chosen once `list` shows it.
  void Restore(const RememberedSettings& settings, CaptureDeviceList& list);

  const SecondSource& Choice() const { return choice_; }
  void setChoice(const SecondSource& choice) { choice_ = choice; }

 signals:
  // The dialog's choice changed: the status bar's note follows at once.
  void changed();

 private:
  QWidget* window_;
  QAction* item_ = nullptr;
  QComboBox& devices_;
  SecondSource choice_;  // device -1: none chosen in the dialog
  std::optional<RememberedDevice> pending_;  // remembered, not listed yet
  mutable SecondSource labelled_;  // the source label_ names
  mutable QString label_;
};
