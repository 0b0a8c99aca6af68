#pragma once
// The view of the IDoc tree: a QTreeView that, when rows go away under the
// focused row, moves the focus off them while it still knows where its rows
// stand. QTreeView forgets its row layout first and would lay out every row
// of the tree once for the focus and again after the removal; with hundreds
// of thousands of segment rows, taking a segment back (an undo of Duplicate)
// cost twice its duplication.
#include <QTreeView>

namespace varnel {

class TIDocTreeView : public QTreeView {
  Q_OBJECT
 public:
  explicit TIDocTreeView(QWidget* parent = nullptr) : QTreeView(parent) {}

 protected:
  void rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) override;
};

}  // namespace varnel
