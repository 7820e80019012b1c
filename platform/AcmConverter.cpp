#include "platform/AcmConverter.h"

#include <cstring>

namespace platform {
namespace {

bool IsPcm16Input(const WAVEFORMATEX& f) {
  return f.wFormatTag == WAVE_FORMAT_PCM && f.wBitsPerSample == 16 && f.nChannels >= 1 &&
         f.nChannels <= 8 && f.nSamplesPerSec >= 1 && f.nBlockAlign == 2 * f.nChannels &&
         f.nAvgBytesPerSec == static_cast<DWORD>(f.nBlockAlign) * f.nSamplesPerSec;
}

// Output format equal to the input: every byte goes through unchanged.
class PcmCopyConverter : public AcmConverter {
 public:
  size_t MaxOutput(size_t inputBytes) const override { return inputBytes; }
  bool Convert(std::span<const uint8_t> in, bool, AcmOutput& out, size_t& used) override {
    out.Append(in.data(), in.size());
    used = in.size();
    return true;
  }
};

}  // namespace

std::unique_ptr<AcmConverter> MakeAcmConverter(const WAVEFORMATEX& src, const WAVEFORMATEX& dst) {
  if (!IsPcm16Input(src)) return nullptr;
  // cbSize does not belong to a PCM record's meaning.
  if (std::memcmp(&src, &dst, offsetof(WAVEFORMATEX, cbSize)) == 0) return std::make_unique<PcmCopyConverter>();
  return nullptr;
}

}  // namespace platform
