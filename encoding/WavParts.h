#pragma once
// One take written through an EncoderWAV as a run of files: when the next block would pass the
// RIFF limit, the file is completed and the take goes on in a new one beside it, "name.wav",
// "name (2).wav", "name (3).wav" ..., without losing or repeating a sample. A later part never
// replaces an existing file; it takes the next free number.
#include <cstdint>
#include <string>
#include <vector>

#include "encoding/EncoderWAV.h"

class WavParts {
 public:
  explicit WavParts(EncoderWAV& encoder) : encoder_(encoder) {}

  // Opens the first part at `path` (replacing a file there, as EncoderInit does).
  EncoderResult Init(int32_t rate, int16_t channels, const std::string& path);
  // As EncoderWAV::Encode; FileTooLarge does not come back: the next part takes the block.
  EncoderResult Encode(const void* data, int32_t length, int32_t& used);
  EncoderResult Close();

  // The parts so far, in order.
  const std::vector<std::string>& Paths() const { return paths_; }
  // Size of all parts on disk.
  int64_t TotalBytes() const;
  // The first frame of the open part in the take's file frames (input that reached a file).
  uint64_t PartStartFrame() const { return partStartFrame_; }
  // Input bytes lost to a full writer queue, all parts together.
  uint64_t LostInputBytes() const { return lostBefore_ + (open_ ? encoder_.LostInputBytes() : 0); }

  // "dir/name (n).ext" for `first` = "dir/name.ext".
  static std::string NumberedPath(const std::string& first, int number);

 private:
  EncoderResult NextPart();

  EncoderWAV& encoder_;
  int32_t rate_ = 0;
  int16_t channels_ = 0;
  bool open_ = false;
  int nextNumber_ = 2;
  uint64_t lostBefore_ = 0;
  uint64_t inputBytes_ = 0;  // taken by the encoder, all parts together
  uint64_t partStartFrame_ = 0;
  std::vector<std::string> paths_;
};
