#include "app/take/TakeError.h"

#include "platform/system/AppInfo.h"

namespace {

// The start checks speak under "提示"; device, write and codec failures under the program's title.
constexpr char kNotice[] = "提示";

}  // namespace

TakeError TakeError::Of(TakeErrorKind kind, std::string detail) {
  TakeError e;
  e.kind = kind;
  e.detail = std::move(detail);
  e.title = kNotice;
  switch (kind) {
    case TakeErrorKind::None: e.title.clear(); break;
    case TakeErrorKind::NoOutputFile: e.text = "没有指定输出文件!"; break;
    case TakeErrorKind::NoDeviceChosen: e.text = "没有选择硬件设备!"; break;
    case TakeErrorKind::NoDeviceFound: e.text = "没有找到录音设备!"; break;
    case TakeErrorKind::BadRate: e.text = "取样率无效!"; break;
    case TakeErrorKind::OutputNotAFile: e.text = "输出文件不是普通文件!"; break;
    case TakeErrorKind::OutputExists: e.text = "输出文件已存在,没有覆盖。"; break;
    case TakeErrorKind::EncoderFailed: e.text = "无法初始化编码器!"; break;
    case TakeErrorKind::DeviceFailed: e.text = "不能启动录音功能!"; break;
    case TakeErrorKind::SameSources: e.text = "第二个音源与第一个相同!"; break;
    case TakeErrorKind::SplitNeedsStereo: e.text = "左右分开录制需要立体声!"; break;
    case TakeErrorKind::WriteFailed:
      e.text = "Write error (no disk space left?)!";
      e.title = platform::AppTitle();
      break;
    case TakeErrorKind::ConvertFailed:
      e.text = "Conversion error!";
      e.title = platform::AppTitle();
      break;
    case TakeErrorKind::DeviceLost:
      e.text = "录音设备已断开!";
      e.title = platform::AppTitle();
      break;
  }
  return e;
}

bool TakeError::FromLibrary() const {
  switch (kind) {
    case TakeErrorKind::EncoderFailed:
    case TakeErrorKind::DeviceFailed:
    case TakeErrorKind::WriteFailed:
    case TakeErrorKind::ConvertFailed:
    case TakeErrorKind::DeviceLost:
      return true;
    default:
      return false;
  }
}

std::string TakeError::FullText() const {
  if (detail.empty()) return text;
  return text + "\n" + detail;
}
