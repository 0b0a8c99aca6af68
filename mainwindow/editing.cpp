// Safe editing: every change to the tree is an undoable step, the title shows
// the current document and whether it was changed, and a changed document is
// never dropped (closing the window, reading its file again, deleting its node)
// without asking whether to save it.
#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeySequence>
#include <QMessageBox>
#include <QPersistentModelIndex>
#include <QTreeView>
#include <QUndoCommand>
#include <QUndoGroup>
#include <QUndoStack>

#include "celleditors.h"
#include "idoctreemodel.h"
#include "sapdata.h"

namespace varnel {

namespace {

// A value cell takes a new text; undo gives it back what it held before
// (an earlier edit, or the value read).
class TCellEditCommand : public QUndoCommand {
 public:
  TCellEditCommand(TIDocTreeModel& model, const QModelIndex& cell, QString text)
      : QUndoCommand(QStringLiteral("Edit %1").arg(
            model.CellText(cell.siblingAtColumn(ColumnNames), ColumnNames).value_or(QString()))),
        model_(model),
        cell_(cell),
        text_(std::move(text)),
        before_(model.CellEdit(cell).value_or(std::nullopt)) {}
  void redo() override {
    if (cell_.isValid()) model_.setData(cell_, text_);
  }
  void undo() override {
    if (cell_.isValid()) model_.SetCellEdit(cell_, before_);
  }

 private:
  TIDocTreeModel& model_;
  QPersistentModelIndex cell_;
  QString text_;
  std::optional<QString> before_;
};

// A node goes with all below it; undo puts it back in its place.
class TRemoveNodeCommand : public QUndoCommand {
 public:
  TRemoveNodeCommand(TIDocTreeModel& model, const QModelIndex& node)
      : QUndoCommand(QStringLiteral("Delete %1").arg(model.CellText(node, ColumnNames).value_or(QString()))),
        model_(model),
        node_(node.siblingAtColumn(ColumnNames)) {}
  void redo() override {
    if (node_.isValid()) removed_ = model_.TakeNode(node_);
  }
  void undo() override {
    if (removed_) node_ = model_.RestoreNode(std::move(removed_));
  }

 private:
  TIDocTreeModel& model_;
  QPersistentModelIndex node_;
  TIDocTreeModel::TRemovedNodePtr removed_;
};

}  // namespace

void TfrmMain::CreateUndoStack() {
  UndoGroup = new QUndoGroup(this);
  connect(TreeModel, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex& parent, int first, int last) {
    if (!parent.isValid()) AddDocumentHistories(first, last);
  });
  connect(TreeModel, &QAbstractItemModel::rowsAboutToBeRemoved, this,
          [this](const QModelIndex& parent, int first, int last) {
            if (!parent.isValid()) DropDocumentHistories(first, last);
          });
  connect(TreeModel, &QAbstractItemModel::modelAboutToBeReset, this,
          [this] { DropDocumentHistories(0, TreeModel->rowCount() - 1); });
  connect(TreeModel, &QAbstractItemModel::modelReset, this,
          [this] { AddDocumentHistories(0, TreeModel->rowCount() - 1); });
  connect(TreeList->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] {
    UndoGroup->setActiveStack(UndoStackOf(TreeList->currentIndex()));
    UpdateTitle();
  });
  connect(TreeModel, &QAbstractItemModel::rowsRemoved, this, [this] { UpdateTitle(); });
  connect(TreeModel, &QAbstractItemModel::rowsInserted, this, [this] { UpdateTitle(); });
  connect(TreeModel, &QAbstractItemModel::dataChanged, this, [this] { UpdateTitle(); });
}

void TfrmMain::AddDocumentHistories(int first, int last) {
  for (int row = first; row <= last; ++row) {
    const QModelIndex document = TreeModel->index(row, ColumnNames);
    const int64_t key = TreeModel->DocumentKey(document);
    if (key < 0 || undoStacks_.count(key) != 0) continue;
    auto* stack = new QUndoStack(UndoGroup);
    UndoGroup->addStack(stack);
    // A document put back with changes (options applied) stays changed.
    if (TreeModel->IsModified(document)) stack->resetClean();
    connect(stack, &QUndoStack::indexChanged, this, [this] {
      TreeModel->RefreshHierarchy();
      UpdateTitle();
    });
    connect(stack, &QUndoStack::cleanChanged, this, [this, key](bool clean) {
      // The model keeps the mark with the document, which a taken node carries along.
      for (int r = 0; r < TreeModel->rowCount(); ++r) {
        const QModelIndex doc = TreeModel->index(r, ColumnNames);
        if (TreeModel->DocumentKey(doc) == key) TreeModel->SetModified(doc, !clean);
      }
      UpdateTitle();
    });
    undoStacks_.emplace(key, stack);
  }
  if (!UndoGroup->activeStack()) UndoGroup->setActiveStack(UndoStackOf(TreeList->currentIndex()));
}

void TfrmMain::DropDocumentHistories(int first, int last) {
  for (int row = first; row <= last; ++row) {
    const auto it = undoStacks_.find(TreeModel->DocumentKey(TreeModel->index(row, ColumnNames)));
    if (it == undoStacks_.end()) continue;
    QUndoStack* stack = it->second;
    undoStacks_.erase(it);
    stack->disconnect(this);
    UndoGroup->removeStack(stack);
    // Its steps name nodes of the document that goes; they go with it.
    stack->deleteLater();
    stack->clear();
  }
}

QUndoStack* TfrmMain::UndoStackOf(const QModelIndex& node) const {
  const auto it = undoStacks_.find(TreeModel->DocumentKey(node));
  return it == undoStacks_.end() ? nullptr : it->second;
}

QUndoStack* TfrmMain::ActiveUndoStack() const { return UndoStackOf(TreeList->currentIndex()); }

bool TfrmMain::IsDocumentModified(const QModelIndex& document) const {
  const QUndoStack* stack = UndoStackOf(document);
  return stack ? !stack->isClean() : TreeModel->IsModified(document);
}

void TfrmMain::MarkDocumentSaved(const QModelIndex& document) {
  if (QUndoStack* stack = UndoStackOf(document)) {
    stack->setClean();
  }
  TreeModel->SetModified(document, false);
  UpdateTitle();
}

void TfrmMain::EditCell(const QModelIndex& cell, const QString& text) {
  QUndoStack* stack = UndoStackOf(cell);
  if (!stack) {
    TreeModel->setData(cell, text);
    return;
  }
  // The document's delimiter cell is a setting of the save, not a value: it
  // is no step, but the document counts as changed until it is saved.
  if (TreeModel->NodeKind(cell) == TNodeKind::Document) {
    TreeModel->setData(cell, text);
    stack->resetClean();
    UpdateTitle();
    return;
  }
  stack->push(new TCellEditCommand(*TreeModel, cell, text));
}

// Not a long command: nothing before the removal takes long or could be
// stopped, and the removal itself is short (bench_gui_compare progress, a
// file of 100 MB with 337,000 segments: closed in under 30 ms, a segment
// taken out in 22 ms flat and in 80 ms from the hierarchy, which is made again).
void TfrmMain::DeleteNode(const QModelIndex& node) {
  if (!node.isValid()) return;
  if (TreeModel->NodeKind(node) == TNodeKind::Document) {
    if (!MayDropDocument(node)) return;
    // A document that goes takes its own history along (the others keep
    // theirs); it is read again from its file to get it back.
    TreeList->setUpdatesEnabled(false);
    TreeModel->RemoveNode(node);
    TreeList->setUpdatesEnabled(true);
    return;
  }
  QUndoStack* stack = UndoStackOf(node);
  if (!stack) return;
  TreeList->setUpdatesEnabled(false);
  stack->push(new TRemoveNodeCommand(*TreeModel, node));
  TreeList->setUpdatesEnabled(true);
}

bool TfrmMain::UndoKey(bool redo) {
  // An editor whose text was changed undoes its own typing first.
  if (CellEditorActive() && CellDelegate->EditorChanged()) return false;
  if (CellDelegate) CellDelegate->CommitEditor();
  QUndoStack* stack = ActiveUndoStack();
  if (!stack) return true;
  if (redo) {
    stack->redo();
  } else {
    stack->undo();
  }
  return true;
}

QModelIndex TfrmMain::CurrentDocument() const {
  QModelIndex node = TreeList->currentIndex();
  if (!node.isValid()) return {};
  while (node.parent().isValid()) node = node.parent();
  return node.siblingAtColumn(ColumnNames);
}

void TfrmMain::UpdateTitle() {
  const QModelIndex document = CurrentDocument();
  if (!document.isValid()) {
    setWindowTitle(QStringLiteral("Varnel"));
    setWindowModified(false);
    return;
  }
  const QString file = TreeModel->CellText(document, ColumnNames).value_or(QString());
  setWindowTitle(QFileInfo(file).fileName() + QStringLiteral("[*] - Varnel"));
  setWindowModified(IsDocumentModified(document));
}

bool TfrmMain::MayDropDocument(const QModelIndex& node) {
  if (!node.isValid() || !IsDocumentModified(node)) return true;
  const QString file = TreeModel->CellText(node, ColumnNames).value_or(QString());
  QMessageBox box(QMessageBox::Warning, QStringLiteral("Varnel"), QStringLiteral("The IDoc %1 was changed.").arg(file),
                  QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, this);
  box.setInformativeText(QStringLiteral("Save the changes before it is closed?"));
  box.setDefaultButton(QMessageBox::Save);
  switch (box.exec()) {
    case QMessageBox::Save:
      return SaveDocument(node, QString());
    case QMessageBox::Discard:
      return true;
    default:
      return false;
  }
}

bool TfrmMain::MayReadOver(const QString& fileName) {
  for (int row = 0; row < TreeModel->rowCount(); ++row) {
    const QModelIndex document = TreeModel->index(row, ColumnNames);
    if (TreeModel->CellText(document, ColumnNames) == fileName && !MayDropDocument(document)) return false;
  }
  return true;
}

bool TfrmMain::MayDropAllDocuments() {
  // A value being typed counts as a change.
  if (CellDelegate) CellDelegate->CommitEditor();
  for (int row = 0; row < TreeModel->rowCount(); ++row) {
    if (!MayDropDocument(TreeModel->index(row, ColumnNames))) return false;
  }
  return true;
}

void TfrmMain::closeEvent(QCloseEvent* event) {
  if (!MayDropAllDocuments()) {
    event->ignore();
    return;
  }
  SaveWindowGeometry();
  event->accept();
}

void TfrmMain::SaveIDocAs() {
  const QModelIndex document = CurrentDocument();
  if (!document.isValid()) return;
  if (CellDelegate) CellDelegate->CommitEditor();
  const QString current = TreeModel->CellText(document, ColumnNames).value_or(QString());
  // The format follows the name (.xml: IDoc-XML) unless a format's own type is picked.
  const QString byName = QStringLiteral("IDoc files, format by name (*.idoc *.txt *.dat *.xml)");
  const QString flat = QStringLiteral("Flat file (*.idoc *.txt *.dat)");
  const QString xml = QStringLiteral("IDoc-XML (*.xml)");
  const QString any = QStringLiteral("All files, format by name (*)");
  QString picked = byName;
  const QString target = QFileDialog::getSaveFileName(this, QStringLiteral("Save As"), current,
                                                      QStringList{byName, flat, xml, any}.join(QStringLiteral(";;")),
                                                      &picked);
  if (target.isEmpty()) return;
  const bool asXml = picked == xml || (picked != flat && target.endsWith(QLatin1String(".xml"), Qt::CaseInsensitive));
  SaveDocument(document, target, asXml);
}

}  // namespace varnel
