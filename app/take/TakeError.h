#pragma once
// Why a take did not start, ended by itself, or lost something on the way, and the other failures
// the user is told of (a device or line that cannot be chosen, the format chooser, the capture
// engine's message hook): a kind, the text the user reads under its box title, and the detail, the
// words and code of the library that failed, captured when it failed. An error made with Raise is
// logged then, once; whoever drives the take only shows it.
#include <string>

#include "platform/system/ErrorDetail.h"
#include "platform/system/WinTypes.h"

enum class TakeErrorKind {
  None,
  NoOutputFile,      // no path given
  NoDeviceChosen,    // devices listed, none chosen
  NoDeviceFound,     // no capture device at all
  BadRate,           // not a whole number from 1 to the highest rate
  OutputNotAFile,    // a folder, FIFO, device or socket
  OutputExists,      // an existing file nobody agreed to replace
  EncoderFailed,     // the output could not be opened (file, codec)
  DeviceFailed,      // the device did not start
  WriteFailed,       // a write failed (full disk)
  ConvertFailed,     // the codec failed on a block
  DeviceLost,        // the device went away during the take
  SameSources,       // the second source is the first
  SplitNeedsStereo,  // first source left, second right: a mono take has no room for that
  SecondSourceLost,  // the second source went away; the take goes on with silence for it
  DeviceNotSelected, // the chosen device's mixer could not be opened
  LineNotSelected,   // the chosen record line could not be made the recording source
  FormatNotChosen,   // the format chooser refused (its own words are the text)
  HookFailed,        // the capture engine's message hook refused a call
  StillWriting,      // the last take's file is not complete yet (a stalled disk)
};

struct TakeError {
  TakeErrorKind kind = TakeErrorKind::None;
  std::string text;
  std::string title;
  std::string detail;

  // The error of that kind with its text and title; not logged (a check a caller may still act on).
  static TakeError Of(TakeErrorKind kind, std::string detail);
  // The same, logged once to the system log: every failure the user is told of is made here.
  static TakeError Raise(TakeErrorKind kind, std::string detail);
  // With the detail made of the library's words first, then what it was asked to do.
  static TakeError Raise(TakeErrorKind kind, const platform::ErrorDetail& library, const std::string& asked);
  // A refusal of the format chooser, in its own words.
  static TakeError FormatChooser(const std::string& words, std::string detail);
  // A refusal of a message hook: `where` is its owner and routine ("WaveInRecorder.sc_Subclass").
  static TakeError Hook(const std::string& where, const std::string& words);

  explicit operator bool() const { return kind != TakeErrorKind::None; }
  // The box's icon: the hook's refusals warn, everything else is an exclamation.
  platform::UINT Icon() const;
  // The text and, on an indented line of its own, the detail: what a terminal shows.
  std::string FullText() const;
  // The line the system log gets.
  std::string LogText() const;
  // This error, logged: one a check made unlogged, reported after all.
  TakeError Logged() const;
};
