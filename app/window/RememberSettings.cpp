/*
 * Moves the window's choices between its parts and the settings file as one RememberedSettings
 * value. Collect gathers that value and Apply hands it back; Save and Restore join them to the
 * store and do nothing while on_ is false. setOn keeps on_, the menu item and the file in step.
 * The setExtra callbacks take part only in a Collect or Apply that runs after they are set.
 */
#include "app/window/RememberSettings.h"

#include <QAction>
#include <QCheckBox>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QWidget>

#include "app/take/TakeController.h"
#include "app/window/HandsFree.h"
#include "app/window/InputSelection.h"
#include "app/window/OutputSelection.h"
#include "app/window/SecondSourceChoice.h"
#include "effects/clsDSP.h"

// The header declares store_ before on_, so the store exists when on_ asks it.
RememberSettings::RememberSettings(Parts parts, QObject* parent)
    : QObject(parent), parts_(parts), on_(store_.Remembering()) {}

void RememberSettings::AddMenuItem(QMenu& options) {
  options.addSeparator();
  item_ = options.addAction(QString());
  item_->setObjectName(QStringLiteral("mnuRemember"));
  item_->setCheckable(true);
  item_->setChecked(on_);
  connect(item_, &QAction::toggled, this, &RememberSettings::setOn);
  Retranslate();
}

void RememberSettings::Retranslate() {
  if (item_) item_->setText(tr("记住设置"));
}

void RememberSettings::setOn(bool on) {
  if (item_ && item_->isChecked() != on) item_->setChecked(on);  // comes back here through toggled
  // After the nested call through toggled, on_ already equals on, so the outer call stops here and
  // the file is written once.
  if (on == on_) return;
  on_ = on;
  // Kept at once, so that a program that ends without closing its window keeps them too.
  if (on_) store_.Write(Collect());
  else store_.Forget();
}

void RememberSettings::setExtra(std::function<void(RememberedSettings&)> collect,
                                std::function<void(const RememberedSettings&)> apply) {
  collectExtra_ = std::move(collect);
  applyExtra_ = std::move(apply);
}

RememberedSettings RememberSettings::Collect() const {
  RememberedSettings s;
  parts_.input.Remember(s);
  parts_.output.Remember(s);
  s.autoName = parts_.handsFree.AutoNaming();
  s.effects = parts_.take.Effects().Settings();
  if (const CaptureDeviceList* list = parts_.input.DeviceList()) parts_.second.Remember(s, *list);
  // A start time is not kept: it would start a take at a later run nobody expects.
  s.stopAfterMs = parts_.take.Timer().DurationMs();
  s.voice = parts_.take.Voice().settings();
  s.position = parts_.window.pos();
  if (collectExtra_) collectExtra_(s);
  return s;
}

void RememberSettings::Apply(const RememberedSettings& s) {
  parts_.output.Restore(s);
  parts_.handsFree.setAutoNaming(s.autoName);
  parts_.take.Effects().FollowSettings(s.effects);
  // Bit i belongs to switch i: used = 5 is binary 0101, which checks switches 0 and 2 and unchecks
  // 1 and 3.
  for (size_t i = 0; i < parts_.effects.size(); ++i)
    if (parts_.effects[i]) parts_.effects[i]->setChecked((s.effects.used & (1 << i)) != 0);
  if (CaptureDeviceList* list = parts_.input.DeviceList()) parts_.second.Restore(s, *list);
  if (s.stopAfterMs > 0) parts_.take.Timer().Arm(std::nullopt, s.stopAfterMs);
  parts_.take.Voice().setSettings(s.voice);
  // A place off every screen (a monitor since removed) is left to the window system.
  if (s.position) {
    // pos() and frameSize() both count the window's frame, so this is the area the whole window
    // would cover; overlapping one screen is enough.
    const QRect frame(*s.position, parts_.window.frameSize());
    for (const QScreen* screen : QGuiApplication::screens())
      if (screen->availableGeometry().intersects(frame)) {
        parts_.window.move(*s.position);
        break;
      }
  }
  parts_.input.Restore(s);
  if (applyExtra_) applyExtra_(s);
}

void RememberSettings::Restore() {
  if (!on_) return;
  // Starts from the window's present state, so a key absent from the file leaves that choice
  // unchanged. The position is cleared so that only a saved one moves the window.
  RememberedSettings s = Collect();
  s.position.reset();
  if (store_.Read(s)) Apply(s);
}

void RememberSettings::Save() {
  if (on_) store_.Write(Collect());
}
