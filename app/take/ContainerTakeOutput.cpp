/*
 * Forwards a take to the one EncoderContainer made in the constructor, which serves take after
 * take. Open has to come first, since it hands over the setting and the tags before EncoderInit
 * makes the file. Open, Write and Close each pass their encoder call to Noted and return what that
 * gives back.
 */
#include "app/take/ContainerTakeOutput.h"

#include <chrono>

#include "encoding/EncoderContainer.h"

ContainerTakeOutput::ContainerTakeOutput(const ContainerType& type)
    : encoder_(std::make_unique<EncoderContainer>(type)) {}

// Defined here because the header only declares EncoderContainer, and unique_ptr needs the
// complete type to delete it.
ContainerTakeOutput::~ContainerTakeOutput() = default;

EncoderResult ContainerTakeOutput::Open(const TakeSettings& s) {
  encoder_->setSetting(s.quality);
  encoder_->setTags({s.deviceName, std::chrono::system_clock::now()});
  return Noted([&] { return encoder_->EncoderInit(s.rate, s.channels, s.outputPath); });
}

EncoderResult ContainerTakeOutput::Write(std::span<const int16_t> block) {
  return Noted([&] {
    int32_t used = 0;
    // The encoder takes a length in bytes, not samples: 960 samples are passed as 1920.
    return encoder_->Encode(block.data(), static_cast<int32_t>(block.size_bytes()), used);
  });
}

void ContainerTakeOutput::Mark(std::span<const Marker> markers) {
  encoder_->setMarkers({markers.begin(), markers.end()});
}

EncoderResult ContainerTakeOutput::Close() { return Noted([&] { return encoder_->EncoderClose(); }); }

int64_t ContainerTakeOutput::Bytes() const { return encoder_->OutputBytes(); }

uint64_t ContainerTakeOutput::LostInputBytes() const { return encoder_->LostInputBytes(); }

uint64_t ContainerTakeOutput::UnwrittenInputBytes() const { return encoder_->UnwrittenInputBytes(); }

bool ContainerTakeOutput::WriterFailed() const { return encoder_ && encoder_->WriterFailed(); }

std::string ContainerTakeOutput::FormatText(int32_t rate, int16_t channels) const {
  return encoder_->FormatTag() + " - " + encoder_->FormatID(rate, channels);
}
