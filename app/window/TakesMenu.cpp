/*
 * Adds the entries for the list of takes and for markers to a menu and connects them to the take
 * controller. The window with the list is made when first opened and used again afterwards. Its
 * folders come from the output box and the music folder; they are set at each opening and again
 * whenever the box's text changes.
 */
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

namespace {
QString Q(const char* utf8) { return QString::fromUtf8(utf8); }
}  // namespace

TakesMenu::TakesMenu(QWidget* window, TakeController& take, const QLineEdit& outputBox)
    : QObject(window), window_(window), take_(take), outputBox_(outputBox) {
  connect(&outputBox_, &QLineEdit::textChanged, this, [this] {
    if (takes_) takes_->setFolders(Folders());
  });
}

QStringList TakesMenu::Folders() const {
  QStringList folders;
  // An empty box names no folder, which leaves the music folder alone in the list.
  if (!outputBox_.text().isEmpty()) folders << QFileInfo(outputBox_.text()).absolutePath();
  folders << TakeNames::MusicFolder();
  return folders;
}

void TakesMenu::AddMenuItems(QMenu& file) {
  file.addSeparator();
  QAction* list = file.addAction(Q("录音列表…"));
  list->setObjectName(QStringLiteral("mnuTakes"));
  list->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
  connect(list, &QAction::triggered, this, [this] { Open(); });
  mnuAddMarker_ = file.addAction(Q("添加标记"));
  mnuAddMarker_->setObjectName(QStringLiteral("mnuAddMarker"));
  mnuAddMarker_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_M));
  // Set from the present state because a recording may already be running; from then on the two
  // signals keep it right.
  mnuAddMarker_->setEnabled(take_.IsRecording());
  connect(mnuAddMarker_, &QAction::triggered, this, [this] { take_.AddMarker({}); });
  connect(&take_, &TakeController::takeStarted, mnuAddMarker_, [this] { mnuAddMarker_->setEnabled(true); });
  connect(&take_, &TakeController::takeEnded, mnuAddMarker_, [this] { mnuAddMarker_->setEnabled(false); });
  QAction* gaps = file.addAction(Q("在中断处加标记"));
  gaps->setObjectName(QStringLiteral("mnuMarkGaps"));
  gaps->setCheckable(true);
  // toggled also fires when the check mark is set from code, so the controller follows a restored
  // setting as well as a click.
  connect(gaps, &QAction::toggled, this, [this](bool on) { take_.Markers().setAtGaps(on); });
  QAction* clipping = file.addAction(Q("在削波处加标记"));
  clipping->setObjectName(QStringLiteral("mnuMarkClipping"));
  clipping->setCheckable(true);
  connect(clipping, &QAction::toggled, this, [this](bool on) { take_.Markers().setAtClipping(on); });
}

TakesWindow& TakesMenu::Open() {
  // window_ is the parent, so the takes window is destroyed with it at the latest.
  if (!takes_) takes_ = new TakesWindow(take_, window_);
  takes_->setFolders(Folders());
  takes_->show();
  // A window already open may lie behind others, where show alone would change nothing.
  takes_->raise();
  takes_->activateWindow();
  return *takes_;
}
