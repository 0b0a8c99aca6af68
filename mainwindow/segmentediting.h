#pragma once
// The Segment menu: insert a segment of a type allowed at the focused place
// (Ctrl+Insert), duplicate a segment with its children (Ctrl+D), delete a
// segment with its children (Ctrl+Shift+Delete). Each is one step of its
// document's history, renumbered in the same step when its IDoc's numbers
// were consistent before; what the IDoc type allows is the core's
// (InsertChoices, the hierarchy), this controller asks and shows.
#include <QObject>
#include <QPersistentModelIndex>

#include <utility>

#include "sapdef.h"

class QTreeView;
class QUndoCommand;

namespace varnel {

class TfrmMain;
class TIDocTreeModel;

class TSegmentTool : public QObject {
  Q_OBJECT
 public:
  // Made by the window once its tree exists; the window's Segment menu
  // members hand over to it.
  explicit TSegmentTool(TfrmMain& window);

  void Insert();
  void Duplicate();
  void DeleteWithChildren();

 private:
  // True when the check finds no SEGNUM, PSGNUM or HLEVEL fault in segments
  // [first, first + count) of the document (one IDoc).
  [[nodiscard]] bool NumbersConsistent(const QModelIndex& document, int first, int count,
                                       const TIDocProgressEvent& onProgress = {});
  // Pushes a segment step on the IDoc that holds segment `row`, renumbered
  // in the same step when its numbers were consistent; `removedFrom` is the
  // first segment the step removes (-1: none). Costs time in proportion to
  // that IDoc, not to the document. Runs as a long command named by the
  // step; false when it was refused or cancelled (the step is dropped).
  bool PushStep(const QModelIndex& document, QUndoCommand* step, int row, int removedFrom = -1);

  TfrmMain& window_;
  TIDocTreeModel* model_;
  QTreeView* tree_;
  // The focused document and segment before the tree's layout changes.
  std::pair<QPersistentModelIndex, int> focusBeforeLayout_;
};

}  // namespace varnel
