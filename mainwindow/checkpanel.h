#pragma once
// The findings of a syntax check, in a panel under the tree: one row per
// finding with its severity's icon, record (its line and its SEGNUM as the
// tree shows it), segment, field and message. Enter or a double-click on a
// row asks to go to its record. An edit of the checked document greys the
// findings out until the next check.
#include <QMetaObject>
#include <QPersistentModelIndex>
#include <QTreeWidget>

#include <cstdint>
#include <vector>

class QAbstractItemModel;

namespace varnel {

struct TCheckResult;

class TCheckPanel : public QTreeWidget {
  Q_OBJECT
 public:
  explicit TCheckPanel(QWidget* parent = nullptr);
  // Shows the findings of `result` (texts in UTF-8) and makes the panel visible.
  void ShowFindings(const TCheckResult& result);
  // Shows them as findings of `document`, a top-level row of `model`: a
  // change of its values or rows in the model marks them out of date.
  void ShowFindings(const TCheckResult& result, const QAbstractItemModel* model, const QModelIndex& document);
  // The record (from 1) of a row.
  [[nodiscard]] static int64_t RecordOf(const QTreeWidgetItem* item);
  // Whether the document was changed after the findings shown were made.
  [[nodiscard]] bool OutOfDate() const { return outOfDate_; }

 signals:
  void GoToRecord(int64_t record);

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void StopFollowing();
  // Whether `index` lies in the checked document.
  [[nodiscard]] bool InCheckedDocument(const QModelIndex& index) const;
  void MarkOutOfDate();

  std::vector<QMetaObject::Connection> following_;
  QPersistentModelIndex document_;
  bool outOfDate_ = false;
};

}  // namespace varnel
