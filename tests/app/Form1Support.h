#pragma once
// Helpers for driving the real main window in tests.
#include <QDialog>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

class Form1;

namespace form1_test {

// Closes every modal dialog that opens while alive (the format chooser, the effects dialog)
// with reject and keeps its title.
class ModalWatcher {
 public:
  ModalWatcher();
  QStringList titles;

 private:
  QTimer timer_;
};

// The control of that objectName below `form`; throws when there is none, so a renamed control
// fails the test instead of crashing it.
template <typename T>
T* Control(QObject& form, const char* name) {
  T* w = form.findChild<T*>(QString::fromLatin1(name));
  if (!w) throw std::runtime_error(std::string("no control ") + name);
  return w;
}

// Waits for the device scan, then picks the device of that name in the list as a user does;
// false when the list has no such device.
bool ChooseDevice(Form1& form, const char* name);

// The real main window with a tap on what its capture engine hands the take: every buffer
// delivered while recording and, of those, what the file's writer took (the rest it refused for
// want of room). Its Save As dialog answers `chosen` and keeps every filter it was opened with.
class TestWindow {
 public:
  TestWindow();
  ~TestWindow();

  template <typename T>
  T* W(const char* name) {
    return Control<T>(*form, name);
  }
  bool ChooseDevice(const char* name) { return form1_test::ChooseDevice(*form, name); }
  // The path, through the Save As dialog.
  void ChoosePath(const std::filesystem::path& path);
  // The record button says a take runs.
  bool Recording();
  // Waits until the file holds at least `bytes`.
  bool RecordAtLeast(int64_t bytes, const std::filesystem::path& file);

  std::unique_ptr<Form1> form;
  std::vector<uint8_t> delivered;
  std::vector<uint8_t> kept;
  QString chosen;
  QStringList filters;
};

// The Chinese texts are written in UTF-8.
inline QString Q(const char* utf8) { return QString::fromUtf8(utf8); }

struct WavFile {
  uint32_t riffSize = 0;
  uint16_t formatTag = 0;
  uint16_t channels = 0;
  uint32_t samplesPerSec = 0;
  uint32_t dataSize = 0;           // as the header says
  std::vector<uint8_t> data;       // the bytes that follow the data chunk's header
};

// Parses a RIFF/WAVE file; nothing when it is not one.
std::optional<WavFile> ReadWav(const std::filesystem::path& path);

// Runs `act` on the next modal dialog, once it is shown (a menu item's dialog worked from a test).
void OnNextDialog(std::function<void(QDialog&)> act);

// Runs the test `filter` of this program in a child process with `path` in the environment
// variable `pathVariable` and, when given, a file size limit (a disk that fills there; a write
// past it is short, the process is not killed). The child's exit code, -1 when it did not exit.
int RunChildTest(const char* filter, const char* pathVariable, const std::filesystem::path& path,
                 std::optional<uint64_t> fileLimit = std::nullopt);

}  // namespace form1_test
