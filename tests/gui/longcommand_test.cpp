// Long commands in the window: each command, started on a document that
// reports its progress hundreds of times and cancelled at one of those reports
// with the real Cancel button (or Esc, in the window or in the dialog the
// command runs from), leaves the tree, every cell, the document's history,
// the focus, the view and the files as they were, and the status bar says it
// was cancelled; run again, it goes to its end. A command that arrives while
// another runs is refused.
#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QInputDialog>
#include <QLineEdit>
#include <QMap>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QUndoStack>

#include "checkpanel.h"
#include "comparecommands.h"
#include "guitestutil.h"
#include "idoctreemodel.h"
#include "longcommand.h"
#include "sapdata.h"
#include "savecommands.h"

using namespace varnel;
using namespace varnel::test;

namespace {

// Ten copies of the example ORDERS file, read with its structure file: 220
// records, so that every command reports well over a hundred times.
constexpr int kCopies = 10;

QString WriteBigOrders(const TScratch& scratch) {
  scratch.WriteSettings("[Files]\nParFile1=" VARNEL_EXAMPLES_DIR "/ORDERS01.par\n");
  const QByteArray one = ReadBytes(QStringLiteral(VARNEL_EXAMPLES_DIR "/ORDERS.idoc"));
  return scratch.Write(QStringLiteral("big.idoc"), one.repeated(kCopies).toStdString());
}

// The same file with another name of the goods' recipient in each IDoc, to compare with.
QString WriteOtherOrders(const TScratch& scratch, const QString& big) {
  return scratch.Write(QStringLiteral("other.idoc"),
                       ReadBytes(big).replace("Nanonull, Inc", "Nanonull, Ltd").toStdString());
}

// What a cancelled command must leave as it was.
struct TWindowState {
  QStringList records;  // every document's records with their values, as a save would write them
  int undoCount = 0;
  int undoIndex = 0;
  bool modified = false;
  // Every file of the folder but the settings: the document's, an exported
  // table's; no file of a cancelled save or export is left behind.
  QMap<QString, QByteArray> files;
  QString focus;           // the focused node: its row and its parent's
  QList<int> expanded;     // the first document's expanded segment rows
  bool hierarchy = false;  // the tree by IDoc, and the menu entry that says so
  bool hierarchyChecked = false;
  bool compared = false;  // a comparison's marks are shown
  bool operator==(const TWindowState&) const = default;
};

TWindowState StateOf(TfrmMain& form, const QString& file) {
  TWindowState state;
  TIDocTreeModel& model = *form.Model();
  const QModelIndex current = form.Tree()->currentIndex();
  state.focus = QStringLiteral("%1/%2").arg(current.parent().row()).arg(current.row());
  if (model.rowCount() > 0 && !model.Hierarchy()) {
    const QModelIndex first = model.index(0, 0);
    for (int r = 0; r < model.rowCount(first); ++r)
      if (form.Tree()->isExpanded(model.index(r, 0, first))) state.expanded << r;
  }
  state.hierarchy = model.Hierarchy();
  state.hierarchyChecked = form.findChild<QAction*>(QStringLiteral("actHierarchy"))->isChecked();
  state.compared = form.findChild<TCompareTool*>(QStringLiteral("CompareTool"))->Active();
  for (int d = 0; d < form.Model()->rowCount(); ++d) {
    const QModelIndex document = form.Model()->index(d, 0);
    const std::unique_ptr<TIDoc> doc = BuildTreeDocument(*form.Model(), document, *form.DefinitionSet());
    for (int32_t r = 0; r < doc->Count(); ++r) {
      QString text = QString::fromStdString(doc->Records(r).Name());
      for (int32_t i = 0; i < doc->Records(r).Count(); ++i)
        text += QLatin1Char('|') + QString::fromStdString(std::string(doc->Records(r).FieldValue(i)));
      state.records << text;
    }
    state.modified = state.modified || form.IsDocumentModified(document);
    if (QUndoStack* stack = form.UndoStackOf(document)) {
      state.undoCount += stack->count();
      state.undoIndex += stack->index();
    }
  }
  const QDir folder = QFileInfo(file).dir();
  for (const QString& name : folder.entryList(QDir::Files, QDir::Name)) {
    if (name != QLatin1String("varnel.ini")) state.files.insert(name, ReadBytes(folder.filePath(name)));
  }
  return state;
}

// Answers the dialog a command opens: `fill` sets its entries, then it is
// accepted from its own loop (as a click on OK would).
std::function<void(QDialog*)> Answer(std::function<void(QDialog*)> fill) {
  return [fill = std::move(fill)](QDialog* dialog) {
    fill(dialog);
    QTimer::singleShot(0, dialog, [dialog] {
      if (auto* buttons = dialog->findChild<QDialogButtonBox*>(); buttons && buttons->button(QDialogButtonBox::Ok)) {
        buttons->button(QDialogButtonBox::Ok)->click();
      } else {
        dialog->accept();
      }
    });
  };
}

void SetEntry(QDialog* dialog, const char* name, const QString& text) {
  auto* edit = dialog->findChild<QLineEdit*>(QLatin1String(name));
  QVERIFY2(edit, name);
  edit->setText(text);
}

void Activate(TfrmMain& form) {
  form.show();
  QApplication::setActiveWindow(&form);
  form.Tree()->setFocus();
}

enum class TCommand {
  Read,
  Check,
  Renumber,
  Save,
  Search,
  Duplicate,
  Delete,
  Compare,
  Export,
  Replace,
  GoToSegment,
  Hierarchy
};
// The real Cancel button; Esc in the window; Esc in the dialog the command runs from.
enum class TWay { Button, Escape, DialogEscape };

}  // namespace

Q_DECLARE_METATYPE(TCommand)
Q_DECLARE_METATYPE(TWay)

class TestLongCommand : public QObject {
  Q_OBJECT

 private slots:
  void cancelledCommandLeavesEverythingAsItWas_data();
  void cancelledCommandLeavesEverythingAsItWas();
  void commandsArrivingWhileOneRunsAreRefused();
  void shortCommandShowsNoBar();
};

void TestLongCommand::cancelledCommandLeavesEverythingAsItWas_data() {
  QTest::addColumn<TCommand>("command");
  QTest::addColumn<TWay>("way");
  QTest::addColumn<int>("cancelAt");  // the progress report at which Cancel is pressed
  QTest::addColumn<QString>("notice");
  QTest::addColumn<QString>("done");  // the status bar after a run to the end; null: not run again
  QTest::newRow("read") << TCommand::Read << TWay::Button << 1 << "Read cancelled" << QString();
  QTest::newRow("read, late") << TCommand::Read << TWay::Escape << 150 << "Read cancelled" << QString();
  QTest::newRow("check") << TCommand::Check << TWay::Button << 1 << "Check cancelled" << QString();
  // Past the document's rebuild, while the check walks the records.
  QTest::newRow("check, late") << TCommand::Check << TWay::Escape << 100 << "Check cancelled" << QString();
  QTest::newRow("renumber") << TCommand::Renumber << TWay::Button << 1 << "Renumber cancelled" << QString();
  QTest::newRow("renumber, late") << TCommand::Renumber << TWay::Button << 100 << "Renumber cancelled" << QString();
  QTest::newRow("save") << TCommand::Save << TWay::Button << 1 << "Save cancelled" << QString();
  // While the file is written: the file stays as it was, no part of the new one is left.
  QTest::newRow("save, writing") << TCommand::Save << TWay::Escape << 100 << "Save cancelled" << QString();
  QTest::newRow("search") << TCommand::Search << TWay::Button << 1 << "Search cancelled" << QString();
  QTest::newRow("duplicate") << TCommand::Duplicate << TWay::Button << 1 << "Duplicate E2EDK01005 cancelled"
                             << QString();
  QTest::newRow("delete") << TCommand::Delete << TWay::Escape << 5 << "Delete E2EDK14 with children cancelled"
                          << QString();
  // While the focused document is made, and while the two are compared.
  QTest::newRow("compare") << TCommand::Compare << TWay::Button << 1 << "Compare cancelled"
                           << "Difference 1 of 11: IDoc #1, E1EDK14[QUALF=014] ORGID";
  QTest::newRow("compare, late") << TCommand::Compare << TWay::Escape << 300 << "Compare cancelled" << QString();
  // While the rows are written: the old table stays, no part of the new one is left.
  QTest::newRow("export") << TCommand::Export << TWay::Button << 1 << "Export CSV cancelled"
                          << "Exported big.idoc as CSV to ";
  QTest::newRow("export, writing") << TCommand::Export << TWay::Escape << 100 << "Export CSV cancelled" << QString();
  // From its dialog, which is modal: Esc there cancels instead of closing it.
  QTest::newRow("replace") << TCommand::Replace << TWay::DialogEscape << 1 << "Replace cancelled"
                           << "Replace: 20 field(s) changed in 10 IDoc(s)";
  QTest::newRow("replace, planning") << TCommand::Replace << TWay::DialogEscape << 100 << "Replace cancelled"
                                     << QString();
  QTest::newRow("replace, steps made") << TCommand::Replace << TWay::Escape << 225 << "Replace cancelled" << QString();
  QTest::newRow("go to segment") << TCommand::GoToSegment << TWay::Escape << 100 << "Go to segment cancelled"
                                 << "Not found";
  QTest::newRow("hierarchy") << TCommand::Hierarchy << TWay::Button << 100 << "Hierarchy view cancelled" << QString();
}

void TestLongCommand::cancelledCommandLeavesEverythingAsItWas() {
  QFETCH(TCommand, command);
  QFETCH(TWay, way);
  QFETCH(int, cancelAt);
  QFETCH(QString, notice);
  QFETCH(QString, done);
  TScratch scratch;
  const QString file = WriteBigOrders(scratch);
  const QString other = WriteOtherOrders(scratch, file);
  const QString table = scratch.Write(QStringLiteral("big.csv"), "an older table\r\n");
  const int documents = command == TCommand::Read ? 0 : command == TCommand::Compare ? 2 : 1;
  TfrmMain form;
  Activate(form);
  if (command != TCommand::Read) {
    // The file compared with is read first: the focused document is the tree's first.
    if (command == TCommand::Compare) {
      form.FileNameBox()->setText(other);
      form.btnReadClick();
    }
    form.FileNameBox()->setText(file);
    form.btnReadClick();
    QCOMPARE(form.Model()->rowCount(), documents);
    const QModelIndex document = form.Model()->index(0, 0);
    // An edit before: the save would change the file, the history has a step to keep.
    const QModelIndex k14 = form.Model()->index(2, 0, document);
    form.Tree()->expand(k14);
    form.EditCell(form.Model()->index(form.Model()->rowCount(k14) - 1, ColumnData, k14), QStringLiteral("EDITED"));
    form.Tree()->setCurrentIndex(command == TCommand::Delete ? k14 : form.Model()->index(1, 0, document));
    // A comparison made before, whose marks a cancelled one keeps.
    if (command == TCommand::Compare) {
      QVERIFY(form.findChild<TCompareTool*>(QStringLiteral("CompareTool"))
                  ->Compare(document, form.Model()->index(1, 0), {}));
    }
    Activate(form);
  }
  const TWindowState before = StateOf(form, file);
  QCOMPARE(before.compared, command == TCommand::Compare);
  QCOMPARE(before.undoCount, command == TCommand::Read ? 0 : 1);

  int reports = 0;
  bool shown = false;
  form.LongCommandRunner()->SetShowDelay(0);
  form.LongCommandRunner()->SetReportHook([&] {
    if (++reports != cancelAt) return;
    shown = form.ProgressBar()->isVisible() && form.CancelButton()->isVisible() && form.CancelButton()->isEnabled();
    if (way == TWay::Button) {
      QTest::mouseClick(form.CancelButton(), Qt::LeftButton);
    } else if (way == TWay::Escape) {
      QTest::keyClick(form.Tree(), Qt::Key_Escape);
    } else if (QWidget* dialog = QApplication::activeModalWidget()) {
      // The dialog the command runs from stays open until the command ends.
      shown = shown && !dialog->close() && dialog->isVisible();
      QTest::keyClick(dialog, Qt::Key_Escape);
    } else {
      shown = false;  // no dialog to press Esc in
    }
  });
  TModalWatcher watcher;  // answers the save dialog and the commands' own
  switch (command) {
    case TCommand::Compare:
      watcher.otherDialog = Answer([&](QDialog* dialog) { SetEntry(dialog, "edtCompareFile", other); });
      break;
    case TCommand::Export:
      watcher.otherDialog = Answer([&](QDialog* dialog) { SetEntry(dialog, "edtCsvFile", table); });
      break;
    case TCommand::Replace:
      watcher.otherDialog = Answer([](QDialog* dialog) {
        SetEntry(dialog, "edtReplaceSegment", QStringLiteral("E1EDKA1"));
        SetEntry(dialog, "edtReplaceField", QStringLiteral("PARTN"));
        SetEntry(dialog, "edtReplaceValue", QStringLiteral("4711"));
      });
      break;
    case TCommand::GoToSegment:
      // A name no segment has: every segment is looked at.
      watcher.otherDialog = Answer([](QDialog* dialog) {
        auto* input = qobject_cast<QInputDialog*>(dialog);
        QVERIFY(input);
        input->setTextValue(QStringLiteral("ZZ"));
      });
      break;
    default:
      break;
  }
  const auto run = [&] {
    switch (command) {
      case TCommand::Read:
        form.FileNameBox()->setText(file);
        form.btnReadClick();
        break;
      case TCommand::Check:
        QTest::keyClick(form.Tree(), Qt::Key_F7);
        break;
      case TCommand::Renumber:
        QTest::keyClick(form.Tree(), Qt::Key_R, Qt::ControlModifier);
        break;
      case TCommand::Save:
        QTest::keyClick(form.Tree(), Qt::Key_S, Qt::ControlModifier);
        break;
      case TCommand::Search:
        form.SetLastSearch(QStringLiteral("no such text"));
        QTest::keyClick(form.Tree(), Qt::Key_F3);
        break;
      case TCommand::Duplicate:
        QTest::keyClick(form.Tree(), Qt::Key_D, Qt::ControlModifier);
        break;
      case TCommand::Delete:
        QTest::keyClick(form.Tree(), Qt::Key_Delete, Qt::ControlModifier | Qt::ShiftModifier);
        break;
      case TCommand::Compare:
        form.findChild<QAction*>(QStringLiteral("actCompareWith"))->trigger();
        break;
      case TCommand::Export:
        form.findChild<QAction*>(QStringLiteral("actExportCsv"))->trigger();
        break;
      case TCommand::Replace:
        form.findChild<QAction*>(QStringLiteral("actReplaceInFields"))->trigger();
        break;
      case TCommand::GoToSegment:
        QTest::keyClick(form.Tree(), Qt::Key_G, Qt::ControlModifier);
        break;
      case TCommand::Hierarchy:
        QTest::keyClick(form.Tree(), Qt::Key_H, Qt::ControlModifier);
        break;
    }
  };
  run();
  form.LongCommandRunner()->SetReportHook({});
  QVERIFY2(reports >= cancelAt, qPrintable(QString::number(reports)));
  QVERIFY(shown);
  QCOMPARE(watcher.texts, QStringList());
  QCOMPARE(form.NoticeLabel()->text(), notice);
  QCOMPARE(form.Model()->rowCount(), documents);
  const TWindowState after = StateOf(form, file);
  QCOMPARE(after.records, before.records);
  QCOMPARE(after.undoCount, before.undoCount);
  QCOMPARE(after.undoIndex, before.undoIndex);
  QCOMPARE(after.modified, before.modified);
  QCOMPARE(after.files.keys(), before.files.keys());
  QVERIFY(after.files == before.files);
  QCOMPARE(after.focus, before.focus);
  QCOMPARE(after.expanded, before.expanded);
  QCOMPARE(after.hierarchy, before.hierarchy);
  QCOMPARE(after.hierarchyChecked, before.hierarchyChecked);
  QCOMPARE(after.compared, before.compared);
  QVERIFY(!form.LongCommandRunner()->Running());
  QVERIFY(form.ProgressBar()->isHidden());
  QVERIFY(form.CancelButton()->isHidden());
  QVERIFY(form.ReadButton()->isEnabled());
  if (command == TCommand::Check) QVERIFY(form.FindingsPanel()->model()->rowCount() == 0);

  // Run again without a cancel, the command does its work.
  if (command == TCommand::Hierarchy) {
    run();
    QVERIFY(form.Model()->Hierarchy());
    QVERIFY(form.findChild<QAction*>(QStringLiteral("actHierarchy"))->isChecked());
  } else if (!done.isEmpty()) {
    run();
    QVERIFY2(form.NoticeLabel()->text().startsWith(done), qPrintable(form.NoticeLabel()->text()));
    QCOMPARE(watcher.texts, QStringList());
  }
}

// While Check lets events in: a command that comes then (a timer's), a key of
// the window and closing the window are turned away; the check goes on to its end.
void TestLongCommand::commandsArrivingWhileOneRunsAreRefused() {
  TScratch scratch;
  const QString file = WriteBigOrders(scratch);
  TfrmMain form;
  Activate(form);
  form.FileNameBox()->setText(file);
  form.btnReadClick();
  form.Tree()->setCurrentIndex(form.Model()->index(1, 0, form.Model()->index(0, 0)));
  Activate(form);
  QUndoStack* stack = form.ActiveUndoStack();
  QVERIFY(stack);

  int reports = 0;
  QString renumberNotice;
  bool closed = true;
  form.LongCommandRunner()->SetReportHook([&] {
    if (++reports != 2) return;
    QTimer::singleShot(0, &form, [&] {
      form.RenumberIDoc();
      renumberNotice = form.NoticeLabel()->text();
      closed = form.close();
    });
    QTest::keyClick(form.Tree(), Qt::Key_D, Qt::ControlModifier);
    // Long enough for this report to let the timer in.
    QElapsedTimer wait;
    wait.start();
    while (wait.elapsed() < 60) {
    }
  });
  QTest::keyClick(form.Tree(), Qt::Key_F7);
  form.LongCommandRunner()->SetReportHook({});
  QCOMPARE(renumberNotice, QStringLiteral("Renumber refused: Check is running (Esc cancels it)"));
  QVERIFY(!closed);
  QVERIFY(form.isVisible());
  QCOMPARE(stack->count(), 0);  // neither the renumbering nor the duplicate went in
  QVERIFY(form.NoticeLabel()->text().startsWith(QStringLiteral("Check: ")));
  QVERIFY(form.FindingsPanel()->model()->rowCount() > 0);
  // Once it has ended, the same commands work.
  QTest::keyClick(form.Tree(), Qt::Key_R, Qt::ControlModifier);
  QCOMPARE(stack->count(), 1);
  QVERIFY(form.NoticeLabel()->text().startsWith(QStringLiteral("Renumbered")));
}

// A command that ends within its delay never shows the bar or Cancel.
void TestLongCommand::shortCommandShowsNoBar() {
  TScratch scratch;
  const QString file = WriteBigOrders(scratch);
  TfrmMain form;
  Activate(form);
  form.LongCommandRunner()->SetShowDelay(60'000);
  bool everShown = false;
  form.LongCommandRunner()->SetReportHook([&] { everShown = everShown || form.ProgressBar()->isVisible(); });
  form.FileNameBox()->setText(file);
  form.btnReadClick();
  form.Tree()->setCurrentIndex(form.Model()->index(0, 0));
  QTest::keyClick(form.Tree(), Qt::Key_F7);
  form.LongCommandRunner()->SetReportHook({});
  QVERIFY(!everShown);
  QVERIFY(form.NoticeLabel()->text().startsWith(QStringLiteral("Check: ")));
}

QTEST_MAIN(TestLongCommand)
#include "longcommand_test.moc"
