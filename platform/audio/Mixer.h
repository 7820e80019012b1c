#pragma once
// The mixer service over the record lines of a capture device. Mixer device IDs are the
// wave-input device IDs. Each mixer has one destination, of type DST_WAVEIN, whose sources are
// the device's record lines (MixerLines): a card's capture elements through ALSA's simple mixer
// (AlsaMixerLines), or a sound-server source through the server (ServerMixerLines: its ports,
// its volume). How the lines are chosen gives the destination's MUX:
// - an exclusive choice: a MUX whose item k stands for line n - 1 - k;
// - a single line: a MUX of one item that always reads 1;
// - lines with switches of their own: a MUX that turns exactly the chosen line's switch on.
// A line's VOLUME is scaled to 0..65535. A device without a control interface has a mixer
// without destinations.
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
