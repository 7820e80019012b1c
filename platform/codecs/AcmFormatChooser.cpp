/*
 * Lets the user pick one output format for a given PCM input. acmFormatChooseA checks the request,
 * enumerates the formats, looks for the caller's current record among them, runs the dialog and
 * copies the choice back. In the dialog the family box filters the format box, and each format
 * entry carries its index in the full list, which leads from the selection back to a record. The
 * caller's structure is written only when the dialog was accepted and the record fits.
 */
#include "platform/codecs/AcmFormatChooser.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include <algorithm>
#include <cstring>

#include "platform/codecs/Acm.h"
#include "platform/desktop/Window.h"

namespace platform {

AcmFormatChooser::AcmFormatChooser(QWidget* owner, const QString& title, std::vector<AcmFormat> formats,
                                   int preselect)
    : QDialog(owner), formats_(std::move(formats)) {
  setObjectName("AcmFormatChooser");
  setWindowTitle(title);
  // Going through the family names instead of the formats gives table order and each family once;
  // families without a format for this input are left out.
  for (const std::string& family : AcmFormatFamilies())
    if (std::any_of(formats_.begin(), formats_.end(), [&](const AcmFormat& f) { return f.tag == family; }))
      families_.push_back(family);

  auto* grid = new QGridLayout(this);
  auto* tagLabel = new QLabel(QCoreApplication::translate("AcmFormatChooser", "格式:"), this);
  cboFormatTag_ = new QComboBox(this);
  cboFormatTag_->setObjectName("cboFormatTag");
  tagLabel->setBuddy(cboFormatTag_);
  auto* formatLabel = new QLabel(QCoreApplication::translate("AcmFormatChooser", "属性:"), this);
  cboFormat_ = new QComboBox(this);
  cboFormat_->setObjectName("cboFormat");
  cboFormat_->setMinimumWidth(260);
  formatLabel->setBuddy(cboFormat_);
  grid->addWidget(tagLabel, 0, 0);
  grid->addWidget(cboFormatTag_, 0, 1);
  grid->addWidget(formatLabel, 1, 0);
  grid->addWidget(cboFormat_, 1, 1);

  auto* buttons = new QDialogButtonBox(this);
  QPushButton* ok =
      buttons->addButton(QCoreApplication::translate("AcmFormatChooser", "确定"), QDialogButtonBox::AcceptRole);
  ok->setObjectName("cmdOK");
  ok->setDefault(true);
  QPushButton* cancel =
      buttons->addButton(QCoreApplication::translate("AcmFormatChooser", "取消"), QDialogButtonBox::RejectRole);
  cancel->setObjectName("cmdCancel");
  grid->addWidget(buttons, 2, 0, 1, 2);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  ok->setEnabled(!formats_.empty());

  for (const std::string& family : families_) cboFormatTag_->addItem(QString::fromStdString(family));
  // Connected only after the items are in, as adding the first one changes the current index and
  // would already run ShowFamily.
  connect(cboFormatTag_, &QComboBox::currentIndexChanged, this, &AcmFormatChooser::ShowFamily);
  if (preselect >= 0 && preselect < static_cast<int>(formats_.size())) {
    const auto family = std::find(families_.begin(), families_.end(), formats_[preselect].tag) - families_.begin();
    cboFormatTag_->setCurrentIndex(static_cast<int>(family));
    // Called directly because setCurrentIndex emits nothing when the family is already current, as
    // the first one is. A second run does no harm, since the list is cleared first. The list must
    // be filled before findData can find the row.
    ShowFamily(static_cast<int>(family));
    cboFormat_->setCurrentIndex(cboFormat_->findData(preselect));
  } else {
    ShowFamily(cboFormatTag_->currentIndex());
  }
}

void AcmFormatChooser::ShowFamily(int familyRow) {
  cboFormat_->clear();
  // The row is -1 when the family box is empty; the format list then stays cleared.
  if (familyRow < 0 || familyRow >= static_cast<int>(families_.size())) return;
  for (size_t i = 0; i < formats_.size(); ++i)
    if (formats_[i].tag == families_[static_cast<size_t>(familyRow)])
      cboFormat_->addItem(QString::fromStdString(formats_[i].description), static_cast<int>(i));
}

const AcmFormat& AcmFormatChooser::Chosen() const {
  // With no current entry the data is invalid and toInt gives 0, which selects the first format.
  // The list must not be empty.
  const int index = cboFormat_->currentData().toInt();
  return formats_.at(static_cast<size_t>(std::clamp(index, 0, static_cast<int>(formats_.size()) - 1)));
}

MMRESULT acmFormatChooseA(ACMFORMATCHOOSEA* choose) {
  if (choose == nullptr || choose->cbStruct < sizeof(ACMFORMATCHOOSEA) || choose->pwfx == nullptr)
    return MMSYSERR_INVALPARAM;
  // Only requests for conversion formats are served; without the flag input stays null and the
  // call is refused.
  const WAVEFORMATEX* input = (choose->fdwEnum & ACM_FORMATENUMF_CONVERT) != 0 ? choose->pwfxEnum : nullptr;
  if (input == nullptr || !IsAcmInputFormat(*input)) return MMSYSERR_INVALPARAM;
  std::vector<AcmFormat> formats = EnumerateAcmFormats(*input);
  if (formats.empty()) return ACMERR_NOTPOSSIBLE;

  // The record the caller passed in is shown first when it is on the list.
  int preselect = -1;
  // cbwfx must cover the fixed part before cbSize may be read. The loop condition then checks the
  // full length before any byte is compared.
  if (choose->cbwfx >= sizeof(WAVEFORMATEX)) {
    const size_t length = sizeof(WAVEFORMATEX) + choose->pwfx->cbSize;
    const auto* bytes = reinterpret_cast<const uint8_t*>(choose->pwfx);
    for (size_t i = 0; i < formats.size() && preselect < 0 && length <= choose->cbwfx; ++i)
      if (formats[i].record.size() == length && std::equal(bytes, bytes + length, formats[i].record.begin()))
        preselect = static_cast<int>(i);
  }

  const QString title = QString::fromUtf8(choose->pszTitle != nullptr ? choose->pszTitle : "");
  AcmFormatChooser dialog(WidgetFromHandle(choose->hwndOwner), title, std::move(formats), preselect);
  if (dialog.exec() != QDialog::Accepted) return ACMERR_CANCELED;
  const AcmFormat& chosen = dialog.Chosen();
  // Records differ in length: PCM takes 18 bytes, MS ADPCM 18 + 32 = 50.
  if (chosen.record.size() > choose->cbwfx) return ACMERR_NOTPOSSIBLE;
  std::memcpy(choose->pwfx, chosen.record.data(), chosen.record.size());
  // Cuts long text to capacity - 1 bytes so that the terminator fits.
  auto copyText = [](char* to, size_t capacity, const std::string& text) {
    const size_t n = std::min(text.size(), capacity - 1);
    std::memcpy(to, text.data(), n);
    to[n] = '\0';
  };
  copyText(choose->szFormatTag, sizeof choose->szFormatTag, chosen.tag);
  copyText(choose->szFormat, sizeof choose->szFormat, chosen.description);
  return MMSYSERR_NOERROR;
}

}  // namespace platform
