#include "app/window/TakesMenu.h"

#include <QAction>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QWidget>

#include "app/take/TakeController.h"
#include "app/take/TakeMarkers.h"
#include "app/take/TakeNames.h"
#include "app/window/TakesWindow.h"

TakesMenu::TakesMenu(QWidget* window, TakeController& take, const QLineEdit& outputBox)
    : QObject(window), window_(window), take_(take), outputBox_(outputBox) {
  connect(&outputBox_, &QLineEdit::textChanged, this, [this] {
    if (takes_) takes_->setFolders(Folders());
  });
}

QStringList TakesMenu::Folders() const {
  QStringList folders;
  if (!outputBox_.text().isEmpty()) folders << QFileInfo(outputBox_.text()).absolutePath();
  folders << TakeNames::MusicFolder();
  return folders;
}

void TakesMenu::AddMenuItems(QMenu& file) {
  file.addSeparator();
  list_ = file.addAction(QString());
  QAction* list = list_;
  list->setObjectName(QStringLiteral("mnuTakes"));
  list->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
  connect(list, &QAction::triggered, this, [this] { Open(); });
  mnuAddMarker_ = file.addAction(QString());
  mnuAddMarker_->setObjectName(QStringLiteral("mnuAddMarker"));
  mnuAddMarker_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_M));
  mnuAddMarker_->setEnabled(take_.IsRecording());
  connect(mnuAddMarker_, &QAction::triggered, this, [this] { take_.AddMarker({}); });
  connect(&take_, &TakeController::takeStarted, mnuAddMarker_, [this] { mnuAddMarker_->setEnabled(true); });
  connect(&take_, &TakeController::takeEnded, mnuAddMarker_, [this] { mnuAddMarker_->setEnabled(false); });
  gaps_ = file.addAction(QString());
  QAction* gaps = gaps_;
  gaps->setObjectName(QStringLiteral("mnuMarkGaps"));
  gaps->setCheckable(true);
  connect(gaps, &QAction::toggled, this, [this](bool on) { take_.Markers().setAtGaps(on); });
  clipping_ = file.addAction(QString());
  QAction* clipping = clipping_;
  clipping->setObjectName(QStringLiteral("mnuMarkClipping"));
  clipping->setCheckable(true);
  connect(clipping, &QAction::toggled, this, [this](bool on) { take_.Markers().setAtClipping(on); });
  Retranslate();
}

void TakesMenu::Retranslate() {
  if (!list_) return;
  list_->setText(tr("录音列表…"));
  mnuAddMarker_->setText(tr("添加标记"));
  gaps_->setText(tr("在中断处加标记"));
  clipping_->setText(tr("在削波处加标记"));
}

TakesWindow& TakesMenu::Open() {
  if (!takes_) takes_ = new TakesWindow(take_, window_);
  takes_->setFolders(Folders());
  takes_->show();
  takes_->raise();
  takes_->activateWindow();
  return *takes_;
}
