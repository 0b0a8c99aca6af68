// The tree's columns (the user's widths, the optional columns of the View
// menu, both kept in the settings), the status bar at the smallest window,
// and the record view under the tree.
#include <QAbstractItemModelTester>
#include <QHeaderView>
#include <QHelpEvent>
#include <QMenu>
#include <QScrollBar>
#include <QStatusBar>
#include <QTest>
#include <QToolTip>
#include <QTreeView>

#include <memory>

#include "guitestutil.h"
#include "idoctreemodel.h"
#include "recordview.h"

using namespace varnel;
using namespace varnel::test;

namespace {

const QString kExamples = QStringLiteral(VARNEL_EXAMPLES_DIR);

// The child of `parent` whose Names cell reads `name`.
QModelIndex Child(const QAbstractItemModel& model, const QModelIndex& parent, const QString& name) {
  for (int r = 0; r < model.rowCount(parent); ++r) {
    const QModelIndex child = model.index(r, ColumnNames, parent);
    if (child.data().toString() == name) return child;
  }
  return {};
}

// Settings naming the example's structure file, and the example to read.
QString ExampleWithStructure(const TScratch& scratch, const std::string& more = {}) {
  scratch.WriteSettings("[Files]\nParFile1=" + (kExamples + "/ORDERS01.par").toStdString() + "\n" + more);
  return kExamples + "/ORDERS.idoc";
}

}  // namespace

class TestColumns : public QObject {
  Q_OBJECT

 private slots:
  void namesColumnTakenByTheUser();
  void optionalColumns_data();
  void optionalColumns();
  void statusBarAtSmallestSize();
  void recordViewFollowsFocus();
  void recordViewClickFocusesField();
  void recordViewCountsCharacters();
};

void TestColumns::namesColumnTakenByTheUser() {
  TScratch scratch;
  scratch.WriteSettings("");  // the settings stay in the scratch folder
  int dragged = 0;
  {
    TfrmMain form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QTreeView* tree = form.Tree();
    QHeaderView* header = tree->header();
    // Until the user drags it, the Names column follows the window.
    QCOMPARE(tree->columnWidth(ColumnNames), 91 * (tree->width() / 228));
    QCOMPARE(form.NamesColumnWidth(), 0);

    // The user drags the column's right edge 60 pixels to the right.
    const int edge = header->sectionViewportPosition(ColumnNames) + header->sectionSize(ColumnNames) - 1;
    const int y = header->height() / 2;
    const int before = tree->columnWidth(ColumnNames);
    QTest::mousePress(header->viewport(), Qt::LeftButton, {}, QPoint(edge, y));
    QTest::mouseMove(header->viewport(), QPoint(edge + 60, y));
    QTest::mouseRelease(header->viewport(), Qt::LeftButton, {}, QPoint(edge + 60, y));
    dragged = tree->columnWidth(ColumnNames);
    QCOMPARE(dragged, before + 60);
    QCOMPARE(form.NamesColumnWidth(), dragged);

    // A wider window keeps the user's width; Data takes the rest.
    form.resize(form.width() + 300, form.height());
    QTRY_COMPARE(tree->columnWidth(ColumnData), tree->viewport()->width() - dragged - 4);
    QCOMPARE(tree->columnWidth(ColumnNames), dragged);
    QVERIFY(91 * (tree->width() / 228) != dragged);
  }
  // The next start gives the width back.
  TfrmMain again;
  again.show();
  QVERIFY(QTest::qWaitForWindowExposed(&again));
  QCOMPARE(again.NamesColumnWidth(), dragged);
  QCOMPARE(again.Tree()->columnWidth(ColumnNames), dragged);
}

void TestColumns::optionalColumns_data() {
  QTest::addColumn<QString>("segment");
  QTest::addColumn<QString>("field");  // empty: the segment row itself
  QTest::addColumn<QString>("description");
  QTest::addColumn<QString>("offset");
  QTest::addColumn<QString>("length");
  QTest::newRow("field with a description") << "E2EDK01005"
                                            << "CURCY"
                                            << "CURRENCY"
                                            << "68"
                                            << "3";
  QTest::newRow("wider field further on") << "E2EDK01005"
                                          << "WKURS"
                                          << "EXCHANGE RATE"
                                          << "74"
                                          << "12";
  QTest::newRow("header field") << "E2EDK01005"
                                << "SEGNUM"
                                << ""
                                << "50"
                                << "6";
  // The definition's fields end at position 420.
  QTest::newRow("segment row: its definition's width") << "E2EDK01005"
                                                       << ""
                                                       << ""
                                                       << ""
                                                       << "420";
}

void TestColumns::optionalColumns() {
  QFETCH(QString, segment);
  QFETCH(QString, field);
  QFETCH(QString, description);
  QFETCH(QString, offset);
  QFETCH(QString, length);
  TScratch scratch;
  const QString file = ExampleWithStructure(scratch);
  const int columns[] = {ColumnDescription, ColumnOffset, ColumnLength};
  const QString wanted[] = {description, offset, length};
  {
    TfrmMain form;
    QAbstractItemModelTester tester(form.Model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    ShowAndRead(form, file);
    for (const int column : columns) QVERIFY(form.Tree()->isColumnHidden(column));
    // Switched on from View > Columns.
    auto* view = form.findChild<QMenu*>(QStringLiteral("mnuView"));
    QVERIFY(view);
    QVERIFY(view->actions().contains(form.findChild<QMenu*>(QStringLiteral("mnuColumns"))->menuAction()));
    const QList<QAction*> entries = form.findChild<QMenu*>(QStringLiteral("mnuColumns"))->actions();
    QCOMPARE(entries.size(), 3);
    for (QAction* entry : entries) entry->trigger();
    for (const int column : columns) QVERIFY(!form.Tree()->isColumnHidden(column));
    form.Tree()->setColumnWidth(ColumnDescription, 222);

    const QModelIndex seg = Child(*form.Model(), form.Model()->index(0, 0), segment);
    QVERIFY(seg.isValid());
    form.Tree()->expand(seg);
    const QModelIndex node = field.isEmpty() ? seg : Child(*form.Model(), seg, field);
    QVERIFY(node.isValid());
    for (int i = 0; i < 3; ++i) {
      QCOMPARE(node.siblingAtColumn(columns[i]).data().toString(), wanted[i]);
      QVERIFY(!(node.siblingAtColumn(columns[i]).flags() & Qt::ItemIsEditable));
    }
    // The document row has none of them.
    for (const int column : columns) QVERIFY(!form.Model()->index(0, column).data().isValid());
    // Search in the names still finds the field (the columns before them did not move).
    QCOMPARE(form.Model()->CellText(node, ColumnNames).value_or(QString()), field.isEmpty() ? segment : field);
  }
  // The next start shows them again, at the width the user gave.
  TfrmMain again;
  again.show();
  for (const int column : columns) QVERIFY(!again.Tree()->isColumnHidden(column));
  for (const char* action : {"actColumnDescription", "actColumnOffset", "actColumnLength"}) {
    QVERIFY2(again.findChild<QAction*>(QString::fromLatin1(action))->isChecked(), action);
  }
  QCOMPARE(again.Tree()->columnWidth(ColumnDescription), 222);
  // Switched off, they stay off at the start after.
  again.findChild<QAction*>(QStringLiteral("actColumnOffset"))->trigger();
  QVERIFY(again.Tree()->isColumnHidden(ColumnOffset));
  TfrmMain third;
  QVERIFY(third.Tree()->isColumnHidden(ColumnOffset));
  QVERIFY(!third.Tree()->isColumnHidden(ColumnLength));
}

void TestColumns::statusBarAtSmallestSize() {
  TScratch scratch;
  scratch.WriteSettings("");
  TfrmMain form;
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  form.NoticeLabel()->setText(QStringLiteral("File looks like UTF-8: set \"IDoc Codepage\" to 65001 in the options"));
  form.resize(form.minimumSize());
  QTRY_COMPARE(form.size(), form.minimumSize());
  QCoreApplication::processEvents();
  QList<QWidget*> shown;
  for (QObject* child : form.statusBar()->children()) {
    auto* widget = qobject_cast<QWidget*>(child);
    if (widget && widget->isVisible() && !widget->isWindow()) shown << widget;
  }
  for (const char* panel : {"lblNotice", "pnlParFiles", "lblEMail"}) {
    QVERIFY2(shown.contains(form.findChild<QWidget*>(QString::fromLatin1(panel))), panel);
  }
  for (qsizetype i = 0; i < shown.size(); ++i) {
    QVERIFY2(form.statusBar()->rect().contains(shown[i]->geometry()), qPrintable(shown[i]->objectName()));
    for (qsizetype j = i + 1; j < shown.size(); ++j) {
      QVERIFY2(!shown[i]->geometry().intersects(shown[j]->geometry()),
               qPrintable(shown[i]->objectName() + " overlaps " + shown[j]->objectName()));
    }
  }
  // The notice is cut and keeps its whole text for the tooltip; a wide window shows it whole.
  QVERIFY(form.NoticeLabel()->IsElided());
  QVERIFY(form.NoticeLabel()->text().endsWith(QStringLiteral("in the options")));
  QHelpEvent help(QEvent::ToolTip, QPoint(2, 2), form.NoticeLabel()->mapToGlobal(QPoint(2, 2)));
  QApplication::sendEvent(form.NoticeLabel(), &help);
  QTRY_COMPARE(QToolTip::text(), form.NoticeLabel()->text());
  form.resize(1000, form.height());
  QTRY_VERIFY(!form.NoticeLabel()->IsElided());
}

void TestColumns::recordViewFollowsFocus() {
  TScratch scratch;
  const QString file = ExampleWithStructure(scratch);
  {
    TfrmMain form;
    ShowAndRead(form, file);
    QVERIFY(!form.RecordViewPanel()->isVisible());
    form.findChild<QAction*>(QStringLiteral("actRecordView"))->trigger();
    QVERIFY(form.RecordViewPanel()->isVisible());

    const QModelIndex doc = form.Model()->index(0, 0);
    const QModelIndex control = form.Model()->index(0, ColumnNames, doc);
    form.Tree()->setCurrentIndex(control);
    QVERIFY(form.RecordViewPanel()->Text().startsWith(QStringLiteral("EDI_DC40 ")));
    QCOMPARE(form.RecordViewPanel()->Highlight(), (std::pair<int, int>(0, 0)));
    QVERIFY(form.RecordViewPanel()->RulerText().startsWith(QStringLiteral("....+....1....+....2....+....3")));
    QCOMPARE(form.RecordViewPanel()->RulerText().size(), form.RecordViewPanel()->Length());

    // A field row: its segment's record, the field's positions highlighted.
    const QModelIndex seg = Child(*form.Model(), doc, QStringLiteral("E2EDK01005"));
    form.Tree()->expand(seg);
    const QModelIndex curcy = Child(*form.Model(), seg, QStringLiteral("CURCY"));
    QVERIFY(curcy.isValid());
    form.Tree()->setCurrentIndex(curcy);
    QVERIFY(form.RecordViewPanel()->Text().startsWith(QStringLiteral("E2EDK01005")));
    QCOMPARE(form.RecordViewPanel()->Length(), 1063);
    const auto [first, count] = form.RecordViewPanel()->Highlight();
    QCOMPARE(QString::number(first), curcy.siblingAtColumn(ColumnOffset).data().toString());
    QCOMPARE(form.RecordViewPanel()->Text().mid(first - 1, count).trimmed(),
             curcy.siblingAtColumn(ColumnData).data().toString());

    // An edited value shows in its place, as it would be saved.
    form.EditCell(curcy.siblingAtColumn(ColumnData), QStringLiteral("USD"));
    QTRY_COMPARE(form.RecordViewPanel()->Text().mid(first - 1, count), QStringLiteral("USD").leftJustified(count));
    // A date typed in the locale's form stands in the record as the file holds dates.
    form.Tree()->expand(control);
    const QModelIndex credat = Child(*form.Model(), control, QStringLiteral("CREDAT"));
    QVERIFY(credat.isValid());
    form.Tree()->setCurrentIndex(credat);
    QCOMPARE(form.RecordViewPanel()->Highlight(), (std::pair<int, int>(379, 8)));
    form.EditCell(credat.siblingAtColumn(ColumnData),
                  form.Model()->Locale().toString(QDate(2024, 2, 29), form.Model()->DateFormat()));
    QTRY_COMPARE(form.RecordViewPanel()->Text().mid(378, 8), QStringLiteral("20240229"));
    // Off: it is remembered for the next start.
    form.findChild<QAction*>(QStringLiteral("actRecordView"))->trigger();
    QVERIFY(!form.RecordViewPanel()->isVisible());
    form.findChild<QAction*>(QStringLiteral("actRecordView"))->trigger();
  }
  TfrmMain again;
  QVERIFY(again.findChild<QAction*>(QStringLiteral("actRecordView"))->isChecked());
}

void TestColumns::recordViewClickFocusesField() {
  TScratch scratch;
  const QString file = ExampleWithStructure(scratch, "[View]\nRecordView=1\n");
  TfrmMain form;
  ShowAndRead(form, file);
  QVERIFY(form.RecordViewPanel()->isVisible());
  const QModelIndex doc = form.Model()->index(0, 0);
  const QModelIndex seg = Child(*form.Model(), doc, QStringLiteral("E2EDK01005"));
  form.Tree()->setCurrentIndex(seg);
  QVERIFY(!form.Model()->FieldsMade(seg));
  // The segment's field nodes are not made yet; a click on WKURS's second character makes them.
  const int position = 74 + 1;
  form.RecordViewPanel()->horizontalScrollBar()->setValue(form.RecordViewPanel()->PositionRect(60).left());
  const QRect cell = form.RecordViewPanel()->PositionRect(position);
  QVERIFY(form.RecordViewPanel()->viewport()->rect().contains(cell.center()));
  QTest::mouseClick(form.RecordViewPanel()->viewport(), Qt::LeftButton, {}, cell.center());
  QVERIFY(form.Model()->FieldsMade(seg));
  const QModelIndex current = form.Tree()->currentIndex();
  QCOMPARE(form.Model()->NodeKind(current), TNodeKind::Field);
  QCOMPARE(current.parent().siblingAtColumn(ColumnNames), seg);
  QCOMPARE(current.siblingAtColumn(ColumnNames).data().toString(), QStringLiteral("WKURS"));
  QCOMPARE(form.RecordViewPanel()->Highlight(), (std::pair<int, int>(74, 12)));
  QCOMPARE(form.RecordViewPanel()->Text().mid(73, 12), QStringLiteral("1.00000     "));
  // A blank field has no node: its segment keeps the focus, the field is marked.
  QTest::mouseClick(form.RecordViewPanel()->viewport(), Qt::LeftButton, {},
                    form.RecordViewPanel()->PositionRect(64).center());
  QCOMPARE(form.Tree()->currentIndex().siblingAtColumn(ColumnNames), seg);
  QCOMPARE(form.RecordViewPanel()->Highlight(), (std::pair<int, int>(64, 3)));
}

void TestColumns::recordViewCountsCharacters() {
  TScratch scratch;
  scratch.WriteSettings("[Config]\nCodePage.Output=65001\n[View]\nRecordView=1\n");
  // A control record whose MESTYP holds a two-byte character: 524 characters, 525 bytes.
  std::string control = ControlLine("0000000000004711");
  QCOMPARE(QByteArray::fromStdString(control.substr(99, 6)), QByteArray("DESADV"));
  control.replace(99, 6,
                  "DES\xC3\x84"
                  "DV");
  const QString file = scratch.WriteLines(QStringLiteral("utf8.idoc"), {control});
  TfrmMain form;
  ShowAndRead(form, file);
  const QModelIndex doc = form.Model()->index(0, 0);
  const QModelIndex seg = form.Model()->index(0, ColumnNames, doc);
  form.Tree()->setCurrentIndex(seg);
  const QString text = form.RecordViewPanel()->Text();
  QCOMPARE(text.size(), 524);
  QCOMPARE(text.mid(99, 6), QString::fromUtf8("DES\xC3\x84"
                                              "DV"));
  // The fields after it stand where the layout puts them.
  QCOMPARE(text.mid(378, 8), QStringLiteral("20140301"));
  // A click on the date's first character focuses CREDAT.
  form.RecordViewPanel()->horizontalScrollBar()->setValue(form.RecordViewPanel()->PositionRect(379).left() - 10);
  QTest::mouseClick(form.RecordViewPanel()->viewport(), Qt::LeftButton, {},
                    form.RecordViewPanel()->PositionRect(379).center());
  QCOMPARE(form.Tree()->currentIndex().siblingAtColumn(ColumnNames).data().toString(), QStringLiteral("CREDAT"));
  QCOMPARE(form.RecordViewPanel()->Highlight(), (std::pair<int, int>(379, 8)));
}

QTEST_MAIN(TestColumns)
#include "columns_test.moc"
