// The window's desktop conventions: a menu bar with every command and its
// key, a small tool bar, Open Recent, Go to segment, Enter in the file name
// box reads. Every key of the tree's key map is the shortcut of one of these
// actions.
#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QToolBar>
#include <QTreeView>
#include <QUndoStack>

#include "aboutbox.h"
#include "celleditors.h"
#include "errorbox.h"
#include "guiconvert.h"
#include "idoctreemodel.h"
#include "longcommand.h"
#include "sapdata.h"

namespace varnel {

namespace {

// A command of the window with its keys; they work from every control of the
// window, the tree's cell editors included (see TCellDelegate::eventFilter).
QAction* AddEntry(QMenu* menu, const QString& text, const QList<QKeySequence>& keys, QObject* receiver,
                  std::function<void()> command) {
  // Every command of these entries runs inside RunGuarded. The function is moved into the slot,
  // and the slot lives as long as the receiver.
  QAction* action = menu->addAction(text);
  action->setShortcuts(keys);
  QObject::connect(action, &QAction::triggered, receiver, [command = std::move(command)] { RunGuarded(command); });
  return action;
}

// Each line is a key and its meaning, separated by a tab that ShowKeyboardShortcuts turns into
// three spaces.
const char* const kShortcuts =
    "Ctrl+Shift+O\tOpen a file\n"
    "Enter (file name box)\tRead the file\n"
    "F4 (file name box)\tChoose a file\n"
    "F2 or Enter\tEdit the focused value\n"
    "A character (on a field)\tEdit the value, starting over with that character\n"
    "Esc (editing)\tCancel the edit: the value stays as it was\n"
    "Esc (a long command running)\tCancel it: the document stays as it was\n"
    "Ctrl+S / Ctrl+Shift+S\tSave / Save As\n"
    "Ctrl+Z / Ctrl+Y or Ctrl+Shift+Z\tUndo / Redo\n"
    "Ctrl+F\tFind\n"
    "F3 / Ctrl+F3\tFind next / previous\n"
    "Ctrl+G\tGo to segment\n"
    "Ctrl+Up / Ctrl+Down\tPrevious / next node with children\n"
    "Left / Right\tCollapse / expand\n"
    "Ctrl+Delete\tDelete the node\n"
    "Ctrl+Insert\tInsert segment\n"
    "Ctrl+D\tDuplicate segment with its children\n"
    "Ctrl+Shift+Delete\tDelete segment with its children\n"
    "Ctrl+H\tIDoc hierarchy on or off\n"
    "F7 / Ctrl+R\tCheck / Renumber\n"
    "F8 / Shift+F8\tNext / previous difference (after File > Compare with...)\n"
    "Ctrl+O\tOptions";

}  // namespace

void TfrmMain::CreateDesktopActions() {
  // Enter in the file name box does what the Read entry does.
  connect(EditFileName, &QLineEdit::returnPressed, this, [this] { RunGuarded([&] { btnReadClick(); }); });

  QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
  actOpen = file->addAction(QStringLiteral("&Open..."));
  actOpen->setObjectName(QStringLiteral("actOpen"));
  // Open takes Ctrl+Shift+O because Ctrl+O is the Options entry under Tools.
  actOpen->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O));
  connect(actOpen, &QAction::triggered, this, [this] { RunGuarded([&] { OpenWithDialog(); }); });
  mnuRecent = file->addMenu(QStringLiteral("Open &Recent"));
  mnuRecent->setObjectName(QStringLiteral("mnuRecent"));
  // The recent list is rebuilt each time the menu opens, so it shows files read since. The call
  // now sets the menu's enabled state before it is first shown.
  connect(mnuRecent, &QMenu::aboutToShow, this, [this] { FillRecentMenu(); });
  FillRecentMenu();
  connect(file->addAction(QStringLiteral("R&ead")), &QAction::triggered, this,
          [this] { RunGuarded([&] { btnReadClick(); }); });
  file->addSeparator();
  AddEntry(file, QStringLiteral("&Save"), {QKeySequence(Qt::CTRL | Qt::Key_S)}, this, [this] {
    // An open cell editor is committed first, so a value still being typed is part of what is
    // saved.
    if (CellDelegate) CellDelegate->CommitEditor();
    SaveIDoc();
  });
  AddEntry(file, QStringLiteral("Save &As..."), {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S)}, this, [this] {
    if (CellDelegate) CellDelegate->CommitEditor();
    SaveIDocAs();
  });
  connect(file->addAction(QStringLiteral("&Close document")), &QAction::triggered, this,
          [this] { RunGuarded([&] { DeleteNode(CurrentDocument()); }); });
  file->addSeparator();
  QAction* quit = file->addAction(QStringLiteral("&Quit"));
  quit->setShortcut(QKeySequence::Quit);
  connect(quit, &QAction::triggered, this, &QWidget::close);

  QMenu* edit = menuBar()->addMenu(QStringLiteral("&Edit"));
  AddEntry(edit, QStringLiteral("&Undo"), {QKeySequence(Qt::CTRL | Qt::Key_Z)}, this, [this] { UndoKey(false); });
  // Redo answers to both Ctrl+Y and Ctrl+Shift+Z.
  AddEntry(edit, QStringLiteral("&Redo"),
           {QKeySequence(Qt::CTRL | Qt::Key_Y), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)}, this,
           [this] { UndoKey(true); });
  edit->addSeparator();
  // The Find action is kept so the tool bar can show the same action with an icon.
  actFind = AddEntry(edit, QStringLiteral("&Find..."), {QKeySequence(Qt::CTRL | Qt::Key_F)}, this,
                     [this] { FindWithDialog(); });
  AddEntry(edit, QStringLiteral("Find &Next"), {QKeySequence(Qt::Key_F3)}, this, [this] { FindAgain(true); });
  AddEntry(edit, QStringLiteral("Find &Previous"), {QKeySequence(Qt::CTRL | Qt::Key_F3)}, this,
           [this] { FindAgain(false); });
  actGoToSegment = edit->addAction(QStringLiteral("&Go to segment..."));
  actGoToSegment->setObjectName(QStringLiteral("actGoToSegment"));
  actGoToSegment->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_G));
  connect(actGoToSegment, &QAction::triggered, this, [this] { RunGuarded([&] { GoToSegment(); }); });
  edit->addSeparator();
  AddEntry(edit, QStringLiteral("&Delete"), {QKeySequence(Qt::CTRL | Qt::Key_Delete)}, this,
           [this] { DeleteFocusedNode(); });
}

void TfrmMain::ShowKeyboardShortcuts() {
  QMessageBox box(QMessageBox::Information, QStringLiteral("Keyboard shortcuts"),
                  QString::fromLatin1(kShortcuts).replace(QLatin1Char('\t'), QLatin1String("   ")), QMessageBox::Ok,
                  this);
  box.exec();
}

void TfrmMain::CreateToolsAndHelp() {
  // The View menu is looked up by its object name. When it does not exist, none of the view
  // entries or the font entry are added.
  QMenu* view = findChild<QMenu*>(QStringLiteral("mnuView"));
  if (view) {
    view->addSeparator();
    AddEntry(view, QStringLiteral("&Previous node"), {QKeySequence(Qt::CTRL | Qt::Key_Up)}, this,
             [this] { FocusPriorNode(); });
    AddEntry(view, QStringLiteral("&Next node"), {QKeySequence(Qt::CTRL | Qt::Key_Down)}, this,
             [this] { FocusNextNode(); });
    view->addSeparator();
    connect(view->addAction(QStringLiteral("&Expand all")), &QAction::triggered, TreeList, &QTreeView::expandAll);
    connect(view->addAction(QStringLiteral("&Collapse all")), &QAction::triggered, TreeList, &QTreeView::collapseAll);
    AddViewEntries(view);
    view->addSeparator();
    QAction* font = view->addAction(QStringLiteral("&Font..."));
    font->setObjectName(QStringLiteral("actViewFont"));
    connect(font, &QAction::triggered, this, [this] { RunGuarded([&] { ChooseTreeFont(); }); });
  }
  QMenu* tools = menuBar()->addMenu(QStringLiteral("&Tools"));
  // The Check action is kept for its icon and the tool bar.
  QAction* check = AddEntry(tools, QStringLiteral("&Check"), {QKeySequence(Qt::Key_F7)}, this, [this] { CheckIDoc(); });
  AddEntry(tools, QStringLiteral("&Renumber"), {QKeySequence(Qt::CTRL | Qt::Key_R)}, this, [this] { RenumberIDoc(); });
  tools->addSeparator();
  QAction* options = AddEntry(tools, QStringLiteral("&Options..."), {QKeySequence(Qt::CTRL | Qt::Key_O)}, this,
                              [this] { ShowOptions(); });
  options->setObjectName(QStringLiteral("actToolsOptions"));

  QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
  connect(help->addAction(QStringLiteral("&Keyboard shortcuts")), &QAction::triggered, this,
          [this] { ShowKeyboardShortcuts(); });
  connect(help->addAction(QStringLiteral("&About Varnel")), &QAction::triggered, this, [this] { ShowAboutBox(this); });

  QToolBar* bar = addToolBar(QStringLiteral("Main"));
  bar->setObjectName(QStringLiteral("tbrMain"));
  bar->setMovable(false);
  bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  // Icons set on shared actions appear in both the menu and the tool bar.
  actOpen->setIcon(style()->standardIcon(QStyle::SP_DialogOpenButton));
  actFind->setIcon(style()->standardIcon(QStyle::SP_FileDialogContentsView));
  check->setIcon(style()->standardIcon(QStyle::SP_DialogApplyButton));
  bar->addAction(actOpen);
  // The tool bar's Save is a separate action with no shortcut, so Ctrl+S stays bound to the menu's
  // Save alone; it commits and saves the same way.
  QAction* save = bar->addAction(style()->standardIcon(QStyle::SP_DialogSaveButton), QStringLiteral("Save"));
  connect(save, &QAction::triggered, this, [this] {
    RunGuarded([&] {
      if (CellDelegate) CellDelegate->CommitEditor();
      SaveIDoc();
    });
  });
  bar->addAction(actFind);
  bar->addAction(check);
  // Size and place as the window was closed last time.
  RestoreWindowGeometry();
}

void TfrmMain::SaveWindowGeometry() {
  // A failure to store the geometry is swallowed, so closing the window goes on.
  try {
    settings_.SetWindowGeometry(saveGeometry());
  } catch (const std::exception&) {
    // The window opens at its usual place next time.
  }
}

void TfrmMain::RestoreWindowGeometry() {
  // No settings: the window's own size and place.
  const QByteArray saved = settings_.WindowGeometry();
  // Empty saved geometry leaves the window's own size and place.
  if (!saved.isEmpty()) restoreGeometry(saved);
}

std::vector<QString> TfrmMain::RecentFiles() const { return settings_.RecentFiles(); }

void TfrmMain::AddRecentFile(const QString& name) {
  // Any standard exception from the settings is swallowed here.
  try {
    settings_.AddRecentFile(name);
  } catch (const std::exception&) {
    // A settings file that cannot be written keeps the list as it was: the
    // read itself went well.
  }
}

void TfrmMain::FillRecentMenu() {
  mnuRecent->clear();
  const std::vector<QString> files = RecentFiles();
  for (size_t i = 0; i < files.size(); ++i) {
    const QString file = files[i];
    QAction* entry = mnuRecent->addAction(
        QStringLiteral("&%1  %2").arg(i + 1 < 10 ? QString::number(i + 1) : QStringLiteral("0"), file));
    // Each entry captures its own file name by value, so it still reads that file after the list
    // changes.
    connect(entry, &QAction::triggered, this, [this, file] {
      RunGuarded([&] {
        EditFileName->setText(file);
        btnReadClick();
      });
    });
  }
  mnuRecent->setEnabled(!files.empty());
}

void TfrmMain::ChooseTreeFont() {
  // A stored size of zero or less leaves the font's default point size.
  QFont current(QString::fromStdString(treeFont_.Name));
  if (treeFont_.Size > 0) current.setPointSize(treeFont_.Size);
  QFontDialog dialog(current, this);
  dialog.setObjectName(QStringLiteral("dlgTreeFont"));
  dialog.setOption(QFontDialog::DontUseNativeDialog);
  if (dialog.exec() != QDialog::Accepted) return;
  const QFont chosen = dialog.selectedFont();
  // The same font settings as the options dialog's; the character set stays.
  TTreeFont font = treeFont_;
  font.Name = chosen.family().toStdString();
  // pointSizeF is not positive for a pixel-sized font, so the old size stays; 10.5 points rounds
  // to 11.
  if (chosen.pointSizeF() > 0) font.Size = qRound(chosen.pointSizeF());
  settings_.SetTreeFont(font);
  ApplyTreeFont(font);
}

void TfrmMain::OpenWithDialog() {
  // Unlike the box's own button, which only fills in the name, this reads
  // every file chosen, in the order chosen.
  const QStringList files =
      QFileDialog::getOpenFileNames(this, QStringLiteral("Open IDoc files"), QFileInfo(EditFileName->text()).path(),
                                    QStringLiteral("IDoc files (*.idoc *.txt *.dat *.xml);;All files (*)"));
  for (const QString& file : files) {
    EditFileName->setText(QDir::toNativeSeparators(file));
    // Each file is read only while the Read button is enabled; the check is repeated for each
    // file.
    if (btnRead->isEnabled()) btnReadClick();
  }
}

void TfrmMain::OpenFurtherFiles(const QStringList& patterns) {
  // Each pattern runs in its own RunGuarded call.
  for (const QString& pattern : patterns) RunGuarded([&] { OpenFiles(pattern); });
}

void TfrmMain::GoToSegment() {
  const QModelIndex document = CurrentDocument();
  if (!document.isValid()) return;
  QInputDialog dialog(this);
  dialog.setObjectName(QStringLiteral("dlgGoToSegment"));
  dialog.setWindowTitle(QStringLiteral("Go to segment"));
  dialog.setLabelText(QStringLiteral("Segment name or its beginning (e.g. E1EDP01):"));
  dialog.setTextValue(lastSegmentName_);
  if (dialog.exec() != QDialog::Accepted) return;
  lastSegmentName_ = dialog.textValue().trimmed();
  if (lastSegmentName_.isEmpty()) return;
  // The next segment after the focused one whose name starts so, from the
  // top again after the last one. E1 names find the E2 records of their type.
  const QPersistentModelIndex documentNode(document);
  // The search starts after the focused segment. With no segment focused, SegmentRow's result is
  // clamped to -1, so the search starts at row 0.
  const int from = std::max(-1, TreeModel->SegmentRow(TreeList->currentIndex().siblingAtColumn(ColumnNames)));
  const QString wanted = lastSegmentName_.toUpper();
  // "e1edp01" gives E1EDP01 and also E2EDP01. Names not starting with E1 are looked for only as
  // typed.
  const QString alsoWanted = wanted.startsWith(QLatin1String("E1")) ? QStringLiteral("E2") + wanted.mid(2) : wanted;
  int found = -1;
  TLongCommand command(*LongCommands, TLongCommandKind::Search, QStringLiteral("Go to segment"));
  const bool searched = command.Run([&] {
    const TIDocProgressEvent progress = command.Progress();
    // Input waits while the command runs: the document stays as it is.
    const TIDocTreeModel::TDocumentNodes nodes = TreeModel->DocumentNodes(documentNode);
    const int count = nodes.SegmentCount();
    if (progress) progress(-1, count);
    for (int step = 1; step <= count && found < 0; ++step) {
      if (progress) progress(1, -1);
      // Rows wrap past the end. With from 5 and 8 segments the order is 6, 7, 0, …, 5, so the
      // focused segment is checked last. With no segments the loop never runs, and the result is
      // "Not found".
      const int row = (from + step) % count;
      const std::string_view text = nodes.SegmentCaption(row);
      const QString caption = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toUpper();
      if (caption.startsWith(wanted) || caption.startsWith(alsoWanted)) found = row;
    }
  });
  // A cancelled search changes neither the focus nor the notice.
  if (!searched) return;
  if (found < 0) {
    lblNotice->setText(QStringLiteral("Not found"));
    return;
  }
  // The row is mapped back through the persistent document node, then its ancestors are expanded
  // so the focus shows.
  const QModelIndex target = TreeModel->SegmentIndex(documentNode, found);
  for (QModelIndex p = target.parent(); p.isValid(); p = p.parent()) TreeList->expand(p);
  TreeList->setCurrentIndex(target);
  TreeList->scrollTo(target, QAbstractItemView::PositionAtCenter);
  lblNotice->setText(QString());
}

}  // namespace varnel
