#pragma once
// Wave input over ALSA, and over a libpulse record stream for the sources of a sound server
// (PulseCapture). Each open ALSA device has one capture thread that plays the driver: it fills
// the queued WAVEHDRs in place, in order, and posts MM_WIM_DATA (lParam = the header) to the
// callback window; for a server source the stream's read callback does the same. With no buffer
// queued the stream keeps running and the input is dropped and counted. A device error other
// than an overrun ends capture: every filled buffer is posted first, then MM_WIM_DEVICEERROR
// (lParam = the error code, see waveInErrorText).
#include <cstdint>
#include <string>
#include <vector>

#include "platform/system/WinTypes.h"

namespace platform {

UINT waveInGetNumDevs();
MMRESULT waveInGetDevCaps(uintptr_t deviceId, WAVEINCAPS* caps, UINT capsSize);
// deviceId: 0 .. waveInGetNumDevs() - 1, or WAVE_MAPPER (ALSA "default"). Only CALLBACK_WINDOW
// (dwCallback = HWND) and no callback (0) are supported.
MMRESULT waveInOpen(HWAVEIN* handle, UINT deviceId, const WAVEFORMATEX* format, uintptr_t callback,
                    uintptr_t instance, DWORD flags);
MMRESULT waveInClose(HWAVEIN handle);
MMRESULT waveInPrepareHeader(HWAVEIN handle, WAVEHDR* header, UINT headerSize);
MMRESULT waveInUnprepareHeader(HWAVEIN handle, WAVEHDR* header, UINT headerSize);
MMRESULT waveInAddBuffer(HWAVEIN handle, WAVEHDR* header, UINT headerSize);
MMRESULT waveInStart(HWAVEIN handle);
// Stops capture; a partly filled buffer is returned with its byte count, empty ones stay queued.
MMRESULT waveInStop(HWAVEIN handle);
// Stops capture and returns every queued buffer.
MMRESULT waveInReset(HWAVEIN handle);

// Frames lost since the open: captured while no buffer was queued, or thrown away by an overrun.
uint64_t waveInGetDroppedFrames(HWAVEIN handle);

// Input lost at one place of the stream: `frames` frames lost after `atFrame` frames read or
// lost since the open.
struct WaveInGap {
  uint64_t atFrame = 0;
  uint64_t frames = 0;
};
// The gaps since the last call, in order.
std::vector<WaveInGap> waveInTakeGaps(HWAVEIN handle);
// Tests: the capture thread stops reading for `ms`, then recovers from the overrun that causes
// (a sound server does not report one).
void waveInOverrunForTesting(HWAVEIN handle, uint32_t ms);

// How long ago the frame that will be delivered next was captured, in microseconds; -1 when
// not known (yet).
int64_t waveInGetLatencyUsec(HWAVEIN handle);

// The code MM_WIM_DEVICEERROR carries: a negative ALSA code, or for a sound-server stream the
// libpulse code folded below every ALSA code.
constexpr int kWaveInServerErrorBase = 0x10000;
constexpr int waveInServerError(int paError) { return -(kWaveInServerErrorBase + paError); }
// The library's words for such a code.
std::string waveInErrorText(int code);

// The ALSA control interface that belongs to a device ID (WAVE_MAPPER: the default device);
// empty when the device has none or the ID is unknown.
std::string waveInControlName(UINT deviceId);

}  // namespace platform
