#pragma once
// Remembers that the Save As dialog has already confirmed replacing an existing file, so the
// start of a recording does not ask the same question again. The confirmation holds for that
// path while the file is unchanged and nothing has been recorded to it.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

class ReplaceConfirmation {
 public:
  // The dialog returned `path`; when a file is there, the dialog has asked about replacing it.
  void DialogChose(const std::string& path);
  // True when replacing `path` was confirmed and the file is as it was then.
  bool Covers(const std::string& path) const;
  // A recording has started: the next start asks again.
  void Forget() { confirmed_.reset(); }

 private:
  struct Confirmed {
    std::string path;
    uintmax_t size = 0;
    std::filesystem::file_time_type modified;
  };
  static std::optional<Confirmed> Look(const std::string& path);
  std::optional<Confirmed> confirmed_;
};
