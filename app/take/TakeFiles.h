#pragma once
// Which files are takes: the endings a take is recorded with (wav, mp3, flac, opus, ogg, oga).
#include <string>
#include <string_view>
#include <vector>

namespace TakeFiles {

// The endings, lower case, without the dot.
const std::vector<std::string>& Extensions();
// Whether a file name has one of them (case aside) and is not hidden.
bool IsTakeName(std::string_view name);
// Whether another take of the same name (another ending) lies beside `path`.
bool OtherTakeOfName(const std::string& path);

}  // namespace TakeFiles
