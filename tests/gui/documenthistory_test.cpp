// Each document keeps its own history: undo goes on working when another
// document goes, the modified mark follows the saved step, segment rows show
// their SEGNUM as it stands, and segments are offered where the type allows
// them between the segments around the focus.
#include <QListWidget>
#include <QTest>
#include <QTreeView>
#include <QUndoStack>

#include "application.h"
#include "guitestutil.h"
#include "idoctreemodel.h"
#include "sapdata.h"

using namespace varnel;
using namespace varnel::test;

namespace {

const QString kPar = QStringLiteral(VARNEL_EXAMPLES_DIR "/ORDERS01.par");
const QString kIDoc = QStringLiteral(VARNEL_EXAMPLES_DIR "/ORDERS.idoc");

// The value cell of field `name` of segment `segRow` of `doc`.
QModelIndex Cell(TIDocTreeModel& model, const QModelIndex& doc, int segRow, const QString& name) {
  const QModelIndex segment = model.SegmentIndex(doc, segRow);
  for (int f = 0; f < model.rowCount(segment); ++f) {
    const QModelIndex field = model.index(f, 0, segment);
    if (field.data().toString() == name) return field.siblingAtColumn(ColumnData);
  }
  return {};
}

// The SEGNUM each segment row shows beside its name.
QStringList Numbers(TIDocTreeModel& model, const QModelIndex& doc) {
  QStringList numbers;
  for (int r = 1; r < model.DocumentNodes(doc).SegmentCount(); ++r) {
    numbers << model.CellText(model.SegmentIndex(doc, r, ColumnData), ColumnData).value_or(QStringLiteral("-"));
  }
  return numbers;
}

QStringList Count(int from, int to) {
  QStringList numbers;
  for (int n = from; n <= to; ++n) numbers << QString::number(n);
  return numbers;
}

void Key(TfrmMain& form, int key, Qt::KeyboardModifiers modifiers = Qt::ControlModifier) {
  form.Tree()->setFocus();
  QTest::keyClick(form.Tree(), static_cast<Qt::Key>(key), modifiers);
}

// Ctrl+Insert with the choice of segment answered: the entry that holds
// `pick` is chosen (none: the dialog is cancelled); `offered` gets the first
// words of every entry.
void InsertWithChoice(TfrmMain& form, const QString& pick, QStringList* offered = nullptr) {
  TModalWatcher watcher;
  watcher.otherDialog = [&pick, offered](QDialog* dialog) {
    auto* list = dialog->findChild<QListWidget*>(QStringLiteral("lstSegments"));
    for (int i = 0; offered && list && i < list->count(); ++i) {
      *offered << list->item(i)->text().section(QLatin1Char(' '), 0, 3).simplified();
    }
    const auto found =
        list && !pick.isEmpty() ? list->findItems(pick, Qt::MatchContains) : QList<QListWidgetItem*>();
    if (found.isEmpty()) {
      dialog->reject();
      return;
    }
    list->setCurrentItem(found.first());
    dialog->accept();
  };
  Key(form, Qt::Key_Insert);
}

// A window with a copy of the sample ORDERS file read, its structure file set.
struct TOrdersWindow {
  TOrdersWindow() { ShowAndRead(form, file); }
  TScratch scratch;
  QString file = scratch.CopyWithStructureFile(kIDoc, kPar);
  TfrmMain form;
  TIDocTreeModel& model = *form.Model();
};

}  // namespace

class TestDocumentHistory : public QObject {
  Q_OBJECT

 private slots:
  void undoOutlivesAnotherDocument();
  void modifiedFollowsTheSavedStep();
  void segmentRowsShowTheirNumbersAsTheyStand();
  void insertOffersOnlyWhatFitsBeforeTheNextSegment();
};

void TestDocumentHistory::undoOutlivesAnotherDocument() {
  TScratch scratch;
  const QString first = scratch.CopyWithStructureFile(kIDoc, kPar);
  const QString second = scratch.Write(QStringLiteral("second.idoc"), ReadBytes(kIDoc).toStdString());
  TfrmMain form;
  ShowAndRead(form, first);
  TIDocTreeModel& model = *form.Model();
  const QPersistentModelIndex cell = Cell(model, model.index(0, 0), 2, QStringLiteral("QUALF"));
  const QString read = cell.data().toString();
  form.EditCell(cell, QStringLiteral("999"));
  ShowAndRead(form, second);
  QCOMPARE(model.rowCount(), 2);
  // The second document is focused: it has a history of its own, empty.
  form.Tree()->setCurrentIndex(model.index(0, 0));
  QCOMPARE(form.ActiveUndoStack()->count(), 0);
  Key(form, Qt::Key_Delete);  // Ctrl+Delete on the document node
  QCOMPARE(model.rowCount(), 1);
  form.Tree()->setCurrentIndex(cell);
  QVERIFY(form.isWindowModified());
  Key(form, Qt::Key_Z);
  QCOMPARE(cell.data().toString(), read);
  QVERIFY(!form.isWindowModified());
  Key(form, Qt::Key_Y);
  QCOMPARE(cell.data().toString(), QStringLiteral("999"));
}

void TestDocumentHistory::modifiedFollowsTheSavedStep() {
  TOrdersWindow window;
  TfrmMain& form = window.form;
  TIDocTreeModel& model = window.model;
  const QPersistentModelIndex cell = Cell(model, model.index(0, 0), 2, QStringLiteral("QUALF"));
  form.Tree()->setCurrentIndex(cell);
  form.EditCell(cell, QStringLiteral("111"));
  QVERIFY(form.isWindowModified());
  Key(form, Qt::Key_Z);
  QVERIFY(!form.isWindowModified());
  QVERIFY(form.MayDropDocument(model.index(0, 0)));  // nothing to ask
  Key(form, Qt::Key_Y);
  QVERIFY(form.isWindowModified());
  {
    TModalWatcher watcher;
    Key(form, Qt::Key_S);
  }
  QVERIFY(!form.isWindowModified());
  Key(form, Qt::Key_Z);
  QVERIFY(form.isWindowModified());
  Key(form, Qt::Key_Y);  // back at the step saved
  QVERIFY(!form.isWindowModified());
}

// After Ctrl+R, Ctrl+D and Insert the rows show the SEGNUM the records hold.
void TestDocumentHistory::segmentRowsShowTheirNumbersAsTheyStand() {
  TOrdersWindow window;
  TfrmMain& form = window.form;
  TIDocTreeModel& model = window.model;
  const QPersistentModelIndex doc = model.index(0, 0);
  QCOMPARE(Numbers(model, doc), Count(1, 20));
  // Numbers made consistent first: segment commands then renumber their IDoc.
  form.Tree()->setCurrentIndex(model.SegmentIndex(doc, 0));
  Key(form, Qt::Key_R);
  QCOMPARE(Numbers(model, doc), Count(1, 20));
  form.Tree()->setCurrentIndex(model.SegmentIndex(doc, 10));  // the first E2EDP01005
  Key(form, Qt::Key_D);
  QCOMPARE(model.DocumentNodes(doc).SegmentCount(), 26);
  QCOMPARE(Numbers(model, doc), Count(1, 25));
  Key(form, Qt::Key_Z);
  QCOMPARE(Numbers(model, doc), Count(1, 20));

  form.Tree()->setCurrentIndex(model.SegmentIndex(doc, 9));  // E2EDK02, before the items
  InsertWithChoice(form, QStringLiteral("E1EDK02 "));
  QCOMPARE(model.DocumentNodes(doc).SegmentCount(), 22);
  QCOMPARE(Numbers(model, doc), Count(1, 21));
}

// The second of four E2EDK14: only another E2EDK14 (or nothing) fits before
// the third, so E1EDK03 is not offered beside it.
void TestDocumentHistory::insertOffersOnlyWhatFitsBeforeTheNextSegment() {
  TOrdersWindow window;
  TfrmMain& form = window.form;
  TIDocTreeModel& model = window.model;
  const QPersistentModelIndex doc = model.index(0, 0);
  const auto offeredAt = [&](int segRow) {
    QStringList offered;
    form.Tree()->setCurrentIndex(model.SegmentIndex(doc, segRow));
    InsertWithChoice(form, QString(), &offered);
    return offered.join(QLatin1Char(','));
  };
  QCOMPARE(offeredAt(3), QStringLiteral("after: E1EDK14"));
  // The last E2EDK14 is followed by E2EDK03: what lies between may go there.
  const QString last = offeredAt(5);
  QVERIFY2(last.contains(QLatin1String("E1EDK14")) && last.contains(QLatin1String("E1EDK03")), qPrintable(last));
  QVERIFY2(!last.contains(QLatin1String("E1EDKA1")), qPrintable(last));
}

QTEST_MAIN(TestDocumentHistory)
#include "documenthistory_test.moc"
