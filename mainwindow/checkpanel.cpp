// The check and renumber commands of the window, and the panel that lists a
// check's findings.
#include "checkpanel.h"

#include <QApplication>
#include <QHash>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QStyle>
#include <QTreeView>
#include <QUndoCommand>
#include <QUndoStack>

#include "errorbox.h"
#include "fileservices.h"
#include "findingsmodel.h"
#include "idoctreemodel.h"
#include "longcommand.h"
#include "sapdata.h"
#include "sapfuncs.h"
#include "savecommands.h"
#include "syntaxcheck.h"

namespace varnel {

// ---------------------------------------------------------------- panel

TCheckPanel::TCheckPanel(QWidget* parent)
    : QTreeView(parent),
      findings_(new TFindingsModel(style()->standardIcon(QStyle::SP_MessageBoxCritical),
                                   style()->standardIcon(QStyle::SP_MessageBoxWarning), this)) {
  setObjectName(QStringLiteral("CheckPanel"));
  setModel(findings_);
  setRootIsDecorated(false);
  setUniformRowHeights(true);
  setAlternatingRowColors(true);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  header()->setStretchLastSection(true);
  connect(this, &QTreeView::activated, this, [this](const QModelIndex& index) { emit GoToRecord(RecordOf(index)); });
  hide();
}

int64_t TCheckPanel::RecordOf(const QModelIndex& index) {
  return index.isValid() ? index.data(TFindingsModel::RecordRole).toLongLong() : 0;
}

bool TCheckPanel::OutOfDate() const { return findings_->OutOfDate(); }

void TCheckPanel::ShowFindings(std::shared_ptr<const TCheckResult> result, const QAbstractItemModel* model,
                               const QModelIndex& document) {
  ShowFindings(std::move(result));
  if (!model || !document.isValid()) return;
  document_ = QPersistentModelIndex(document.siblingAtColumn(0));
  const auto edited = [this](const QModelIndex& parent) {
    if (parent.isValid() && InCheckedDocument(parent)) MarkOutOfDate();
  };
  following_.push_back(connect(model, &QAbstractItemModel::dataChanged, this,
                               [this](const QModelIndex& topLeft, const QModelIndex&, const QList<int>& roles) {
                                 // Marks and icons change no value.
                                 if (!roles.isEmpty() && !roles.contains(Qt::DisplayRole) &&
                                     !roles.contains(Qt::EditRole))
                                   return;
                                 // Nor does a new file name in the document's own row.
                                 if (topLeft.parent().isValid() && InCheckedDocument(topLeft)) MarkOutOfDate();
                               }));
  following_.push_back(connect(model, &QAbstractItemModel::rowsInserted, this,
                               [edited](const QModelIndex& parent, int, int) { edited(parent); }));
  following_.push_back(connect(model, &QAbstractItemModel::rowsRemoved, this,
                               [edited](const QModelIndex& parent, int, int) { edited(parent); }));
}

void TCheckPanel::StopFollowing() {
  for (const QMetaObject::Connection& c : following_) disconnect(c);
  following_.clear();
  document_ = QPersistentModelIndex();
}

bool TCheckPanel::InCheckedDocument(const QModelIndex& index) const {
  if (!document_.isValid()) return false;
  QModelIndex top = index;
  while (top.parent().isValid()) top = top.parent();
  return top.model() == document_.model() && top.row() == document_.row();
}

void TCheckPanel::MarkOutOfDate() {
  // Once per check: the model greys every finding by one flag, the view is
  // told once.
  if (findings_->OutOfDate()) return;
  findings_->MarkOutOfDate();
  StopFollowing();
}

void TCheckPanel::Clear() {
  StopFollowing();
  findings_->Clear();
}

void TCheckPanel::ShowFindings(TCheckResult result) {
  ShowFindings(std::make_shared<const TCheckResult>(std::move(result)));
}

void TCheckPanel::ShowFindings(std::shared_ptr<const TCheckResult> result) {
  StopFollowing();
  findings_->SetResult(std::move(result));
  for (int c = 0; c < TFindingsModel::ColumnMessage; ++c) resizeColumnToContents(c);
  show();
}

void TCheckPanel::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles) {
  // Greying out changes every row at once. Rows keep their height and no
  // editor is open, so drawing the rows again is all there is to do; the tree
  // view would measure the changed rows one by one, a million after a large
  // check.
  if (topLeft.row() == 0 && bottomRight.row() > 0 && bottomRight.row() == model()->rowCount() - 1) {
    viewport()->update();
    return;
  }
  QTreeView::dataChanged(topLeft, bottomRight, roles);
}

void TCheckPanel::keyPressEvent(QKeyEvent* event) {
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && currentIndex().isValid()) {
    emit GoToRecord(RecordOf(currentIndex()));
    return;
  }
  QTreeView::keyPressEvent(event);
}

// ---------------------------------------------------------------- commands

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

}  // namespace

void TfrmMain::LoadIDocTypes() {
  IDocTypes = TIDocTypes();
  QStringList problems;
  for (const std::string& entry : settings_.StructureFiles()) {
    const std::string path = LocateStructureFile(entry);
    if (path.empty()) continue;
    try {
      IDocTypes.ParseFile(path);
    } catch (const EVarnelError& error) {
      problems << QString::fromLocal8Bit(error.what());
    }
  }
  if (!problems.isEmpty()) lblNotice->setText(problems.join(QStringLiteral("; ")));
  if (TreeModel) TreeModel->SetIDocTypes(&IDocTypes);
}

std::unique_ptr<TIDoc> TfrmMain::CurrentTreeDocument(QModelIndex& document, const TIDocProgressEvent& onProgress) {
  document = CurrentDocument();
  if (!document.isValid() || !definitionSet_) return nullptr;
  if (CellDelegate) CellDelegate->CommitEditor();
  return BuildTreeDocument(*TreeModel, document, *definitionSet_, {}, 0, -1, onProgress);
}

void TfrmMain::CheckIDoc() {
  TLongCommand command(*LongCommands, TLongCommandKind::Check, QStringLiteral("Check"));
  command.Run([&] { CheckCurrentDocument(command); });
}

void TfrmMain::CheckCurrentDocument(TLongCommand& command) {
  QModelIndex document;
  const TIDocProgressEvent progress = command.Progress();
  const std::unique_ptr<TIDoc> doc = CurrentTreeDocument(document, progress);
  if (!doc) return;
  // What the findings advise, in the window's words.
  static const TCheckWords kWindowWords{"add the structure file of %s in Options", "renumber, Ctrl+R"};
  auto result = std::make_shared<const TCheckResult>(CheckDocument(*doc, IDocTypes, kWindowWords, progress));
  command.Commit();
  checkedDocument_ = QPersistentModelIndex(document);
  // The tree's marks and the panel share the one result.
  TreeModel->SetMarks(document, result);
  lblNotice->setText(QStringLiteral("Check: %1 error(s), %2 warning(s)").arg(result->Errors).arg(result->Warnings));
  CheckPanel->ShowFindings(std::move(result), TreeModel, document);
}

void TfrmMain::GoToCheckedRecord(int64_t record) {
  if (!checkedDocument_.isValid() || record < 1) return;
  const QModelIndex segment = TreeModel->SegmentIndex(checkedDocument_, static_cast<int>(record - 1));
  if (!segment.isValid()) return;
  for (QModelIndex p = segment.parent(); p.isValid(); p = p.parent()) TreeList->expand(p);
  TreeList->setCurrentIndex(segment);
  TreeList->scrollTo(segment, QAbstractItemView::PositionAtCenter);
  TreeList->setFocus();
}

void TfrmMain::RenumberIDoc() { RenumberDocumentNode(CurrentDocument()); }

void TfrmMain::RenumberDocumentNode(const QModelIndex& document, int first, int count) {
  if (!document.isValid() || !definitionSet_) return;
  TLongCommand command(*LongCommands, TLongCommandKind::Renumber, QStringLiteral("Renumber"));
  command.Run([&] { RenumberSegments(command, document, first, count); });
}

void TfrmMain::RenumberSegments(TLongCommand& command, const QModelIndex& document, int first, int count) {
  if (CellDelegate) CellDelegate->CommitEditor();
  const TIDocProgressEvent progress = command.Progress();
  const std::unique_ptr<TIDoc> doc =
      BuildTreeDocument(*TreeModel, document, *definitionSet_, {}, first, count, progress);
  if (!doc) return;
  // The fields renumbering set, with their values before.
  struct TSet {
    int32_t record;
    int32_t field;
    std::string before;
  };
  std::vector<TSet> changed;
  const TRenumberResult result =
      RenumberDocument(
          *doc, IDocTypes,
          [&changed](int32_t record, int32_t field, std::string_view before) {
            changed.push_back({record, field, std::string(before)});
          },
          progress);
  std::vector<TRenumberCommand::TEntry> entries;
  entries.reserve(changed.size());
  for (const TSet& set : changed) {
    const std::string_view value = doc->Records(set.record).FieldValue(set.field);
    if (value == set.before) continue;  // a value the field could not take
    const int segRow = first + set.record;
    const QModelIndex seg = TreeModel->SegmentIndex(document, segRow);
    const int row = TreeModel->FieldsMade(seg) ? TreeModel->FieldRow(seg, set.field) : -1;
    const std::optional<QString> was =
        row >= 0 ? TreeModel->CellEdit(TreeModel->index(row, ColumnData, seg)).value_or(std::nullopt)
                 : TreeModel->UnshownEdit(seg, set.field);
    const bool segnum = doc->Records(set.record).FieldName(set.field) == "SEGNUM";
    entries.push_back({segRow, set.field, was, QString::fromStdString(std::string(value)), segnum});
  }
  // Nothing was changed so far: the step is pushed whole or not at all.
  command.Commit();
  if (!entries.empty()) {
    TreeList->setUpdatesEnabled(false);
    if (QUndoStack* stack = UndoStackOf(document)) {
      stack->push(new TRenumberCommand(*TreeModel, document, std::move(entries)));
    }
    TreeList->setUpdatesEnabled(true);
  }
  lblNotice->setText(
      QStringLiteral("Renumbered: %1 record(s) changed in %2 IDoc(s)").arg(result.ChangedRecords).arg(result.IDocs));
}

}  // namespace varnel
