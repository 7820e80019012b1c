// File names and arguments that are not all UTF-8 keep their bytes through the text they travel
// as, and are shown on a terminal without a control character reaching it.
#include <gtest/gtest.h>

#include <string>

#include "app/take/PathBytes.h"

namespace {

TEST(PathBytes, EveryByteComesBack) {
  const std::string cases[] = {
      "take.wav",
      "录音 2026-01-02.flac",                 // valid UTF-8 of three bytes a character
      "caf\xe9.wav",                          // Latin-1
      "\xff\xfe\x80",                         // no UTF-8 at all
      "\xc0\xaf",                             // an overlong "/"
      "\xed\xa0\x80",                         // an encoded surrogate
      "\xf4\x90\x80\x80",                     // past U+10FFFF
      "\xe5\xbd",                             // a character cut short
      "\xf0\x9f\x8e\xb5 \xe9",                // a character past U+FFFF beside a lone byte
  };
  for (const std::string& bytes : cases) {
    SCOPED_TRACE(bytes);
    EXPECT_EQ(PathBytes::FromText(PathBytes::ToText(bytes)), bytes);
  }
  // Valid UTF-8 is the text it reads as.
  EXPECT_EQ(PathBytes::ToText("录音.wav"), QString::fromUtf8("录音.wav"));
  EXPECT_EQ(PathBytes::ToText("caf\xe9"), QStringLiteral("caf") + QChar(0xDCE9));
  const char* argv[] = {"vemorra", "--record", "caf\xe9.wav"};
  const QStringList arguments = PathBytes::Arguments(3, argv);
  ASSERT_EQ(arguments.size(), 3);
  EXPECT_EQ(PathBytes::FromText(arguments[2]), "caf\xe9.wav");
}

TEST(PathBytes, ControlCharactersAndKeptBytesAreShownEscaped) {
  const struct {
    const char* bytes;
    const char* shown;
  } cases[] = {
      {"Mic", "Mic"},
      {"\x1b[31mred\x1b[0m", "\\x1b[31mred\\x1b[0m"},
      {"a\tb\nc\rd", "a\\tb\\nc\\rd"},
      {"bell\x07 del\x7f", "bell\\x07 del\\x7f"},
      {"\xc2\x9b" "2J", "\\x9b2J"},  // the one-character escape of C1
      {"caf\xe9", "caf\\xe9"},
      {"麦克风", "麦克风"},
  };
  for (const auto& c : cases) EXPECT_EQ(PathBytes::Printable(PathBytes::ToText(c.bytes)), QString::fromUtf8(c.shown)) << c.shown;
  // Line ends may stay where a message has lines of its own.
  EXPECT_EQ(PathBytes::Printable(QStringLiteral("one\ntwo\x1b"), true), QStringLiteral("one\ntwo\\x1b"));
}

}  // namespace
