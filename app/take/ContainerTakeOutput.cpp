#include "app/take/ContainerTakeOutput.h"

#include <algorithm>
#include <chrono>

#include "encoding/EncoderContainer.h"

ContainerTakeOutput::ContainerTakeOutput(const ContainerType& type)
    : encoder_(std::make_unique<EncoderContainer>(type)) {}

ContainerTakeOutput::~ContainerTakeOutput() = default;

// The library's detail is the calling thread's until the next call: kept with the failure.
EncoderResult ContainerTakeOutput::Noted(EncoderResult result) {
  if (result != EncoderResult::Ok) failure_ = platform::LastErrorDetail();
  return result;
}

EncoderResult ContainerTakeOutput::Open(const TakeSettings& s) {
  failure_ = {};
  if (s.quality) encoder_->setSetting(*s.quality);
  encoder_->setTags({s.deviceName, std::chrono::system_clock::now()});
  pieceSamples_ = static_cast<size_t>(std::max(1, s.rate)) * static_cast<size_t>(std::max<int16_t>(1, s.channels));
  return Noted(encoder_->EncoderInit(s.rate, s.channels, s.outputPath));
}

EncoderResult ContainerTakeOutput::Write(std::span<const int16_t> block) {
  // A pre-record ring hands over seconds at once.
  while (!block.empty()) {
    const auto piece = block.first(std::min(block.size(), pieceSamples_));
    int32_t used = 0;
    const EncoderResult result = encoder_->Encode(piece.data(), static_cast<int32_t>(piece.size_bytes()), used);
    if (result != EncoderResult::Ok) return Noted(result);
    block = block.subspan(piece.size());
  }
  return EncoderResult::Ok;
}

EncoderResult ContainerTakeOutput::Close() { return Noted(encoder_->EncoderClose()); }

int64_t ContainerTakeOutput::Bytes() const { return encoder_->OutputBytes(); }

uint64_t ContainerTakeOutput::LostInputBytes() const { return encoder_->LostInputBytes(); }

std::string ContainerTakeOutput::FormatText(int32_t rate, int16_t channels) const {
  return encoder_->FormatTag() + " - " + encoder_->FormatID(rate, channels);
}
