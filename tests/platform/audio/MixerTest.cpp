// Record lines and level on the virtual sound cards of the test configuration.
#include <gtest/gtest.h>

#include <map>

#include "capture/WaveInRecorder.h"
#include "platform/audio/Mixer.h"
#include "platform/audio/ServerMixerLines.h"
#include "tests/capture/CaptureTestSupport.h"

using namespace platform;
using namespace capture_test;

namespace {

// Runs during static initialisation, before any test body can open a card; SetUp turns a false
// result into a failure of each test here.
const bool kAlsaConfig = UseAlsaTestConfig();

// Item number of the card's "Capture Source" control for each line name, as written and read raw,
// without going through the recorder.
const std::map<std::string, long> kSourceItem = {{"Mic", 0}, {"Line", 1}, {"CD", 2}};
// Also serves as the complete set of lines expected on the virtual card, so a line added there
// needs an entry here.
const std::map<std::string, int32_t> kLineType = {
    {"Mic", int32_t(MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE)},
    {"Line", int32_t(MIXERLINE_COMPONENTTYPE_SRC_LINE)},
    {"CD", int32_t(MIXERLINE_COMPONENTTYPE_SRC_COMPACTDISC)}};

// The recorder is new for each test, but the values held by the cards are not, so SetUp writes
// them back. No device is selected yet: a test picks one afterwards, and the mixer then opens on
// the reset values.
struct MixerTest : ::testing::Test {
  WaveInRecorder recorder;

  void SetUp() override {
    ASSERT_TRUE(kAlsaConfig);
    // The cards keep their values for the whole process: start every test from the same state.
    ASSERT_TRUE(WriteControl("vemorra_card", "Capture Source", {0}));
    // Raw values in each line's own range, one per channel: Mic has 0..31, Line -10..90, CD 0..255
    // with a single channel.
    ASSERT_TRUE(WriteControl("vemorra_card", "Mic Capture Volume", {20, 20}));
    ASSERT_TRUE(WriteControl("vemorra_card", "Line Capture Volume", {40, 40}));
    ASSERT_TRUE(WriteControl("vemorra_card", "CD Capture Volume", {128}));
    ASSERT_TRUE(WriteControl("vemorra_single", "Capture Volume", {75, 75}));
    // The comparison gives 1 for Mic and 0 for the others, so this card starts on the same line as
    // the one with the source control.
    for (const char* sw : {"Mic Capture Switch", "Line Capture Switch", "CD Capture Switch"})
      ASSERT_TRUE(WriteControl("vemorra_switches", sw, {std::string(sw) == "Mic Capture Switch"}));
  }

  // Uses EXPECT because the ASSERT macros need a function returning void. With a missing name the
  // negative index goes on to SelectDevice, which refuses it, so the test reports both and
  // continues. Selecting the same device again opens its mixer anew.
  int32_t Select(const char* name) {
    int32_t device = FindDevice(recorder, name);
    EXPECT_GE(device, 0) << name << " missing from the device list";
    EXPECT_TRUE(recorder.SelectDevice(device)) << name;
    return device;
  }

  // Looks a line up by name so that tests don't depend on the order of the lines. The explicit
  // failure matters: SelectMixerLine accepts -1 without changing anything on a card with a source
  // choice, so a missing name would otherwise go unnoticed.
  int32_t LineIndex(const std::string& name) {
    for (int32_t i = 0; i < recorder.MixerLineCount(); ++i)
      if (recorder.MixerLineName(i) == name) return i;
    ADD_FAILURE() << "no line " << name;
    return -1;
  }
};

// Without a device the queries give empty results and selecting a line is refused.
TEST_F(MixerTest, NothingSelected) {
  EXPECT_EQ(recorder.SelectedDevice(), -1);
  EXPECT_EQ(recorder.MixerLineCount(), 0);
  EXPECT_EQ(recorder.MixerLineName(0), "");
  EXPECT_FALSE(recorder.SelectMixerLine(0));
}

TEST_F(MixerTest, SelectDeviceRules) {
  int32_t card = Select(kCardDeviceName);
  // Kept for comparison: the same handle after a refused index shows that the open mixer was left
  // alone.
  HMIXER mixer = recorder.MixerHandle();
  ASSERT_NE(mixer, 0u);
  // Outside the list: refused, nothing changes.
  for (int32_t index : {-1, recorder.DeviceCount(), 100000}) {
    // DeviceCount() is the first index past the end, the nearest one that must be refused.
    SCOPED_TRACE(index);
    EXPECT_FALSE(recorder.SelectDevice(index));
    EXPECT_EQ(recorder.SelectedDevice(), card);
    EXPECT_EQ(recorder.MixerHandle(), mixer);
  }
  // A device whose mixer does not open: the old mixer is closed and no device is chosen.
  int32_t noMixer = FindDevice(recorder, kNoMixerDeviceName);
  // A valid index ensures that the refusal below comes from the mixer and not from the range
  // check, which would have kept the old device.
  ASSERT_GE(noMixer, 0);
  EXPECT_FALSE(recorder.SelectDevice(noMixer));
  EXPECT_EQ(recorder.SelectedDevice(), -1);
  EXPECT_EQ(recorder.MixerHandle(), 0u);
  EXPECT_EQ(recorder.MixerLineCount(), 0);
  EXPECT_EQ(recorder.MixerLineName(0), "");
  EXPECT_FALSE(recorder.SelectMixerLine(0));
}

// Such a device can still be selected, since Select expects success; it merely offers no lines.
TEST_F(MixerTest, DeviceWithoutControlInterfaceHasNoLines) {
  Select(kFileDeviceName);
  EXPECT_EQ(recorder.MixerLineCount(), 0);
  EXPECT_EQ(recorder.MixerLineName(0), "");
  EXPECT_EQ(recorder.MixerLineType(0), 0);
  EXPECT_EQ(recorder.MixerLineType(-1), 0);
  EXPECT_EQ(recorder.MixerLineVolume(), 0);
  // With no line to act on the value is dropped, and the volume still reads 0.
  recorder.setMixerLineVolume(1234);
  EXPECT_EQ(recorder.MixerLineVolume(), 0);
  EXPECT_FALSE(recorder.SelectMixerLine(0));
}

TEST_F(MixerTest, LinesOfTheVirtualCard) {
  Select(kCardDeviceName);
  ASSERT_EQ(recorder.MixerLineCount(), 3);
  // Collecting by name makes the order irrelevant. Two lines with the same name would collapse
  // into one entry and fail the comparison.
  std::map<std::string, int32_t> seen;
  for (int32_t i = 0; i < 3; ++i) seen[recorder.MixerLineName(i)] = recorder.MixerLineType(i);
  EXPECT_EQ(seen, kLineType);
  EXPECT_EQ(recorder.MixerLineName(3), "");
  EXPECT_EQ(recorder.MixerLineName(-1), "");
  EXPECT_EQ(recorder.MixerLineType(3), 0);
  // Initially the card records from Mic.
  EXPECT_EQ(recorder.SelectedMixerLine(), LineIndex("Mic"));
  // For the type, -1 means the selected line, whereas for the name it is just an index out of
  // range and gives an empty string.
  EXPECT_EQ(recorder.MixerLineType(-1), kLineType.at("Mic"));
}

// The two cards express the choice differently: one has a single source control holding an item
// number, the other a capture switch for each line. The raw controls are read back as well, so the
// recorder's own answer is not the only evidence.
TEST_F(MixerTest, SelectingALineSetsTheCaptureSource) {
  for (const char* device : {kCardDeviceName, kSwitchesDeviceName}) {
    SCOPED_TRACE(device);
    Select(device);
    const int32_t n = recorder.MixerLineCount();
    ASSERT_EQ(n, 3);
    for (int32_t i = 0; i < n; ++i) {
      std::string name = recorder.MixerLineName(i);
      SCOPED_TRACE(name);
      EXPECT_TRUE(recorder.SelectMixerLine(i));
      EXPECT_EQ(recorder.SelectedMixerLine(), i);
      EXPECT_EQ(recorder.MixerLineType(-1), kLineType.at(name));
      if (std::string(device) == kCardDeviceName) {
        EXPECT_EQ(ReadControl("vemorra_card", "Capture Source"), std::vector<long>{kSourceItem.at(name)});
      } else {
        for (const auto& [line, item] : kSourceItem)  // exactly the chosen line is switched on
          EXPECT_EQ(ReadControl("vemorra_switches", line + " Capture Switch"),
                    std::vector<long>{line == name}) << line;
      }
    }
    // Outside the items: accepted, nothing changes.
    recorder.SelectMixerLine(1);
    for (int32_t index : {-1, n, 7}) {
      EXPECT_TRUE(recorder.SelectMixerLine(index));
      EXPECT_EQ(recorder.SelectedMixerLine(), 1);
    }
  }
}

// SetUp left Mic switched on, so the two writes below make all three lines active at once.
TEST_F(MixerTest, SeveralLinesOnReportsTheHighestItem) {
  Select(kSwitchesDeviceName);
  int32_t mic = LineIndex("Mic"), line = LineIndex("Line"), cd = LineIndex("CD");
  ASSERT_TRUE(WriteControl("vemorra_switches", "Line Capture Switch", {1}));
  ASSERT_TRUE(WriteControl("vemorra_switches", "CD Capture Switch", {1}));
  Select(kSwitchesDeviceName);  // a fresh mixer sees the card as it is now
  // Item k stands for line n - 1 - k: the highest item is the lowest line index.
  EXPECT_EQ(recorder.SelectedMixerLine(), std::min({mic, line, cd}));
}

TEST_F(MixerTest, CardWithoutSourceChoice) {
  Select(kNoMuxDeviceName);
  ASSERT_EQ(recorder.MixerLineCount(), 2);
  EXPECT_FALSE(recorder.SelectMixerLine(0));
  // Item 0 stands for the last line: 2 - 1 - 0 = 1.
  EXPECT_EQ(recorder.SelectedMixerLine(), 1);  // n - 1
  // The volume then follows the line that SelectedMixerLine names.
  recorder.setMixerLineVolume(65535);
  // The order of the two lines is not assumed. Full scale must give the top of whichever is last:
  // 31 for Mic, 90 for Line, on both channels.
  std::string last = recorder.MixerLineName(1);
  EXPECT_EQ(ReadControl("vemorra_nomux", last + " Capture Volume"),
            (std::vector<long>{last == "Mic" ? 31L : 90L, last == "Mic" ? 31L : 90L}));
}

// With one line there is nothing to choose, so selecting it succeeds, unlike on a card with
// several lines and no source control.
TEST_F(MixerTest, SingleLineCountsAsSelected) {
  Select(kSingleDeviceName);
  ASSERT_EQ(recorder.MixerLineCount(), 1);
  EXPECT_EQ(recorder.MixerLineName(0), "Capture");
  EXPECT_EQ(recorder.SelectedMixerLine(), 0);
  EXPECT_TRUE(recorder.SelectMixerLine(0));
  EXPECT_EQ(recorder.SelectedMixerLine(), 0);
  EXPECT_EQ(recorder.MixerLineVolume(), 49151);  // 75 of 0..100
  // 13107 is a fifth of 65535, so it lands exactly on step 20 of 100.
  recorder.setMixerLineVolume(13107);
  EXPECT_EQ(ReadControl("vemorra_single", "Capture Volume"), (std::vector<long>{20, 20}));
}

// A position p becomes min + round(p * (max - min) / 65535), and reading applies the reverse to
// the stored step.
TEST_F(MixerTest, VolumeIsScaledFromTheLinesOwnRange) {
  Select(kCardDeviceName);
  struct Case {
    const char* line;
    int32_t set;           // 0..65535
    std::vector<long> raw;  // what the card holds afterwards
    // Differs from the set value where the card's steps are coarse. Line at 1000: 1000 * 100 /
    // 65535 = 1.53, so step 2, raw -10 + 2 = -8, and back 2 * 65535 / 100 = 1310.7, read as 1311.
    int32_t readBack;
  } cases[] = {
      {"Line", 65535, {90, 90}, 65535},  // -10..90, stereo: both channels
      {"Line", 0, {-10, -10}, 0},
      {"Line", 32768, {40, 40}, 32768},  // 50 of 100 steps
      {"Line", 1000, {-8, -8}, 1311},    // rounded to the nearest step
      {"Mic", 65535, {31, 31}, 65535},   // 0..31
      {"Mic", 30000, {14, 14}, 29596},
      {"CD", 12345, {48}, 12336},        // 0..255, mono
      {"CD", 70000, {255}, 65535},       // beyond the scale: the top
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.line) + " " + std::to_string(c.set));
    // The volume calls take no line and act on the selected one, so the selection has to come
    // first.
    ASSERT_TRUE(recorder.SelectMixerLine(LineIndex(c.line)));
    recorder.setMixerLineVolume(c.set);
    EXPECT_EQ(ReadControl("vemorra_card", std::string(c.line) + " Capture Volume"), c.raw);
    EXPECT_EQ(recorder.MixerLineVolume(), c.readBack);
  }
}

TEST_F(MixerTest, VolumeReadsTheFirstChannel) {
  // The channels differ so that the wrong one would show: the right channel is at the top and
  // would read 65535.
  ASSERT_TRUE(WriteControl("vemorra_card", "Line Capture Volume", {15, 90}));
  // Item 1 is Line. It is written before Select so that the mixer opens with this source already
  // chosen.
  ASSERT_TRUE(WriteControl("vemorra_card", "Capture Source", {1}));
  Select(kCardDeviceName);
  EXPECT_EQ(recorder.MixerLineName(recorder.SelectedMixerLine()), "Line");
  EXPECT_EQ(recorder.MixerLineVolume(), 16384);  // 25 of 100 steps, the left channel
}

TEST_F(MixerTest, MixerHandlesAndIds) {
  int32_t card = FindDevice(recorder, kCardDeviceName);
  ASSERT_GE(card, 0);
  HMIXER h = 0;
  EXPECT_EQ(mixerOpen(&h, 100000, 0, 0, MIXER_OBJECTF_WAVEIN), MMSYSERR_BADDEVICEID);
  EXPECT_EQ(mixerOpen(&h, UINT(card), 0, 0, MIXER_OBJECTF_HWAVEIN), MMSYSERR_NOTSUPPORTED);
  // Neither failed open may write a handle.
  EXPECT_EQ(h, 0u);
  ASSERT_EQ(mixerOpen(&h, UINT(card), 0, 0, MIXER_OBJECTF_WAVEIN), MMSYSERR_NOERROR);
  MIXERCAPS caps{};
  ASSERT_EQ(mixerGetDevCaps(h, &caps, sizeof caps), MMSYSERR_NOERROR);
  EXPECT_EQ(std::string(caps.szPname), kCardDeviceName);
  EXPECT_EQ(caps.cDestinations, 1u);
  // Handle 0 is mixer device 0, the mixer of wave-input device 0.
  ASSERT_EQ(mixerGetDevCaps(0, &caps, sizeof caps), MMSYSERR_NOERROR);
  EXPECT_EQ(std::string(caps.szPname), recorder.DeviceName(0));
  EXPECT_EQ(mixerClose(h), MMSYSERR_NOERROR);
  // A closed handle stays invalid, both for a second close and for the line query below.
  EXPECT_EQ(mixerClose(h), MMSYSERR_INVALHANDLE);
  MIXERLINE line{};
  // The size is filled in as the mixer API requires, so the error expected next can only be about
  // the handle.
  line.cbStruct = sizeof line;
  EXPECT_EQ(mixerGetLineInfo(h, &line, MIXER_GETLINEINFOF_DESTINATION), MMSYSERR_INVALHANDLE);
}

// A sound-server source's lines are its ports where it has more than one. (The test servers have
// no sound card, and only a card's sources have ports: the layout is checked on the states.)
TEST(ServerSourceLines, PortsAreTheLinesWhereThereAreSeveral) {
  using pulse::SourcePort;
  // The first string identifies the port, and a state names its active port by it; the second is
  // the description, expected as the line's name.
  const SourcePort mic{"analog-input-mic", "麦克风"}, line{"analog-input-linein", "线路输入"},
      front{"analog-input-front-mic", "Front Microphone"}, digital{"iec958-stereo-input", "Digital Input (S/PDIF)"},
      other{"analog-input-video", "Video"};
  // The state begins with one volume per channel. The expected channel count follows it up to two:
  // one volume gives 1, six give 2.
  struct Case {
    const char* what;
    pulse::SourceState state;
    LineChoice choice;
    std::vector<std::pair<std::string, DWORD>> lines;  // name, type
    DWORD channels;
  } cases[] = {
      {"no ports", {{65536, 65536}, false, {}, ""}, LineChoice::Single,
       {{"Capture", MIXERLINE_COMPONENTTYPE_SRC_ANALOG}}, 2},
      {"one port", {{65536}, false, {mic}, "analog-input-mic"}, LineChoice::Single,
       {{"Capture", MIXERLINE_COMPONENTTYPE_SRC_ANALOG}}, 1},
      {"two ports", {{1, 2}, false, {mic, line}, "analog-input-linein"}, LineChoice::Exclusive,
       {{"麦克风", MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE}, {"线路输入", MIXERLINE_COMPONENTTYPE_SRC_LINE}}, 2},
      {"four ports, six channels", {{1, 2, 3, 4, 5, 6}, false, {front, digital, other, line}, ""},
       LineChoice::Exclusive,
       {{"Front Microphone", MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE},
        {"Digital Input (S/PDIF)", MIXERLINE_COMPONENTTYPE_SRC_DIGITAL},
        {"Video", MIXERLINE_COMPONENTTYPE_SRC_ANALOG},
        {"线路输入", MIXERLINE_COMPONENTTYPE_SRC_LINE}}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ServerMixerLines::ChoiceOf(c.state), c.choice);
    const auto lines = ServerMixerLines::LinesOf(c.state);
    // Must stop the test on a mismatch, because the loop indexes the expected lines by the actual
    // count.
    ASSERT_EQ(lines.size(), c.lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
      EXPECT_EQ(lines[i].name, c.lines[i].first);
      EXPECT_EQ(lines[i].componentType, c.lines[i].second) << lines[i].name;
      EXPECT_EQ(lines[i].channels, c.channels);
      EXPECT_TRUE(lines[i].hasVolume);
    }
  }
}

}  // namespace
