#pragma once
// A take into RIFF/WAVE files through the window's encoder and its chosen format, continued in
// numbered parts past the RIFF limit.
#include <vector>

#include "app/take/TakeOutput.h"

class EncoderWAV;
class WavParts;

class WavTakeOutput : public TakeOutput {
 public:
  WavTakeOutput(EncoderWAV& encoder, WavParts& parts) : encoder_(encoder), parts_(parts) {}

  EncoderResult Open(const TakeSettings& settings) override;
  EncoderResult Write(std::span<const int16_t> block) override;
  void Mark(std::span<const Marker> markers) override;
  EncoderResult Close() override;
  int64_t Bytes() const override;
  uint64_t LostInputBytes() const override;
  uint64_t UnwrittenInputBytes() const override;
  bool WriterFailed() const override;
  std::string FormatText(int32_t rate, int16_t channels) const override;

 protected:
  platform::ErrorDetail LibraryDetail() const override;

 private:
  EncoderWAV& encoder_;
  WavParts& parts_;
  std::vector<Marker> markers_;
  size_t markedPart_ = 0;  // the part the markers were last handed to
};
