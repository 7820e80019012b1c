#include "app/window/CaptureDeviceList.h"

#include <QComboBox>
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
  auto opens = [](const std::string& id) {
    std::string key;
    for (size_t at = 0, line = 0; at <= id.size(); ++line) {
      const size_t end = std::min(id.find('\n', at), id.size());
      if (line % 2 == 0) key += id.substr(at, end - at) + '\n';
      at = end + 1;
    }
    return key;
  };
  const int before = combo_->currentIndex();
  // A chosen device that went (its server restarted, its card was out) is chosen again when it
  // comes back, unless another was chosen meanwhile.
  if (before >= 0 && size_t(before) < ids_.size()) chosen_ = opens(ids_[size_t(before)]);
  const std::string& chosen = chosen_;
  int after = -1;
  {
    QSignalBlocker block(combo_);
    combo_->clear();
    for (size_t i = 0; i < devices.size(); ++i) combo_->addItem(QString::fromStdString(devices[i].name), int(i));
    if (pair) {
      combo_->addItem(QString::fromUtf8(kMicAndSystemText), pair->first);
      combo_->setItemData(combo_->count() - 1, pair->second, kSecondRole);
    }
    for (size_t i = 0; i < ids.size() && !chosen.empty() && after < 0; ++i)
      if (opens(ids[i]) == chosen) after = int(i);
    if (devices.empty()) {
      combo_->addItem(QString::fromUtf8(kNoDeviceText));
      if (auto* model = qobject_cast<QStandardItemModel*>(combo_->model()))
        model->item(0)->setEnabled(false);
      combo_->setPlaceholderText(QString::fromUtf8(kNoDeviceText));
    } else {
      combo_->setPlaceholderText(QString());
    }
    combo_->setCurrentIndex(after);
  }
  ids_ = std::move(ids);
  shown_ = true;
  if (!chosen.empty() && after != before) emit selectionMoved(after);
}
