#pragma once
// The capture engine: records signed 16-bit PCM from one wave-input device through a ring of
// buffers and raises GotData for every buffer the device has filled, on the thread that
// started the recording. Also lists and selects devices and works the selected device's mixer.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "capture/MessageHook.h"
#include "platform/audio/WaveIn.h"
#include "platform/system/Clock.h"
#include "platform/system/ErrorDetail.h"
#include "platform/system/WinTypes.h"

class WaveInRecorder {
 public:
  // intBuffer: the ring slot's own array (BufferSize / 2 samples), valid until the handler
  // returns; lngLen: bytes recorded into it.
  using GotDataHandler = std::function<void(std::span<int16_t> intBuffer, int32_t lngLen)>;
  using DeviceLostHandler = std::function<void()>;

  WaveInRecorder();
  ~WaveInRecorder();
  WaveInRecorder(const WaveInRecorder&) = delete;
  WaveInRecorder& operator=(const WaveInRecorder&) = delete;

  bool IsRecording() const;
  bool StopRecord();
  bool StartRecord(int32_t samplerate, int16_t Channels);

  int32_t BufferCount() const { return BufferCount_; }
  void setBufferCount(int32_t value) { BufferCount_ = value; }
  static constexpr int32_t kDefaultBufferSize = 10240;
  int32_t BufferSize() const { return BufferSize_; }
  void setBufferSize(int32_t value) { BufferSize_ = value; }

  int32_t DeviceCount() const;
  std::string DeviceName(int32_t Index) const;
  bool SelectDevice(int32_t Index);
  int32_t SelectedDevice() const { return SelectedDevice_; }

  int32_t MixerLineCount();
  std::string MixerLineName(int32_t Index);
  bool SelectMixerLine(int32_t Index);
  int32_t SelectedMixerLine();
  int32_t MixerLineType(int32_t Index);
  int32_t MixerLineVolume();
  void setMixerLineVolume(int32_t value);

  void setGotDataHandler(GotDataHandler handler);
  // Raised on the recording thread after the last captured buffer was delivered, when the
  // device fails during a recording. The engine stays in the recording state (IsRecording)
  // until StopRecord, but no further data arrives.
  void setDeviceLostHandler(DeviceLostHandler handler);
  // The device's own error code of the last loss (a negative ALSA or sound-server code), and what
  // the device said then (its library's call, code and words); read by the device-lost handler,
  // while the device is still open.
  int32_t DeviceErrorCode() const { return deviceErrorCode_; }
  platform::ErrorDetail DeviceErrorDetail() const;
  // Refusals of the engine's message hook ("WaveInRecorder.sc_Subclass" and its words); without a
  // handler they are logged.
  void setHookErrorHandler(capture::MessageHook::ErrorHandler handler) { hook_.setErrorHandler(std::move(handler)); }

  // While GotData runs: when the device captured the block's first frame, by the device's own
  // clock; nothing when the device has not told its clock yet.
  std::optional<platform::SteadyClock::time_point> BlockCaptureTime() const;
  // While GotData runs: the place of the block's first frame in the device's stream, counted with
  // what the device lost (as WaveInGap::atFrame counts).
  uint64_t BlockPosition() const { return blockPosition_; }
  // The frame of the stream the device captured at `time`, by its own clock; nothing when the
  // device has not told its clock yet.
  std::optional<uint64_t> FrameCapturedAt(platform::SteadyClock::time_point time) const;

  // The open device and the notification window of the running recording (0 when none).
  platform::HWAVEIN DeviceHandle() const { return hWaveIn_; }
  platform::HWND NotifyWindow() const { return hWnd_; }
  platform::HMIXER MixerHandle() const { return hMixer_; }
  // Input the device lost since the last call (none when not recording), in order.
  std::vector<platform::WaveInGap> NewGaps() const;
  const capture::MessageHook& Hook() const { return hook_; }

 private:
  struct CaptureBuffer {
    platform::WAVEHDR header{};
    std::vector<int16_t> samples;
    int16_t* data = nullptr;
  };

  void CreateNotifyWindow();
  void DestroyNotifyWindow();
  void HandleWaveMessage(bool before, bool& handled, platform::LRESULT& result, platform::HWND hwnd,
                         platform::UINT msg, platform::WPARAM wParam, platform::LPARAM lParam,
                         int32_t& user);
  void ReleaseDevice(int32_t preparedSlots);
  // Frees the ring once no recording runs and no handler holds one of its arrays.
  void ReleaseRing();
  void CloseMixer();
  // The running recording's clock, once its device has told it.
  std::optional<platform::WaveInClockPoint> DeviceClock() const;

  // Mixer helpers.
  bool FindRecordingDestination(platform::MIXERLINE& destination);
  bool SourceLine(int32_t index, platform::MIXERLINE& line);
  bool MuxControl(platform::MIXERCONTROL& control);
  bool VolumeControl(platform::MIXERLINE& line, platform::MIXERCONTROL& control);
  std::vector<platform::MIXERCONTROLDETAILS_BOOLEAN> MuxValues(const platform::MIXERCONTROL& control);
  bool SetRecordSource(int32_t item);
  int32_t GetRecordSource();

  int32_t SelectedDevice_ = -1;
  int32_t BufferCount_ = 5;
  int32_t BufferSize_ = kDefaultBufferSize;
  platform::HWAVEIN hWaveIn_ = 0;
  platform::HMIXER hMixer_ = 0;
  platform::HWND hWnd_ = 0;
  std::vector<CaptureBuffer> ring_;
  int32_t delivering_ = 0;  // handler calls under way
  int32_t deviceErrorCode_ = 0;
  std::optional<platform::ErrorDetail> deviceErrorDetail_;
  int32_t rate_ = 0;            // of the running recording
  uint64_t blockPosition_ = 0;  // in the device's stream, of the block being delivered
  // False once destroyed: a handler may end the recorder's life (the window unloads while a box it
  // showed runs the event loop), and the delivery must not touch it afterwards.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  capture::MessageHook hook_{"WaveInRecorder"};
  // Shared so that a handler replaced from inside itself finishes its call.
  std::shared_ptr<const GotDataHandler> gotData_;
  std::shared_ptr<const DeviceLostHandler> deviceLost_;
};
