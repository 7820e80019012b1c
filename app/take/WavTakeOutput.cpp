#include "app/take/WavTakeOutput.h"

#include "encoding/EncoderWAV.h"
#include "encoding/WavParts.h"

EncoderResult WavTakeOutput::Open(const TakeSettings& s) {
  markers_.clear();
  return Noted([&] { return parts_.Init(s.rate, s.channels, s.outputPath); });
}

EncoderResult WavTakeOutput::Write(std::span<const int16_t> block) {
  const EncoderResult result = Noted([&] {
    int32_t used = 0;
    return parts_.Encode(block.data(), static_cast<int32_t>(block.size_bytes()), used);
  });
  // A new part starts without chunks: it gets the markers of its own stretch.
  if (!markers_.empty() && parts_.Paths().size() != markedPart_) Mark(std::vector<Marker>(markers_));
  return result;
}

void WavTakeOutput::Mark(std::span<const Marker> markers) {
  markers_.assign(markers.begin(), markers.end());
  markedPart_ = parts_.Paths().size();
  // Each part counts its places from its own start.
  const uint64_t start = parts_.PartStartFrame();
  std::vector<Marker> own;
  for (const Marker& m : markers)
    if (m.frame >= start) own.push_back({m.frame - start, m.text});
  encoder_.SetMarkers(own);
}

EncoderResult WavTakeOutput::Close() { return Noted([&] { return parts_.Close(); }); }

int64_t WavTakeOutput::Bytes() const { return parts_.TotalBytes(); }

uint64_t WavTakeOutput::LostInputBytes() const { return parts_.LostInputBytes(); }

// A failed write ends the take: only the last part has anything unwritten.
uint64_t WavTakeOutput::UnwrittenInputBytes() const { return encoder_.UnwrittenInputBytes(); }

bool WavTakeOutput::WriterFailed() const { return encoder_.WriterFailed(); }

// The writer's thread keeps its own words of a failed write in the encoder.
platform::ErrorDetail WavTakeOutput::LibraryDetail() const {
  return encoder_.FailureDetail().empty() ? platform::LastErrorDetail() : encoder_.FailureDetail();
}

std::string WavTakeOutput::FormatText(int32_t, int16_t) const { return encoder_.FormatTag() + " - " + encoder_.FormatID(); }
