#pragma once
// An AVIOContext that hands libavformat's output to a FileWriter, so that a muxer's bytes go
// through the same queue, failure and full-disk handling as a WAV file's. It also keeps where the
// whole units the muxer handed over (Ogg pages, FLAC frames) end, so that a file cut short by a
// failed write can be cut back to its last whole unit, and how far into the stream that unit goes.
#include <cstdint>
#include <deque>
#include <memory>
#include <span>

struct AVIOContext;

namespace platform {

class FileWriter;

class WriterIo {
 public:
  // `writer` must outlive this. Null when the context cannot be made.
  static std::unique_ptr<WriterIo> Open(FileWriter& writer);
  ~WriterIo();
  WriterIo(const WriterIo&) = delete;
  WriterIo& operator=(const WriterIo&) = delete;

  // Where a whole unit ends, and the codec's samples in the whole units up to there.
  struct Unit {
    int64_t end = 0;
    int64_t samples = 0;
  };

  AVIOContext* Context() const { return context_; }
  // Hands what the context holds to the writer; the position reached ends a whole unit, and the
  // whole units so far hold `samples` of the codec's samples. False once a write failed.
  bool Flush(int64_t samples);
  // The last whole unit that ends at or before `size` bytes; {0, 0} when there is none.
  Unit LastUnitWithin(int64_t size) const;
  // Writes `bytes` at `offset` of what was written before (a header field that follows the stream),
  // in order with the rest, and goes on at the end. False once a write failed.
  bool Patch(int64_t offset, std::span<const uint8_t> bytes);

 private:
  struct Callbacks;
  friend struct Callbacks;
  explicit WriterIo(FileWriter& writer) : writer_(writer) {}

  FileWriter& writer_;
  AVIOContext* context_ = nullptr;  // owned, with its buffer; freed in the destructor
  int64_t position_ = 0;            // where the next byte goes, as the writer will leave it
  std::deque<Unit> units_;          // ascending
};

}  // namespace platform
