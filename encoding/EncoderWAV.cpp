#include "encoding/EncoderWAV.h"

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstring>

#include "encoding/CueChunk.h"
#include "platform/codecs/Acm.h"
#include "platform/system/WinTypes.h"
#include "platform/system/AppError.h"
#include "platform/system/ErrorDetail.h"
#include "platform/system/Files.h"
#include "platform/system/LastError.h"

using namespace platform;

namespace {

constexpr size_t kFormatBufferSize = 131072;
constexpr uint32_t kRiffOverhead = 28;  // header bytes besides the format record
constexpr size_t kMinQueueBytes = 4u << 20;
constexpr size_t kQueueSeconds = 10;
// Blocks collect this long before the writer wakes: a few wake-ups a second instead of one per
// block, and a process killed outright loses at most this much on top of what was in flight.
constexpr std::chrono::milliseconds kGatherWrites{250};

void PutU32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

uint32_t ClampU32(int64_t v) { return static_cast<uint32_t>(std::clamp<int64_t>(v, 0, 0xFFFFFFFFll)); }

std::string TrimAtNul(const char* text, size_t capacity) {
  return std::string(text, strnlen(text, capacity));
}

// The rate in kHz to one decimal place, halves to even, without trailing zeros, with the
// system's decimal separator.
std::string KiloHertzText(int32_t rate) {
  int64_t tenths = rate / 100;
  const int64_t rest = rate % 100;
  if (rest > 50 || (rest == 50 && tenths % 2 != 0)) ++tenths;
  std::string text = std::to_string(tenths / 10);
  if (tenths % 10 != 0) {
    const lconv* conv = std::localeconv();
    text += conv != nullptr && conv->decimal_point != nullptr && *conv->decimal_point != '\0'
                ? conv->decimal_point
                : ".";
    text += static_cast<char>('0' + tenths % 10);
  }
  return text;
}

}  // namespace

EncoderWAV::EncoderWAV() {
  const WAVEFORMATEX pcm = MakePCMFormat(44100, 2, 16);
  formatBuffer_.assign(kFormatBufferSize, 0);
  std::memcpy(formatBuffer_.data(), &pcm, sizeof pcm);
  formatLength_ = sizeof pcm;
  formatID_ = "44.1 kHz 16 Bit Stereo";
  formatTag_ = "PCM";
}

EncoderWAV::~EncoderWAV() { EncoderClose(); }

EncoderResult EncoderWAV::EncoderInit(int32_t rate, int16_t channels, const std::string& path) {
  EncoderClose();
  failureDetail_ = {};
  if (rate < 1 || channels < 1) return EncoderResult::InitFailed;
  inputFormat_ = MakePCMFormat(rate, channels, 16);
  if (static_cast<uint64_t>(inputFormat_.nBlockAlign) * static_cast<uint64_t>(rate) > 0x7FFFFFFFu)
    return EncoderResult::InitFailed;

  // The record must hold its own extra bytes.
  if (formatLength_ < static_cast<int32_t>(sizeof(WAVEFORMATEX))) return EncoderResult::InitFailed;
  const auto* output = reinterpret_cast<const WAVEFORMATEX*>(formatBuffer_.data());
  if (sizeof(WAVEFORMATEX) + output->cbSize > static_cast<size_t>(formatLength_)) return EncoderResult::InitFailed;

  if (acmStreamOpen(&stream_, 0, &inputFormat_, output, nullptr, 0, 0, 0) != MMSYSERR_NOERROR) {
    stream_ = 0;
    return EncoderResult::InitFailed;
  }
  const DWORD sourceSize = inputFormat_.nAvgBytesPerSec;
  DWORD destinationSize = 0;
  if (acmStreamSize(stream_, sourceSize, &destinationSize, ACM_STREAMSIZEF_SOURCE) != MMSYSERR_NOERROR) {
    acmStreamClose(stream_, 0);
    stream_ = 0;
    return EncoderResult::InitFailed;
  }
  sourceBuffer_.assign(sourceSize, 0);
  destinationBuffer_.assign(destinationSize, 0);
  streamHeader_ = {};
  streamHeader_.cbStruct = sizeof(ACMSTREAMHEADER);
  streamHeader_.pbSrc = sourceBuffer_.data();
  streamHeader_.cbSrcLength = sourceSize;
  streamHeader_.pbDst = destinationBuffer_.data();
  streamHeader_.cbDstLength = destinationSize;
  if (acmStreamPrepareHeader(stream_, &streamHeader_, 0) != MMSYSERR_NOERROR) {
    acmStreamClose(stream_, 0);
    stream_ = 0;
    sourceBuffer_ = {};
    destinationBuffer_ = {};
    return EncoderResult::InitFailed;
  }

  outputFile_ = FileOpen(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, CREATE_ALWAYS);
  if (!IsOpen()) {
    ReleaseStream();
    return EncoderResult::FileError;
  }

  openFormat_.assign(formatBuffer_.begin(), formatBuffer_.begin() + formatLength_);
  dataBytes_ = 0;
  inputSinceUpdate_ = 0;
  lostInputBytes_ = 0;
  takenInputBytes_ = 0;
  writeFailed_ = false;
  markerChunks_.clear();
  markersDue_ = false;
  heldFrom_ = prevHeldFrom_ = markerBytesOnDisk_ = 0;
  held_.clear();
  prevHeld_.clear();
  // A header for no audio yet, so that the file is valid from the start; its sizes follow the
  // audio as it is written.
  if (writeHeader_ && !WriteRiffHeader()) {
    // A file without its header (a disk full from the start) is of no use to anybody.
    failureDetail_ = platform::LastErrorDetail();
    const std::string created = outputFile_.path;
    ReleaseStream();
    FileClose(outputFile_);
    DeleteFileA(created.c_str());
    platform::SetLastErrorDetail(failureDetail_);
    return EncoderResult::FileError;
  }
  StartWriter();
  return EncoderResult::Ok;
}

EncoderResult EncoderWAV::Encode(const void* data, int32_t length, int32_t& used) {
  if (!IsOpen()) return EncoderResult::FileError;
  if (outputFile_.writer->Failed()) {
    used = 0;
    takenInputBytes_ += static_cast<uint64_t>(std::max(length, 0));  // lost with the file
    SettleAfterFailedWrite();
    return EncoderResult::WriteError;
  }
  if (length < 0 || static_cast<size_t>(length) > sourceBuffer_.size()) return EncoderResult::BlockTooLarge;
  if (data == nullptr && length > 0) return EncoderResult::ConvertFailed;
  if (length > 0) std::memcpy(sourceBuffer_.data(), data, static_cast<size_t>(length));
  streamHeader_.cbSrcLength = static_cast<DWORD>(length);
  const MMRESULT converted = acmStreamConvert(stream_, &streamHeader_, ACM_STREAMCONVERTF_BLOCKALIGN);
  used = static_cast<int32_t>(streamHeader_.cbSrcLengthUsed);
  // Input taken but not converted is lost to the file just as an unwritten block is.
  if (converted != MMSYSERR_NOERROR) return EncoderResult::ConvertFailed;

  const uint32_t produced = streamHeader_.cbDstLengthUsed;
  const uint64_t header = writeHeader_ ? kRiffOverhead + openFormat_.size() : 0;
  const uint64_t markers = markerChunks_.empty() ? 0 : markerChunks_.size() + 1;
  if (header + dataBytes_ + produced + markers > fileSizeLimit_) {
    used = 0;
    return EncoderResult::FileTooLarge;
  }
  // A disk slower than the audio for longer than the queue holds: the block is lost, and counted.
  if (!outputFile_.writer->HasRoomFor(produced)) {
    lostInputBytes_ += static_cast<uint64_t>(length);
    return EncoderResult::Ok;
  }
  takenInputBytes_ += static_cast<uint64_t>(length);
  bool complete = WriteData(destinationBuffer_.data(), produced);

  // The sizes are brought up to date before a block of this length could take the audio they do
  // not describe past one second, so a crash at any moment loses at most the last second.
  inputSinceUpdate_ += static_cast<uint64_t>(length);
  // After a failed write they were brought up to what the file holds already.
  if (writeHeader_ && complete &&
      (inputSinceUpdate_ + static_cast<uint64_t>(length) > inputFormat_.nAvgBytesPerSec || markersDue_)) {
    complete = UpdateSizeFields();
    inputSinceUpdate_ = 0;
  }
  return complete ? EncoderResult::Ok : EncoderResult::WriteError;
}

EncoderResult EncoderWAV::EncoderClose() {
  if (!IsOpen()) return EncoderResult::FileError;
  const uint64_t header = writeHeader_ ? kRiffOverhead + openFormat_.size() : 0;
  streamHeader_.cbSrcLength = 0;
  bool converted = true;
  bool written = true;
  // The stream gives out what it holds; more than one buffer's worth comes in several calls.
  for (;;) {
    const MMRESULT flushed = acmStreamConvert(stream_, &streamHeader_, ACM_STREAMCONVERTF_END);
    if (flushed != MMSYSERR_NOERROR) converted = false;
    const uint32_t produced = streamHeader_.cbDstLengthUsed;
    if (produced == 0 || header + dataBytes_ + produced > fileSizeLimit_) break;
    if (!WriteData(destinationBuffer_.data(), produced)) {
      written = false;
      break;
    }
    if (flushed != MMSYSERR_NOERROR || produced < streamHeader_.cbDstLength) break;
  }
  streamHeader_.cbSrcLength = static_cast<DWORD>(sourceBuffer_.size());
  // The header at close describes what is on disk, whatever the writer's thread met.
  if (!outputFile_.writer->Drain()) {
    written = false;
    SettleAfterFailedWrite();
  }
  if (writeHeader_) {
    written = PutHeldAudioInPlace() && written;
    // A chunk of odd size is followed by a pad byte that its size does not count. Without room
    // for it, the last block (of an odd size, then) goes instead.
    bool padded = false;
    if (dataBytes_ % 2 != 0) {
      const uint8_t pad = 0;
      // Once the writer has failed, writes are done in place and their result is known at once.
      const bool queued = !outputFile_.writer->Failed();
      padded = FileWrite(outputFile_, &pad, 1) == 1 && (!queued || outputFile_.writer->Drain());
      if (!padded) {
        written = false;
        writeFailed_ = true;
        CutDataTo(dataBytes_ - std::min(dataBytes_, OutputBlockAlign()));
      }
    }
    written = WriteFinalMarkers(padded) && written;
    written = WriteRiffHeader(padded) && written;
  }
  ReleaseStream();
  written = FileClose(outputFile_) && written;
  if (!written) return EncoderResult::WriteError;
  return converted ? EncoderResult::Ok : EncoderResult::ConvertFailed;
}

int32_t EncoderWAV::EncoderMetrics(EncoderMetric metric) {
  switch (metric) {
    case EncoderMetric::MetricBlockAlign: return IsOpen() ? inputFormat_.nBlockAlign : -1;
    case EncoderMetric::MetricBytesPerSecond:
      return IsOpen() ? static_cast<int32_t>(inputFormat_.nAvgBytesPerSec) : -1;
  }
  return 0;
}

void EncoderWAV::SetFormat(const void* record, int32_t length, std::string id, std::string tag) {
  if (record == nullptr || length < 0) return;
  if (static_cast<size_t>(length) > formatBuffer_.size()) formatBuffer_.assign(static_cast<size_t>(length), 0);
  std::memcpy(formatBuffer_.data(), record, static_cast<size_t>(length));
  formatLength_ = length;
  formatID_ = std::move(id);
  formatTag_ = std::move(tag);
}

void EncoderWAV::SetPCMFormat(int32_t rate, int16_t channels, std::string id, std::string tag) {
  const WAVEFORMATEX record = MakePCMFormat(rate, channels, 16);
  if (id.empty()) id = KiloHertzText(rate) + " 16 Bit " + (channels == 2 ? "stereo" : "mono");
  if (tag.empty()) tag = "PCM";
  SetFormat(&record, sizeof record, std::move(id), std::move(tag));
}

EncoderResult EncoderWAV::SelectFormat(int32_t rate, int16_t channels, HWND owner, const std::string& title) {
  std::vector<uint8_t> work(kFormatBufferSize, 0);
  WAVEFORMATEX input = MakePCMFormat(rate, channels, 16);
  std::memcpy(work.data(), &input, sizeof input);
  ACMFORMATCHOOSEA choose{};
  choose.cbStruct = sizeof choose;
  choose.fdwStyle = 0;
  choose.hwndOwner = owner;
  choose.pwfx = reinterpret_cast<WAVEFORMATEX*>(work.data());
  choose.cbwfx = static_cast<DWORD>(work.size());
  choose.pszTitle = title.c_str();  // the narrow code page is UTF-8 here
  choose.fdwEnum = ACM_FORMATENUMF_CONVERT;
  choose.pwfxEnum = &input;
  if (acmFormatChooseA(&choose) != MMSYSERR_NOERROR) return EncoderResult::FormatNotChosen;
  const WORD extra = reinterpret_cast<const WAVEFORMATEX*>(work.data())->cbSize;
  formatBuffer_ = std::move(work);
  formatLength_ = static_cast<int32_t>(sizeof(WAVEFORMATEX)) + extra;
  formatID_ = TrimAtNul(choose.szFormat, sizeof choose.szFormat);
  formatTag_ = TrimAtNul(choose.szFormatTag, sizeof choose.szFormatTag);
  return EncoderResult::Ok;
}

void EncoderWAV::setWriteHeader(bool value) {
  if (IsOpen()) throw AppError(90, "Encoder already running!");
  writeHeader_ = value;
}

void EncoderWAV::ReleaseStream() {
  acmStreamUnprepareHeader(stream_, &streamHeader_, 0);
  acmStreamClose(stream_, 0);
  stream_ = 0;
  streamHeader_ = {};
  sourceBuffer_ = {};
  destinationBuffer_ = {};
}

bool EncoderWAV::WriteData(const uint8_t* data, uint32_t count) {
  if (count == 0) return true;
  const uint32_t kept = HoldBack(data, count);
  if (FileWrite(outputFile_, data + kept, count - kept) == static_cast<int64_t>(count - kept)) {
    dataBytes_ += count;
    return true;
  }
  SettleAfterFailedWrite();
  return false;
}

// A short write (full disk), here or earlier on the writer's thread, can end inside a block, which
// no reader could decode: the audio is taken as what reached the disk, cut back to the last whole
// block of the output format, and the sizes are brought up to it.
void EncoderWAV::SettleAfterFailedWrite() {
  writeFailed_ = true;
  if (outputFile_.writer) outputFile_.writer->Drain();
  // What failed, before the repairs below make calls of their own.
  failureDetail_ = outputFile_.writer && outputFile_.writer->Failed() ? outputFile_.writer->FailureDetail()
                                                                      : platform::LastErrorDetail();
  PutHeldAudioInPlace();
  const int64_t onDisk = FileSize(outputFile_) - HeaderBytes();
  if (onDisk >= 0 && static_cast<uint64_t>(onDisk) < dataBytes_) dataBytes_ = static_cast<uint64_t>(onDisk);
  CutDataTo(dataBytes_ - dataBytes_ % OutputBlockAlign());
  // The markers wait for the close, which has room for them if anything does.
  if (writeHeader_) WriteSizes(HeaderBytes() + static_cast<int64_t>(dataBytes_));
  inputSinceUpdate_ = 0;
}

uint64_t EncoderWAV::UnwrittenInputBytes() const {
  if (!writeFailed_ || openFormat_.size() < sizeof(WAVEFORMATEX)) return 0;
  // The input the audio on disk was made of, at the two formats' byte rates, in whole frames.
  const uint64_t outputRate = reinterpret_cast<const WAVEFORMATEX*>(openFormat_.data())->nAvgBytesPerSec;
  const uint64_t frame = std::max<uint64_t>(inputFormat_.nBlockAlign, 1);
  const uint64_t kept = outputRate == 0 ? 0 : dataBytes_ * inputFormat_.nAvgBytesPerSec / outputRate / frame * frame;
  return takenInputBytes_ - std::min(kept, takenInputBytes_);
}

void EncoderWAV::CutDataTo(uint64_t bytes) {
  dataBytes_ = bytes;
  if (FileSeek(outputFile_, HeaderBytes() + static_cast<int64_t>(dataBytes_), FILE_BEGIN) >= 0)
    SetEndOfFile(outputFile_.handle);
}

uint64_t EncoderWAV::OutputBlockAlign() const {
  if (openFormat_.size() < sizeof(WAVEFORMATEX)) return 1;
  return std::max<uint64_t>(reinterpret_cast<const WAVEFORMATEX*>(openFormat_.data())->nBlockAlign, 1);
}

int64_t EncoderWAV::HeaderBytes() const {
  return writeHeader_ ? kRiffOverhead + static_cast<int64_t>(openFormat_.size()) : 0;
}

// Brings the RIFF and data sizes up to the audio written so far, so that a file cut off by a
// crash still reads up to its last update.
bool EncoderWAV::UpdateSizeFields() {
  if (!markerChunks_.empty()) return UpdateWithMarkers();
  return WriteSizes(HeaderBytes() + static_cast<int64_t>(dataBytes_));
}

// The sizes for a file that ends at `fileEnd`; the position goes back there.
bool EncoderWAV::WriteSizes(int64_t fileEnd) {
  const uint32_t length = static_cast<uint32_t>(openFormat_.size());
  uint8_t field[4];
  bool ok = FileSeek(outputFile_, 4, FILE_BEGIN) == 4;
  PutU32(field, ClampU32(fileEnd - 8));
  ok = ok && FileWrite(outputFile_, field, 4) == 4;
  ok = ok && FileSeek(outputFile_, 24 + static_cast<int64_t>(length), FILE_BEGIN) >= 0;
  PutU32(field, ClampU32(static_cast<int64_t>(dataBytes_)));
  ok = ok && FileWrite(outputFile_, field, 4) == 4;
  // Back to the end in any case, so that the audio goes on after what is there.
  return FileSeek(outputFile_, fileEnd, FILE_BEGIN) == fileEnd && ok;
}

// ---------------------------------------------------------------------------------------------
// Markers: the chunks after the audio
//
// The chunks follow the audio, and the header's sizes count them. Audio that comes after an update
// would overwrite them, so the audio meant for their place waits in memory (HoldBack) while the rest
// goes on after them. At the next update the newer chunks are written after all the audio so far,
// then the sizes point at them, and only then does the audio that waited take the older chunks'
// place: a file cut off between any two of these writes has whole chunks where its header points
// (one cut between the last two keeps the older chunks' few bytes in its audio).

void EncoderWAV::SetMarkers(std::span<const Marker> markers) {
  if (!IsOpen() || !writeHeader_) return;
  // Places in frames of the output: a format of another rate counts its own.
  std::vector<Marker> placed(markers.begin(), markers.end());
  const uint32_t in = inputFormat_.nSamplesPerSec;
  const uint32_t out = reinterpret_cast<const WAVEFORMATEX*>(openFormat_.data())->nSamplesPerSec;
  if (in > 0 && out != in)
    for (Marker& m : placed) m.frame = m.frame * out / in;
  markerChunks_ = CueChunk::Build(placed);
  markersDue_ = true;
  if (!outputFile_.writer->Failed()) UpdateWithMarkers();
}

// The part of a block that belongs where the chunks on disk are: kept back; its length.
uint32_t EncoderWAV::HoldBack(const uint8_t* data, uint32_t count) {
  if (held_.size() >= markerBytesOnDisk_) return 0;
  const auto kept = static_cast<uint32_t>(std::min<uint64_t>(count, markerBytesOnDisk_ - held_.size()));
  held_.insert(held_.end(), data, data + kept);
  return kept;
}

bool EncoderWAV::UpdateWithMarkers() {
  // Not before the audio has passed the older chunks: the newer must not overlap them.
  if (held_.size() < markerBytesOnDisk_) {
    markersDue_ = true;
    return true;
  }
  const int64_t dataEnd = HeaderBytes() + static_cast<int64_t>(dataBytes_);
  std::vector<uint8_t> after(dataBytes_ % 2, 0);  // a chunk starts at an even place
  after.insert(after.end(), markerChunks_.begin(), markerChunks_.end());
  const auto count = static_cast<uint32_t>(after.size());
  bool ok = FileSeek(outputFile_, dataEnd, FILE_BEGIN) == dataEnd &&
            FileWrite(outputFile_, after.data(), count) == static_cast<int64_t>(count);
  ok = ok && WriteSizes(dataEnd + count);
  if (ok && !held_.empty()) {
    const int64_t at = HeaderBytes() + static_cast<int64_t>(heldFrom_);
    ok = FileSeek(outputFile_, at, FILE_BEGIN) == at &&
         FileWrite(outputFile_, held_.data(), static_cast<uint32_t>(held_.size())) == static_cast<int64_t>(held_.size());
  }
  ok = FileSeek(outputFile_, dataEnd + count, FILE_BEGIN) == dataEnd + count && ok;
  // A failed step leaves the places as they were, for SettleAfterFailedWrite.
  if (!ok) return false;
  prevHeldFrom_ = heldFrom_;
  prevHeld_ = std::move(held_);
  held_.clear();
  heldFrom_ = dataBytes_;
  markerBytesOnDisk_ = count;
  markersDue_ = false;
  return true;
}

// After a failed write and at the close: the audio that waited goes to its place, and so does the
// one before (its write may not have reached the disk); the file is plain audio again. Audio that
// cannot go to its place ends the take's audio there.
bool EncoderWAV::PutHeldAudioInPlace() {
  bool ok = true;
  for (auto [from, bytes] : {std::pair{prevHeldFrom_, &prevHeld_}, std::pair{heldFrom_, &held_}}) {
    if (bytes->empty() || from >= dataBytes_) continue;
    const int64_t at = HeaderBytes() + static_cast<int64_t>(from);
    if (FileSeek(outputFile_, at, FILE_BEGIN) != at ||
        FileWrite(outputFile_, bytes->data(), static_cast<uint32_t>(bytes->size())) != static_cast<int64_t>(bytes->size())) {
      dataBytes_ = from;
      ok = false;
    }
  }
  prevHeld_.clear();
  held_.clear();
  heldFrom_ = prevHeldFrom_ = markerBytesOnDisk_ = 0;
  markersDue_ = !markerChunks_.empty();
  const int64_t end = HeaderBytes() + static_cast<int64_t>(dataBytes_);
  return FileSeek(outputFile_, end, FILE_BEGIN) == end && ok;
}

// The markers' chunks at the close, after the audio and its pad byte; nothing of older chunks
// stays past them.
bool EncoderWAV::WriteFinalMarkers(bool padded) {
  if (markerChunks_.empty() || (dataBytes_ % 2 != 0 && !padded)) return true;
  const int64_t at = HeaderBytes() + static_cast<int64_t>(dataBytes_) + (padded ? 1 : 0);
  const auto count = static_cast<uint32_t>(markerChunks_.size());
  bool ok = FileSeek(outputFile_, at, FILE_BEGIN) == at &&
            FileWrite(outputFile_, markerChunks_.data(), count) == static_cast<int64_t>(count);
  const bool queued = !outputFile_.writer->Failed();
  if (queued) ok = outputFile_.writer->Drain() && ok;
  markerBytesOnDisk_ = ok ? count : 0;
  const int64_t end = at + static_cast<int64_t>(markerBytesOnDisk_);
  if (FileSeek(outputFile_, end, FILE_BEGIN) == end && (!queued || outputFile_.writer->Drain()))
    SetEndOfFile(outputFile_.handle);
  return ok;
}

// The whole header for the audio written so far (and the chunk's pad byte when there is one).
bool EncoderWAV::WriteRiffHeader(bool padded) {
  const uint32_t length = static_cast<uint32_t>(openFormat_.size());
  std::vector<uint8_t> header(kRiffOverhead + length);
  const int64_t end = static_cast<int64_t>(header.size() + dataBytes_);
  const int64_t size = end + (padded ? 1 : 0) + static_cast<int64_t>(markerBytesOnDisk_);
  std::memcpy(&header[0], "RIFF", 4);
  PutU32(&header[4], ClampU32(size - 8));
  std::memcpy(&header[8], "WAVEfmt ", 8);
  PutU32(&header[16], length);
  std::memcpy(&header[20], openFormat_.data(), length);
  std::memcpy(&header[20 + length], "data", 4);
  PutU32(&header[24 + length], ClampU32(static_cast<int64_t>(dataBytes_)));
  bool ok = FileSeek(outputFile_, 0, FILE_BEGIN) == 0;
  ok = ok && FileWrite(outputFile_, header.data(), static_cast<uint32_t>(header.size())) ==
                 static_cast<int64_t>(header.size());
  return FileSeek(outputFile_, size, FILE_BEGIN) == size && ok;
}

void EncoderWAV::StartWriter() {
  const auto* output = reinterpret_cast<const WAVEFORMATEX*>(openFormat_.data());
  const size_t perSecond = std::max<size_t>(output->nAvgBytesPerSec, inputFormat_.nAvgBytesPerSec);
  const size_t capacity = queueBytesForTesting_ != 0 ? queueBytesForTesting_
                                                     : std::max(kMinQueueBytes, kQueueSeconds * perSecond);
  outputFile_.writer = std::make_unique<FileWriter>(outputFile_.handle, capacity, kGatherWrites);
  if (beforeWriteForTesting_) outputFile_.writer->SetBeforeWriteForTesting(beforeWriteForTesting_);
}

EncoderWAV::OutputFile EncoderWAV::FileOpen(const std::string& path, DWORD access, DWORD share, DWORD disposition) {
  OutputFile file;
  file.handle = CreateFileA(path.c_str(), access, share, nullptr, disposition, 0, INVALID_HANDLE_VALUE);
  if (file.handle != INVALID_HANDLE_VALUE) file.path = path;
  return file;
}

bool EncoderWAV::FileClose(OutputFile& file) {
  bool written = !file.writer || file.writer->Drain();
  file.writer.reset();
  written = CloseHandle(file.handle) != 0 && written;
  file.handle = INVALID_HANDLE_VALUE;
  file.path.clear();
  return written;
}

int64_t EncoderWAV::FileWrite(const OutputFile& file, const void* data, uint32_t count) {
  if (file.handle == INVALID_HANDLE_VALUE) return 0;
  // Once the writer failed it leaves the file alone, and the header is written in place.
  if (file.writer && !file.writer->Failed()) return file.writer->Write({static_cast<const uint8_t*>(data), count}) ? count : -1;
  DWORD written = 0;
  const BOOL ok = WriteFile(file.handle, data, count, &written, nullptr);
  return ok || written > 0 ? static_cast<int64_t>(written) : -1;
}

int64_t EncoderWAV::FileSeek(const OutputFile& file, int64_t distance, DWORD origin) {
  if (file.writer && !file.writer->Failed()) return file.writer->Seek(distance, origin);
  int32_t high = static_cast<int32_t>(distance >> 32);
  const DWORD low = SetFilePointer(file.handle, static_cast<int32_t>(distance & 0xFFFFFFFF), &high, origin);
  if (low == INVALID_SET_FILE_POINTER && GetLastError() != 0) return -1;
  return static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32) | low);
}

int64_t EncoderWAV::FileSize(const OutputFile& file) {
  if (file.writer) file.writer->Drain();  // the header at close describes what is on disk
  DWORD high = 0;
  const DWORD low = GetFileSize(file.handle, &high);
  if (low == INVALID_FILE_SIZE && GetLastError() != 0) return -1;
  return static_cast<int64_t>((static_cast<uint64_t>(high) << 32) | low);
}
