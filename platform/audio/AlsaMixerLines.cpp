/*
 * Presents the capture elements of an ALSA simple mixer as record lines with a choice among them
 * and a volume of 0 to 65535. Open attaches and loads the mixer, then Collect fills two parallel
 * vectors, so one line index picks both the description and the ALSA element. Collect also settles
 * the kind of choice, which decides how Chosen and SetChosen treat the capture switches. Reads
 * return what libasound holds in memory, so Refresh has to run first when changes made elsewhere
 * should show.
 */
#include "platform/audio/AlsaMixerLines.h"

#include <algorithm>
#include <cmath>

namespace platform {
namespace {

constexpr DWORD kVolumeMax = 65535;

}  // namespace

std::unique_ptr<AlsaMixerLines> AlsaMixerLines::Open(const std::string& ctl, MMRESULT& result) {
  alsa::SilenceAlsaErrors();
  auto lines = std::unique_ptr<AlsaMixerLines>(new AlsaMixerLines());
  snd_mixer_t* raw = nullptr;
  if (snd_mixer_open(&raw, 0) < 0) {
    result = MMSYSERR_NOMEM;
    return nullptr;
  }
  // Owned from here on, so the failure return below closes the mixer as well.
  lines->mixer_.reset(raw);
  if (snd_mixer_attach(raw, ctl.c_str()) < 0 || snd_mixer_selem_register(raw, nullptr, nullptr) < 0 ||
      snd_mixer_load(raw) < 0) {
    result = MMSYSERR_NODRIVER;
    return nullptr;
  }
  lines->Collect();
  result = MMSYSERR_NOERROR;
  return lines;
}

void AlsaMixerLines::Collect() {
  struct Found {
    MixerLineDesc desc;
    Element element;
  };
  std::vector<Found> all, exclusive;
  int group = -1;
  for (auto* e = snd_mixer_first_elem(mixer_.get()); e; e = snd_mixer_elem_next(e)) {
    if (!snd_mixer_selem_is_active(e)) continue;
    bool volume = snd_mixer_selem_has_capture_volume(e);
    bool sw = snd_mixer_selem_has_capture_switch(e);
    if (!volume && !sw) continue;
    Found f;
    f.element.elem = e;
    f.desc.name = snd_mixer_selem_get_name(e);
    f.desc.componentType = ComponentTypeOfName(f.desc.name);
    f.desc.channels = snd_mixer_selem_is_capture_mono(e) ? 1 : 2;
    f.desc.hasVolume = volume;
    if (volume) snd_mixer_selem_get_capture_volume_range(e, &f.element.min, &f.element.max);
    // A range of 0..31 gives 31 steps; without a volume both bounds stay 0 and so do the steps.
    f.desc.steps = static_cast<DWORD>(std::clamp<long>(f.element.max - f.element.min, 0, kVolumeMax));
    all.push_back(f);
    if (sw && snd_mixer_selem_has_capture_switch_exclusive(e)) {
      int g = snd_mixer_selem_get_capture_group(e);
      // The first exclusive group met is the one used; members of a later group are left out of
      // the choice.
      if (group < 0) group = g;
      if (g == group) exclusive.push_back(f);
    }
  }
  std::vector<Found> chosen;
  if (!exclusive.empty()) {
    chosen = std::move(exclusive);
    choice_ = LineChoice::Exclusive;
  } else {
    chosen = std::move(all);
    // True for an empty list too, hence the size checks that follow.
    bool switches = std::all_of(chosen.begin(), chosen.end(), [](const Found& f) {
      return snd_mixer_selem_has_capture_switch(f.element.elem) != 0;
    });
    if (chosen.size() == 1) choice_ = LineChoice::Single;
    else if (chosen.size() > 1 && switches) choice_ = LineChoice::Switches;
    else choice_ = LineChoice::None;
  }
  for (auto& f : chosen) {
    lines_.push_back(std::move(f.desc));
    elements_.push_back(f.element);
  }
}

void AlsaMixerLines::Refresh() { snd_mixer_handle_events(mixer_.get()); }

bool AlsaMixerLines::Chosen(size_t line) {
  if (choice_ == LineChoice::Single) return true;
  int on = 0;
  snd_mixer_selem_get_capture_switch(elements_[line].elem, SND_MIXER_SCHN_FRONT_LEFT, &on);
  return on != 0;
}

void AlsaMixerLines::SetChosen(size_t line, bool on) {
  // An exclusive choice moves by switching another line on, so switching off is dropped there;
  // Single and None ignore both.
  if (choice_ == LineChoice::Switches || (choice_ == LineChoice::Exclusive && on))
    snd_mixer_selem_set_capture_switch_all(elements_[line].elem, on ? 1 : 0);
}

DWORD AlsaMixerLines::Volume(size_t line, int channel) {
  const Element& e = elements_[line];
  auto id = channel == 0 ? SND_MIXER_SCHN_FRONT_LEFT : SND_MIXER_SCHN_FRONT_RIGHT;
  if (!snd_mixer_selem_has_capture_channel(e.elem, id)) id = SND_MIXER_SCHN_FRONT_LEFT;
  long v = 0;
  snd_mixer_selem_get_capture_volume(e.elem, id, &v);
  return Scale(v, e);
}

void AlsaMixerLines::SetVolume(size_t line, DWORD left, DWORD right) {
  const Element& e = elements_[line];
  const long l = Unscale(left, e), r = Unscale(right, e);
  // Compared after scaling, since different inputs can round to the same element step.
  if (l == r) {
    snd_mixer_selem_set_capture_volume_all(e.elem, l);
    return;
  }
  for (int ch = 0; ch <= SND_MIXER_SCHN_LAST; ++ch) {
    auto channel = static_cast<snd_mixer_selem_channel_id_t>(ch);
    if (snd_mixer_selem_has_capture_channel(e.elem, channel))
      snd_mixer_selem_set_capture_volume(e.elem, channel, ch == SND_MIXER_SCHN_FRONT_LEFT ? l : r);
  }
}

DWORD AlsaMixerLines::Scale(long v, const Element& e) const {
  // Also keeps the division below from a zero range.
  if (e.max <= e.min) return 0;
  double x = double(std::clamp(v, e.min, e.max) - e.min) * kVolumeMax / double(e.max - e.min);
  return static_cast<DWORD>(std::lround(x));
}

// Rounds like Scale so that steps survive a round trip: in a range of 0..31, 16 scales to 33825
// and comes back as 16.
long AlsaMixerLines::Unscale(DWORD v, const Element& e) const {
  double x = double(std::min<DWORD>(v, kVolumeMax)) * double(e.max - e.min) / kVolumeMax;
  return e.min + std::lround(x);
}

}  // namespace platform
