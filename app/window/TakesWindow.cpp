/*
 * Lists the takes of a set of folders, plays the current one, and renames, trashes or restores
 * takes on disk. The constructor builds the widgets first, then a folder watcher and two timers
 * whose signals end in Refresh, which rereads the folders, fills the model and puts the current
 * take back by its path. A change of current take runs Selected, which empties the player and
 * decodes the new take for the overview. Two paths are kept apart: shown_ is the take on display,
 * playing_ the one loaded in the player, and playing_ is cleared whenever the player's source is
 * emptied. File operations change the disk first and the list follows by a refresh.
 */
#include "app/window/TakesWindow.h"

#include <QAction>
#include <QAudioBuffer>
#include <QAudioDecoder>
#include <QAudioOutput>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMediaPlayer>
#include <QMenu>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>

#include "app/take/LabelFile.h"
#include "app/take/TakeController.h"
#include "app/take/TakeFiles.h"
#include "app/take/TakeFolder.h"
#include "app/window/StatusDisplay.h"
#include "app/window/TakeListModel.h"
#include "app/window/TakeOverview.h"

namespace {

QString Q(const char* utf8) { return QString::fromUtf8(utf8); }
// File names go to stat and the take helpers as encoded bytes, so paths are compared in this form
// too.
std::string S(const QString& text) { return QFile::encodeName(text).toStdString(); }

constexpr int kRefreshAfterMs = 100;  // a copy in progress changes the folder many times
constexpr int kRecordingTickMs = 1000;

// Playback through the sound server with FFmpeg's decoders, which read every format a take has; a
// user's own choice stays.
void ChooseMediaBackend() {
  // Qt Multimedia reads this variable when it loads its backend, so the call has to come before
  // the first decoder or player is made. Later calls find the variable set and change nothing.
  if (!qEnvironmentVariableIsSet("QT_MEDIA_BACKEND")) qputenv("QT_MEDIA_BACKEND", "ffmpeg");
}

// A negative position counts as 0, since the value is narrowed to 32 bits for a text that shows
// elapsed time.
QString Time(qint64 ms) { return QString::fromStdString(StatusDisplay::LengthText(static_cast<int32_t>(std::max<qint64>(ms, 0)))); }

// The peak of a decoded buffer, 0..1.
float Peak(const QAudioBuffer& buffer) {
  // Samples of all channels are taken together, so the loudest channel decides. Integer formats
  // are divided by their full scale: an Int16 sample of -16384 gives 0.5 and -32768 gives 1. An
  // empty buffer or a format not listed here gives 0.
  float peak = 0.0f;
  switch (buffer.format().sampleFormat()) {
    case QAudioFormat::Int16:
      for (qsizetype i = 0, n = buffer.sampleCount(); i < n; ++i)
        peak = std::max(peak, std::abs(float(buffer.constData<qint16>()[i])) / 32768.0f);
      break;
    case QAudioFormat::Int32:
      for (qsizetype i = 0, n = buffer.sampleCount(); i < n; ++i)
        peak = std::max(peak, std::abs(float(buffer.constData<qint32>()[i])) / 2147483648.0f);
      break;
    case QAudioFormat::Float:
      for (qsizetype i = 0, n = buffer.sampleCount(); i < n; ++i) peak = std::max(peak, std::abs(buffer.constData<float>()[i]));
      break;
    case QAudioFormat::UInt8:
      // Unsigned 8-bit audio is silent at 128, not at 0: a sample of 64 is 64 steps from the
      // middle and gives 0.5.
      for (qsizetype i = 0, n = buffer.sampleCount(); i < n; ++i)
        peak = std::max(peak, std::abs(float(buffer.constData<quint8>()[i]) - 128.0f) / 128.0f);
      break;
    default:
      break;
  }
  return peak;
}

// The trash keeps a note of where each file came from; an undone move takes it away too.
void ForgetTrashNote(const QString& inTrash) {
  // The trash keeps files and their notes in sibling folders: "Trash/files/a.wav" has its note at
  // "Trash/info/a.wav.trashinfo". The name in the trash counts here, which can differ from the
  // take's old name.
  const QFileInfo file(inTrash);
  QFile::remove(QDir(file.absolutePath() + QStringLiteral("/../info")).filePath(file.fileName() + QStringLiteral(".trashinfo")));
}

}  // namespace

TakesWindow::TakesWindow(TakeController& take, QWidget* parent) : QWidget(parent, Qt::Window), take_(take) {
  setObjectName(QStringLiteral("frmTakes"));
  setWindowTitle(Q("录音列表"));
  resize(780, 460);
  Build();
  watcher_ = new QFileSystemWatcher(this);
  // Each change of a folder starts this single shot again, so a burst ends in one refresh: changes
  // at 0, 60 and 120 ms refresh once, at 220 ms.
  refreshSoon_ = new QTimer(this);
  refreshSoon_->setSingleShot(true);
  refreshSoon_->setInterval(kRefreshAfterMs);
  connect(refreshSoon_, &QTimer::timeout, this, &TakesWindow::Refresh);
  connect(watcher_, &QFileSystemWatcher::directoryChanged, refreshSoon_, qOverload<>(&QTimer::start));
  // The take being recorded grows: its row follows once a second.
  recordingTick_ = new QTimer(this);
  recordingTick_->setInterval(kRecordingTickMs);
  // A hidden window skips the work, but the timer goes on, so the row is current again within a
  // second of showing.
  connect(recordingTick_, &QTimer::timeout, this, [this] {
    if (isVisible()) Refresh();
  });
  connect(&take_, &TakeController::takeStarted, this, [this] {
    recordingTick_->start();
    Refresh();
  });
  connect(&take_, &TakeController::takeEnded, this, [this] {
    recordingTick_->stop();
    refreshSoon_->start();
  });
  // A take begun before the window was made has already sent its takeStarted, so the tick is
  // started here.
  if (take_.IsRecording()) recordingTick_->start();
}

TakesWindow::~TakesWindow() = default;

void TakesWindow::Build() {
  model_ = new TakeListModel(this);
  // The model hands an edited name to Rename and gets back whether the file was renamed.
  model_->setRename([this](int row, const QString& name) { return Rename(row, name); });

  auto* layout = new QVBoxLayout(this);
  auto* tools = new QHBoxLayout;
  // Makes an action and a button that triggers it, so shortcut, context menu and button share one
  // slot and one enabled state. UpdateActions has to set only the action, as the button follows by
  // enabledChanged. The button's name comes from the action's: "mnuRename" loses three letters and
  // becomes "cmdRename".
  auto action = [&](const char* name, const char* text, QKeySequence key, auto slot) {
    auto* a = new QAction(Q(text), this);
    a->setObjectName(QString::fromLatin1(name));
    if (!key.isEmpty()) a->setShortcut(key);
    a->setShortcutContext(Qt::WindowShortcut);
    connect(a, &QAction::triggered, this, slot);
    addAction(a);
    auto* button = new QPushButton(Q(text), this);
    button->setObjectName(QStringLiteral("cmd") + QString::fromLatin1(name).mid(3));
    button->setAutoDefault(false);
    connect(button, &QPushButton::clicked, a, &QAction::trigger);
    connect(a, &QAction::enabledChanged, button, &QWidget::setEnabled);
    tools->addWidget(button);
    return a;
  };
  // The slots use view_, which is still null at this point; they run only once the window is
  // built. The edit goes to the name column whichever column is current.
  mnuRename_ = action("mnuRename", "重命名", QKeySequence(Qt::Key_F2), [this] {
    const int row = view_->currentIndex().row();
    if (row >= 0) view_->edit(model_->index(row, TakeListModel::Name));
  });
  mnuTrash_ = action("mnuTrash", "删除", QKeySequence(QKeySequence::Delete), [this] { TrashCurrent(); });
  mnuUndo_ = action("mnuUndo", "撤销", QKeySequence(QKeySequence::Undo), [this] { Undo(); });
  mnuOpenFolder_ = action("mnuOpenFolder", "打开所在文件夹", QKeySequence(), [this] { OpenFolder(); });
  mnuCopyPath_ = action("mnuCopyPath", "复制路径", QKeySequence(), [this] { CopyPath(); });
  tools->addStretch();
  layout->addLayout(tools);

  view_ = new QTreeView(this);
  view_->setObjectName(QStringLiteral("lstTakes"));
  view_->setModel(model_);
  view_->setRootIsDecorated(false);
  view_->setUniformRowHeights(true);
  view_->setAllColumnsShowFocus(true);
  view_->setSelectionMode(QAbstractItemView::SingleSelection);
  // A double click is left out of the edit triggers, because outside the name column it plays the
  // take.
  view_->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
  view_->setDragEnabled(true);
  view_->setDragDropMode(QAbstractItemView::DragOnly);
  // The view shows its own actions as its context menu, which is why the five actions are added to
  // it as well as to the window.
  view_->setContextMenuPolicy(Qt::ActionsContextMenu);
  for (QAction* a : {mnuRename_, mnuTrash_, mnuUndo_, mnuOpenFolder_, mnuCopyPath_}) view_->addAction(a);
  view_->header()->resizeSection(TakeListModel::Name, 200);
  view_->header()->resizeSection(TakeListModel::Modified, 135);
  view_->header()->resizeSection(TakeListModel::Length, 72);
  view_->header()->resizeSection(TakeListModel::Size, 68);
  view_->header()->resizeSection(TakeListModel::Format, 128);
  view_->header()->setStretchLastSection(true);
  connect(view_->selectionModel(), &QItemSelectionModel::currentRowChanged, this, &TakesWindow::Selected);
  connect(view_, &QTreeView::doubleClicked, this, [this](const QModelIndex& index) {
    if (index.column() != TakeListModel::Name) Play();
  });
  layout->addWidget(view_, 1);

  overview_ = new TakeOverview(this);
  overview_->setObjectName(QStringLiteral("picOverview"));
  layout->addWidget(overview_);

  auto* player = new QHBoxLayout;
  cmdPlay_ = new QPushButton(Q("播放"), this);
  cmdPlay_->setObjectName(QStringLiteral("cmdPlay"));
  connect(cmdPlay_, &QPushButton::clicked, this, [this] {
    if (player_ && player_->playbackState() == QMediaPlayer::PlayingState) Pause();
    else Play();
  });
  cmdStop_ = new QPushButton(Q("停止"), this);
  cmdStop_->setObjectName(QStringLiteral("cmdStop"));
  connect(cmdStop_, &QPushButton::clicked, this, &TakesWindow::Stop);
  sldPosition_ = new QSlider(Qt::Horizontal, this);
  sldPosition_->setObjectName(QStringLiteral("sldPosition"));
  // sliderMoved comes only from the user's dragging. The setValue calls that follow playback do
  // not send it, so they cause no seek.
  connect(sldPosition_, &QSlider::sliderMoved, this, [this](int ms) {
    if (player_) player_->setPosition(ms);
  });
  lblTime_ = new QLabel(QStringLiteral("0:00 / 0:00"), this);
  lblTime_->setObjectName(QStringLiteral("lblTime"));
  cmdAddMarker_ = new QPushButton(Q("添加标记"), this);
  cmdAddMarker_->setObjectName(QStringLiteral("cmdAddMarker"));
  cmdAddMarker_->setToolTip(Q("在正在录制的录音里加一个标记"));
  connect(cmdAddMarker_, &QPushButton::clicked, this, &TakesWindow::AddMarker);
  for (QWidget* w : {static_cast<QWidget*>(cmdPlay_), static_cast<QWidget*>(cmdStop_)}) player->addWidget(w);
  player->addWidget(sldPosition_, 1);
  player->addWidget(lblTime_);
  player->addWidget(cmdAddMarker_);
  layout->addLayout(player);
  // A click in the overview can come before anything was played, or while the player is empty, so
  // the shown take is loaded first. Seeking does not start playback; the mark and the time are set
  // here directly instead of waiting for the player to report.
  connect(overview_, &TakeOverview::seekRequested, this, [this](int64_t ms) {
    EnsurePlayer();
    if (playing_ != shown_) {
      player_->setSource(MediaUrl(shown_));
      playing_ = shown_;
    }
    player_->setPosition(ms);
    overview_->setPosition(ms);
    ShowTime(ms);
  });

  lblStatus_ = new QLabel(this);
  lblStatus_->setObjectName(QStringLiteral("lblStatus"));
  layout->addWidget(lblStatus_);
  // This has to stay last: it sets actions and buttons that are created throughout the function.
  UpdateActions();
}

void TakesWindow::setFolders(const QStringList& folders) {
  QStringList unique;
  for (const QString& f : folders) {
    // Paths are made absolute before they are compared, so "/a" and "/a/" give one entry. The test
    // for an empty string is needed because QDir takes one as the current directory. Folders that
    // do not exist are dropped.
    const QString path = QDir(f).absolutePath();
    if (!f.isEmpty() && !unique.contains(path) && QFileInfo(path).isDir()) unique << path;
  }
  if (unique == folders_) return;
  // QFileSystemWatcher warns when given an empty list, hence the tests around both calls.
  if (!watcher_->directories().isEmpty()) watcher_->removePaths(watcher_->directories());
  folders_ = unique;
  if (!folders_.isEmpty()) watcher_->addPaths(folders_);
  Refresh();
}

QString TakesWindow::RecordingPath() const {
  return take_.IsRecording() ? QString::fromStdString(take_.Settings().outputPath) : QString();
}

void TakesWindow::Refresh() {
  // Both paths are taken before the model is filled anew, because rows change their meaning then
  // and only a path still finds the same take.
  const QString current = CurrentPath();
  const QString recording = RecordingPath();
  std::vector<TakeFolder::Entry> entries;
  for (const QString& folder : folders_) {
    auto found = TakeFolder::Entries(S(folder));
    entries.insert(entries.end(), found.begin(), found.end());
  }
  // The running take is listed even when its file lies outside the listed folders. If the file
  // does not exist yet, the stat below drops it again.
  if (!recording.isEmpty() &&
      std::none_of(entries.begin(), entries.end(), [&](const auto& e) { return e.path == S(recording); }))
    entries.push_back({S(recording), QFileInfo::exists(QString::fromStdString(LabelFile::PathFor(S(recording))))});
  // A take seen before is read again only when it changed.
  std::map<std::string, Probed> probed;
  std::vector<TakeInfo> takes;
  for (const auto& e : entries) {
    struct stat st {};
    // Files that vanished since the listing and anything that is not a regular file are skipped,
    // as is a path already handled in this pass.
    if (::stat(e.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || probed.count(e.path)) continue;
    const auto seen = probed_.find(e.path);
    // What was read before is used again only if size, modification second and presence of a label
    // file all agree: a take last seen with 1000 bytes and now 1200 is probed anew. The take being
    // recorded is probed at every refresh.
    const bool same = seen != probed_.end() && seen->second.info.bytes == st.st_size &&
                      seen->second.info.modified == st.st_mtim.tv_sec && seen->second.labelFile == e.labelFile &&
                      e.path != S(recording);
    TakeInfo info = same ? seen->second.info : TakeProbe::Probe(e.path, e.labelFile);
    // The map gets its copy before the info is moved into the list.
    probed[e.path] = {info, e.labelFile};
    takes.push_back(std::move(info));
  }
  // Replacing the whole map also forgets the files that are gone.
  probed_ = std::move(probed);
  model_->setTakes(std::move(takes), recording);
  // If the current take has left the list, Selected runs anyway, so that the overview and the
  // player let go of it.
  if (!current.isEmpty() && !Select(current)) Selected();
  UpdateActions();
  emit refreshed();
}

QString TakesWindow::CurrentPath() const { return model_->PathOf(view_->currentIndex().row()); }

bool TakesWindow::Select(const QString& path) {
  const int row = model_->RowOf(path);
  if (row < 0) return false;
  // The row is set without currentRowChanged, and Selected is called by hand only for another
  // path. Refresh selects the same take again and again this way without stopping its playback or
  // its decoding.
  const QSignalBlocker quiet(view_->selectionModel());
  view_->setCurrentIndex(model_->index(row, TakeListModel::Name));
  if (path != shown_) Selected();
  UpdateActions();
  return true;
}

QString TakesWindow::StatusText() const { return lblStatus_->text(); }

void TakesWindow::Say(const QString& text) { lblStatus_->setText(text); }

void TakesWindow::UpdateActions() {
  const int row = view_->currentIndex().row();
  const bool some = row >= 0 && row < model_->rowCount();
  // The take being recorded may be located or have its path copied, but not be renamed, trashed or
  // played. With no current row, only undo and the marker can be enabled.
  const bool free = some && !model_->IsRecording(row);
  mnuRename_->setEnabled(free);
  mnuTrash_->setEnabled(free);
  mnuUndo_->setEnabled(!trashed_.empty());
  mnuOpenFolder_->setEnabled(some);
  mnuCopyPath_->setEnabled(some);
  cmdPlay_->setEnabled(free);
  cmdStop_->setEnabled(free);
  cmdAddMarker_->setEnabled(take_.IsRecording());
}

// A new take chosen: the player lets go of the last one, and the overview reads the new one.
void TakesWindow::Selected() {
  UpdateActions();
  const int row = view_->currentIndex().row();
  const QString path = model_->PathOf(row);
  // The same take again changes nothing; without this, playback would stop and decoding would
  // start over.
  if (path == shown_) return;
  shown_ = path;
  if (player_) {
    player_->stop();
    player_->setSource(QUrl());
    playing_.clear();
  }
  sldPosition_->setValue(0);
  ShowTime(0);
  if (decoder_) {
    // A decoder stopped midway does not start again: each take gets one of its own.
    decoder_->stop();
    // Buffers of the old take may still be announced. Cut off here, they cannot reach the handler
    // below, which reads from whatever decoder_ points to by then.
    decoder_->disconnect(this);
    decoder_->deleteLater();
    decoder_ = nullptr;
  }
  // The take being recorded is still growing, so it is not decoded and its overview stays empty.
  if (path.isEmpty() || model_->IsRecording(row)) {
    overview_->clear();
    return;
  }
  const TakeInfo& take = model_->Take(row);
  overview_->setTake(take.lengthMs, take.markers);
  ChooseMediaBackend();
  decoder_ = new QAudioDecoder(this);
  connect(decoder_, &QAudioDecoder::bufferReady, this, [this] {
    const QAudioBuffer buffer = decoder_->read();
    // QAudioBuffer counts in microseconds and the overview in milliseconds: a start time of
    // 1500000 becomes 1500.
    if (buffer.isValid()) overview_->AddPeak(buffer.startTime() / 1000, buffer.duration() / 1000, Peak(buffer));
  });
  connect(decoder_, &QAudioDecoder::finished, this, &TakesWindow::overviewDone);
  decoder_->setSource(MediaUrl(path));
  decoder_->start();
}

void TakesWindow::EnsurePlayer() {
  // The player is made on first use and kept, so its signals are connected just once.
  if (player_) return;
  ChooseMediaBackend();
  player_ = new QMediaPlayer(this);
  audioOutput_ = new QAudioOutput(this);
  player_->setAudioOutput(audioOutput_);
  connect(player_, &QMediaPlayer::durationChanged, this, [this](qint64 ms) {
    // A slider holds an int, so lengths are capped at 2147483647 ms, nearly 25 days.
    sldPosition_->setRange(0, static_cast<int>(std::min<qint64>(ms, INT32_MAX)));
  });
  connect(player_, &QMediaPlayer::positionChanged, this, [this](qint64 ms) {
    // While the user drags the handle, playback must not pull it back.
    if (!sldPosition_->isSliderDown()) sldPosition_->setValue(static_cast<int>(std::min<qint64>(ms, INT32_MAX)));
    overview_->setPosition(ms);
    ShowTime(ms);
  });
  connect(player_, &QMediaPlayer::playbackStateChanged, this, [this](QMediaPlayer::PlaybackState state) {
    cmdPlay_->setText(state == QMediaPlayer::PlayingState ? Q("暂停") : Q("播放"));
  });
  connect(player_, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error, const QString& why) {
    Say(Q("无法播放此文件: ") + QFileInfo(shown_).fileName() + (why.isEmpty() ? QString() : QStringLiteral(" (") + why + u')'));
  });
}

void TakesWindow::ShowTime(qint64 position) {
  const int row = model_->RowOf(shown_);
  // The player's own duration is preferred, but it is 0 until a file is loaded. Until then the
  // length the probe found is shown, and 0 when the shown take is not in the list.
  const qint64 length = player_ && player_->duration() > 0 ? player_->duration()
                        : row >= 0                         ? model_->Take(row).lengthMs
                                                           : 0;
  lblTime_->setText(Time(position) + QStringLiteral(" / ") + Time(length));
}

void TakesWindow::Play() {
  const int row = view_->currentIndex().row();
  if (row < 0 || model_->IsRecording(row)) return;
  EnsurePlayer();
  Say({});
  // Opening the file may say at once that it cannot be played.
  const QString path = model_->PathOf(row);
  // A take already loaded is not set again, so playing after a pause goes on from the same
  // position.
  if (playing_ != path) {
    player_->setSource(MediaUrl(path));
    playing_ = path;
  }
  player_->play();
}

void TakesWindow::Pause() {
  if (player_) player_->pause();
}

void TakesWindow::Stop() {
  // The source stays loaded and playing_ with it, so the next Play starts from the beginning
  // without opening the file again.
  if (player_) player_->stop();
  overview_->setPosition(-1);
  ShowTime(0);
}

// The media library reads a file by its URL and fails on names beyond ASCII (as most takes' are):
// it is given a link of a plain name to the file, in a folder of the window's own.
QUrl TakesWindow::MediaUrl(const QString& path) {
  if (!links_.isValid()) return QUrl::fromLocalFile(path);
  // The counter gives each link a name of its own, since linking to an existing name fails: the
  // first take "录音.WAV" becomes "1.wav". The ending is kept. The target is absolute because a
  // relative one would be looked up from the links' folder. Without a folder or a link, the file's
  // own URL is used.
  const QString link = links_.filePath(QStringLiteral("%1.%2").arg(++linkCount_).arg(QFileInfo(path).suffix().toLower()));
  if (!QFile::link(QFileInfo(path).absoluteFilePath(), link)) return QUrl::fromLocalFile(path);
  return QUrl::fromLocalFile(link);
}

bool TakesWindow::Rename(int row, const QString& typed) {
  const QString path = model_->PathOf(row);
  const QFileInfo old(path);
  QString name = typed.trimmed();
  // A slash would move the file to another folder, and "." and ".." name folders.
  if (name.isEmpty() || name.contains(u'/') || name == QStringLiteral(".") || name == QStringLiteral("..")) {
    Say(Q("名称无效: ") + typed);
    return false;
  }
  // The ending says what the file is: a name without a take's ending keeps the old one.
  if (!TakeFiles::IsTakeName(S(name))) name += u'.' + old.suffix();
  if (name == old.fileName()) return false;
  const QString target = old.dir().filePath(name);
  // exists() follows links and is false for one whose target is gone, so a link of that name is
  // tested separately.
  if (QFileInfo::exists(target) || QFileInfo(target).isSymLink()) {
    Say(Q("已有同名文件: ") + name);
    return false;
  }
  // The player's link points to the old path. Clearing playing_ makes the next Play load the file
  // under its new name.
  if (player_ && playing_ == path) {
    player_->setSource(QUrl());
    playing_.clear();
  }
  if (!QFile::rename(path, target)) {
    Say(Q("无法重命名: ") + old.fileName());
    return false;
  }
  // Its label file goes with it, unless another take of the old name still has it.
  const QString label = QString::fromStdString(LabelFile::PathFor(S(path)));
  const QString newLabel = QString::fromStdString(LabelFile::PathFor(S(target)));
  // The question about other takes is asked after the take itself has moved. A label file already
  // standing at the new name is left as it is.
  if (QFileInfo::exists(label) && !QFileInfo::exists(newLabel) && !TakeFiles::OtherTakeOfName(S(path)))
    QFile::rename(label, newLabel);
  Say(Q("已重命名为 ") + name);
  // The model is in the middle of its edit: the list is built anew after it.
  QTimer::singleShot(0, this, [this, target] {
    // Select finds only paths the model holds, so the refresh has to come first.
    Refresh();
    Select(target);
  });
  return true;
}

bool TakesWindow::RenameCurrent(const QString& name) { return Rename(view_->currentIndex().row(), name); }

bool TakesWindow::TrashCurrent() {
  const int row = view_->currentIndex().row();
  if (row < 0 || model_->IsRecording(row)) return false;
  const QString path = model_->PathOf(row);
  if (player_ && playing_ == path) {
    player_->setSource(QUrl());
    playing_.clear();
  }
  // The label fields stay empty unless a label file really went to the trash; Undo goes by that.
  Trashed moved{path, {}, {}, {}};
  // moveToTrash reports where the file ended up, the only way Undo can find it again.
  if (!QFile::moveToTrash(path, &moved.inTrash)) {
    Say(Q("无法移到回收站: ") + QFileInfo(path).fileName());
    return false;
  }
  const QString label = QString::fromStdString(LabelFile::PathFor(S(path)));
  if (QFileInfo::exists(label) && !TakeFiles::OtherTakeOfName(S(path)) && QFile::moveToTrash(label, &moved.labelInTrash))
    moved.label = label;
  trashed_.push_back(moved);
  Say(Q("已移到回收站: ") + QFileInfo(path).fileName() + Q("(Ctrl+Z 撤销)"));
  Refresh();
  // The take that moves up into the row becomes current. Trashing row 4 of five leaves four, so
  // min(4, 3) picks row 3; trashing the only take gives -1 and selects nothing.
  const int next = std::min(row, model_->rowCount() - 1);
  if (next >= 0) view_->setCurrentIndex(model_->index(next, TakeListModel::Name));
  UpdateActions();
  return true;
}

bool TakesWindow::Undo() {
  if (trashed_.empty()) return false;
  // A copy, because the path is still needed after pop_back. The entry is removed only once the
  // take is back, so a failed undo can be tried again.
  const Trashed moved = trashed_.back();
  if (QFileInfo::exists(moved.path)) {
    Say(Q("无法恢复, 已有同名文件: ") + QFileInfo(moved.path).fileName());
    return false;
  }
  if (!QFile::rename(moved.inTrash, moved.path)) {
    Say(Q("无法从回收站恢复: ") + QFileInfo(moved.path).fileName());
    return false;
  }
  ForgetTrashNote(moved.inTrash);
  // A label file that cannot return does not fail the undo, as the take is already restored.
  if (!moved.label.isEmpty() && !QFileInfo::exists(moved.label) && QFile::rename(moved.labelInTrash, moved.label))
    ForgetTrashNote(moved.labelInTrash);
  trashed_.pop_back();
  Say(Q("已恢复: ") + QFileInfo(moved.path).fileName());
  Refresh();
  Select(moved.path);
  return true;
}

void TakesWindow::OpenFolder() {
  const QString path = CurrentPath();
  if (path.isEmpty()) return;
  if (!QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath())))
    Say(Q("无法打开文件夹: ") + QFileInfo(path).absolutePath());
}

void TakesWindow::CopyPath() {
  const QString path = CurrentPath();
  if (path.isEmpty()) return;
  QGuiApplication::clipboard()->setText(path);
  Say(Q("已复制路径"));
}

bool TakesWindow::AddMarker() {
  // The controller decides whether a take is running, so a call that comes just after the end is
  // refused with a message.
  if (!take_.AddMarker({})) {
    Say(Q("没有正在录音。"));
    return false;
  }
  Say(Q("已加标记"));
  Refresh();
  return true;
}
