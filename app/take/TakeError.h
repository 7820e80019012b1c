#pragma once
// Why a take did not start or ended by itself: a kind, the text the user reads (the window's own
// words) under its box title, and the detail, the words and code of the library that failed.
#include <string>

enum class TakeErrorKind {
  None,
  NoOutputFile,     // no path given
  NoDeviceChosen,   // devices listed, none chosen
  NoDeviceFound,    // no capture device at all
  BadRate,          // not a whole number from 1 to the highest rate
  OutputNotAFile,   // a folder, FIFO, device or socket
  OutputExists,     // an existing file nobody agreed to replace
  EncoderFailed,    // the output could not be opened (file, codec)
  DeviceFailed,     // the device did not start
  WriteFailed,      // a write failed (full disk)
  ConvertFailed,    // the codec failed on a block
  DeviceLost,       // the device went away during the take
  SameSources,      // the second source is the first
  SplitNeedsStereo, // first source left, second right: a mono take has no room for that
};

struct TakeError {
  TakeErrorKind kind = TakeErrorKind::None;
  std::string text;
  std::string title;
  std::string detail;

  // The error of that kind with its text and title.
  static TakeError Of(TakeErrorKind kind, std::string detail);
  explicit operator bool() const { return kind != TakeErrorKind::None; }
  // A library failed (device, file, codec), as opposed to a setting the start checks refused:
  // its detail is worth showing beside the text.
  bool FromLibrary() const;
  // The text and, after a line break, the detail: what a log line or a terminal shows.
  std::string FullText() const;
};
