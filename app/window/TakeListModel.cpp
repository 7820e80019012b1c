/*
 * Holds the takes as table rows and answers the view's questions about them. setTakes is the one
 * place that changes the rows: it sorts them, then either refreshes them in place or resets the
 * model. The path in recording_ decides which row is being recorded, and that row can be neither
 * renamed, nor dragged. A typed name goes from setData to the rename callback, and a drag leaves
 * as file URLs from mimeData.
 */
#include "app/window/TakeListModel.h"

#include <QDateTime>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

#include <algorithm>

namespace {
QString Q(const char* utf8) { return QString::fromUtf8(utf8); }
}  // namespace

TakeListModel::TakeListModel(QObject* parent) : QAbstractTableModel(parent) {}

void TakeListModel::setTakes(std::vector<TakeInfo> takes, const QString& recording) {
  // The take being recorded first, then the newest.
  const std::string first = recording.toStdString();
  // The path breaks ties between equal times, so the same takes come out in the same order
  // whatever order they arrive in; the comparison of rows below relies on that.
  std::stable_sort(takes.begin(), takes.end(), [&](const TakeInfo& a, const TakeInfo& b) {
    if ((a.path == first) != (b.path == first)) return a.path == first;
    if (a.modified != b.modified) return a.modified > b.modified;
    return a.path < b.path;
  });
  // The same rows in the same order (the take being recorded grew): changed in place, so that a
  // name being edited and the view's place stay.
  const bool sameRows = recording == recording_ && takes.size() == takes_.size() &&
                        std::equal(takes.begin(), takes.end(), takes_.begin(),
                                   [](const TakeInfo& a, const TakeInfo& b) { return a.path == b.path; });
  if (sameRows) {
    takes_ = std::move(takes);
    // Every cell is announced, since size, length and badges may all have changed. With no rows
    // there is no valid index to announce.
    if (!takes_.empty()) emit dataChanged(index(0, 0), index(rowCount() - 1, ColumnCount - 1));
    return;
  }
  beginResetModel();
  takes_ = std::move(takes);
  recording_ = recording;
  endResetModel();
}

// Gives -1 when no row has the path. A row number holds only until the next setTakes, which may
// reorder the rows.
int TakeListModel::RowOf(const QString& path) const {
  const std::string wanted = path.toStdString();
  for (size_t i = 0; i < takes_.size(); ++i)
    if (takes_[i].path == wanted) return static_cast<int>(i);
  return -1;
}

bool TakeListModel::IsRecording(int row) const {
  // The test for an empty recording_ keeps a take with an empty path from counting as recorded
  // when nothing is being recorded.
  return row >= 0 && row < rowCount() && !recording_.isEmpty() && PathOf(row) == recording_;
}

QString TakeListModel::PathOf(int row) const {
  return row >= 0 && row < rowCount() ? QString::fromStdString(takes_[size_t(row)].path) : QString();
}

QString TakeListModel::SizeText(int64_t bytes) {
  // Below 1024 the count is exact; above it 1536 gives "1.5 KB", and only GB shows two decimals.
  if (bytes < 1024) return QStringLiteral("%1 B").arg(bytes);
  if (bytes < 1024 * 1024) return QStringLiteral("%1 KB").arg(double(bytes) / 1024, 0, 'f', 1);
  if (bytes < int64_t(1024) * 1024 * 1024) return QStringLiteral("%1 MB").arg(double(bytes) / (1024 * 1024), 0, 'f', 1);
  return QStringLiteral("%1 GB").arg(double(bytes) / (1024.0 * 1024 * 1024), 0, 'f', 2);
}

QString TakeListModel::BadgesText(int row) const {
  // The row is not checked here, so it must be within 0 to rowCount() - 1.
  const TakeInfo& take = takes_[size_t(row)];
  QStringList badges;
  if (IsRecording(row)) badges << Q("● 录音中");
  if (take.lostInput) badges << Q("丢失输入");
  if (take.clipped) badges << Q("削波");
  if (!take.markers.empty()) badges << Q("%1 个标记").arg(take.markers.size());
  return badges.join(QStringLiteral("  "));
}

int TakeListModel::rowCount(const QModelIndex& parent) const {
  // A table's cells have no children, so a valid parent must report 0 rows and 0 columns.
  return parent.isValid() ? 0 : static_cast<int>(takes_.size());
}

int TakeListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant TakeListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const TakeInfo& take = takes_[size_t(index.row())];
  if (role == Qt::ToolTipRole) return QString::fromStdString(take.path);
  // The edit role gets the same value as the display role, so the editor opens with the current
  // file name, extension included.
  if (role != Qt::DisplayRole && role != Qt::EditRole) return {};
  switch (index.column()) {
    case Name: return QFileInfo(QString::fromStdString(take.path)).fileName();
    case Modified: return QDateTime::fromSecsSinceEpoch(take.modified).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    case Length: {
      // Tenths are enough in a list.
      const QString text = QString::fromStdString(TakeProbe::LengthText(take.lengthMs));
      // Two characters are cut from the end of the text; a negative length keeps its text whole.
      return take.lengthMs < 0 ? text : text.left(text.size() - 2);
    }
    case Size: return SizeText(take.bytes);
    case Format: return QString::fromStdString(take.FormatText());
    case Badges: return BadgesText(index.row());
    default: return {};
  }
}

QVariant TakeListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  // In the order of the Column enum: a column added or moved there must be added or moved here
  // too.
  static const char* titles[] = {"名称", "日期时间", "长度", "大小", "格式", "标记"};
  return section >= 0 && section < ColumnCount ? Q(titles[section]) : QVariant();
}

Qt::ItemFlags TakeListModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  // The file of a running recording must keep its name and place, so its row can be selected only.
  if (!IsRecording(index.row())) {
    f |= Qt::ItemIsDragEnabled;
    if (index.column() == Name) f |= Qt::ItemIsEditable;
  }
  return f;
}

bool TakeListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  // An invalid index has column -1 and is refused here as well. takes_ is not touched and no
  // dataChanged is sent: the row shows the new name only after the next setTakes.
  if (role != Qt::EditRole || index.column() != Name || IsRecording(index.row()) || !rename_) return false;
  return rename_(index.row(), value.toString());
}

QStringList TakeListModel::mimeTypes() const { return {QStringLiteral("text/uri-list")}; }

QMimeData* TakeListModel::mimeData(const QModelIndexList& indexes) const {
  QList<QUrl> urls;
  for (const QModelIndex& index : indexes)
    if (index.column() == Name && !IsRecording(index.row())) urls << QUrl::fromLocalFile(PathOf(index.row()));
  // With no data the view starts no drag. Otherwise the caller owns the returned object.
  if (urls.isEmpty()) return nullptr;
  auto* mime = new QMimeData;
  mime->setUrls(urls);
  return mime;
}
