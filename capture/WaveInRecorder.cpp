#include "capture/WaveInRecorder.h"

#include <cstring>

#include "platform/WaveIn.h"
#include "platform/Window.h"

using namespace platform;

WaveInRecorder::WaveInRecorder() = default;

WaveInRecorder::~WaveInRecorder() {
  if (IsRecording()) StopRecord();
  DestroyNotifyWindow();
  CloseMixer();
}

bool WaveInRecorder::IsRecording() const { return hWaveIn_ != 0; }

void WaveInRecorder::setGotDataHandler(GotDataHandler handler) {
  gotData_ = handler ? std::make_shared<const GotDataHandler>(std::move(handler)) : nullptr;
}

void WaveInRecorder::setDeviceLostHandler(DeviceLostHandler handler) {
  deviceLost_ = handler ? std::make_shared<const DeviceLostHandler>(std::move(handler)) : nullptr;
}

int32_t WaveInRecorder::DeviceCount() const { return static_cast<int32_t>(waveInGetNumDevs()); }

std::string WaveInRecorder::DeviceName(int32_t Index) const {
  WAVEINCAPS caps{};
  if (Index >= 0) waveInGetDevCaps(static_cast<uintptr_t>(Index), &caps, sizeof caps);
  return std::string(caps.szPname, strnlen(caps.szPname, sizeof caps.szPname));
}

bool WaveInRecorder::StartRecord(int32_t samplerate, int16_t Channels) {
  // Prepared buffers must not move; a second start while one runs would free them.
  if (IsRecording() || BufferCount_ < 1 || BufferSize_ < 0) return false;

  ring_ = std::vector<CaptureBuffer>(static_cast<size_t>(BufferCount_));
  CreateNotifyWindow();

  WAVEFORMATEX format{};
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = static_cast<WORD>(Channels);
  format.nSamplesPerSec = static_cast<DWORD>(samplerate);
  format.nBlockAlign = static_cast<WORD>(Channels * 16 / 8);
  format.nAvgBytesPerSec = format.nBlockAlign * static_cast<DWORD>(samplerate);
  format.wBitsPerSample = 16;
  format.cbSize = 0;

  if (waveInOpen(&hWaveIn_, static_cast<UINT>(SelectedDevice_), &format, hWnd_, 0,
                 CALLBACK_WINDOW) != MMSYSERR_NOERROR) {
    hWaveIn_ = 0;
    DestroyNotifyWindow();
    return false;
  }

  for (int32_t i = 0; i < BufferCount_; ++i) {
    CaptureBuffer& slot = ring_[size_t(i)];
    slot.samples.assign(static_cast<size_t>(BufferSize_ / 2), 0);
    slot.data = slot.samples.data();
    slot.header.lpData = reinterpret_cast<char*>(slot.data);
    // The array's own size: an odd BufferSize must not let the device write past it.
    slot.header.dwBufferLength = static_cast<DWORD>(slot.samples.size() * sizeof(int16_t));
    slot.header.dwUser = static_cast<uintptr_t>(i);
    if (waveInPrepareHeader(hWaveIn_, &slot.header, sizeof(WAVEHDR)) != MMSYSERR_NOERROR) {
      ReleaseDevice(i);
      return false;
    }
  }

  if (waveInStart(hWaveIn_) != MMSYSERR_NOERROR) {
    ReleaseDevice(BufferCount_);
    return false;
  }
  for (auto& slot : ring_) waveInAddBuffer(hWaveIn_, &slot.header, sizeof(WAVEHDR));
  return true;
}

// Undoes a start that failed after the open: unprepares slots preparedSlots - 1 .. 0, closes.
void WaveInRecorder::ReleaseDevice(int32_t preparedSlots) {
  for (int32_t i = preparedSlots - 1; i >= 0; --i)
    waveInUnprepareHeader(hWaveIn_, &ring_[size_t(i)].header, sizeof(WAVEHDR));
  waveInClose(hWaveIn_);
  hWaveIn_ = 0;
  DestroyNotifyWindow();
}

bool WaveInRecorder::StopRecord() {
  if (hWaveIn_ != 0) {
    waveInStop(hWaveIn_);
    waveInReset(hWaveIn_);
    for (auto& slot : ring_) waveInUnprepareHeader(hWaveIn_, &slot.header, sizeof(WAVEHDR));
    waveInClose(hWaveIn_);
    hWaveIn_ = 0;
  }
  DestroyNotifyWindow();
  return true;
}

void WaveInRecorder::CreateNotifyWindow() {
  hWnd_ = CreateWindowEx(0, "STATIC", "WAVE_IN_WINDOW", 0, 0, 0, 0, 0, 0, 0, AppInstance(), nullptr);
  hook_.sc_Subclass(hWnd_, 0,
                    [this](bool before, bool& handled, LRESULT& result, HWND hwnd, UINT msg,
                           WPARAM wParam, LPARAM lParam, int32_t& user) {
                      HandleWaveMessage(before, handled, result, hwnd, msg, wParam, lParam, user);
                    });
  if (hook_.RecordOf(hWnd_)) {
    hook_.AddHookMessage(hWnd_, MM_WIM_DATA, 2);
    hook_.AddHookMessage(hWnd_, MM_WIM_DEVICEERROR, 2);
  }
}

void WaveInRecorder::DestroyNotifyWindow() {
  if (hWnd_ != 0) {
    HWND window = hWnd_;
    hWnd_ = 0;
    if (hook_.RecordOf(window)) hook_.sc_UnSubclass(window);
    DestroyWindow(window);
  }
}

void WaveInRecorder::HandleWaveMessage(bool, bool&, LRESULT&, HWND, UINT msg, WPARAM wParam,
                                       LPARAM lParam, int32_t&) {
  if (msg == MM_WIM_DEVICEERROR) {
    if (static_cast<HWAVEIN>(wParam) == hWaveIn_ && deviceLost_) {
      auto handler = deviceLost_;
      (*handler)();
    }
    return;
  }
  if (msg != MM_WIM_DATA || lParam == 0) return;
  // Only a header of the current ring is taken; anything else is not ours to read.
  auto* header = reinterpret_cast<WAVEHDR*>(lParam);
  size_t k = 0;
  while (k < ring_.size() && &ring_[k].header != header) ++k;
  if (k == ring_.size()) return;
  WAVEHDR copy = ring_[k].header;
  const HWAVEIN device = hWaveIn_;
  if (gotData_) {
    auto handler = gotData_;
    std::vector<int16_t>& samples = ring_[k].samples;
    (*handler)(std::span<int16_t>(samples.data(), samples.size()),
               static_cast<int32_t>(copy.dwBytesRecorded));
  }
  // A handler that stopped the recording leaves a zero handle, which rejects the buffer; one
  // that also started a new recording has rebuilt the ring, which is not touched then.
  if (hWaveIn_ == device || hWaveIn_ == 0) {
    if (k < ring_.size()) waveInAddBuffer(hWaveIn_, &ring_[k].header, sizeof(WAVEHDR));
  }
}

// Mixer members: filled in with the mixer layer.
bool WaveInRecorder::SelectDevice(int32_t Index) {
  if (Index < 0 || Index > DeviceCount() - 1) return false;
  SelectedDevice_ = Index;
  return true;
}
void WaveInRecorder::CloseMixer() {}
int32_t WaveInRecorder::MixerLineCount() { return 0; }
std::string WaveInRecorder::MixerLineName(int32_t) { return {}; }
bool WaveInRecorder::SelectMixerLine(int32_t) { return false; }
int32_t WaveInRecorder::SelectedMixerLine() { return 0; }
int32_t WaveInRecorder::MixerLineType(int32_t) { return 0; }
int32_t WaveInRecorder::MixerLineVolume() { return 0; }
void WaveInRecorder::setMixerLineVolume(int32_t) {}
