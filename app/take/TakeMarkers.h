#pragma once
// The markers of the running take: set by hand (the menu, the command line, the takes window) at
// the audio heard at the press, or by the take itself where it lost input and where it clipped
// (each opt-in). Every change goes at once into the take's files, where their format has a place,
// and into the label file beside the take (LabelFile). With no marker, nothing of this is written.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "encoding/Marker.h"

class TakeMarkers {
 public:
  using ToFiles = std::function<void(std::span<const Marker> markers)>;

  bool AtGaps() const { return atGaps_; }
  void setAtGaps(bool on) { atGaps_ = on; }
  bool AtClipping() const { return atClipping_; }
  void setAtClipping(bool on) { atClipping_ = on; }

  // A take into `path` at `rate` begins; `toFiles` hands all markers to its files when they change.
  // A label file left beside the name by an earlier take of it (no other take of that name is
  // there) goes to the trash: it does not describe this take.
  void Start(const std::string& path, int32_t rate, ToFiles toFiles);
  // The take's audio ends at `frames`: places past it are brought back to it. Then no take runs.
  void Finish(uint64_t frames);
  bool Running() const { return running_; }

  // A marker at `frame`; tabs and line ends in the text become blanks, and an empty text numbers
  // it ("标记 3").
  void Add(uint64_t frame, std::string text);
  // Input lost at `frame` (with automatic markers at gaps): a marker with the loss's length,
  // "丢失 0.120 秒"; more loss at the same place lengthens it.
  void Lost(uint64_t frame, uint64_t frames);
  // A block that went into the file from `frame` on (with automatic markers at clipping): a marker
  // "削波" where it reaches full scale, one for each stretch of clipping.
  void Written(std::span<const int16_t> block, int channels, uint64_t frame);

  const std::vector<Marker>& All() const { return markers_; }
  int32_t Rate() const { return rate_; }
  const std::string& LabelPath() const { return labelPath_; }

  // Whether a marker's text is one the take set itself.
  static bool IsGapText(const std::string& text);
  static bool IsClipText(const std::string& text);

 private:
  void Insert(Marker marker);
  void Save();

  bool atGaps_ = false;
  bool atClipping_ = false;
  bool running_ = false;
  int32_t rate_ = 0;
  std::string labelPath_;
  bool labelFree_ = true;  // the label file is this take's to write
  ToFiles toFiles_;
  std::vector<Marker> markers_;
  int numbered_ = 0;
  // The last gap marker: its place and the frames it counts.
  size_t lastGap_ = SIZE_MAX;
  uint64_t lastGapFrames_ = 0;
  bool clipped_ = false;
  uint64_t lastClip_ = 0;  // frame of the last sample at full scale
};
