#pragma once
// The findings of a syntax check, in a panel under the tree: one row per
// finding with its severity's icon, record (its line and its SEGNUM as the
// tree shows it), segment, field and message. Enter or a double-click on a
// row asks to go to its record. An edit of the checked document greys the
// findings out until the next check.
#include <QMetaObject>
#include <QPersistentModelIndex>
#include <QTreeView>

#include <cstdint>
#include <vector>

class QAbstractItemModel;

#include <memory>

namespace varnel {

struct TCheckResult;
class TFindingsModel;

class TCheckPanel : public QTreeView {
  Q_OBJECT
 public:
  explicit TCheckPanel(QWidget* parent = nullptr);
  // Shows the findings of `result` (texts in UTF-8) and makes the panel
  // visible; the panel keeps the result.
  void ShowFindings(TCheckResult result);
  void ShowFindings(std::shared_ptr<const TCheckResult> result);
  // Shows them as findings of `document`, a top-level row of `model`: a
  // change of its values or rows in the model marks them out of date.
  void ShowFindings(std::shared_ptr<const TCheckResult> result, const QAbstractItemModel* model,
                    const QModelIndex& document);
  // Drops the findings shown (the panel stays as it is, shown or hidden).
  void Clear();
  // The findings shown.
  [[nodiscard]] TFindingsModel& Findings() const { return *findings_; }
  // The record (from 1) of a row of the panel; 0 for no row.
  [[nodiscard]] static int64_t RecordOf(const QModelIndex& index);
  // Whether the document was changed after the findings shown were made.
  [[nodiscard]] bool OutOfDate() const;

 signals:
  void GoToRecord(int64_t record);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                   const QList<int>& roles = QList<int>()) override;

 private:
  void StopFollowing();
  // Whether `index` lies in the checked document.
  [[nodiscard]] bool InCheckedDocument(const QModelIndex& index) const;
  void MarkOutOfDate();

  TFindingsModel* findings_;
  std::vector<QMetaObject::Connection> following_;
  QPersistentModelIndex document_;
};

}  // namespace varnel
