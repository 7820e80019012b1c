#pragma once
// The takes window (文件 → "录音列表…"): the takes of the output folder in use and of the automatic
// names' folder, built from the folders and kept up to date as files come and go. It holds nothing
// of its own: renaming, the trash (with an undo while the window is open), the containing folder,
// the path and a drag out all act on the files. The selected take plays through the sound server,
// with a small overview of it and its markers; the take being recorded stands first and is left
// alone, and the window can set a marker in it.
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>
#include <QWidget>

#include <map>
#include <string>
#include <vector>

#include "app/take/TakeProbe.h"

class QAction;
class QAudioDecoder;
class QAudioOutput;
class QFileSystemWatcher;
class QLabel;
class QMediaPlayer;
class QPushButton;
class QSlider;
class QTimer;
class QTreeView;
class TakeController;
class TakeListModel;
class TakeOverview;

class TakesWindow : public QWidget {
  Q_OBJECT

 public:
  explicit TakesWindow(TakeController& take, QWidget* parent = nullptr);
  ~TakesWindow() override;

  // The folders listed, watched while the window lives.
  void setFolders(const QStringList& folders);
  QStringList Folders() const { return folders_; }
  // Builds the list from the folders now (a change on disk does it by itself a moment later).
  void Refresh();

  TakeListModel& Model() { return *model_; }
  TakeOverview& Overview() { return *overview_; }
  QTreeView& View() { return *view_; }
  QString CurrentPath() const;
  bool Select(const QString& path);
  // What the window says at its foot: a failure, or what was just done.
  QString StatusText() const;
  // The player, once something has played (null before).
  QMediaPlayer* Player() const { return player_; }

  void Play();
  void Pause();
  void Stop();
  bool RenameCurrent(const QString& name);
  bool TrashCurrent();
  bool Undo();
  void OpenFolder();
  void CopyPath();
  bool AddMarker();

 signals:
  void refreshed();
  // The overview has the peaks of the whole selected take.
  void overviewDone();

 private:
  struct Trashed {
    QString path, inTrash, label, labelInTrash;
  };

  void Build();
  void Selected();
  void Say(const QString& text);
  bool Rename(int row, const QString& name);
  void EnsurePlayer();
  void ShowTime(qint64 position);
  void UpdateActions();
  QString RecordingPath() const;
  QUrl MediaUrl(const QString& path);

  TakeController& take_;
  QStringList folders_;
  QFileSystemWatcher* watcher_ = nullptr;
  QTimer* refreshSoon_ = nullptr;
  QTimer* recordingTick_ = nullptr;
  TakeListModel* model_ = nullptr;
  QTreeView* view_ = nullptr;
  TakeOverview* overview_ = nullptr;
  QPushButton* cmdPlay_ = nullptr;
  QPushButton* cmdStop_ = nullptr;
  QPushButton* cmdAddMarker_ = nullptr;
  QSlider* sldPosition_ = nullptr;
  QLabel* lblTime_ = nullptr;
  QLabel* lblStatus_ = nullptr;
  QAction* mnuRename_ = nullptr;
  QAction* mnuTrash_ = nullptr;
  QAction* mnuUndo_ = nullptr;
  QAction* mnuOpenFolder_ = nullptr;
  QAction* mnuCopyPath_ = nullptr;
  QMediaPlayer* player_ = nullptr;
  QAudioOutput* audioOutput_ = nullptr;
  QAudioDecoder* decoder_ = nullptr;
  QString shown_;    // the take the overview and the player are for
  QString playing_;  // the take the player has
  QTemporaryDir links_;
  int linkCount_ = 0;
  struct Probed {
    TakeInfo info;
    bool labelFile = false;
  };
  std::map<std::string, Probed> probed_;  // what each take was when last read
  std::vector<Trashed> trashed_;
};
