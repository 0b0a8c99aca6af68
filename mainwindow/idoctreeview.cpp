#include "idoctreeview.h"

namespace varnel {

void TIDocTreeView::rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) {
  const QModelIndex current = currentIndex();
  if (selectionMode() == SingleSelection && current.isValid() && current.parent() == parent && current.row() >= start &&
      current.row() <= end) {
    // Where QAbstractItemView puts the focus in this mode: the row after the
    // range, else the one before it, else the parent.
    const int column = current.column();
    const int rows = model()->rowCount(parent);
    QModelIndex next;
    for (int row = end + 1; row < rows && !next.isValid(); ++row) {
      const QModelIndex candidate = model()->index(row, column, parent);
      if (!isIndexHidden(candidate) && (model()->flags(candidate) & Qt::ItemIsEnabled)) next = candidate;
    }
    for (int row = start - 1; row >= 0 && !next.isValid(); --row) {
      const QModelIndex candidate = model()->index(row, column, parent);
      if (!isIndexHidden(candidate) && (model()->flags(candidate) & Qt::ItemIsEnabled)) next = candidate;
    }
    if (!next.isValid() && parent != rootIndex()) next = parent;
    setCurrentIndex(next);
  }
  QTreeView::rowsAboutToBeRemoved(parent, start, end);
}

void TIDocTreeView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles) {
  for (QModelIndex p = topLeft.parent(); p.isValid(); p = p.parent()) {
    if (!isExpanded(p)) return;  // none of the cells is shown
  }
  QTreeView::dataChanged(topLeft, bottomRight, roles);
}

}  // namespace varnel
