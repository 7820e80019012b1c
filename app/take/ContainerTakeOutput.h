#pragma once
// A take into one of the containers beside RIFF/WAVE (FLAC, Ogg Opus, Ogg Vorbis). The encoder
// and its one setting live as long as the take controller, as the WAV encoder's format does.
#include <memory>

#include "app/take/TakeOutput.h"

class EncoderContainer;
struct ContainerType;

class ContainerTakeOutput : public TakeOutput {
 public:
  explicit ContainerTakeOutput(const ContainerType& type);
  ~ContainerTakeOutput() override;

  EncoderContainer& Encoder() { return *encoder_; }
  const EncoderContainer& Encoder() const { return *encoder_; }

  // Tags the file with the device's name and the start, and takes the settings' quality (kept
  // for later takes; nothing: the default) before the file is made.
  EncoderResult Open(const TakeSettings& settings) override;
  EncoderResult Write(std::span<const int16_t> block) override;
  void Mark(std::span<const Marker> markers) override;
  EncoderResult Close() override;
  int64_t Bytes() const override;
  uint64_t LostInputBytes() const override;
  uint64_t UnwrittenInputBytes() const override;
  bool WriterFailed() const override;
  std::string FormatText(int32_t rate, int16_t channels) const override;

 private:
  std::unique_ptr<EncoderContainer> encoder_;
};
