#pragma once
// 选项 → "记住设置": while checked, the window's choices are kept in the settings file when the
// window closes and put back when it opens, so that the window opens ready to record. Unchecking
// it removes the file; unchecked (the first start's state) nothing is read or written.
#include <QObject>

#include <array>
#include <functional>

#include "app/window/RememberedSettings.h"
#include "app/window/SettingsStore.h"

class HandsFree;
class InputSelection;
class OutputSelection;
class QAction;
class QCheckBox;
class QMenu;
class QWidget;
class SecondSourceChoice;
class TakeController;

class RememberSettings : public QObject {
  Q_OBJECT

 public:
  struct Parts {
    QWidget& window;
    InputSelection& input;
    OutputSelection& output;
    SecondSourceChoice& second;
    HandsFree& handsFree;
    TakeController& take;
    std::array<QCheckBox*, 4> effects;  // the effects switches, chkFX(0..3)
  };
  RememberSettings(Parts parts, QObject* parent);

  void AddMenuItem(QMenu& options);
  void Retranslate();
  bool On() const { return on_; }
  void setOn(bool on);

  // What the window holds now, and putting it back.
  RememberedSettings Collect() const;
  void Apply(const RememberedSettings& settings);
  // When on: reads the file into the window (at startup, after the device scan has begun), and
  // writes the window's choices (at shutdown).
  void Restore();
  void Save();

  // Fields kept beside the window's own (the language, the shortcuts): added when collected, and
  // handed over when restored.
  void setExtra(std::function<void(RememberedSettings&)> collect, std::function<void(const RememberedSettings&)> apply);

  SettingsStore& Store() { return store_; }

 private:
  Parts parts_;
  SettingsStore store_;
  bool on_ = false;
  QAction* item_ = nullptr;
  std::function<void(RememberedSettings&)> collectExtra_;
  std::function<void(const RememberedSettings&)> applyExtra_;
};
