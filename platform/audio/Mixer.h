#pragma once
// The mixer service over the ALSA simple mixer of the control interface that belongs to a
// capture device. Mixer device IDs are the wave-input device IDs. Each mixer has one
// destination, of type DST_WAVEIN, whose sources are the device's capture elements:
// - with a capture-source choice (an enumerated "Capture Source", which ALSA shows as exclusive
//   capture switches) the sources are the lines of that choice and the destination has a MUX;
//   its item k stands for source n - 1 - k;
// - a single capture line without a choice counts as chosen: a MUX of one item that always
//   reads 1;
// - several lines with capture switches of their own get a MUX that turns exactly the chosen
//   line's switch on.
// A source's VOLUME is its capture volume scaled from the element's own range to 0..65535.
// A device without a control interface has a mixer without destinations.
#include "platform/system/WinTypes.h"

namespace platform {

UINT mixerGetNumDevs();
// uMxId: a mixer device ID, or with MIXER_OBJECTF_WAVEIN a wave-input device ID.
MMRESULT mixerOpen(HMIXER* handle, UINT uMxId, uintptr_t callback, uintptr_t instance, DWORD flags);
MMRESULT mixerClose(HMIXER handle);
// mixer: an open handle, or else a mixer device ID (0 = mixer device 0).
MMRESULT mixerGetDevCaps(uintptr_t mixer, MIXERCAPS* caps, UINT capsSize);
MMRESULT mixerGetLineInfo(HMIXER mixer, MIXERLINE* line, DWORD flags);
MMRESULT mixerGetLineControls(HMIXER mixer, MIXERLINECONTROLS* controls, DWORD flags);
MMRESULT mixerGetControlDetails(HMIXER mixer, MIXERCONTROLDETAILS* details, DWORD flags);
MMRESULT mixerSetControlDetails(HMIXER mixer, MIXERCONTROLDETAILS* details, DWORD flags);

constexpr DWORD MIXERLINE_LINEF_ACTIVE = 0x00000001;
constexpr DWORD MIXERLINE_LINEF_SOURCE = 0x80000000u;
constexpr DWORD MIXERLINE_TARGETTYPE_WAVEIN = 2;
constexpr DWORD MIXERCONTROL_CONTROLF_UNIFORM = 0x00000001;
constexpr DWORD MIXERCONTROL_CONTROLF_MULTIPLE = 0x00000002;

}  // namespace platform
