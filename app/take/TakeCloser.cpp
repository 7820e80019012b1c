/*
 * Runs the closes on a worker thread and brings their results back to the owner. The mutex guards
 * complete_ and results_, which both threads touch; done_ stays with the owner's thread and marks
 * a close as pending. The queued call, Wait and Finish all end in HandOver, which delivers once.
 */
#include "app/take/TakeCloser.h"

#include "app/take/TakeOutput.h"

TakeCloser::TakeCloser(QObject* parent) : QObject(parent) {}

TakeCloser::~TakeCloser() {
  // The worker uses this object's members, and destroying a joinable std::thread would end the
  // program.
  if (thread_.joinable()) thread_.join();
}

void TakeCloser::Close(std::vector<TakeOutput*> outputs, Done done) {
  Finish();  // one close at a time
  {
    std::lock_guard lock(mutex_);
    complete_ = false;
    results_.clear();
  }
  done_ = std::move(done);
  thread_ = std::thread([this, outputs = std::move(outputs)] {
    std::vector<EncoderResult> results;
    for (TakeOutput* output : outputs) results.push_back(output->Close());
    {
      std::lock_guard lock(mutex_);
      results_ = std::move(results);
      complete_ = true;
    }
    closed_.notify_all();
    // May arrive after Wait or Finish has already delivered; HandOver then finds nothing to do.
    QMetaObject::invokeMethod(this, &TakeCloser::HandOver, Qt::QueuedConnection);
  });
}

bool TakeCloser::Wait(std::chrono::milliseconds patience) {
  if (!Busy()) return true;
  {
    std::unique_lock lock(mutex_);
    if (!closed_.wait_for(lock, patience, [this] { return complete_; })) return false;
  }
  HandOver();
  return true;
}

void TakeCloser::Finish() {
  if (!Busy()) return;
  {
    std::unique_lock lock(mutex_);
    closed_.wait(lock, [this] { return complete_; });
  }
  HandOver();
}

void TakeCloser::HandOver() {
  std::vector<EncoderResult> results;
  {
    std::lock_guard lock(mutex_);
    if (!complete_ || !done_) return;  // not yet, or handed over already
    complete_ = false;
    results = std::move(results_);
  }
  thread_.join();
  // Cleared first: `done` may start the next close.
  Done done = std::move(done_);
  done_ = nullptr;
  done(results);
}
