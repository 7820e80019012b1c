#pragma once
// File services over POSIX descriptors. A HANDLE names an open descriptor in a process-wide
// table; handles are never reused within a process, so a stale handle is always refused.
#include <cstdint>
#include <string>

#include "platform/system/WinTypes.h"

namespace platform {

// Opens or creates `path`. `access` is GENERIC_READ and/or GENERIC_WRITE; `share`,
// `security`, `flags` and `templateFile` are accepted and have no effect on Linux.
// Returns INVALID_HANDLE_VALUE on failure (last error set).
HANDLE CreateFileA(const char* path, DWORD access, DWORD share, void* security, DWORD disposition,
                   DWORD flags, HANDLE templateFile);
// Writes at the current position. `*written` receives the bytes actually written, also when the
// write stops short (full disk, file size limit); the result is then FALSE.
BOOL WriteFile(HANDLE file, const void* data, DWORD count, DWORD* written, void* overlapped);
// Moves the position; `distanceHigh` (optional) carries the upper 32 bits in and out. Returns
// the low 32 bits of the new position, INVALID_SET_FILE_POINTER on failure (last error set).
DWORD SetFilePointer(HANDLE file, int32_t distance, int32_t* distanceHigh, DWORD method);
// Low 32 bits of the size; `high` (optional) receives the upper 32 bits.
DWORD GetFileSize(HANDLE file, DWORD* high);
// Cuts the file off (or extends it) at the current position.
BOOL SetEndOfFile(HANDLE file);
// FALSE when the descriptor's close reported an error (data the system had not stored yet).
BOOL CloseHandle(HANDLE file);
BOOL DeleteFileA(const char* path);

// Length of the file at `path` in bytes, -1 when it cannot be queried.
int64_t FileLength(const std::string& path);

}  // namespace platform
