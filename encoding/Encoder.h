#pragma once
#include <cstdint>
#include <string>

// Result of an encoder operation. 1 and 3 to 6 are never produced.
enum class EncoderResult : int32_t {
  Ok = 0,
  FileError = 2,
  InitFailed = 7,
  BlockTooLarge = 8,
  ConvertFailed = 9,
  WriteError = 10,
  FormatNotChosen = 11,
  FileTooLarge = 12,
};

enum class EncoderMetric : int32_t { MetricBlockAlign = 0, MetricBytesPerSecond = 1 };

// Turns the captured 16-bit PCM blocks of one recording into one output file.
class Encoder {
 public:
  virtual ~Encoder() = default;
  virtual std::string Description() const = 0;
  virtual std::string Extension() const = 0;
  virtual EncoderResult EncoderInit(int32_t rate, int16_t channels, const std::string& path) = 0;
  virtual EncoderResult Encode(const void* data, int32_t length, int32_t& used) = 0;
  virtual EncoderResult EncoderClose() = 0;
  virtual int32_t EncoderMetrics(EncoderMetric metric) = 0;
};
