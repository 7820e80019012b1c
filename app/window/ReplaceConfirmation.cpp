/*
 * Takes a snapshot of a file's size and modification time when the dialog returns, and compares a
 * fresh one with it before the confirmation counts.
 */
#include "app/window/ReplaceConfirmation.h"

#include <system_error>

std::optional<ReplaceConfirmation::Confirmed> ReplaceConfirmation::Look(const std::string& path) {
  std::error_code ec;
  if (path.empty() || !std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  Confirmed seen{path, std::filesystem::file_size(path, ec), {}};
  if (ec) return std::nullopt;
  seen.modified = std::filesystem::last_write_time(path, ec);
  if (ec) return std::nullopt;
  return seen;
}

void ReplaceConfirmation::DialogChose(const std::string& path) { confirmed_ = Look(path); }

bool ReplaceConfirmation::Covers(const std::string& path) const {
  // Paths compare as text, so another spelling of the same file is not covered.
  if (!confirmed_ || confirmed_->path != path) return false;
  const auto now = Look(path);
  return now && now->size == confirmed_->size && now->modified == confirmed_->modified;
}
