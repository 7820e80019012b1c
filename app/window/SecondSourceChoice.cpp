/*
 * Decides which second source a take records and how the window shows it. The dialog's result
 * lives in choice_, while a ready-made pair selected in the device list supplies its own device
 * and borrows only the layout and levels from choice_; ForTake merges the two. A remembered device
 * waits in pending_ until the list shows it. StatusNote reads the running take, or ForTake when
 * idle.
 */
#include "app/window/SecondSourceChoice.h"

#include <QAction>
#include <QComboBox>
#include <QMenu>

#include "app/take/SourceChoice.h"
#include "app/take/TakeController.h"
#include "app/window/CaptureDeviceList.h"
#include "app/window/SecondSourceDialog.h"

SecondSourceChoice::SecondSourceChoice(QWidget* window, QComboBox& devices)
    : QObject(window), window_(window), devices_(devices) {}

void SecondSourceChoice::AddMenuItem(QMenu& options) {
  item_ = options.addAction(QString());
  item_->setObjectName(QStringLiteral("mnuSecondSource"));
  connect(item_, &QAction::triggered, this, &SecondSourceChoice::ShowDialog);
  Retranslate();
}

void SecondSourceChoice::Retranslate() {
  if (item_) item_->setText(tr("第二个音源…"));
  // The reset makes StatusNote see a different source and build the label in the new language.
  labelled_ = SecondSource{};  // the label is made anew
}

void SecondSourceChoice::Remember(RememberedSettings& s, const CaptureDeviceList& list) const {
  s.secondDevice = pending_;
  // A chosen device that has an identity replaces the pending one. Otherwise the pending one is
  // written back, so a device absent for a whole run is not forgotten.
  if (choice_.device >= 0)
    if (const std::string identity = list.Identity(CaptureDeviceList::EntryOf(devices_, choice_.device)); !identity.empty())
      s.secondDevice = RememberedDevice{identity, choice_.deviceName};
  s.layout = choice_.layout;
  s.level1Db = choice_.level1Db;
  s.level2Db = choice_.level2Db;
}

void SecondSourceChoice::Restore(const RememberedSettings& s, CaptureDeviceList& list) {
  choice_.layout = s.layout;
  choice_.level1Db = s.level1Db;
  choice_.level2Db = s.level2Db;
  pending_ = s.secondDevice;
  // Runs at once and again on each shown signal. Once the device is found pending_ is empty, and
  // later signals change nothing.
  auto resolve = [this, &list] {
    if (!pending_) return;
    if (const int entry = list.Find(pending_->identity); entry >= 0) {
      choice_.device = CaptureDeviceList::DeviceOf(devices_, entry);
      choice_.deviceName = devices_.itemText(entry).toStdString();
      pending_.reset();
    }
  };
  resolve();
  connect(&list, &CaptureDeviceList::shown, this, resolve);
}

void SecondSourceChoice::ShowDialog() {
  // The first source records already: it is no second one.
  const int entry = devices_.currentIndex();
  const int first = entry >= 0 ? CaptureDeviceList::DeviceOf(devices_, entry) : -1;
  std::vector<std::pair<int32_t, std::string>> sources;
  for (int i = 0; i < devices_.count(); ++i) {
    const int device = CaptureDeviceList::DeviceOf(devices_, i);
    // Pair entries are left out because they carry a second device of their own.
    if (CaptureDeviceList::SecondOf(devices_, i) < 0 && device != first)
      sources.emplace_back(device, devices_.itemText(i).toStdString());
  }
  // The ready-made pair records its own second source: that is shown, and stays.
  const std::optional<SecondSource> paired =
      CaptureDeviceList::SecondOf(devices_, entry) >= 0 ? ForTake() : std::nullopt;
  SecondSourceDialog dialog(sources, paired ? *paired : choice_, paired.has_value(), window_);
  if (dialog.exec() != QDialog::Accepted) return;
  const SecondSource chosen = dialog.Choice();
  // The pair's device came from the list, so choice_ keeps the device chosen earlier for when a
  // plain entry is selected again.
  if (paired) {
    choice_.layout = chosen.layout;
    choice_.level1Db = chosen.level1Db;
    choice_.level2Db = chosen.level2Db;
  } else {
    choice_ = chosen;
  }
  emit changed();
}

std::optional<SecondSource> SecondSourceChoice::ForTake() const {
  const int entry = devices_.currentIndex();
  // Copied whole, so layout and levels come from the dialog's choice even when the pair replaces
  // the device below.
  SecondSource second = choice_;
  if (const int paired = CaptureDeviceList::SecondOf(devices_, entry); paired >= 0) {
    second.device = paired;
    const int named = CaptureDeviceList::EntryOf(devices_, paired);
    // The name stays empty when the paired device has no entry of its own to take it from.
    second.deviceName = named >= 0 ? devices_.itemText(named).toStdString() : std::string();
  }
  if (second.device < 0) return std::nullopt;
  return second;
}

void SecondSourceChoice::Show(const std::optional<SecondSource>& second) {
  if (!second) return;
  // The ready-made pair shows as its entry; any other pair as the first source and the choice.
  const int pair = CaptureDeviceList::EntryOf(devices_, CaptureDeviceList::DeviceOf(devices_, devices_.currentIndex()),
                                              second->device);
  if (pair >= 0) {
    devices_.setCurrentIndex(pair);
    choice_.layout = second->layout;
    choice_.level1Db = second->level1Db;
    choice_.level2Db = second->level2Db;
  } else {
    choice_ = *second;
  }
}

QString SecondSourceChoice::StatusNote(const TakeController& take, bool brief) const {
  std::optional<SecondSource> second;
  // While recording, the take's own settings count, so a choice changed meanwhile does not alter
  // the note.
  if (take.IsRecording()) {
    if (take.HasSecondSource()) second = take.Settings().second;
  } else {
    second = ForTake();
  }
  if (!second) return {};
  // Looked up once per source, not on every display tick.
  if (second->device != labelled_.device || second->deviceName != labelled_.deviceName) {
    labelled_ = *second;
    label_ = QString::fromStdString(SecondSourceLabel(second->device, second->deviceName));
  }
  QString note = (brief ? QStringLiteral(" +") : QStringLiteral(" + ")) + label_;
  if (take.SecondSourceGone()) note += brief ? tr("(断开)") : tr(" (已断开)");
  return note;
}
