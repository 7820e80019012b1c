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
#include <utility>
#include <vector>

#include "app/take/TakeError.h"
#include "platform/desktop/Shell.h"
#include "tests/common/TestSupport.h"

class Form1;
class TakeController;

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

// What reaches the user while alive, on each of the three faces: every box, every notification
// beside the tray icon (title, text), and what this process writes on standard error.
class Faces {
 public:
  Faces();
  ~Faces();
  Faces(const Faces&) = delete;
  Faces& operator=(const Faces&) = delete;

  // Standard error since this began.
  std::string Stderr() const;
  // How often a face carried `text`.
  int Boxes(const std::string& text) const;
  int Notes(const std::string& text) const;
  int Lines(const std::string& text) const;

  testing_support::MessageBoxRecorder boxes;
  std::vector<std::pair<std::string, std::string>> notes;

 private:
  platform::NotifyIconMessageHandler previous_;
  testing_support::TempDir dir_;
  int savedStderr_ = -1;
};

// The three faces a failure shows on.
enum class Face { Box, Tray, Stderr };
inline constexpr Face kFaces[] = {Face::Box, Face::Tray, Face::Stderr};
const char* FaceName(Face face);

// The window showing a face: seen, hidden, or running a take the command line asked for (which
// says it on stderr even while the window is seen, and asks nothing).
class FacedWindow {
 public:
  explicit FacedWindow(Face face);
  TakeController& take();

  TestWindow window;
};

struct Expected {
  TakeErrorKind kind;
  std::string title;
  std::string text;
  std::string detail;  // a part of it
};

// What `face` showed of the failure: once, with its title, text and detail, and nothing of it on
// the other faces; logged once. `exitCode`: the reporter's.
void ExpectShownOnce(Face face, const Faces& seen, const Expected& expected, int exitCode);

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
