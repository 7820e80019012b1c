#pragma once
// Keeps the device combo box of the main window filled: the first scan runs in the background so
// that the window shows at once, and later scans follow the system (sources of the sound server
// and sound cards that come and go). The chosen device stays chosen while it exists, and is chosen
// again when it comes back (a sound server that restarted); while the window is busy (recording)
// the list is left as it is and brought up to date afterwards.
#include <QObject>
#include <QTimer>

#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

class QComboBox;

namespace platform {
class DeviceWatcher;
}

class CaptureDeviceList : public QObject {
  Q_OBJECT

 public:
  // The text of the one, disabled entry when no device is found.
  static constexpr const char* kNoDeviceText = "没有找到录音设备";

  CaptureDeviceList(QComboBox* combo, std::function<bool()> busy);
  ~CaptureDeviceList() override;

  // Starts the first scan and the watch on the system.
  void Start();
  // Waits for a scan under way and shows its result now.
  void AwaitScan();
  // The device ID an entry records from, and the second source's (-1: one source). The list's
  // entries are the devices in ID order, then "麦克风和系统声音" when the server has that pair.
  static int DeviceOf(const QComboBox& combo, int entry);
  static int SecondOf(const QComboBox& combo, int entry);
  // The entry of a device (and a second source), -1 when none.
  static int EntryOf(const QComboBox& combo, int device, int second = -1);

  // Whether the latest list shown holds no device at all.
  bool Empty() const { return shown_ && ids_.empty(); }

 signals:
  // The chosen device moved to another place in the list (-1: it is gone).
  void selectionMoved(int index);

 private:
  // `first` runs on the scan's thread before it looks.
  void Scan(std::function<void()> first = {});
  void ScanDone();
  void Show();

  QComboBox* combo_;
  std::function<bool()> busy_;
  std::future<void> scan_;
  bool rescan_ = false;
  bool shown_ = false;
  std::vector<std::string> ids_;  // what each entry stands for, in list order
  std::string chosen_;            // what the chosen entry opens, kept while it is gone
  QTimer settle_;
  // Set on the first scan's thread; read on the window's thread only once that scan is done.
  std::unique_ptr<platform::DeviceWatcher> watcher_;
};
