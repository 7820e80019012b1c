/*
 * Keeps a take's losses in two accounts: input missing from the take's own time, and input of
 * another source that silence has filled. Add and AddBeside sum each loss at once and hand it to
 * Note, which holds the latest gap open so that adjoining losses become one log entry. The texts
 * read the sums, so they are right at any moment of the take, while the log lags by the open gap.
 * Finish has to come before the next Start, which drops open gaps unlogged.
 */
#include "capture/TakeGaps.h"

#include <QCoreApplication>

#include <cstdio>

#include "platform/system/EventLog.h"

void TakeGaps::Start(int32_t rate) {
  // The assignment below resets every field, so the listener is moved out first and put back
  // after.
  auto listener = std::move(listener_);
  *this = TakeGaps();
  rate_ = rate;
  listener_ = std::move(listener);
}

void TakeGaps::Add(uint64_t atFrame, uint64_t frames) {
  if (frames == 0) return;
  lostFrames_ += frames;
  Note(own_, atFrame, frames, {});
  if (listener_) listener_(frames);
}

void TakeGaps::AddBeside(uint64_t atFrame, uint64_t frames, const std::string& source) {
  if (frames == 0) return;
  besideFrames_ += frames;
  // A new source name first closes the gap of the old one; otherwise an adjoining loss would be
  // logged under the wrong source.
  if (source != besideSource_) Note(beside_, 0, 0, besideSource_);
  besideSource_ = source;
  Note(beside_, atFrame, frames, source);
  if (listener_) listener_(frames);
}

// With 200 frames pending at 1000, a loss at 1200 extends the gap, while one at 1300 logs it and
// opens another. Zero frames only log what is open. count_ rises on opening, so a merged gap
// counts once.
void TakeGaps::Note(Pending& pending, uint64_t atFrame, uint64_t frames, const std::string& where) {
  if (frames > 0 && pending.open && pending.at + pending.frames == atFrame) {
    pending.frames += frames;
    return;
  }
  if (pending.open)
    platform::ReportEvent(platform::EventLogType::Warning,
                          LogText(pending.at, pending.frames, rate_) + (where.empty() ? "" : " in " + where));
  pending = {};
  if (frames == 0) return;
  ++count_;
  pending = {true, atFrame, frames};
}

void TakeGaps::Finish() {
  Note(own_, 0, 0, {});
  Note(beside_, 0, 0, besideSource_);
}

// Tenths of a second, at least one when anything was lost.
std::string TakeGaps::LostSeconds() const {
  const uint64_t rate = rate_ > 0 ? static_cast<uint64_t>(rate_) : 1;
  // Adding half the rate rounds to the nearest tenth: 14000 frames at 48000 give 3, shown as
  // "0.3".
  uint64_t tenths = ((lostFrames_ + besideFrames_) * 10 + rate / 2) / rate;
  if (tenths == 0 && lostFrames_ + besideFrames_ > 0) tenths = 1;
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
}

std::string TakeGaps::LengthNote(bool brief) const {
  if (lostFrames_ + besideFrames_ == 0) return {};
  const QString seconds = QString::fromStdString(LostSeconds());
  return (brief ? QCoreApplication::translate("TakeGaps", " (丢%1秒)")
                : QCoreApplication::translate("TakeGaps", " (丢失 %1 秒)"))
      .arg(seconds)
      .toStdString();
}

std::string TakeGaps::StopMessage() const {
  if (lostFrames_ + besideFrames_ == 0) return {};
  return QCoreApplication::translate("TakeGaps", "录音中有 %1 处中断, 共丢失 %2 秒。")
      .arg(count_)
      .arg(QString::fromStdString(LostSeconds()))
      .toStdString();
}

std::string TakeGaps::LogText(uint64_t atFrame, uint64_t frames, int32_t rate) {
  const uint64_t r = rate > 0 ? static_cast<uint64_t>(rate) : 1;
  const uint64_t lengthMs = (frames * 1000 + r / 2) / r;
  // The place is rounded down, the length to the nearest: frame 118428000 at 48000 is 2467250 ms,
  // printed 0:41:07.250.
  const uint64_t atMs = atFrame * 1000 / r;
  char text[96];
  std::snprintf(text, sizeof text, "gap of %llu ms at %llu:%02llu:%02llu.%03llu",
                static_cast<unsigned long long>(lengthMs), static_cast<unsigned long long>(atMs / 3600000),
                static_cast<unsigned long long>(atMs / 60000 % 60), static_cast<unsigned long long>(atMs / 1000 % 60),
                static_cast<unsigned long long>(atMs % 1000));
  return text;
}
