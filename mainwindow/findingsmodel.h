#pragma once
// The findings of a syntax check as a flat item model: one row per finding,
// columns severity icon, record, segment, field and message. The model keeps
// the check's result as the check made it and makes every text, icon and
// tooltip when a view asks for it, so a check with a million findings costs
// the result and little more.
#include <QAbstractTableModel>
#include <QIcon>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "syntaxcheck.h"

namespace varnel {

class TFindingsModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  enum TColumn { ColumnSeverity, ColumnRecord, ColumnSegment, ColumnField, ColumnMessage, ColumnCount };
  // The finding's record (from 1), in every column.
  static constexpr int RecordRole = Qt::UserRole;

  // `error` and `warning` are the icons of the two severities.
  TFindingsModel(QIcon error, QIcon warning, QObject* parent = nullptr);

  // ---- the findings shown
  // Shows the findings of `result` (texts in UTF-8), up to date. The model
  // shares the result with whoever else shows it (the tree's marks).
  void SetResult(TCheckResult result);
  void SetResult(std::shared_ptr<const TCheckResult> result);
  // Shows no findings.
  void Clear();
  [[nodiscard]] const TCheckResult& Result() const { return *result_; }
  // The finding of a row; the row must exist.
  [[nodiscard]] const TFinding& FindingAt(int row) const;

  // ---- out of date
  // Greys every finding out and says in their tooltips and the message
  // header that the document changed after the check. Views hear of it once.
  void MarkOutOfDate();
  [[nodiscard]] bool OutOfDate() const { return outOfDate_; }

  // ---- QAbstractItemModel
  [[nodiscard]] int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  [[nodiscard]] int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  [[nodiscard]] QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  [[nodiscard]] QVariant headerData(int section, Qt::Orientation orientation,
                                    int role = Qt::DisplayRole) const override;
  [[nodiscard]] Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  [[nodiscard]] QIcon IconOf(const TFinding& finding) const;

  std::shared_ptr<const TCheckResult> result_ = std::make_shared<const TCheckResult>();
  // The first row of each IDoc's findings, in the order of result_.IDocs:
  // rows are found by a search over IDocs, not a table per finding.
  std::vector<int> firstRows_;
  int rows_ = 0;
  bool outOfDate_ = false;
  QIcon error_;
  QIcon warning_;
  // The two icons greyed out, made when first asked for.
  mutable QIcon greyError_;
  mutable QIcon greyWarning_;
};

}  // namespace varnel
