/*
 * Keeps a RememberedSettings value in an INI file and checks each field when reading it back. The
 * remember key is the switch: Read and ReadLanguage give nothing unless the file exists and holds
 * it as true. Read passes most keys through small lambdas that test type and range; a refused
 * value goes to Bad and leaves the caller's field alone. Write stores numbers and flags as text in
 * the form those lambdas accept, so a key, its format or its range has to change on both sides
 * together.
 */
#include "app/window/SettingsStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeySequence>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "encoding/ContainerTypes.h"

namespace {

constexpr const char* kRemember = "remember";
// The shortcuts' actions, as their keys name them.
constexpr const char* kShortcutActions[] = {"toggle", "mark"};

// The dialogs' own ranges: what a person can set.
struct Range {
  // Both ends are allowed values; only what lies below low or above high is refused.
  double low, high;
};
constexpr Range kEchoLength{1, 1000};
constexpr Range kEchoAmp{-0.9, 0.9};
constexpr Range kAmplify{-12, 12};
constexpr Range kShiftWetDry{-1, 1};
constexpr Range kShiftFeedback{-0.9, 0.9};
constexpr Range kSweepRate{0.1, 1.5};
constexpr Range kSweepRange{3, 6};
constexpr Range kShiftFrequency{-10, 150};
constexpr Range kBandGain{-12, 12};
constexpr int kMaxBands = 10;
constexpr Range kSourceLevel{-60, 20};
constexpr Range kThreshold{-60, 0};
constexpr Range kHoldMs{0, 600000};
constexpr Range kPreRecordMs{0, 10000};
// One second to 100 hours, which is 360000000 ms. Zero, meaning no stop, lies outside and is
// accepted separately in Read.
constexpr Range kStopAfterMs{1000, 100.0 * 3600 * 1000};
constexpr Range kLevel{0, 65535};
constexpr Range kWindowPlace{-100000, 100000};

// Each word's position is its SourceLayout value: Write indexes with the value and Read casts the
// position back. Reordering this list or the enum without the other changes what saved files mean.
constexpr const char* kLayouts[] = {"mix", "split", "files"};

QString Q(const std::string& text) { return QString::fromStdString(text); }

QString Hex(const std::vector<uint8_t>& bytes) {
  return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())).toHex());
}

// A WAVEFORMATEX of 18 + cbSize bytes with a tag, one or two channels and a usable rate.
bool PlausibleFormat(const std::vector<uint8_t>& r) {
  // Tested first, because the reads below reach as far as byte 17.
  if (r.size() < 18) return false;
  // Puts two bytes together with the low one first: 02 00 gives 2. A record whose bytes 16 and 17
  // give 2 must be 20 bytes long.
  auto u16 = [&](size_t at) { return uint16_t(r[at] | r[at + 1] << 8); };
  uint32_t rate = 0;
  std::memcpy(&rate, r.data() + 4, sizeof rate);
  return u16(0) != 0 && (u16(2) == 1 || u16(2) == 2) && rate >= 1 && rate <= uint32_t(TakeSettings::kMaxRate) &&
         r.size() == 18u + u16(16);
}

}  // namespace

SettingsStore::SettingsStore() : SettingsStore(DefaultPath()) {}

SettingsStore::SettingsStore(QString path) : path_(std::move(path)) {}

QString SettingsStore::DefaultPath() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
         QStringLiteral("/vemorra/vemorra.conf");
}

// Reports a refused setting on stderr, once for each key, so repeated reads of the same file do
// not repeat the message. Both languages go into one line.
void SettingsStore::Bad(const QString& key, const QString& why) {
  if (!said_.insert(key).second) return;
  // The texts go in through a single arg call, so a %1 that happens to stand in the path is not
  // taken for a placeholder.
  const QString line = QStringLiteral("vemorra: %1: %2%3 / %4%5\n")
                           .arg(path_, QString::fromUtf8("设置项 %1 无效, 已忽略").arg(key),
                                why.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(why),
                                QStringLiteral("the setting %1 is not valid and was ignored").arg(key),
                                why.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(why));
  const QByteArray bytes = line.toUtf8();
  std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
  std::fflush(stderr);
}

// Only the exact text true counts: remember=1 reads as off, and so does a missing file.
bool SettingsStore::Remembering() const {
  if (!QFileInfo(path_).isFile()) return false;
  const QSettings file(path_, QSettings::IniFormat);
  return file.value(QString::fromLatin1(kRemember)).toString() == QStringLiteral("true");
}

void SettingsStore::Forget() { QFile::remove(path_); }

// Fills into field by field. One bad value does not stop the others from being read, and false
// comes back only when nothing is remembered. The caller's values serve as the defaults, so into
// should hold sensible ones beforehand.
bool SettingsStore::Read(RememberedSettings& into) {
  if (!Remembering()) return false;
  QSettings file(path_, QSettings::IniFormat);

  // Each reader leaves its target as it was when the key is absent or its value bad.
  auto text = [&](const QString& key) -> std::optional<QString> {
    if (!file.contains(key)) return std::nullopt;
    const QVariant v = file.value(key);
    // A value with an unquoted comma reads as a list: not a single field.
    if (v.metaType().id() != QMetaType::QString) {
      Bad(key);
      return std::nullopt;
    }
    return v.toString();
  };
  auto number = [&](const QString& key, Range range, bool whole = false) -> std::optional<double> {
    const auto t = text(key);
    if (!t) return std::nullopt;
    static const QRegularExpression integer(QStringLiteral("^[+-]?\\d{1,12}$"));
    bool ok = false;
    const double value = t->trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value) || (whole && !integer.match(t->trimmed()).hasMatch()) || value < range.low ||
        value > range.high) {
      Bad(key, QStringLiteral("%1..%2").arg(range.low).arg(range.high));
      return std::nullopt;
    }
    return value;
  };
  // The target's own type picks the cast, so the same lambda fills an int, an int64_t or the
  // optional<int> used for the window's place. The cast follows the range check, so the value is
  // known to lie within the key's limits.
  auto whole = [&](const char* key, Range range, auto& target) {
    if (const auto v = number(QString::fromLatin1(key), range, true)) target = static_cast<std::remove_reference_t<decltype(target)>>(*v);
  };
  auto real = [&](const char* key, Range range, auto& target) {
    if (const auto v = number(QString::fromLatin1(key), range)) target = static_cast<std::remove_reference_t<decltype(target)>>(*v);
  };
  auto flag = [&](const char* key, bool& target) {
    const QString k = QString::fromLatin1(key);
    if (const auto t = text(k)) {
      if (*t == QStringLiteral("true")) target = true;
      else if (*t == QStringLiteral("false")) target = false;
      else Bad(k, QStringLiteral("true, false"));
    }
  };
  auto string = [&](const char* key, std::string& target) {
    if (const auto t = text(QString::fromLatin1(key))) target = t->toStdString();
  };
  // A device: its identity, and the name it showed (the identity stands in without one).
  auto device = [&](const char* key, std::optional<RememberedDevice>& target) {
    const QString k = QString::fromLatin1(key);
    const auto identity = text(k);
    if (!identity) return;
    // An empty identity could not be looked up in the device list, so it is refused and the target
    // keeps its value.
    if (identity->isEmpty()) {
      Bad(k);
      return;
    }
    RememberedDevice d{identity->toStdString(), {}};
    if (const auto name = text(k + QStringLiteral("Name"))) d.name = name->toStdString();
    if (d.name.empty()) d.name = d.identity;
    target = d;
  };

  device("input/device", into.device);
  string("input/line", into.line);
  whole("input/level", kLevel, into.level);

  whole("output/rate", {1, double(TakeSettings::kMaxRate)}, into.rate);
  flag("output/stereo", into.stereo);
  string("output/path", into.outputPath);
  flag("output/autoName", into.autoName);
  // The format is three keys that count only together: the record in hex, its tag and its text.
  // The tag must not be empty, while the text may be.
  if (const auto hex = text(QStringLiteral("output/format"))) {
    static const QRegularExpression digits(QStringLiteral("^([0-9a-fA-F]{2})+$"));
    const QByteArray bytes = QByteArray::fromHex(hex->toLatin1());
    OutputFormat format{std::vector<uint8_t>(bytes.begin(), bytes.end()), {}, {}};
    const auto tag = text(QStringLiteral("output/formatTag"));
    const auto id = text(QStringLiteral("output/formatText"));
    // The hex text itself is matched because fromHex skips characters that are not hex digits, so
    // the decoded bytes alone would not show that the text was damaged.
    if (!digits.match(*hex).hasMatch() || !PlausibleFormat(format.record) || !tag || !id || tag->isEmpty()) {
      Bad(QStringLiteral("output/format"));
    } else {
      format.tag = tag->toStdString();
      format.description = id->toStdString();
      into.format = std::move(format);
    }
  }
  // Goes through the known containers rather than the keys in the file, so an entry for an unknown
  // container is ignored and each number is held to its own container's limits.
  for (const ContainerType& type : ContainerTypes()) {
    const QString key = QStringLiteral("output/quality/") + QString::fromUtf8(type.name);
    if (const auto v = number(key, {double(type.setting.minimum), double(type.setting.maximum)}, true))
      into.quality[type.name] = int(*v);
  }

  EffectSettings& fx = into.effects;
  // A mask of four switches, 1 + 2 + 4 + 8 = 15, with the bits that RememberSettings::Apply reads.
  whole("effects/used", {0, 15}, fx.used);
  whole("effects/echoLength", kEchoLength, fx.echoLength);
  real("effects/echoAmp", kEchoAmp, fx.echoAmp);
  whole("effects/amplify", kAmplify, fx.amplifyDB);
  real("effects/shiftWet", kShiftWetDry, fx.shiftWet);
  real("effects/shiftDry", kShiftWetDry, fx.shiftDry);
  real("effects/shiftFeedback", kShiftFeedback, fx.shiftFeedback);
  real("effects/sweepRate", kSweepRate, fx.sweepRate);
  real("effects/sweepRange", kSweepRange, fx.sweepRange);
  real("effects/shiftFrequency", kShiftFrequency, fx.shiftFrequency);
  if (file.contains(QStringLiteral("effects/bands"))) {
    // Written as a list; a single band reads as a plain value.
    const QVariant v = file.value(QStringLiteral("effects/bands"));
    const QStringList items = v.metaType().id() == QMetaType::QStringList ? v.toStringList() : QStringList{v.toString()};
    std::vector<float> gains;
    // Stops at the first bad gain, which leaves fewer gains than items and so refuses the whole
    // list: from 3, 20, -3 only the 3 is taken, and 1 is not 3. No partial list reaches the
    // effects.
    for (const QString& item : items) {
      bool ok = false;
      const double g = item.trimmed().toDouble(&ok);
      if (!ok || !std::isfinite(g) || g < kBandGain.low || g > kBandGain.high) break;
      gains.push_back(float(g));
    }
    if (gains.size() != size_t(items.size()) || gains.empty() || gains.size() > kMaxBands)
      Bad(QStringLiteral("effects/bands"), QStringLiteral("1..%1 x -12..12").arg(kMaxBands));
    else
      fx.bandGainsDB = std::move(gains);
  }

  device("second/device", into.secondDevice);
  if (const auto t = text(QStringLiteral("second/layout"))) {
    const auto at = std::find(std::begin(kLayouts), std::end(kLayouts), t->toStdString());
    if (at == std::end(kLayouts)) Bad(QStringLiteral("second/layout"), QStringLiteral("mix, split, files"));
    else into.layout = static_cast<SourceLayout>(at - std::begin(kLayouts));
  }
  real("second/level1", kSourceLevel, into.level1Db);
  real("second/level2", kSourceLevel, into.level2Db);

  // Zero is below the 1000 ms minimum and would be reported as bad by the range check. An absent
  // key takes the else branch, which leaves the target alone.
  if (const auto t = text(QStringLiteral("timer/stopAfterMs")); t && t->trimmed() == QStringLiteral("0"))
    into.stopAfterMs = 0;
  else
    whole("timer/stopAfterMs", kStopAfterMs, into.stopAfterMs);
  flag("voice/enabled", into.voice.enabled);
  whole("voice/threshold", kThreshold, into.voice.thresholdDb);
  whole("voice/hold", kHoldMs, into.voice.holdMs);
  whole("voice/preRecord", kPreRecordMs, into.voice.preRecordMs);

  {
    // Both coordinates are needed: with one missing or refused, the position stays as the caller
    // gave it.
    std::optional<int> x, y;
    whole("window/x", kWindowPlace, x);
    whole("window/y", kWindowPlace, y);
    if (x && y) into.position = QPoint(*x, *y);
  }
  for (const char* action : kShortcutActions) {
    const QString key = QStringLiteral("shortcuts/") + QString::fromLatin1(action);
    const auto t = text(key);
    if (!t) continue;
    // Accepts a single key combination in exactly the spelling Qt writes. Ctrl+R passes, while
    // ctrl+r comes back as Ctrl+R and is refused, and a sequence of two combinations fails the
    // count. An empty text is kept as it is.
    const QKeySequence keys = QKeySequence::fromString(*t, QKeySequence::PortableText);
    if (!t->isEmpty() && (keys.isEmpty() || keys.count() != 1 || keys.toString(QKeySequence::PortableText) != *t))
      Bad(key);
    else
      into.shortcuts[action] = t->toStdString();
  }
  return true;
}

// Read does not touch the language field, so the language is fetched through this call. An empty
// result covers nothing remembered, no such key and a value other than zh or en.
std::string SettingsStore::ReadLanguage() {
  if (!Remembering()) return {};
  const QSettings file(path_, QSettings::IniFormat);
  const QString key = QStringLiteral("language");
  if (!file.contains(key)) return {};
  const QVariant v = file.value(key);
  if (v.metaType().id() == QMetaType::QString && (v.toString() == QStringLiteral("zh") || v.toString() == QStringLiteral("en")))
    return v.toString().toStdString();
  Bad(key, QStringLiteral("zh, en"));
  return {};
}

// Writes over the keys already in the file, creating its directory first. A failure is told on
// stderr and returned as false.
bool SettingsStore::Write(const RememberedSettings& s) {
  QDir().mkpath(QFileInfo(path_).absolutePath());
  QSettings file(path_, QSettings::IniFormat);
  auto put = [&](const char* key, const QVariant& value) { file.setValue(QString::fromLatin1(key), value); };
  // With no device both keys are removed; otherwise one saved earlier would be read back as the
  // present choice.
  auto putDevice = [&](const char* key, const std::optional<RememberedDevice>& d) {
    const QString k = QString::fromLatin1(key);
    if (d) {
      file.setValue(k, Q(d->identity));
      file.setValue(k + QStringLiteral("Name"), Q(d->name));
    } else {
      file.remove(k);
      file.remove(k + QStringLiteral("Name"));
    }
  };
  // Numbers and flags are written as text, as they are read.
  auto num = [](double v) { return QString::number(v, 'g', 9); };
  auto yes = [](bool v) { return v ? QStringLiteral("true") : QStringLiteral("false"); };

  put(kRemember, yes(true));
  putDevice("input/device", s.device);
  put("input/line", Q(s.line));
  // A level of -1 is kept by having no key, since Read would refuse it as outside 0..65535.
  if (s.level >= 0) put("input/level", num(s.level));
  else file.remove(QStringLiteral("input/level"));
  put("output/rate", num(s.rate));
  put("output/stereo", yes(s.stereo));
  put("output/path", Q(s.outputPath));
  put("output/autoName", yes(s.autoName));
  if (s.format) {
    put("output/format", Hex(s.format->record));
    put("output/formatTag", Q(s.format->tag));
    put("output/formatText", Q(s.format->description));
  }
  for (const auto& [name, value] : s.quality) file.setValue(QStringLiteral("output/quality/") + Q(name), num(value));

  const EffectSettings& fx = s.effects;
  put("effects/used", num(fx.used));
  put("effects/echoLength", num(fx.echoLength));
  put("effects/echoAmp", num(fx.echoAmp));
  put("effects/amplify", num(fx.amplifyDB));
  put("effects/shiftWet", num(fx.shiftWet));
  put("effects/shiftDry", num(fx.shiftDry));
  put("effects/shiftFeedback", num(fx.shiftFeedback));
  put("effects/sweepRate", num(fx.sweepRate));
  put("effects/sweepRange", num(fx.sweepRange));
  put("effects/shiftFrequency", num(fx.shiftFrequency));
  QStringList bands;
  for (const float g : fx.bandGainsDB) bands << num(g);
  // Stored as a list, one item for each band, which is why Read also has to accept a plain value
  // when there is only one.
  put("effects/bands", bands);

  putDevice("second/device", s.secondDevice);
  put("second/layout", QString::fromLatin1(kLayouts[int(s.layout)]));
  put("second/level1", num(s.level1Db));
  put("second/level2", num(s.level2Db));
  put("timer/stopAfterMs", num(double(s.stopAfterMs)));
  put("voice/enabled", yes(s.voice.enabled));
  put("voice/threshold", num(s.voice.thresholdDb));
  put("voice/hold", num(s.voice.holdMs));
  put("voice/preRecord", num(s.voice.preRecordMs));
  if (s.position) {
    put("window/x", num(s.position->x()));
    put("window/y", num(s.position->y()));
  }
  if (!s.language.empty()) put("language", Q(s.language));
  for (const auto& [action, keys] : s.shortcuts) file.setValue(QStringLiteral("shortcuts/") + Q(action), Q(keys));
  // Forces the file to be written now, so that status() below reports on this write; left to the
  // destructor, a failure would come too late to return.
  file.sync();
  if (file.status() != QSettings::NoError) {
    const QByteArray line = QStringLiteral("vemorra: %1: %2 / %3\n")
                                .arg(path_, QString::fromUtf8("无法保存设置"), QStringLiteral("the settings could not be saved"))
                                .toUtf8();
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    return false;
  }
  return true;
}
