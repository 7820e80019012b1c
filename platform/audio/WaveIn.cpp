/*
 * Turns waveIn* calls on a handle into calls on the capture device behind it. waveInOpen checks
 * its arguments, picks an entry of the current device list, opens it through the sound server or
 * ALSA and registers it in one table; later calls look the handle up there and pass the work on. A
 * device ID is an index into the list as it stands at that call, while a handle stays bound to the
 * device it opened. A device leaves the table through waveInClose, which refuses while buffers are
 * queued.
 */
#include "platform/audio/WaveIn.h"

#include <cstring>
#include <memory>
#include <utility>

#include <pulse/error.h>

#include "platform/audio/AlsaCapture.h"
#include "platform/audio/AlsaDevices.h"
#include "platform/audio/PulseCapture.h"
#include "platform/desktop/Window.h"
#include "platform/system/HandleTable.h"

namespace platform {
namespace {

// Handles are never reused, so a stale handle is always recognised.
HandleTable<HWAVEIN, WaveInStream>& Devices() {
  static HandleTable<HWAVEIN, WaveInStream> table(0x2000);
  return table;
}

// The returned reference keeps the device alive for the rest of the call, even if the handle is
// closed meanwhile. Empty for an unknown handle.
std::shared_ptr<WaveInStream> Find(HWAVEIN handle) { return Devices().Find(handle); }

// Gives the device its handle and announces it.
HWAVEIN Register(std::shared_ptr<WaveInStream> device) {
  const HWAVEIN h = Devices().Add(device);
  // Attach has to come before the post: the message carries the handle, which is 0 until then.
  device->Attach(h);
  device->PostToCallback(MM_WIM_OPEN, 0);
  return h;
}

// The block size must match exactly: 16-bit stereo needs 2 * 16 / 8 = 4 bytes a frame. A zero rate
// is refused because LatencyUsec divides by it.
bool ValidFormat(const WAVEFORMATEX& f) {
  if (f.wFormatTag != WAVE_FORMAT_PCM) return false;
  if (f.wBitsPerSample != 8 && f.wBitsPerSample != 16) return false;
  if (f.nChannels < 1 || f.nChannels > 8 || f.nSamplesPerSec == 0) return false;
  return f.nBlockAlign == f.nChannels * f.wBitsPerSample / 8;
}

}  // namespace

UINT waveInGetNumDevs() { return static_cast<UINT>(alsa::EnumerateCaptureDevices().size()); }

MMRESULT waveInGetDevCaps(uintptr_t deviceId, WAVEINCAPS* caps, UINT capsSize) {
  if (!caps || capsSize < sizeof(WAVEINCAPS)) return MMSYSERR_INVALPARAM;
  auto list = alsa::CurrentCaptureDevices();
  std::string name;
  // On a 64-bit build -1 widened to pointer size differs from the 32-bit WAVE_MAPPER, so both
  // forms are accepted.
  if (deviceId == WAVE_MAPPER || deviceId == uintptr_t(-1)) {
    name = "Default device";
  } else if (deviceId < list.size()) {
    name = list[deviceId].name;
  } else {
    return MMSYSERR_BADDEVICEID;
  }
  std::memset(caps, 0, sizeof(WAVEINCAPS));
  // The limit of one byte less than the field leaves a zero from the memset as terminator.
  name = alsa::CutUtf8(name, sizeof(caps->szPname) - 1);
  std::memcpy(caps->szPname, name.data(), name.size());
  // ALSA packs major, minor and subminor into one byte each, so the shift leaves major in the high
  // byte and minor in the low one: 1.2.x gives 0x0102.
  caps->vDriverVersion = SND_LIB_VERSION >> 8;
  caps->dwFormats = 0xFFF;  // every classic rate, 8 and 16 bits, mono and stereo
  caps->wChannels = 2;
  return MMSYSERR_NOERROR;
}

MMRESULT waveInOpen(HWAVEIN* handle, UINT deviceId, const WAVEFORMATEX* format, uintptr_t callback,
                    uintptr_t, DWORD flags) {
  if (!handle || !format) return MMSYSERR_INVALPARAM;
  *handle = 0;
  if (!ValidFormat(*format)) return WAVERR_BADFORMAT;
  // Just the bits that choose the kind of callback are looked at; other flags are ignored.
  // CALLBACK_WINDOW with a zero window passes, and the device then posts nothing.
  DWORD callbackType = flags & 0x00070000;
  HWND window = 0;
  if (callbackType == CALLBACK_WINDOW) {
    window = static_cast<HWND>(callback);
    if (window && !IsWindow(window)) return MMSYSERR_INVALPARAM;
  } else if (callbackType != 0) {
    return MMSYSERR_NOTSUPPORTED;
  }
  alsa::CaptureDevice target;
  auto list = alsa::CurrentCaptureDevices();
  if (deviceId == WAVE_MAPPER) {
    // This bare entry stands when the list has no "default" of its own, so the mapper still has a
    // PCM name to open.
    target = {"default", {}, {}, false, {}};
    for (const auto& d : list)
      if (d.pcm == "default") target = d;
  } else {
    if (deviceId >= list.size()) return MMSYSERR_BADDEVICEID;
    target = list[deviceId];
  }
  if (target.server) {
    auto device = std::make_shared<PulseCapture>(window, *format);
    const MMRESULT result = device->Connect(target.serverSource);
    // The handle is registered only once the connection stands. After a failure this PulseCapture
    // is released at the end of the block, before ALSA is tried.
    if (result == MMSYSERR_NOERROR) {
      *handle = Register(std::move(device));
      return MMSYSERR_NOERROR;
    }
    // The default device still records through ALSA when the server no longer answers.
    if (target.pcm != "default" || result != MMSYSERR_NODRIVER) return result;
  }
  std::shared_ptr<WaveInStream> device;
  // On failure nothing has been registered: *handle is still 0 and no MM_WIM_OPEN goes out.
  if (const MMRESULT result = AlsaCapture::Open(target.pcm, window, *format, device); result != MMSYSERR_NOERROR)
    return result;
  *handle = Register(std::move(device));
  return MMSYSERR_NOERROR;
}

MMRESULT waveInClose(HWAVEIN handle) {
  // Looking the handle up first separates an unknown one from one that RemoveIf leaves in place
  // because buffers are queued. waveInReset gives those back.
  if (!Find(handle)) return MMSYSERR_INVALHANDLE;
  auto device = Devices().RemoveIf(handle, [](WaveInStream& d) { return !d.HasQueued(); });
  if (!device) return WAVERR_STILLPLAYING;
  // The local reference keeps the device alive for this last message, which still carries the
  // handle just removed from the table.
  device->PostToCallback(MM_WIM_CLOSE, 0);
  return MMSYSERR_NOERROR;  // the device and its thread go with the last reference
}

MMRESULT waveInPrepareHeader(HWAVEIN handle, WAVEHDR* header, UINT headerSize) {
  auto device = Find(handle);
  if (!device) return MMSYSERR_INVALHANDLE;
  // A larger size than ours is accepted, a smaller one is not, since the device reads and writes
  // the whole set of header fields.
  if (!header || headerSize < sizeof(WAVEHDR)) return MMSYSERR_INVALPARAM;
  return device->Prepare(header);
}

MMRESULT waveInUnprepareHeader(HWAVEIN handle, WAVEHDR* header, UINT headerSize) {
  auto device = Find(handle);
  if (!device) return MMSYSERR_INVALHANDLE;
  if (!header || headerSize < sizeof(WAVEHDR)) return MMSYSERR_INVALPARAM;
  return device->Unprepare(header);
}

MMRESULT waveInAddBuffer(HWAVEIN handle, WAVEHDR* header, UINT headerSize) {
  auto device = Find(handle);
  if (!device) return MMSYSERR_INVALHANDLE;
  if (!header || headerSize < sizeof(WAVEHDR)) return MMSYSERR_INVALPARAM;
  return device->Add(header);
}

MMRESULT waveInStart(HWAVEIN handle) {
  auto device = Find(handle);
  return device ? device->Start() : MMSYSERR_INVALHANDLE;
}

MMRESULT waveInStop(HWAVEIN handle) {
  auto device = Find(handle);
  return device ? device->Stop() : MMSYSERR_INVALHANDLE;
}

MMRESULT waveInReset(HWAVEIN handle) {
  auto device = Find(handle);
  return device ? device->Reset() : MMSYSERR_INVALHANDLE;
}

// An unknown handle gives 0, the same answer as a stream that lost nothing.
uint64_t waveInGetDroppedFrames(HWAVEIN handle) {
  auto device = Find(handle);
  return device ? device->Dropped() : 0;
}

std::vector<WaveInGap> waveInTakeGaps(HWAVEIN handle) {
  auto device = Find(handle);
  return device ? device->TakeGaps() : std::vector<WaveInGap>{};
}

void waveInOverrunForTesting(HWAVEIN handle, uint32_t ms) {
  if (auto device = Find(handle)) device->OverrunForTesting(ms);
}

void waveInServerAwayLimitForTesting(HWAVEIN handle, uint32_t ms) {
  if (auto device = Find(handle)) device->AwayLimitForTesting(ms);
}

// An unknown handle and a clock not set yet both give -1, so callers cannot tell them apart here.
int64_t waveInGetLatencyUsec(HWAVEIN handle) {
  auto device = Find(handle);
  if (!device) return -1;
  auto latency = device->LatencyUsec();
  return latency ? int64_t(*latency) : -1;
}

std::optional<WaveInClockPoint> waveInGetClock(HWAVEIN handle) {
  auto device = Find(handle);
  return device ? device->Clock() : std::nullopt;
}

std::optional<ErrorDetail> waveInGetFailure(HWAVEIN handle) {
  auto device = Find(handle);
  return device ? device->Failure() : std::nullopt;
}

std::string waveInErrorText(int code) {
  // Undoes waveInServerError: libpulse code 6 travels as -(65536 + 6) = -65542 and comes back as
  // 65542 - 65536 = 6. Codes above -65536 go to ALSA unchanged.
  if (code <= -kWaveInServerErrorBase) return pa_strerror(-code - kWaveInServerErrorBase);
  return snd_strerror(code);
}

std::string waveInControlName(UINT deviceId) {
  auto list = alsa::CurrentCaptureDevices();
  // Finds the mapper's device by the same "default" PCM name that waveInOpen looks for.
  if (deviceId == WAVE_MAPPER) {
    for (const auto& d : list)
      if (d.pcm == "default") return d.ctl;
    return {};
  }
  return deviceId < list.size() ? list[deviceId].ctl : std::string();
}

}  // namespace platform
