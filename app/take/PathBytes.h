#pragma once
// File names and arguments as the system gives them: bytes, mostly UTF-8 but not always. A name
// travels through QString (the command line's parser, the window's path box) and comes back to
// the same bytes: a byte that is no part of valid UTF-8 rides as the lone surrogate U+DC80 + byte,
// which no valid text contains.
#include <QString>
#include <QStringList>

#include <string>
#include <string_view>

namespace PathBytes {

// The bytes as text, each byte outside valid UTF-8 kept as its surrogate.
QString ToText(std::string_view bytes);
// The bytes the text stands for: UTF-8, with each kept byte put back.
std::string FromText(const QString& text);
// The program's arguments as text, none of their bytes lost.
QStringList Arguments(int argc, const char* const* argv);
// The text as a terminal may be shown it: control characters and kept bytes as "\xNN" (tabs and
// line ends by their usual letters, or line ends kept as they are), everything else as it is.
QString Printable(const QString& text, bool keepLineEnds = false);

}  // namespace PathBytes
