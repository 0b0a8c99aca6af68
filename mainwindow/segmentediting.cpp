// The tree by IDoc and hierarchy, and editing segments by their IDoc type:
// insert a segment of a type allowed at the focused place, duplicate a
// segment with its children, delete a segment with its children. Each is one
// undoable step, renumbered afterwards when the IDoc's numbers were
// consistent before.
#include "segmentediting.h"

#include <QAction>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QPersistentModelIndex>
#include <QTreeView>
#include <QUndoCommand>
#include <QUndoStack>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

#include "celleditors.h"
#include "errorbox.h"
#include "hierarchy.h"
#include "idoctreemodel.h"
#include "longcommand.h"
#include "sapdata.h"
#include "savecommands.h"
#include "syntaxcheck.h"

namespace varnel {

namespace {

// Segment rows of one document that come and go together. Removing takes
// them last to first; putting back goes the other way.
class TSegmentRowsCommand : public QUndoCommand {
 public:
  // Rows to remove when the step is done.
  TSegmentRowsCommand(TIDocTreeModel& model, const QModelIndex& document, std::vector<int> rows, const QString& text)
      : QUndoCommand(text), model_(model), document_(document), rows_(std::move(rows)), adds_(false) {}
  // Rows that `make` adds the first time the step is done (it returns them).
  TSegmentRowsCommand(TIDocTreeModel& model, const QModelIndex& document, std::function<std::vector<int>()> make,
                      const QString& text)
      : QUndoCommand(text), model_(model), document_(document), make_(std::move(make)), adds_(true) {}

  void redo() override { adds_ ? Put() : Take(); }
  void undo() override { adds_ ? Take() : Put(); }
  [[nodiscard]] const std::vector<int>& Rows() const { return rows_; }

 private:
  void Take() {
    if (make_) {  // the first time: the rows are made, nothing to take
      rows_ = make_();
      make_ = nullptr;
      return;
    }
    std::sort(rows_.begin(), rows_.end());
    // Each run of adjacent rows goes as one removal, the last run first.
    for (size_t end = rows_.size(); end > 0;) {
      size_t begin = end - 1;
      while (begin > 0 && rows_[begin - 1] + 1 == rows_[begin]) --begin;
      removed_.push_back(model_.TakeSegments(document_, rows_[begin], rows_[end - 1]));
      end = begin;
    }
  }
  void Put() {
    if (make_) {
      Take();
      return;
    }
    while (!removed_.empty()) {
      model_.RestoreSegments(std::move(removed_.back()));
      removed_.pop_back();
    }
  }

  TIDocTreeModel& model_;
  QPersistentModelIndex document_;
  std::vector<int> rows_;
  std::function<std::vector<int>()> make_;
  bool adds_;
  std::vector<std::vector<TIDocTreeModel::TRemovedNodePtr>> removed_;
};

// The segment a node stands for: a field's segment, an IDoc's first record.
QModelIndex SegmentOf(const TIDocTreeModel& model, const QModelIndex& node) {
  switch (model.NodeKind(node)) {
    case TNodeKind::Segment:
      return node.siblingAtColumn(ColumnNames);
    case TNodeKind::Field:
      return node.parent().siblingAtColumn(ColumnNames);
    case TNodeKind::IDoc:
      return model.index(0, ColumnNames, node);
    default:
      return {};
  }
}

// The IDoc of record `row`: the index of its first record in `hierarchy`.
size_t IDocOf(const THierarchy& hierarchy, int row) {
  const auto it = std::upper_bound(hierarchy.IDocStart.begin(), hierarchy.IDocStart.end(), static_cast<uint32_t>(row));
  return it == hierarchy.IDocStart.begin() ? 0 : static_cast<size_t>(it - hierarchy.IDocStart.begin() - 1);
}

// The last record of the segment at `row` with all below it.
int LastDescendant(const THierarchy& hierarchy, int row) {
  int last = row;
  const auto count = static_cast<int>(hierarchy.Parent.size());
  for (int r = row + 1; r < count; ++r) {
    const int32_t parent = hierarchy.Parent[static_cast<size_t>(r)];
    if (parent < row) break;
    // A record below one of the subtree's records belongs to it.
    int32_t p = parent;
    while (p > row) p = hierarchy.Parent[static_cast<size_t>(p)];
    if (p != row) break;
    last = r;
  }
  return last;
}

std::string_view SegmentName(std::string_view caption) {
  caption = TrimControl(caption);
  return caption.substr(0, caption.find(' '));
}

}  // namespace

// ---------------------------------------------------------------- the window: view and segment menus

void TfrmMain::CreateSegmentActions() {
  QMenu* view = menuBar()->addMenu(QStringLiteral("&View"));
  view->setObjectName(QStringLiteral("mnuView"));
  actHierarchy = view->addAction(QStringLiteral("IDoc &hierarchy"));
  actHierarchy->setObjectName(QStringLiteral("actHierarchy"));
  actHierarchy->setCheckable(true);
  actHierarchy->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));
  connect(actHierarchy, &QAction::toggled, this, [this](bool on) { RunGuarded([&] { SetHierarchyView(on); }); });

  QMenu* segment = menuBar()->addMenu(QStringLiteral("&Segment"));
  actInsertSegment = segment->addAction(QStringLiteral("&Insert segment..."));
  actInsertSegment->setObjectName(QStringLiteral("actInsertSegment"));
  actInsertSegment->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Insert));
  connect(actInsertSegment, &QAction::triggered, this, [this] { RunGuarded([&] { InsertSegment(); }); });
  actDuplicateSegment = segment->addAction(QStringLiteral("&Duplicate segment"));
  actDuplicateSegment->setObjectName(QStringLiteral("actDuplicateSegment"));
  actDuplicateSegment->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));
  connect(actDuplicateSegment, &QAction::triggered, this, [this] { RunGuarded([&] { DuplicateSegment(); }); });
  actDeleteSegment = segment->addAction(QStringLiteral("Delete segment with &children"));
  actDeleteSegment->setObjectName(QStringLiteral("actDeleteSegment"));
  actDeleteSegment->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Delete));
  connect(actDeleteSegment, &QAction::triggered, this, [this] { RunGuarded([&] { DeleteSegmentWithChildren(); }); });

  segmentTool_ = new TSegmentTool(*this);

  // The view chosen last time.
  if (settings_.Hierarchy()) actHierarchy->setChecked(true);
}

void TfrmMain::SetHierarchyView(bool on) {
  if (actHierarchy && actHierarchy->isChecked() != on) {
    // The entry's signal comes back here and switches (or is cancelled, and sets the entry back).
    actHierarchy->setChecked(on);
    return;
  }
  if (TreeModel->Hierarchy() == on) return;
  // The focused segment stays focused in the other view.
  const QModelIndex focused = TreeList->currentIndex();
  const QModelIndex segment = SegmentOf(*TreeModel, focused);
  const int documentRow = CurrentDocument().row();  // the model is reset: indexes do not last
  const int segRow = TreeModel->SegmentRow(segment);
  if (CellDelegate) CellDelegate->CommitEditor();
  // The arrangement of a large file takes a while; the tree changes only once it is made.
  TLongCommand command(*LongCommands, TLongCommandKind::View,
                       on ? QStringLiteral("Hierarchy view") : QStringLiteral("Flat view"));
  const bool switched =
      command.Run([&] { TreeModel->SetHierarchy(on, command.Progress(), [&command] { command.Commit(); }); });
  if (!switched) {
    // The menu entry shows the view that stays (and comes back here to no effect).
    if (actHierarchy) actHierarchy->setChecked(TreeModel->Hierarchy());
    return;
  }
  if (const QModelIndex document = TreeModel->index(documentRow, ColumnNames); document.isValid()) {
    const QModelIndex target = segRow >= 0 ? TreeModel->SegmentIndex(document, segRow) : document;
    for (QModelIndex p = target.parent(); p.isValid(); p = p.parent()) TreeList->expand(p);
    TreeList->setCurrentIndex(target);
    TreeList->scrollTo(target, QAbstractItemView::PositionAtCenter);
  }
  try {
    settings_.SetHierarchy(on);
  } catch (const std::exception&) {
    lblNotice->setText(QStringLiteral("The view could not be kept in the settings file"));
  }
}

// ---------------------------------------------------------------- the segment commands

TSegmentTool::TSegmentTool(TfrmMain& window)
    : QObject(&window), window_(window), model_(window.Model()), tree_(window.Tree()) {
  // A focused node that a segment step removes in the hierarchy leaves the
  // focus on the segment that takes its place, as in the flat tree.
  connect(model_, &QAbstractItemModel::layoutAboutToBeChanged, this, [this] {
    focusBeforeLayout_ = {QPersistentModelIndex(window_.CurrentDocument()),
                          model_->SegmentRow(SegmentOf(*model_, tree_->currentIndex()))};
  });
  connect(model_, &QAbstractItemModel::layoutChanged, this, [this] {
    const QModelIndex document = focusBeforeLayout_.first;
    if (tree_->currentIndex().isValid() || !document.isValid()) return;
    const int count = model_->DocumentNodes(document).SegmentCount();
    const int segRow = std::min(focusBeforeLayout_.second, count - 1);
    const QModelIndex target = segRow >= 0 ? model_->SegmentIndex(document, segRow) : document;
    for (QModelIndex p = target.parent(); p.isValid(); p = p.parent()) tree_->expand(p);
    tree_->setCurrentIndex(target);
  });
}

bool TSegmentTool::NumbersConsistent(const QModelIndex& document, int first, int count,
                                 const TIDocProgressEvent& onProgress) {
  if (!window_.DefinitionSet()) return false;
  const std::unique_ptr<TIDoc> doc =
      BuildTreeDocument(*model_, document, *window_.DefinitionSet(), {}, first, count, onProgress);
  if (!doc) return false;
  const TCheckResult result = CheckDocument(*doc, window_.LoadedTypes(), {}, onProgress);
  for (const TIDocFindings& idoc : result.IDocs) {
    for (const TFinding& finding : idoc.Findings) {
      if (finding.Code == TFindingCode::Segnum || finding.Code == TFindingCode::Psgnum ||
          finding.Code == TFindingCode::Hlevel) {
        return false;
      }
    }
  }
  return true;
}

namespace {

// The segments of the IDoc that holds segment `row`: from its control record
// (or the document's start) up to the next control record.
std::pair<int, int> IDocRange(const TIDocTreeModel::TDocumentNodes& nodes, int row) {
  const auto isControl = [&nodes](int seg) { return SegmentName(nodes.SegmentName(seg)) == ControlRecordName; };
  int first = row;
  while (first > 0 && !isControl(first)) --first;
  int end = row + 1;
  while (end < nodes.SegmentCount() && !isControl(end)) ++end;
  return {first, end - first};
}

}  // namespace

bool TSegmentTool::PushStep(const QModelIndex& document, QUndoCommand* step, int row, int removedFrom) {
  std::unique_ptr<QUndoCommand> pending(step);
  if (window_.Delegate()) window_.Delegate()->CommitEditor();
  QUndoStack* stack = window_.UndoStackOf(document);
  if (!stack) return false;
  TLongCommand command(*window_.LongCommandRunner(), TLongCommandKind::Segment, pending->text());
  return command.Run([&] {
    const auto [first, count] = IDocRange(model_->DocumentNodes(document), row);
    // An IDoc whose first segment goes is gone: nothing of it to renumber.
    const bool renumber = removedFrom != first && NumbersConsistent(document, first, count, command.Progress());
    // The step and the renumbering of its IDoc go in whole: no cancel after this.
    command.Commit();
    stack->beginMacro(pending->text());
    tree_->setUpdatesEnabled(false);
    stack->push(pending.release());
    tree_->setUpdatesEnabled(true);
    if (renumber) {
      const auto [from, segments] = IDocRange(model_->DocumentNodes(document), first);
      window_.RenumberDocumentNode(document, from, segments);
    }
    stack->endMacro();
  });
}

namespace {

// The IDoc type of the IDoc whose control record is segment `first`.
const TIDocType& TypeOfIDoc(const TIDocTypes& types, const TIDocTreeModel::TDocumentNodes& nodes, int first) {
  if (SegmentName(nodes.SegmentName(first)) != ControlRecordName) {
    throw EVarnelError("Insert segment: this IDoc has no control record, so its type is not known");
  }
  using namespace controlrecord;
  const std::string_view control = nodes.SegmentText(first);
  const std::string idoctyp(FieldAt(control, IdoctypPos, IdoctypLen));
  const std::string cimtyp(FieldAt(control, CimtypPos, CimtypLen));
  const TIDocType* type = types.Find(idoctyp, cimtyp);
  if (!type || type->BasicType != idoctyp) {
    throw EVarnelError("Insert segment: no loaded structure file describes IDoc type " +
                       (cimtyp.empty() ? idoctyp : idoctyp + "/" + cimtyp) +
                       "; add its .par file in the options (Ctrl+O)");
  }
  return *type;
}

// Lets the user choose among `choices`; -1 when the dialog is cancelled.
int ChooseSegment(QWidget* parent, const TIDocType& type, const QString& after,
                  const std::vector<TInsertChoice>& choices) {
  QDialog dialog(parent);
  dialog.setObjectName(QStringLiteral("dlgInsertSegment"));
  dialog.setWindowTitle(QStringLiteral("Insert segment"));
  auto* layout = new QVBoxLayout(&dialog);
  layout->addWidget(new QLabel(
      QStringLiteral("Segments of %1 allowed after %2:").arg(QString::fromStdString(type.Key()), after), &dialog));
  auto* list = new QListWidget(&dialog);
  list->setObjectName(QStringLiteral("lstSegments"));
  for (const TInsertChoice& choice : choices) {
    list->addItem((choice.Child ? QStringLiteral("below:   ") : QStringLiteral("after:   ")) +
                  QString::fromStdString(choice.Description));
  }
  list->setCurrentRow(0);
  list->setMinimumWidth(520);
  layout->addWidget(list);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  layout->addWidget(buttons);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  QObject::connect(list, &QListWidget::itemActivated, &dialog, &QDialog::accept);
  if (dialog.exec() != QDialog::Accepted) return -1;
  return list->currentRow();
}

// A new record and the text it is cut from, which must live as long as the
// record: for every redo of the insertion.
struct TNewRecord {
  std::shared_ptr<const std::string> text;
  std::shared_ptr<const TIDocRecord> record;
};

// A new record of definition `def`: its name, the IDoc's client and number
// from the control record, the rest blank.
TNewRecord NewRecord(const TIDocRecord& def, std::string_view control) {
  std::string text(datarecord::HeaderLength, ' ');
  const auto put = [&text](size_t pos, size_t len, std::string_view value) {
    text.replace(pos, std::min(len, value.size()), value.substr(0, len));
  };
  using namespace controlrecord;
  put(datarecord::SegnamPos, datarecord::SegnamLen, def.Name());
  put(datarecord::MandtPos, datarecord::MandtLen, FieldAt(control, MandtPos, MandtLen));
  put(datarecord::DocnumPos, datarecord::DocnumLen, FieldAt(control, DocnumPos, DocnumLen));
  text.erase(text.find_last_not_of(' ') + 1);
  auto kept = std::make_shared<const std::string>(std::move(text));
  return {kept, std::make_shared<const TIDocRecord>(def.Name(), def.IsDataRecord(), TRecordLayout::FromDefinition(def),
                                                    std::string_view(*kept))};
}

// Where the chosen segment goes: after segment `row` and its children, or as a
// child of `row`, after the children that come before it in the type's order.
int InsertRow(const TIDocType& type, const TIDocTreeModel::TDocumentNodes& nodes, const THierarchy& hierarchy, int row,
              const TInsertChoice& choice) {
  if (!choice.Child) return LastDescendant(hierarchy, row) + 1;
  int at = row + 1;
  const int32_t position = SegmentPosition(type, choice.Segment);
  const int end = LastDescendant(hierarchy, row);
  for (int r = row + 1; r <= end; r = LastDescendant(hierarchy, r) + 1) {
    if (SegmentPosition(type, type.FindSegment(SegmentName(nodes.SegmentName(r)))) > position) break;
    at = LastDescendant(hierarchy, r) + 1;
  }
  return at;
}

}  // namespace

void TSegmentTool::Insert() {
  const QModelIndex segment = SegmentOf(*model_, tree_->currentIndex());
  const int row = model_->SegmentRow(segment);
  if (row < 0) {
    window_.NoticeLabel()->setText(QStringLiteral("Insert segment: focus a segment of an IDoc first"));
    return;
  }
  const QPersistentModelIndex document = window_.CurrentDocument();
  const TIDocTreeModel::TDocumentNodes nodes = model_->DocumentNodes(document);
  const THierarchy hierarchy = model_->IDocHierarchy(document, row);
  const int first = static_cast<int>(hierarchy.IDocStart[IDocOf(hierarchy, row)]);
  const TIDocType& type = TypeOfIDoc(window_.LoadedTypes(), nodes, first);
  const std::string_view afterName = row == first ? std::string_view() : SegmentName(nodes.SegmentName(row));
  // The segment that follows beside the focused one, in the same IDoc.
  std::string_view beforeName;
  const int next = row == first ? first + 1 : LastDescendant(hierarchy, row) + 1;
  const int parent = row == first ? -1 : hierarchy.Parent[static_cast<size_t>(row)];
  if (next < static_cast<int>(hierarchy.Parent.size()) && hierarchy.Parent[static_cast<size_t>(next)] == parent &&
      IDocOf(hierarchy, next) == IDocOf(hierarchy, row)) {
    beforeName = SegmentName(nodes.SegmentName(next));
  }
  const std::vector<TInsertChoice> choices = InsertChoices(type, afterName, beforeName);
  if (choices.empty()) {
    window_.NoticeLabel()->setText(
        QStringLiteral("Insert segment: %1 allows no segment here").arg(QString::fromStdString(type.Key())));
    return;
  }
  const QString after =
      row == first ? QStringLiteral("the control record") : QString::fromStdString(std::string(afterName));
  const int chosenRow = ChooseSegment(&window_, type, after, choices);
  if (chosenRow < 0) return;
  const TInsertChoice& choice = choices[static_cast<size_t>(chosenRow)];
  const TIDocRecord& def =
      window_.DefinitionSet()->FindDefinition(type.Segments[static_cast<size_t>(choice.Segment)].Definition);
  const TNewRecord added = NewRecord(def, nodes.SegmentText(first));
  const int at = InsertRow(type, nodes, hierarchy, row, choice);
  auto* step = new TSegmentRowsCommand(
      *model_, document,
      [this, document, at, added] {
        model_->InsertSegment(document, at, *added.record);
        return std::vector<int>{at};
      },
      QStringLiteral("Insert %1").arg(QString::fromStdString(def.Name())));
  if (!PushStep(document, step, row)) return;
  const QModelIndex node = model_->SegmentIndex(document, at);
  for (QModelIndex p = node.parent(); p.isValid(); p = p.parent()) tree_->expand(p);
  tree_->expand(node);
  tree_->setCurrentIndex(node);
  tree_->scrollTo(node);
}

void TSegmentTool::Duplicate() {
  const QModelIndex segment = SegmentOf(*model_, tree_->currentIndex());
  const int row = model_->SegmentRow(segment);
  if (row < 0) return;
  const QPersistentModelIndex document = window_.CurrentDocument();
  const THierarchy hierarchy = model_->IDocHierarchy(document, row);
  const int last = row == static_cast<int>(hierarchy.IDocStart[IDocOf(hierarchy, row)]) &&
                           SegmentName(model_->DocumentNodes(document).SegmentName(row)) == ControlRecordName
                       ? static_cast<int>(hierarchy.Parent.size()) - 1  // an IDoc's control record: the whole IDoc
                       : LastDescendant(hierarchy, row);
  int end = last;
  if (row != last) {
    // An IDoc ends before the next control record.
    const size_t idoc = IDocOf(hierarchy, row);
    if (idoc + 1 < hierarchy.IDocStart.size()) end = std::min(end, static_cast<int>(hierarchy.IDocStart[idoc + 1]) - 1);
  }
  auto* step = new TSegmentRowsCommand(
      *model_, document,
      [this, document, row, end] {
        std::vector<int> rows;
        for (int r = row; r <= end; ++r) {
          const int at = end + 1 + (r - row);
          model_->DuplicateSegment(model_->SegmentIndex(document, r), at);
          rows.push_back(at);
        }
        return rows;
      },
      QStringLiteral("Duplicate %1").arg(model_->CellText(segment, ColumnNames).value_or(QString())));
  if (!PushStep(document, step, row)) return;
  const QModelIndex copy = model_->SegmentIndex(document, end + 1);
  for (QModelIndex p = copy.parent(); p.isValid(); p = p.parent()) tree_->expand(p);
  tree_->setCurrentIndex(copy);
  tree_->scrollTo(copy);
}

void TSegmentTool::DeleteWithChildren() {
  const QModelIndex focused = tree_->currentIndex();
  const QPersistentModelIndex document = window_.CurrentDocument();
  if (!document.isValid()) return;
  const bool idocNode = model_->NodeKind(focused) == TNodeKind::IDoc;
  const THierarchy hierarchy = idocNode ? model_->DocumentHierarchy(document)
                                        : model_->IDocHierarchy(document, model_->SegmentRow(SegmentOf(*model_, focused)));
  int first = -1;
  int last = -1;
  if (idocNode) {
    // An IDoc node goes with all its records.
    const auto idoc = static_cast<size_t>(focused.row());
    first = static_cast<int>(hierarchy.IDocStart[idoc]);
    last = idoc + 1 < hierarchy.IDocStart.size() ? static_cast<int>(hierarchy.IDocStart[idoc + 1]) - 1
                                                 : static_cast<int>(hierarchy.Parent.size()) - 1;
  } else {
    first = model_->SegmentRow(SegmentOf(*model_, focused));
    if (first < 0) return;
    last = LastDescendant(hierarchy, first);
  }
  std::vector<int> rows;
  for (int r = first; r <= last; ++r) rows.push_back(r);
  const QString caption = model_->CellText(focused.siblingAtColumn(ColumnNames), ColumnNames).value_or(QString());
  if (!PushStep(document,
                       new TSegmentRowsCommand(*model_, document, std::move(rows),
                                               QStringLiteral("Delete %1 with children").arg(caption)),
                       first, first)) {
    return;
  }
  const int left = model_->DocumentNodes(document).SegmentCount();
  const QModelIndex next =
      left > 0 ? model_->SegmentIndex(document, std::min(first, left - 1)) : QModelIndex(document);
  if (next.isValid()) tree_->setCurrentIndex(next);
}


// ---------------------------------------------------------------- the window's members

void TfrmMain::InsertSegment() { segmentTool_->Insert(); }

void TfrmMain::DuplicateSegment() { segmentTool_->Duplicate(); }

void TfrmMain::DeleteSegmentWithChildren() { segmentTool_->DeleteWithChildren(); }

}  // namespace varnel
