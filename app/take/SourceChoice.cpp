/*
 * Picks capture devices for a take and names the second one. The numbers handed out are positions
 * in a device list, so they mean something only against that list; MicAndSystemSources and
 * SecondSourceLabel each fetch the current one.
 */
#include "app/take/SourceChoice.h"

#include <QCoreApplication>

#include "capture/WaveInRecorder.h"
#include "platform/audio/AlsaDevices.h"

std::optional<SourcePairChoice> MicAndSystemSources() {
  const auto devices = platform::alsa::CurrentCaptureDevices();
  SourcePairChoice pair;
  for (size_t i = 0; i < devices.size(); ++i) {
    const auto& d = devices[i];
    if (!d.server || d.serverSource.empty()) continue;
    // The -1 doubles as "not found yet", so the first match wins for each half of the pair.
    if (d.serverDefault && !d.monitor && pair.first < 0) pair.first = static_cast<int32_t>(i);
    if (d.defaultSinkMonitor && pair.second < 0) pair.second = static_cast<int32_t>(i);
  }
  if (pair.first < 0 || pair.second < 0) return std::nullopt;
  return pair;
}

int32_t DefaultDevice(const WaveInRecorder& recorder) {
  const int32_t count = recorder.DeviceCount();
  for (int32_t i = 0; i < count; ++i)
    if (recorder.DeviceName(i) == "Default device") return i;
  return count > 0 ? 0 : -1;
}

std::string SecondSourceLabel(int32_t device, const std::string& name) {
  const auto devices = platform::alsa::CurrentCaptureDevices();
  // The list is fetched afresh here, so the number is checked against its size before use.
  if (device >= 0 && static_cast<size_t>(device) < devices.size() && devices[size_t(device)].defaultSinkMonitor)
    return QCoreApplication::translate("SourceChoice", "系统声音").toStdString();
  return name;
}
