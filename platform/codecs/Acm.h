#pragma once
// The audio compression manager: conversion streams from 16-bit PCM to the output formats the
// codec table offers, and the format chooser dialog.
#include "platform/system/WinTypes.h"

namespace platform {

using HACMDRIVER = uintptr_t;

// Opens a synchronous stream from `src` to `dst` (records of 18 + cbSize bytes). Nonzero when the
// conversion is not possible; `*stream` is then 0.
MMRESULT acmStreamOpen(HACMSTREAM* stream, HACMDRIVER driver, const WAVEFORMATEX* src,
                       const WAVEFORMATEX* dst, const void* filter, uintptr_t callback,
                       uintptr_t instance, DWORD flags);
// ACM_STREAMSIZEF_SOURCE: the most output bytes one conversion of `inputBytes` can give.
MMRESULT acmStreamSize(HACMSTREAM stream, DWORD inputBytes, DWORD* outputBytes, DWORD flags);
MMRESULT acmStreamPrepareHeader(HACMSTREAM stream, ACMSTREAMHEADER* header, DWORD flags);
// ACM_STREAMCONVERTF_BLOCKALIGN gives out whole output blocks only; input that does not fill a
// block stays in the stream until later input completes it or ACM_STREAMCONVERTF_END flushes it.
MMRESULT acmStreamConvert(HACMSTREAM stream, ACMSTREAMHEADER* header, DWORD flags);
// The header must carry the lengths it was prepared with.
MMRESULT acmStreamUnprepareHeader(HACMSTREAM stream, ACMSTREAMHEADER* header, DWORD flags);
MMRESULT acmStreamClose(HACMSTREAM stream, DWORD flags);

// Modal chooser owned by WidgetFromHandle(hwndOwner). 0 when a format was chosen: pwfx,
// szFormatTag and szFormat are filled. ACMERR_CANCELED when the user cancelled.
MMRESULT acmFormatChooseA(ACMFORMATCHOOSEA* choose);

}  // namespace platform
