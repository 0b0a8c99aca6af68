// Long commands in the window: each command, started on a document that
// reports its progress hundreds of times and cancelled at one of those reports
// with the real Cancel button (or Esc), leaves the tree, every cell, the
// document's history and its file as they were, and the status bar says it
// was cancelled. A command that arrives while another runs is refused.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QUndoStack>

#include "checkpanel.h"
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

// What a cancelled command must leave as it was.
struct TWindowState {
  QStringList records;  // every document's records with their values, as a save would write them
  int undoCount = 0;
  int undoIndex = 0;
  bool modified = false;
  QByteArray file;
  QStringList folder;  // no file of a cancelled save is left behind
  bool operator==(const TWindowState&) const = default;
};

TWindowState StateOf(TfrmMain& form, const QString& file) {
  TWindowState state;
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
  state.file = ReadBytes(file);
  state.folder = QFileInfo(file).dir().entryList(QDir::Files, QDir::Name);
  return state;
}

void Activate(TfrmMain& form) {
  form.show();
  QApplication::setActiveWindow(&form);
  form.Tree()->setFocus();
}

enum class TCommand { Read, Check, Renumber, Save, Search, Duplicate, Delete };
enum class TWay { Button, Escape };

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
  QTest::newRow("read") << TCommand::Read << TWay::Button << 1 << "Read cancelled";
  QTest::newRow("read, late") << TCommand::Read << TWay::Escape << 150 << "Read cancelled";
  QTest::newRow("check") << TCommand::Check << TWay::Button << 1 << "Check cancelled";
  // Past the document's rebuild, while the check walks the records.
  QTest::newRow("check, late") << TCommand::Check << TWay::Escape << 100 << "Check cancelled";
  QTest::newRow("renumber") << TCommand::Renumber << TWay::Button << 1 << "Renumber cancelled";
  QTest::newRow("renumber, late") << TCommand::Renumber << TWay::Button << 100 << "Renumber cancelled";
  QTest::newRow("save") << TCommand::Save << TWay::Button << 1 << "Save cancelled";
  // While the file is written: the file stays as it was, no part of the new one is left.
  QTest::newRow("save, writing") << TCommand::Save << TWay::Escape << 100 << "Save cancelled";
  QTest::newRow("search") << TCommand::Search << TWay::Button << 1 << "Search cancelled";
  QTest::newRow("duplicate") << TCommand::Duplicate << TWay::Button << 1 << "Duplicate E2EDK01005 cancelled";
  QTest::newRow("delete") << TCommand::Delete << TWay::Escape << 5 << "Delete E2EDK14 with children cancelled";
}

void TestLongCommand::cancelledCommandLeavesEverythingAsItWas() {
  QFETCH(TCommand, command);
  QFETCH(TWay, way);
  QFETCH(int, cancelAt);
  QFETCH(QString, notice);
  TScratch scratch;
  const QString file = WriteBigOrders(scratch);
  TfrmMain form;
  Activate(form);
  if (command != TCommand::Read) {
    form.FileNameBox()->setText(file);
    form.btnReadClick();
    QCOMPARE(form.Model()->rowCount(), 1);
    const QModelIndex document = form.Model()->index(0, 0);
    // An edit before: the save would change the file, the history has a step to keep.
    const QModelIndex k14 = form.Model()->index(2, 0, document);
    form.Tree()->expand(k14);
    form.EditCell(form.Model()->index(form.Model()->rowCount(k14) - 1, ColumnData, k14), QStringLiteral("EDITED"));
    form.Tree()->setCurrentIndex(command == TCommand::Delete ? k14 : form.Model()->index(1, 0, document));
    Activate(form);
  }
  const TWindowState before = StateOf(form, file);
  QCOMPARE(before.undoCount, command == TCommand::Read ? 0 : 1);

  int reports = 0;
  bool shown = false;
  form.LongCommandRunner()->SetShowDelay(0);
  form.LongCommandRunner()->SetReportHook([&] {
    if (++reports != cancelAt) return;
    shown = form.ProgressBar()->isVisible() && form.CancelButton()->isVisible() && form.CancelButton()->isEnabled();
    if (way == TWay::Button) {
      QTest::mouseClick(form.CancelButton(), Qt::LeftButton);
    } else {
      QTest::keyClick(form.Tree(), Qt::Key_Escape);
    }
  });
  TModalWatcher watcher;  // answers the save dialog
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
  }
  form.LongCommandRunner()->SetReportHook({});
  QVERIFY2(reports >= cancelAt, qPrintable(QString::number(reports)));
  QVERIFY(shown);
  QCOMPARE(watcher.texts, QStringList());
  QCOMPARE(form.NoticeLabel()->text(), notice);
  QCOMPARE(form.Model()->rowCount(), command == TCommand::Read ? 0 : 1);
  const TWindowState after = StateOf(form, file);
  QCOMPARE(after.records, before.records);
  QCOMPARE(after.undoCount, before.undoCount);
  QCOMPARE(after.undoIndex, before.undoIndex);
  QCOMPARE(after.modified, before.modified);
  QVERIFY(after.file == before.file);
  QCOMPARE(after.folder, before.folder);
  QVERIFY(!form.LongCommandRunner()->Running());
  QVERIFY(form.ProgressBar()->isHidden());
  QVERIFY(form.CancelButton()->isHidden());
  QVERIFY(form.ReadButton()->isEnabled());
  if (command == TCommand::Check) QVERIFY(form.FindingsPanel()->model()->rowCount() == 0);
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
