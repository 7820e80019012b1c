#pragma once
// Helpers for driving the real main window in tests.
#include <QDialog>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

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

}  // namespace form1_test
