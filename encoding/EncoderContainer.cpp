#include "encoding/EncoderContainer.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "encoding/FileBytes.h"
#include "encoding/FlacComments.h"
#include "encoding/OggComments.h"
#include "platform/system/ErrorDetail.h"
#include "platform/system/EventLog.h"
#include "platform/system/Files.h"
#include "platform/system/LastError.h"

using namespace platform;

namespace {

constexpr size_t kMinQueueBytes = 4u << 20;
constexpr size_t kQueueSeconds = 10;
// As for WAV: writes collect this long before the writer wakes.
constexpr std::chrono::milliseconds kGatherWrites{250};

// "2026-12-17T11:20:24" in local time: the usual form of a Vorbis comment's date.
std::string LocalDateTime(std::chrono::system_clock::time_point when) {
  const std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  localtime_r(&t, &local);
  char text[32] = {};
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  return text;
}

// The writer's error as the errno it came from, for the detail of a failed write.
int ErrnoOf(DWORD error) {
  switch (error) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return ENOENT;
    case ERROR_ACCESS_DENIED: return EACCES;
    case ERROR_INVALID_HANDLE: return EBADF;
    default: return (error & 0x20000000u) != 0 ? static_cast<int>(error & ~0x20000000u) : EIO;
  }
}

}  // namespace

EncoderContainer::EncoderContainer(const ContainerType& type) : type_(type) {}

// The file layer's own words for the failed write (EFBIG and ENOSPC alike read as a full disk to
// the writer's code); its code's errno when it kept none.
ErrorDetail EncoderContainer::WriteFailure() const {
  ErrorDetail detail = writer_->FailureDetail();
  return detail.empty() ? ErrnoDetail("write", ErrnoOf(writer_->FailureError())) : detail;
}

EncoderContainer::~EncoderContainer() { EncoderClose(); }

void EncoderContainer::setSetting(std::optional<int> value) {
  setting_ = value ? std::optional<int>(type_.setting.Clamp(*value)) : std::nullopt;
}

std::vector<std::pair<std::string, std::string>> EncoderContainer::CommentsFor(const std::string& path) const {
  const auto start = tags_.start == std::chrono::system_clock::time_point{} ? std::chrono::system_clock::now() : tags_.start;
  std::vector<std::pair<std::string, std::string>> comments = {
      {"title", std::filesystem::path(path).stem().string()},
      {"date", LocalDateTime(start)},
      {"encoder", "Vemorra"},
  };
  if (!tags_.device.empty()) comments.emplace_back("comment", tags_.device);
  return comments;
}

EncoderResult EncoderContainer::EncoderInit(int32_t rate, int16_t channels, const std::string& path) {
  EncoderClose();
  if (rate < 1 || channels < 1 || channels > 2) return EncoderResult::InitFailed;
  const int64_t perSecond = int64_t{2} * channels * rate;
  if (perSecond > 0x7FFFFFFF) return EncoderResult::InitFailed;

  file_ = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS, 0,
                      INVALID_HANDLE_VALUE);
  // The file layer's own words stay the detail, as for every format.
  if (!IsOpen()) return EncoderResult::FileError;
  path_ = path;
  blockAlign_ = 2 * channels;
  bytesPerSecond_ = static_cast<int32_t>(perSecond);
  const size_t capacity = queueBytesForTesting_ != 0
                              ? queueBytesForTesting_
                              : std::max(kMinQueueBytes, kQueueSeconds * static_cast<size_t>(perSecond));
  writer_ = std::make_unique<FileWriter>(file_, capacity, kGatherWrites);

  MuxerSettings settings;
  settings.codec = type_.codec;
  settings.rate = rate;
  settings.channels = channels;
  settings.setting = SettingFor(channels);
  settings.tags = CommentsFor(path);
  muxer_ = ContainerMuxer::Open(settings, *writer_);
  if (!muxer_) {
    // The codec refused the input, or the header did not reach the disk.
    const bool written = writer_->Drain();
    if (!written) SetLastErrorDetail(WriteFailure());
    Discard();
    return written ? EncoderResult::InitFailed : EncoderResult::FileError;
  }
  // A file without its header (a disk full from the start) is of no use to anybody.
  if (!writer_->Drain()) {
    SetLastErrorDetail(WriteFailure());
    Discard();
    return EncoderResult::FileError;
  }
  if (beforeWriteForTesting_) writer_->SetBeforeWriteForTesting(beforeWriteForTesting_);
  partial_.clear();
  markers_.clear();
  settled_ = false;
  lostInputBytes_ = 0;
  takenFrames_ = keptFrames_ = 0;
  closedSize_ = 0;
  return EncoderResult::Ok;
}

EncoderResult EncoderContainer::Encode(const void* data, int32_t length, int32_t& used) {
  if (!IsOpen()) return EncoderResult::FileError;
  if (writer_->Failed()) {
    // The writer failed between two blocks: its error is this block's detail, and the block is lost.
    used = 0;
    takenFrames_ += static_cast<uint64_t>(length) / static_cast<uint64_t>(blockAlign_);
    SetLastErrorDetail(WriteFailure());
    SettleAfterFailedWrite();
    return EncoderResult::WriteError;
  }
  if (length < 0 || length > bytesPerSecond_) return EncoderResult::BlockTooLarge;
  if (data == nullptr && length > 0) return EncoderResult::ConvertFailed;
  used = length;
  const auto* bytes = static_cast<const uint8_t*>(data);
  const size_t total = partial_.size() + static_cast<size_t>(length);
  const size_t whole = total - total % static_cast<size_t>(blockAlign_);
  // A disk slower than the audio for longer than the queue holds: the block is lost, and counted.
  // The codec's output is never larger than its input by more than a little. What is left of a
  // sample frame stays, so that the next block starts on a whole one.
  if (!writer_->HasRoomFor(static_cast<size_t>(length))) {
    lostInputBytes_ += static_cast<uint64_t>(length);
    const size_t rest = total - whole;
    if (rest <= static_cast<size_t>(length)) partial_.assign(bytes + length - rest, bytes + length);
    else partial_.erase(partial_.begin(), partial_.end() - static_cast<std::ptrdiff_t>(rest - length));
    if (rest > static_cast<size_t>(length)) partial_.insert(partial_.end(), bytes, bytes + length);
    return EncoderResult::Ok;
  }
  samples_.resize(whole / 2);
  auto* out = reinterpret_cast<uint8_t*>(samples_.data());
  const size_t fromPartial = std::min(partial_.size(), whole);
  if (fromPartial > 0) std::memcpy(out, partial_.data(), fromPartial);
  if (whole > fromPartial) std::memcpy(out + fromPartial, bytes, whole - fromPartial);
  partial_.erase(partial_.begin(), partial_.begin() + static_cast<std::ptrdiff_t>(fromPartial));
  partial_.insert(partial_.end(), bytes + (whole - fromPartial), bytes + length);

  takenFrames_ += whole / static_cast<size_t>(blockAlign_);
  if (muxer_->Encode(samples_)) return EncoderResult::Ok;
  if (writer_->Failed()) {
    SetLastErrorDetail(WriteFailure());
    SettleAfterFailedWrite();
    return EncoderResult::WriteError;
  }
  return EncoderResult::ConvertFailed;
}

EncoderResult EncoderContainer::EncoderClose() {
  if (!IsOpen()) return EncoderResult::FileError;
  bool converted = true;
  bool written = !writer_->Failed();
  if (written && !muxer_->Finish()) {
    if (writer_->Failed()) written = false;
    else converted = false;
  }
  if (!writer_->Drain()) written = false;
  if (!written) {
    SetLastErrorDetail(WriteFailure());
    SettleAfterFailedWrite();
  }
  const std::string path = path_;
  const int32_t rate = blockAlign_ > 0 ? bytesPerSecond_ / blockAlign_ : 0;
  written = CloseFile() && written;
  if (!markers_.empty()) WriteChapters(path, rate);
  if (!written) return EncoderResult::WriteError;
  return converted ? EncoderResult::Ok : EncoderResult::ConvertFailed;
}

// The markers as chapters in the finished file's comments. The audio is complete without them and
// the take's label file has them: a file that cannot take them is logged, not failed.
void EncoderContainer::WriteChapters(const std::string& path, int32_t rate) {
  std::string why;
  bool done = false;
  if (type_.codec == ContainerCodec::Flac) {
    if (const auto header = FlacComments::Parse(FileBytes::Read(path, 0, 64 * 1024))) {
      VorbisComments comments = header->comments.value_or(VorbisComments{"Vemorra", {}});
      comments.SetChapters(markers_, rate);
      done = FlacComments::Write(path, comments, why);
    } else {
      why = "no FLAC header";
    }
  } else {
    if (const auto header = OggComments::Parse(FileBytes::Read(path, 0, 256 * 1024)); header && header->comments) {
      VorbisComments comments = *header->comments;
      comments.SetChapters(markers_, rate);
      done = OggComments::Write(path, comments, why);
    } else {
      why = "no Ogg comment header";
    }
  }
  markers_.clear();
  if (!done)
    ReportEvent(EventLogType::Warning, "markers not written into \"" + path + "\" (" + why + "); the label file has them");
}

int32_t EncoderContainer::EncoderMetrics(EncoderMetric metric) {
  switch (metric) {
    case EncoderMetric::MetricBlockAlign: return IsOpen() ? blockAlign_ : -1;
    case EncoderMetric::MetricBytesPerSecond: return IsOpen() ? bytesPerSecond_ : -1;
  }
  return 0;
}

uint64_t EncoderContainer::UnwrittenInputBytes() const {
  if (!settled_) return 0;
  return (takenFrames_ - std::min(keptFrames_, takenFrames_)) * static_cast<uint64_t>(blockAlign_);
}

// A short write (full disk) can end inside a page or frame: the file is cut back to the last whole
// one that reached the disk, so that every reader takes it as a complete file that ends there.
// FLAC's stream info then states that length: it is written in place, where the file has room.
void EncoderContainer::SettleAfterFailedWrite() {
  if (settled_) return;
  settled_ = true;
  writer_->Drain();
  DWORD high = 0;
  const DWORD low = GetFileSize(file_, &high);
  const int64_t onDisk = static_cast<int64_t>((static_cast<uint64_t>(high) << 32) | low);
  const int64_t keep = muxer_->LastWholeUnitWithin(onDisk);
  int32_t keepHigh = static_cast<int32_t>(keep >> 32);
  if (keep < onDisk && SetFilePointer(file_, static_cast<int32_t>(keep & 0xFFFFFFFF), &keepHigh, FILE_BEGIN) !=
                           INVALID_SET_FILE_POINTER)
    SetEndOfFile(file_);
  keptFrames_ = static_cast<uint64_t>(muxer_->FramesWithin(keep));
  const auto length = muxer_->LengthFor(keep);
  if (length && keep >= length->offset + static_cast<int64_t>(length->bytes.size())) {
    int32_t high = static_cast<int32_t>(length->offset >> 32);
    DWORD written = 0;
    if (SetFilePointer(file_, static_cast<int32_t>(length->offset & 0xFFFFFFFF), &high, FILE_BEGIN) !=
        INVALID_SET_FILE_POINTER)
      WriteFile(file_, length->bytes.data(), static_cast<DWORD>(length->bytes.size()), &written, nullptr);
  }
}

void EncoderContainer::Discard() {
  const std::string created = path_;
  CloseFile();
  DeleteFileA(created.c_str());
}

bool EncoderContainer::CloseFile() {
  muxer_.reset();
  bool written = !writer_ || writer_->Drain();
  closedSize_ = writer_ ? writer_->Size() : 0;
  writer_.reset();
  written = CloseHandle(file_) != 0 && written;
  if (settled_) closedSize_ = FileLength(path_);
  file_ = INVALID_HANDLE_VALUE;
  path_.clear();
  partial_.clear();
  return written;
}
