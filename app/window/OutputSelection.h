#pragma once
// The output group's behaviour: the path from the Save As dialog (and the replace question it
// asked), the rate box and the stereo switch (which the effects follow), and the format field with
// its chooser: the WAV format for a RIFF/WAVE path, the container's one setting for a container's.
// The choices are the take's encoders' own between takes; a take's settings are read from here.
#include <QString>

#include <cstdint>
#include <functional>

#include "app/take/TakeError.h"
#include "app/take/TakeSettings.h"
#include "app/window/RememberedSettings.h"
#include "app/window/ReplaceConfirmation.h"
#include "platform/system/WinTypes.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QWidget;
class TakeController;
struct ContainerType;

class OutputSelection {
 public:
  // Asks for an output path with the given filter ("wav (*.wav);;mp3 (*.mp3);;flac (*.flac);;...");
  // empty when cancelled. A dialog that returns an existing file has confirmed replacing it.
  using FileDialog = std::function<QString(QWidget* owner, const QString& filter)>;
  // Failures go to `report`, which shows them as every other failure.
  using Report = std::function<void(const TakeError& error)>;

  struct Controls {
    QLineEdit& file;
    QComboBox& rate;
    QCheckBox& stereo;
    QLineEdit& format;
  };
  // `owner`: the window, over which the dialogs open (`chooserOwner` its handle).
  OutputSelection(Controls controls, TakeController& take, QWidget& owner, platform::HWND chooserOwner, Report report);

  void Browse(const FileDialog& dialog);
  // The rate box's list or the stereo switch changed by hand: the format follows.
  void RateChosen();
  void StereoChanged();
  void ChooseFormat();
  void ShowFormat();

  // The whole number in the rate box when it is a usable rate; 0 otherwise.
  int32_t Rate() const;
  int16_t Channels() const;
  // The container the path records into; null for RIFF/WAVE.
  const ContainerType* Container() const;
  // Rate, channels, path, its leave to be replaced, the format and the container's setting.
  void Fill(TakeSettings& settings) const;
  // Settings made elsewhere: the format choice and the leave to replace the path's file.
  void Adopt(const TakeSettings& settings);
  // Shows a take's rate, channels, path and format.
  void Show(const TakeSettings& settings);
  // Rate, channels, path, the WAV format and every container's setting, to be remembered.
  void Remember(RememberedSettings& settings) const;
  // Puts them back; the format field follows.
  void Restore(const RememberedSettings& settings);
  // A take started: the next start asks about an existing file again.
  void TakeStarted() { replace_.Forget(); }

 private:
  Controls ui_;
  TakeController& take_;
  QWidget& owner_;
  platform::HWND chooserOwner_;
  Report report_;
  ReplaceConfirmation replace_;
};
