#pragma once
#include <string>

namespace platform {

// Settings of the build.
std::string AppTitle();
std::string SupportUrl();
// The project's version ("0.1").
std::string AppVersion();
// The desktop identity: the desktop entry's name without ".desktop" and the AppStream id.
std::string AppId();

}  // namespace platform
