/*
 * Callers append writes and seeks to a queue under one mutex, and a worker thread swaps the whole
 * queue out and runs it against the file with the lock released. It then takes the lock again to
 * settle the byte count, the spare buffers and the first failure. wake_ is what the worker sleeps
 * on, while done_ is what Drain sleeps on. The tracked position and size move at queueing time, so
 * callers get answers without touching the file.
 */
#include "platform/system/FileWriter.h"

#include <algorithm>

#include "platform/system/Files.h"
#include "platform/system/LastError.h"

namespace platform {

namespace {

int64_t PositionOf(HANDLE file) {
  int32_t high = 0;
  const DWORD low = SetFilePointer(file, 0, &high, FILE_CURRENT);
  // 0xFFFFFFFF is also a valid low half, for example at position 0x1FFFFFFFF, so only a nonzero
  // last error makes it a failure. SetFilePointer sets the error to 0 on success for this test.
  if (low == INVALID_SET_FILE_POINTER && GetLastError() != 0) return 0;
  return static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32) | low);
}

int64_t SizeOf(HANDLE file) {
  DWORD high = 0;
  const DWORD low = GetFileSize(file, &high);
  if (low == INVALID_FILE_SIZE && GetLastError() != 0) return 0;
  return static_cast<int64_t>((static_cast<uint64_t>(high) << 32) | low);
}


}  // namespace

// Position and size are read before the thread starts, so from here on the worker is the one that
// moves the descriptor and the tracked values begin in step with it.
FileWriter::FileWriter(HANDLE file, size_t capacity, std::chrono::milliseconds gather)
    : file_(file), capacity_(capacity), gather_(gather), position_(PositionOf(file)), size_(SizeOf(file)) {
  thread_ = std::thread([this] { Run(); });
}

FileWriter::~FileWriter() {
  // The queue is emptied before stop_ is set. Setting stop_ under the mutex keeps the worker from
  // missing it between testing its condition and going to sleep.
  Drain();
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

bool FileWriter::HasRoomFor(size_t count) const {
  std::lock_guard lock(mutex_);
  // queuedBytes_ falls only after a batch has run, so bytes being written at this moment still
  // take up room.
  return queuedBytes_ == 0 || queuedBytes_ + count <= capacity_;
}

bool FileWriter::Write(std::span<const uint8_t> bytes) {
  std::unique_lock lock(mutex_);
  if (failed_) return false;
  if (bytes.empty()) return true;
  Command command;
  if (!spare_.empty()) {
    command.bytes = std::move(spare_.back());
    spare_.pop_back();
  }
  lock.unlock();
  command.bytes.assign(bytes.begin(), bytes.end());
  lock.lock();
  queuedBytes_ += bytes.size();
  position_ += static_cast<int64_t>(bytes.size());
  // Overwriting does not grow the file: 10 bytes at position 50 of a 100-byte file leave 100,
  // while at position 95 they make it 105.
  size_ = std::max(size_, position_);
  queue_.push_back(std::move(command));
  WakeIfDue(lock);
  return true;
}

int64_t FileWriter::Seek(int64_t distance, DWORD method) {
  std::unique_lock lock(mutex_);
  if (failed_) return -1;
  // Relative moves are resolved here against the tracked values and queued as absolute ones. With
  // position_ at 100, a move of -20 from FILE_CURRENT queues position 80. A result below 0 queues
  // nothing.
  const int64_t base = method == FILE_BEGIN ? 0 : method == FILE_CURRENT ? position_ : size_;
  if (base + distance < 0) return -1;
  position_ = base + distance;
  Command command;
  command.seek = true;
  command.distance = position_;
  command.method = FILE_BEGIN;
  queue_.push_back(std::move(command));
  WakeIfDue(lock);
  // Computed again from locals because WakeIfDue has released the lock and position_ may have
  // moved on.
  return base + distance;
}

// The decision is made under the lock, and the notification is sent after it so that the woken
// thread does not run straight into a held mutex. When the worker is busy no signal is needed,
// since it looks at the queue again after its batch.
void FileWriter::WakeIfDue(std::unique_lock<std::mutex>& lock) {
  const bool due = idle_ || (gathering_ && queuedBytes_ >= capacity_ / 2);
  lock.unlock();
  if (due) wake_.notify_one();
}

int64_t FileWriter::Size() const {
  std::lock_guard lock(mutex_);
  return size_;
}

bool FileWriter::Drain() {
  std::unique_lock lock(mutex_);
  // busy_ matters because the queue is already empty while its last batch is still being written.
  if (queue_.empty() && !busy_) return !failed_;
  flush_ = true;
  if (gathering_) wake_.notify_one();
  done_.wait(lock, [this] { return queue_.empty() && !busy_; });
  return !failed_;
}

bool FileWriter::Failed() const {
  std::lock_guard lock(mutex_);
  return failed_;
}

DWORD FileWriter::FailureError() const {
  std::lock_guard lock(mutex_);
  return failureError_;
}

ErrorDetail FileWriter::FailureDetail() const {
  std::lock_guard lock(mutex_);
  return failureDetail_;
}

void FileWriter::SetBeforeWriteForTesting(std::function<void()> hook) {
  std::lock_guard lock(mutex_);
  beforeWrite_ = std::move(hook);
}

void FileWriter::Run() {
  std::unique_lock lock(mutex_);
  std::deque<Command> batch;
  // A batch was just written: a steady stream goes on gathering without being woken for its
  // next write, so that it costs one wake-up per gather time.
  bool streaming = false;
  for (;;) {
    if (!streaming || gather_.count() == 0) {
      idle_ = true;
      wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
      idle_ = false;
      // The wait ends on stop_ or on a non-empty queue, so an empty queue here means stop_.
      if (queue_.empty()) return;  // stop asked, nothing left
    }
    if (gather_.count() > 0) {
      gathering_ = true;
      wake_.wait_for(lock, gather_, [this] { return stop_ || flush_ || queuedBytes_ >= capacity_ / 2; });
      gathering_ = false;
      if (queue_.empty()) {  // the stream ended: rest until the next write
        if (stop_) return;
        streaming = false;
        continue;
      }
    }
    // Everything queued so far in one go: the caller wakes this thread once per batch.
    batch.swap(queue_);
    busy_ = true;
    // Copied under the lock, so that replacing the hook cannot touch the one this batch is
    // running.
    const std::function<void()> hook = beforeWrite_;
    lock.unlock();
    bool ok = true;
    DWORD error = 0;
    ErrorDetail detail;
    for (auto& command : batch) {
      if (!ok) break;
      if (hook && !command.seek) hook();
      // A failed seek sets no detail of its own, so an older one left on this thread would
      // otherwise be reported with it.
      ClearLastErrorDetail();
      ok = Execute(command);
      if (!ok) {
        // The last error belongs to the calling thread, so it is fetched here and stored for
        // FailureError to hand to other threads.
        error = GetLastError();
        detail = LastErrorDetail();
      }
    }
    lock.lock();
    busy_ = false;
    for (auto& command : batch) {
      queuedBytes_ -= command.bytes.size();
      // Kept for reuse up to what the queue may hold, so a full queue allocates no more.
      if (!command.seek && spare_.size() * command.bytes.capacity() < capacity_) {
        // With capacity_ at 64000 and buffers of 4000 bytes, the test lets sixteen spares collect.
        command.bytes.clear();
        spare_.push_back(std::move(command.bytes));
      }
    }
    batch.clear();
    if (!ok && !failed_) {
      failed_ = true;
      failureError_ = error;
      failureDetail_ = std::move(detail);
    }
    if (failed_) {
      // Nothing after a failed write may land in the file.
      for (const auto& dropped : queue_) queuedBytes_ -= dropped.bytes.size();
      queue_.clear();
    }
    if (queue_.empty()) {
      // Cleared only once the queue is empty, so work queued during a Drain is also written
      // without gathering.
      flush_ = false;
      done_.notify_all();
    }
    streaming = true;
  }
}

bool FileWriter::Execute(const Command& command) {
  if (command.seek) {
    // The position is split for the 32-bit interface: 0x140000000 goes out as high 1 and low
    // 0x40000000.
    int32_t high = static_cast<int32_t>(command.distance >> 32);
    const DWORD low = SetFilePointer(file_, static_cast<int32_t>(command.distance & 0xFFFFFFFF), &high, FILE_BEGIN);
    return !(low == INVALID_SET_FILE_POINTER && GetLastError() != 0);
  }
  DWORD written = 0;
  return WriteFile(file_, command.bytes.data(), static_cast<DWORD>(command.bytes.size()), &written, nullptr) != 0;
}

}  // namespace platform
