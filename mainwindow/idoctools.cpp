/*
 * Adds the document commands to the window's menus, finding each menu and entry by its caption,
 * and runs every command through RunGuarded. CommandDocument first commits any open editor, then
 * builds the document of a tree node with its edits through BuildTreeDocument. A build failure is
 * shown in a critical message box titled with the command and naming the file. A cancel is passed
 * on to the caller. One compare tool backs Compare with and the View commands, and is handed the
 * Differences only action.
 */
#include "idoctools.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>

#include "comparecommands.h"
#include "errorbox.h"
#include "idoctreemodel.h"
#include "sapdata.h"
#include "savecommands.h"

namespace varnel {

namespace {

// The menu of the menu bar captioned `title` (with its '&'); null when there is none.
QMenu* MenuNamed(TfrmMain& window, const QString& title) {
  // Captions are compared as shown, mnemonic included, so "&File" matches but "File" does not;
  // when a menu is not found, its commands are not added.
  for (QAction* action : window.menuBar()->actions()) {
    if (action->menu() && action->text() == title) return action->menu();
  }
  return nullptr;
}

// The entry of `menu` captioned `text`; null when there is none.
QAction* EntryNamed(QMenu* menu, const QString& text) {
  for (QAction* action : menu->actions()) {
    if (action->text() == text) return action;
  }
  return nullptr;
}

// A command with its keys in `menu`, before `before` (at the end when null).
QAction* AddCommand(QMenu* menu, QAction* before, const char* name, const QString& text,
                    const QList<QKeySequence>& keys, QObject* receiver, std::function<void()> command) {
  // The action is parented to the menu, so the menu owns it; a null `before` appends it.
  auto* action = new QAction(text, menu);
  action->setObjectName(QString::fromLatin1(name));
  action->setShortcuts(keys);
  menu->insertAction(before, action);
  // The command is moved into the lambda and lives as long as the connection, which ends when
  // `receiver` is destroyed.
  QObject::connect(action, &QAction::triggered, receiver, [command = std::move(command)] { RunGuarded(command); });
  return action;
}

}  // namespace

void TellToolFailure(QWidget* owner, const QString& text, const QString& detail) {
  QMessageBox box(QMessageBox::Critical, QStringLiteral("Varnel"), text, QMessageBox::Ok, owner);
  box.setInformativeText(detail);
  box.exec();
}

std::unique_ptr<TIDoc> CommandDocument(TfrmMain& window, const QModelIndex& node, const QString& command,
                                       const TIDocProgressEvent& onProgress) {
  // With no node or no definition set, nothing is built and nothing is shown, unlike the failures
  // below.
  if (!node.isValid() || !window.DefinitionSet()) return nullptr;
  // An edit still open in the delegate is committed first, so the built document includes it.
  if (window.Delegate()) window.Delegate()->CommitEditor();
  // Read before the build, so that every failure message can name the file.
  const QString fileName = window.Model()->DocumentNodes(node).FileName();
  try {
    return BuildTreeDocument(*window.Model(), node, *window.DefinitionSet(), {}, 0, -1, onProgress);
  } catch (const ECancelled&) {
    // A cancel is not a failure: it reaches the caller without a message box.
    throw;
  } catch (const ESaveRecordError& error) {
    TellToolFailure(&window, command,
                    QStringLiteral("File %1, record %2: %3")
                        .arg(fileName)
                        .arg(error.Record())
                        .arg(QString::fromStdString(error.what())));
  } catch (const EVarnelError& error) {
    TellToolFailure(&window, command,
                    QStringLiteral("File %1: %2").arg(fileName, QString::fromStdString(error.what())));
  }
  // Reached only after a failure has been shown.
  return nullptr;
}

void InstallIDocTools(TfrmMain& window) {
  // One tool for Compare with and all three View commands, so stepping and the differences filter
  // work on the comparison it made.
  auto* compare = new TCompareTool(window);
  if (QMenu* file = MenuNamed(window, QStringLiteral("&File"))) {
    // Null when the entry is missing, and then the new entries go to the end of the menu.
    QAction* before = EntryNamed(file, QStringLiteral("&Close document"));
    AddCommand(file, before, "actCompareWith", QStringLiteral("Co&mpare with..."), {}, compare,
               [compare] { compare->CompareWith(); });
    auto* exportMenu = new QMenu(QStringLiteral("&Export"), file);
    exportMenu->setObjectName(QStringLiteral("mnuExport"));
    file->insertMenu(before, exportMenu);
    AddCommand(exportMenu, nullptr, "actExportCsv", QStringLiteral("&CSV..."), {}, &window,
               [&window] { ExportCsv(window); });
  }
  if (QMenu* edit = MenuNamed(window, QStringLiteral("&Edit"))) {
    edit->addSeparator();
    AddCommand(edit, nullptr, "actReplaceInFields", QStringLiteral("R&eplace in fields..."), {}, &window,
               [&window] { ReplaceInFields(window); });
  }
  if (QMenu* segment = MenuNamed(window, QStringLiteral("&Segment"))) {
    segment->addSeparator();
    AddCommand(segment, nullptr, "actSaveIDocAs", QStringLiteral("Save IDoc &as..."), {}, &window,
               [&window] { SaveFocusedIDocAs(window); });
  }
  if (QMenu* view = MenuNamed(window, QStringLiteral("&View"))) {
    view->addSeparator();
    AddCommand(view, nullptr, "actNextDifference", QStringLiteral("Next &difference"), {QKeySequence(Qt::Key_F8)},
               compare, [compare] { compare->Step(true); });
    AddCommand(view, nullptr, "actPreviousDifference", QStringLiteral("Pre&vious difference"),
               {QKeySequence(Qt::SHIFT | Qt::Key_F8)}, compare, [compare] { compare->Step(false); });
    QAction* only =
        AddCommand(view, nullptr, "actDifferencesOnly", QStringLiteral("Differences &only"), {}, compare, [] {});
    only->setCheckable(true);
    compare->actDifferencesOnly = only;
    QObject::connect(only, &QAction::toggled, compare,
                     [compare](bool on) { RunGuarded([&] { compare->SetDifferencesOnly(on); }); });
  }
}

}  // namespace varnel
