/*
 * Splits one stream of blocks over several files by reacting to the encoder's refusal. Encode
 * passes a block on; on FileTooLarge, NextPart closes the file and opens another, and the same
 * block is offered once more. Init must succeed first, since without an open part nothing is
 * split. The byte counters run on across parts until the next Init.
 */
#include "encoding/WavParts.h"

#include <algorithm>
#include <filesystem>

#include "platform/system/Files.h"

EncoderResult WavParts::Init(int32_t rate, int16_t channels, const std::string& path) {
  if (open_) Close();
  rate_ = rate;
  channels_ = channels;
  nextNumber_ = 2;
  lostBefore_ = 0;
  inputBytes_ = 0;
  partStartFrame_ = 0;
  paths_.clear();
  const EncoderResult result = encoder_.EncoderInit(rate, channels, path);
  if (result != EncoderResult::Ok) return result;
  open_ = true;
  paths_.push_back(path);
  return result;
}

EncoderResult WavParts::Encode(const void* data, int32_t length, int32_t& used) {
  EncoderResult result = encoder_.Encode(data, length, used);
  if (result == EncoderResult::Ok) inputBytes_ += static_cast<uint64_t>(length);
  if (result != EncoderResult::FileTooLarge || !open_) return result;
  // The refused block was not written; it opens the next part.
  result = NextPart();
  if (result != EncoderResult::Ok) {
    // No part took the block, so the refused attempt's count must not reach the caller.
    used = 0;
    return result;
  }
  result = encoder_.Encode(data, length, used);
  if (result == EncoderResult::Ok) inputBytes_ += static_cast<uint64_t>(length);
  // A block too large for an empty part cannot go anywhere.
  return result == EncoderResult::FileTooLarge ? EncoderResult::WriteError : result;
}

EncoderResult WavParts::Close() {
  if (!open_) return encoder_.EncoderClose();
  // Added before open_ falls, because LostInputBytes asks the encoder only while a part is open.
  lostBefore_ += encoder_.LostInputBytes();
  open_ = false;
  return encoder_.EncoderClose();
}

EncoderResult WavParts::NextPart() {
  lostBefore_ += encoder_.LostInputBytes();
  // Two bytes per sample: 4000000 stereo bytes with 400 lost put the new part at frame 999900. The
  // min keeps the difference from wrapping.
  partStartFrame_ = (inputBytes_ - std::min(inputBytes_, lostBefore_)) / (2 * static_cast<uint64_t>(std::max<int16_t>(channels_, 1)));
  if (encoder_.EncoderClose() != EncoderResult::Ok) {
    open_ = false;
    return EncoderResult::WriteError;
  }
  std::string path;
  // The number rises on each try, so a taken name is not tried again; a symlink counts as taken
  // whatever its length reads.
  do {
    path = NumberedPath(paths_.front(), nextNumber_++);
  } while (platform::FileLength(path) >= 0 || std::filesystem::is_symlink(path));
  const EncoderResult result = encoder_.EncoderInit(rate_, channels_, path);
  open_ = result == EncoderResult::Ok;
  if (!open_) return EncoderResult::WriteError;
  paths_.push_back(path);
  return result;
}

int64_t WavParts::TotalBytes() const {
  int64_t total = 0;
  for (const auto& path : paths_) {
    const int64_t size = platform::FileLength(path);
    // A part whose length reads as negative must not lower the sum.
    if (size > 0) total += size;
  }
  return total;
}

std::string WavParts::NumberedPath(const std::string& first, int number) {
  const std::filesystem::path p(first);
  std::filesystem::path next = p.parent_path() / (p.stem().string() + " (" + std::to_string(number) + ")" +
                                                  p.extension().string());
  return next.string();
}
