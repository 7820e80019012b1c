/*
 * Turns a failure kind into what the user reads and what the system log gets. Of fills in title
 * and text, and the other makers start from its result, adjust it where the kind has words of its
 * own, and finish through Logged. Wording has to be complete before Logged runs, because the log
 * line is built from the fields as they stand then. The error is a plain value with no shared
 * state.
 */
#include "app/take/TakeError.h"

#include <QCoreApplication>

#include "platform/system/AppInfo.h"
#include "platform/system/EventLog.h"

namespace {

// The start checks speak under "提示"; device, line, write and codec failures under the program's
// title.
const char* const kNotice = QT_TRANSLATE_NOOP("TakeError", "提示");

// The user's text in the interface's language; the source texts are the Chinese ones.
std::string T(const char* text) { return QCoreApplication::translate("TakeError", text).toStdString(); }

}  // namespace

// FormatNotChosen and HookFailed leave here with an empty text, which FormatChooser and Hook fill
// in afterwards. Nothing is logged at this point.
TakeError TakeError::Of(TakeErrorKind kind, std::string detail) {
  TakeError e;
  e.kind = kind;
  e.detail = std::move(detail);
  e.title = T(kNotice);
  // Texts not wrapped in T read the same in every interface language.
  switch (kind) {
    case TakeErrorKind::None: e.title.clear(); break;
    case TakeErrorKind::NoOutputFile: e.text = T(QT_TRANSLATE_NOOP("TakeError", "没有指定输出文件!")); break;
    case TakeErrorKind::NoDeviceChosen: e.text = T(QT_TRANSLATE_NOOP("TakeError", "没有选择硬件设备!")); break;
    case TakeErrorKind::NoDeviceFound: e.text = T(QT_TRANSLATE_NOOP("TakeError", "没有找到录音设备!")); break;
    case TakeErrorKind::BadRate: e.text = T(QT_TRANSLATE_NOOP("TakeError", "取样率无效!")); break;
    case TakeErrorKind::OutputNotAFile: e.text = T(QT_TRANSLATE_NOOP("TakeError", "输出文件不是普通文件!")); break;
    case TakeErrorKind::OutputExists: e.text = T(QT_TRANSLATE_NOOP("TakeError", "输出文件已存在,没有覆盖。")); break;
    case TakeErrorKind::EncoderFailed: e.text = T(QT_TRANSLATE_NOOP("TakeError", "无法初始化编码器!")); break;
    case TakeErrorKind::DeviceFailed: e.text = T(QT_TRANSLATE_NOOP("TakeError", "不能启动录音功能!")); break;
    case TakeErrorKind::SameSources: e.text = T(QT_TRANSLATE_NOOP("TakeError", "第二个音源与第一个相同!")); break;
    case TakeErrorKind::SplitNeedsStereo: e.text = T(QT_TRANSLATE_NOOP("TakeError", "左右分开录制需要立体声!")); break;
    case TakeErrorKind::WriteFailed: e.text = "Write error (no disk space left?)!"; break;
    case TakeErrorKind::ConvertFailed: e.text = "Conversion error!"; break;
    case TakeErrorKind::DeviceLost: e.text = T(QT_TRANSLATE_NOOP("TakeError", "录音设备已断开!")); break;
    case TakeErrorKind::SecondSourceLost: e.text = T(QT_TRANSLATE_NOOP("TakeError", "第二个音源已断开, 录音继续!")); break;
    case TakeErrorKind::DeviceNotSelected: e.text = "Couldn't select device!"; break;
    case TakeErrorKind::LineNotSelected: e.text = "Couldn't select mixer line!"; break;
    case TakeErrorKind::StillWriting: e.text = T(QT_TRANSLATE_NOOP("TakeError", "上一段录音还在写入文件, 请稍后再开始。")); break;
    case TakeErrorKind::FormatNotChosen:
    case TakeErrorKind::HookFailed: break;  // their own words
  }
  // The notice title set above stands unless the kind is listed here, so a new device, line, write
  // or codec kind must be added to this list as well as to the switch above.
  switch (kind) {
    case TakeErrorKind::WriteFailed:
    case TakeErrorKind::ConvertFailed:
    case TakeErrorKind::DeviceLost:
    case TakeErrorKind::SecondSourceLost:
    case TakeErrorKind::DeviceNotSelected:
    case TakeErrorKind::LineNotSelected:
    case TakeErrorKind::FormatNotChosen:
      e.title = platform::AppTitle();
      break;
    default:
      break;
  }
  return e;
}

TakeError TakeError::Raise(TakeErrorKind kind, std::string detail) { return Of(kind, std::move(detail)).Logged(); }

// Library words "disk full" and asked "write a.wav" give the detail "disk full; write a.wav"; if
// either is empty, the other stands alone without the separator. Both paths end in the string
// overload, which does the logging, so one line is written.
TakeError TakeError::Raise(TakeErrorKind kind, const platform::ErrorDetail& library, const std::string& asked) {
  const std::string words = library.ToString();
  if (words.empty()) return Raise(kind, asked);
  return Raise(kind, asked.empty() ? words : words + "; " + asked);
}

TakeError TakeError::FormatChooser(const std::string& words, std::string detail) {
  TakeError e = Of(TakeErrorKind::FormatNotChosen, std::move(detail));
  e.text = words;
  return e.Logged();
}

// With where "WaveInRecorder.sc_Subclass" and words "Refused", the detail is
// "WaveInRecorder.sc_Subclass: Refused", the text "Refused." and the title "Error in
// WaveInRecorder.sc_Subclass".
TakeError TakeError::Hook(const std::string& where, const std::string& words) {
  TakeError e = Of(TakeErrorKind::HookFailed, where + ": " + words);
  e.text = words + ".";
  e.title = "Error in " + where;
  return e.Logged();
}

// Each call writes another log line, so call it on an error from Of, not on one from Raise,
// FormatChooser or Hook, which is logged already.
TakeError TakeError::Logged() const {
  platform::ReportEvent(platform::EventLogType::Error, LogText());
  return *this;
}

platform::UINT TakeError::Icon() const {
  return kind == TakeErrorKind::HookFailed ? platform::MB_ICONWARNING : platform::MB_ICONEXCLAMATION;
}

std::string TakeError::FullText() const {
  if (detail.empty()) return text;
  return text + "\n  " + detail;
}

// DeviceLost with detail "code 5" logs its text followed by " (code 5)"; without a detail the text
// stands alone.
std::string TakeError::LogText() const {
  // The hook's line names its owner and routine first, as its detail does.
  if (kind == TakeErrorKind::HookFailed || detail.empty()) return kind == TakeErrorKind::HookFailed ? detail : text;
  return text + " (" + detail + ")";
}
