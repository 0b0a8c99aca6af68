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
  UndoStack = new QUndoStack(this);
  connect(UndoStack, &QUndoStack::indexChanged, this, [this] {
    TreeModel->RefreshHierarchy();
    UpdateTitle();
  });
  connect(TreeList->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { UpdateTitle(); });
  connect(TreeModel, &QAbstractItemModel::rowsRemoved, this, [this] { UpdateTitle(); });
  connect(TreeModel, &QAbstractItemModel::rowsInserted, this, [this] { UpdateTitle(); });
  connect(TreeModel, &QAbstractItemModel::dataChanged, this, [this] { UpdateTitle(); });
}

void TfrmMain::EditCell(const QModelIndex& cell, const QString& text) {
  if (!UndoStack) {
    TreeModel->setData(cell, text);
    return;
  }
  // The document's delimiter cell is a setting of the save, not a value.
  if (TreeModel->NodeKind(cell) == TNodeKind::Document) {
    TreeModel->setData(cell, text);
    return;
  }
  UndoStack->push(new TCellEditCommand(*TreeModel, cell, text));
}

void TfrmMain::DeleteNode(const QModelIndex& node) {
  if (!node.isValid()) return;
  if (TreeModel->NodeKind(node) == TNodeKind::Document) {
    if (!MayDropDocument(node)) return;
    // A document that goes takes its steps along: they cannot be undone any more.
    TreeList->setUpdatesEnabled(false);
    TreeModel->RemoveNode(node);
    TreeList->setUpdatesEnabled(true);
    UndoStack->clear();
    return;
  }
  TreeList->setUpdatesEnabled(false);
  UndoStack->push(new TRemoveNodeCommand(*TreeModel, node));
  TreeList->setUpdatesEnabled(true);
}

bool TfrmMain::UndoKey(bool redo) {
  // An editor whose text was changed undoes its own typing first.
  if (CellEditorActive() && CellDelegate->EditorChanged()) return false;
  if (CellDelegate) CellDelegate->CommitEditor();
  if (redo) {
    UndoStack->redo();
  } else {
    UndoStack->undo();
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
  setWindowModified(TreeModel->IsModified(document));
}

bool TfrmMain::MayDropDocument(const QModelIndex& node) {
  if (!node.isValid() || !TreeModel->IsModified(node)) return true;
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
  const QString target = QFileDialog::getSaveFileName(
      this, QStringLiteral("Save As"), current, QStringLiteral("IDoc files (*.idoc *.txt *.dat *.xml);;All files (*)"));
  if (target.isEmpty()) return;
  SaveDocument(document, target);
}

}  // namespace varnel
