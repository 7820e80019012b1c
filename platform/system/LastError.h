#pragma once
// The calling thread's last error code, set by the file and window services when a call fails.
#include "platform/system/WinTypes.h"

namespace platform {

DWORD GetLastError();
void SetLastError(DWORD error);

}  // namespace platform
