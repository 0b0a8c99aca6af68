#pragma once
// The view of the IDoc tree: a QTreeView that knows the cost of a tree of
// hundreds of thousands of segment rows.
// - When rows go away under the focused row, it moves the focus off them
//   while it still knows where its rows stand. QTreeView forgets its row
//   layout first and would lay out every row once for the focus and again
//   after the removal: taking a segment back (an undo of Duplicate) cost
//   twice its duplication.
// - A change of cells under a collapsed node is not looked for among the
//   rows shown: QTreeView goes through all of them twice per cell to learn
//   that it does not show it (renumbering sets fields of collapsed segments).
#include <QTreeView>

namespace varnel {

class TIDocTreeView : public QTreeView {
  Q_OBJECT
 public:
  explicit TIDocTreeView(QWidget* parent = nullptr) : QTreeView(parent) {}

 protected:
  void rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) override;
  void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                   const QList<int>& roles = QList<int>()) override;
};

}  // namespace varnel
