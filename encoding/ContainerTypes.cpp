/*
 * Holds the fixed table of recording containers and looks entries up by file extension. Each entry
 * carries its codec, dialog texts, setting range and a pointer to one of the formatting functions
 * here, which FormatText calls. A new container needs an entry and such a function.
 */
#include "encoding/ContainerTypes.h"

#include <QCoreApplication>

#include <algorithm>
#include <cctype>

namespace {

// The rate in kHz without trailing zeros: 8, 22.05, 44.1, 11.025.
std::string KiloHertz(int rate) {
  std::string text = std::to_string(rate / 1000);
  int rest = rate % 1000;
  if (rest != 0) {
    // Adding 1000 and dropping the first digit keeps leading zeros: 22050 leaves 50, "1050"
    // becomes "050", and then "05", giving 22.05.
    std::string digits = std::to_string(1000 + rest).substr(1);
    while (!digits.empty() && digits.back() == '0') digits.pop_back();
    text += "." + digits;
  }
  return text;
}

const char* ChannelWord(int channels) { return channels >= 2 ? "Stereo" : "Mono"; }

std::string FlacID(int rate, int channels, int /*level*/) {
  return QCoreApplication::translate("ContainerTypes", "无损").toStdString() + ", " + KiloHertz(rate) + " kHz 16 Bit " +
         ChannelWord(channels);
}

// The input rate is ignored, as the text states 48 kHz for every Opus file.
std::string OpusID(int /*rate*/, int channels, int kbits) {
  return std::to_string(kbits) + " kBit/s, 48 kHz " + ChannelWord(channels);
}

std::string VorbisID(int rate, int channels, int quality) {
  return QCoreApplication::translate("ContainerTypes", "质量 %1").arg(quality).toStdString() + ", " + KiloHertz(rate) +
         " kHz " + ChannelWord(channels);
}

// Only `text` is lowered, so `end` must be lower case already. The cast keeps bytes above 127
// valid for tolower.
bool EndsWithIgnoringCase(std::string_view text, std::string_view end) {
  if (text.size() < end.size()) return false;
  return std::equal(end.begin(), end.end(), text.end() - static_cast<std::ptrdiff_t>(end.size()),
                    [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
}

}  // namespace

std::span<const ContainerType> ContainerTypes() {
  using platform::ContainerCodec;
  // The numbers are minimum, maximum, mono default and stereo default: Opus takes 32..256, with 64
  // for mono and 96 for stereo.
  static const ContainerType types[] = {
      {ContainerCodec::Flac, "FLAC", "FLAC Encoder", {".flac"}, "flac|*.flac",
       {QT_TRANSLATE_NOOP("ContainerSettingDialog", "压缩级别"), "", 0, 8, 5, 5}, FlacID},
      {ContainerCodec::Opus, "Opus", "Ogg Opus Encoder", {".opus"}, "opus|*.opus",
       {QT_TRANSLATE_NOOP("ContainerSettingDialog", "比特率"), "kBit/s", 32, 256, 64, 96}, OpusID},
      {ContainerCodec::Vorbis, "Vorbis", "Ogg Vorbis Encoder", {".ogg", ".oga"}, "ogg|*.ogg",
       {QT_TRANSLATE_NOOP("ContainerSettingDialog", "质量"), "", 0, 10, 5, 5}, VorbisID},
  };
  return types;
}

// The result points into the static table, so it stays valid and must not be freed.
const ContainerType* ContainerForPath(std::string_view path) {
  for (const ContainerType& type : ContainerTypes())
    for (const std::string_view extension : type.extensions)
      if (EndsWithIgnoringCase(path, extension)) return &type;
  return nullptr;
}

