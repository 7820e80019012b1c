#pragma once
// Conversion from 16-bit PCM to a format of the codec table through libswresample (rate,
// channels, sample format) and a libavcodec encoder.
#include <memory>

#include "platform/codecs/AcmConverter.h"
#include "platform/codecs/AcmFormatTable.h"

struct AVCodecContext;
struct SwrContext;
struct AVAudioFifo;
struct AVFrame;
struct AVPacket;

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

  struct CodecContextFree { void operator()(AVCodecContext* c) const; };
  struct SwrFree { void operator()(SwrContext* s) const; };
  struct FifoFree { void operator()(AVAudioFifo* f) const; };
  struct FrameFree { void operator()(AVFrame* f) const; };
  struct PacketFree { void operator()(AVPacket* p) const; };

  std::unique_ptr<AVCodecContext, CodecContextFree> codec_;
  std::unique_ptr<SwrContext, SwrFree> resampler_;
  std::unique_ptr<AVAudioFifo, FifoFree> fifo_;
  std::unique_ptr<AVFrame, FrameFree> frame_;
  std::unique_ptr<AVPacket, PacketFree> packet_;
  std::unique_ptr<AVFrame, FrameFree> resampled_;  // reused buffer for the resampler's output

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
