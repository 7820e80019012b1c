#include "app/window/CaptureDeviceList.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QSignalBlocker>
#include <QStandardItemModel>

#include "app/take/SourceChoice.h"
#include "platform/audio/AlsaDevices.h"
#include "platform/audio/DeviceWatcher.h"

namespace {
// Events come in bursts (a card brings several nodes, a sink its monitor): scan once after them.
constexpr int kSettleMs = 150;
// While busy, look again this often: the list catches up this long after a take at the latest.
// Seldom, as the look wakes the window's thread all through a take, hidden or not. A chosen
// source that goes away meanwhile ends the take by itself: its stream fails.
constexpr int kBusyRetryMs = 2000;
// Item data: the device ID, and the second source's.
constexpr int kDeviceRole = Qt::UserRole;
constexpr int kSecondRole = Qt::UserRole + 1;
}  // namespace

int CaptureDeviceList::DeviceOf(const QComboBox& combo, int entry) {
  const QVariant id = entry >= 0 ? combo.itemData(entry, kDeviceRole) : QVariant();
  return id.isValid() ? id.toInt() : entry;
}

int CaptureDeviceList::SecondOf(const QComboBox& combo, int entry) {
  const QVariant id = entry >= 0 ? combo.itemData(entry, kSecondRole) : QVariant();
  return id.isValid() ? id.toInt() : -1;
}

namespace {
static_assert(std::string_view(CaptureDeviceList::kNoDeviceText) == "没有找到录音设备");
static_assert(std::string_view(CaptureDeviceList::kAbsentMark) == " (未连接)");
static_assert(std::string_view(kMicAndSystemText) == "麦克风和系统声音");
static_assert(platform::alsa::kDefaultMark == " (默认)");

// A device's name as the list shows it: the ready-made pair and the default source's mark in the
// interface's language.
QString Shown(const std::string& name) {
  if (name == kMicAndSystemText) return QCoreApplication::translate("CaptureDeviceList", "麦克风和系统声音");
  constexpr std::string_view mark = platform::alsa::kDefaultMark;
  if (name.size() <= mark.size() || name.compare(name.size() - mark.size(), mark.size(), mark) != 0)
    return QString::fromStdString(name);
  return QString::fromStdString(name.substr(0, name.size() - mark.size())) +
         QCoreApplication::translate("CaptureDeviceList", " (默认)");
}

// An entry's identity: what it opens, without the names (the default source's mark may change).
std::string Opens(const std::string& id) {
  std::string key;
  for (size_t at = 0, line = 0; at <= id.size(); ++line) {
    const size_t end = std::min(id.find('\n', at), id.size());
    if (line % 2 == 0) key += id.substr(at, end - at) + '\n';
    at = end + 1;
  }
  return key;
}
}  // namespace

int CaptureDeviceList::EntryOf(const QComboBox& combo, int device, int second) {
  for (int i = 0; i < combo.count(); ++i)
    if (DeviceOf(combo, i) == device && SecondOf(combo, i) == second) return i;
  return -1;
}

CaptureDeviceList::CaptureDeviceList(QComboBox* combo, std::function<bool()> busy)
    : combo_(combo), busy_(std::move(busy)) {
  settle_.setSingleShot(true);
  connect(&settle_, &QTimer::timeout, this, [this] {
    if (busy_()) {
      settle_.start(kBusyRetryMs);
    } else {
      Scan();
    }
  });
}

CaptureDeviceList::~CaptureDeviceList() {
  if (scan_.valid()) scan_.wait();  // the first scan may still be starting the watch
  watcher_.reset();  // no news after this
}

void CaptureDeviceList::Start() {
  // The watch starts on the scan's thread, before the scan looks: connecting to the sound server
  // stays off the way to the first shown window, and no change after the look goes unseen.
  Scan([this] {
    watcher_ = std::make_unique<platform::DeviceWatcher>([this] {
      QMetaObject::invokeMethod(this, [this] { settle_.start(kSettleMs); }, Qt::QueuedConnection);
    });
  });
}

void CaptureDeviceList::Scan(std::function<void()> first) {
  if (scan_.valid()) {
    rescan_ = true;  // once this one is shown
    return;
  }
  scan_ = std::async(std::launch::async, [this, first = std::move(first)] {
    if (first) first();
    platform::alsa::EnumerateCaptureDevices();
    QMetaObject::invokeMethod(this, [this] { ScanDone(); }, Qt::QueuedConnection);
  });
}

void CaptureDeviceList::AwaitScan() {
  if (!scan_.valid()) return;
  scan_.get();
  Show();
}

void CaptureDeviceList::ScanDone() {
  if (!scan_.valid()) return;  // already shown by AwaitScan
  scan_.get();
  if (busy_()) {
    rescan_ = false;
    settle_.start(kBusyRetryMs);
    return;
  }
  Show();
  if (rescan_) {
    rescan_ = false;
    Scan();
  }
}

void CaptureDeviceList::Show() {
  // The latest scan: device IDs are places in it.
  const auto devices = platform::alsa::CurrentCaptureDevices();
  const auto pair = MicAndSystemSources();
  std::vector<std::string> ids;
  for (const auto& d : devices) ids.push_back(d.pcm + '\n' + d.name);
  if (pair) ids.push_back(ids[size_t(pair->first)] + '\n' + ids[size_t(pair->second)]);
  if (shown_ && ids == ids_) return;

  // The chosen device is known by what it opens: its name may change (the default source's mark).
  const int before = combo_->currentIndex();
  // A chosen device that went (its server restarted, its card was out) is chosen again when it
  // comes back, unless another was chosen meanwhile.
  if (before >= 0 && size_t(before) < ids_.size()) {
    chosen_ = Opens(ids_[size_t(before)]);
    chosenName_ = NameOf(before);
    remembered_ = false;
  }
  const std::string& chosen = chosen_;
  int after = -1;
  {
    QSignalBlocker block(combo_);
    combo_->clear();
    for (size_t i = 0; i < devices.size(); ++i) combo_->addItem(Shown(devices[i].name), int(i));
    if (pair) {
      combo_->addItem(QCoreApplication::translate("CaptureDeviceList", "麦克风和系统声音"), pair->first);
      combo_->setItemData(combo_->count() - 1, pair->second, kSecondRole);
    }
    for (size_t i = 0; i < ids.size() && !chosen.empty() && after < 0; ++i)
      if (Opens(ids[i]) == chosen) after = int(i);
    if (devices.empty()) {
      combo_->addItem(QCoreApplication::translate("CaptureDeviceList", "没有找到录音设备"));
      if (auto* model = qobject_cast<QStandardItemModel*>(combo_->model()))
        model->item(0)->setEnabled(false);
      combo_->setPlaceholderText(QCoreApplication::translate("CaptureDeviceList", "没有找到录音设备"));
    } else {
      combo_->setPlaceholderText(QString());
    }
    // A remembered device that is not here yet shows by its name.
    if (remembered_ && after < 0)
      combo_->setPlaceholderText(Shown(chosenName_) + QCoreApplication::translate("CaptureDeviceList", " (未连接)"));
    combo_->setCurrentIndex(after);
  }
  if (after >= 0) remembered_ = false;
  ids_ = std::move(ids);
  shown_ = true;
  if (!chosen.empty() && after != before) emit selectionMoved(after);
  emit shown();
}

std::string CaptureDeviceList::Identity(int entry) const {
  return entry >= 0 && size_t(entry) < ids_.size() ? Opens(ids_[size_t(entry)]) : std::string();
}

int CaptureDeviceList::Find(const std::string& identity) const {
  for (size_t i = 0; i < ids_.size(); ++i)
    if (Opens(ids_[i]) == identity) return int(i);
  return -1;
}

void CaptureDeviceList::Retranslate() {
  if (!shown_) return;
  // In place: the choice and the engine stay as they are.
  const QSignalBlocker block(combo_);
  for (int i = 0; i < combo_->count(); ++i) {
    if (size_t(i) < ids_.size())
      combo_->setItemText(i, Shown(NameOf(i)));
    else
      combo_->setItemText(i, QCoreApplication::translate("CaptureDeviceList", "没有找到录音设备"));
  }
  if (remembered_ && combo_->currentIndex() < 0)
    combo_->setPlaceholderText(Shown(chosenName_) + QCoreApplication::translate("CaptureDeviceList", " (未连接)"));
  else if (ids_.empty())
    combo_->setPlaceholderText(QCoreApplication::translate("CaptureDeviceList", "没有找到录音设备"));
}

void CaptureDeviceList::Choose(const std::string& identity, const std::string& name) {
  chosen_ = identity;
  chosenName_ = name;
  remembered_ = true;
  if (!shown_) return;  // the scan under way shows it
  {
    // Shown again as the next scan would: chosen when listed, else by its name.
    const QSignalBlocker block(combo_);
    combo_->setCurrentIndex(-1);
  }
  shown_ = false;
  Show();
}

std::string CaptureDeviceList::ChosenIdentity() const {
  const int entry = combo_->currentIndex();
  if (entry >= 0 && size_t(entry) < ids_.size()) return Opens(ids_[size_t(entry)]);
  return chosen_;
}

std::string CaptureDeviceList::ChosenName() const {
  const int entry = combo_->currentIndex();
  if (entry >= 0 && size_t(entry) < ids_.size()) return NameOf(entry);
  return chosenName_;
}

std::string CaptureDeviceList::NameOf(int entry) const {
  if (SecondOf(*combo_, entry) >= 0) return kMicAndSystemText;
  const std::string& id = ids_[size_t(entry)];
  return id.substr(id.find('\n') + 1);
}
