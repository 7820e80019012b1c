#pragma once
// The record lines of a sound-server source, served by the server itself: a source with more
// than one port (e.g. 麦克风, 线路输入) has a line per port, one of them chosen (the active port);
// any other source has a single line, "Capture". Every line's volume is the source's volume
// (0x10000 = 100 % is 65535), and choosing a line also unmutes the source.
#include <memory>
#include <string>
#include <vector>

#include "platform/audio/MixerLines.h"
#include "platform/audio/ServerSource.h"

namespace platform {

class ServerMixerLines final : public MixerLines {
 public:
  // `source` empty: the server's default source. Without an answer from the server: no lines.
  explicit ServerMixerLines(const std::string& source);

  // The lines that a source in this state shows, and how they are chosen.
  static std::vector<MixerLineDesc> LinesOf(const pulse::SourceState& state);
  static LineChoice ChoiceOf(const pulse::SourceState& state);

  const std::vector<MixerLineDesc>& Lines() const override { return lines_; }
  LineChoice Choice() const override { return choice_; }
  void Refresh() override;
  bool Chosen(size_t line) override;
  void SetChosen(size_t line, bool on) override;
  DWORD Volume(size_t line, int channel) override;
  void SetVolume(size_t line, DWORD left, DWORD right) override;

 private:
  pulse::ServerSource source_;
  pulse::SourceState state_;  // as last read
  std::vector<std::string> ports_;  // the port of each line, when lines are ports
  std::vector<MixerLineDesc> lines_;
  LineChoice choice_ = LineChoice::None;
};

}  // namespace platform
