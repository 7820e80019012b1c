/*
 * Returns texts fixed at compile time through macros, so changing one needs a rebuild.
 */
#include "platform/system/AppInfo.h"

namespace platform {

std::string AppTitle() { return VEMORRA_APP_TITLE; }
std::string SupportUrl() { return VEMORRA_SUPPORT_URL; }
std::string AppVersion() { return VEMORRA_VERSION; }
std::string AppId() { return VEMORRA_APP_ID; }

}  // namespace platform
