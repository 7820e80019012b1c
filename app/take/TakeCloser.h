#pragma once
// Completes a take's files on a thread of its own: the last blocks, the header and the close wait
// for the disk there, not on the window's thread, which goes on at once while a stalled disk keeps
// the file unfinished. What the close came to is handed back on the owner's thread.
#include <QObject>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "encoding/Encoder.h"

class TakeOutput;

class TakeCloser : public QObject {
  Q_OBJECT

 public:
  // The outputs' results, in the order they were given.
  using Done = std::function<void(const std::vector<EncoderResult>& results)>;

  explicit TakeCloser(QObject* parent = nullptr);
  // Waits for a close under way; its Done is not run then.
  ~TakeCloser() override;
  TakeCloser(const TakeCloser&) = delete;
  TakeCloser& operator=(const TakeCloser&) = delete;

  // Closes the outputs in order; nothing else may touch them until `done` has run. `done` runs on
  // this object's thread from its event loop, or from a Wait that saw the close complete.
  void Close(std::vector<TakeOutput*> outputs, Done done);
  // A close is under way, or its result has not been handed over yet.
  bool Busy() const { return static_cast<bool>(done_); }
  // Waits up to `patience` for the close under way and hands its result over when it is complete;
  // true when no close is under way any more.
  bool Wait(std::chrono::milliseconds patience);
  // Waits for the close under way however long it takes, and hands its result over.
  void Finish();

 private:
  void HandOver();

  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable closed_;
  bool complete_ = false;
  std::vector<EncoderResult> results_;
  Done done_;
};
