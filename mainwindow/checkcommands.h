#pragma once
// Tools > Check (F7) and Tools > Renumber (Ctrl+R): the check of the focused
// document against its IDoc types, its findings listed in the panel under the
// tree and marked on the segments, and the renumbering of SEGNUM, PSGNUM and
// HLEVEL as one step of the document's history. The check and the renumbering
// themselves are the core's (CheckDocument, RenumberDocument); this controller
// runs them as long commands and shows what they give.
#include <QObject>
#include <QPersistentModelIndex>

#include <cstdint>

namespace varnel {

class TfrmMain;
class TLongCommand;

class TCheckTool : public QObject {
  Q_OBJECT
 public:
  // Made by the window, which gives it its keys and the panel's jumps.
  explicit TCheckTool(TfrmMain& window);

  // Checks the focused document: findings in the panel, marks on its segments.
  void Check();
  // Focuses the segment of record `record` (from 1) of the document checked last.
  void GoToCheckedRecord(int64_t record);
  // Renumbers segments [first, first + count) of `document` (all with count -1).
  void Renumber(const QModelIndex& document, int first = 0, int count = -1);
  // Both make the document from the tree in parts of whole IDocs of at least
  // this many records (tests make them small).
  void SetPartRecords(int32_t records) { partRecords_ = records; }

 private:
  void CheckCurrentDocument(TLongCommand& command);
  void RenumberSegments(TLongCommand& command, const QModelIndex& document, int first, int count);

  TfrmMain& window_;
  QPersistentModelIndex checkedDocument_;
  int32_t partRecords_;
};

}  // namespace varnel
