#pragma once
// The pieces of the main window's display tick that do not depend on the window: the status
// texts, the channel peak and the level-meter bar.
#include <cstdint>
#include <span>
#include <string>
#include <utility>

class clsDraw;
namespace platform {
class PictureBox;
}

namespace StatusDisplay {

// Byte count with its unit: "512 bytes", "3 KB", "1.0 MB", "2.5 GB"; empty below 0. Takes the
// size as a double so that files of 2 GiB and more show their true size.
std::string SizeText(double size);
// Recorded length as minutes, a colon and two digits of seconds ("1:02"), the seconds rounded
// halves to even.
std::string LengthText(int32_t ms);
// Largest |block[i]| for i = first, first + step, ...; 0 for an index beyond the block, a
// negative first index or a step below 1.
int32_t ChannelPeak(std::span<const int16_t> block, int32_t first, int32_t step);
// The left and right meters' peaks of a block, at least 1 each; a mono block feeds both.
std::pair<int32_t, int32_t> MeterPeaks(std::span<const int16_t> block, bool stereo);
// Clears `box` and fills a bar of level * the box's outer width in the gradient colour of the
// level (green, orange at half scale, red at full scale).
void DrawMeter(clsDraw& views, platform::PictureBox& box, float level);

}  // namespace StatusDisplay
