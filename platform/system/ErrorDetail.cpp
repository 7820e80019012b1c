#include "platform/system/ErrorDetail.h"

#include <cstring>

namespace platform {
namespace {
thread_local ErrorDetail t_detail;
}  // namespace

std::string ErrorDetail::ToString() const {
  if (empty()) return {};
  std::string s = call;
  if (!text.empty()) s += (s.empty() ? "" : ": ") + text;
  if (code != 0) s += " (" + std::to_string(code) + ")";
  return s;
}

const ErrorDetail& LastErrorDetail() { return t_detail; }
void SetLastErrorDetail(ErrorDetail detail) { t_detail = std::move(detail); }
void ClearLastErrorDetail() { t_detail = {}; }

ErrorDetail ErrnoDetail(std::string call, int err) {
  char buffer[256];
  // The GNU strerror_r returns the text, which may not be in the buffer.
  const char* text = strerror_r(err, buffer, sizeof buffer);
  return {std::move(call), err, text ? text : ""};
}

}  // namespace platform
