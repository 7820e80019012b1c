/*
 * Keeps the running take's markers sorted by frame and passes the whole list on after each change.
 * Start resets the state and settles whether the label file may be written; Add, Lost and Written
 * then insert markers, and Finish pulls late ones back and ends the take. Outside Start and Finish
 * these calls do nothing. The gap and clipping switches are kept from one take to the next.
 */
#include "app/take/TakeMarkers.h"

#include <QFile>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "app/take/LabelFile.h"
#include "app/take/TakeFiles.h"
#include "platform/system/EventLog.h"

namespace {

constexpr char kGapPrefix[] = "丢失 ";
constexpr char kGapSuffix[] = " 秒";
constexpr char kClipText[] = "削波";

// Rounds to the nearest millisecond: 5292 frames at 44100 Hz give 120 ms, shown as "0.120". A rate
// of zero or less counts as 1, which avoids dividing by zero.
std::string GapText(uint64_t frames, int32_t rate) {
  const uint64_t r = rate > 0 ? static_cast<uint64_t>(rate) : 1;
  const uint64_t ms = (frames * 1000 + r / 2) / r;
  char text[32];
  std::snprintf(text, sizeof text, "%llu.%03llu", static_cast<unsigned long long>(ms / 1000),
                static_cast<unsigned long long>(ms % 1000));
  return kGapPrefix + std::string(text) + kGapSuffix;
}

}  // namespace

bool TakeMarkers::IsGapText(const std::string& text) {
  return text.starts_with(kGapPrefix) && text.ends_with(kGapSuffix);
}

bool TakeMarkers::IsClipText(const std::string& text) { return text == kClipText; }

void TakeMarkers::Start(const std::string& path, int32_t rate, ToFiles toFiles) {
  running_ = true;
  rate_ = rate;
  toFiles_ = std::move(toFiles);
  markers_.clear();
  numbered_ = 0;
  lastGap_ = SIZE_MAX;
  clipped_ = false;
  labelPath_ = LabelFile::PathFor(path);
  labelFree_ = true;
  if (!std::filesystem::exists(labelPath_)) return;
  // Another take of the name, or a file that is not a label file, keeps it: this take then has
  // its markers in its own file alone.
  if (TakeFiles::OtherTakeOfName(path) || !LabelFile::Read(labelPath_, rate)) {
    labelFree_ = false;
    return;
  }
  const QString label = QString::fromStdString(labelPath_);
  // A file that could not be moved away is left as it is, and this take does not write over it.
  if (!QFile::moveToTrash(label)) labelFree_ = false;
}

// Pulling back only touches the tail of the sorted list, so the order holds. The save must come
// before toFiles_ is dropped, or the files would miss the moved places.
void TakeMarkers::Finish(uint64_t frames) {
  if (!running_) return;
  bool moved = false;
  for (Marker& m : markers_)
    if (m.frame > frames) {
      m.frame = frames;
      moved = true;
    }
  if (moved) Save();
  running_ = false;
  toFiles_ = nullptr;
}

void TakeMarkers::Insert(Marker marker) {
  // Among markers at the same frame the new one goes last.
  const auto at = std::upper_bound(markers_.begin(), markers_.end(), marker.frame,
                                   [](uint64_t frame, const Marker& m) { return frame < m.frame; });
  const size_t index = static_cast<size_t>(at - markers_.begin());
  markers_.insert(at, std::move(marker));
  // lastGap_ is an index, so an insertion at or before it shifts it: with the last gap at 2, a
  // marker put in at 1 makes it 3.
  if (lastGap_ != SIZE_MAX && lastGap_ >= index) ++lastGap_;
}

void TakeMarkers::Add(uint64_t frame, std::string text) {
  if (!running_) return;
  std::replace_if(text.begin(), text.end(), [](char c) { return c == '\t' || c == '\n' || c == '\r'; }, ' ');
  // Named markers count too: after two named ones, an empty text becomes "标记 3". Automatic markers
  // do not count.
  ++numbered_;
  if (text.empty()) text = "标记 " + std::to_string(numbered_);
  Insert({frame, std::move(text)});
  Save();
}

void TakeMarkers::Lost(uint64_t frame, uint64_t frames) {
  if (!running_ || !atGaps_ || frames == 0) return;
  if (lastGap_ != SIZE_MAX && markers_[lastGap_].frame == frame) {
    // The frames are summed and the text made anew, so rounding does not add up over many small
    // losses.
    lastGapFrames_ += frames;
    markers_[lastGap_].text = GapText(lastGapFrames_, rate_);
  } else {
    Insert({frame, GapText(frames, rate_)});
    // Searched from the back, because Insert put the new marker behind any others at this frame.
    // The reverse position is then turned into an index: a match on the last of three markers
    // gives 3 - 1 = 2.
    const auto it = std::find_if(markers_.rbegin(), markers_.rend(),
                                 [&](const Marker& m) { return m.frame == frame && IsGapText(m.text); });
    lastGap_ = static_cast<size_t>(markers_.rend() - it) - 1;
    lastGapFrames_ = frames;
  }
  Save();
}

void TakeMarkers::Written(std::span<const int16_t> block, int channels, uint64_t frame) {
  if (!running_ || !atClipping_ || channels < 1) return;
  const auto full = [](int16_t s) { return s >= 32767 || s <= -32768; };
  const auto first = std::find_if(block.begin(), block.end(), full);
  if (first == block.end()) return;
  // Samples are interleaved, so the index is divided by the channels: sample 7 of a stereo block
  // lies in frame 3.
  const uint64_t at = frame + static_cast<uint64_t>(first - block.begin()) / static_cast<uint64_t>(channels);
  const auto last = std::find_if(block.rbegin(), block.rend(), full);
  const uint64_t end = frame + static_cast<uint64_t>(block.rend() - last - 1) / static_cast<uint64_t>(channels);
  // A new stretch after a second without clipping.
  const bool fresh = !clipped_ || at > lastClip_ + static_cast<uint64_t>(rate_);
  clipped_ = true;
  // Moved on even when no marker is set, so clipping that keeps coming back within a second stays
  // one stretch. At 44100 Hz with the last clip at frame 1000, frame 45100 still belongs to it and
  // 45101 starts a new one.
  lastClip_ = end;
  if (!fresh) return;
  Insert({at, kClipText});
  Save();
}

// After one failed write the label file is given up for the rest of the take, so the warning is
// logged once; toFiles_ still gets every change.
void TakeMarkers::Save() {
  if (toFiles_) toFiles_(markers_);
  if (!labelFree_) return;
  std::string why;
  if (!LabelFile::Write(labelPath_, LabelFile::Text(markers_, rate_), why)) {
    labelFree_ = false;
    platform::ReportEvent(platform::EventLogType::Warning,
                          "label file \"" + labelPath_ + "\" not written (" + why + "); the take's file has the markers");
  }
}
