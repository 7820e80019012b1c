#include "app/take/RecordingWatch.h"

#include <QCoreApplication>

#include <sys/statvfs.h>

#include <algorithm>
#include <filesystem>

#include "platform/system/EventLog.h"

void RecordingWatch::Start(int32_t rate, int32_t frameBytes, const std::string& path,
                           platform::SteadyClock::time_point now) {
  gaps_.Start(rate);
  frameBytes_ = frameBytes > 0 ? frameBytes : 1;
  const auto parent = std::filesystem::path(path).parent_path();
  folder_ = parent.empty() ? "." : parent.string();
  deliveredFrames_ = 0;
  writerLost_ = 0;
  deviceLost_ = 0;
  start_ = lastData_ = now;
  quiet_ = false;
  spaceChecked_ = false;
  minutesLeft_ = -1;
}

void RecordingWatch::AddDeviceGaps(const std::vector<platform::WaveInGap>& gaps) {
  // Device positions count what was read and what was lost since the start, as Position() does
  // as long as nothing else was lost; later losses of the writer shift them.
  const uint64_t shift = gaps_.LostFrames() - deviceLost_;
  for (const auto& gap : gaps) {
    gaps_.Add(gap.atFrame + shift, gap.frames);
    deviceLost_ += gap.frames;
  }
}

void RecordingWatch::Data(uint64_t bytes, const std::vector<platform::WaveInGap>& deviceGaps,
                          uint64_t writerLostBytes, platform::SteadyClock::time_point now) {
  AddDeviceGaps(deviceGaps);
  const uint64_t frames = bytes / static_cast<uint64_t>(frameBytes_);
  if (quiet_) {
    // What the device lost while it was quiet, if anything, it reports itself: a late device
    // may have kept every frame.
    quiet_ = false;
    platform::ReportEvent(platform::EventLogType::Information, "capture device delivers data again");
  }
  lastData_ = now;
  if (writerLostBytes > writerLost_) {
    // The block just handed to the writer was refused: the gap is at its place.
    gaps_.Add(Position(), (writerLostBytes - writerLost_) / static_cast<uint64_t>(frameBytes_));
    writerLost_ = writerLostBytes;
    return;
  }
  deliveredFrames_ += frames;
}

void RecordingWatch::SourceGap(uint64_t frames, const std::string& source) {
  gaps_.AddBeside(Position(), frames, source);
}

void RecordingWatch::Unwritten(uint64_t frames) {
  // Counted as delivered when they were handed over, and part of what the take lost instead.
  deliveredFrames_ -= std::min(frames, deliveredFrames_);
  gaps_.Add(Position(), frames);
}

void RecordingWatch::Tick(const std::vector<platform::WaveInGap>& deviceGaps, int64_t takeBytes,
                          platform::SteadyClock::time_point now) {
  AddDeviceGaps(deviceGaps);
  if (!quiet_ && now - lastData_ > kQuietAfter) {
    quiet_ = true;
    platform::ReportEvent(platform::EventLogType::Warning, "capture device delivers no data");
  }
  if (spaceChecked_ && now - lastSpaceCheck_ < std::chrono::seconds(1)) return;
  spaceChecked_ = true;
  lastSpaceCheck_ = now;
  const double seconds = std::chrono::duration<double>(now - start_).count();
  if (seconds < 1.0 || takeBytes <= 0) return;
  const double perSecond = static_cast<double>(takeBytes) / seconds;
  const int64_t free = freeSpace_(folder_);
  if (free < 0) return;
  const double left = static_cast<double>(free) / perSecond;
  const int64_t before = minutesLeft_;
  minutesLeft_ = left < std::chrono::duration<double>(kLowSpaceBelow).count() ? static_cast<int64_t>(left / 60.0) : -1;
  if (minutesLeft_ >= 0 && before < 0)
    platform::ReportEvent(platform::EventLogType::Warning,
                          "little free space left for the recording: about " + std::to_string(minutesLeft_) + " min");
}

std::string RecordingWatch::Finish() {
  gaps_.Finish();
  return gaps_.StopMessage();
}

std::string RecordingWatch::LengthNote(bool brief) const {
  if (!quiet_) return gaps_.LengthNote(brief);
  return gaps_.LengthNote(brief) + (brief ? QCoreApplication::translate("RecordingWatch", " 无响应")
                                          : QCoreApplication::translate("RecordingWatch", " 设备无响应"))
                                        .toStdString();
}

std::string RecordingWatch::SizeNote(bool brief) const {
  if (minutesLeft_ < 0) return {};
  return (brief ? QCoreApplication::translate("RecordingWatch", " (空间余%1分钟)")
                : QCoreApplication::translate("RecordingWatch", " (剩余空间约 %1 分钟)"))
      .arg(minutesLeft_)
      .toStdString();
}

int64_t RecordingWatch::FreeSpace(const std::string& folder) {
  struct statvfs st {};
  if (::statvfs(folder.c_str(), &st) != 0) return -1;
  return static_cast<int64_t>(st.f_bavail) * static_cast<int64_t>(st.f_frsize);
}
