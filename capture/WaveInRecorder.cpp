/*
 * Runs a recording as a cycle of buffers between the device and a handler. StartRecord builds the
 * ring, creates a notification window, opens the device onto it and queues every buffer; each
 * filled one comes back as a window message to HandleWaveMessage, which calls the handler and
 * queues the buffer again. Handlers may stop or restart the recording or destroy the recorder, so
 * the delivery checks the device handle, the alive flag and the delivery count after the call. The
 * mixer half works on a handle of its own, opened by SelectDevice, and does not need a running
 * recording.
 */
#include "capture/WaveInRecorder.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

#include "platform/audio/Mixer.h"
#include "platform/audio/WaveIn.h"
#include "platform/desktop/Window.h"

using namespace platform;

WaveInRecorder::WaveInRecorder() = default;

// The flag goes down first: a HandleWaveMessage still on the stack holds its own reference to it
// and, once its handler returns, leaves without touching a member.
WaveInRecorder::~WaveInRecorder() {
  *alive_ = false;
  if (IsRecording()) StopRecord();
  DestroyNotifyWindow();
  CloseMixer();
}

bool WaveInRecorder::IsRecording() const { return hWaveIn_ != 0; }

std::optional<WaveInClockPoint> WaveInRecorder::DeviceClock() const {
  // The rate check also keeps BlockCaptureTime from dividing by zero.
  return hWaveIn_ != 0 && rate_ > 0 ? waveInGetClock(hWaveIn_) : std::nullopt;
}

std::optional<SteadyClock::time_point> WaveInRecorder::BlockCaptureTime() const {
  const auto clock = DeviceClock();
  if (!clock) return std::nullopt;
  // Extrapolates from the clock's point at the nominal rate. With frame 48000 at 5000000 usec and
  // 48000 frames per second, a block at 43200 was captured at 4900000. The subtraction is done in
  // doubles because a block older than the point would wrap around in unsigned arithmetic.
  const double usec = static_cast<double>(clock->usec) +
                      (static_cast<double>(blockPosition_) - static_cast<double>(clock->frame)) * 1e6 / rate_;
  return SteadyClock::time_point(std::chrono::microseconds(static_cast<int64_t>(usec)));
}

std::optional<uint64_t> WaveInRecorder::FrameCapturedAt(SteadyClock::time_point time) const {
  const auto clock = DeviceClock();
  if (!clock) return std::nullopt;
  const auto usec = std::chrono::duration_cast<std::chrono::microseconds>(time.time_since_epoch()).count();
  // The inverse of BlockCaptureTime: with the same clock point, 4900000 usec gives 48000 - 4800 =
  // 43200. Times before the stream's first frame give 0.
  const double frame = static_cast<double>(clock->frame) + static_cast<double>(usec - clock->usec) * rate_ / 1e6;
  return frame > 0 ? static_cast<uint64_t>(frame) : 0;
}

std::vector<WaveInGap> WaveInRecorder::NewGaps() const {
  return hWaveIn_ != 0 ? waveInTakeGaps(hWaveIn_) : std::vector<WaveInGap>{};
}

platform::ErrorDetail WaveInRecorder::DeviceErrorDetail() const {
  // What the device said as it failed; else its code, in the words of the library that gave it.
  if (deviceErrorDetail_) return *deviceErrorDetail_;
  if (deviceErrorCode_ == 0) return {};
  return {{}, deviceErrorCode_, waveInErrorText(deviceErrorCode_)};
}

void WaveInRecorder::setGotDataHandler(GotDataHandler handler) {
  // An empty function is stored as null, so the delivery's pointer test also covers a handler that
  // was taken away.
  gotData_ = handler ? std::make_shared<const GotDataHandler>(std::move(handler)) : nullptr;
}

void WaveInRecorder::setDeviceLostHandler(DeviceLostHandler handler) {
  deviceLost_ = handler ? std::make_shared<const DeviceLostHandler>(std::move(handler)) : nullptr;
}

int32_t WaveInRecorder::DeviceCount() const { return static_cast<int32_t>(waveInGetNumDevs()); }

std::string WaveInRecorder::DeviceName(int32_t Index) const {
  WAVEINCAPS caps{};
  if (Index >= 0) waveInGetDevCaps(static_cast<uintptr_t>(Index), &caps, sizeof caps);
  // The length is bounded because a name that fills the whole array has no terminator. A negative
  // index leaves the record zeroed and gives an empty name.
  return std::string(caps.szPname, strnlen(caps.szPname, sizeof caps.szPname));
}

bool WaveInRecorder::StartRecord(int32_t samplerate, int16_t Channels) {
  // Prepared buffers must not move; a second start while one runs would free them.
  if (IsRecording() || BufferCount_ < 1 || BufferSize_ < 0) return false;

  try {
    // The ring gets its full size here, before any header is prepared: the device keeps the
    // headers' addresses, and HandleWaveMessage recognises a buffer by them.
    ring_ = std::vector<CaptureBuffer>(static_cast<size_t>(BufferCount_));
  } catch (const std::bad_alloc&) {
    ring_.clear();
    return false;
  }
  CreateNotifyWindow();

  const WAVEFORMATEX format = MakePCMFormat(samplerate, Channels, 16);
  rate_ = samplerate;
  deviceErrorCode_ = 0;
  deviceErrorDetail_.reset();

  // With no device selected, the -1 turns into the UINT value of WAVE_MAPPER, which in the wave
  // API asks for the default device.
  if (waveInOpen(&hWaveIn_, static_cast<UINT>(SelectedDevice_), &format, hWnd_, 0,
                 CALLBACK_WINDOW) != MMSYSERR_NOERROR) {
    // IsRecording looks at the handle alone, so it must be zero after a failed open, whatever the
    // call left in it.
    hWaveIn_ = 0;
    DestroyNotifyWindow();
    return false;
  }

  for (int32_t i = 0; i < BufferCount_; ++i) {
    CaptureBuffer& slot = ring_[size_t(i)];
    try {
      // BufferSize_ counts bytes, and a sample takes two: the default 10240 gives 5120 samples,
      // and so does 10241.
      slot.samples.assign(static_cast<size_t>(BufferSize_ / 2), 0);
    } catch (const std::bad_alloc&) {  // a ring larger than memory: as a refused buffer
      // Slot i is not prepared yet, so its index equals the number of slots to undo: a failure at
      // i = 2 unprepares 1 and 0.
      ReleaseDevice(i);
      return false;
    }
    slot.data = slot.samples.data();
    slot.header.lpData = reinterpret_cast<char*>(slot.data);
    // The array's own size: an odd BufferSize must not let the device write past it.
    slot.header.dwBufferLength = static_cast<DWORD>(slot.samples.size() * sizeof(int16_t));
    slot.header.dwUser = static_cast<uintptr_t>(i);
    if (waveInPrepareHeader(hWaveIn_, &slot.header, sizeof(WAVEHDR)) != MMSYSERR_NOERROR) {
      ReleaseDevice(i);
      return false;
    }
  }

  // Queued before the start, so the device sizes its periods to them from the first frame.
  for (auto& slot : ring_) waveInAddBuffer(hWaveIn_, &slot.header, sizeof(WAVEHDR));
  if (waveInStart(hWaveIn_) != MMSYSERR_NOERROR) {
    // All buffers are queued by now. The reset hands them back, as the wave API requires before
    // their headers can be unprepared.
    waveInReset(hWaveIn_);
    ReleaseDevice(BufferCount_);
    return false;
  }
  return true;
}

// Undoes a start that failed after the open: unprepares slots preparedSlots - 1 .. 0, closes.
void WaveInRecorder::ReleaseDevice(int32_t preparedSlots) {
  for (int32_t i = preparedSlots - 1; i >= 0; --i)
    waveInUnprepareHeader(hWaveIn_, &ring_[size_t(i)].header, sizeof(WAVEHDR));
  waveInClose(hWaveIn_);
  hWaveIn_ = 0;
  DestroyNotifyWindow();
}

// The order matters: the reset returns the queued buffers, only then may they be unprepared, and
// the close comes last. The handle is zeroed before ReleaseRing, which keeps the ring as long as a
// device is open. Without a recording, this only clears up the window and the ring.
bool WaveInRecorder::StopRecord() {
  if (hWaveIn_ != 0) {
    waveInStop(hWaveIn_);
    waveInReset(hWaveIn_);
    for (auto& slot : ring_) waveInUnprepareHeader(hWaveIn_, &slot.header, sizeof(WAVEHDR));
    waveInClose(hWaveIn_);
    hWaveIn_ = 0;
  }
  DestroyNotifyWindow();
  ReleaseRing();
  return true;
}

void WaveInRecorder::ReleaseRing() {
  // A handler reads straight from a slot's array, so a stop from inside it leaves the ring in
  // place, and HandleWaveMessage calls here again once the handler is done. It is a count, not a
  // flag, because a handler that runs the event loop can let a second delivery start inside the
  // first.
  if (hWaveIn_ == 0 && delivering_ == 0) ring_ = {};
}

void WaveInRecorder::CreateNotifyWindow() {
  hWnd_ = CreateWindowEx(0, "STATIC", "WAVE_IN_WINDOW", 0, 0, 0, 0, 0, 0, 0, AppInstance(), nullptr);
  // The callback captures this recorder, so the window must not outlive it with the hook in place;
  // DestroyNotifyWindow removes the hook before the window.
  hook_.sc_Subclass(hWnd_, 0,
                    [this](bool before, bool& handled, LRESULT& result, HWND hwnd, UINT msg,
                           WPARAM wParam, LPARAM lParam, int32_t& user) {
                      HandleWaveMessage(before, handled, result, hwnd, msg, wParam, lParam, user);
                    });
  if (hook_.RecordOf(hWnd_)) {
    hook_.AddHookMessage(hWnd_, MM_WIM_DATA, 2);
    hook_.AddHookMessage(hWnd_, MM_WIM_DEVICEERROR, 2);
  }
}

void WaveInRecorder::DestroyNotifyWindow() {
  if (hWnd_ != 0) {
    HWND window = hWnd_;
    // Cleared before the window is destroyed, so that a nested call finds nothing left to do.
    hWnd_ = 0;
    if (hook_.RecordOf(window)) hook_.sc_UnSubclass(window);
    DestroyWindow(window);
  }
}

void WaveInRecorder::HandleWaveMessage(bool, bool&, LRESULT&, HWND, UINT msg, WPARAM wParam,
                                       LPARAM lParam, int32_t&) {
  if (msg == MM_WIM_DEVICEERROR) {
    // A message from a device that is no longer the current one must not mark the running
    // recording as failed.
    if (static_cast<HWAVEIN>(wParam) == hWaveIn_) {
      deviceErrorCode_ = static_cast<int32_t>(lParam);
      // Fetched while the device is open and kept here, so DeviceErrorDetail can still answer
      // after StopRecord has closed it.
      deviceErrorDetail_ = waveInGetFailure(hWaveIn_);
    }
    if (static_cast<HWAVEIN>(wParam) == hWaveIn_ && deviceLost_) {
      auto handler = deviceLost_;
      (*handler)();
    }
    return;
  }
  if (msg != MM_WIM_DATA || lParam == 0) return;
  // Only a header of the current ring is taken; anything else is not ours to read.
  auto* header = reinterpret_cast<WAVEHDR*>(lParam);
  // The message's pointer is only compared with the slots' addresses and not read through, since a
  // late message may point into a ring already freed.
  size_t k = 0;
  while (k < ring_.size() && &ring_[k].header != header) ++k;
  if (k == ring_.size()) return;
  WAVEHDR copy = ring_[k].header;
  // Remembered to tell, after the handler, whether the same recording is still running.
  const HWAVEIN device = hWaveIn_;
  // Set before the handler runs, because BlockPosition and BlockCaptureTime answer from it during
  // the call.
  blockPosition_ = copy.reserved;
  if (gotData_) {
    auto handler = gotData_;
    // The handler gets the whole array however little was recorded; the byte count beside it tells
    // how much is new: 4000 bytes are the first 2000 samples.
    std::vector<int16_t>& samples = ring_[k].samples;
    // The handler's array stays valid until it returns, even if it stops the recording.
    const std::shared_ptr<bool> alive = alive_;
    // Counts the call for ReleaseRing and takes it back even when the handler throws. The count is
    // a member of the recorder, so it is left alone if the handler destroyed that.
    struct Delivering {
      int32_t& count;
      const std::shared_ptr<bool>& alive;
      Delivering(int32_t& c, const std::shared_ptr<bool>& a) : count(c), alive(a) { ++count; }
      ~Delivering() {
        if (*alive) --count;
      }
    } delivering(delivering_, alive);
    (*handler)(std::span<int16_t>(samples.data(), samples.size()),
               static_cast<int32_t>(copy.dwBytesRecorded));
    if (!*alive) return;
  }
  // A handler that stopped the recording leaves a zero handle, which rejects the buffer; one
  // that also started a new recording has rebuilt the ring, which is not touched then.
  if (hWaveIn_ == device || hWaveIn_ == 0) {
    // The index is checked again because a stop and a failed restart inside the handler can leave
    // a shorter or empty ring.
    if (k < ring_.size()) waveInAddBuffer(hWaveIn_, &ring_[k].header, sizeof(WAVEHDR));
  }
  // Frees the ring that a stop during the handler had to leave behind.
  ReleaseRing();
}

// An index out of range keeps the present selection, but a valid one whose mixer does not open
// leaves no device selected.
bool WaveInRecorder::SelectDevice(int32_t Index) {
  if (Index > DeviceCount() - 1 || Index < 0) return false;
  SelectedDevice_ = -1;
  CloseMixer();
  // The flag makes the index count wave-input devices, the numbering DeviceCount and DeviceName
  // use, instead of mixers.
  mixerOpen(&hMixer_, static_cast<UINT>(Index), 0, 0, MIXER_OBJECTF_WAVEIN);
  // Judged by the handle alone.
  if (hMixer_ != 0) {
    SelectedDevice_ = Index;
    return true;
  }
  return false;
}

void WaveInRecorder::CloseMixer() {
  if (hMixer_ != 0) {
    mixerClose(hMixer_);
    hMixer_ = 0;
  }
}

// The first destination of type DST_WAVEIN; a failed query counts as a zeroed record.
bool WaveInRecorder::FindRecordingDestination(MIXERLINE& destination) {
  MIXERCAPS caps{};
  mixerGetDevCaps(hMixer_, &caps, sizeof caps);
  for (DWORD d = 0; d < caps.cDestinations; ++d) {
    destination = MIXERLINE{};
    destination.cbStruct = sizeof(MIXERLINE);
    destination.dwDestination = d;
    if (mixerGetLineInfo(hMixer_, &destination, MIXER_GETLINEINFOF_DESTINATION) != MMSYSERR_NOERROR)
      destination = MIXERLINE{};
    if (destination.dwComponentType == MIXERLINE_COMPONENTTYPE_DST_WAVEIN) return true;
  }
  destination = MIXERLINE{};
  return false;
}

// Looks up one source of the recording destination by its index there. On failure the line is
// handed back zeroed, so a caller that reads it anyway sees no stale values.
bool WaveInRecorder::SourceLine(int32_t index, MIXERLINE& line) {
  MIXERLINE destination{};
  line = MIXERLINE{};
  if (!FindRecordingDestination(destination)) return false;
  line.cbStruct = sizeof(MIXERLINE);
  line.dwDestination = destination.dwDestination;
  line.dwSource = static_cast<DWORD>(index);
  if (mixerGetLineInfo(hMixer_, &line, MIXER_GETLINEINFOF_SOURCE) != MMSYSERR_NOERROR) {
    line = MIXERLINE{};
    return false;
  }
  return true;
}

int32_t WaveInRecorder::MixerLineCount() {
  if (SelectedDevice_ < 0) return 0;
  MIXERLINE destination{};
  if (!FindRecordingDestination(destination)) return 0;
  return static_cast<int32_t>(destination.cConnections);
}

std::string WaveInRecorder::MixerLineName(int32_t Index) {
  if (SelectedDevice_ < 0) return {};
  MIXERLINE line{};
  if (!SourceLine(Index, line)) return {};
  return std::string(line.szName, strnlen(line.szName, sizeof line.szName));
}

bool WaveInRecorder::SelectMixerLine(int32_t Index) {
  if (SelectedDevice_ < 0) return false;
  int32_t n = MixerLineCount();
  return SetRecordSource(n - Index - 1);
}

// With no lines and source 0 this gives -1.
int32_t WaveInRecorder::SelectedMixerLine() { return MixerLineCount() - GetRecordSource() - 1; }

int32_t WaveInRecorder::MixerLineType(int32_t Index) {
  if (Index == -1) Index = SelectedMixerLine();
  MIXERLINE line{};
  if (!SourceLine(Index, line)) return 0;
  return static_cast<int32_t>(line.dwComponentType);
}

// The recording destination's multiplexer, found by component type and then by index.
bool WaveInRecorder::MuxControl(MIXERCONTROL& control) {
  MIXERLINE byType{};
  byType.cbStruct = sizeof(MIXERLINE);
  byType.dwComponentType = MIXERLINE_COMPONENTTYPE_DST_WAVEIN;
  mixerGetLineInfo(hMixer_, &byType, MIXER_GETLINEINFOF_COMPONENTTYPE);
  MIXERLINE destination{};
  destination.cbStruct = sizeof(MIXERLINE);
  destination.dwDestination = byType.dwDestination;
  if (mixerGetLineInfo(hMixer_, &destination, MIXER_GETLINEINFOF_DESTINATION) != MMSYSERR_NOERROR)
    return false;
  std::vector<MIXERCONTROL> controls(destination.cControls);
  MIXERLINECONTROLS query{};
  query.cbStruct = sizeof query;
  query.dwLineID = destination.dwLineID;
  query.dwControlType = MIXERCONTROL_CONTROLTYPE_MUX;
  query.cControls = destination.cControls;
  query.cbmxctrl = sizeof(MIXERCONTROL);
  query.pamxctrl = controls.data();
  if (mixerGetLineControls(hMixer_, &query, MIXER_GETLINECONTROLSF_ONEBYTYPE) != MMSYSERR_NOERROR)
    return false;
  control = controls[0];
  return true;
}

namespace {

// A value list of `items` entries (0 for a plain control) per channel, 32 bits each.
MIXERCONTROLDETAILS DetailsFor(const MIXERCONTROL& control, DWORD channels, DWORD items, void* values) {
  MIXERCONTROLDETAILS details{};
  details.cbStruct = sizeof details;
  details.dwControlID = control.dwControlID;
  details.cChannels = channels;
  details.cMultipleItems = items;
  // The size of one value, not of the list; flags and volume levels both take 32 bits. The list
  // itself stays the caller's and must outlast the mixer call.
  details.cbDetails = sizeof(DWORD);
  details.paDetails = values;
  return details;
}

}  // namespace

std::vector<MIXERCONTROLDETAILS_BOOLEAN> WaveInRecorder::MuxValues(const MIXERCONTROL& control) {
  // The flags start at zero, and the single channel below asks for one list that holds for all
  // channels.
  std::vector<MIXERCONTROLDETAILS_BOOLEAN> values(control.cMultipleItems);
  auto details = DetailsFor(control, 1, control.cMultipleItems, values.data());
  mixerGetControlDetails(hMixer_, &details, MIXER_GETCONTROLDETAILSF_VALUE);
  return values;
}

bool WaveInRecorder::SetRecordSource(int32_t item) {
  MIXERCONTROL control{};
  if (!MuxControl(control)) return false;
  // An item outside the list changes nothing, yet the result is true: it tells that a multiplexer
  // exists, not that the source was switched.
  if (item < 0 || item >= static_cast<int32_t>(control.cMultipleItems)) return true;
  auto values = MuxValues(control);
  // Every entry is overwritten, so exactly one flag is set and the values just read matter only
  // for their number.
  for (size_t k = 0; k < values.size(); ++k) values[k].fValue = static_cast<int32_t>(k) == item ? 1 : 0;
  auto details = DetailsFor(control, 1, control.cMultipleItems, values.data());
  mixerSetControlDetails(hMixer_, &details, MIXER_SETCONTROLDETAILSF_VALUE);
  return true;
}

int32_t WaveInRecorder::GetRecordSource() {
  MIXERCONTROL control{};
  if (!MuxControl(control)) return 0;
  auto values = MuxValues(control);
  // Searched from the end, so the highest set item wins: flags 0, 1, 0, 1 give 3. A result of 0
  // can also mean that no flag is set or there is no multiplexer.
  for (size_t k = values.size(); k-- > 0;)
    if (values[k].fValue != 0) return static_cast<int32_t>(k);
  return 0;
}

// The selected line and its volume control; false without either.
bool WaveInRecorder::VolumeControl(MIXERLINE& line, MIXERCONTROL& control) {
  MIXERLINE destination{};
  if (!FindRecordingDestination(destination)) return false;
  SourceLine(SelectedMixerLine(), line);
  // Only the success of this query counts; the volume control itself is looked up by the line's
  // ID.
  MIXERLINE byType{};
  byType.cbStruct = sizeof(MIXERLINE);
  byType.dwComponentType = line.dwComponentType;
  if (mixerGetLineInfo(hMixer_, &byType, MIXER_GETLINEINFOF_COMPONENTTYPE) != MMSYSERR_NOERROR)
    return false;
  MIXERLINECONTROLS query{};
  query.cbStruct = sizeof query;
  query.dwLineID = line.dwLineID;
  query.dwControlType = MIXERCONTROL_CONTROLTYPE_VOLUME;
  query.cControls = 1;
  query.cbmxctrl = sizeof(MIXERCONTROL);
  query.pamxctrl = &control;
  return mixerGetLineControls(hMixer_, &query, MIXER_GETLINECONTROLSF_ONEBYTYPE) == MMSYSERR_NOERROR;
}

int32_t WaveInRecorder::MixerLineVolume() {
  MIXERLINE line{};
  MIXERCONTROL control{};
  if (!VolumeControl(line, control)) return 0;
  // Room for a mono or a stereo line; lines with more channels are read as stereo.
  std::array<MIXERCONTROLDETAILS_UNSIGNED, 2> values{};
  auto details = DetailsFor(control, std::min<DWORD>(line.cChannels, 2), 0, values.data());
  mixerGetControlDetails(hMixer_, &details, MIXER_GETCONTROLDETAILSF_VALUE);
  // Only the first channel's level is reported, and 0 may also mean that the line has no volume
  // control.
  return static_cast<int32_t>(values[0].dwValue);
}

void WaveInRecorder::setMixerLineVolume(int32_t value) {
  MIXERLINE line{};
  MIXERCONTROL control{};
  if (!VolumeControl(line, control)) return;
  std::array<MIXERCONTROLDETAILS_UNSIGNED, 2> values{};
  // Both channels get the same level, so a balance set elsewhere is lost. For a mono line only the
  // first value is passed on.
  values[0].dwValue = values[1].dwValue = static_cast<DWORD>(value);
  auto details = DetailsFor(control, std::min<DWORD>(line.cChannels, 2), 0, values.data());
  mixerSetControlDetails(hMixer_, &details, MIXER_SETCONTROLDETAILSF_VALUE);
}
