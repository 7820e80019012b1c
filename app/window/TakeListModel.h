#pragma once
// The rows of the takes window: one take each, the take being recorded first, the rest newest
// first. Names can be edited in place (the window carries the rename out); a row dragged out is a
// file.
#include <QAbstractTableModel>
#include <QString>

#include <functional>
#include <vector>

#include "app/take/TakeProbe.h"

class TakeListModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum Column { Name, Modified, Length, Size, Format, Badges, ColumnCount };

  explicit TakeListModel(QObject* parent = nullptr);

  // Replaces the rows; `recording` is the path of the take being recorded (empty: none).
  void setTakes(std::vector<TakeInfo> takes, const QString& recording);
  const TakeInfo& Take(int row) const { return takes_[size_t(row)]; }
  int RowOf(const QString& path) const;
  bool IsRecording(int row) const;
  QString PathOf(int row) const;

  // Carries out a new name typed into a row: true when the file now has it.
  using Rename = std::function<bool(int row, const QString& name)>;
  void setRename(Rename rename) { rename_ = std::move(rename); }

  static QString SizeText(int64_t bytes);
  // "● 录音中", "丢失输入", "削波", "3 个标记", as they apply.
  QString BadgesText(int row) const;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  QStringList mimeTypes() const override;
  QMimeData* mimeData(const QModelIndexList& indexes) const override;
  Qt::DropActions supportedDragActions() const override { return Qt::CopyAction; }

 private:
  std::vector<TakeInfo> takes_;
  QString recording_;
  Rename rename_;
};
