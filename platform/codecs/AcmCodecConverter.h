#pragma once
// Conversion from 16-bit PCM to a format of the codec table through libswresample (rate,
// channels, sample format) and a libavcodec encoder.
#include <memory>

#include "platform/codecs/AcmConverter.h"
#include "platform/codecs/AcmFormatTable.h"
#include "platform/codecs/FfmpegHandles.h"


namespace platform {

class AcmCodecConverter : public AcmConverter {
 public:
  // Null when the encoder cannot be opened for `target`.
  static std::unique_ptr<AcmCodecConverter> Open(const WAVEFORMATEX& input, const AcmTarget& target);
  ~AcmCodecConverter() override;

  size_t MaxOutput(size_t inputBytes) const override;
  // Input is taken whole; output comes in whole codec blocks. Input short of a block stays in the
  // stream, and `end` encodes it (silence-padded to a block where the codec needs that).
  bool Convert(std::span<const uint8_t> in, bool end, AcmOutput& out, size_t& used) override;

 private:
  AcmCodecConverter() = default;
  bool Resample(const uint8_t* data, int frames);
  bool EncodeFifo(bool final, AcmOutput& out);
  bool SendFrame(AVFrame* frame, AcmOutput& out);
  bool AppendSilence(int samples);


  FfmpegPtr<AVCodecContext> codec_;
  FfmpegPtr<SwrContext> resampler_;
  FfmpegPtr<AVAudioFifo> fifo_;
  FfmpegPtr<AVFrame> frame_;
  FfmpegPtr<AVPacket> packet_;
  FfmpegPtr<AVFrame> resampled_;  // reused buffer for the resampler's output

  AcmTarget target_;
  int inRate_ = 0;
  int inFrameBytes_ = 0;
  int frameSize_ = 0;  // samples per channel per encoder call; 0 when the codec takes any count
  bool smallLastFrame_ = false;
  int unflushedDelay_ = 0;  // samples the encoder keeps and gives out only behind later input
  bool passThrough_ = false;  // input goes to the encoder without the resampler
  int64_t nextPts_ = 0;
  std::vector<uint8_t> partial_;  // input bytes short of one sample frame
  bool ended_ = false;
};

}  // namespace platform
