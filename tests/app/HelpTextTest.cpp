// The help document says what the window does.
#include <gtest/gtest.h>

#include <string>

#include "tests/common/TestSupport.h"

namespace {

std::string HelpText() {
  const auto bytes = testing_support::ReadFileBytes(testing_support::SourceDir() / ".." / "help" / "help.html");
  return std::string(bytes.begin(), bytes.end());
}

TEST(HelpText, ExplainsWhatTheWindowDoes) {
  const std::string help = HelpText();
  ASSERT_GT(help.size(), 2000u);
  // Every message the window shows at the start or while recording is explained.
  for (const char* message :
       {"没有指定输出文件!", "没有选择硬件设备!", "取样率无效!", "无法初始化编码器!",
        "不能启动录音功能!", "输出文件不是普通文件!", "Write error (no disk space left?)!",
        "没有找到录音设备!", "Conversion error!", "录音中有 N 处中断", "录音设备已断开!",
        "第二个音源已断开, 录音继续!", "上一段录音还在写入文件, 请稍后再开始。"})
    EXPECT_NE(help.find(message), std::string::npos) << message;
  // What the window does, where it differs from what a user might guess.
  for (const char* statement : {
           "先问是否覆盖",                                    // a second take asks first
           "不再重复询问",                                    // not twice after Save As
           "只有格式“MPEG Layer-3 - 56 kBit/s, 22,050 Hz, Stereo”会自动把扩展名改为",
           "最多 5 位",                                       // the rate box
           "直接输入数字、点进点出输入框都不会打开它",        // the chooser
           "鼠标停在上面可看到全文",                          // the format text
           "(左+右)/2",                                       // mono from stereo
           "已有的文件保持原样",                              // a failed start
           "不会留下空文件",                                  // a failed header write
           "停止录音时的最后一次写入失败也会这样提示",        // a write error at close
           "Ctrl+C",                                          // signals end like a close
           "xfce4-terminal",                                  // the terminals for alsamixer
           "qt6-translations-l10n",                           // Chinese stock dialogs
           "名称 (2).wav",                                    // a take past 4 GB goes on
           "设备无响应",                                      // a quiet device
           "Monitor of",                                      // the sound server's sources
       })
    EXPECT_NE(help.find(statement), std::string::npos) << statement;
  // Claims that were never true.
  for (const char* wrong : {"会覆盖原来的录音", "选择 MPEG Layer-3 格式时，扩展名会自动改为",
                            "WAV file size limit (4 GB) reached!"})
    EXPECT_EQ(help.find(wrong), std::string::npos) << wrong;
}

}  // namespace
