// The main window's ways into the options dialog (Ctrl+O from any control, the
// double-click on the status indicator, the window menu's "&Options" command)
// and what an OK there sets off: the definition set built again and, when the
// structure files or the internal code page changed, every open document read
// again with it. The system menu exists only on Windows; elsewhere the same
// item, with the same command number, sits in the window's context menu and
// reaches VarnelWindowProc the same way.
#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QTreeView>
#include <QUndoStack>

#include <algorithm>
#include <vector>

#include "aboutbox.h"
#include "checkpanel.h"
#include "errorbox.h"
#include "fileservices.h"
#include "guiconvert.h"
#include "idoctreemodel.h"
#include "sapdata.h"
#include "sapdef.h"
#include "sapoptions.h"

#ifdef Q_OS_WIN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <QAbstractNativeEventFilter>
#endif

namespace varnel {

namespace {

#ifdef Q_OS_WIN
// Hands the window's system commands to VarnelWindowProc; the message then
// goes on to the window's own handling.
class TSysCommandHook : public QObject, public QAbstractNativeEventFilter {
 public:
  explicit TSysCommandHook(TfrmMain& window) : QObject(&window), window_(window) {}
  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* /*result*/) override {
    if (eventType != "windows_generic_MSG") return false;
    const MSG* msg = static_cast<const MSG*>(message);
    if (msg->hwnd != reinterpret_cast<HWND>(window_.winId()) || msg->message != WM_SYSCOMMAND) return false;
    TWindowMessage windowMessage{msg->message, static_cast<uintptr_t>(msg->wParam), static_cast<intptr_t>(msg->lParam)};
    RunGuarded([&] { window_.VarnelWindowProc(windowMessage); });
    return false;
  }

 private:
  TfrmMain& window_;
};
#endif

#ifndef Q_OS_WIN
const char* const kOptionsActionName = "actOptions";
#endif

}  // namespace

void TfrmMain::ShowOptions() {
  if (ReadRunning()) {
    // The rebuild on OK would have to wait for the read; better not to take
    // settings that could not be applied.
    throw EVarnelError(
        "The options cannot be changed while an IDoc is being read; "
        "try again when the read has finished.");
  }
  auto* dialog = findChild<TfrmOptions*>(QString(), Qt::FindDirectChildrenOnly);
  if (!dialog) dialog = new TfrmOptions(this);  // lives as long as the window

  TOptionsStart start;
  start.TreeFont = TreeFont();
  if (const TIDoc* definitions = DefinitionSet()) {
    start.CodePageInternal = definitions->CodePage().Internal;
    start.CodePageExternal = definitions->CodePage().External;
  }
  start.IDocActive = TreeModel->rowCount() > 0;
  start.StructureFiles = settings_.StructureFiles();
  start.SettingsFolder = settings_.Folder();
  start.Write = [this](const TOptionsChoices& choices) {
    settings_.WriteOptions(choices.CodePageInternal, choices.CodePageExternal, choices.TreeFont,
                           choices.StructureFiles);
  };
  // Documents read with the old definitions are read again: their changes
  // are saved or given up first.
  start.MayChangeDefinitions = [this] { return MayDropAllDocuments(); };
  if (dialog->Execute(start) != QDialog::Accepted) return;
  if (dialog->DefinitionsChanged() && TreeModel->rowCount() > 0) {
    ReadDocumentsAgain([this] { BuildDefinitionSet(); });
  } else {
    BuildDefinitionSet();
  }
}

void TfrmMain::ReadDocumentsAgain(const std::function<void()>& rebuild) {
  // Where the focus was: the document's row and the segment's place in it.
  const QModelIndex focusedDocument = CurrentDocument();
  const int focusedRow = focusedDocument.isValid() ? focusedDocument.row() : -1;
  // A field's place may differ under the new definitions; its segment's does not.
  QModelIndex focusedNode = TreeList->currentIndex().siblingAtColumn(ColumnNames);
  if (TreeModel->NodeKind(focusedNode) == TNodeKind::Field) focusedNode = focusedNode.parent();
  const int focusedSegment = TreeModel->SegmentRow(focusedNode);

  // Every document leaves the tree, newest first, so that the oldest is
  // read first and each one read goes back to its own place (new documents
  // come in at the top). A document kept as it was goes back to that place too.
  struct TOldDocument {
    QString fileName;
    TIDocTreeModel::TRemovedNodePtr node;
  };
  std::vector<TOldDocument> documents;
  const int count = TreeModel->rowCount();
  documents.reserve(static_cast<size_t>(count));
  TreeList->setCurrentIndex(QModelIndex());
  TreeList->setUpdatesEnabled(false);
  for (int row = 0; row < count; ++row) {
    const QModelIndex top = TreeModel->index(0, ColumnNames);
    QString fileName = TreeModel->CellText(top, ColumnNames).value_or(QString());
    documents.push_back({std::move(fileName), TreeModel->TakeNode(top)});
  }
  TreeList->setUpdatesEnabled(true);
  std::reverse(documents.begin(), documents.end());
  // The findings of a check were of the documents as they were read before.
  CheckPanel->Clear();
  CheckPanel->hide();

  try {
    rebuild();
  } catch (...) {
    // The documents are read with what the new set holds, as a read now would be.
    ShowCurrentException();
  }

  const QString typedName = EditFileName->text();
  for (TOldDocument& document : documents) {
    const int before = TreeModel->rowCount();
    if (!platform::FileExists(ToLocalPath(document.fileName))) {
      ShowErrorMessage(QStringLiteral("The IDoc could not be read again with the new structure definitions: "
                                      "its file was not found. It stays as it was read."),
                       QStringLiteral("File %1").arg(document.fileName));
    } else {
      EditFileName->setText(document.fileName);
      try {
        btnReadClick();
      } catch (...) {
        ShowCurrentException();
      }
    }
    // A read that ended in an error may still have left its document (the
    // nodes built up to the error), as the Read command does.
    if (TreeModel->rowCount() > before) {
      document.node.reset();
    } else {
      TreeModel->RestoreNode(std::move(document.node));
    }
  }
  EditFileName->setText(typedName);

  if (focusedRow >= 0 && focusedRow < TreeModel->rowCount()) {
    const QModelIndex documentNode = TreeModel->index(focusedRow, ColumnNames);
    const QModelIndex segment =
        focusedSegment >= 0 ? TreeModel->SegmentIndex(documentNode, focusedSegment) : QModelIndex();
    const QModelIndex focus = segment.isValid() ? segment : documentNode;
    for (QModelIndex parent = focus.parent(); parent.isValid(); parent = parent.parent()) TreeList->expand(parent);
    TreeList->setCurrentIndex(focus);
    TreeList->scrollTo(focus);
  }
  UpdateTitle();
}

void TfrmMain::VarnelWindowProc(TWindowMessage& message) {
  if (message.Msg == SysCommandMessage && message.WParam == OptionsMenuCommand) ShowOptions();
  // The message then goes on to the window's own handling, which for this
  // command is nothing.
}

void TfrmMain::AppendOptionsMenuItem() {
#ifdef Q_OS_WIN
  if (HMENU menu = GetSystemMenu(reinterpret_cast<HWND>(winId()), FALSE)) {
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, OptionsMenuCommand, L"&Options");
  }
#else
  auto* separator = new QAction(this);
  separator->setSeparator(true);
  auto* options = new QAction(QStringLiteral("&Options"), this);
  options->setObjectName(QLatin1String(kOptionsActionName));
  options->setData(QVariant::fromValue<qulonglong>(OptionsMenuCommand));
  addAction(separator);
  addAction(options);
  connect(addAction(QStringLiteral("&About Varnel")), &QAction::triggered, this, [this] { ShowAboutBox(this); });
  setContextMenuPolicy(Qt::ActionsContextMenu);
  // Until InstallWindowProc runs, the item is there but does nothing.
#endif
}

void TfrmMain::InstallWindowProc() {
#ifdef Q_OS_WIN
  qApp->installNativeEventFilter(new TSysCommandHook(*this));
#else
  auto* options = findChild<QAction*>(QLatin1String(kOptionsActionName), Qt::FindDirectChildrenOnly);
  if (!options) return;
  connect(options, &QAction::triggered, this, [this, options] {
    TWindowMessage message{SysCommandMessage, static_cast<uintptr_t>(options->data().toULongLong()), 0};
    RunGuarded([&] { VarnelWindowProc(message); });
  });
#endif
}

}  // namespace varnel
