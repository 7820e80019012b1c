#pragma once
// An AVIOContext that hands libavformat's output to a FileWriter, so that a muxer's bytes go
// through the same queue, failure and full-disk handling as a WAV file's. It also keeps where the
// whole units the muxer handed over (Ogg pages, FLAC frames) end, so that a file cut short by a
// failed write can be cut back to its last whole unit.
#include <cstdint>
#include <deque>
#include <memory>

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

  AVIOContext* Context() const { return context_; }
  // Hands what the context holds to the writer; the position reached ends a whole unit. False
  // once a write failed.
  bool Flush();
  // The end of the last whole unit at or before `size` bytes; 0 when there is none.
  int64_t LastBoundaryWithin(int64_t size) const;

 private:
  struct Callbacks;
  friend struct Callbacks;
  explicit WriterIo(FileWriter& writer) : writer_(writer) {}

  FileWriter& writer_;
  AVIOContext* context_ = nullptr;  // owned, with its buffer; freed in the destructor
  int64_t position_ = 0;            // where the next byte goes, as the writer will leave it
  std::deque<int64_t> boundaries_;  // ascending
};

}  // namespace platform
