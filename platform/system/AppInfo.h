#pragma once
#include <string>

namespace platform {

// Settings of the build.
std::string AppTitle();
std::string SupportUrl();

}  // namespace platform
