#include "platform/codecs/AcmConverter.h"

#include <cstring>

#include "platform/codecs/AcmCodecConverter.h"
#include "platform/codecs/AcmFormatTable.h"

namespace platform {
namespace {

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
  if (!IsAcmInputFormat(src)) return nullptr;
  // cbSize does not belong to a PCM record's meaning.
  if (std::memcmp(&src, &dst, offsetof(WAVEFORMATEX, cbSize)) == 0) return std::make_unique<PcmCopyConverter>();
  const auto target = ParseAcmFormat(dst);
  if (!target) return nullptr;
  return AcmCodecConverter::Open(src, *target);
}

}  // namespace platform
