// The tree by IDoc and hierarchy, and segment editing by the IDoc type:
// insert, duplicate and delete with children, each one undoable step that
// is renumbered when the numbers were consistent, in both views.
#include <QAction>
#include <QListWidget>
#include <QTest>
#include <QTreeView>
#include <QUndoStack>

#include "application.h"
#include "checkpanel.h"
#include "guitestutil.h"
#include "idoctreemodel.h"
#include "sapdata.h"

using namespace varnel;
using namespace varnel::test;

namespace {

const QString kPar = QStringLiteral(VARNEL_EXAMPLES_DIR "/ORDERS01.par");
const QString kIDoc = QStringLiteral(VARNEL_EXAMPLES_DIR "/ORDERS.idoc");

int NumberingFindings(TfrmMain& form) {
  form.Tree()->setFocus();
  QTest::keyClick(form.Tree(), Qt::Key_F7);
  int count = 0;
  const QAbstractItemModel* findings = form.FindingsPanel()->model();
  for (int i = 0; i < findings->rowCount(); ++i) {
    const QString tip = findings->index(i, 0).data(Qt::ToolTipRole).toString();
    const bool numbering = tip.endsWith(QLatin1String("segnum")) || tip.endsWith(QLatin1String("psgnum")) ||
                           tip.endsWith(QLatin1String("hlevel"));
    count += numbering;
  }
  return count;
}

QString Caption(const TIDocTreeModel& model, const QModelIndex& doc, int segRow) {
  return model.CellText(model.SegmentIndex(doc, segRow), ColumnNames).value_or(QString());
}

QStringList Captions(const TIDocTreeModel& model, const QModelIndex& doc) {
  QStringList captions;
  for (int r = 0; r < model.DocumentNodes(doc).SegmentCount(); ++r) captions << Caption(model, doc, r);
  return captions;
}

// The lines of a file without their SEGNUM/PSGNUM/HLEVEL columns.
QList<QByteArray> WithoutNumbers(const QByteArray& bytes) {
  QList<QByteArray> lines = bytes.split('\n');
  for (QByteArray& line : lines) {
    if (line.size() > 63 && !line.startsWith("EDI_DC40")) line.replace(49, 14, QByteArray(14, '#'));
  }
  return lines;
}

}  // namespace

class TestHierarchy : public QObject {
  Q_OBJECT

 private slots:
  void hierarchyViewNestsSegmentsAndIsRemembered();
  void segmentEditingIsOneUndoableRenumberedStep_data();
  void segmentEditingIsOneUndoableRenumberedStep();
  void fieldRowsAreMadeWhenNeeded();
};

void TestHierarchy::hierarchyViewNestsSegmentsAndIsRemembered() {
  TScratch scratch;
  const QString copy = scratch.CopyWithStructureFile(kIDoc, kPar);
  {
    TfrmMain form;
    ShowAndRead(form, copy);
    TIDocTreeModel& model = *form.Model();
    QPersistentModelIndex doc = model.index(0, 0);
    const int records = model.rowCount(doc);
    QCOMPARE(records, 21);
    form.Tree()->setCurrentIndex(model.SegmentIndex(doc, 13));  // an E2EDP19001 of the first item

    form.Tree()->setFocus();
    QTest::keyClick(form.Tree(), Qt::Key_H, Qt::ControlModifier);
    QVERIFY(model.Hierarchy());
    QVERIFY(form.findChild<QAction*>(QStringLiteral("actHierarchy"))->isChecked());
    doc = model.index(0, 0);  // the model was reset
    // One IDoc node with its caption; the focus stayed on its segment.
    QCOMPARE(model.rowCount(doc), 1);
    const QModelIndex idoc = model.index(0, 0, doc);
    QCOMPARE(model.NodeKind(idoc), TNodeKind::IDoc);
    QCOMPARE(model.CellText(idoc, ColumnNames).value_or(QString()),
             QStringLiteral("ORDERS  ORDERS01"));  // its DOCNUM is blank
    QCOMPARE(model.SegmentRow(form.Tree()->currentIndex().siblingAtColumn(0)), 13);
    // Every segment hangs below the parent the hierarchy gives it, the
    // control record and the header segments at the top.
    const THierarchy hierarchy = model.DocumentHierarchy(doc);
    int tops = 0;
    for (int r = 0; r < records; ++r) {
      const QModelIndex seg = model.SegmentIndex(doc, r);
      QCOMPARE(model.SegmentRow(seg), r);
      const int32_t parent = hierarchy.Parent[static_cast<size_t>(r)];
      QCOMPARE(seg.parent(), parent < 0 ? idoc : model.SegmentIndex(doc, parent));
      QCOMPARE(model.index(seg.row(), 0, seg.parent()), seg);
      tops += parent < 0;
    }
    QCOMPARE(model.rowCount(idoc), tops);
    // Segments below an item whose PSGNUM points forward go below the
    // item as their type says, and so does one whose PSGNUM is 000000 (the
    // check, too, says it belongs there).
    QCOMPARE(hierarchy.Parent[12], 10);
    QCOMPARE(hierarchy.Parent[13], 10);
    QCOMPARE(hierarchy.Parent[11], 10);
    QCOMPARE(model.index(0, 0, idoc), model.SegmentIndex(doc, 0));

    // Search reaches a field of a collapsed nested segment and opens it; an
    // edit there is saved.
    const QModelIndex item = model.SegmentIndex(doc, 17);
    QCOMPARE(item.parent(), model.SegmentIndex(doc, 15));
    const QString wanted =
        model.CellText(model.index(model.rowCount(item) - 1, ColumnData, item), ColumnData).value_or(QString());
    QVERIFY(!wanted.isEmpty());
    form.Tree()->collapseAll();
    form.Tree()->setCurrentIndex(model.SegmentIndex(doc, 16));
    QVERIFY(form.SearchTree(form.Tree(), wanted, true));
    const QModelIndex hit = form.Tree()->currentIndex();
    QCOMPARE(model.NodeKind(hit), TNodeKind::Field);
    QCOMPARE(model.SegmentRow(hit.parent()), 17);
    QVERIFY(form.Tree()->isExpanded(hit.parent()) && form.Tree()->isExpanded(hit.parent().parent()));
    form.EditCell(hit.siblingAtColumn(ColumnData), QStringLiteral("0999"));
    {
      TModalWatcher watcher;
      form.Tree()->setCurrentIndex(hit);
      QTest::keyClick(form.Tree(), Qt::Key_S, Qt::ControlModifier);
      QCOMPARE(watcher.texts, QStringList());
    }
    QVERIFY(ReadBytes(copy).contains("0999"));
  }
  // The next window opens with the hierarchy, and Ctrl+H goes back to the flat list.
  TfrmMain form;
  ShowAndRead(form, copy);
  QVERIFY(form.Model()->Hierarchy());
  form.Tree()->setFocus();
  QTest::keyClick(form.Tree(), Qt::Key_H, Qt::ControlModifier);
  QVERIFY(!form.Model()->Hierarchy());
  QCOMPARE(form.Model()->rowCount(form.Model()->index(0, 0)), 21);
}

void TestHierarchy::segmentEditingIsOneUndoableRenumberedStep_data() {
  QTest::addColumn<bool>("hierarchy");
  QTest::newRow("flat") << false;
  QTest::newRow("hierarchy") << true;
}

void TestHierarchy::segmentEditingIsOneUndoableRenumberedStep() {
  QFETCH(bool, hierarchy);
  TScratch scratch;
  const QString copy = scratch.CopyWithStructureFile(kIDoc, kPar);
  TfrmMain form;
  form.SetHierarchyView(hierarchy);
  ShowAndRead(form, copy);
  TIDocTreeModel& model = *form.Model();
  const QPersistentModelIndex doc = model.index(0, 0);
  form.Tree()->setFocus();
  form.Tree()->setCurrentIndex(model.SegmentIndex(doc, 0));
  QTest::keyClick(form.Tree(), Qt::Key_R, Qt::ControlModifier);  // consistent numbers first
  QCOMPARE(NumberingFindings(form), 0);
  const QStringList read = Captions(model, doc);
  const int steps = form.ActiveUndoStack()->count();

  // Duplicate the first item with its four segments below it.
  form.Tree()->setCurrentIndex(model.SegmentIndex(doc, 10));
  QTest::keyClick(form.Tree(), Qt::Key_D, Qt::ControlModifier);
  QCOMPARE(form.ActiveUndoStack()->count(), steps + 1);
  QStringList duplicated = read;
  for (int r = 14; r >= 10; --r) duplicated.insert(15, read[r]);
  QCOMPARE(Captions(model, doc), duplicated);
  QCOMPARE(NumberingFindings(form), 0);
  form.ActiveUndoStack()->undo();
  QCOMPARE(Captions(model, doc), read);
  QCOMPARE(NumberingFindings(form), 0);

  // Delete the second item with its children; undo gives them back.
  form.Tree()->setCurrentIndex(model.SegmentIndex(doc, 15));
  QTest::keyClick(form.Tree(), Qt::Key_Delete, Qt::ControlModifier | Qt::ShiftModifier);
  QStringList deleted = read;
  deleted.erase(deleted.begin() + 15, deleted.begin() + 20);
  QCOMPARE(Captions(model, doc), deleted);
  QCOMPARE(NumberingFindings(form), 0);
  form.ActiveUndoStack()->undo();
  QCOMPARE(Captions(model, doc), read);

  // Insert a schedule line below the first item: the choices are those the type allows there.
  form.Tree()->setCurrentIndex(model.SegmentIndex(doc, 10));
  QStringList offered;
  {
    TModalWatcher watcher;
    watcher.otherDialog = [&offered](QDialog* dialog) {
      auto* list = dialog->findChild<QListWidget*>(QStringLiteral("lstSegments"));
      for (int i = 0; list && i < list->count(); ++i) offered << list->item(i)->text();
      const auto found =
          list ? list->findItems(QStringLiteral("E1EDP20 "), Qt::MatchContains) : QList<QListWidgetItem*>();
      if (found.isEmpty()) {
        dialog->reject();
        return;
      }
      list->setCurrentItem(found.first());
      dialog->accept();
    };
    QTest::keyClick(form.Tree(), Qt::Key_Insert, Qt::ControlModifier);
  }
  QVERIFY(!offered.isEmpty());
  QVERIFY(offered.filter(QStringLiteral("E1EDP20 ")).first().startsWith(QLatin1String("below:")));
  QVERIFY(offered.filter(QStringLiteral("E1EDP01 ")).first().startsWith(QLatin1String("after:")));
  QCOMPARE(offered.filter(QStringLiteral("E1EDK01 ")), QStringList());  // a header segment has no place here
  // It goes after the item's segments that come before it in the type's
  // order (E2EDP05002, the E2EDP20 there), before the schedule lines.
  QCOMPARE(model.DocumentNodes(doc).SegmentCount(), 22);
  QCOMPARE(Caption(model, doc, 13), QStringLiteral("E2EDP20"));
  QCOMPARE(Caption(model, doc, 14), QStringLiteral("E2EDP19001"));
  const QModelIndex added = model.SegmentIndex(doc, 13);
  QVERIFY(model.rowCount(added) >= 3);  // every field of the new segment has its node
  QCOMPARE(model.SegmentRow(form.Tree()->currentIndex().siblingAtColumn(0)), 13);
  QCOMPARE(NumberingFindings(form), 0);

  // Saved, the file holds the new record; every other line is as read but for its numbers.
  {
    TModalWatcher watcher;
    QTest::keyClick(form.Tree(), Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(watcher.texts, QStringList());
  }
  QList<QByteArray> saved = WithoutNumbers(ReadBytes(copy));
  const QList<QByteArray> original = WithoutNumbers(ReadBytes(kIDoc));
  QCOMPARE(saved.size(), original.size() + 1);
  QVERIFY(saved[13].startsWith("E2EDP20 "));
  saved.removeAt(13);
  QCOMPARE(saved, original);

  form.ActiveUndoStack()->undo();
  QCOMPARE(Captions(model, doc), read);
  // Redone, the record is made again from its own kept text.
  form.ActiveUndoStack()->redo();
  QCOMPARE(Caption(model, doc, 13), QStringLiteral("E2EDP20"));
  QVERIFY(model.DocumentNodes(doc).SegmentText(13).starts_with("E2EDP20"));
  form.ActiveUndoStack()->undo();
}

// Field rows are made when a segment is expanded or a search or an edit needs
// them; until then numbers given by renumbering wait for their nodes, and a
// save writes them all the same.
void TestHierarchy::fieldRowsAreMadeWhenNeeded() {
  TScratch scratch;
  const QString copy = scratch.CopyWithStructureFile(kIDoc, kPar);
  TfrmMain form;
  ShowAndRead(form, copy);
  TIDocTreeModel& model = *form.Model();
  const QPersistentModelIndex doc = model.index(0, 0);
  QCOMPARE(model.FieldNodeCount(), size_t{0});
  QVERIFY(model.hasChildren(model.SegmentIndex(doc, 8)));

  // A search across collapsed segments finds a value in the ninth record.
  form.Tree()->setCurrentIndex(doc);
  QVERIFY(form.SearchTree(form.Tree(), QStringLiteral("Michelle Butler"), true));
  const QModelIndex hit = form.Tree()->currentIndex();
  QCOMPARE(model.SegmentRow(hit.parent()), 8);
  QCOMPARE(model.CellText(hit, ColumnData).value_or(QString()), QStringLiteral("Michelle Butler"));
  QCOMPARE(model.FieldNodeCount(), static_cast<size_t>(model.rowCount(hit.parent())));
  // Backward from the end, too.
  form.Tree()->setCurrentIndex(model.SegmentIndex(doc, 20));
  QVERIFY(form.SearchTree(form.Tree(), QStringLiteral("Nanonull"), false));
  QCOMPARE(model.SegmentRow(form.Tree()->currentIndex().parent()), 8);

  // Renumbered without expanding: the numbers show once the segment is expanded.
  form.Tree()->setFocus();
  QTest::keyClick(form.Tree(), Qt::Key_R, Qt::ControlModifier);
  const QModelIndex item = model.SegmentIndex(doc, 12);  // E2EDP20, PSGNUM 000014 as read
  const int psgnum = model.FieldRow(item, 4);
  QVERIFY(psgnum >= 0);
  QCOMPARE(model.CellText(model.index(psgnum, ColumnData, item), ColumnData).value_or(QString()),
           QStringLiteral("000010"));
  form.ActiveUndoStack()->undo();
  QCOMPARE(model.CellText(model.index(psgnum, ColumnData, item), ColumnData).value_or(QString()),
           QStringLiteral("000014"));
  form.ActiveUndoStack()->redo();

  // Saved: what renumbering writes, for made and unmade segments alike.
  {
    TModalWatcher watcher;
    form.Tree()->setCurrentIndex(doc);
    QTest::keyClick(form.Tree(), Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(watcher.texts, QStringList());
  }
  QCOMPARE(NumberingFindings(form), 0);
  const QList<QByteArray> saved = ReadBytes(copy).split('\n');
  QVERIFY(saved[12].mid(49, 14) == "00001200001003");
}

QTEST_MAIN(TestHierarchy)
#include "hierarchy_test.moc"
