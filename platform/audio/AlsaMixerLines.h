#pragma once
// The record lines of a card, over ALSA's simple mixer on its control interface:
// - with a capture-source choice (an enumerated "Capture Source", which ALSA shows as exclusive
//   capture switches) the lines are the items of that choice;
// - a single capture line without a choice counts as chosen;
// - several lines with capture switches of their own are chosen by their switches.
// A line's volume is its capture volume scaled from the element's own range to 0..65535.
#include <memory>
#include <string>
#include <vector>

#include "platform/audio/AlsaDevices.h"
#include "platform/audio/MixerLines.h"

namespace platform {

class AlsaMixerLines final : public MixerLines {
 public:
  // The lines of control interface `ctl`; null with the failing call's result when it does not open.
  static std::unique_ptr<AlsaMixerLines> Open(const std::string& ctl, MMRESULT& result);

  const std::vector<MixerLineDesc>& Lines() const override { return lines_; }
  LineChoice Choice() const override { return choice_; }
  void Refresh() override;
  bool Chosen(size_t line) override;
  void SetChosen(size_t line, bool on) override;
  DWORD Volume(size_t line, int channel) override;
  void SetVolume(size_t line, DWORD left, DWORD right) override;

 private:
  struct Element {
    snd_mixer_elem_t* elem = nullptr;
    long min = 0;
    long max = 0;
  };

  void Collect();
  DWORD Scale(long v, const Element& e) const;
  long Unscale(DWORD v, const Element& e) const;

  alsa::MixerPtr mixer_;
  std::vector<MixerLineDesc> lines_;
  std::vector<Element> elements_;  // one per line
  LineChoice choice_ = LineChoice::None;
};

}  // namespace platform
