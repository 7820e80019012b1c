/*
 * Runs the acm stream calls as a small state machine over a handle table: open makes a converter
 * and a handle, prepare binds one header to the stream, convert feeds that header's input through
 * the converter, unprepare releases it and close drops the stream. Each call after open looks the
 * handle up first and fails on an unknown one. The Stream behind the handle also keeps output that
 * outgrew the caller's buffer, so conversions on one stream depend on their order.
 */
#include "platform/codecs/Acm.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/codecs/AcmConverter.h"
#include "platform/system/HandleTable.h"

namespace platform {
namespace {

struct Stream {
  std::unique_ptr<AcmConverter> converter;
  // The one header bound to this stream, or null; not owned. It is compared by address, so a copy
  // of a prepared header counts as unprepared.
  const ACMSTREAMHEADER* prepared = nullptr;
  // Lengths at prepare time: convert takes these or smaller ones, unprepare only these.
  DWORD preparedSrcLength = 0;
  DWORD preparedDstLength = 0;
  std::vector<uint8_t> pending;  // output that did not fit the caller's buffer yet
};

HandleTable<HACMSTREAM, Stream>& Table() {
  static HandleTable<HACMSTREAM, Stream> table(0x2000);
  return table;
}

// The shared pointer keeps the Stream alive until the calling function is done with it.
std::shared_ptr<Stream> Lookup(HACMSTREAM handle) { return Table().Find(handle); }

bool HeaderUsable(const ACMSTREAMHEADER* header) {
  return header != nullptr && header->cbStruct >= sizeof(ACMSTREAMHEADER);
}

}  // namespace

// With 4 bytes free, 10 bytes split into 4 copied and 6 put in the overflow. Once the buffer is
// full, room is 0 and all later bytes follow there, so the order is kept.
void AcmOutput::Append(const uint8_t* data, size_t count) {
  const size_t room = std::min(count, dst_.size() - written_);
  if (room > 0) std::memcpy(dst_.data() + written_, data, room);
  written_ += room;
  if (room < count) overflow_.insert(overflow_.end(), data + room, data + count);
}

MMRESULT acmStreamOpen(HACMSTREAM* stream, HACMDRIVER /*driver*/, const WAVEFORMATEX* src,
                       const WAVEFORMATEX* dst, const void* filter, uintptr_t callback,
                       uintptr_t /*instance*/, DWORD flags) {
  if (stream == nullptr) return MMSYSERR_INVALPARAM;
  *stream = 0;
  if (src == nullptr || dst == nullptr) return MMSYSERR_INVALPARAM;
  if (filter != nullptr || callback != 0 || flags != 0) return MMSYSERR_NOTSUPPORTED;
  auto converter = MakeAcmConverter(*src, *dst);
  if (!converter) return ACMERR_NOTPOSSIBLE;
  auto s = std::make_shared<Stream>();
  s->converter = std::move(converter);
  *stream = Table().Add(std::move(s));
  return MMSYSERR_NOERROR;
}

MMRESULT acmStreamSize(HACMSTREAM handle, DWORD inputBytes, DWORD* outputBytes, DWORD flags) {
  auto s = Lookup(handle);
  if (!s) return MMSYSERR_INVALHANDLE;
  if (outputBytes == nullptr) return MMSYSERR_INVALPARAM;
  if (flags != ACM_STREAMSIZEF_SOURCE) return MMSYSERR_NOTSUPPORTED;
  const size_t most = s->converter->MaxOutput(inputBytes);
  if (most == 0 || most > 0x7FFFFFFFu) return ACMERR_NOTPOSSIBLE;
  *outputBytes = static_cast<DWORD>(most);
  return MMSYSERR_NOERROR;
}

MMRESULT acmStreamPrepareHeader(HACMSTREAM handle, ACMSTREAMHEADER* header, DWORD /*flags*/) {
  auto s = Lookup(handle);
  if (!s) return MMSYSERR_INVALHANDLE;
  if (!HeaderUsable(header) || header->pbSrc == nullptr || header->pbDst == nullptr ||
      header->cbDstLength == 0)
    return MMSYSERR_INVALPARAM;
  if (s->prepared != nullptr) return MMSYSERR_ALLOCATED;
  s->prepared = header;
  s->preparedSrcLength = header->cbSrcLength;
  s->preparedDstLength = header->cbDstLength;
  header->fdwStatus = ACMSTREAMHEADER_STATUSF_PREPARED;
  header->cbSrcLengthUsed = 0;
  header->cbDstLengthUsed = 0;
  return MMSYSERR_NOERROR;
}

MMRESULT acmStreamConvert(HACMSTREAM handle, ACMSTREAMHEADER* header, DWORD flags) {
  auto s = Lookup(handle);
  if (!s) return MMSYSERR_INVALHANDLE;
  if (!HeaderUsable(header)) return MMSYSERR_INVALPARAM;
  if (s->prepared != header || (header->fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED) == 0)
    return ACMERR_UNPREPARED;
  // Zeroed before the length check, so that a call refused there reports nothing consumed or
  // produced.
  header->cbSrcLengthUsed = 0;
  header->cbDstLengthUsed = 0;
  if (header->cbSrcLength > s->preparedSrcLength || header->cbDstLength > s->preparedDstLength)
    return MMSYSERR_INVALPARAM;
  header->fdwStatus &= ~ACMSTREAMHEADER_STATUSF_DONE;

  const bool end = (flags & ACM_STREAMCONVERTF_END) != 0;
  // Output held back from an earlier call goes out first.
  std::vector<uint8_t> carried;
  // The swap leaves pending empty to collect this call's overflow while the older bytes are read
  // from carried. Otherwise Append would read from the vector it is growing.
  carried.swap(s->pending);
  AcmOutput out({header->pbDst, header->cbDstLength}, s->pending);
  if (!carried.empty()) out.Append(carried.data(), carried.size());
  size_t used = 0;
  bool ok = true;
  // Empty input without the end flag skips the converter; such a call only drains held-back
  // output.
  if (header->cbSrcLength > 0 || end)
    ok = s->converter->Convert({header->pbSrc, header->cbSrcLength}, end, out, used);
  size_t give = out.written();
  // The bytes go in front because pending may already hold overflow that was made after them.
  if (!ok && give > 0) {
    // A failed call reports nothing produced; what it made goes out with the next call.
    s->pending.insert(s->pending.begin(), header->pbDst, header->pbDst + give);
    give = 0;
  }
  header->cbSrcLengthUsed = static_cast<DWORD>(used);
  header->cbDstLengthUsed = static_cast<DWORD>(give);
  header->fdwStatus |= ACMSTREAMHEADER_STATUSF_DONE;
  return ok ? MMSYSERR_NOERROR : ACMERR_NOTPOSSIBLE;
}

MMRESULT acmStreamUnprepareHeader(HACMSTREAM handle, ACMSTREAMHEADER* header, DWORD /*flags*/) {
  auto s = Lookup(handle);
  if (!s) return MMSYSERR_INVALHANDLE;
  if (!HeaderUsable(header)) return MMSYSERR_INVALPARAM;
  if (s->prepared != header) return ACMERR_UNPREPARED;
  if (header->cbSrcLength != s->preparedSrcLength || header->cbDstLength != s->preparedDstLength)
    return MMSYSERR_INVALPARAM;
  s->prepared = nullptr;
  header->fdwStatus &= ~(ACMSTREAMHEADER_STATUSF_PREPARED | ACMSTREAMHEADER_STATUSF_DONE);
  return MMSYSERR_NOERROR;
}

MMRESULT acmStreamClose(HACMSTREAM handle, DWORD /*flags*/) {
  // Looked up first so that an unknown handle and a busy stream give different codes.
  if (!Lookup(handle)) return MMSYSERR_INVALHANDLE;
  // A stream with a prepared header stays open.
  if (!Table().RemoveIf(handle, [](const Stream& s) { return s.prepared == nullptr; })) return ACMERR_BUSY;
  return MMSYSERR_NOERROR;
}

}  // namespace platform
