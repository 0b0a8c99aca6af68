#pragma once
// The findings of a syntax check, in a panel under the tree: one row per
// finding with its severity's icon, record, segment, field and message.
// Enter or a double-click on a row asks to go to its record.
#include <QTreeWidget>

#include <cstdint>

namespace varnel {

struct TCheckResult;

class TCheckPanel : public QTreeWidget {
  Q_OBJECT
 public:
  explicit TCheckPanel(QWidget* parent = nullptr);
  // Shows the findings of `result` (texts in UTF-8) and makes the panel visible.
  void ShowFindings(const TCheckResult& result);
  // The record (from 1) of a row.
  [[nodiscard]] static int64_t RecordOf(const QTreeWidgetItem* item);

 signals:
  void GoToRecord(int64_t record);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace varnel
