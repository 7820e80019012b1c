/*
 * Turns the program's arguments into an exit code or into settings for the window. EarlyExit
 * parses and checks them: help, lists, commands to a running instance and bad arguments end there
 * with a code, while valid recording arguments are stored in the members. Apply reads those
 * members, puts them into the form's controls and encoder, and starts the take if one was asked
 * for. It checks nothing again, so EarlyExit has to run first and return nothing. Obey stands
 * apart: it ties the commands sent by another invocation to the form's start and stop handler.
 */
#include "app/CommandLine.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCommandLineParser>
#include <QFileInfo>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTimer>

#include <cstdio>

#include "app/Form1.h"
#include "app/HandsFree.h"
#include "app/Module1.h"
#include "app/SingleInstance.h"
#include "capture/WaveInRecorder.h"
#include "encoding/EncoderWAV.h"
#include "platform/codecs/AcmFormatTable.h"
#include "platform/system/AppInfo.h"

namespace {

// Decodes as UTF-8 whatever the locale, which the Chinese halves of the messages need.
QString Q(const char* utf8) { return QString::fromUtf8(utf8); }

// Writes UTF-8 bytes and flushes at once, so a pipe has the text before the program goes on.
void Print(FILE* to, const QString& text) {
  const QByteArray bytes = text.toUtf8();
  std::fwrite(bytes.constData(), 1, size_t(bytes.size()), to);
  std::fflush(to);
}

constexpr int32_t kMaxRate = 96000;
constexpr int32_t kDefaultRate = 44100;

// Derives the dependent fields from rate and channels: 44100 Hz stereo gives blocks of 2 * 2 = 4
// bytes and 44100 * 4 = 176400 bytes per second. Fields not set here stay zero from the braces.
platform::WAVEFORMATEX Pcm16(int32_t rate, int16_t channels) {
  platform::WAVEFORMATEX input{};
  input.wFormatTag = platform::WAVE_FORMAT_PCM;
  input.nChannels = static_cast<platform::WORD>(channels);
  input.nSamplesPerSec = static_cast<platform::DWORD>(rate);
  input.wBitsPerSample = 16;
  input.nBlockAlign = static_cast<platform::WORD>(channels * 2);
  input.nAvgBytesPerSec = static_cast<platform::DWORD>(rate * channels * 2);
  return input;
}

std::vector<platform::AcmFormat> Formats(int32_t rate, int16_t channels) {
  return platform::EnumerateAcmFormats(Pcm16(rate, channels));
}

// The window's way of naming 16-bit PCM: "44.1 kHz 16 Bit Stereo".
QString PcmDescription(int32_t rate, int16_t channels) {
  // Three decimals hold a rate in Hz exactly, then the trailing zeros go: 44100 gives "44.100" and
  // then "44.1". The point ends the loop, so 10000 becomes "10." and then "10", not "1".
  QString khz = QString::number(rate / 1000.0, 'f', 3);
  while (khz.endsWith(u'0')) khz.chop(1);
  if (khz.endsWith(u'.')) khz.chop(1);
  return khz + QStringLiteral(" kHz 16 Bit ") +
         (channels == 2 ? QStringLiteral("Stereo") : QStringLiteral("Mono"));
}

// Both the printed list and the comparison for --format use this text, so a line copied from
// --list-formats matches. Changing it changes what scripts have to pass.
QString FormatText(const platform::AcmFormat& f) {
  return QString::fromStdString(f.tag + " - " + f.description);
}

}  // namespace

CommandLine::CommandLine(const QStringList& arguments) : arguments_(arguments) {}

// Returns the code so that a check can end EarlyExit in one statement. 2 sets bad arguments apart
// from the 1 of a command that found no instance or got no answer.
int CommandLine::Fail(const QString& message) const {
  Print(stderr, QStringLiteral("vemorra: ") + message + u'\n' +
                    Q("用 --help 查看用法。 / Try --help for usage.\n"));
  return 2;
}

// Bare digits count as seconds. Otherwise hours, minutes and seconds are each optional but must
// come in that order: "1h30m" gives 3600 + 30 * 60 = 5400 s, returned as 5400000 ms, while "30m1h"
// is no length.
std::optional<int64_t> CommandLine::ParseDuration(const QString& text) {
  static const QRegularExpression units(
      QStringLiteral("^(?:(\\d{1,3})h)?(?:(\\d{1,4})m)?(?:(\\d{1,6})s)?$"));
  static const QRegularExpression seconds(QStringLiteral("^\\d{1,6}$"));
  int64_t total = 0;
  if (seconds.match(text).hasMatch()) {
    total = text.toLongLong();
  } else {
    const auto m = units.match(text.trimmed().toLower());
    // Each group of the pattern is optional, so an empty text would match; it is refused here.
    if (text.isEmpty() || !m.hasMatch()) return std::nullopt;
    // A unit left out is captured as an empty string, which converts to 0.
    total = m.captured(1).toLongLong() * 3600 + m.captured(2).toLongLong() * 60 +
            m.captured(3).toLongLong();
  }
  // Also refuses "0s" and blank text, which add up to 0. The upper limit is 360000 s: "100h"
  // passes, "100h1s" does not. The digit limits in the patterns keep the sum far from overflow.
  if (total < 1 || total > 100 * 3600) return std::nullopt;
  return total * 1000;
}

// The order of the checks decides which answer is given: help and version win over conflicting
// arguments, and conflicts are found before a command is sent or a list printed. Some members may
// already be set when a code is returned, so only a return of nothing leaves them fit for Apply.
std::optional<int> CommandLine::EarlyExit() {
  QCommandLineParser parser;
  const QString version = QString::fromStdString(platform::AppVersion());
  parser.setApplicationDescription(
      Q("Vemorra ") + version + Q(" 录音机 / Vemorra ") + version + Q(" sound recorder\n"
        "不带参数时打开窗口。 / Without arguments the window opens."));
  const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                Q("显示本帮助。 / Show this help."));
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
                                  Q("输入设备(名称见 --list-devices)。 / Input device (names "
                                    "as --list-devices prints them)."),
                                  QStringLiteral("NAME"));
  const QCommandLineOption rate(QStringLiteral("rate"),
                                Q("取样率 1..96000。 / Sample rate 1..96000."),
                                QStringLiteral("N"));
  const QCommandLineOption mono(QStringLiteral("mono"),
                                Q("单声道(默认立体声)。 / Mono (stereo by default)."));
  const QCommandLineOption format(
      QStringLiteral("format"),
      Q("输出格式,与 --list-formats 打印的一样。 / Output format as --list-formats prints it."),
      QStringLiteral("TEXT"));
  const QCommandLineOption hidden(QStringLiteral("hidden"),
                                  Q("窗口隐藏在托盘里。 / Start hidden in the tray."));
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
  // A new option has to be added to this list too, or the parser reports it as unknown.
  for (const auto* o : {&help, &showVersion, &record, &duration, &device, &rate, &mono, &format,
                        &hidden, &listDevices, &listFormats, &stop, &toggle})
    parser.addOption(*o);
  parser.addPositionalArgument(QStringLiteral("FILE"),
                               Q("输出文件。 / The output file."),
                               QStringLiteral("[FILE]"));

  // parse() only reports an error, where process() would print it and exit by itself, past Fail
  // and its code 2. The first argument is skipped as the program's name.
  if (!parser.parse(arguments_)) return Fail(parser.errorText());
  if (parser.isSet(help)) {
    Print(stdout, parser.helpText());
    return 0;
  }
  if (parser.isSet(showVersion)) {
    Print(stdout, QStringLiteral("vemorra ") + version + u'\n');
    return 0;
  }
  const QStringList positional = parser.positionalArguments();

  // Commands to the running instance stand alone.
  const bool remote = parser.isSet(stop) || parser.isSet(toggle);
  const bool list = parser.isSet(listDevices) || parser.isSet(listFormats);
  // --rate, --mono and --format are left out, because --list-formats works with the first two. The
  // check for remote commands names them itself.
  const bool settings = parser.isSet(record) || parser.isSet(duration) || parser.isSet(device) ||
                        parser.isSet(hidden) || !positional.isEmpty();
  if (parser.isSet(stop) && parser.isSet(toggle))
    return Fail(Q("--stop 和 --toggle 只能用一个。 / Use either --stop or --toggle."));
  if (remote && (list || settings || parser.isSet(rate) || parser.isSet(mono) ||
                 parser.isSet(format)))
    return Fail(Q("--stop、--toggle 不能和其他参数一起用。 / --stop and --toggle take no other "
                  "arguments."));
  if (remote) {
    // Exactly one of the two is set by now, so not "stop" means "toggle".
    const QString command = parser.isSet(stop) ? QStringLiteral("stop") : QStringLiteral("toggle");
    switch (SingleInstance::Send(command)) {
      case SingleInstance::SendResult::Ok:
        return 0;
      case SingleInstance::SendResult::NoInstance:
        Print(stderr, Q("vemorra: 没有正在运行的 Vemorra。 / No Vemorra is running.\n"));
        return 1;
      case SingleInstance::SendResult::NoAnswer:
        Print(stderr, Q("vemorra: 正在运行的 Vemorra 没有回答。 / The running Vemorra did not "
                        "answer.\n"));
        return 1;
    }
  }
  if (parser.isSet(listDevices) && parser.isSet(listFormats))
    return Fail(Q("--list-devices 和 --list-formats 只能用一个。 / Use one list at a time."));
  if (list && settings)
    return Fail(Q("列表不能和录音参数一起用。 / A list takes no recording arguments."));

  // Rate and channels.
  if (parser.isSet(rate)) {
    const QString text = parser.value(rate);
    // toInt alone would take a sign, as in "+8000", so the digits are checked as well. Text that
    // is no number converts to 0 and fails the lower limit.
    static const QRegularExpression digits(QStringLiteral("^\\d{1,5}$"));
    const int value = text.toInt();
    if (!digits.match(text).hasMatch() || value < 1 || value > kMaxRate)
      return Fail(Q("取样率无效: ") + text + Q(" / Invalid sample rate: ") + text);
    rate_ = value;
  }
  if (parser.isSet(mono)) channels_ = 1;
  // rate_ and channels_ stay 0 when not given, so that Apply can tell. Only these local values
  // take the defaults, and the formats are listed and looked up for them.
  const int32_t formatRate = rate_ ? rate_ : kDefaultRate;
  const int16_t formatChannels = channels_ ? channels_ : 2;

  if (parser.isSet(listDevices)) {
    WaveInRecorder recorder;
    for (int32_t i = 0, n = recorder.DeviceCount(); i < n; ++i)
      Print(stdout, QString::fromStdString(recorder.DeviceName(i)) + u'\n');
    return 0;
  }
  if (parser.isSet(listFormats)) {
    for (const auto& f : Formats(formatRate, formatChannels)) Print(stdout, FormatText(f) + u'\n');
    return 0;
  }

  if (parser.isSet(format)) {
    // The formats are enumerated for the chosen rate and channels, so a text listed with --rate
    // 48000 should be given together with --rate 48000.
    const QString text = parser.value(format);
    for (const auto& f : Formats(formatRate, formatChannels))
      if (FormatText(f) == text) {
        formatRecord_ = f.record;
        formatTag_ = QString::fromStdString(f.tag);
        formatDescription_ = QString::fromStdString(f.description);
      }
    // The window's own name of 16-bit PCM ("PCM - 44.1 kHz 16 Bit Stereo") is taken too.
    if (formatRecord_.empty() &&
        text == QStringLiteral("PCM - ") + PcmDescription(formatRate, formatChannels)) {
      const platform::WAVEFORMATEX record = Pcm16(formatRate, formatChannels);
      // The format is kept as raw bytes, so the whole structure is copied as it lies in memory.
      const auto* bytes = reinterpret_cast<const uint8_t*>(&record);
      formatRecord_.assign(bytes, bytes + sizeof record);
      formatTag_ = QStringLiteral("PCM");
      formatDescription_ = PcmDescription(formatRate, formatChannels);
    }
    if (formatRecord_.empty())
      return Fail(Q("没有这个格式: ") + text + Q(" / No such format: ") + text +
                  Q("(见 --list-formats / see --list-formats)"));
  }
  if (parser.isSet(device)) {
    WaveInRecorder recorder;
    // The name must match exactly. The loop ends at the first hit, so of two devices with the same
    // name the lower index is taken; -1 still means none.
    const std::string name = parser.value(device).toStdString();
    for (int32_t i = 0, n = recorder.DeviceCount(); i < n && deviceIndex_ < 0; ++i)
      if (recorder.DeviceName(i) == name) deviceIndex_ = i;
    if (deviceIndex_ < 0)
      return Fail(Q("没有这个设备: ") + parser.value(device) + Q(" / No such device: ") +
                  parser.value(device) + Q("(见 --list-devices / see --list-devices)"));
  }
  if (parser.isSet(duration)) {
    const auto ms = ParseDuration(parser.value(duration));
    if (!ms)
      return Fail(Q("时长无效: ") + parser.value(duration) + Q(" / Invalid length: ") +
                  parser.value(duration));
    if (!parser.isSet(record))
      return Fail(Q("--duration 要和 --record 一起用。 / --duration needs --record."));
    durationMs_ = *ms;
  }
  if (positional.size() > 1)
    return Fail(Q("只能给一个文件。 / Only one FILE may be given."));
  if (!positional.isEmpty()) {
    // FILE itself need not exist, but its folder must, so a mistyped path is reported before a
    // window opens.
    const QFileInfo info(positional.front());
    if (info.isDir())
      return Fail(Q("这是一个文件夹: ") + positional.front() + Q(" / This is a folder: ") +
                  positional.front());
    if (!QFileInfo(info.absolutePath()).isDir())
      return Fail(Q("文件夹不存在: ") + info.absolutePath() + Q(" / No such folder: ") +
                  info.absolutePath());
    // Stored as an absolute path, so a later change of the current directory does not move the
    // file.
    file_ = info.absoluteFilePath();
  }
  // FILE without --record is accepted: Apply then only fills in the file box.
  record_ = parser.isSet(record);
  hidden_ = parser.isSet(hidden);
  return std::nullopt;
}

// The order counts: device, format and file must be in place before the click at the end, which
// starts the take from what the window holds by then.
bool CommandLine::Apply(Form1& form) const {
  if (deviceIndex_ >= 0) {
    // The device scan may still be running, and an index set before its list is there would find
    // no row.
    form.AwaitDeviceList();
    if (auto* cboDev = form.findChild<QComboBox*>(QStringLiteral("cboDev"))) {
      // Setting the index in code does not emit activated, the signal the window listens to, so
      // the handler is called by hand.
      cboDev->setCurrentIndex(deviceIndex_);
      form.cboDev_Click();
    }
  }
  if (rate_ || channels_ || !formatRecord_.empty()) {
    // Set without the format question the window would ask on a change by hand.
    auto* cboRate = form.findChild<QComboBox*>(QStringLiteral("cboSamplerate"));
    auto* chkStereo = form.findChild<QCheckBox*>(QStringLiteral("chkStereo"));
    if (cboRate && rate_) {
      // The form has handlers on this box's text changes and on the stereo box's toggled signal.
      // Both are kept quiet, as the encoder gets its format directly below.
      const QSignalBlocker block(cboRate);
      cboRate->setEditText(QString::number(rate_));
    }
    if (chkStereo && channels_) {
      const QSignalBlocker block(chkStereo);
      chkStereo->setChecked(channels_ == 2);
    }
    const int32_t rate = rate_ ? rate_ : kDefaultRate;
    const int16_t channels = channels_ ? channels_ : 2;
    // A format from --format wins, its record having been looked up for the same rate and
    // channels. Otherwise it is 16-bit PCM: --rate 48000 alone gives "48 kHz 16 Bit Stereo".
    if (!formatRecord_.empty())
      form.clsEncoder().SetFormat(formatRecord_.data(), static_cast<int32_t>(formatRecord_.size()),
                                  formatDescription_.toStdString(), formatTag_.toStdString());
    else
      form.clsEncoder().SetPCMFormat(rate, channels, PcmDescription(rate, channels).toStdString(),
                                     "PCM");
    // The encoder was changed directly, so the window's format text has to be refreshed here.
    form.ShowOutputFormat();
  }
  if (!file_.isEmpty())
    if (auto* txtFile = form.findChild<QLineEdit*>(QStringLiteral("txtFile"))) txtFile->setText(file_);
  // Without a notification area a hidden window could not come back: it waits minimized.
  if (hidden_) Module1::TrayAvailable() ? form.hide() : form.showMinimized();
  if (!record_) return true;
  // Must come before the click, because the window reads automatic naming as the take starts.
  if (file_.isEmpty()) form.handsFree().setAutoNaming(true);
  if (durationMs_ > 0) {
    // Armed before the click too: the window copies the timer's length into the take's settings at
    // the start.
    form.handsFree().timer().Arm(std::nullopt, durationMs_);
    // Queued: the take ends inside the capture engine's delivery, which must finish first.
    QObject::connect(&form.handsFree(), &HandsFree::takeStopped, &form, &Form1::close,
                     Qt::QueuedConnection);
  }
  // The click toggles and returns nothing, so the recorder is asked afterwards whether the take
  // runs. With a take already running it would stop that one.
  form.cmdDo_Click();
  return form.clsRecorder().IsRecording();
}

// The form is the connection's context, so the connection ends with the form and the captured
// reference is not used after it.
void CommandLine::Obey(SingleInstance& instance, Form1& form) {
  // Queued: a start may ask a question in a modal box, after the sender has its answer.
  QObject::connect(
      &instance, &SingleInstance::commandReceived, &form,
      [&form](const QString& command) {
        // Read when the queued call runs, not when the command arrived, so the second of two quick
        // toggles sees what the first one did.
        const bool recording = form.clsRecorder().IsRecording();
        // The click would start a take when none runs, so "stop" gets through only while
        // recording; "toggle" clicks in either state.
        if (command == QLatin1String("toggle") || recording) form.cmdDo_Click();
      },
      Qt::QueuedConnection);
}
