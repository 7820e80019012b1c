/*
 * Answers the Windows-style mixer calls for the capture devices. A device with record lines shows
 * one destination, the wave-in line, whose sources are those lines; a device without them shows no
 * destination. The entry points check pointers and sizes, let Resolve turn the argument into a
 * MixerDevice, and pass the request to its LineInfo, LineControls or Details. Line and control IDs
 * are computed from the line's index, so they hold only as long as the order of the lines does.
 */
#include "platform/audio/Mixer.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio/AlsaDevices.h"
#include "platform/audio/AlsaMixerLines.h"
#include "platform/audio/ServerMixerLines.h"
#include "platform/system/HandleTable.h"

namespace platform {
namespace {

// Far above the source line IDs, which are plain indices from 0, so the two kinds cannot be
// confused.
constexpr DWORD kDestinationLineId = 0xFFFF0000u;
constexpr DWORD kMuxControlId = 1;
constexpr DWORD kVolumeControlBase = 0x100;  // + source index
constexpr DWORD kVolumeMax = 65535;
constexpr DWORD kObjectTypeMask = 0x70000000u;

// Fills a fixed field of `size` bytes, which must be at least 1. The text is cut to size - 1 bytes
// at a character boundary, and clearing the field first supplies the closing NUL and leaves no old
// bytes behind it.
void CopyName(char* field, size_t size, const std::string& text) {
  std::string cut = alsa::CutUtf8(text, size - 1);
  std::memset(field, 0, size);
  std::memcpy(field, cut.data(), cut.size());
}

// One open mixer: the MIXERLINE records, controls and values over the device's record lines.
class MixerDevice {
 public:
  // Sets `out` only on success. A device with neither a server nor a control interface still
  // opens, with lines_ null and therefore no lines.
  static MMRESULT Open(const alsa::CaptureDevice& device, UINT deviceId, std::shared_ptr<MixerDevice>& out) {
    auto m = std::make_shared<MixerDevice>();
    m->deviceName_ = device.name;
    m->deviceId_ = deviceId;
    if (device.server) {
      // The server's own levels and ports. A server that does not answer gives a mixer without
      // lines: the device stays selectable, and recording from it says what is wrong.
      m->lines_ = std::make_unique<ServerMixerLines>(device.serverSource);
    } else if (!device.ctl.empty()) {
      MMRESULT result = MMSYSERR_NOERROR;
      m->lines_ = AlsaMixerLines::Open(device.ctl, result);
      if (!m->lines_) return result;
    }
    out = std::move(m);
    return MMSYSERR_NOERROR;
  }

  // With 0 here every destination index fails the range checks in LineInfo, so the Fill methods
  // are not reached without lines.
  DWORD Destinations() const { return Count() == 0 ? 0 : 1; }
  const std::string& DeviceName() const { return deviceName_; }

  // The low four bits of `flags` say which field of `line` holds the search key; the matching Fill
  // method then writes the rest of the record over it.
  MMRESULT LineInfo(MIXERLINE& line, DWORD flags) {
    switch (flags & 0xF) {
      case MIXER_GETLINEINFOF_DESTINATION:
        if (line.dwDestination >= Destinations()) return MMSYSERR_INVALPARAM;
        FillDestination(line);
        return MMSYSERR_NOERROR;
      case MIXER_GETLINEINFOF_SOURCE:
        if (line.dwDestination >= Destinations() || line.dwSource >= Count())
          return MMSYSERR_INVALPARAM;
        FillSource(line, line.dwSource);
        return MMSYSERR_NOERROR;
      case MIXER_GETLINEINFOF_LINEID:
        // Destinations() comes first because FillDestination reads through lines_, which may be
        // null.
        if (Destinations() && line.dwLineID == kDestinationLineId) {
          FillDestination(line);
          return MMSYSERR_NOERROR;
        }
        // A source's line ID is its index, as FillSource writes it.
        if (line.dwLineID < Count()) {
          FillSource(line, line.dwLineID);
          return MMSYSERR_NOERROR;
        }
        return MIXERR_INVALLINE;
      case MIXER_GETLINEINFOF_COMPONENTTYPE:
        if (Destinations() && line.dwComponentType == MIXERLINE_COMPONENTTYPE_DST_WAVEIN) {
          FillDestination(line);
          return MMSYSERR_NOERROR;
        }
        // The first line of the type wins; further lines of the same type are reached by index or
        // ID.
        for (DWORD i = 0; i < Count(); ++i) {
          if (Line(i).componentType == line.dwComponentType) {
            FillSource(line, i);
            return MMSYSERR_NOERROR;
          }
        }
        return MIXERR_INVALLINE;
      default:
        return MMSYSERR_INVALFLAG;
    }
  }

  MMRESULT LineControls(MIXERLINECONTROLS& lc, DWORD flags) {
    // cbmxctrl is the distance between the caller's records, so it may exceed the size of a
    // MIXERCONTROL but not fall short of it.
    if (lc.cbmxctrl < sizeof(MIXERCONTROL) || !lc.pamxctrl) return MMSYSERR_INVALPARAM;
    switch (flags & 0xF) {
      case MIXER_GETLINECONTROLSF_ALL: {
        auto ids = ControlsOfLine(lc.dwLineID);
        if (!ids) return MIXERR_INVALLINE;
        // The count must match the cControls reported by LineInfo exactly. A line that exists but
        // has no controls ends here, while an unknown line was refused above.
        if (lc.cControls != ids->size() || ids->empty()) return MMSYSERR_INVALPARAM;
        for (size_t i = 0; i < ids->size(); ++i) FillControl(*ControlAt(lc.pamxctrl, lc.cbmxctrl, i), (*ids)[i]);
        return MMSYSERR_NOERROR;
      }
      case MIXER_GETLINECONTROLSF_ONEBYID:
        if (!ControlExists(lc.dwControlID)) return MIXERR_INVALCONTROL;
        lc.dwLineID = lc.dwControlID == kMuxControlId ? kDestinationLineId : lc.dwControlID - kVolumeControlBase;
        FillControl(*lc.pamxctrl, lc.dwControlID);
        return MMSYSERR_NOERROR;
      case MIXER_GETLINECONTROLSF_ONEBYTYPE: {
        auto ids = ControlsOfLine(lc.dwLineID);
        if (!ids) return MIXERR_INVALLINE;
        if (lc.cControls < 1) return MMSYSERR_INVALPARAM;
        for (DWORD id : *ids) {
          if (TypeOf(id) == lc.dwControlType) {
            FillControl(*lc.pamxctrl, id);
            return MMSYSERR_NOERROR;
          }
        }
        return MIXERR_INVALCONTROL;
      }
      default:
        return MMSYSERR_INVALFLAG;
    }
  }

  // Reads or writes the values of one control. The caller's buffer must hold one entry per line
  // for the mux and one per channel for a volume, each cbDetails bytes apart with the value in its
  // first DWORD.
  MMRESULT Details(MIXERCONTROLDETAILS& d, bool write) {
    if (d.cbDetails < sizeof(DWORD) || !d.paDetails) return MMSYSERR_INVALPARAM;
    if (!ControlExists(d.dwControlID)) return MIXERR_INVALCONTROL;
    // Brings in changes made by other programs before values are read or switches are set.
    lines_->Refresh();
    // Returns a reference into the caller's buffer, so the same helper serves both directions.
    auto value = [&](size_t i) -> DWORD& {
      return *reinterpret_cast<DWORD*>(static_cast<char*>(d.paDetails) + i * d.cbDetails);
    };
    const size_t n = Count();
    if (d.dwControlID == kMuxControlId) {
      if (d.cChannels != 1 || d.cMultipleItems != n) return MMSYSERR_INVALPARAM;
      // Item k stands for line n - 1 - k.
      if (!write) {
        for (size_t k = 0; k < n; ++k) value(k) = lines_->Chosen(n - 1 - k) ? 1 : 0;
        return MMSYSERR_NOERROR;
      }
      // Items that are off are passed on too: lines with independent switches need them, and
      // AlsaMixerLines drops them for an exclusive choice.
      for (size_t k = 0; k < n; ++k) lines_->SetChosen(n - 1 - k, value(k) != 0);
      return MMSYSERR_NOERROR;
    }
    const size_t i = d.dwControlID - kVolumeControlBase;
    // A stereo line takes one or two values, a mono line just one; a volume has no multiple items.
    if (d.cMultipleItems != 0 || (d.cChannels != 1 && d.cChannels != Line(i).channels)) return MMSYSERR_INVALPARAM;
    if (!write) {
      // With one channel asked for, a stereo line reports its left side.
      value(0) = lines_->Volume(i, 0);
      if (d.cChannels == 2) value(1) = lines_->Volume(i, 1);
      return MMSYSERR_NOERROR;
    }
    // Two values: the first for the left channel, the second for every other one.
    lines_->SetVolume(i, value(0), d.cChannels == 2 ? value(1) : value(0));
    return MMSYSERR_NOERROR;
  }

 private:
  // Covers a null lines_, so callers check an index against this before they use Line.
  size_t Count() const { return lines_ ? lines_->Lines().size() : 0; }
  const MixerLineDesc& Line(size_t i) const { return lines_->Lines()[i]; }

  bool ControlExists(DWORD id) const {
    // Lines that cannot be chosen among have no mux, which also leaves the destination without
    // controls.
    if (id == kMuxControlId) return Count() > 0 && lines_->Choice() != LineChoice::None;
    // The order matters: the first test keeps the unsigned subtraction from wrapping, and the
    // second keeps Line within the list.
    return id >= kVolumeControlBase && id - kVolumeControlBase < Count() && Line(id - kVolumeControlBase).hasVolume;
  }

  // Expects an ID that ControlExists accepts; anything but the mux counts as a volume.
  DWORD TypeOf(DWORD id) const {
    return id == kMuxControlId ? MIXERCONTROL_CONTROLTYPE_MUX : MIXERCONTROL_CONTROLTYPE_VOLUME;
  }

  // The control IDs of a line, or none when there is no such line.
  std::optional<std::vector<DWORD>> ControlsOfLine(DWORD lineId) const {
    std::vector<DWORD> ids;
    if (Destinations() && lineId == kDestinationLineId) {
      if (ControlExists(kMuxControlId)) ids.push_back(kMuxControlId);
      // May be empty, which is not the same as none: the line exists but has nothing to control.
      return ids;
    }
    if (lineId >= Count()) return std::nullopt;
    if (Line(lineId).hasVolume) ids.push_back(kVolumeControlBase + lineId);
    return ids;
  }

  // Steps by the caller's record size rather than by sizeof(MIXERCONTROL), which plain array
  // indexing would use.
  static MIXERCONTROL* ControlAt(MIXERCONTROL* base, DWORD stride, size_t i) {
    return reinterpret_cast<MIXERCONTROL*>(reinterpret_cast<char*>(base) + i * stride);
  }

  void FillControl(MIXERCONTROL& c, DWORD id) const {
    std::memset(&c, 0, sizeof c);
    c.cbStruct = sizeof c;
    c.dwControlID = id;
    c.dwControlType = TypeOf(id);
    if (id == kMuxControlId) {
      // One value per item, shared by all channels; Details accordingly insists on one channel and
      // as many items as there are lines.
      c.fdwControl = MIXERCONTROL_CONTROLF_MULTIPLE | MIXERCONTROL_CONTROLF_UNIFORM;
      c.cMultipleItems = static_cast<DWORD>(Count());
      c.Bounds.u.dwMinimum = 0;
      // Does not wrap, since the mux exists only when there is at least one line.
      c.Bounds.u.dwMaximum = c.cMultipleItems - 1;
      c.Metrics.cSteps = c.cMultipleItems;
      CopyName(c.szShortName, sizeof c.szShortName, "Mux");
      CopyName(c.szName, sizeof c.szName, "Capture Source");
    } else {
      const MixerLineDesc& s = Line(id - kVolumeControlBase);
      c.Bounds.u.dwMinimum = 0;
      c.Bounds.u.dwMaximum = kVolumeMax;
      // Values run to 65535 however coarse the element is; the step count tells how many of them
      // really differ.
      c.Metrics.cSteps = s.steps;
      CopyName(c.szShortName, sizeof c.szShortName, "Volume");
      CopyName(c.szName, sizeof c.szName, s.name + " Volume");
    }
  }

  // Type 0 means that the line leads to no device, so the ID is 0 and the name blank.
  void FillTarget(MIXERLINE& line, DWORD type) const {
    line.Target.dwType = type;
    line.Target.dwDeviceID = type ? deviceId_ : 0;
    // The shift drops the lowest part of the ALSA version and leaves major and minor in a byte
    // each.
    line.Target.vDriverVersion = SND_LIB_VERSION >> 8;
    CopyName(line.Target.szPname, sizeof line.Target.szPname, type ? deviceName_ : std::string());
  }

  void FillDestination(MIXERLINE& line) const {
    line.dwDestination = 0;
    line.dwSource = 0;
    line.dwLineID = kDestinationLineId;
    line.fdwLine = MIXERLINE_LINEF_ACTIVE;
    line.dwUser = 0;
    line.dwComponentType = MIXERLINE_COMPONENTTYPE_DST_WAVEIN;
    const auto& all = lines_->Lines();
    // One stereo source is enough to make the destination stereo.
    line.cChannels = std::any_of(all.begin(), all.end(), [](const MixerLineDesc& s) { return s.channels == 2; }) ? 2 : 1;
    line.cConnections = static_cast<DWORD>(Count());
    line.cControls = ControlExists(kMuxControlId) ? 1 : 0;
    CopyName(line.szShortName, sizeof line.szShortName, "Capture");
    CopyName(line.szName, sizeof line.szName, "Capture");
    FillTarget(line, MIXERLINE_TARGETTYPE_WAVEIN);
  }

  // The index must be below Count(). It doubles as the line ID, which is how LineInfo and
  // ControlsOfLine find the line again.
  void FillSource(MIXERLINE& line, DWORD i) const {
    const MixerLineDesc& s = Line(i);
    line.dwDestination = 0;
    line.dwSource = i;
    line.dwLineID = i;
    line.fdwLine = MIXERLINE_LINEF_SOURCE | MIXERLINE_LINEF_ACTIVE;
    line.dwUser = 0;
    line.dwComponentType = s.componentType;
    line.cChannels = s.channels;
    line.cConnections = 0;
    line.cControls = s.hasVolume ? 1 : 0;
    CopyName(line.szShortName, sizeof line.szShortName, s.name);
    CopyName(line.szName, sizeof line.szName, s.name);
    FillTarget(line, 0);
  }

  std::unique_ptr<MixerLines> lines_;  // null: a device without a mixer
  std::string deviceName_;
  // Index in the capture device list, reported as the target of the destination line.
  UINT deviceId_ = 0;
};

HandleTable<HMIXER, MixerDevice>& Mixers() {
  static HandleTable<HMIXER, MixerDevice> table(0x3000);
  return table;
}

// Takes the list as last made instead of scanning again, so an ID means the same device as when
// the caller counted them.
MMRESULT OpenDevice(UINT deviceId, std::shared_ptr<MixerDevice>& out) {
  auto list = alsa::CurrentCaptureDevices();
  // Has to be translated before the range check, which would refuse it. The index found replaces
  // it, so the mixer reports a real device ID.
  if (deviceId == WAVE_MAPPER) {
    auto it = std::find_if(list.begin(), list.end(), [](const auto& d) { return d.pcm == "default"; });
    if (it == list.end()) return MMSYSERR_BADDEVICEID;
    deviceId = static_cast<UINT>(it - list.begin());
  }
  if (deviceId >= list.size()) return MMSYSERR_BADDEVICEID;
  return MixerDevice::Open(list[deviceId], deviceId, out);
}

// An open handle, or else a mixer device ID opened for this one call.
MMRESULT Resolve(uintptr_t mixer, std::shared_ptr<MixerDevice>& out) {
  // Handles and device IDs arrive in the same parameter, so an open handle is looked for first.
  if (auto device = Mixers().Find(static_cast<HMIXER>(mixer))) {
    out = std::move(device);
    return MMSYSERR_NOERROR;
  }
  // Compared at full width, because the cast below could cut a large value down to a valid ID.
  if (mixer >= alsa::CurrentCaptureDevices().size()) return MMSYSERR_INVALHANDLE;
  // This opens the device anew for each such call; an open handle spares that.
  return OpenDevice(static_cast<UINT>(mixer), out);
}

}  // namespace

UINT mixerGetNumDevs() { return static_cast<UINT>(alsa::CurrentCaptureDevices().size()); }

// The two unnamed parameters are ignored. On failure the handle is left at 0, as it is cleared
// before anything else is tried.
MMRESULT mixerOpen(HMIXER* handle, UINT uMxId, uintptr_t, uintptr_t, DWORD flags) {
  if (!handle) return MMSYSERR_INVALPARAM;
  *handle = 0;
  // The handle bit is part of the mask, so a request that passes a handle instead of a device ID
  // is refused below. Mixer and wave-in IDs are accepted alike, as both index the same list.
  DWORD object = flags & (kObjectTypeMask | MIXER_OBJECTF_HANDLE);
  if (object != MIXER_OBJECTF_MIXER && object != MIXER_OBJECTF_WAVEIN) return MMSYSERR_NOTSUPPORTED;
  std::shared_ptr<MixerDevice> device;
  MMRESULT r = OpenDevice(uMxId, device);
  if (r != MMSYSERR_NOERROR) return r;
  *handle = Mixers().Add(std::move(device));
  return MMSYSERR_NOERROR;
}

// Takes open handles only, not device IDs. A call already under way holds its own reference, so
// the device lasts until that call is done.
MMRESULT mixerClose(HMIXER handle) {
  // The device closes outside the table's lock, as the returned reference goes.
  auto device = Mixers().RemoveIf(handle, [](const MixerDevice&) { return true; });
  return device ? MMSYSERR_NOERROR : MMSYSERR_INVALHANDLE;
}

MMRESULT mixerGetDevCaps(uintptr_t mixer, MIXERCAPS* caps, UINT capsSize) {
  if (!caps || capsSize < sizeof(MIXERCAPS)) return MMSYSERR_INVALPARAM;
  std::shared_ptr<MixerDevice> device;
  MMRESULT r = Resolve(mixer, device);
  // A value that is neither an open handle nor a listed device is reported as a bad device ID
  // here, unlike in the calls below.
  if (r != MMSYSERR_NOERROR) return r == MMSYSERR_INVALHANDLE ? MMSYSERR_BADDEVICEID : r;
  std::memset(caps, 0, sizeof(MIXERCAPS));
  caps->vDriverVersion = SND_LIB_VERSION >> 8;
  CopyName(caps->szPname, sizeof caps->szPname, device->DeviceName());
  caps->cDestinations = device->Destinations();
  return MMSYSERR_NOERROR;
}

// cbStruct must be set by the caller beforehand. Of `flags` only the query bits count; whether
// `mixer` is a handle or an ID is decided by its value.
MMRESULT mixerGetLineInfo(HMIXER mixer, MIXERLINE* line, DWORD flags) {
  if (!line || line->cbStruct < sizeof(MIXERLINE)) return MMSYSERR_INVALPARAM;
  std::shared_ptr<MixerDevice> device;
  MMRESULT r = Resolve(mixer, device);
  return r != MMSYSERR_NOERROR ? r : device->LineInfo(*line, flags);
}

MMRESULT mixerGetLineControls(HMIXER mixer, MIXERLINECONTROLS* controls, DWORD flags) {
  if (!controls || controls->cbStruct < sizeof(MIXERLINECONTROLS)) return MMSYSERR_INVALPARAM;
  std::shared_ptr<MixerDevice> device;
  MMRESULT r = Resolve(mixer, device);
  return r != MMSYSERR_NOERROR ? r : device->LineControls(*controls, flags);
}

MMRESULT mixerGetControlDetails(HMIXER mixer, MIXERCONTROLDETAILS* details, DWORD flags) {
  if (!details || details->cbStruct < sizeof(MIXERCONTROLDETAILS)) return MMSYSERR_INVALPARAM;
  // Only plain values can be read; a request for item texts, for instance, is turned down before
  // any device is opened.
  if ((flags & 0xF) != MIXER_GETCONTROLDETAILSF_VALUE) return MMSYSERR_NOTSUPPORTED;
  std::shared_ptr<MixerDevice> device;
  MMRESULT r = Resolve(mixer, device);
  return r != MMSYSERR_NOERROR ? r : device->Details(*details, false);
}

MMRESULT mixerSetControlDetails(HMIXER mixer, MIXERCONTROLDETAILS* details, DWORD flags) {
  if (!details || details->cbStruct < sizeof(MIXERCONTROLDETAILS)) return MMSYSERR_INVALPARAM;
  if ((flags & 0xF) != MIXER_SETCONTROLDETAILSF_VALUE) return MMSYSERR_NOTSUPPORTED;
  std::shared_ptr<MixerDevice> device;
  MMRESULT r = Resolve(mixer, device);
  // The same checks and buffer layout as for reading apply, with the values going the other way.
  return r != MMSYSERR_NOERROR ? r : device->Details(*details, true);
}

}  // namespace platform
