#pragma once
// One conversion from 16-bit PCM input to an output format, behind an acm stream handle.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/system/WinTypes.h"

namespace platform {

// Where a conversion puts its output: the caller's buffer first, what does not fit into a
// carry-over that the next conversion gives out first.
class AcmOutput {
 public:
  AcmOutput(std::span<uint8_t> dst, std::vector<uint8_t>& overflow) : dst_(dst), overflow_(overflow) {}
  void Append(const uint8_t* data, size_t count);
  size_t written() const { return written_; }

 private:
  std::span<uint8_t> dst_;
  size_t written_ = 0;
  std::vector<uint8_t>& overflow_;
};

class AcmConverter {
 public:
  virtual ~AcmConverter() = default;
  // Most output bytes one call can give for `inputBytes` of input, held-back data included.
  virtual size_t MaxOutput(size_t inputBytes) const = 0;
  // Takes `in`, appends whole output blocks to `out`. With `end`, also gives out everything held
  // back. Returns false when the conversion failed.
  virtual bool Convert(std::span<const uint8_t> in, bool end, AcmOutput& out, size_t& used) = 0;
};

// The converter from `src` (PCM) to `dst`, or null when this conversion is not offered. Both
// records are complete (18 + cbSize bytes readable).
std::unique_ptr<AcmConverter> MakeAcmConverter(const WAVEFORMATEX& src, const WAVEFORMATEX& dst);

}  // namespace platform
