#include "app/take/WavTakeOutput.h"

#include "encoding/EncoderWAV.h"
#include "encoding/WavParts.h"

EncoderResult WavTakeOutput::Open(const TakeSettings& s) {
  return Noted([&] { return parts_.Init(s.rate, s.channels, s.outputPath); });
}

EncoderResult WavTakeOutput::Write(std::span<const int16_t> block) {
  return Noted([&] {
    int32_t used = 0;
    return parts_.Encode(block.data(), static_cast<int32_t>(block.size_bytes()), used);
  });
}

EncoderResult WavTakeOutput::Close() { return Noted([&] { return parts_.Close(); }); }

int64_t WavTakeOutput::Bytes() const { return parts_.TotalBytes(); }

uint64_t WavTakeOutput::LostInputBytes() const { return parts_.LostInputBytes(); }

// A failed write ends the take: only the last part has anything unwritten.
uint64_t WavTakeOutput::UnwrittenInputBytes() const { return encoder_.UnwrittenInputBytes(); }

// The writer's thread keeps its own words of a failed write in the encoder.
platform::ErrorDetail WavTakeOutput::LibraryDetail() const {
  return encoder_.FailureDetail().empty() ? platform::LastErrorDetail() : encoder_.FailureDetail();
}

std::string WavTakeOutput::FormatText(int32_t, int16_t) const { return encoder_.FormatTag() + " - " + encoder_.FormatID(); }
