// The tree's commands and the search: moving between segments and documents,
// expanding and collapsing, deleting nodes, the search dialog and finding again
// in either direction. Their keys are the shortcuts of the window's actions.
#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QHash>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPair>
#include <QTimer>
#include <QTreeView>

#include "celleditors.h"
#include "cellformats.h"
#include "errorbox.h"
#include "idoctreemodel.h"
#include "longcommand.h"
#include "sapdata.h"
#include "searchform.h"

namespace varnel {

namespace {

// A key that a command of the tree handles only where it applies; elsewhere
// the tree gets the key as if there were no command (Right on a leaf moves to
// the value column, Left at the top does what the tree does).
void PassKeyToTree(QTreeView* tree, int key) {
  // A key event sent by the program looks for shortcuts too: the command's
  // own one is switched off meanwhile.
  QList<QAction*> commands;
  for (QAction* action : tree->actions()) {
    if (action->isEnabled() && action->shortcut() == QKeySequence(key)) commands << action;
  }
  for (QAction* action : commands) action->setEnabled(false);
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
  QCoreApplication::sendEvent(tree, &press);
  for (QAction* action : commands) action->setEnabled(true);
}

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
  frmSearch = new TfrmSearch(this);

  // Left and Right act on the tree itself, not on an open editor's text.
  auto treeKey = [this](int key, void (TfrmMain::*command)()) {
    auto* action = new QAction(TreeList);
    action->setShortcut(QKeySequence(key));
    action->setShortcutContext(Qt::WidgetShortcut);
    TreeList->addAction(action);
    connect(action, &QAction::triggered, this, [this, command] { RunGuarded([&] { (this->*command)(); }); });
  };
  treeKey(Qt::Key_Left, &TfrmMain::CollapseOrParent);
  treeKey(Qt::Key_Right, &TfrmMain::ExpandFocused);
}

bool TfrmMain::CellEditorActive() const { return CellDelegate && CellDelegate->EditorActive(); }

QAction* TfrmMain::CommandForKey(const QKeyEvent& key) const {
  const QKeySequence pressed(key.keyCombination());
  for (QAction* action : findChildren<QAction*>()) {
    if (action->shortcutContext() != Qt::WindowShortcut || !action->isEnabled()) continue;
    if (action->shortcuts().contains(pressed)) return action;
  }
  return nullptr;
}

void TfrmMain::FocusNode(const QModelIndex& node) {
  const QModelIndex current = TreeList->currentIndex();
  const int column = current.isValid() ? current.column() : ColumnNames;
  const QModelIndex target = node.siblingAtColumn(column);
  TreeList->setCurrentIndex(target);
  TreeList->scrollTo(target);
}

QModelIndex TfrmMain::FocusedNameCell() const {
  const QModelIndex focused = TreeList->currentIndex();
  return focused.isValid() ? focused.siblingAtColumn(ColumnNames) : QModelIndex();
}

void TfrmMain::FocusPriorNode() {
  const QModelIndex F = FocusedNameCell();
  if (!F.isValid() || !TreeModel->hasChildren(F)) return;
  if (F.row() > 0) {
    FocusNode(F.sibling(F.row() - 1, ColumnNames));
  } else if (F.parent().isValid()) {
    FocusNode(F.parent());
  }
}

void TfrmMain::FocusNextNode() {
  const QModelIndex F = FocusedNameCell();
  if (!F.isValid() || !TreeModel->hasChildren(F)) return;
  if (const QModelIndex next = F.sibling(F.row() + 1, ColumnNames); next.isValid()) {
    FocusNode(next);
  } else if (const QModelIndex parent = F.parent(); parent.isValid()) {
    if (const QModelIndex after = parent.sibling(parent.row() + 1, ColumnNames); after.isValid()) FocusNode(after);
  }
}

void TfrmMain::DeleteFocusedNode() {
  if (const QModelIndex F = FocusedNameCell(); F.isValid()) DeleteNode(F);
}

void TfrmMain::CollapseOrParent() {
  const QModelIndex F = FocusedNameCell();
  if (F.isValid() && TreeModel->hasChildren(F)) {
    TreeList->collapse(F);
  } else if (F.isValid() && F.parent().isValid() && !CellEditorActive()) {
    FocusNode(F.parent());
  } else {
    PassKeyToTree(TreeList, Qt::Key_Left);
  }
}

void TfrmMain::ExpandFocused() {
  const QModelIndex F = FocusedNameCell();
  if (F.isValid() && TreeModel->hasChildren(F)) {
    TreeList->expand(F);
  } else {
    PassKeyToTree(TreeList, Qt::Key_Right);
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
  const QModelIndex F = FocusedNameCell();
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
      const int decimals =
          properties && properties == CurrencyProperties.get() ? CurrencyProperties->DecimalPlaces : -1;
      it = decimalsOf.insert(key, decimals);
    }
    return *it < 0 ? cellText : FormatNumber(cellText, *it, TreeModel->Locale());
  };
  const Qt::CaseSensitivity cs =
      frmSearch && frmSearch->chkIgnoreCase->isChecked() ? Qt::CaseInsensitive : Qt::CaseSensitive;
  QModelIndex hit;
  TLongCommand command(*LongCommands, TLongCommandKind::Search, QStringLiteral("Search"));
  const bool searched = command.Run([&] {
    const TIDocProgressEvent progress = command.Progress();
    hit = TreeModel->FindText(start, text, forward, ColumnData, numberDisplay, cs, progress);
    if (!hit.isValid() && frmSearch && frmSearch->chkSearchFields->isChecked()) {
      hit = TreeModel->FindText(start, text, forward, ColumnNames, {}, cs, progress);
    }
  });
  if (!searched) return false;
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
