/*
 * Stores a failed call as the last error detail; its text is the caller's, else av_strerror's,
 * else a fixed phrase when that fails too.
 */
#include "platform/codecs/FfmpegError.h"

extern "C" {
#include <libavutil/error.h>
}

#include "platform/system/ErrorDetail.h"

namespace platform {

void RecordFfmpegFailure(const char* call, int code, std::string text) {
  if (text.empty()) {
    char words[AV_ERROR_MAX_STRING_SIZE] = {};
    text = av_strerror(code, words, sizeof words) == 0 ? words : "FFmpeg error";
  }
  SetLastErrorDetail({call, code, std::move(text)});
}

}  // namespace platform
