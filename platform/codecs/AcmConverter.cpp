#include "platform/codecs/AcmConverter.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/codecs/AcmCodecConverter.h"
#include "platform/codecs/AcmFormatTable.h"
#include "platform/system/ErrorDetail.h"

namespace platform {
namespace {

// Output format equal to the input: every byte goes through unchanged, in whole sample frames;
// bytes short of a frame wait for the next call.
class PcmCopyConverter : public AcmConverter {
 public:
  explicit PcmCopyConverter(size_t frameBytes) : frameBytes_(std::max<size_t>(frameBytes, 1)) {}
  size_t MaxOutput(size_t inputBytes) const override { return inputBytes + frameBytes_; }
  bool Convert(std::span<const uint8_t> in, bool end, AcmOutput& out, size_t& used) override {
    size_t at = 0;
    if (!partial_.empty()) {
      at = std::min(in.size(), frameBytes_ - partial_.size());
      partial_.insert(partial_.end(), in.begin(), in.begin() + static_cast<std::ptrdiff_t>(at));
      if (partial_.size() == frameBytes_) {
        out.Append(partial_.data(), partial_.size());
        partial_.clear();
      }
    }
    if (partial_.empty()) {
      const size_t whole = (in.size() - at) / frameBytes_ * frameBytes_;
      out.Append(in.data() + at, whole);
      partial_.assign(in.begin() + static_cast<std::ptrdiff_t>(at + whole), in.end());
    }
    if (end) partial_.clear();  // less than one frame cannot be played
    used = in.size();
    return true;
  }

 private:
  size_t frameBytes_;
  std::vector<uint8_t> partial_;
};

}  // namespace

std::unique_ptr<AcmConverter> MakeAcmConverter(const WAVEFORMATEX& src, const WAVEFORMATEX& dst) {
  // A refusal is said in words: the caller's message has nothing else to tell.
  if (!IsAcmInputFormat(src)) {
    SetLastErrorDetail({"acmStreamOpen", ACMERR_NOTPOSSIBLE, AcmInputRefusal(src)});
    return nullptr;
  }
  // cbSize does not belong to a PCM record's meaning.
  if (std::memcmp(&src, &dst, offsetof(WAVEFORMATEX, cbSize)) == 0) return std::make_unique<PcmCopyConverter>(src.nBlockAlign);
  const auto target = ParseAcmFormat(dst);
  if (!target) {
    SetLastErrorDetail({"acmStreamOpen", ACMERR_NOTPOSSIBLE,
                        "format tag " + std::to_string(dst.wFormatTag) + ", " + std::to_string(dst.nSamplesPerSec) +
                            " Hz, " + std::to_string(dst.nChannels) + " channel(s) is no format the stage offers"});
    return nullptr;
  }
  return AcmCodecConverter::Open(src, *target);
}

}  // namespace platform
