#pragma once
// What a failed library call said, kept for the calling thread beside its last error code: which
// call failed, the library's own code and its own words (snd_strerror, av_err2str, strerror,
// pa_strerror). The layer that turns a failure into a message for the user reads it; the
// platform call that failed only records it.
#include <string>

namespace platform {

struct ErrorDetail {
  std::string call;  // "snd_pcm_hw_params_set_rate", "avcodec_open2", "write"
  int code = 0;      // the library's code: a negative ALSA or FFmpeg code, an errno, ...
  std::string text;  // the library's words for it

  bool empty() const { return call.empty() && text.empty(); }
  // "snd_pcm_open: Device or resource busy (-16)"; empty for an empty detail.
  std::string ToString() const;
};

// The calling thread's last detail; empty when none was recorded since the last clear.
const ErrorDetail& LastErrorDetail();
void SetLastErrorDetail(ErrorDetail detail);
void ClearLastErrorDetail();

// The detail of a failed POSIX call: `err` is its errno, the text strerror's.
ErrorDetail ErrnoDetail(std::string call, int err);

}  // namespace platform
