#pragma once
// A failed FFmpeg call, recorded for the layer above in FFmpeg's own words.
#include <string>

namespace platform {

// Records `call` and `code` with `text`, or av_strerror's words for the code when it is empty.
void RecordFfmpegFailure(const char* call, int code, std::string text = {});

}  // namespace platform
