#pragma once
// The command line's verbs about takes: a marker in the running instance's take, and the list of
// the takes in a folder. Each returns the program's exit code.
#include <QString>

namespace TakeCommands {

// 0 when the running instance set the marker; 1 when none runs or nothing records.
int Mark(const QString& text);
// One line per take: name, length, format and number of markers, tab-separated, each marker
// below it (a tab, its place, a tab, its text). 1 when the folder cannot be read.
int ListTakes(const QString& folder);

}  // namespace TakeCommands
