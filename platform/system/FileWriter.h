#pragma once
// Writes and seeks on an open file, done in order on a thread of their own, so that a disk that
// stalls holds up that thread and not the caller. The file's position and size are tracked as
// they will be once everything queued is done. A failure is kept and reported by Failed(); from
// then on the queue is discarded and the file is left alone.
//
// With a gather time, the thread lets writes collect for up to that long after the first one
// (or after its last batch, while they keep coming) before it writes them all, so a steady
// stream of small writes wakes it once per gather time instead of once per write; half the
// queue's capacity or a Drain writes at once.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "platform/system/ErrorDetail.h"
#include "platform/system/WinTypes.h"

namespace platform {

class FileWriter {
 public:
  // `file` stays owned by the caller and must outlive the writer. `capacity` is how many bytes
  // HasRoomFor allows in the queue.
  FileWriter(HANDLE file, size_t capacity,
             std::chrono::milliseconds gather = std::chrono::milliseconds(0));
  ~FileWriter();  // waits for the queue
  FileWriter(const FileWriter&) = delete;
  FileWriter& operator=(const FileWriter&) = delete;

  // Whether `count` more bytes fit in the queue; an empty queue always takes one write.
  bool HasRoomFor(size_t count) const;
  // Queues a write at the position the queued work leaves; returns false once failed.
  bool Write(std::span<const uint8_t> bytes);
  // Queues a move of the position; returns the position it will give, -1 once failed.
  int64_t Seek(int64_t distance, DWORD method);
  // The file's size once everything queued is done.
  int64_t Size() const;
  // Waits until everything queued is done; false once failed.
  bool Drain();
  bool Failed() const;
  DWORD FailureError() const;
  // What the failed call said (the file layer's errno and its text).
  ErrorDetail FailureDetail() const;
  size_t Capacity() const { return capacity_; }

  // Runs on the writer's thread before each write (tests make the disk slow with it).
  void SetBeforeWriteForTesting(std::function<void()> hook);

 private:
  struct Command {
    bool seek = false;
    int64_t distance = 0;
    DWORD method = 0;
    std::vector<uint8_t> bytes;
  };

  void Run();
  bool Execute(const Command& command);
  // Called with mutex_ held after queueing: wakes the thread when it has to act now.
  void WakeIfDue(std::unique_lock<std::mutex>& lock);

  const HANDLE file_;
  const size_t capacity_;
  const std::chrono::milliseconds gather_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::deque<Command> queue_;
  std::vector<std::vector<uint8_t>> spare_;  // buffers of done writes, to use again
  size_t queuedBytes_ = 0;
  bool busy_ = false;
  bool idle_ = false;       // the thread sleeps until a write comes
  bool gathering_ = false;  // the thread lets writes collect until its deadline
  bool flush_ = false;      // a Drain waits: no more gathering
  bool stop_ = false;
  bool failed_ = false;
  DWORD failureError_ = 0;
  ErrorDetail failureDetail_;
  int64_t position_ = 0;
  int64_t size_ = 0;
  std::function<void()> beforeWrite_;
  std::thread thread_;
};

}  // namespace platform
