#pragma once
// One audio stream encoded by libavcodec and muxed by libavformat into FLAC, Ogg Opus or Ogg
// Vorbis, written through a FileWriter. The file on disk stays playable while it grows: FLAC
// frames go out as they are made, their length in the stream info brought up to them about once a
// second (completed at the end); Ogg pages every half second of audio.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/codecs/FfmpegHandles.h"

namespace platform {

class FileWriter;
class WriterIo;

enum class ContainerCodec { Flac, Opus, Vorbis };

struct MuxerSettings {
  ContainerCodec codec = ContainerCodec::Flac;
  int rate = 44100;  // of the 16-bit input; Opus is resampled to 48 kHz
  int channels = 2;  // 1 or 2
  // The codec's one setting: FLAC compression level, Opus kbit/s, Vorbis quality 0..10.
  int setting = 5;
  std::vector<std::pair<std::string, std::string>> tags;  // Vorbis comments, in this order
};

class ContainerMuxer {
 public:
  // Writes the container's header through `writer`, which must outlive the muxer. Null on
  // failure, with the failed call recorded as the last error detail.
  static std::unique_ptr<ContainerMuxer> Open(const MuxerSettings& settings, FileWriter& writer);
  ~ContainerMuxer();
  ContainerMuxer(const ContainerMuxer&) = delete;
  ContainerMuxer& operator=(const ContainerMuxer&) = delete;

  // Interleaved samples, whole frames. False on failure (detail recorded).
  bool Encode(std::span<const int16_t> samples);
  // Gives out what the resampler and the codec hold and completes the file. False on failure.
  bool Finish();

  int CodecRate() const;
  // Where the last whole page or frame at or before `size` bytes ends (a file cut short by a full
  // disk is cut back to it).
  int64_t LastWholeUnitWithin(int64_t size) const;
  // The input's frames in the whole pages or frames up to `size` bytes.
  int64_t FramesWithin(int64_t size) const;
  // Bytes to write at a place of the header, in the file itself.
  struct HeaderPatch {
    int64_t offset = 0;
    std::vector<uint8_t> bytes;
  };
  // What the header of a file cut back to `size` bytes needs to state its length: FLAC's stream
  // info. Nothing for Ogg, whose pages say it themselves.
  std::optional<HeaderPatch> LengthFor(int64_t size) const;

 private:
  ContainerMuxer() = default;
  bool OpenCodec(const MuxerSettings& settings);
  bool OpenResampler(const MuxerSettings& settings);
  bool OpenFormat(const MuxerSettings& settings, FileWriter& writer);
  bool Queue(const int16_t* samples, int frames);
  bool EncodeQueued(bool final);
  bool SendFrame(const AVFrame* frame);
  bool FlushPagesIfDue();
  // At the end: everything the resampler holds into the FIFO, which is then taken no further than
  // the input's length.
  bool DrainResampler();
  // The codec's samples in the whole units handed to the file so far.
  int64_t WholeSamples() const { return pages_ ? pagedEnd_ : packetEnd_; }
  // FLAC: the stream info's length brought up to the frames written, once a second of them.
  bool StateLengthIfDue();


  FfmpegPtr<AVCodecContext> codec_;
  FfmpegPtr<SwrContext> resampler_;  // none when the codec takes the input as it is
  FfmpegPtr<AVAudioFifo> fifo_;
  FfmpegPtr<AVFrame> frame_;
  FfmpegPtr<AVFrame> resampled_;
  FfmpegPtr<AVPacket> packet_;
  std::unique_ptr<WriterIo> io_;                    // before format_: the format writes through it
  FfmpegPtr<AVFormatContext> format_;

  int channels_ = 0;
  int inputRate_ = 0;
  int frameSize_ = 0;            // samples per channel per frame sent to the codec
  bool smallLastFrame_ = false;  // the codec takes a short last frame
  bool pages_ = false;           // Ogg: pages are pushed out every half second
  int64_t nextPts_ = 0;
  int64_t inputFrames_ = 0;      // input frames taken
  int64_t endPts_ = -1;          // where the stream ends, in codec samples, once it is known
  int64_t flushedAt_ = 0;        // codec samples when the pages were last pushed out
  int64_t packetEnd_ = 0;        // codec samples up to the end of the last packet written
  int64_t pagedEnd_ = 0;         // Ogg: the same when the pages were last pushed out
  int64_t statedEnd_ = 0;        // FLAC: the length the stream info states
  bool finished_ = false;
};

}  // namespace platform
