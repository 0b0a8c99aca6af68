// The main window on real widgets: start-up, the Read command, the tree it
// builds, progress, column widths, the status bar and the settings it applies.
#include <QAbstractItemModelTester>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>
#include <QTreeView>
#include <QUrlQuery>

#include <memory>

#include "application.h"
#include "guitestutil.h"
#include "idoctreemodel.h"
#include "longcommand.h"
#include "sapdata.h"
#include "sapdef.h"

using namespace varnel;
using namespace varnel::test;

namespace {

// Drives a TfrmMain through TWindow, which pairs the form with a QAbstractItemModelTester so that
// every change to its tree model is checked while a test runs. Each test makes a TScratch before
// its window, writes its IDoc files and settings into it, and only then builds the window, because
// the window takes its settings and any command-line file when it is constructed. A TModalWatcher
// collects the texts of the modal messages shown while it lives, so a test can require none, or
// exactly the expected ones. Cell, Child and Column read the model's raw EditRole values. Each
// *_data slot feeds rows to the slot of the same name, and main fixes a German locale for the
// formatted cells.
const QString kNone = QStringLiteral("<no value>");

// The cell as text, kNone for a cell without value.
QString Cell(const QModelIndex& node, int column) {
  // EditRole gives the stored value, not the shown text: a document's Data cell holds "\r\n" here
  // but displays "CR LF". A cell without a value yields an invalid QVariant, which becomes kNone,
  // so a blank field and an empty string stay apart.
  const QVariant value = node.siblingAtColumn(column).data(Qt::EditRole);
  return value.isValid() ? value.toString() : kNone;
}

// The first child of `parent` whose Names cell reads `name`.
QModelIndex Child(const QAbstractItemModel* model, const QModelIndex& parent, const QString& name) {
  // A linear scan that stops at the first match. An invalid index is returned when no child
  // matches, and the tests use that to prove that a node is absent.
  for (int row = 0; row < model->rowCount(parent); ++row) {
    const QModelIndex child = model->index(row, ColumnNames, parent);
    if (Cell(child, ColumnNames) == name) return child;
  }
  return {};
}

// Reads one column of every child of `parent`, top row first, through column 0 plus
// siblingAtColumn. A parent without children gives an empty list, which is what start-up compares
// against when no document was read.
QStringList Column(const QAbstractItemModel* model, const QModelIndex& parent, int column) {
  QStringList cells;
  for (int row = 0; row < model->rowCount(parent); ++row) cells << Cell(model->index(row, 0, parent), column);
  return cells;
}

// A delivery in the built-in definitions: control record, a delivery header
// (E2EDL20002: decimals, a date, blank fields between shown ones) and a
// deadline segment (E2EDT13001, text only).
std::vector<std::string> DeliveryLines(const std::string& l20Segnum = "000001") {
  // Each pair is a text and its width. The fields of the data line are numbered from 6 onward, so
  // VBELN is field 6, the blank {"", 4} is field 7, and VKORG is field 8. That is why the expected
  // field numbers jump from 6 to 8.
  const std::string l20 =
      Fields({{"0080001234", 10}, {"", 4},  {"1000", 4},     {"", 2},      {"", 4},        {"", 3},       {"", 25},
              {"EXW", 3},         {"", 28}, {"", 6},         {"", 2},      {"12.500", 17}, {"-3.25", 15}, {"KGM", 3},
              {"", 15},           {"", 3},  {"00002", 5},    {"", 35},     {"", 4},        {"", 20},      {"", 10},
              {"", 35},           {"", 35}, {"20140305", 8}, {"083000", 6}});
  // QUALF "006" is field 6 and the blank VSTZW is field 7. The texts are fields 8 and 9.
  const std::string t13 = Fields({{"006", 3}, {"", 4}, {"Loading", 20}, {"20140304", 8}});
  // The control record's DOCNUM "0000003000000000" is shown as 3000000000 in the Data column, and
  // the two segments show their SEGNUM as 1 and 2.
  return {ControlLine("0000003000000000"), DataLine("E2EDL20002", l20Segnum, l20),
          DataLine("E2EDT13001", "000002", t13)};
}

// A window with a model tester watching its tree for the test's whole run.
struct TWindow {
  // A null argument means no file at start-up. Otherwise the form reads the path, or the wildcard,
  // while it is being constructed.
  explicit TWindow(const QString& argument = QString()) : form(argument) {}
  // `form` must stay declared before `tester`: members are built in declaration order, and the
  // tester needs form.Model() to exist. Members are destroyed in reverse, so the tester also goes
  // before the model does.
  TfrmMain form;
  // In QtTest mode, a broken model rule fails the test that is running instead of aborting the
  // process.
  QAbstractItemModelTester tester{form.Model(), QAbstractItemModelTester::FailureReportingMode::QtTest};
  [[nodiscard]] const TIDocTreeModel* Model() const { return form.Model(); }
  // Row 0 is always the newest document, because each read puts its node in front.
  [[nodiscard]] QModelIndex Doc(int row) const { return form.Model()->index(row, 0); }
  // Works as a user would: fill the box, then click Read. The callers check the tree right after
  // this returns, so the read has finished by the time the click is handled.
  void Read(const QString& fileName) {
    form.FileNameBox()->setText(fileName);
    QTest::mouseClick(form.ReadButton(), Qt::LeftButton);
  }
};

// Takes the URLs that QDesktopServices hands over for a registered scheme, so a test can see
// whether anything was opened without starting an outside program.
class TUrlCatcher : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> urls;
 public slots:
  // setUrlHandler calls this slot by its name "Open", so it must keep that name and stay a slot
  // taking a QUrl.
  void Open(const QUrl& url) { urls << url; }
};

}  // namespace

// QtTest runs each private slot as a test. A slot ending in _data supplies the rows for the slot
// of the same name without that suffix.
class TestMainWindow : public QObject {
  Q_OBJECT

 private slots:
  void startUp_data();
  void startUp();
  void readRefusesWhatIsNoFile_data();
  void readRefusesWhatIsNoFile();
  void deliveryNodesAndCells();
  void bundledSample();
  void processEmptyFields_data();
  void processEmptyFields();
  void controlRecordCaptions_data();
  void controlRecordCaptions();
  void controlRecordDateAndTime_data();
  void controlRecordDateAndTime();
  void nonNumericSegnumIsShownAsReadAndEveryRecordIsBuilt();
  void realFileWithItsStructureFile();
  void codePages_data();
  void codePages();
  void progressThrottling_data();
  void progressThrottling();
  void progressOfReadingAndBuilding();
  void commandsThatWouldDisturbARunningReadAreRefused();
  void tabOrder();
  void columnWidths_data();
  void columnWidths();
  void statusIndicatorAndTreeFont_data();
  void statusIndicatorAndTreeFont();
  void startUpErrorSkipsTheRemainingSteps();
  void fileDialogFillsTheBoxAndReadsNothing();
  void helpLinkOnDoubleClick();
  void unicodeSystemFiles_data();
  void unicodeSystemFiles();
};

// ------------------------------------------------------------------ start-up

void TestMainWindow::startUp_data() {
  QTest::addColumn<QString>("argument");
  QTest::addColumn<QStringList>("documents");  // Names cells of the document nodes, top first
  // With no argument the window starts empty.
  QTest::newRow("no argument") << QString() << QStringList();
  QTest::newRow("one file") << QStringLiteral("b.txt") << QStringList{QStringLiteral("b.txt")};
  // The newest read is on top, so c, b, a means the three matches were read in the order a, b, c.
  // other.dat and the folder folder.txt do not match.
  QTest::newRow("three-file wildcard") << QStringLiteral("*.txt")
                                       << QStringList{QStringLiteral("c.txt"), QStringLiteral("b.txt"),
                                                      QStringLiteral("a.txt")};
  // A start-up path that names nothing gives no documents and, as the empty watcher list requires,
  // no message either. The Read button, by contrast, says "File not found".
  QTest::newRow("missing path") << QStringLiteral("nothere.txt") << QStringList();
  QTest::newRow("wildcard without match") << QStringLiteral("*.none") << QStringList();
}

void TestMainWindow::startUp() {
  QFETCH(QString, argument);
  QFETCH(QStringList, documents);
  TScratch scratch;
  // Every file gets the same three-record delivery, so each document node must show three
  // children.
  for (const char* name : {"a.txt", "b.txt", "c.txt", "other.dat"}) scratch.WriteLines(name, DeliveryLines());
  // Folders and files of other names do not match.
  QVERIFY(QDir(scratch.Path(QString())).mkpath(QStringLiteral("folder.txt")));

  // Made before the window, so messages raised during construction are caught too.
  TModalWatcher watcher;
  // The argument is turned into a full scratch path, and the Names cell of a document shows that
  // path as given.
  TWindow window(argument.isEmpty() ? QString() : scratch.Path(argument));
  QStringList expected;
  for (const QString& name : documents) expected << scratch.Path(name);
  QCOMPARE(Column(window.Model(), {}, ColumnNames), expected);
  QCOMPARE(watcher.texts, QStringList());
  // Each document holds the control record, E2EDL20002 and E2EDT13001.
  for (int row = 0; row < expected.size(); ++row) QCOMPARE(window.Model()->rowCount(window.Doc(row)), 3);
  // Reading at start-up leaves the window idle: the bar is hidden and Read is enabled.
  QVERIFY(window.form.ProgressBar()->isHidden());
  QVERIFY(window.form.ReadButton()->isEnabled());
}

void TestMainWindow::readRefusesWhatIsNoFile_data() {
  QTest::addColumn<QString>("name");
  // A null name leaves the box empty.
  QTest::newRow("empty box") << QString();
  QTest::newRow("folder") << QStringLiteral("folder");
  QTest::newRow("missing file") << QStringLiteral("missing.txt");
}

void TestMainWindow::readRefusesWhatIsNoFile() {
  QFETCH(QString, name);
  TScratch scratch;
  QVERIFY(QDir(scratch.Path(QString())).mkpath(QStringLiteral("folder")));
  TWindow window;
  window.form.show();
  TModalWatcher watcher;
  // All three rows must yield the same single message, no document, an enabled Read button and no
  // timing text in the info label.
  window.Read(name.isEmpty() ? QString() : scratch.Path(name));
  QCOMPARE(watcher.texts, QStringList{QStringLiteral("File not found")});
  QCOMPARE(window.Model()->rowCount(), 0);
  QVERIFY(window.form.ReadButton()->isEnabled());
  QVERIFY(window.form.InfoLabel()->text().isEmpty());
}

// ------------------------------------------------------------------ the tree

void TestMainWindow::deliveryNodesAndCells() {
  TScratch scratch;
  const QString file = scratch.WriteLines(QStringLiteral("delivery.txt"), DeliveryLines());
  TWindow window;
  window.form.show();
  // The window must be active, or the focus check after the read could not pass.
  QVERIFY(QTest::qWaitForWindowActive(&window.form));
  window.Read(file);

  QCOMPARE(window.Model()->rowCount(), 1);
  const QModelIndex doc = window.Doc(0);
  QCOMPARE(Cell(doc, ColumnNames), file);
  QCOMPARE(Cell(doc, ColumnData), QStringLiteral("\r\n"));
  // The document's Data cell keeps the line ending as read, and the display role spells it out.
  QCOMPARE(doc.siblingAtColumn(ColumnData).data(Qt::DisplayRole).toString(), QStringLiteral("CR LF"));
  QCOMPARE(Cell(doc, ColumnInfo), kNone);
  QCOMPARE(Column(window.Model(), doc, ColumnNames),
           (QStringList{"EDI_DC40 [DELVRY03.DESADV]", "E2EDL20002", "E2EDT13001"}));
  // DOCNUM beyond 32 bits keeps its value; segments show SEGNUM.
  QCOMPARE(Column(window.Model(), doc, ColumnData), (QStringList{"3000000000", "1", "2"}));
  // Top-level nodes carry no Info value. Field nodes carry their segment's name there.
  QCOMPARE(Column(window.Model(), doc, ColumnInfo), (QStringList{kNone, kNone, kNone}));

  // Field nodes in the German locale the tests run in: decimal comma,
  // four-digit years, 24-hour times.
  const QModelIndex l20 = window.Model()->index(1, 0, doc);
  // One expected field node: its name, its shown value and its field number.
  struct TExpected {
    const char* name;
    QString data;
    QString fieldnum;
  };
  // The checkbox is off by default, so only non-blank fields get a node. SEGNAM to HLEVEL (fields
  // 0 to 5) come from DataLine's header. "12.500" shows as "12,5", "20140305" as a German date,
  // while POTIM keeps its digits as read.
  const TExpected fields[] = {
      {"SEGNAM", "E2EDL20002", "0"}, {"MANDT", "800", "1"},         {"DOCNUM", "0000000000004711", "2"},
      {"SEGNUM", "000001", "3"},     {"PSGNUM", "000000", "4"},     {"HLEVEL", "02", "5"},
      {"VBELN", "0080001234", "6"},  {"VKORG", "1000", "8"},        {"INCO1", "EXW", "13"},
      {"BTGEW", "12,5", "17"},       {"NTGEW", "-3,25", "18"},      {"GEWEI", "KGM", "19"},
      {"ANZPK", "00002", "22"},      {"PODAT", "05.03.2014", "29"}, {"POTIM", "083000", "30"},
  };
  // The row count equals the list length, which proves that the blank fields 7, 9 to 12, 14 to 16,
  // 20, 21 and 23 to 28 got no node.
  QCOMPARE(window.Model()->rowCount(l20), static_cast<int>(std::size(fields)));
  for (int row = 0; row < static_cast<int>(std::size(fields)); ++row) {
    const QModelIndex field = window.Model()->index(row, 0, l20);
    QCOMPARE(Cell(field, ColumnNames), QString::fromLatin1(fields[row].name));
    QCOMPARE(Cell(field, ColumnData), fields[row].data);
    QCOMPARE(Cell(field, ColumnFieldnum), fields[row].fieldnum);
    QCOMPARE(Cell(field, ColumnInfo), QStringLiteral("E2EDL20002"));
    // Field nodes are leaves.
    QCOMPARE(window.Model()->rowCount(field), 0);
  }
  // The builder expands nothing; the Read command leaves the focus in the tree.
  QVERIFY(!window.form.Tree()->isExpanded(doc));
  QVERIFY(window.form.Tree()->hasFocus());
  QVERIFY(window.form.ProgressBar()->isHidden());
  // The info label gives the read time in seconds, with a decimal comma and five decimals, such as
  // "IDoc read 0,01234s".
  QVERIFY2(
      QRegularExpression(QStringLiteral("^IDoc read \\d+,\\d{5}s$")).match(window.form.InfoLabel()->text()).hasMatch(),
      qPrintable(window.form.InfoLabel()->text()));

  // A second read puts a new node in front and leaves the first as it was.
  window.Read(file);
  QCOMPARE(window.Model()->rowCount(), 2);
  QCOMPARE(window.Model()->rowCount(window.Doc(0)), 3);
  // Rows 0 to 5 of a segment are SEGNAM to HLEVEL, so row 6 is VBELN. The older document, now at
  // row 1, keeps its cells.
  QCOMPARE(Cell(window.Model()->index(6, 0, window.Model()->index(1, 0, window.Doc(1))), ColumnData),
           QStringLiteral("0080001234"));
}

void TestMainWindow::bundledSample() {
  // The build passes VARNEL_EXAMPLES_DIR as a string literal, which is joined to the file name at
  // compile time.
  const QString sample = QStringLiteral(VARNEL_EXAMPLES_DIR "/DESADV_sample.txt");
  TScratch scratch;
  TWindow window(sample);
  QCOMPARE(window.Model()->rowCount(), 1);
  const QModelIndex doc = window.Doc(0);
  QCOMPARE(Column(window.Model(), doc, ColumnNames),
           (QStringList{"EDI_DC40 [DELVRY03.DESADV]", "E2EDL20002", "E2EDL21", "E2ADRM1001", "E2ADRM1001", "E2EDT13001",
                        "E2EDT13001", "E2EDL24004", "E2EDL26001", "E2EDL41000", "E2EDL24004", "E2EDL41000",
                        "E2EDL37003", "E2EDL44002"}));
  // The control record shows DOCNUM 4711001, and the 13 segments follow with SEGNUM 1 to 13.
  QStringList numbers{"4711001"};
  for (int i = 1; i <= 13; ++i) numbers << QString::number(i);
  QCOMPARE(Column(window.Model(), doc, ColumnData), numbers);

  const QModelIndex control = window.Model()->index(0, 0, doc);
  // The control record formats CREDAT as a date and CRETIM with colons, unlike POTIM in a segment.
  QCOMPARE(Cell(Child(window.Model(), control, "CREDAT"), ColumnData), QStringLiteral("15.03.2024"));
  QCOMPARE(Cell(Child(window.Model(), control, "CRETIM"), ColumnData), QStringLiteral("14:25:30"));
  const QModelIndex l20 = window.Model()->index(1, 0, doc);
  // Whole weights lose their decimals ("1180"), while the others get a decimal comma.
  const std::pair<const char*, const char*> cells[] = {
      {"VBELN", "0080012345"}, {"ABLAD", "Tor 3"},      {"BTGEW", "1250,5"}, {"NTGEW", "1180"},
      {"VOLUM", "3,6"},        {"PODAT", "18.03.2024"}, {"POTIM", "080000"}, {"LIFEX", "DN-0080012345"}};
  for (const auto& [name, data] : cells) QCOMPARE(Cell(Child(window.Model(), l20, name), ColumnData), QString(data));
  // Child's invalid index shows that VKBUR has no node under the delivery header.
  QVERIFY(!Child(window.Model(), l20, "VKBUR").isValid());
}

void TestMainWindow::processEmptyFields_data() {
  QTest::addColumn<bool>("processEmpty");
  QTest::addColumn<QStringList>("fieldnums");
  QTest::addColumn<QStringList>("data");
  // E2EDT13001: QUALF, VSTZW (blank), VSTZW_BEZ, NTANF, then blank fields.
  QTest::newRow("off: blank fields left out, numbers keep their gaps")
      << false << QStringList{"0", "1", "2", "3", "4", "5", "6", "8", "9"}
      << QStringList{"E2EDT13001", "800", "0000000000004711", "000002", "000000", "02", "006", "Loading", "20140304"};
  // With the box checked, all 24 fields of E2EDT13001 get a node, numbered 0 to 23.
  QStringList all;
  for (int i = 0; i < 24; ++i) all << QString::number(i);
  QStringList data{"E2EDT13001", "800", "0000000000004711", "000002",  "000000", "02",
                   "006",        kNone, "Loading",          "20140304"};
  while (data.size() < 24) data << kNone;
  QTest::newRow("on: every field, blank ones without value") << true << all << data;
}

void TestMainWindow::processEmptyFields() {
  QFETCH(bool, processEmpty);
  QFETCH(QStringList, fieldnums);
  QFETCH(QStringList, data);
  TScratch scratch;
  const QString file = scratch.WriteLines(QStringLiteral("delivery.txt"), DeliveryLines());
  TWindow window;
  // The checkbox is found by object name and set before the read, which takes its state when it
  // runs.
  window.form.findChild<QCheckBox*>(QStringLiteral("chkProcessEmpty"))->setChecked(processEmpty);
  window.Read(file);
  // Row 2 of the document is E2EDT13001.
  const QModelIndex t13 = window.Model()->index(2, 0, window.Doc(0));
  QCOMPARE(Column(window.Model(), t13, ColumnFieldnum), fieldnums);
  QCOMPARE(Column(window.Model(), t13, ColumnData), data);
}

void TestMainWindow::controlRecordCaptions_data() {
  QTest::addColumn<QString>("idoctyp");
  QTest::addColumn<QString>("mestyp");
  QTest::addColumn<QString>("cimtyp");
  QTest::addColumn<QString>("caption");
  QTest::newRow("no extension") << "DELVRY03"
                                << "DESADV"
                                << ""
                                << "EDI_DC40 [DELVRY03.DESADV]";
  QTest::newRow("extension") << "DELVRY03"
                             << "DESADV"
                             << "ZDELVRY03"
                             << "EDI_DC40 [DELVRY03.DESADV.ZDELVRY03]";
  // Blanks around the type names are trimmed away.
  QTest::newRow("blanks around the types") << "  DELVRY03"
                                           << " DESADV"
                                           << "   ZDELVRY03"
                                           << "EDI_DC40 [DELVRY03.DESADV.ZDELVRY03]";
  // An extension of blanks only drops the third part together with its dot.
  QTest::newRow("blank extension") << "ORDERS05"
                                   << "ORDERS"
                                   << "     "
                                   << "EDI_DC40 [ORDERS05.ORDERS]";
}

void TestMainWindow::controlRecordCaptions() {
  QFETCH(QString, idoctyp);
  QFETCH(QString, mestyp);
  QFETCH(QString, cimtyp);
  QFETCH(QString, caption);
  TScratch scratch;
  // DOCNUM "0000000000000001" shows as 1.
  const std::string control =
      ControlLine("0000000000000001", idoctyp.toStdString(), mestyp.toStdString(), cimtyp.toStdString());
  // Two IDocs in one file: every EDI_DC40 is a control record, wherever it stands.
  const QString file = scratch.WriteLines(QStringLiteral("two.txt"), {control, DataLine("E2EDL18", "000001", "QUA"),
                                                                      control, DataLine("E2EDL18", "000001", "QUA")});
  TWindow window;
  window.Read(file);
  QCOMPARE(Column(window.Model(), window.Doc(0), ColumnNames), (QStringList{caption, "E2EDL18", caption, "E2EDL18"}));
  // The control records show DOCNUM 1 and the segments show SEGNUM 1.
  QCOMPARE(Column(window.Model(), window.Doc(0), ColumnData), (QStringList{"1", "1", "1", "1"}));
}

void TestMainWindow::controlRecordDateAndTime_data() {
  QTest::addColumn<QString>("credat");
  QTest::addColumn<QString>("cretim");
  QTest::addColumn<QStringList>("data");  // CREDAT, CRETIM; "absent" when there is no node
  QTest::newRow("date and time") << "20140301"
                                 << "120500" << QStringList{"01.03.2014", "12:05:00"};
  // An all-zero date has no value, but an all-zero time reads as midnight.
  QTest::newRow("zeros: no date, midnight") << "00000000"
                                            << "000000" << QStringList{kNone, "00:00:00"};
  // Shown as read (and marked), never dropped.
  QTest::newRow("no such day, no such hour") << "20140229"
                                             << "240000" << QStringList{"20140229", "240000"};
  // Blank fields get no node at all, since empty fields are not processed by default.
  QTest::newRow("blank: no nodes") << ""
                                   << "" << QStringList{"absent", "absent"};
}

void TestMainWindow::controlRecordDateAndTime() {
  QFETCH(QString, credat);
  QFETCH(QString, cretim);
  QFETCH(QStringList, data);
  TScratch scratch;
  const QString file =
      scratch.WriteLines(QStringLiteral("c.txt"),
                         {ControlLine("1", "DELVRY03", "DESADV", "", credat.toStdString(), cretim.toStdString())});
  TWindow window;
  window.Read(file);
  const QModelIndex control = window.Model()->index(0, 0, window.Doc(0));
  QStringList cells;
  // "absent" marks a missing node, so it stays apart from kNone, which marks a node without a
  // value.
  for (const char* name : {"CREDAT", "CRETIM"}) {
    const QModelIndex field = Child(window.Model(), control, QString::fromLatin1(name));
    cells << (field.isValid() ? Cell(field, ColumnData) : QStringLiteral("absent"));
  }
  QCOMPARE(cells, data);
}

void TestMainWindow::nonNumericSegnumIsShownAsReadAndEveryRecordIsBuilt() {
  TScratch scratch;
  std::vector<std::string> lines = DeliveryLines();
  // A SEGNUM with a letter must neither raise a message nor stop the records after it.
  lines.push_back(DataLine("E2EDL18", "00X004", "QUA"));
  lines.push_back(DataLine("E2EDL18", "000005", "QUA"));
  const QString file = scratch.WriteLines(QStringLiteral("bad.txt"), lines);
  TWindow window;
  window.form.show();
  // Made after show, so only messages from the read count, and there must be none.
  TModalWatcher watcher;
  window.Read(file);
  QVERIFY2(watcher.texts.isEmpty(), qPrintable(watcher.texts.join(QStringLiteral(" | "))));
  QCOMPARE(Column(window.Model(), window.Doc(0), ColumnNames),
           (QStringList{"EDI_DC40 [DELVRY03.DESADV]", "E2EDL20002", "E2EDT13001", "E2EDL18", "E2EDL18"}));
  // The segment without a number has no number cell; its SEGNUM field (a
  // text field) shows the text as read.
  QCOMPARE(Column(window.Model(), window.Doc(0), ColumnData), (QStringList{"3000000000", "1", "2", kNone, "5"}));
  // Row 3 is the first E2EDL18.
  const QModelIndex segnum =
      Child(window.Model(), window.Model()->index(3, 0, window.Doc(0)), QStringLiteral("SEGNUM"));
  QCOMPARE(Cell(segnum, ColumnData), QStringLiteral("00X004"));
  QVERIFY(window.form.ProgressBar()->isHidden());
  QVERIFY(window.form.ReadButton()->isEnabled());
  // Even with the bad SEGNUM, the read ends in the idle state.
  QVERIFY(!window.form.ReadRunning());
}

void TestMainWindow::realFileWithItsStructureFile() {
  const QString realdata = QStringLiteral(VARNEL_SAPIDOC_DIR);
  TScratch scratch;
  // A [Files] entry names a structure file. The window counts the files and shows "1 PAR".
  scratch.WriteSettings("[Files]\nParFile1=" + (realdata + "/ORDERS01.par").toStdString() + "\n");
  // The IDoc file is read during construction, using the structure file from the settings.
  TWindow window(realdata + "/ORDERS.idoc");
  QCOMPARE(window.form.ParFilesLabel()->text(), QStringLiteral("1 PAR"));
  QCOMPARE(window.Model()->rowCount(), 1);
  const QModelIndex doc = window.Doc(0);
  // The control record plus 20 segments.
  QCOMPARE(window.Model()->rowCount(doc), 21);
  const QStringList names = Column(window.Model(), doc, ColumnNames);
  QCOMPARE(names.first(), QStringLiteral("EDI_DC40 [ORDERS01.ORDERS]"));
  QCOMPARE(names.mid(1, 3), (QStringList{"E2EDK01005", "E2EDK14", "E2EDK14"}));
  // DOCNUM is blank in this file.
  QCOMPARE(Column(window.Model(), doc, ColumnData).mid(0, 4), (QStringList{"0", "1", "2", "3"}));
  const QModelIndex k01 = window.Model()->index(1, 0, doc);
  const QModelIndex curcy = Child(window.Model(), k01, QStringLiteral("CURCY"));
  QVERIFY(curcy.isValid());
  QCOMPARE(Cell(curcy, ColumnData), QStringLiteral("EUR"));
  // The field number and Info come from the structure file's definition of E2EDK01005.
  QCOMPARE(Cell(curcy, ColumnFieldnum), QStringLiteral("8"));
  QCOMPARE(Cell(curcy, ColumnInfo), QStringLiteral("E2EDK01005"));
}

void TestMainWindow::codePages_data() {
  QTest::addColumn<QString>("settings");
  QTest::addColumn<QByteArray>("value");  // bytes of VBELN in the file
  QTest::addColumn<QString>("shown");
  // In each row name the first code page belongs to CodePage.Output and the file's bytes, the
  // second to CodePage.Input.
  QTest::newRow("850 file, 1252 inside") << "CodePage.Input=1252\nCodePage.Output=850\n"
                                         << QByteArray("M\x81ller") << QString::fromUtf8("Müller");
  QTest::newRow("1251 throughout") << "CodePage.Input=1251\nCodePage.Output=1251\n"
                                   << QByteArray("\xcf\xf0\xe8\xe2\xe5\xf2") << QString::fromUtf8("Привет");
  QTest::newRow("866 file, 1251 inside") << "CodePage.Input=1251\nCodePage.Output=866\n"
                                         << QByteArray("\x8f\xe0\xa8\xa2\xa5\xe2") << QString::fromUtf8("Привет");
  QTest::newRow("1252 file, UTF-8 inside") << "CodePage.Input=65001\nCodePage.Output=1252\n"
                                           << QByteArray("M\xfcller") << QString::fromUtf8("Müller");
}

void TestMainWindow::codePages() {
  QFETCH(QString, settings);
  QFETCH(QByteArray, value);
  QFETCH(QString, shown);
  TScratch scratch;
  // The code pages go under [Config].
  scratch.WriteSettings("[Config]\n" + settings.toStdString());
  const QString file = scratch.WriteLines(QStringLiteral("cp.txt"),
                                          {ControlLine("1"), DataLine("E2EDL20002", "000001", value.toStdString())});
  TWindow window;
  window.Read(file);
  // Row 1 of the document is E2EDL20002.
  const QModelIndex vbeln = Child(window.Model(), window.Model()->index(1, 0, window.Doc(0)), QStringLiteral("VBELN"));
  QCOMPARE(Cell(vbeln, ColumnData), shown);
}

// ------------------------------------------------------------------ progress

void TestMainWindow::progressThrottling_data() {
  // total is the size reported to the bar, calls is how many steps follow, updates is how many
  // valueChanged signals they must cause, and last is the bar's final value.
  QTest::addColumn<qint64>("total");
  QTest::addColumn<int>("calls");
  QTest::addColumn<int>("updates");
  QTest::addColumn<int>("last");
  // The rows agree with one update per total/200 units, at least one unit. For 1000 that is every
  // 5 units: 200 moves, ending at 1000. For 150 it is every unit, and for 6 billion it is 30
  // million, which is every second call of 15 million.
  QTest::newRow("1000: every fifth step") << qint64(1000) << 1000 << 200 << 1000;
  QTest::newRow("150: every step") << qint64(150) << 150 << 150 << 150;
  // A file that cannot be opened reports a total of -1: the step is 0.
  QTest::newRow("file that cannot be opened") << qint64(-1) << 3 << 3 << 0;
  QTest::newRow("beyond 32 bits, scaled") << qint64(6'000'000'000) << 400 << 200 << 0;
}

void TestMainWindow::progressThrottling() {
  QFETCH(qint64, total);
  QFETCH(int, calls);
  QFETCH(int, updates);
  QFETCH(int, last);
  TScratch scratch;
  TWindow window;
  // A big total is reported in big steps: 400 steps of 15 million make 6 billion.
  const qint64 step = total > INT_MAX ? 15'000'000 : 1;
  // The -1 first argument with a total starts the bar. The later calls pass a step and a total of
  // 0.
  window.form.IDocFileProgress(-1, total);
  // The spy is attached after the start call, so resetting the bar is not counted.
  QSignalSpy moves(window.form.ProgressBar(), &QProgressBar::valueChanged);
  for (int i = 0; i < calls; ++i) window.form.IDocFileProgress(step, 0);
  QCOMPARE(moves.size(), updates);
  // A QProgressBar holds int values, so a total beyond INT_MAX is scaled. Only the end at the
  // maximum is checked.
  if (total > INT_MAX) {
    QCOMPARE(window.form.ProgressBar()->value(), window.form.ProgressBar()->maximum());
  } else if (total > 0) {
    QCOMPARE(window.form.ProgressBar()->value(), last);
  }
}

void TestMainWindow::progressOfReadingAndBuilding() {
  TScratch scratch;
  std::vector<std::string> lines = DeliveryLines();
  // 300 extra segments make the read long enough to report progress many times.
  for (int i = 0; i < 300; ++i) lines.push_back(DataLine("E2EDL18", "000004", "QUA"));
  const QString file = scratch.WriteLines(QStringLiteral("long.txt"), lines);
  TWindow window;
  window.form.show();
  // The bar shows from the read's first report, not only once it has run a while.
  window.form.LongCommandRunner()->SetShowDelay(0);
  // Each move of the bar forward: its end colour and its maximum, which tell the phase.
  QStringList phases;
  // Runs on every move of the bar during the read. Moves to 0 or below come from resets and are
  // skipped.
  QObject::connect(window.form.ProgressBar(), &QProgressBar::valueChanged, &window.form, [&](int value) {
    if (value <= 0) return;
    QVERIFY(window.form.ProgressBar()->isVisible());
    // While the read runs, the bar is visible and Read is disabled.
    QVERIFY(!window.form.ReadButton()->isEnabled());
    const QString phase =
        window.form.ProgressBar()->EndColor().name() + " " + QString::number(window.form.ProgressBar()->maximum());
    // Consecutive equal phases are merged, so the list holds one entry per phase.
    if (phases.isEmpty() || phases.last() != phase) phases << phase;
  });
  window.Read(file);
  // The bar's maximum is the file size in bytes.
  const qint64 size = QFileInfo(file).size();
  // The tree is built while the file is read: one phase, counted in bytes.
  QCOMPARE(phases, (QStringList{"#000080 " + QString::number(size)}));
  QVERIFY(window.form.ProgressBar()->isHidden());
  // After the read the bar is hidden and back at its minimum.
  QCOMPARE(window.form.ProgressBar()->value(), window.form.ProgressBar()->minimum());
  QVERIFY(window.form.ReadButton()->isEnabled());
}

void TestMainWindow::commandsThatWouldDisturbARunningReadAreRefused() {
  TScratch scratch;
  const QString file = scratch.WriteLines(QStringLiteral("delivery.txt"), DeliveryLines());
  TWindow window;
  window.form.show();
  // The address of the set before the read, compared afterwards to prove that the set was not
  // replaced.
  const TIDoc* definitions = window.form.DefinitionSet();
  QStringList refusals;
  int nestedReads = 0;
  // Progress lets events in while the read runs; commands arriving then
  // must leave the definition set and the read alone.
  QObject::connect(window.form.ProgressBar(), &QProgressBar::valueChanged, &window.form, [&] {
    // Acts only once, on the first move during the read. If BuildDefinitionSet did not throw,
    // refusals would stay empty, the lambda would run again on each move, and nestedReads would
    // exceed 1.
    if (!window.form.ReadRunning() || !refusals.isEmpty()) return;
    try {
      // Rebuilding the set during a read must throw an EVarnelError whose text says the file is
      // "being read".
      window.form.BuildDefinitionSet();
    } catch (const EVarnelError& error) {
      refusals << QString::fromUtf8(error.what());
    }
    ++nestedReads;
    // A Read command nested inside the running read must not start a second read: only one
    // document may result.
    window.form.btnReadClick();
  });
  window.Read(file);
  QCOMPARE(refusals.size(), 1);
  QVERIFY(refusals[0].contains(QStringLiteral("being read")));
  QCOMPARE(nestedReads, 1);
  QCOMPARE(window.form.DefinitionSet(), definitions);
  QCOMPARE(window.Model()->rowCount(), 1);
  QCOMPARE(window.Model()->rowCount(window.Doc(0)), 3);
  // Afterwards the set may be rebuilt again.
  window.form.BuildDefinitionSet();
  QVERIFY(window.form.DefinitionSet() != nullptr);
}

// ------------------------------------------------------------------ layout and status bar

void TestMainWindow::tabOrder() {
  TScratch scratch;
  TWindow window;
  window.form.show();
  // Tab moves focus only within the active window.
  QVERIFY(QTest::qWaitForWindowActive(&window.form));
  window.form.FileNameBox()->setFocus();
  QStringList order{QApplication::focusWidget()->objectName()};
  // Three Tab presses from the file name box visit the next three widgets by object name.
  for (int i = 0; i < 3; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    order << QApplication::focusWidget()->objectName();
  }
  QCOMPARE(order, (QStringList{"EditFileName", "chkProcessEmpty", "btnRead", "TreeList"}));
}

void TestMainWindow::columnWidths_data() {
  QTest::addColumn<int>("clientWidth");
  QTest::addColumn<int>("namesWidth");
  // The window's smallest width less 8.
  QTest::newRow("smallest window") << 380 - 8 << 91;
  QTest::newRow("design size") << 492 << 182;
  QTest::newRow("wide") << 700 << 273;
}

void TestMainWindow::columnWidths() {
  QFETCH(int, clientWidth);
  QFETCH(int, namesWidth);
  TScratch scratch;
  TWindow window;
  window.form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window.form));
  // Height 508 throughout. Only the width varies.
  window.form.resize(clientWidth, 508);
  // QTRY_COMPARE waits, because the window system may apply the resize later.
  QTRY_COMPARE(window.form.width(), clientWidth);
  QTRY_COMPARE(window.form.Tree()->width(), clientWidth - 16);
  QCOMPARE(window.form.Tree()->columnWidth(ColumnNames), namesWidth);
  // The Data column takes the rest of the viewport, less 4 pixels.
  QCOMPARE(window.form.Tree()->columnWidth(ColumnData), window.form.Tree()->viewport()->width() - namesWidth - 4);
  QVERIFY(window.form.Tree()->isColumnHidden(ColumnInfo));
  QVERIFY(window.form.Tree()->isColumnHidden(ColumnFieldnum));
  // The progress bar follows the right edge.
  QCOMPARE(window.form.ProgressBar()->geometry().right(), clientWidth - 8 - 1);
}

void TestMainWindow::statusIndicatorAndTreeFont_data() {
  QTest::addColumn<QString>("settings");
  QTest::addColumn<QString>("caption");
  QTest::addColumn<QString>("hint");
  QTest::addColumn<QString>("fontName");
  QTest::addColumn<int>("fontSize");
  QTest::addColumn<int>("charset");
  const QString realdata = QStringLiteral(VARNEL_SAPIDOC_DIR);
  // With no settings file the indicator shows "Auto", and the tree font is Ms Sans Serif, size 8,
  // charset 1.
  QTest::newRow("no settings file") << QString() << "Auto"
                                    << "Using internal structure definitions"
                                    << "Ms Sans Serif" << 8 << 1;
  // Font entries under [Config] set the tree font. Two structure files give "2 PAR" and a hint
  // that lists both.
  QTest::newRow("two structure files")
      << "[Config]\nFont.Name=DejaVu Sans\nFont.Size=11\nFont.Charset=204\n[Files]\nParFile1=" + realdata +
             "/ORDERS01.par\nParFile2=" + realdata + "/ORDERS05.par\n"
      << "2 PAR"
      << "Using definitions from files:\r\r" + realdata + "/ORDERS01.par\r\n" + realdata + "/ORDERS05.par\r\n"
      << "DejaVu Sans" << 11 << 204;
}

void TestMainWindow::statusIndicatorAndTreeFont() {
  QFETCH(QString, settings);
  QFETCH(QString, caption);
  QFETCH(QString, hint);
  QFETCH(QString, fontName);
  QFETCH(int, fontSize);
  QFETCH(int, charset);
  TScratch scratch;
  // With no settings text, no settings file is written at all.
  if (!settings.isEmpty()) scratch.WriteSettings(settings.toStdString());
  TModalWatcher watcher;
  TWindow window;
  // Start-up must show no message.
  QCOMPARE(watcher.texts, QStringList());
  QCOMPARE(window.form.ParFilesLabel()->text(), caption);
  QCOMPARE(window.form.ParFilesHint(), hint);
  // The tooltip is the hint with CR LF and lone CR turned into LF and the ends trimmed, so "\r\r"
  // becomes a blank line.
  QCOMPARE(window.form.ParFilesLabel()->toolTip(), QString(hint).replace("\r\n", "\n").replace('\r', '\n').trimmed());
  // isVisibleTo works while the form itself is not shown.
  QVERIFY(window.form.findChild<QFrame*>(QStringLiteral("pnlParFiles"))->isVisibleTo(&window.form));
  QCOMPARE(QString::fromStdString(window.form.TreeFont().Name), fontName);
  QCOMPARE(window.form.TreeFont().Size, fontSize);
  QCOMPARE(window.form.TreeFont().Charset, charset);
  // Font.Size reaches the tree's actual point size.
  QCOMPARE(window.form.Tree()->font().pointSize(), fontSize);
  QVERIFY(window.form.ProgressBar()->isHidden());
}

void TestMainWindow::startUpErrorSkipsTheRemainingSteps() {
  TScratch scratch;
  const QString bad =
      scratch.Write(QStringLiteral("bad.par"), "BEGIN_SEGMENT Z1_NAME_LONGER_THAN_THIRTY_CHARS\nLENGTH 1\n");
  scratch.WriteSettings("[Files]\nParFile1=" + bad.toStdString() + "\n");
  const QString file = scratch.WriteLines(QStringLiteral("delivery.txt"), DeliveryLines());
  TModalWatcher watcher;
  // The parse error arises while the window is constructed.
  TWindow window(file);
  QCOMPARE(watcher.texts.size(), 1);
  // The message names the file and a line.
  QVERIFY2(watcher.texts[0].startsWith("Parsing Error. File " + bad + " line "), qPrintable(watcher.texts[0]));
  // The command-line file was not read, and the indicator kept its caption.
  QCOMPARE(window.Model()->rowCount(), 0);
  // The error leaves the indicator at "Auto" instead of "1 PAR".
  QCOMPARE(window.form.ParFilesLabel()->text(), QStringLiteral("Auto"));
  QVERIFY(window.form.ProgressBar()->isHidden());
  // Reading goes on with the set as far as it was read. That set defines no
  // control record, so EDI_DC40 gets a generic definition, and its caption's
  // lookup fails naming record and field; the node stays.
  window.form.show();
  window.Read(file);
  QCOMPARE(watcher.texts.size(), 2);
  // The second message concerns the field the caption needs, and informativeTexts at the same
  // index names the file and the record.
  QCOMPARE(watcher.texts[1], QStringLiteral("Field EDI_DC40->CIMTYP not found"));
  QCOMPARE(watcher.informativeTexts[1], "File " + file + ", record 1 (EDI_DC40)");
  QCOMPARE(window.Model()->rowCount(), 1);
  // The control record node stays, but with no Names value.
  QCOMPARE(Column(window.Model(), window.Doc(0), ColumnNames), QStringList{kNone});
  // The read ended there: what was built must not be saved over the file.
  QVERIFY(!window.Model()->DocumentNodes(window.Doc(0)).Complete());
  QVERIFY(window.form.ReadButton()->isEnabled());
}

void TestMainWindow::fileDialogFillsTheBoxAndReadsNothing() {
  TScratch scratch;
  const QString file = scratch.WriteLines(QStringLiteral("pick.txt"), DeliveryLines());
  TWindow window;
  window.form.show();
  QVERIFY(QTest::qWaitForWindowActive(&window.form));
  window.form.FileNameBox()->setFocus();
  // Given the path, the watcher answers the file dialog with it and counts each dialog opened.
  TModalWatcher watcher(file);
  // F4 in the file name box opens the file dialog.
  QTest::keyClick(window.form.FileNameBox(), Qt::Key_F4);
  QCOMPARE(watcher.fileDialogs, 1);
  // The chosen path goes into the box with native separators, and nothing is read.
  QCOMPARE(window.form.FileNameBox()->text(), QDir::toNativeSeparators(file));
  QCOMPARE(window.Model()->rowCount(), 0);
  // The dialog is found by object name after use, so it outlives the call.
  QCOMPARE(window.form.findChild<QFileDialog*>(QStringLiteral("FileOpenDialog"))->windowTitle(),
           QStringLiteral("Select IDoc"));
  QCOMPARE(window.form.findChild<QFileDialog*>(QStringLiteral("FileOpenDialog"))->nameFilters(),
           (QStringList{QStringLiteral("Text files (*.txt)"), QStringLiteral("All files (*)")}));
}

void TestMainWindow::helpLinkOnDoubleClick() {
  TScratch scratch;
  TWindow window;
  window.form.show();
  // No address to write to: the status bar's link opens the help.
  QCOMPARE(window.form.findChild<QLabel*>(QStringLiteral("lblEMail"))->text(), QStringLiteral("Help"));
  TUrlCatcher catcher;
  // Any mailto URL the link opened would land in catcher.urls instead of a mail program.
  QDesktopServices::setUrlHandler(QStringLiteral("mailto"), &catcher, "Open");
  QStringList shown;
  {
    TModalWatcher watcher;
    QTest::mouseDClick(window.form.findChild<QLabel*>(QStringLiteral("lblEMail")), Qt::LeftButton);
    shown = watcher.texts;
  }
  // QDesktopServices keeps the handler registered globally, so it is removed before catcher goes
  // out of scope.
  QDesktopServices::unsetUrlHandler(QStringLiteral("mailto"));
  // The link opened no mail URL, but showed one message: the help text with its key list.
  QCOMPARE(catcher.urls.size(), 0);
  QCOMPARE(shown.size(), 1);
  QVERIFY2(shown[0].contains(QStringLiteral("F2 or Enter")) && shown[0].contains(QStringLiteral("Esc (editing)")),
           qPrintable(shown[0]));
}

// ------------------------------------------------------------------ files of Unicode systems

void TestMainWindow::unicodeSystemFiles_data() {
  QTest::addColumn<QString>("file");
  QTest::addColumn<QString>("par");
  QTest::addColumn<QString>("codePages");
  QTest::addColumn<QString>("firstCaption");
  QTest::addColumn<QString>("cellWanted");  // a value some field must show
  QTest::addColumn<bool>("utf8Notice");
  // Files shared at VARNEL_REALDATA_DIR. The test skips when they are absent.
  const QString real = QStringLiteral(VARNEL_REALDATA_DIR);
  const QString invoice = real + "/rs-wwidocs/out_IDOC0000002382843157.txt";
  const QString invoicePar = real + "/go-idoc2txt/_-rb04_-yp3_invoic02_xml.par";
  QTest::newRow("UTF-8 file read as UTF-8")
      << invoice << invoicePar << "CodePage.Output=65001\n"
      << "EDI_DC40 [INVOIC02.INVOIC./RB04/YP3_INVOIC02_XML]" << QString::fromUtf8("Toluca México") << false;
  // The default IDoc code page finds the file to be UTF-8 and says so.
  QTest::newRow("UTF-8 file found with the default code page")
      << invoice << invoicePar << QString() << "EDI_DC40 [INVOIC02.INVOIC./RB04/YP3_INVOIC02_XML]"
      << QString::fromUtf8("Toluca México") << true;
  // Read as code page 1252, each two-byte UTF-8 character shows as two characters, and the notice
  // still mentions UTF-8.
  QTest::newRow("UTF-8 file read byte by byte")
      << invoice << invoicePar << "CodePage.Output=1252\n"
      << "EDI_DC40 [INVOIC02.INVOIC./RB04/YP3_INVOIC02_XML]" << QString::fromUtf8("Toluca MÃ©xico") << true;
  // A file whose control record is EDI_DC40_U still gets the EDI_DC40 caption, and some control
  // field shows the name EDI_DC40_U.
  QTest::newRow("control record EDI_DC40_U") << real + "/odoo-edi/chocolate.txt" << real + "/odoo-edi/matmas01.par"
                                             << QString() << "EDI_DC40 [MATMAS01.MATMAS]"
                                             << "EDI_DC40_U" << false;
}

void TestMainWindow::unicodeSystemFiles() {
  QFETCH(QString, file);
  QFETCH(QString, par);
  QFETCH(QString, codePages);
  QFETCH(QString, firstCaption);
  QFETCH(QString, cellWanted);
  QFETCH(bool, utf8Notice);
  // Skips, instead of failing, on machines without the shared files.
  if (!QFile::exists(file) || !QFile::exists(par)) QSKIP("the shared real-world files are not present");
  TScratch scratch;
  // Each codePages value ends in a newline, or is empty, so [Files] always starts its own line.
  scratch.WriteSettings("[Config]\n" + codePages.toStdString() + "[Files]\nParFile1=" + par.toStdString() + "\n");
  TWindow window(file);
  QCOMPARE(window.Model()->rowCount(), 1);
  const QModelIndex doc = window.Doc(0);
  QCOMPARE(Column(window.Model(), doc, ColumnNames).first(), firstCaption);
  bool found = false;
  // Searches the Data cells under each top-level node and stops at the first one that holds the
  // wanted value.
  for (int r = 0; r < window.Model()->rowCount(doc) && !found; ++r)
    found = Column(window.Model(), window.Model()->index(r, 0, doc), ColumnData).contains(cellWanted);
  QVERIFY2(found, qPrintable(cellWanted));
  // The notice label mentions UTF-8 exactly in the rows that expect it.
  QCOMPARE(window.form.NoticeLabel()->text().contains(QStringLiteral("UTF-8")), utf8Notice);
}

int main(int argc, char** argv) {
  // The application object must exist before any widget is made.
  TVarnelApplication app(argc, argv);
  // Cells are checked in a locale with a decimal comma and a two-digit short year.
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  TestMainWindow test;
  // Runs every private slot of TestMainWindow with the command-line options that QtTest accepts.
  return QTest::qExec(&test, argc, argv);
}

#include "mainwindow_test.moc"
