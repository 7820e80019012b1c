/*
 * Turns the program's arguments into either an exit code or the settings of a take. EarlyExit does
 * it in one pass: it answers help, version, lists and commands to a running instance at once, then
 * checks the recording options against each other and fills settings_, returning nothing when the
 * program should go on. main calls it before the window exists and reads the language, record,
 * hidden and settings values afterwards. The helpers find devices, build format texts and word the
 * errors in both languages. Code 2 stands for bad arguments, 1 for a request that could not be
 * met.
 */
#include "app/process/CommandLine.h"

#include <QCommandLineParser>
#include <QRegularExpression>

#include <cstdio>
#include <filesystem>

#include "app/process/SingleInstance.h"
#include "app/process/TakeCommands.h"
#include "app/take/PathBytes.h"
#include "app/take/SourceChoice.h"
#include "capture/WaveInRecorder.h"
#include "encoding/ContainerTypes.h"
#include "platform/audio/AlsaDevices.h"
#include "platform/codecs/AcmFormatTable.h"
#include "platform/system/AppInfo.h"

namespace {

QString Q(const char* utf8) { return QString::fromUtf8(utf8); }
QString Q(const std::string& utf8) { return QString::fromStdString(utf8); }
// What the user typed, as it is echoed: no control character reaches the terminal.
QString Shown(const QString& given) { return PathBytes::Printable(given); }

// Writes by length and flushes at once, so lines sent to standard output and standard error leave
// in the order of the calls.
void Print(FILE* to, const QString& text) {
  const QByteArray bytes = text.toUtf8();
  std::fwrite(bytes.constData(), 1, size_t(bytes.size()), to);
  std::fflush(to);
}

// Both languages in one line, as every message of the command line.
QString Both(const QString& chinese, const QString& english) { return chinese + QStringLiteral(" / ") + english; }

// The text --list-formats prints and --format is compared with, character for character. Both
// sides go through here, so a printed line can be pasted back as an argument; a change to the
// separator changes what users must type.
QString FormatText(const platform::AcmFormat& f) { return Q(f.tag + " - " + f.description); }

// A container as --list-formats shows it: its format text at the default setting, the endings
// that choose it and the range of --quality.
QString ContainerLine(const ContainerType& type, int32_t rate, int16_t channels) {
  QStringList endings;
  for (const std::string_view extension : type.extensions) endings << u'*' + Q(std::string(extension));
  const ContainerSetting& setting = type.setting;
  return Q(type.FormatText(rate, channels, setting.Default(channels))) + QStringLiteral(" (%1; --quality %2..%3)")
                                                                            .arg(endings.join(QStringLiteral(", ")))
                                                                            .arg(setting.minimum)
                                                                            .arg(setting.maximum);
}

// The whole number in a text, digits only; nothing otherwise.
std::optional<int> WholeNumber(const QString& text) {
  // Six digits at most keep toInt clear of overflow, and a sign, a blank or a decimal point is
  // refused by the pattern, not by the conversion.
  static const QRegularExpression digits(QStringLiteral("^\\d{1,6}$"));
  if (!digits.match(text).hasMatch()) return std::nullopt;
  return text.toInt();
}

// Views the vector's bytes in place, without a copy: the vector must hold at least a whole
// WAVEFORMATEX and must outlive the reference.
const platform::WAVEFORMATEX& RecordOf(const std::vector<uint8_t>& bytes) {
  return *reinterpret_cast<const platform::WAVEFORMATEX*>(bytes.data());
}

// The list entry a name stands for: as --list-devices prints it, with or without the default
// source's mark, or the server's own name of a source. -1 when none.
int FindDevice(const WaveInRecorder& recorder, const std::string& name) {
  constexpr std::string_view kMark = platform::alsa::kDefaultMark;
  const auto devices = platform::alsa::CurrentCaptureDevices();
  const int count = recorder.DeviceCount();
  auto unmarked = [&](std::string text) {
    // The size must be greater than the mark's, so a name made of nothing but the mark is kept and
    // does not shrink to an empty one.
    if (text.size() > kMark.size() && text.compare(text.size() - kMark.size(), kMark.size(), kMark) == 0)
      text.resize(text.size() - kMark.size());
    return text;
  };
  // An exact match over the whole list comes first, so that a name which is complete as typed is
  // not taken by an earlier entry that equals it only once the marks are cut off.
  for (int i = 0; i < count; ++i)
    if (recorder.DeviceName(i) == name) return i;
  for (int i = 0; i < count; ++i)
    if (unmarked(recorder.DeviceName(i)) == unmarked(name)) return i;
  // Takes entry i of the server's list to be device i of the recorder, so both must be in the same
  // order; the loop stops at the shorter one, as they are asked for separately. An empty name is
  // kept out because it would equal the first device without a serverSource.
  for (int i = 0; i < count && i < static_cast<int>(devices.size()); ++i)
    if (!name.empty() && devices[size_t(i)].serverSource == name) return i;
  return -1;
}

// QCommandLineParser's own complaints, said in both languages.
QString ParserError(const QCommandLineParser& parser) {
  // The patterns below rely on the English wording of QCommandLineParser to pull out the option's
  // name. A text that fits none of them still gets through: the last return shows it as it is in
  // both halves of the message.
  const QString english = parser.errorText();
  if (!parser.unknownOptionNames().isEmpty()) {
    const QString name = Shown(parser.unknownOptionNames().front());
    // The parser reports names without dashes, so they are put back by length: "x" is shown as
    // "-x", "foo" as "--foo".
    const QString shown = (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
    return Both(Q("未知参数: ") + shown, QStringLiteral("Unknown option: ") + shown);
  }
  static const QRegularExpression missing(QStringLiteral("^Missing value after '(.*)'\\.$"));
  if (const auto m = missing.match(english); m.hasMatch())
    return Both(Q("参数缺少值: ") + Shown(m.captured(1)), QStringLiteral("Missing value after ") + Shown(m.captured(1)));
  static const QRegularExpression unexpected(QStringLiteral("^Unexpected value after '(.*)'\\.$"));
  if (const auto m = unexpected.match(english); m.hasMatch())
    return Both(Q("参数不带值: ") + Shown(m.captured(1)), QStringLiteral("Unexpected value after ") + Shown(m.captured(1)));
  return Both(Q("参数有误: ") + Shown(english), Shown(english));
}

}  // namespace

CommandLine::CommandLine(const QStringList& arguments) : arguments_(arguments) {}

// Sends one command and turns the outcome into the exit code: 0 when the instance accepted it,
// otherwise 1 and not 2, since the arguments themselves were fine. NoAnswer leaves the switch for
// the message after it, which also covers a value without a case.
int CommandLine::Remote(const QString& command) {
  QString reason;
  switch (SingleInstance::Send(command, &reason)) {
    case SingleInstance::SendResult::Ok:
      return 0;
    case SingleInstance::SendResult::Refused:
      Say(reason);
      return 1;
    case SingleInstance::SendResult::NoInstance:
      Say(Both(Q("没有正在运行的 Vemorra。"), QStringLiteral("No Vemorra is running.")));
      return 1;
    case SingleInstance::SendResult::NoAnswer:
      break;
  }
  Say(Both(Q("正在运行的 Vemorra 没有回答。"), QStringLiteral("The running Vemorra did not answer.")));
  return 1;
}

// Messages go to standard error, so a script that reads a list from standard output does not find
// them among the entries.
void CommandLine::Say(const QString& text) {
  Print(stderr, QStringLiteral("vemorra: ") + PathBytes::Printable(text, true) + u'\n');
}

// Returns the code for bad arguments, so a check in EarlyExit can end the program with a plain
// "return Fail(...)": the int becomes a filled optional, which main takes as the exit code.
int CommandLine::Fail(const QString& message) const {
  Say(message);
  Print(stderr, Q("用 --help 查看用法。 / Try --help for usage.\n"));
  return 2;
}

// Returns milliseconds, or nothing for a text it can't read. Bare digits are seconds; otherwise
// hours, minutes and seconds each may be missing but must come in that order, so "1h30m" is read
// and "30m1h" is not.
std::optional<int64_t> CommandLine::ParseDuration(const QString& text) {
  static const QRegularExpression units(QStringLiteral("^(?:(\\d{1,3})h)?(?:(\\d{1,4})m)?(?:(\\d{1,6})s)?$"));
  static const QRegularExpression seconds(QStringLiteral("^\\d{1,6}$"));
  int64_t total = 0;
  if (seconds.match(text).hasMatch()) {
    total = text.toLongLong();
  } else {
    const auto m = units.match(text.trimmed().toLower());
    if (text.isEmpty() || !m.hasMatch()) return std::nullopt;
    // A part that was not given is an empty capture and counts as 0: "1h30m" gives 3600 + 1800 + 0
    // = 5400 seconds, the same as "90m", and 5400000 ms in the end.
    total = m.captured(1).toLongLong() * 3600 + m.captured(2).toLongLong() * 60 + m.captured(3).toLongLong();
  }
  // Closes what the patterns leave open. Blanks alone match with all three parts missing and come
  // to 0; "999999" matches as seconds but exceeds the limit of 360000, which is 100 hours.
  if (total < 1 || total > 100 * 3600) return std::nullopt;
  return total * 1000;
}

// A value means that the program ends with that code, nothing that it goes on. The order of the
// checks decides which message a user with several mistakes sees. settings_ is filled along the
// way, so after a failure it may be half set and must not be used.
std::optional<int> CommandLine::EarlyExit() {
  QCommandLineParser parser;
  const QString version = QString::fromStdString(platform::AppVersion());
  parser.setApplicationDescription(
      Q("Vemorra ") + version + Q(" 录音机 / Vemorra ") + version + Q(" sound recorder\n"
        "不带参数时打开窗口。 / Without arguments the window opens.\n"
        "退出码: 0 完成, 1 录音失败或无法开始, 2 参数有误。 / Exit codes: 0 done, 1 the take failed "
        "or could not start, 2 bad arguments."));
  const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, Q("显示本帮助。 / Show this help."));
  const QCommandLineOption showVersion({QStringLiteral("v"), QStringLiteral("version")},
                                       Q("显示版本。 / Show the version."));
  const QCommandLineOption record(QStringLiteral("record"),
                                  Q("立即录音,录到 FILE(不给 FILE 时自动命名)。 / Record at "
                                    "once into FILE (automatic name without FILE)."));
  const QCommandLineOption duration(
      QStringLiteral("duration"),
      Q("录到这个长度就停止并退出,如 1h30m、90m、45s。 / Stop and quit after this length, "
        "e.g. 1h30m, 90m, 45s."),
      QStringLiteral("LENGTH"));
  const QCommandLineOption device(QStringLiteral("device"),
                                  Q("输入设备(名称见 --list-devices,或声音服务器的音源名),默认为系统默认设备;"
                                    "给两次时同时录两个音源,\"麦克风和系统声音\"录默认音源和系统声音。 / "
                                    "Input device (a name as --list-devices prints it, or the sound "
                                    "server's source name); the default device without it. Given twice, "
                                    "both sources record; \"麦克风和系统声音\" records the default source "
                                    "and the system sound."),
                                  QStringLiteral("NAME"));
  const QCommandLineOption layout(QStringLiteral("layout"),
                                  Q("两个音源怎样放进录音: mix 混合(默认), split 第一个左声道、第二个右声道, files "
                                    "两个文件(第二个为 \"名称 (2)\")。 / How two sources go into the take: mix "
                                    "(default), split (first left, second right), files (the second as \"name (2)\")."),
                                  QStringLiteral("mix|split|files"));
  const QCommandLineOption level2(QStringLiteral("level2"),
                                  Q("第二个音源的电平, dB, -60..20(默认 0)。 / The second source's level in dB, "
                                    "-60..20 (default 0)."),
                                  QStringLiteral("DB"));
  const QCommandLineOption rate(QStringLiteral("rate"), Q("取样率 1..96000。 / Sample rate 1..96000."),
                                QStringLiteral("N"));
  const QCommandLineOption mono(QStringLiteral("mono"), Q("单声道(默认立体声)。 / Mono (stereo by default)."));
  const QCommandLineOption format(
      QStringLiteral("format"),
      Q("输出格式,与 --list-formats 打印的一样。 / Output format as --list-formats prints it."),
      QStringLiteral("TEXT"));
  const QCommandLineOption quality(
      QStringLiteral("quality"),
      Q("FLAC、Opus、Ogg 文件的设置: FLAC 压缩级别 0..8, Opus 比特率 32..256 kBit/s, Vorbis 质量 "
        "0..10。 / The setting of a FLAC, Opus or Ogg file: FLAC compression level 0..8, Opus bit "
        "rate 32..256 kBit/s, Vorbis quality 0..10."),
      QStringLiteral("N"));
  const QCommandLineOption overwrite(QStringLiteral("overwrite"),
                                     Q("FILE 已存在时覆盖它。 / Replace FILE when it exists."));
  const QCommandLineOption hidden(QStringLiteral("hidden"), Q("窗口隐藏在托盘里。 / Start hidden in the tray."));
  const QCommandLineOption language(QStringLiteral("language"),
                                    Q("界面语言: zh 中文(默认), en 英文。 / The interface's language: zh Chinese "
                                      "(the default), en English."),
                                    QStringLiteral("zh|en"));
  const QCommandLineOption listDevices(QStringLiteral("list-devices"),
                                       Q("列出输入设备后退出。 / List the input devices and quit."));
  const QCommandLineOption listFormats(
      QStringLiteral("list-formats"),
      Q("列出输出格式(按 --rate、--mono)后退出。 / List the output formats (for --rate, "
        "--mono) and quit."));
  const QCommandLineOption stop(QStringLiteral("stop"),
                                Q("让正在运行的 Vemorra 停止录音。 / Tell the running Vemorra to "
                                  "stop recording."));
  const QCommandLineOption toggle(QStringLiteral("toggle"),
                                  Q("让正在运行的 Vemorra 开始或停止录音。 / Tell the running "
                                    "Vemorra to start or stop recording."));
  const QCommandLineOption mark(QStringLiteral("mark"),
                                Q("在正在运行的 Vemorra 的录音里, 在此刻听到的地方加一个标记(TEXT 为标记文字)。 / Add a "
                                  "marker to the running Vemorra's take where it is heard now (TEXT: its text)."));
  const QCommandLineOption listTakes(QStringLiteral("list-takes"),
                                     Q("列出文件夹(默认为自动命名的文件夹)里的录音: 长度、格式和标记。 / List the takes "
                                       "of FOLDER (default: the automatic names' folder): length, format and markers."));
  // An option has to be in this list as well as declared above: one left out is rejected by the
  // parser as unknown.
  for (const auto* o : {&help, &showVersion, &record, &duration, &device, &layout, &level2, &rate, &mono, &format, &quality, &overwrite, &hidden, &language,
                        &listDevices, &listFormats, &stop, &toggle, &mark, &listTakes})
    parser.addOption(*o);
  parser.addPositionalArgument(QStringLiteral("FILE"), Q("输出文件。 / The output file."),
                               QStringLiteral("[FILE]"));

  // parse() reports back instead of printing and exiting by itself, which leaves the wording and
  // the exit code to ParserError and Fail.
  if (!parser.parse(arguments_)) return Fail(ParserError(parser));
  if (parser.isSet(language)) {
    language_ = parser.value(language);
    if (language_ != QStringLiteral("zh") && language_ != QStringLiteral("en"))
      return Fail(Both(Q("--language 无效: ") + language_ + Q("(zh 或 en)"),
                       QStringLiteral("Invalid --language: ") + language_ + QStringLiteral(" (zh or en)")));
  }
  // Help and version win over the checks that follow: "--help --stop --toggle" prints the help
  // instead of a complaint. A wrong option name or a bad --language has already failed by then.
  if (parser.isSet(help)) {
    Print(stdout, parser.helpText());
    return 0;
  }
  if (parser.isSet(showVersion)) {
    Print(stdout, QStringLiteral("vemorra ") + version + u'\n');
    return 0;
  }
  const QStringList positional = parser.positionalArguments();

  // The takes' verbs stand alone; their one argument is the marker's text or the folder.
  if (parser.isSet(mark) || parser.isSet(listTakes)) {
    // optionNames() lists what was found on the command line, so its size also catches a verb
    // combined with an option such as --language. Without a positional argument value(0) below
    // yields an empty string, which is passed on as the text or folder.
    const bool both = parser.isSet(mark) && parser.isSet(listTakes);
    if (both || parser.optionNames().size() > 1 || positional.size() > 1)
      return Fail(Both(Q("--mark、--list-takes 只带一个参数。"),
                       QStringLiteral("--mark and --list-takes take one argument and no other option.")));
    const QString argument = positional.value(0);
    return parser.isSet(mark) ? TakeCommands::Mark(argument) : TakeCommands::ListTakes(argument);
  }

  // Commands to the running instance stand alone.
  const bool remote = parser.isSet(stop) || parser.isSet(toggle);
  const bool list = parser.isSet(listDevices) || parser.isSet(listFormats);
  // --rate and --mono are not counted here because they narrow --list-formats. The check for
  // --stop and --toggle therefore has to name them itself.
  const bool settings = parser.isSet(record) || parser.isSet(duration) || parser.isSet(device) || parser.isSet(quality) ||
                        parser.isSet(layout) || parser.isSet(level2) ||
                        parser.isSet(hidden) || parser.isSet(overwrite) || !positional.isEmpty();
  if (parser.isSet(stop) && parser.isSet(toggle))
    return Fail(Both(Q("--stop 和 --toggle 只能用一个。"), QStringLiteral("Use either --stop or --toggle.")));
  if (remote && (list || settings || parser.isSet(rate) || parser.isSet(mono) || parser.isSet(format)))
    return Fail(Both(Q("--stop、--toggle 不能和其他参数一起用。"),
                     QStringLiteral("--stop and --toggle take no other arguments.")));
  // Returns before a device is looked up or a file name is examined, so a command to the running
  // instance does not depend on either.
  if (remote) {
    return Remote(parser.isSet(stop) ? QStringLiteral("stop") : QStringLiteral("toggle"));
  }
  if (parser.isSet(listDevices) && parser.isSet(listFormats))
    return Fail(Both(Q("--list-devices 和 --list-formats 只能用一个。"), QStringLiteral("Use one list at a time.")));
  if (list && settings)
    return Fail(Both(Q("列表不能和录音参数一起用。"), QStringLiteral("A list takes no recording arguments.")));

  // Rate and channels.
  if (parser.isSet(rate)) {
    const QString text = Shown(parser.value(rate));
    // ParseRate's 0 stands for a text it did not accept, so 0 can't be used as a rate from here
    // on.
    settings_.rate = ParseRate(parser.value(rate).toStdString());
    if (settings_.rate == 0) return Fail(Both(Q("取样率无效: ") + text, QStringLiteral("Invalid sample rate: ") + text));
  }
  if (parser.isSet(mono)) settings_.channels = 1;
  // Formats the take's input can be turned into, of the asked rate and channels where asked.
  auto formats = [&] {
    // The filters apply just where an option was given: without --rate, formats with a rate other
    // than settings_.rate stay in the list, and without --mono those with either channel count do.
    // The reference r looks into f.record, so f is moved away after the last use of it.
    std::vector<platform::AcmFormat> shown;
    for (auto& f : platform::EnumerateAcmFormats(platform::MakePCMFormat(settings_.rate, settings_.channels, 16))) {
      const platform::WAVEFORMATEX& r = RecordOf(f.record);
      if (parser.isSet(mono) && r.nChannels != 1) continue;
      if (parser.isSet(rate) && r.nSamplesPerSec != platform::DWORD(settings_.rate)) continue;
      shown.push_back(std::move(f));
    }
    return shown;
  };

  if (parser.isSet(listDevices)) {
    WaveInRecorder recorder;
    const int count = recorder.DeviceCount();
    // An empty list is a failure with code 1, so a script can tell "no devices" from a list
    // without reading the text.
    if (count == 0) {
      Say(Both(Q("没有找到录音设备!"), QStringLiteral("No capture device found.")));
      return 1;
    }
    for (int32_t i = 0; i < count; ++i) Print(stdout, Q(recorder.DeviceName(i)) + u'\n');
    return 0;
  }
  if (parser.isSet(listFormats)) {
    for (const auto& f : formats()) Print(stdout, FormatText(f) + u'\n');
    // The containers follow, chosen by the file's ending rather than by --format.
    for (const ContainerType& type : ContainerTypes())
      Print(stdout, ContainerLine(type, settings_.rate, settings_.channels) + u'\n');
    return 0;
  }

  // The file's ending chooses a container; --format is for RIFF/WAVE, --quality for containers.
  const ContainerType* container =
      positional.size() == 1 ? ContainerForPath(positional.front().toStdString()) : nullptr;
  // The ending has already decided the format: with "a.flac" a --format would have nothing to
  // choose, so the pair is refused rather than one of them ignored.
  if (parser.isSet(format) && container)
    return Fail(Both(Q("--format 只用于 WAV 文件,") + Q(container->name) + Q(" 由文件扩展名选择。"),
                     QStringLiteral("--format is for WAV files; the ending chooses ") + Q(container->name) +
                         QStringLiteral(".")));
  if (parser.isSet(quality)) {
    const QString text = Shown(parser.value(quality));
    if (!container)
      return Fail(Both(Q("--quality 只用于 .flac、.opus、.ogg、.oga 文件。"),
                       QStringLiteral("--quality is for .flac, .opus, .ogg and .oga files only.")));
    const ContainerSetting& setting = container->setting;
    const auto value = WholeNumber(parser.value(quality));
    // The limits come from the container that the ending chose, so the same number can be right
    // for one file and wrong for another: by the ranges in the help text, 9 is too high for FLAC
    // and allowed for Vorbis.
    if (!value || *value < setting.minimum || *value > setting.maximum)
      return Fail(Both(Q("--quality 无效: ") + text + Q("(") + Q(container->name) + u' ' + Q(setting.label) +
                           QStringLiteral(" %1..%2)").arg(setting.minimum).arg(setting.maximum),
                       QStringLiteral("Invalid --quality: %1 (%2 takes %3..%4)")
                           .arg(text, Q(container->name))
                           .arg(setting.minimum)
                           .arg(setting.maximum)));
    settings_.quality = *value;
  }

  if (parser.isSet(format)) {
    const QString text = Shown(parser.value(format));
    // Looked for among all the input's formats, so that a contradiction is named as one.
    for (const auto& f : platform::EnumerateAcmFormats(platform::MakePCMFormat(settings_.rate, settings_.channels, 16)))
      if (FormatText(f) == parser.value(format) && !settings_.format) settings_.format = OutputFormat{f.record, f.tag, f.description};
    // The window's own name of 16-bit PCM ("PCM - 44.1 kHz 16 Bit Stereo") is taken too.
    for (const int16_t channels : {int16_t(1), int16_t(2)}) {
      // Both channel counts are tried whatever --mono says. A stereo PCM name given together with
      // --mono is thus found here and then refused as a contradiction, instead of being called
      // unknown.
      const OutputFormat pcm = PcmFormat(settings_.rate, channels);
      if (!settings_.format && parser.value(format) == Q(pcm.tag + " - " + pcm.description)) settings_.format = pcm;
    }
    if (!settings_.format)
      return Fail(Both(Q("没有这个格式: ") + text, QStringLiteral("No such format: ") + text) +
                  Q("(见 --list-formats / see --list-formats)"));
    // The format's own record is what the options are compared with. Without --mono or --rate
    // there is nothing to contradict, and a format of another rate or channel count is accepted.
    const platform::WAVEFORMATEX& chosen = RecordOf(settings_.format->record);
    if (parser.isSet(mono) && chosen.nChannels != 1)
      return Fail(Both(Q("--mono 和双声道的格式矛盾: ") + text, QStringLiteral("--mono contradicts a stereo format: ") + text));
    if (parser.isSet(rate) && chosen.nSamplesPerSec != platform::DWORD(settings_.rate))
      return Fail(Both(Q("--rate 和格式的取样率矛盾: ") + text,
                       QStringLiteral("--rate contradicts the format's rate: ") + text));
  }
  // A rate or channel count of its own records as PCM of it, unless a format says otherwise.
  if (!settings_.format && (parser.isSet(rate) || parser.isSet(mono)))
    settings_.format = PcmFormat(settings_.rate, settings_.channels);
  if (parser.isSet(duration)) {
    const auto ms = ParseDuration(parser.value(duration));
    // A bad length is reported before a missing --record, so a user with both mistakes hears about
    // the length first.
    if (!ms)
      return Fail(Both(Q("时长无效: ") + Shown(parser.value(duration)),
                       QStringLiteral("Invalid length: ") + Shown(parser.value(duration))));
    if (!parser.isSet(record))
      return Fail(Both(Q("--duration 要和 --record 一起用。"), QStringLiteral("--duration needs --record.")));
    settings_.stopAfterMs = *ms;
  }
  if (positional.size() > 1) return Fail(Both(Q("只能给一个文件。"), QStringLiteral("Only one FILE may be given.")));
  if (!positional.isEmpty()) {
    // The name's own bytes, whatever their encoding.
    std::error_code ec;
    const std::filesystem::path given = PathBytes::FromText(positional.front());
    // Made absolute against the folder the program was started in, so the name no longer depends
    // on the working directory. lexically_normal folds "a/../b" to "b" by text alone, without
    // looking at links on the disk.
    const std::filesystem::path path = std::filesystem::absolute(given, ec).lexically_normal();
    const QString shown = Shown(PathBytes::ToText(path.native()));
    const QString folder = Shown(PathBytes::ToText(path.parent_path().native()));
    // The second test catches a name that ends in a slash, such as "takes/", even when no folder
    // of that name exists: there is no file name left to record into.
    if (std::filesystem::is_directory(path, ec) || !path.has_filename())
      return Fail(Both(Q("这是一个文件夹: ") + shown, QStringLiteral("This is a folder: ") + shown));
    // A missing folder is refused here and not created, so a typing mistake in the path shows up
    // before the take starts.
    if (!std::filesystem::is_directory(path.parent_path(), ec))
      return Fail(Both(Q("文件夹不存在: ") + folder, QStringLiteral("No such folder: ") + folder));
    settings_.outputPath = path.native();
  }
  // Whether the file already exists is not looked at here; the wish to replace it is just passed
  // on in the settings.
  settings_.overwrite = parser.isSet(overwrite);
  record_ = parser.isSet(record);
  hidden_ = parser.isSet(hidden);
  // Tells main to show the settings in the window when --record is absent. --layout and --level2
  // need no mention, as they are refused further down without --device, and --hidden is no setting
  // of a take.
  settingsGiven_ = !positional.isEmpty() || parser.isSet(device) || parser.isSet(rate) || parser.isSet(mono) ||
                   parser.isSet(format) || parser.isSet(quality) || parser.isSet(overwrite);

  const QStringList deviceNames = parser.values(device);
  if (deviceNames.size() > 2)
    return Fail(Both(Q("--device 最多给两次。"), QStringLiteral("--device may be given twice at most.")));
  // Two sources: given twice, or the ready-made pair.
  const bool pairNamed = deviceNames.size() == 1 && deviceNames.front() == Q(kMicAndSystemText);
  // The ready-made pair counts as two sources though --device was given once. Its name is
  // recognized when it stands alone; as one of two names it is looked up like a device.
  const bool two = deviceNames.size() == 2 || pairNamed;
  if (!two && (parser.isSet(layout) || parser.isSet(level2)))
    return Fail(Both(Q("--layout 和 --level2 要有两个音源(--device 给两次)。"),
                     QStringLiteral("--layout and --level2 need two sources (--device twice).")));
  // Built up on the side and copied into settings_.second at the end, when there really are two
  // sources.
  SecondSource second;
  if (parser.isSet(layout)) {
    const QString text = Shown(parser.value(layout));
    if (parser.value(layout) == QStringLiteral("mix"))
      second.layout = SourceLayout::Mix;
    else if (parser.value(layout) == QStringLiteral("split"))
      second.layout = SourceLayout::Split;
    else if (parser.value(layout) == QStringLiteral("files"))
      second.layout = SourceLayout::Files;
    else
      return Fail(Both(Q("--layout 无效: ") + text + Q("(mix、split 或 files)"),
                       QStringLiteral("Invalid --layout: ") + text + QStringLiteral(" (mix, split or files)")));
  }
  if (parser.isSet(level2)) {
    static const QRegularExpression number(QStringLiteral("^[+-]?\\d{1,2}(\\.\\d{1,2})?$"));
    const QString text = Shown(parser.value(level2));
    const double db = parser.value(level2).toDouble();
    if (!number.match(parser.value(level2)).hasMatch() || db < -60.0 || db > 20.0)
      return Fail(Both(Q("--level2 无效: ") + text + Q("(-60..20 dB)"),
                       QStringLiteral("Invalid --level2: ") + text + QStringLiteral(" (-60..20 dB)")));
    second.level2Db = db;
  }
  // Both places must say stereo, because they can differ: a mono format chosen by --format alone
  // leaves settings_.channels as it was, and the right channel would have nowhere to go.
  if (two && second.layout == SourceLayout::Split &&
      (settings_.channels != 2 || (settings_.format && RecordOf(settings_.format->record).nChannels != 2)))
    return Fail(Both(Q("--layout split 需要立体声,和 --mono 或单声道格式矛盾。"),
                     QStringLiteral("--layout split needs stereo; it contradicts --mono or a mono format.")));

  // Devices are looked up here for --device or --record; a plain start of the window skips the
  // scan and leaves settings_.device alone.
  if (!deviceNames.isEmpty() || record_) {
    WaveInRecorder recorder;
    // Works the other way round from a usual search: nothing means found, with the entry's number
    // in index, and a value is the exit code to return after the message with the available names
    // was printed.
    auto find = [&](const QString& name, int32_t& index) -> std::optional<int> {
      index = FindDevice(recorder, PathBytes::FromText(name));
      if (index >= 0) return std::nullopt;
      QString names;
      for (int i = 0, n = recorder.DeviceCount(); i < n; ++i)
        names += QStringLiteral("\n  ") + Shown(Q(recorder.DeviceName(i)));
      return Fail(Both(Q("没有这个设备: ") + Shown(name), QStringLiteral("No such device: ") + Shown(name)) +
                  Q("(见 --list-devices / see --list-devices)") + names);
    };
    if (pairNamed) {
      const auto pair = MicAndSystemSources();
      // The name was right but the sound server has no such sources at the moment, hence code 1
      // without the hint at --help.
      if (!pair) {
        Say(Both(Q("声音服务器没有默认音源和系统声音可录。"),
                 QStringLiteral("The sound server has no default source and system sound to record.")));
        return 1;
      }
      settings_.device = pair->first;
      second.device = pair->second;
    } else if (!deviceNames.isEmpty()) {
      // The first name becomes the main source and the last the second one. The order matters for
      // the split layout, where the first goes to the left channel and the second to the right.
      if (auto failed = find(deviceNames.front(), settings_.device)) return failed;
      if (two)
        if (auto failed = find(deviceNames.back(), second.device)) return failed;
    } else {
      // None at all is the take's to say, as its start checks do.
      settings_.device = DefaultDevice(recorder);
    }
    // Stores the list's name for the entry, not what was typed, so a source given by its server
    // name appears in the settings as the list shows it.
    settings_.deviceName = recorder.DeviceName(settings_.device);
    if (two) {
      // Compared by entry number rather than by text, so one source given in two spellings, with
      // and without the default mark for example, is still caught.
      if (second.device == settings_.device)
        return Fail(Both(Q("两个音源相同: ") + Shown(Q(settings_.deviceName)),
                         QStringLiteral("Both sources are the same: ") + Shown(Q(settings_.deviceName))));
      second.deviceName = recorder.DeviceName(second.device);
      settings_.second = second;
    }
  }
  // Set for --record without a FILE. Without --record an empty path is simply a setting that was
  // not given.
  settings_.autoName = record_ && settings_.outputPath.empty();
  return std::nullopt;
}
