#pragma once
// Wave input: the waveIn* front over two backends, an ALSA PCM (AlsaCapture) and a sound server's
// record stream (PulseCapture). The backend fills the queued WAVEHDRs in place, in order, and posts
// MM_WIM_DATA (lParam = the header) to the callback window. With no buffer queued input waits
// where it can and is otherwise dropped and counted. A device error other than an overrun ends
// capture: every filled buffer is posted first, then MM_WIM_DEVICEERROR (lParam = the error code,
// see waveInErrorText; waveInGetFailure gives what the device said).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio/WaveInStream.h"
#include "platform/system/ErrorDetail.h"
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

// The gaps since the last call, in order.
std::vector<WaveInGap> waveInTakeGaps(HWAVEIN handle);
// Tests: the capture thread stops reading for `ms`, then recovers from the overrun that causes
// (a sound server does not report one).
void waveInOverrunForTesting(HWAVEIN handle, uint32_t ms);
// How long a sound-server stream waits for its server to come back mid-take (5 s unless set).
void waveInServerAwayLimitForTesting(HWAVEIN handle, uint32_t ms);

// How long ago the frame that the next buffer starts with was captured, in microseconds; -1
// when not known (yet).
int64_t waveInGetLatencyUsec(HWAVEIN handle);
// Where the stream stands on the device's clock: the frame captured at a time of the program's
// clock. Nothing until the device has told.
std::optional<WaveInClockPoint> waveInGetClock(HWAVEIN handle);
// What the device said when capture ended with MM_WIM_DEVICEERROR.
std::optional<ErrorDetail> waveInGetFailure(HWAVEIN handle);

// The library's words for a code MM_WIM_DEVICEERROR carries.
std::string waveInErrorText(int code);

// The ALSA control interface that belongs to a device ID (WAVE_MAPPER: the default device);
// empty when the device has none or the ID is unknown.
std::string waveInControlName(UINT deviceId);

}  // namespace platform
