/*
 * Declares the integer handles, plain records and constants that callers and the platform services
 * exchange. Records hold bare pointers and sizes and free nothing themselves. The handle names are
 * aliases of integer types, so the compiler does not notice when one kind is passed for another.
 * The code that runs is small: MakeWndProc wraps a window procedure for sharing, and MakePCMFormat
 * fills a consistent PCM format record.
 */
#pragma once
// Records, handle types and constants of the desktop audio and window services, in the shape
// the recorder's classes use them. Layouts are native (64-bit pointers); sizes are passed as
// sizeof wherever a call takes a record size.
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>

namespace platform {

using UINT = uint32_t;
using DWORD = uint32_t;
using WORD = uint16_t;
using BOOL = int32_t;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
using MMRESULT = uint32_t;
using COLORREF = uint32_t;

// Window handles are never reused within a process, so a late message for a destroyed window
// can always be recognised and discarded.
using HWND = uintptr_t;
using HWAVEIN = uintptr_t;
using HMIXER = uintptr_t;
using HACMSTREAM = uintptr_t;
using HINSTANCE = uintptr_t;
// Drawing: a device context names a picture box's image; brushes live in a handle table.
using HDC = uintptr_t;
using HGDIOBJ = uintptr_t;
using HBRUSH = HGDIOBJ;

// Coordinates are signed, so a rectangle may start left of or above the origin. Width is right
// minus left: 10 and 110 give 100.
struct RECT {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
};

struct POINT {
  int32_t x;
  int32_t y;
};

using WindowProcFn = std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)>;
// Shared so that a procedure replaced while it runs stays alive until it returns.
using WNDPROC = std::shared_ptr<const WindowProcFn>;
// Each call makes a new object, so two procedures built from the same function still differ as
// WNDPROC pointers. Keep the returned pointer if it has to be compared or put back later.
inline WNDPROC MakeWndProc(WindowProcFn fn) { return std::make_shared<const WindowProcFn>(std::move(fn)); }

// Result codes
constexpr MMRESULT MMSYSERR_NOERROR = 0;
constexpr MMRESULT MMSYSERR_ERROR = 1;
constexpr MMRESULT MMSYSERR_BADDEVICEID = 2;
constexpr MMRESULT MMSYSERR_NOTENABLED = 3;
constexpr MMRESULT MMSYSERR_ALLOCATED = 4;
constexpr MMRESULT MMSYSERR_INVALHANDLE = 5;
constexpr MMRESULT MMSYSERR_NODRIVER = 6;
constexpr MMRESULT MMSYSERR_NOMEM = 7;
constexpr MMRESULT MMSYSERR_NOTSUPPORTED = 8;
constexpr MMRESULT MMSYSERR_INVALFLAG = 10;
constexpr MMRESULT MMSYSERR_INVALPARAM = 11;
// Wave codes start at 32, compression codes at 512 and mixer codes at 1024, so an MMRESULT value
// names one cause whichever group it comes from.
constexpr MMRESULT WAVERR_BADFORMAT = 32;
constexpr MMRESULT WAVERR_STILLPLAYING = 33;
constexpr MMRESULT WAVERR_UNPREPARED = 34;
constexpr MMRESULT MIXERR_INVALLINE = 1024;
constexpr MMRESULT MIXERR_INVALCONTROL = 1025;
constexpr MMRESULT MIXERR_INVALVALUE = 1026;
constexpr MMRESULT ACMERR_NOTPOSSIBLE = 512;
constexpr MMRESULT ACMERR_BUSY = 513;
constexpr MMRESULT ACMERR_UNPREPARED = 514;
constexpr MMRESULT ACMERR_CANCELED = 515;

// Window messages
constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_NCDESTROY = 0x0082;
constexpr UINT WM_SYSCOMMAND = 0x0112;
// Private messages count up from here: MM_WIM_DEVICEERROR below is 0x400 + 0x3C1 = 0x7C1, clear of
// MM_WIM_DATA at 0x3C0.
constexpr UINT WM_USER = 0x0400;
// Typed WPARAM because a WM_SYSCOMMAND message carries the command in its wParam.
constexpr WPARAM SC_MINIMIZE = 0xF020;
constexpr WPARAM SC_RESTORE = 0xF120;
constexpr int GWL_WNDPROC = -4;

// Wave input
constexpr UINT MM_WIM_OPEN = 0x3BE;
constexpr UINT MM_WIM_CLOSE = 0x3BF;
constexpr UINT MM_WIM_DATA = 0x3C0;
// Posted by the wave-input layer when the device fails for good (lParam: the ALSA error code);
// it follows every buffer that was filled before the failure.
constexpr UINT MM_WIM_DEVICEERROR = WM_USER + 0x3C1;
// Stands for the default device. Real device numbers count up from 0, so the all-ones value stays
// out of their way; read as a signed int it is -1.
constexpr UINT WAVE_MAPPER = 0xFFFFFFFFu;
constexpr DWORD CALLBACK_WINDOW = 0x00010000;
constexpr WORD WAVE_FORMAT_PCM = 1;
constexpr WORD WAVE_FORMAT_IEEE_FLOAT = 3;

// These are separate bits of dwFlags and can be set together, so test them with & and not with ==.
// A header that is prepared and queued holds 0x12.
constexpr DWORD WHDR_DONE = 0x00000001;
constexpr DWORD WHDR_PREPARED = 0x00000002;
constexpr DWORD WHDR_INQUEUE = 0x00000010;

#pragma pack(push, 1)
// The audio format record: 18 bytes, then cbSize extra bytes.
struct WAVEFORMATEX {
  // The fields add up to 18 bytes. Without the packing, the 4-byte alignment of the DWORD fields
  // would round the record up to 20 and the assertion below would fail.
  WORD wFormatTag;
  WORD nChannels;
  DWORD nSamplesPerSec;
  DWORD nAvgBytesPerSec;
  // Bytes in one sample frame, counting all channels; buffer lengths for PCM should be a multiple
  // of it.
  WORD nBlockAlign;
  WORD wBitsPerSample;
  // Assigning the record copies only its 18 bytes. A format with extra data takes 18 + cbSize
  // bytes and has to be copied as a block of that length.
  WORD cbSize;
};
#pragma pack(pop)
static_assert(sizeof(WAVEFORMATEX) == 18);

// The record does not own lpData, so copying a header shares the buffer, which must stay alive as
// long as any copy is in use.
struct WAVEHDR {
  char* lpData;
  DWORD dwBufferLength;
  // The filled part of the buffer, which can be shorter than dwBufferLength, so readers go by this
  // count.
  DWORD dwBytesRecorded;
  uintptr_t dwUser;
  DWORD dwFlags;
  DWORD dwLoops;
  WAVEHDR* lpNext;
  uintptr_t reserved;
};

struct WAVEINCAPS {
  WORD wMid;
  WORD wPid;
  UINT vDriverVersion;
  // The same length as MAXPNAMELEN further down: 31 bytes of name and a terminating null.
  char szPname[32];
  DWORD dwFormats;
  WORD wChannels;
  WORD wReserved1;
};

// Mixer
constexpr DWORD MIXER_OBJECTF_HANDLE = 0x80000000u;
constexpr DWORD MIXER_OBJECTF_MIXER = 0x00000000u;
constexpr DWORD MIXER_OBJECTF_HMIXER = MIXER_OBJECTF_HANDLE | MIXER_OBJECTF_MIXER;
constexpr DWORD MIXER_OBJECTF_WAVEIN = 0x20000000u;
// The top bit says the object is given by handle, the other bits which kind it is: 0x80000000 |
// 0x20000000 = 0xA0000000. As MIXER_OBJECTF_MIXER is 0, it cannot be found with &, and
// MIXER_OBJECTF_HMIXER equals MIXER_OBJECTF_HANDLE.
constexpr DWORD MIXER_OBJECTF_HWAVEIN = MIXER_OBJECTF_HANDLE | MIXER_OBJECTF_WAVEIN;

// These four are numbers, not bits: 0x3 for the component type is also 0x1 | 0x2, so compare for
// equality.
constexpr DWORD MIXER_GETLINEINFOF_DESTINATION = 0x0;
constexpr DWORD MIXER_GETLINEINFOF_SOURCE = 0x1;
constexpr DWORD MIXER_GETLINEINFOF_LINEID = 0x2;
constexpr DWORD MIXER_GETLINEINFOF_COMPONENTTYPE = 0x3;
constexpr DWORD MIXER_GETLINECONTROLSF_ALL = 0x0;
constexpr DWORD MIXER_GETLINECONTROLSF_ONEBYID = 0x1;
constexpr DWORD MIXER_GETLINECONTROLSF_ONEBYTYPE = 0x2;
constexpr DWORD MIXER_GETCONTROLDETAILSF_VALUE = 0x0;
constexpr DWORD MIXER_GETCONTROLDETAILSF_LISTTEXT = 0x1;
constexpr DWORD MIXER_SETCONTROLDETAILSF_VALUE = 0x0;

constexpr DWORD MIXERLINE_COMPONENTTYPE_DST_UNDEFINED = 0;
constexpr DWORD MIXERLINE_COMPONENTTYPE_DST_WAVEIN = 7;
// Source types start here, so a comparison with this value separates them from destinations. It
// equals MIXERLINE_COMPONENTTYPE_SRC_UNDEFINED, and a switch with a case for both would not
// compile.
constexpr DWORD MIXERLINE_COMPONENTTYPE_SRC_FIRST = 0x1000;
constexpr DWORD MIXERLINE_COMPONENTTYPE_SRC_UNDEFINED = 0x1000;
constexpr DWORD MIXERLINE_COMPONENTTYPE_SRC_DIGITAL = 0x1001;
constexpr DWORD MIXERLINE_COMPONENTTYPE_SRC_LINE = 0x1002;
constexpr DWORD MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE = 0x1003;
constexpr DWORD MIXERLINE_COMPONENTTYPE_SRC_SYNTHESIZER = 0x1004;
constexpr DWORD MIXERLINE_COMPONENTTYPE_SRC_COMPACTDISC = 0x1005;
constexpr DWORD MIXERLINE_COMPONENTTYPE_SRC_TELEPHONE = 0x1006;
constexpr DWORD MIXERLINE_COMPONENTTYPE_SRC_PCSPEAKER = 0x1007;
constexpr DWORD MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT = 0x1008;
constexpr DWORD MIXERLINE_COMPONENTTYPE_SRC_AUXILIARY = 0x1009;
constexpr DWORD MIXERLINE_COMPONENTTYPE_SRC_ANALOG = 0x100A;

constexpr DWORD MIXERCONTROL_CONTROLTYPE_MUX = 0x70010001u;
constexpr DWORD MIXERCONTROL_CONTROLTYPE_VOLUME = 0x50030001u;

// The sizes include the terminating null, so a short name holds at most 15 bytes.
constexpr int MIXER_SHORT_NAME_CHARS = 16;
constexpr int MIXER_LONG_NAME_CHARS = 64;
constexpr int MAXPNAMELEN = 32;

struct MIXERCAPS {
  WORD wMid;
  WORD wPid;
  UINT vDriverVersion;
  char szPname[MAXPNAMELEN];
  DWORD fdwSupport;
  DWORD cDestinations;
};

struct MIXERLINE {
  DWORD cbStruct;
  DWORD dwDestination;
  DWORD dwSource;
  DWORD dwLineID;
  DWORD fdwLine;
  uintptr_t dwUser;
  DWORD dwComponentType;
  DWORD cChannels;
  DWORD cConnections;
  // Tells the caller how many MIXERCONTROL entries to provide when asking for the controls of this
  // line.
  DWORD cControls;
  char szShortName[MIXER_SHORT_NAME_CHARS];
  char szName[MIXER_LONG_NAME_CHARS];
  // Describes the device behind the line with the same id, version and name fields as WAVEINCAPS,
  // so a line can be matched to a wave-input device.
  struct {
    DWORD dwType;
    DWORD dwDeviceID;
    WORD wMid;
    WORD wPid;
    UINT vDriverVersion;
    char szPname[MAXPNAMELEN];
  } Target;
};

struct MIXERCONTROL {
  DWORD cbStruct;
  DWORD dwControlID;
  DWORD dwControlType;
  DWORD fdwControl;
  DWORD cMultipleItems;
  char szShortName[MIXER_SHORT_NAME_CHARS];
  char szName[MIXER_LONG_NAME_CHARS];
  // The views share the same 24 bytes, and the control type decides which one applies. A volume
  // uses the unsigned view; the bits of a signed -1 would stand for 4294967295 there.
  union {
    struct { int32_t lMinimum; int32_t lMaximum; } s;
    struct { DWORD dwMinimum; DWORD dwMaximum; } u;
    DWORD dwReserved[6];
  } Bounds;
  union {
    DWORD cSteps;
    DWORD cbCustomData;
    DWORD dwReserved[6];
  } Metrics;
};

struct MIXERLINECONTROLS {
  DWORD cbStruct;
  DWORD dwLineID;
  // The two names share storage, so the request flag decides the meaning:
  // MIXER_GETLINECONTROLSF_ONEBYID goes with dwControlID, MIXER_GETLINECONTROLSF_ONEBYTYPE with
  // dwControlType.
  union {
    DWORD dwControlID;
    DWORD dwControlType;
  };
  DWORD cControls;
  // The size of one entry, not of the array. With sizeof(MIXERCONTROL) at 148, three controls need
  // 444 bytes at pamxctrl.
  DWORD cbmxctrl;
  MIXERCONTROL* pamxctrl;
};

struct MIXERCONTROLDETAILS {
  DWORD cbStruct;
  DWORD dwControlID;
  DWORD cChannels;
  // HWND takes 8 bytes here and cMultipleItems covers only 4 of them, so setting the count to 0
  // does not clear the whole union.
  union {
    HWND hwndOwner;
    DWORD cMultipleItems;
  };
  // The size of one element at paDetails: two channels of MIXERCONTROLDETAILS_UNSIGNED mean 4 here
  // and 8 bytes of data.
  DWORD cbDetails;
  void* paDetails;
};

struct MIXERCONTROLDETAILS_UNSIGNED { DWORD dwValue; };
struct MIXERCONTROLDETAILS_BOOLEAN { int32_t fValue; };

// Audio compression manager
constexpr DWORD ACM_STREAMSIZEF_SOURCE = 0x0;
// The flag says which side the given length belongs to; the size asked for is that of the other
// side.
constexpr DWORD ACM_STREAMSIZEF_DESTINATION = 0x1;
constexpr DWORD ACM_STREAMCONVERTF_BLOCKALIGN = 0x4;
// Start and end are separate bits, so a stream converted in a single call can carry both, 0x30.
constexpr DWORD ACM_STREAMCONVERTF_START = 0x10;
constexpr DWORD ACM_STREAMCONVERTF_END = 0x20;
// These belong in fdwStatus of ACMSTREAMHEADER and differ from the WHDR_ bits: done is 0x00010000
// here but 0x00000001 there.
constexpr DWORD ACMSTREAMHEADER_STATUSF_DONE = 0x00010000;
constexpr DWORD ACMSTREAMHEADER_STATUSF_PREPARED = 0x00020000;
constexpr DWORD ACMSTREAMHEADER_STATUSF_INQUEUE = 0x00100000;
// Has the same value as ACMSTREAMHEADER_STATUSF_INQUEUE but belongs in fdwEnum; the field gives
// the number its meaning.
constexpr DWORD ACM_FORMATENUMF_CONVERT = 0x00100000;
constexpr int ACMFORMATTAGDETAILS_FORMATTAG_CHARS = 48;
constexpr int ACMFORMATDETAILS_FORMAT_CHARS = 128;

struct ACMSTREAMHEADER {
  DWORD cbStruct;
  DWORD fdwStatus;
  uintptr_t dwUser;
  uint8_t* pbSrc;
  DWORD cbSrcLength;
  // A conversion may take less than it was given. If 960 of 1000 bytes were used, the last 40 have
  // to be offered again in front of the next data.
  DWORD cbSrcLengthUsed;
  uintptr_t dwSrcUser;
  uint8_t* pbDst;
  DWORD cbDstLength;
  // Only this many bytes at pbDst are valid output; cbDstLength is just the room.
  DWORD cbDstLengthUsed;
  uintptr_t dwDstUser;
  DWORD dwReservedDriver[10];
};

struct ACMFORMATCHOOSEA {
  DWORD cbStruct;
  DWORD fdwStyle;
  HWND hwndOwner;
  WAVEFORMATEX* pwfx;
  // The room at pwfx in bytes. It must cover the extra bytes of the chosen format too, so
  // sizeof(WAVEFORMATEX) is enough only when cbSize is 0.
  DWORD cbwfx;
  const char* pszTitle;
  char szFormatTag[ACMFORMATTAGDETAILS_FORMATTAG_CHARS];
  char szFormat[ACMFORMATDETAILS_FORMAT_CHARS];
  char* pszName;
  DWORD cchName;
  DWORD fdwEnum;
  // With ACM_FORMATENUMF_CONVERT in fdwEnum, this is the source format that the offered choices
  // must be convertible from.
  WAVEFORMATEX* pwfxEnum;
  HINSTANCE hInstance;
  const char* pszTemplateName;
  intptr_t lCustData;
  void* pfnHook;
};

// Files
using HANDLE = intptr_t;
// A failed open gives -1 and not 0, so testing a handle for zero does not detect it.
constexpr HANDLE INVALID_HANDLE_VALUE = -1;
constexpr DWORD GENERIC_READ = 0x80000000u;
constexpr DWORD GENERIC_WRITE = 0x40000000u;
constexpr DWORD FILE_SHARE_READ = 0x1;
constexpr DWORD FILE_SHARE_WRITE = 0x2;
// Dispositions are choices, not flags: CREATE_NEW | CREATE_ALWAYS would be 3, which is
// OPEN_EXISTING.
constexpr DWORD CREATE_NEW = 1;
constexpr DWORD CREATE_ALWAYS = 2;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD OPEN_ALWAYS = 4;
constexpr DWORD TRUNCATE_EXISTING = 5;
constexpr DWORD FILE_BEGIN = 0;
constexpr DWORD FILE_CURRENT = 1;
constexpr DWORD FILE_END = 2;
constexpr DWORD INVALID_SET_FILE_POINTER = 0xFFFFFFFFu;
constexpr DWORD INVALID_FILE_SIZE = 0xFFFFFFFFu;
constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_HANDLE_DISK_FULL = 39;
constexpr DWORD ERROR_FILE_EXISTS = 80;
constexpr DWORD ERROR_DISK_FULL = 112;
// SetFilePointer also reports this for an unknown method, and the file services use it for EINVAL
// in general.
constexpr DWORD ERROR_NEGATIVE_SEEK = 131;

// Wave format tags beyond PCM
constexpr WORD WAVE_FORMAT_ADPCM = 0x0002;
constexpr WORD WAVE_FORMAT_ALAW = 0x0006;
constexpr WORD WAVE_FORMAT_MULAW = 0x0007;
constexpr WORD WAVE_FORMAT_IMA_ADPCM = 0x0011;
constexpr WORD WAVE_FORMAT_GSM610 = 0x0031;
constexpr WORD WAVE_FORMAT_MPEG = 0x0050;
constexpr WORD WAVE_FORMAT_MPEGLAYER3 = 0x0055;

// Message boxes
constexpr UINT MB_OK = 0x00000000;
constexpr UINT MB_YESNO = 0x00000004;
// The icon is added to a button choice: MB_YESNO | MB_ICONQUESTION is 0x24.
constexpr UINT MB_ICONQUESTION = 0x00000020;
// Icons form a numbered field, not single bits: 0x30 is also question 0x20 plus error 0x10. Mask
// with 0xF0 and compare the result.
constexpr UINT MB_ICONEXCLAMATION = 0x00000030;
constexpr UINT MB_ICONWARNING = 0x00000030;
constexpr UINT MB_ICONINFORMATION = 0x00000040;
constexpr UINT MB_ICONERROR = 0x00000010;
// Answers start at 1, so 0 names no button.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// PCM record: block align = bits / 8 x channels (nearest), bytes per second = block align x rate.
inline WAVEFORMATEX MakePCMFormat(int32_t rate, int16_t channels, int16_t bits) {
  WAVEFORMATEX f{};
  f.wFormatTag = WAVE_FORMAT_PCM;
  f.nChannels = static_cast<WORD>(channels);
  f.nSamplesPerSec = static_cast<DWORD>(rate);
  // 16-bit stereo gives 16 / 8.0 * 2 = 4. The division is done in floating point so that 12-bit
  // stereo gives 3 and not 2; exact halves go to the even number in the default rounding mode, so
  // 12-bit mono, 1.5, gives 2.
  f.nBlockAlign = static_cast<WORD>(std::nearbyint(bits / 8.0 * channels));
  // Uses the rounded block align set just above, so the two fields always agree: 4 x 44100 =
  // 176400.
  f.nAvgBytesPerSec = static_cast<DWORD>(f.nBlockAlign) * static_cast<DWORD>(rate);
  f.wBitsPerSample = static_cast<WORD>(bits);
  f.cbSize = 0;
  return f;
}

}  // namespace platform
