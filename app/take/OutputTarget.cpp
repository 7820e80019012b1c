#include "app/take/OutputTarget.h"

#include <filesystem>
#include <system_error>

OutputTarget InspectOutputTarget(const std::string& path) {
  std::error_code ec;
  // Follows links: a link to a file is that file.
  const auto status = std::filesystem::status(path, ec);
  switch (status.type()) {
    case std::filesystem::file_type::regular:
      return OutputTarget::RegularFile;
    case std::filesystem::file_type::not_found:
    case std::filesystem::file_type::none:
      return OutputTarget::NewName;
    default:
      return OutputTarget::NotAFile;
  }
}
