#pragma once
// The capture devices the recorder offers, in device-ID order, and the small RAII wrappers for
// ALSA handles shared by the wave-input and mixer layers.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <alsa/asoundlib.h>

namespace platform::alsa {

struct PcmCloser {
  void operator()(snd_pcm_t* pcm) const { if (pcm) snd_pcm_close(pcm); }
};
using PcmPtr = std::unique_ptr<snd_pcm_t, PcmCloser>;

struct CtlCloser {
  void operator()(snd_ctl_t* ctl) const { if (ctl) snd_ctl_close(ctl); }
};
using CtlPtr = std::unique_ptr<snd_ctl_t, CtlCloser>;

struct MixerCloser {
  void operator()(snd_mixer_t* mixer) const { if (mixer) snd_mixer_close(mixer); }
};
using MixerPtr = std::unique_ptr<snd_mixer_t, MixerCloser>;

// Ends the name of the sound server's default source in the list.
inline constexpr std::string_view kDefaultMark = " (默认)";

struct CaptureDevice {
  std::string pcm;   // name for snd_pcm_open
  std::string ctl;   // control interface of the same device; empty when it has none
  std::string name;  // what the user sees, UTF-8, at most 31 bytes
  // Recorded through the sound server's own client: a source of the server, or the server's
  // default source (serverSource empty).
  bool server = false;
  std::string serverSource;
  // A source of the server: its default, one that records what a sink plays, and the one that
  // records what the default sink plays.
  bool serverDefault = false;
  bool monitor = false;
  bool defaultSinkMonitor = false;
};

// Lists the devices now: the system default, the sound server ("pulse") when it answers followed
// by each of its sources (named by description, the default one marked), every
// hardware capture device through the plug layer, and configured PCMs that describe themselves
// and can capture. Rate converters, output-only plugins and the null device are left out.
std::vector<CaptureDevice> EnumerateCaptureDevices();

// The list made by the latest EnumerateCaptureDevices() (made now if there was none): device
// IDs stay stable between a count and the calls that use the IDs.
std::vector<CaptureDevice> CurrentCaptureDevices();

// Cuts a UTF-8 text to at most maxBytes bytes without splitting a character.
std::string CutUtf8(const std::string& text, size_t maxBytes);

// Keeps ALSA's own diagnostics off stderr; the callers report failures themselves.
void SilenceAlsaErrors();

}  // namespace platform::alsa
