#include "platform/audio/Mixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/audio/AlsaDevices.h"
#include "platform/system/HandleTable.h"

namespace platform {
namespace {

constexpr DWORD kDestinationLineId = 0xFFFF0000u;
constexpr DWORD kMuxControlId = 1;
constexpr DWORD kVolumeControlBase = 0x100;  // + source index
constexpr DWORD kVolumeMax = 65535;
constexpr DWORD kObjectTypeMask = 0x70000000u;

// How the destination chooses what is recorded.
enum class Choice { None, Single, Exclusive, Switches };

struct Source {
  snd_mixer_elem_t* elem = nullptr;
  std::string name;
  DWORD componentType = MIXERLINE_COMPONENTTYPE_SRC_UNDEFINED;
  DWORD channels = 1;
  bool hasVolume = false;
  long min = 0;
  long max = 0;
};

DWORD ComponentTypeOf(const std::string& name) {
  static const std::pair<const char*, DWORD> kTypes[] = {
      {"Mic", MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE},   {"Line", MIXERLINE_COMPONENTTYPE_SRC_LINE},
      {"CD", MIXERLINE_COMPONENTTYPE_SRC_COMPACTDISC},   {"Aux", MIXERLINE_COMPONENTTYPE_SRC_AUXILIARY},
      {"Phone", MIXERLINE_COMPONENTTYPE_SRC_TELEPHONE},  {"Beep", MIXERLINE_COMPONENTTYPE_SRC_PCSPEAKER},
      {"PC Speaker", MIXERLINE_COMPONENTTYPE_SRC_PCSPEAKER},
      {"IEC958", MIXERLINE_COMPONENTTYPE_SRC_DIGITAL},   {"SPDIF", MIXERLINE_COMPONENTTYPE_SRC_DIGITAL},
      {"Digital", MIXERLINE_COMPONENTTYPE_SRC_DIGITAL},  {"Synth", MIXERLINE_COMPONENTTYPE_SRC_SYNTHESIZER},
      {"MIDI", MIXERLINE_COMPONENTTYPE_SRC_SYNTHESIZER}, {"Mix", MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT},
      {"Wave", MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT},     {"Capture", MIXERLINE_COMPONENTTYPE_SRC_ANALOG},
  };
  for (const auto& [prefix, type] : kTypes)
    if (name.rfind(prefix, 0) == 0) return type;
  if (name.find("Mic") != std::string::npos) return MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE;
  return MIXERLINE_COMPONENTTYPE_SRC_UNDEFINED;
}

void CopyName(char* field, size_t size, const std::string& text) {
  std::string cut = alsa::CutUtf8(text, size - 1);
  std::memset(field, 0, size);
  std::memcpy(field, cut.data(), cut.size());
}

class MixerDevice {
 public:
  // An empty control name gives a mixer without destinations.
  static MMRESULT Open(const alsa::CaptureDevice& device, UINT deviceId, std::shared_ptr<MixerDevice>& out) {
    auto m = std::make_shared<MixerDevice>();
    m->deviceName_ = device.name;
    m->deviceId_ = deviceId;
    if (!device.ctl.empty()) {
      alsa::SilenceAlsaErrors();
      snd_mixer_t* raw = nullptr;
      if (snd_mixer_open(&raw, 0) < 0) return MMSYSERR_NOMEM;
      m->mixer_.reset(raw);
      if (snd_mixer_attach(raw, device.ctl.c_str()) < 0 || snd_mixer_selem_register(raw, nullptr, nullptr) < 0 ||
          snd_mixer_load(raw) < 0)
        return MMSYSERR_NODRIVER;
      m->CollectSources();
    }
    out = std::move(m);
    return MMSYSERR_NOERROR;
  }

  DWORD Destinations() const { return sources_.empty() ? 0 : 1; }
  const std::string& DeviceName() const { return deviceName_; }

  MMRESULT LineInfo(MIXERLINE& line, DWORD flags) {
    switch (flags & 0xF) {
      case MIXER_GETLINEINFOF_DESTINATION:
        if (line.dwDestination >= Destinations()) return MMSYSERR_INVALPARAM;
        FillDestination(line);
        return MMSYSERR_NOERROR;
      case MIXER_GETLINEINFOF_SOURCE:
        if (line.dwDestination >= Destinations() || line.dwSource >= sources_.size())
          return MMSYSERR_INVALPARAM;
        FillSource(line, line.dwSource);
        return MMSYSERR_NOERROR;
      case MIXER_GETLINEINFOF_LINEID:
        if (Destinations() && line.dwLineID == kDestinationLineId) {
          FillDestination(line);
          return MMSYSERR_NOERROR;
        }
        if (line.dwLineID < sources_.size()) {
          FillSource(line, line.dwLineID);
          return MMSYSERR_NOERROR;
        }
        return MIXERR_INVALLINE;
      case MIXER_GETLINEINFOF_COMPONENTTYPE:
        if (Destinations() && line.dwComponentType == MIXERLINE_COMPONENTTYPE_DST_WAVEIN) {
          FillDestination(line);
          return MMSYSERR_NOERROR;
        }
        for (DWORD i = 0; i < sources_.size(); ++i) {
          if (sources_[i].componentType == line.dwComponentType) {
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
    if (lc.cbmxctrl < sizeof(MIXERCONTROL) || !lc.pamxctrl) return MMSYSERR_INVALPARAM;
    switch (flags & 0xF) {
      case MIXER_GETLINECONTROLSF_ALL: {
        auto ids = ControlsOfLine(lc.dwLineID);
        if (!ids) return MIXERR_INVALLINE;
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

  MMRESULT Details(MIXERCONTROLDETAILS& d, bool write) {
    if (d.cbDetails < sizeof(DWORD) || !d.paDetails) return MMSYSERR_INVALPARAM;
    if (!ControlExists(d.dwControlID)) return MIXERR_INVALCONTROL;
    if (mixer_) snd_mixer_handle_events(mixer_.get());
    auto value = [&](size_t i) -> DWORD& {
      return *reinterpret_cast<DWORD*>(static_cast<char*>(d.paDetails) + i * d.cbDetails);
    };
    const size_t n = sources_.size();
    if (d.dwControlID == kMuxControlId) {
      if (d.cChannels != 1 || d.cMultipleItems != n) return MMSYSERR_INVALPARAM;
      if (!write) {
        for (size_t k = 0; k < n; ++k) value(k) = SwitchOn(sources_[n - 1 - k]) ? 1 : 0;
        return MMSYSERR_NOERROR;
      }
      for (size_t k = 0; k < n; ++k) {
        Source& s = sources_[n - 1 - k];
        bool on = value(k) != 0;
        if (choice_ == Choice::Switches || (choice_ == Choice::Exclusive && on))
          snd_mixer_selem_set_capture_switch_all(s.elem, on ? 1 : 0);
      }
      return MMSYSERR_NOERROR;
    }
    Source& s = sources_[d.dwControlID - kVolumeControlBase];
    if (d.cMultipleItems != 0 || (d.cChannels != 1 && d.cChannels != s.channels)) return MMSYSERR_INVALPARAM;
    if (!write) {
      value(0) = Scale(Read(s, SND_MIXER_SCHN_FRONT_LEFT), s);
      if (d.cChannels == 2) value(1) = Scale(Read(s, SND_MIXER_SCHN_FRONT_RIGHT), s);
      return MMSYSERR_NOERROR;
    }
    long left = Unscale(value(0), s);
    if (d.cChannels == 1) {
      snd_mixer_selem_set_capture_volume_all(s.elem, left);
      return MMSYSERR_NOERROR;
    }
    // Two values: the first for the left channel, the second for every other one.
    long right = Unscale(value(1), s);
    for (int ch = 0; ch <= SND_MIXER_SCHN_LAST; ++ch) {
      auto channel = static_cast<snd_mixer_selem_channel_id_t>(ch);
      if (snd_mixer_selem_has_capture_channel(s.elem, channel))
        snd_mixer_selem_set_capture_volume(s.elem, channel, ch == SND_MIXER_SCHN_FRONT_LEFT ? left : right);
    }
    return MMSYSERR_NOERROR;
  }

 private:
  void CollectSources() {
    std::vector<Source> all, exclusive;
    int group = -1;
    for (auto* e = snd_mixer_first_elem(mixer_.get()); e; e = snd_mixer_elem_next(e)) {
      if (!snd_mixer_selem_is_active(e)) continue;
      bool volume = snd_mixer_selem_has_capture_volume(e);
      bool sw = snd_mixer_selem_has_capture_switch(e);
      if (!volume && !sw) continue;
      Source s;
      s.elem = e;
      s.name = snd_mixer_selem_get_name(e);
      s.componentType = ComponentTypeOf(s.name);
      s.channels = snd_mixer_selem_is_capture_mono(e) ? 1 : 2;
      s.hasVolume = volume;
      if (volume) snd_mixer_selem_get_capture_volume_range(e, &s.min, &s.max);
      all.push_back(s);
      if (sw && snd_mixer_selem_has_capture_switch_exclusive(e)) {
        int g = snd_mixer_selem_get_capture_group(e);
        if (group < 0) group = g;
        if (g == group) exclusive.push_back(s);
      }
    }
    if (!exclusive.empty()) {
      sources_ = std::move(exclusive);
      choice_ = Choice::Exclusive;
    } else {
      sources_ = std::move(all);
      bool switches = std::all_of(sources_.begin(), sources_.end(),
                                  [](const Source& s) { return snd_mixer_selem_has_capture_switch(s.elem) != 0; });
      if (sources_.size() == 1) choice_ = Choice::Single;
      else if (sources_.size() > 1 && switches) choice_ = Choice::Switches;
      else choice_ = Choice::None;
    }
  }

  bool SwitchOn(const Source& s) const {
    if (choice_ == Choice::Single) return true;
    int on = 0;
    snd_mixer_selem_get_capture_switch(s.elem, SND_MIXER_SCHN_FRONT_LEFT, &on);
    return on != 0;
  }

  static long Read(const Source& s, snd_mixer_selem_channel_id_t channel) {
    if (!snd_mixer_selem_has_capture_channel(s.elem, channel)) channel = SND_MIXER_SCHN_FRONT_LEFT;
    long v = 0;
    snd_mixer_selem_get_capture_volume(s.elem, channel, &v);
    return v;
  }

  static DWORD Scale(long v, const Source& s) {
    if (s.max <= s.min) return 0;
    double x = double(std::clamp(v, s.min, s.max) - s.min) * kVolumeMax / double(s.max - s.min);
    return static_cast<DWORD>(std::lround(x));
  }

  static long Unscale(DWORD v, const Source& s) {
    double x = double(std::min<DWORD>(v, kVolumeMax)) * double(s.max - s.min) / kVolumeMax;
    return s.min + std::lround(x);
  }

  bool ControlExists(DWORD id) const {
    if (id == kMuxControlId) return choice_ != Choice::None && !sources_.empty();
    return id >= kVolumeControlBase && id - kVolumeControlBase < sources_.size() &&
           sources_[id - kVolumeControlBase].hasVolume;
  }

  DWORD TypeOf(DWORD id) const {
    return id == kMuxControlId ? MIXERCONTROL_CONTROLTYPE_MUX : MIXERCONTROL_CONTROLTYPE_VOLUME;
  }

  // The control IDs of a line, or none when there is no such line.
  std::optional<std::vector<DWORD>> ControlsOfLine(DWORD lineId) const {
    std::vector<DWORD> ids;
    if (Destinations() && lineId == kDestinationLineId) {
      if (ControlExists(kMuxControlId)) ids.push_back(kMuxControlId);
      return ids;
    }
    if (lineId >= sources_.size()) return std::nullopt;
    if (sources_[lineId].hasVolume) ids.push_back(kVolumeControlBase + lineId);
    return ids;
  }

  static MIXERCONTROL* ControlAt(MIXERCONTROL* base, DWORD stride, size_t i) {
    return reinterpret_cast<MIXERCONTROL*>(reinterpret_cast<char*>(base) + i * stride);
  }

  void FillControl(MIXERCONTROL& c, DWORD id) const {
    std::memset(&c, 0, sizeof c);
    c.cbStruct = sizeof c;
    c.dwControlID = id;
    c.dwControlType = TypeOf(id);
    if (id == kMuxControlId) {
      c.fdwControl = MIXERCONTROL_CONTROLF_MULTIPLE | MIXERCONTROL_CONTROLF_UNIFORM;
      c.cMultipleItems = static_cast<DWORD>(sources_.size());
      c.Bounds.u.dwMinimum = 0;
      c.Bounds.u.dwMaximum = c.cMultipleItems - 1;
      c.Metrics.cSteps = c.cMultipleItems;
      CopyName(c.szShortName, sizeof c.szShortName, "Mux");
      CopyName(c.szName, sizeof c.szName, "Capture Source");
    } else {
      const Source& s = sources_[id - kVolumeControlBase];
      c.Bounds.u.dwMinimum = 0;
      c.Bounds.u.dwMaximum = kVolumeMax;
      c.Metrics.cSteps = static_cast<DWORD>(std::min<long>(s.max - s.min, kVolumeMax));
      CopyName(c.szShortName, sizeof c.szShortName, "Volume");
      CopyName(c.szName, sizeof c.szName, s.name + " Volume");
    }
  }

  void FillTarget(MIXERLINE& line, DWORD type) const {
    line.Target.dwType = type;
    line.Target.dwDeviceID = type ? deviceId_ : 0;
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
    line.cChannels = std::any_of(sources_.begin(), sources_.end(), [](const Source& s) { return s.channels == 2; }) ? 2 : 1;
    line.cConnections = static_cast<DWORD>(sources_.size());
    line.cControls = ControlExists(kMuxControlId) ? 1 : 0;
    CopyName(line.szShortName, sizeof line.szShortName, "Capture");
    CopyName(line.szName, sizeof line.szName, "Capture");
    FillTarget(line, MIXERLINE_TARGETTYPE_WAVEIN);
  }

  void FillSource(MIXERLINE& line, DWORD i) const {
    const Source& s = sources_[i];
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

  alsa::MixerPtr mixer_;
  std::vector<Source> sources_;
  Choice choice_ = Choice::None;
  std::string deviceName_;
  UINT deviceId_ = 0;
};

HandleTable<HMIXER, MixerDevice>& Mixers() {
  static HandleTable<HMIXER, MixerDevice> table(0x3000);
  return table;
}

MMRESULT OpenDevice(UINT deviceId, std::shared_ptr<MixerDevice>& out) {
  auto list = alsa::CurrentCaptureDevices();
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
  if (auto device = Mixers().Find(static_cast<HMIXER>(mixer))) {
    out = std::move(device);
    return MMSYSERR_NOERROR;
  }
  if (mixer >= alsa::CurrentCaptureDevices().size()) return MMSYSERR_INVALHANDLE;
  return OpenDevice(static_cast<UINT>(mixer), out);
}

}  // namespace

UINT mixerGetNumDevs() { return static_cast<UINT>(alsa::CurrentCaptureDevices().size()); }

MMRESULT mixerOpen(HMIXER* handle, UINT uMxId, uintptr_t, uintptr_t, DWORD flags) {
  if (!handle) return MMSYSERR_INVALPARAM;
  *handle = 0;
  DWORD object = flags & (kObjectTypeMask | MIXER_OBJECTF_HANDLE);
  if (object != MIXER_OBJECTF_MIXER && object != MIXER_OBJECTF_WAVEIN) return MMSYSERR_NOTSUPPORTED;
  std::shared_ptr<MixerDevice> device;
  MMRESULT r = OpenDevice(uMxId, device);
  if (r != MMSYSERR_NOERROR) return r;
  *handle = Mixers().Add(std::move(device));
  return MMSYSERR_NOERROR;
}

MMRESULT mixerClose(HMIXER handle) {
  // The device closes outside the table's lock, as the returned reference goes.
  auto device = Mixers().RemoveIf(handle, [](const MixerDevice&) { return true; });
  return device ? MMSYSERR_NOERROR : MMSYSERR_INVALHANDLE;
}

MMRESULT mixerGetDevCaps(uintptr_t mixer, MIXERCAPS* caps, UINT capsSize) {
  if (!caps || capsSize < sizeof(MIXERCAPS)) return MMSYSERR_INVALPARAM;
  std::shared_ptr<MixerDevice> device;
  MMRESULT r = Resolve(mixer, device);
  if (r != MMSYSERR_NOERROR) return r == MMSYSERR_INVALHANDLE ? MMSYSERR_BADDEVICEID : r;
  std::memset(caps, 0, sizeof(MIXERCAPS));
  caps->vDriverVersion = SND_LIB_VERSION >> 8;
  CopyName(caps->szPname, sizeof caps->szPname, device->DeviceName());
  caps->cDestinations = device->Destinations();
  return MMSYSERR_NOERROR;
}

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
  return r != MMSYSERR_NOERROR ? r : device->Details(*details, true);
}

}  // namespace platform
