// The tree's keyboard commands and the search: moving between segments and
// documents, expanding and collapsing, deleting nodes, the search dialog and
// finding again in either direction, saving and the options.
#include <QCheckBox>
#include <QHash>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPair>
#include <QTimer>
#include <QTreeView>

#include "celleditors.h"
#include "errorbox.h"
#include "idoctreemodel.h"
#include "sapdata.h"
#include "searchform.h"

namespace varnel {

namespace {

// Hands the tree's key presses to TreeListKeyDown; a key set to 0 is taken.
class TTreeKeys : public QObject {
 public:
  explicit TTreeKeys(TfrmMain& window) : QObject(&window), window_(window) {}

 protected:
  bool eventFilter(QObject* /*watched*/, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return false;
    auto* keyEvent = static_cast<QKeyEvent*>(event);
    int key = keyEvent->key();
    RunGuarded([&] { window_.TreeListKeyDown(key, keyEvent->modifiers()); });
    return key == 0;
  }

 private:
  TfrmMain& window_;
};

}  // namespace

void TfrmMain::InstallTreeCommands() {
  CellDelegate = new TCellDelegate(*this, TreeList);
  TreeList->setItemDelegate(CellDelegate);
  CellDelegateLink.Attach(CellDelegate);
  // The focused value cell always shows its editor.
  TreeList->setEditTriggers(QAbstractItemView::CurrentChanged | QAbstractItemView::DoubleClicked |
                            QAbstractItemView::SelectedClicked);
  // An editor closed by Enter or Esc opens again while its cell keeps the focus.
  connect(CellDelegate, &QAbstractItemDelegate::closeEditor, this, [this] {
    QTimer::singleShot(0, this, [this] {
      const QModelIndex current = TreeList->currentIndex();
      if (current.isValid() && current.column() == ColumnData && TreeList->hasFocus() && !CellEditorActive()) {
        TreeList->edit(current);
      }
    });
  });
  TreeList->installEventFilter(new TTreeKeys(*this));
  frmSearch = new TfrmSearch(this);
}

bool TfrmMain::CellEditorActive() const { return CellDelegate && CellDelegate->EditorActive(); }

void TfrmMain::FocusNode(const QModelIndex& node) {
  const QModelIndex current = TreeList->currentIndex();
  const int column = current.isValid() ? current.column() : ColumnNames;
  const QModelIndex target = node.siblingAtColumn(column);
  TreeList->setCurrentIndex(target);
  TreeList->scrollTo(target);
}

void TfrmMain::TreeListKeyDown(int& Key, Qt::KeyboardModifiers Shift) {
  const bool ctrl = Shift & Qt::ControlModifier;
  const QModelIndex focused = TreeList->currentIndex();
  const QModelIndex F = focused.isValid() ? focused.siblingAtColumn(ColumnNames) : QModelIndex();
  const bool hasChildren = F.isValid() && TreeModel->hasChildren(F);

  switch (Key) {
    case Qt::Key_Up:
      if (!ctrl) return;
      Key = 0;
      if (!hasChildren) return;
      if (F.row() > 0) {
        FocusNode(F.sibling(F.row() - 1, ColumnNames));
      } else if (F.parent().isValid()) {
        FocusNode(F.parent());
      }
      return;
    case Qt::Key_Down:
      if (!ctrl) return;
      Key = 0;
      if (!hasChildren) return;
      if (const QModelIndex next = F.sibling(F.row() + 1, ColumnNames); next.isValid()) {
        FocusNode(next);
      } else if (const QModelIndex parent = F.parent(); parent.isValid()) {
        if (const QModelIndex after = parent.sibling(parent.row() + 1, ColumnNames); after.isValid()) {
          FocusNode(after);
        }
      }
      return;
    case Qt::Key_Delete:
      if (!ctrl) return;
      Key = 0;
      if (!F.isValid()) return;
      if (Shift & Qt::ShiftModifier) {
        DeleteSegmentWithChildren();
      } else {
        DeleteNode(F);
      }
      return;
    // The segment commands, for when an open editor keeps their shortcuts from the menu.
    case Qt::Key_Insert:
      if (!ctrl) return;
      Key = 0;
      InsertSegment();
      return;
    case Qt::Key_D:
      if (!ctrl) return;
      Key = 0;
      DuplicateSegment();
      return;
    case Qt::Key_H:
      if (!ctrl) return;
      Key = 0;
      SetHierarchyView(!TreeModel->Hierarchy());
      return;
    case Qt::Key_F7:
      if (Shift != Qt::NoModifier) return;
      Key = 0;
      CheckIDoc();
      return;
    case Qt::Key_R:
      if (!ctrl) return;
      Key = 0;
      RenumberIDoc();
      return;
    case Qt::Key_Z:
    case Qt::Key_Y:
      // Ctrl+Z undoes, Ctrl+Y and Ctrl+Shift+Z redo.
      if (!ctrl || !UndoStack) return;
      if (UndoKey(Key == Qt::Key_Y || (Shift & Qt::ShiftModifier))) Key = 0;
      return;
    case Qt::Key_F:
      if (!ctrl) return;
      Key = 0;
      FindWithDialog();
      return;
    case Qt::Key_G:
      if (!ctrl) return;
      Key = 0;
      GoToSegment();
      return;
    case Qt::Key_O:
      if (ctrl) ShowOptions();
      return;
    case Qt::Key_S:
      if (!ctrl) return;
      // What is typed in the open editor belongs to what is saved.
      if (CellDelegate) CellDelegate->CommitEditor();
      if (Shift & Qt::ShiftModifier) {
        SaveIDocAs();
      } else {
        SaveIDoc();
      }
      return;
    case Qt::Key_F3:
      FindAgain(!ctrl);
      return;
    case Qt::Key_Left:
      if (ctrl || !F.isValid()) return;
      // The tree's own handling of the key is left out where this one acts.
      if (hasChildren) {
        TreeList->collapse(F);
        Key = 0;
      } else if (!CellEditorActive() && F.parent().isValid()) {
        FocusNode(F.parent());
        Key = 0;
      }
      return;
    case Qt::Key_Right:
      if (ctrl || !hasChildren) return;
      TreeList->expand(F);
      Key = 0;
      return;
    default:
      return;
  }
}

void TfrmMain::FindWithDialog() {
  frmSearch->edtSearch->setText(LastSearchText);
  frmSearch->edtSearch->selectAll();
  frmSearch->edtSearch->setFocus();
  if (frmSearch->exec() == QDialog::Accepted) {
    LastSearchText = frmSearch->edtSearch->text();
    SearchTree(TreeList, LastSearchText, true);
  }
}

void TfrmMain::FindAgain(bool forward) {
  if (LastSearchText.isEmpty()) return;
  // The search starts on the row below (above) the focused one; the focus
  // stays where it is when nothing is found.
  const QModelIndex focused = TreeList->currentIndex();
  const QModelIndex F = focused.isValid() ? focused.siblingAtColumn(ColumnNames) : QModelIndex();
  QModelIndex start = F;
  if (F.isValid()) {
    const QModelIndex row = forward ? TreeList->indexBelow(F) : TreeList->indexAbove(F);
    if (row.isValid()) start = row;
  }
  SearchFrom(start, LastSearchText, forward);
}

bool TfrmMain::SearchTree(QTreeView* Tree, const QString& Text, bool Forward) {
  if (!Tree) return false;
  const QModelIndex focused = Tree->currentIndex();
  return SearchFrom(focused.isValid() ? focused.siblingAtColumn(ColumnNames) : QModelIndex(), Text, Forward);
}

bool TfrmMain::SearchFrom(const QModelIndex& start, const QString& text, bool forward) {
  // Number cells are matched as they are shown, in their field's format; the
  // format is looked up once per segment and field name.
  QHash<QPair<QString, QString>, int> decimalsOf;
  const TIDocTreeModel::TNumberDisplay numberDisplay = [&](const QModelIndex& field, const QString& segmentName,
                                                            const QString& fieldName, const QString& cellText) {
    const QPair<QString, QString> key(segmentName, fieldName);
    auto it = decimalsOf.find(key);
    if (it == decimalsOf.end()) {
      TEditProperties* properties = nullptr;
      try {
        ColumnDataGetEditProperties(ColumnData, field, properties);
      } catch (...) {
        properties = nullptr;  // shown as it stands, as the tree draws it
      }
      const int decimals = properties && properties == CurrencyProperties.get() ? CurrencyProperties->DecimalPlaces : -1;
      it = decimalsOf.insert(key, decimals);
    }
    return *it < 0 ? cellText : TCurrencyProperties::FormatNumber(cellText, *it, TreeModel->Locale());
  };
  const Qt::CaseSensitivity cs =
      frmSearch && frmSearch->chkIgnoreCase->isChecked() ? Qt::CaseInsensitive : Qt::CaseSensitive;
  QModelIndex hit = TreeModel->FindText(start, text, forward, ColumnData, numberDisplay, cs);
  if (!hit.isValid() && frmSearch && frmSearch->chkSearchFields->isChecked()) {
    hit = TreeModel->FindText(start, text, forward, ColumnNames, {}, cs);
  }
  if (!hit.isValid()) {
    lblNotice->setText(QStringLiteral("Not found"));
    return false;
  }
  // Ancestors from the hit's parent up to its document node.
  for (QModelIndex parent = hit.parent(); parent.isValid(); parent = parent.parent()) TreeList->expand(parent);
  FocusNode(hit);
  TreeList->scrollTo(TreeList->currentIndex(), QAbstractItemView::PositionAtCenter);
  return true;
}

}  // namespace varnel
