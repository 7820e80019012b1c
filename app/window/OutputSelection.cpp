#include "app/window/OutputSelection.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QStringList>

#include "app/take/PathBytes.h"
#include "app/take/TakeController.h"
#include "app/window/ContainerSettingDialog.h"
#include "encoding/ContainerTypes.h"
#include "encoding/EncoderContainer.h"
#include "encoding/EncoderWAV.h"
#include "platform/system/AppError.h"

namespace {

// Recognised as a format whose file should carry the mp3 ending.
const QString kMp3Format = QStringLiteral("MPEG Layer-3 - 56 kBit/s, 22,050 Hz, Stereo");

std::string S(const QString& text) { return text.toUtf8().toStdString(); }
// The path box's text as the file name's bytes, and back.
std::string PathOf(const QString& text) { return PathBytes::FromText(text); }

// The containers' entries after the WAV types: "flac (*.flac);;opus (*.opus);;ogg (*.ogg)".
QString ContainerFilters() {
  QString filters;
  for (const ContainerType& type : ContainerTypes()) {
    const QStringList parts = QString::fromUtf8(type.filter).split(u'|');
    filters += QStringLiteral(";;%1 (%2)").arg(parts.value(0), parts.value(1));
  }
  return filters;
}

}  // namespace

OutputSelection::OutputSelection(Controls controls, TakeController& take, QWidget& owner, platform::HWND chooserOwner,
                                 Report report)
    : ui_(controls), take_(take), owner_(owner), chooserOwner_(chooserOwner), report_(std::move(report)) {}

int32_t OutputSelection::Rate() const { return ParseRate(S(ui_.rate.currentText())); }

int16_t OutputSelection::Channels() const { return ui_.stereo.isChecked() ? 2 : 1; }

const ContainerType* OutputSelection::Container() const { return ContainerForPath(S(ui_.file.text())); }

void OutputSelection::Browse(const FileDialog& dialog) {
  // The WAV format decides the wav and mp3 entries, also while the field shows a container's.
  const EncoderWAV& encoder = take_.Encoder();
  const QString format = QString::fromStdString(encoder.FormatTag() + " - " + encoder.FormatID());
  const bool mp3 = format.left(4) == QStringLiteral("MPEG");
  const QString filter =
      (mp3 ? QStringLiteral("mp3 (*.mp3)") : QStringLiteral("wav (*.wav);;mp3 (*.mp3)")) + ContainerFilters();
  QString name = dialog(&owner_, filter);
  replace_.DialogChose(PathOf(name));
  // A container's ending chooses that container: it stays.
  if (!name.isEmpty() && format == kMp3Format && !ContainerForPath(S(name))) {
    // A lower-case three-letter extension gives way to ".mp3"; any other name keeps all of it
    // and gets ".mp3" appended. Only the end of the name is touched, so a folder or a name
    // that happens to contain the same text stays as it is.
    const QString ending = name.right(4);
    if (ending.size() == 4 && ending.startsWith(u'.') && ending == ending.toLower()) name.chop(4);
    name += QStringLiteral(".mp3");
  }
  ui_.file.setText(name);
}

void OutputSelection::RateChosen() {
  // A container follows the input by itself: its text changes, no chooser opens.
  if (Container()) ShowFormat();
  else ChooseFormat();
  if (const int32_t rate = Rate(); rate > 0) take_.Effects().setSamplerate(rate);
}

void OutputSelection::StereoChanged() {
  if (Container()) ShowFormat();
  else ChooseFormat();
  take_.Effects().setChannels(Channels());
}

void OutputSelection::ChooseFormat() {
  const int32_t rate = Rate();
  if (rate == 0) {
    report_(TakeError::Raise(TakeErrorKind::BadRate, "\"" + S(ui_.rate.currentText()) +
                                                         "\" in the rate box: a rate from 1 to " +
                                                         std::to_string(TakeSettings::kMaxRate) + " Hz is needed"));
    return;
  }
  if (const ContainerType* type = Container()) {
    ContainerSettingDialog(take_.Container(*type), Channels(), &owner_).exec();
  } else {
    try {
      take_.Encoder().SelectFormat(rate, Channels(), chooserOwner_,
                                    QCoreApplication::translate("OutputSelection", "选择声音输出格式").toStdString());
    } catch (const platform::AppError& e) {
      report_(TakeError::FormatChooser(e.what(), "format chooser, error " + std::to_string(e.number())));
    }
  }
  ShowFormat();
}

void OutputSelection::ShowFormat() {
  const int32_t rate = Rate();
  // While the rate box holds no rate, a container's text stays as it was.
  if (Container() && rate == 0) return;
  const QString text = QString::fromStdString(take_.FormatText(S(ui_.file.text()), rate, Channels()));
  ui_.format.setText(text);
  // A long text shows its start; the whole of it is in the tool tip.
  ui_.format.setCursorPosition(0);
  ui_.format.setToolTip(text);
}

void OutputSelection::Fill(TakeSettings& s) const {
  s.rate = Rate();
  s.channels = Channels();
  s.outputPath = PathOf(ui_.file.text());
  s.overwrite = replace_.Covers(s.outputPath);
  const EncoderWAV& encoder = take_.Encoder();
  s.format = OutputFormat{encoder.FormatRecord(), encoder.FormatTag(), encoder.FormatID()};
  if (const ContainerType* type = Container()) s.quality = take_.Container(*type).Setting();
}

void OutputSelection::Show(const TakeSettings& s) {
  {
    // Set without the format question the window asks on a change by hand.
    const QSignalBlocker blockRate(&ui_.rate);
    const QSignalBlocker blockStereo(&ui_.stereo);
    ui_.rate.setEditText(QString::number(s.rate));
    ui_.stereo.setChecked(s.channels == 2);
  }
  if (!s.outputPath.empty()) ui_.file.setText(PathBytes::ToText(s.outputPath));
  ShowFormat();
}

void OutputSelection::Adopt(const TakeSettings& s) {
  if (s.format)
    take_.Encoder().SetFormat(s.format->record.data(), static_cast<int32_t>(s.format->record.size()),
                              s.format->description, s.format->tag);
  if (const ContainerType* type = ContainerForPath(s.outputPath); type && s.quality)
    take_.Container(*type).setSetting(*s.quality);
  if (s.overwrite) replace_.DialogChose(s.outputPath);
}

void OutputSelection::Remember(RememberedSettings& s) const {
  if (const int32_t rate = Rate(); rate > 0) s.rate = rate;
  s.stereo = Channels() == 2;
  s.outputPath = S(ui_.file.text());
  const EncoderWAV& encoder = take_.Encoder();
  s.format = OutputFormat{encoder.FormatRecord(), encoder.FormatTag(), encoder.FormatID()};
  for (const ContainerType& type : ContainerTypes())
    if (const auto setting = take_.Container(type).Setting()) s.quality[type.name] = *setting;
}

void OutputSelection::Restore(const RememberedSettings& s) {
  TakeSettings shown;
  shown.rate = s.rate;
  shown.channels = s.stereo ? 2 : 1;
  shown.outputPath = s.outputPath;
  shown.format = s.format;
  Adopt(shown);
  for (const ContainerType& type : ContainerTypes())
    if (const auto at = s.quality.find(type.name); at != s.quality.end()) take_.Container(type).setSetting(at->second);
  Show(shown);
}
