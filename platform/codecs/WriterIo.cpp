/*
 * Libavformat's output collects in the context's buffer and reaches the FileWriter through two
 * callbacks, which keep position_ in step with it. Flush empties that buffer and records the
 * position as the end of a whole unit; LastUnitWithin searches those records, and Patch overwrites
 * earlier bytes and then returns to position_.
 */
#include "platform/codecs/WriterIo.h"

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <span>

#include "platform/system/FileWriter.h"

namespace platform {

namespace {

constexpr int kBufferBytes = 32768;

#if LIBAVFORMAT_VERSION_MAJOR >= 61
using WriteBuffer = const uint8_t*;
#else
using WriteBuffer = uint8_t*;
#endif

}  // namespace

struct WriterIo::Callbacks {
  static int Write(void* opaque, WriteBuffer buffer, int size) {
    auto* io = static_cast<WriterIo*>(opaque);
    if (size <= 0) return 0;
    if (!io->writer_.Write(std::span<const uint8_t>(buffer, static_cast<size_t>(size)))) return AVERROR(EIO);
    io->position_ += size;
    return size;
  }

  static int64_t Seek(void* opaque, int64_t offset, int whence) {
    auto* io = static_cast<WriterIo*>(opaque);
    // A size query moves nothing, so position_ stays as it is.
    if ((whence & AVSEEK_SIZE) != 0) return io->writer_.Size();
    DWORD method = FILE_BEGIN;
    switch (whence & ~AVSEEK_FORCE) {
      case SEEK_SET: method = FILE_BEGIN; break;
      case SEEK_CUR: method = FILE_CURRENT; break;
      case SEEK_END: method = FILE_END; break;
      default: return AVERROR(EINVAL);
    }
    const int64_t reached = io->writer_.Seek(offset, method);
    if (reached < 0) return AVERROR(EIO);
    io->position_ = reached;
    return reached;
  }
};

std::unique_ptr<WriterIo> WriterIo::Open(FileWriter& writer) {
  std::unique_ptr<WriterIo> io(new WriterIo(writer));
  auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferBytes));
  if (buffer == nullptr) return nullptr;
  io->context_ = avio_alloc_context(buffer, kBufferBytes, 1, io.get(), nullptr, &Callbacks::Write, &Callbacks::Seek);
  if (io->context_ == nullptr) {
    // The context takes the buffer over only when it is made, so here it still has to be freed.
    av_free(buffer);
    return nullptr;
  }
  // The writer may already stand past the start; unit ends are offsets in the file.
  io->position_ = writer.Seek(0, FILE_CURRENT);
  return io;
}

WriterIo::~WriterIo() {
  if (context_ == nullptr) return;
  // The context may have replaced its buffer; the one it holds now is the one to free.
  av_freep(&context_->buffer);
  avio_context_free(&context_);
}

bool WriterIo::Flush(int64_t samples) {
  avio_flush(context_);
  if (context_->error < 0 || writer_.Failed()) return false;
  // A flush that got no further adds no unit, which keeps the ends strictly ascending for the
  // binary search.
  if (units_.empty() || position_ > units_.back().end) units_.push_back({position_, samples});
  // A failed write can only cut into what is still queued, and the queue never holds much more
  // than its capacity: older boundaries are of no use.
  const int64_t oldest = position_ - 2 * static_cast<int64_t>(writer_.Capacity()) - (1 << 20);
  while (units_.size() > 1 && units_[1].end <= oldest) units_.pop_front();
  return true;
}

// With ends 100, 200 and 300, a size of 250 finds 300 as the first end beyond it and steps back to
// 200.
WriterIo::Unit WriterIo::LastUnitWithin(int64_t size) const {
  const auto after =
      std::upper_bound(units_.begin(), units_.end(), size, [](int64_t s, const Unit& unit) { return s < unit.end; });
  return after == units_.begin() ? Unit{} : *std::prev(after);
}

bool WriterIo::Patch(int64_t offset, std::span<const uint8_t> bytes) {
  // Buffered stream bytes must reach the writer before it seeks away, or they would land after the
  // patched field.
  avio_flush(context_);
  if (context_->error < 0 || writer_.Failed()) return false;
  return writer_.Seek(offset, FILE_BEGIN) == offset && writer_.Write(bytes) &&
         writer_.Seek(position_, FILE_BEGIN) == position_;
}

}  // namespace platform
