// The findings panel's model over a check result made by hand: rows across
// IDocs with and without findings, the texts and tooltips of each column,
// greying out told to views once, and the panel's jump on a double-click.
#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

#include "application.h"
#include "checkpanel.h"
#include "findingsmodel.h"
#include "syntaxcheck.h"

using namespace varnel;

namespace {

// Builds a finding whose severity comes only from SeverityOf(code), so each row's icon and the
// severity word in its tooltip follow from the code. The strings are moved into the aggregate in
// the order of TFinding's fields.
TFinding Finding(TFindingCode code, int64_t record, std::string segnum, std::string segment, std::string field,
                 std::string message) {
  return {SeverityOf(code), code, record, std::move(segnum), std::move(segment), std::move(field), std::move(message)};
}

// Five IDocs, two of them without findings (one first, one last, one between).
TCheckResult Result() {
  TCheckResult result;
  result.IDocs.resize(5);
  // IDoc 1 gives model rows 0 and 1, because IDoc 0 has no findings. The SEGNUM "000002" is
  // expected as "SEGNUM 2", and the blank "  " leaves only the line number in the record text.
  result.IDocs[1].Findings = {Finding(TFindingCode::Psgnum, 3, "000002", "E2EDK01005", "PSGNUM", "PSGNUM is 000001"),
                              Finding(TFindingCode::Value, 4, "  ", "E2EDK14", "QUALF", "not a fixed value")};
  // IDoc 3 gives rows 2 to 4, after the empty IDoc 2. An empty SEGNUM shows the line alone, "A1"
  // is shown as read because it is no number, and record 1000000 is expected without separators.
  result.IDocs[3].Findings = {Finding(TFindingCode::Control, 9, "", "EDI_DC40", "", "no DOCNUM"),
                              Finding(TFindingCode::Segnum, 12, "A1", "E2EDP01005", "SEGNUM", "SEGNUM is A1"),
                              Finding(TFindingCode::UnknownSegment, 1000000, "000120", "Z1OWN", "", "")};
  return result;
}

// Reads one cell through model.index, so a row or column out of range gives an invalid index,
// whose data is a null QVariant.
QVariant Cell(const QAbstractItemModel& model, int row, int column, int role = Qt::DisplayRole) {
  return model.index(row, column).data(role);
}

}  // namespace

class TestFindingsModel : public QObject {
  Q_OBJECT

 private slots:
  void rowsShowTheirFindings_data();
  void rowsShowTheirFindings();
  void greyingOutIsToldOnceAndANewResultUndoesIt();
  void aDoubleClickGoesToTheRecord();
};

void TestFindingsModel::rowsShowTheirFindings_data() {
  QTest::addColumn<int>("row");
  QTest::addColumn<qlonglong>("record");
  QTest::addColumn<QString>("recordText");
  QTest::addColumn<QString>("segment");
  QTest::addColumn<QString>("field");
  QTest::addColumn<QString>("message");
  QTest::addColumn<QString>("code");
  QTest::newRow("first IDoc, number without its zeros")
      << 0 << 3ll << "line 3, SEGNUM 2" << "E2EDK01005" << "PSGNUM" << "PSGNUM is 000001" << "error: psgnum";
  QTest::newRow("blank SEGNUM") << 1 << 4ll << "line 4" << "E2EDK14" << "QUALF" << "not a fixed value"
                                << "warning: value";
  QTest::newRow("after an IDoc without findings")
      << 2 << 9ll << "line 9" << "EDI_DC40" << "" << "no DOCNUM" << "error: control";
  QTest::newRow("SEGNUM that is no number") << 3 << 12ll << "line 12, SEGNUM A1" << "E2EDP01005" << "SEGNUM"
                                            << "SEGNUM is A1" << "error: segnum";
  QTest::newRow("last row") << 4 << 1000000ll << "line 1000000, SEGNUM 120" << "Z1OWN" << "" << ""
                            << "error: unknown-segment";
}

void TestFindingsModel::rowsShowTheirFindings() {
  QFETCH(int, row);
  QFETCH(qlonglong, record);
  QFETCH(QString, recordText);
  QFETCH(QString, segment);
  QFETCH(QString, field);
  QFETCH(QString, message);
  QFETCH(QString, code);
  TFindingsModel model{QIcon(), QIcon()};
  // The tester is attached before SetResult, so the signals SetResult emits while filling the
  // model are checked against its row counts and indexes.
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
  model.SetResult(Result());
  QCOMPARE(model.rowCount(), 5);
  QCOMPARE(Cell(model, row, TFindingsModel::ColumnRecord).toString(), recordText);
  QCOMPARE(Cell(model, row, TFindingsModel::ColumnSegment).toString(), segment);
  QCOMPARE(Cell(model, row, TFindingsModel::ColumnField).toString(), field);
  QCOMPARE(Cell(model, row, TFindingsModel::ColumnMessage).toString(), message);
  QCOMPARE(Cell(model, row, TFindingsModel::ColumnMessage, Qt::ToolTipRole).toString(), message);
  // The code in the icon's tooltip, written as the command line writes it.
  QCOMPARE(Cell(model, row, TFindingsModel::ColumnSeverity, Qt::ToolTipRole).toString().toLower(), code);
  // Every column of a row carries the same record, through RecordRole and through
  // TCheckPanel::RecordOf. A double-click on any cell of the row can therefore find its record.
  for (int column = 0; column < TFindingsModel::ColumnCount; ++column) {
    QCOMPARE(Cell(model, row, column, TFindingsModel::RecordRole).toLongLong(), record);
    QCOMPARE(TCheckPanel::RecordOf(model.index(row, column)), record);
  }
  // An invalid index yields record 0, the value the panel gets when no row is hit.
  QCOMPARE(TCheckPanel::RecordOf(QModelIndex()), 0);
}

void TestFindingsModel::greyingOutIsToldOnceAndANewResultUndoesIt() {
  QWidget window;
  const QIcon error = window.style()->standardIcon(QStyle::SP_MessageBoxCritical);
  const QIcon warning = window.style()->standardIcon(QStyle::SP_MessageBoxWarning);
  TFindingsModel model(error, warning);
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
  TCheckResult result = Result();
  // The added Truncated finding becomes row 5, the last one. Its icon, checked below, shows it has
  // warning severity.
  result.IDocs[3].Findings.push_back(Finding(TFindingCode::Truncated, 20, "", "E2EDP19", "", "cut short"));
  model.SetResult(std::move(result));
  // The cacheKey comparison shows that error rows return the icon passed to the constructor.
  QCOMPARE(Cell(model, 0, 0, Qt::DecorationRole).value<QIcon>().cacheKey(), error.cacheKey());
  QCOMPARE(Cell(model, 5, 0, Qt::DecorationRole).value<QIcon>().cacheKey(), warning.cacheKey());
  // No foreground brush is set while the result is current.
  QVERIFY(Cell(model, 0, 1, Qt::ForegroundRole).isNull());

  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
  // The second call emits nothing, because the model is already out of date.
  model.MarkOutOfDate();
  model.MarkOutOfDate();
  QCOMPARE(changed.count(), 1);
  // The single dataChanged covers rows 0 to 5 and every column in one range.
  QCOMPARE(changed[0][0].toModelIndex(), model.index(0, 0));
  QCOMPARE(changed[0][1].toModelIndex(), model.index(5, TFindingsModel::ColumnCount - 1));
  QVERIFY(model.OutOfDate());
  // After marking, both icons are greyed versions. Each differs from its original and from the
  // other severity's icon.
  const QIcon greyError = Cell(model, 0, 0, Qt::DecorationRole).value<QIcon>();
  const QIcon greyWarning = Cell(model, 5, 0, Qt::DecorationRole).value<QIcon>();
  QVERIFY(!greyError.isNull() && !greyWarning.isNull());
  QVERIFY(greyError.cacheKey() != error.cacheKey() && greyWarning.cacheKey() != warning.cacheKey());
  QVERIFY(greyError.cacheKey() != greyWarning.cacheKey());
  // The same greyed icon for every row of a severity, not one made per row.
  QCOMPARE(Cell(model, 2, 0, Qt::DecorationRole).value<QIcon>().cacheKey(), greyError.cacheKey());
  QCOMPARE(Cell(model, 1, 0, Qt::DecorationRole).value<QIcon>().cacheKey(), greyWarning.cacheKey());
  // Row 5's message tooltip gets a leading out-of-date note, and the message itself follows after
  // a newline.
  QVERIFY(Cell(model, 5, 4, Qt::ToolTipRole).toString().startsWith(QStringLiteral("Out of date")));
  QVERIFY(Cell(model, 5, 4, Qt::ToolTipRole).toString().endsWith(QStringLiteral("\ncut short")));
  QVERIFY(Cell(model, 3, 2, Qt::ForegroundRole).canConvert<QBrush>());

  // A new result clears the out-of-date state. Row 4's empty message then gives an empty tooltip
  // again, with no note before it.
  model.SetResult(Result());
  QVERIFY(!model.OutOfDate());
  QCOMPARE(Cell(model, 4, 4, Qt::ToolTipRole).toString(), QString());
  QCOMPARE(model.headerData(TFindingsModel::ColumnMessage, Qt::Horizontal).toString(), QStringLiteral("Message"));
  model.Clear();
  QCOMPARE(model.rowCount(), 0);
  model.MarkOutOfDate();  // nothing to grey: no signal over no rows
  QCOMPARE(changed.count(), 1);
}

void TestFindingsModel::aDoubleClickGoesToTheRecord() {
  TCheckPanel panel;
  // The fixed size keeps row 3's message cell inside the viewport, which is checked before
  // clicking.
  panel.resize(800, 300);
  panel.ShowFindings(Result());
  QVERIFY(panel.isVisible());
  QVERIFY(QTest::qWaitForWindowExposed(&panel));
  QSignalSpy goTo(&panel, &TCheckPanel::GoToRecord);
  // Row 3 is the SEGNUM finding of record 12, so GoToRecord must carry 12.
  const QRect cell = panel.visualRect(panel.model()->index(3, TFindingsModel::ColumnMessage));
  QVERIFY(panel.viewport()->rect().contains(cell.center()));
  // A double-click as the system delivers it: a click, then the second press.
  QTest::mouseClick(panel.viewport(), Qt::LeftButton, {}, cell.center());
  QTest::mouseDClick(panel.viewport(), Qt::LeftButton, {}, cell.center());
  // The first click and the double-click together emit GoToRecord only once.
  QCOMPARE(goTo.count(), 1);
  QCOMPARE(goTo[0][0].value<int64_t>(), 12);
  panel.Clear();
  QCOMPARE(panel.model()->rowCount(), 0);
}

int main(int argc, char** argv) {
  // The application object is made before the test object, so the widgets made in the tests have
  // an application. qExec then runs the private slots in their declared order.
  TVarnelApplication app(argc, argv);
  TestFindingsModel test;
  return QTest::qExec(&test, argc, argv);
}

#include "findingsmodel_test.moc"
