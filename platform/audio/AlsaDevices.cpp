#include "platform/audio/AlsaDevices.h"

#include <array>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <set>

#include "platform/audio/PulseSources.h"

namespace platform::alsa {
namespace {

constexpr size_t kMaxNameBytes = 31;  // szPname holds 32 bytes with its NUL

void QuietHandler(const char*, int, const char*, int, const char*, ...) {}

std::mutex g_listMutex;
std::vector<CaptureDevice> g_list;
bool g_listMade = false;

bool CanCapture(const std::string& pcm) {
  snd_pcm_t* raw = nullptr;
  if (snd_pcm_open(&raw, pcm.c_str(), SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK) < 0) return false;
  PcmPtr owned(raw);
  return true;
}

std::string FirstLine(const char* text) {
  std::string s = text ? text : "";
  auto nl = s.find('\n');
  return nl == std::string::npos ? s : s.substr(0, nl);
}

// The plugin type of a configured PCM, or empty when its definition does not resolve.
std::string PcmType(const std::string& name) {
  snd_config_t* def = nullptr;
  if (snd_config_search_definition(snd_config, "pcm", name.c_str(), &def) < 0) return {};
  std::string type;
  snd_config_t* node = nullptr;
  const char* str = nullptr;
  if (snd_config_search(def, "type", &node) >= 0 && snd_config_get_string(node, &str) >= 0 && str)
    type = str;
  snd_config_delete(def);
  return type;
}

bool HasCtlDefinition(const std::string& name) {
  snd_config_t* ctls = nullptr;
  snd_config_t* node = nullptr;
  return snd_config_search(snd_config, "ctl", &ctls) >= 0 &&
         snd_config_search(ctls, name.c_str(), &node) >= 0;
}

// A sound-server source through ALSA's "pulse" plugin, whose PCM and control take the source as
// their DEVICE argument. Names that do not fit a quoted argument are left out.
std::string PulseArgument(const std::string& source) {
  for (unsigned char c : source)
    if (c < 0x20 || c == '"' || c == '\\' || c == '\'') return {};
  return "pulse:DEVICE=\"" + source + "\"";
}

// Whether this system's "pulse" PCM and control definitions take a DEVICE argument.
bool PulseTakesDevice() {
  for (const char* kind : {"pcm", "ctl"}) {
    snd_config_t* def = nullptr;
    if (snd_config_search_definition(snd_config, kind, "pulse:DEVICE=\"\"", &def) < 0) return false;
    snd_config_delete(def);
  }
  return true;
}

void AddServerSources(std::vector<CaptureDevice>& out) {
  if (!PulseTakesDevice()) return;
  auto sources = pulse::ListSources(std::chrono::milliseconds(1500));
  if (!sources) return;
  for (const auto& s : *sources) {
    CaptureDevice d;
    d.pcm = PulseArgument(s.name);
    if (d.pcm.empty()) continue;
    d.ctl = d.pcm;
    d.server = true;
    d.serverSource = s.name;
    d.serverDefault = s.isDefault;
    d.monitor = s.isMonitor;
    d.defaultSinkMonitor = s.monitorsDefaultSink;
    std::string text = s.description.empty() ? s.name : s.description;
    d.name = s.isDefault ? CutUtf8(text, kMaxNameBytes - kDefaultMark.size()) + std::string(kDefaultMark)
                         : CutUtf8(text, kMaxNameBytes);
    out.push_back(std::move(d));
  }
}

void AddHardwareDevices(std::vector<CaptureDevice>& out) {
  int card = -1;
  while (snd_card_next(&card) >= 0 && card >= 0) {
    snd_ctl_t* raw = nullptr;
    std::string hw = "hw:" + std::to_string(card);
    if (snd_ctl_open(&raw, hw.c_str(), 0) < 0) continue;
    CtlPtr ctl(raw);
    snd_ctl_card_info_t* info = nullptr;
    snd_ctl_card_info_alloca(&info);
    if (snd_ctl_card_info(ctl.get(), info) < 0) continue;
    std::string cardId = snd_ctl_card_info_get_id(info);
    std::string cardName = snd_ctl_card_info_get_name(info);
    snd_pcm_info_t* pcmInfo = nullptr;
    snd_pcm_info_alloca(&pcmInfo);
    int dev = -1;
    while (snd_ctl_pcm_next_device(ctl.get(), &dev) >= 0 && dev >= 0) {
      snd_pcm_info_set_device(pcmInfo, static_cast<unsigned>(dev));
      snd_pcm_info_set_subdevice(pcmInfo, 0);
      snd_pcm_info_set_stream(pcmInfo, SND_PCM_STREAM_CAPTURE);
      if (snd_ctl_pcm_info(ctl.get(), pcmInfo) < 0) continue;  // no capture on this device
      std::string devName = snd_pcm_info_get_name(pcmInfo);
      CaptureDevice d;
      d.pcm = "plughw:CARD=" + cardId + ",DEV=" + std::to_string(dev);
      d.ctl = "hw:CARD=" + cardId;
      d.name = CutUtf8(cardName + ": " + devName, kMaxNameBytes);
      out.push_back(std::move(d));
    }
  }
}

void AddConfiguredDevices(std::vector<CaptureDevice>& out) {
  // Plugin types that convert rates, only play, filter another device, need a server of their
  // own or stand for nothing recordable. Devices a user defined over hw, plug, pulse, dsnoop,
  // file and the like stay in.
  static const std::set<std::string> kLeftOut = {"rate", "upmix", "vdownmix", "a52", "speex",
                                                 "usb_stream", "oss", "jack", "null"};
  static const std::set<std::string> kHandledElsewhere = {"default", "sysdefault", "pulse", "null"};
  void** hints = nullptr;
  if (snd_device_name_hint(-1, "pcm", &hints) < 0) return;
  for (void** h = hints; *h; ++h) {
    char* name = snd_device_name_get_hint(*h, "NAME");
    char* desc = snd_device_name_get_hint(*h, "DESC");
    char* ioid = snd_device_name_get_hint(*h, "IOID");
    std::string n = name ? name : "";
    bool input = !ioid || std::string(ioid) == "Input";
    if (!n.empty() && desc && input && n.find(':') == std::string::npos &&
        !kHandledElsewhere.count(n)) {
      std::string type = PcmType(n);
      if (!type.empty() && !kLeftOut.count(type)) {
        CaptureDevice d;
        d.pcm = n;
        d.ctl = HasCtlDefinition(n) ? n : std::string();
        d.name = CutUtf8(FirstLine(desc), kMaxNameBytes);
        if (d.name.empty()) d.name = CutUtf8(n, kMaxNameBytes);
        out.push_back(std::move(d));
      }
    }
    free(name);
    free(desc);
    free(ioid);
  }
  snd_device_name_free_hint(hints);
}

}  // namespace

void SilenceAlsaErrors() {
  static std::once_flag once;
  std::call_once(once, [] { snd_lib_error_set_handler(&QuietHandler); });
}

std::string CutUtf8(const std::string& text, size_t maxBytes) {
  if (text.size() <= maxBytes) return text;
  size_t cut = maxBytes;
  // Step back over continuation bytes so that the cut lands before a lead byte.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return text.substr(0, cut);
}

std::vector<CaptureDevice> EnumerateCaptureDevices() {
  // A scan in the background and one on the window's thread must not share libasound's
  // configuration tree while one of them reloads it.
  static std::mutex scanMutex;
  std::lock_guard scan(scanMutex);
  SilenceAlsaErrors();
  snd_config_update();
  std::vector<CaptureDevice> list;
  bool pulse = CanCapture("pulse");
  if (CanCapture("default"))
    list.push_back({"default", pulse ? "pulse" : "default", "Default device", pulse, {}});
  if (pulse) {
    list.push_back({"pulse", "pulse", "PulseAudio Sound Server", true, {}});
    AddServerSources(list);
  }
  AddHardwareDevices(list);
  AddConfiguredDevices(list);
  std::lock_guard lock(g_listMutex);
  g_list = list;
  g_listMade = true;
  return list;
}

std::vector<CaptureDevice> CurrentCaptureDevices() {
  {
    std::lock_guard lock(g_listMutex);
    if (g_listMade) return g_list;
  }
  return EnumerateCaptureDevices();
}

}  // namespace platform::alsa
