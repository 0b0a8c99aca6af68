// Tools > Check and Tools > Renumber: the core's check and renumbering of a
// document made from the tree, run as long commands; the findings go to the
// panel and the segments' marks, the renumbered values into the document's
// history as one step.
#include "checkcommands.h"

#include <QTreeView>
#include <QUndoCommand>
#include <QUndoStack>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "celleditors.h"
#include "checkpanel.h"
#include "idoctreemodel.h"
#include "longcommand.h"
#include "sapdata.h"
#include "savecommands.h"
#include "syntaxcheck.h"

namespace varnel {

namespace {

// Values given to SEGNUM, PSGNUM and HLEVEL by renumbering, as one step: each
// entry names its segment by row and its field by number, and holds the value
// before and after (nullopt: the value read).
class TRenumberCommand : public QUndoCommand {
 public:
  struct TEntry {
    int segRow;
    int fieldNum;
    std::optional<QString> before;
    std::optional<QString> after;
    bool segnum;  // the field is the record's SEGNUM
  };
  TRenumberCommand(TIDocTreeModel& model, const QModelIndex& document, std::vector<TEntry> entries)
      : QUndoCommand(QStringLiteral("Renumber")), model_(model), document_(document), entries_(std::move(entries)) {}
  void redo() override { Apply(false); }
  void undo() override { Apply(true); }

 private:
  void Apply(bool back) {
    if (!document_.isValid()) return;
    // Segment rows show their SEGNUM: those whose SEGNUM changed are drawn again.
    std::vector<int> renumbered;
    for (const TEntry& e : entries_) {
      const QModelIndex seg = model_.SegmentIndex(document_, e.segRow);
      // Fields of a segment whose nodes are not made take their values without nodes.
      const int row = model_.FieldsMade(seg) ? model_.FieldRow(seg, e.fieldNum) : -1;
      const std::optional<QString>& value = back ? e.before : e.after;
      if (row >= 0) {
        model_.SetCellEdit(model_.index(row, ColumnData, seg), value);
      } else {
        model_.SetUnshownEdit(seg, e.fieldNum, value);
      }
      if (e.segnum) renumbered.push_back(e.segRow);
    }
    model_.SegmentsChanged(document_, renumbered);
  }
  TIDocTreeModel& model_;
  QPersistentModelIndex document_;
  std::vector<TEntry> entries_;
};

// Whether segment `first` + r of the document of `nodes` is read as a control
// record: where the document may be cut into parts.
std::function<bool(int32_t)> ControlRecordAt(const TIDocTreeModel::TDocumentNodes& nodes, int first = 0) {
  return [&nodes, first](int32_t r) { return nodes.SegmentName(first + r) == ControlRecordName; };
}

}  // namespace

TCheckTool::TCheckTool(TfrmMain& window) : QObject(&window), window_(window), partRecords_(kDocumentPartRecords) {}

void TCheckTool::Check() {
  TLongCommand command(*window_.LongCommandRunner(), TLongCommandKind::Check, QStringLiteral("Check"));
  command.Run([&] { CheckCurrentDocument(command); });
}

void TCheckTool::CheckCurrentDocument(TLongCommand& command) {
  const QModelIndex document = window_.CurrentDocument();
  if (!document.isValid() || !window_.DefinitionSet()) return;
  if (window_.Delegate()) window_.Delegate()->CommitEditor();
  const TIDocProgressEvent progress = command.Progress();
  const TIDocTreeModel::TDocumentNodes nodes = window_.Model()->DocumentNodes(document);
  if (!nodes.IsValid()) return;
  // What the findings advise, in the window's words.
  static const TCheckWords kWindowWords{"add the structure file of %s in Options", "renumber, Ctrl+R"};
  // The document is made from the tree a few thousand records at a time,
  // each part checked and gone before the next: a large file costs no copy
  // of itself, and the memory of one part stays warm.
  auto result = std::make_shared<const TCheckResult>(CheckDocumentInParts(
      nodes.SegmentCount(), ControlRecordAt(nodes),
      [this, &document](int32_t first, int32_t count, const TIDocProgressEvent& onProgress) {
        return BuildTreeDocument(*window_.Model(), document, *window_.DefinitionSet(), {}, first, count, onProgress);
      },
      window_.LoadedTypes(), kWindowWords, progress, partRecords_));
  command.Commit();
  checkedDocument_ = QPersistentModelIndex(document);
  // The tree's marks and the panel share the one result.
  window_.Model()->SetMarks(document, result);
  window_.NoticeLabel()->setText(
      QStringLiteral("Check: %1 error(s), %2 warning(s)").arg(result->Errors).arg(result->Warnings));
  window_.FindingsPanel()->ShowFindings(std::move(result), window_.Model(), document);
}

void TCheckTool::GoToCheckedRecord(int64_t record) {
  if (!checkedDocument_.isValid() || record < 1) return;
  const QModelIndex segment = window_.Model()->SegmentIndex(checkedDocument_, static_cast<int>(record - 1));
  if (!segment.isValid()) return;
  QTreeView* tree = window_.Tree();
  for (QModelIndex p = segment.parent(); p.isValid(); p = p.parent()) tree->expand(p);
  tree->setCurrentIndex(segment);
  tree->scrollTo(segment, QAbstractItemView::PositionAtCenter);
  tree->setFocus();
}

void TCheckTool::Renumber(const QModelIndex& document, int first, int count) {
  if (!document.isValid() || !window_.DefinitionSet()) return;
  TLongCommand command(*window_.LongCommandRunner(), TLongCommandKind::Renumber, QStringLiteral("Renumber"));
  command.Run([&] { RenumberSegments(command, document, first, count); });
}

void TCheckTool::RenumberSegments(TLongCommand& command, const QModelIndex& document, int first, int count) {
  if (window_.Delegate()) window_.Delegate()->CommitEditor();
  TIDocTreeModel* model = window_.Model();
  const TIDocTreeModel::TDocumentNodes nodes = model->DocumentNodes(document);
  if (!nodes.IsValid()) return;
  first = std::clamp(first, 0, nodes.SegmentCount());
  if (count < 0 || count > nodes.SegmentCount() - first) count = nodes.SegmentCount() - first;
  const TIDocProgressEvent progress = command.Progress();
  if (progress) progress(-1, int64_t{count} * 2);
  const TIDocProgressEvent units = UnitsOf(progress);
  std::vector<TRenumberCommand::TEntry> entries;
  int64_t changedRecords = 0;
  int64_t idocs = 0;
  // Renumbers segments [from, from + n) as a document of their own; false
  // when they do not start with a control record (nothing is kept then).
  auto renumber = [&](int from, int n) {
    const std::unique_ptr<TIDoc> doc =
        BuildTreeDocument(*model, document, *window_.DefinitionSet(), {}, from, n, units);
    if (!doc) return true;
    if (from > first && doc->Count() > 0 && !IsControlRecord(doc->Records(0))) {
      return false;
    }
    // The fields renumbering set, with their values before.
    struct TSet {
      int32_t record;
      int32_t field;
      std::string before;
    };
    std::vector<TSet> changed;
    const TRenumberResult result = RenumberDocument(
        *doc, window_.LoadedTypes(),
        [&changed](int32_t record, int32_t field, std::string_view before) {
          changed.push_back({record, field, std::string(before)});
        },
        units);
    changedRecords += result.ChangedRecords;
    idocs += result.IDocs;
    for (const TSet& set : changed) {
      const std::string_view value = doc->Records(set.record).FieldValue(set.field);
      if (value == set.before) continue;  // a value the field could not take
      const int segRow = from + set.record;
      const QModelIndex seg = model->SegmentIndex(document, segRow);
      const int row = model->FieldsMade(seg) ? model->FieldRow(seg, set.field) : -1;
      const std::optional<QString> was =
          row >= 0 ? model->CellEdit(model->index(row, ColumnData, seg)).value_or(std::nullopt)
                   : model->UnshownEdit(seg, set.field);
      const TIDocRecord& record = doc->Records(set.record);
      const bool segnum = record.FieldName(set.field) == "SEGNUM";
      entries.push_back({segRow, set.field, was,
                         TIDocTreeModel::EditOfFileValue(record.FieldKind(set.field), value, nodes.CodePage()),
                         segnum});
    }
    return true;
  };
  // A few thousand records at a time, whole IDocs each (renumbering starts
  // again at every control record): a large file costs no copy of itself.
  const std::function<bool(int32_t)> controlAt = ControlRecordAt(nodes, first);
  for (int32_t from = 0; from < count;) {
    const int32_t end = DocumentPartEnd(from, count, controlAt, partRecords_);
    if (!renumber(first + from, end - from)) {
      // Not cut at control records after all: the whole range at once.
      entries.clear();
      changedRecords = idocs = 0;
      renumber(first, count);
      break;
    }
    from = end;
  }
  // Nothing was changed so far: the step is pushed whole or not at all.
  command.Commit();
  if (!entries.empty()) {
    window_.Tree()->setUpdatesEnabled(false);
    if (QUndoStack* stack = window_.UndoStackOf(document)) {
      stack->push(new TRenumberCommand(*model, document, std::move(entries)));
    }
    window_.Tree()->setUpdatesEnabled(true);
  }
  window_.NoticeLabel()->setText(
      QStringLiteral("Renumbered: %1 record(s) changed in %2 IDoc(s)").arg(changedRecords).arg(idocs));
}

// ---------------------------------------------------------------- the window's members

void TfrmMain::CheckIDoc() { checkTool_->Check(); }

void TfrmMain::GoToCheckedRecord(int64_t record) { checkTool_->GoToCheckedRecord(record); }

void TfrmMain::RenumberIDoc() { checkTool_->Renumber(CurrentDocument()); }

void TfrmMain::RenumberDocumentNode(const QModelIndex& document, int first, int count) {
  checkTool_->Renumber(document, first, count);
}

}  // namespace varnel
