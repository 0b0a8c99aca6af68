// The tree model on its own: what it keeps of a document once the document is
// gone (values, and the bytes each record was read from), and indexes that stay
// right while documents are added in front.
#include <QAbstractItemModelTester>
#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QStyle>
#include <QPersistentModelIndex>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>
#include <QTreeView>

#include <QFile>

#include <memory>

#include "application.h"
#include "guitestutil.h"
#include "hierarchy.h"
#include "idoctreemodel.h"
#include "idoctreeview.h"
#include "sapdata.h"
#include "sapdef.h"
#include "syntaxcheck.h"

using namespace varnel;
using namespace varnel::test;

namespace {

// A document built field by field, as saving builds one: its values live in
// the field objects, not in a record text.
std::unique_ptr<TIDoc> BuiltDocument(const std::string& orgid) {
  auto doc = TIDoc::Create();
  auto record = std::make_unique<TIDocRecord>("E2EDK14", true);
  record->AddField(std::make_unique<TIDocField>("QUALF", 3));
  record->AddField(std::make_unique<TIDocField>("ORGID", 35));
  record->Fields(3).SetValue("000007");
  record->Fields(6).SetValue("014");
  record->Fields(7).SetValue(orgid);
  doc->AddRecord(std::move(record));
  return doc;
}

QString Text(const QModelIndex& index, int column) {
  return index.siblingAtColumn(column).data(Qt::EditRole).toString();
}

// Every cell below `node` (field nodes made as expanding makes them): texts,
// values, colours and hints, one line per node.
void DumpNodes(QAbstractItemModel* model, const QModelIndex& node, int depth, QStringList& out) {
  if (model->canFetchMore(node)) model->fetchMore(node);
  for (int row = 0; row < model->rowCount(node); ++row) {
    const QModelIndex child = model->index(row, 0, node);
    QString line = QString(depth, QLatin1Char(' '));
    for (int column = 0; column < model->columnCount(node); ++column) {
      const QModelIndex cell = child.siblingAtColumn(column);
      for (int role : {int(Qt::DisplayRole), int(Qt::EditRole), int(Qt::ForegroundRole), int(Qt::ToolTipRole)})
        line += QLatin1Char('|') + cell.data(role).toString();
    }
    out << line;
    DumpNodes(model, child, depth + 1, out);
  }
}

}  // namespace

class TestTreeModel : public QObject {
  Q_OBJECT

 private slots:
  void valuesOutliveTheDocument();
  void indexesFollowTheirNodesWhenDocumentsAreAdded();
  void emptyDocumentAndDelimiters();
  void bytesReadAreKept_data();
  void bytesReadAreKept();
  void editsStayWithTheirFields();
  void hierarchyOfAFileOfManyIDocs();
  void readCommandBuildsWhatADocumentGives_data();
  void readCommandBuildsWhatADocumentGives();
  void aRunOfSegmentsGoesAndComesBackAsOneChange_data();
  void aRunOfSegmentsGoesAndComesBackAsOneChange();
  void theFocusLeavesRemovedRowsAsInAnyTreeView_data();
  void theFocusLeavesRemovedRowsAsInAnyTreeView();
  void checkMarksGatherEachRowsFindings();
};

void TestTreeModel::valuesOutliveTheDocument() {
  TScratch scratch;
  TfrmMain window;
  QAbstractItemModelTester tester(window.Model(), QAbstractItemModelTester::FailureReportingMode::QtTest);

  // Values held in field objects: the tree keeps its own copy.
  auto built = BuiltDocument("Organisation");
  window.AddIDocToTree(*built, QStringLiteral("built"));
  built->Records(0).Fields(7).SetValue("Changed afterwards");
  built.reset();

  // Values read from a file: the tree keeps the document's record texts.
  const QString file = scratch.WriteLines(QStringLiteral("read.txt"),
                                          {ControlLine("42"), DataLine("E2EDK14", "000001", "015Purchasing")});
  std::unique_ptr<TIDoc> read = window.DefinitionSet()->ReadIDocFile(file.toStdString());
  window.AddIDocToTree(*read, file);
  read.reset();

  const TIDocTreeModel* model = window.Model();
  const QModelIndex builtSeg = model->index(0, 0, model->index(1, 0));
  QCOMPARE(Text(builtSeg, ColumnData), QStringLiteral("7"));
  QCOMPARE(model->rowCount(builtSeg), 4);  // SEGNAM, SEGNUM, QUALF, ORGID; the blank ones are left out
  QCOMPARE(Text(model->index(3, 0, builtSeg), ColumnNames), QStringLiteral("ORGID"));
  QCOMPARE(Text(model->index(3, 0, builtSeg), ColumnData), QStringLiteral("Organisation"));

  const QModelIndex readSeg = model->index(1, 0, model->index(0, 0));
  QCOMPARE(Text(readSeg, ColumnNames), QStringLiteral("E2EDK14"));
  QCOMPARE(Text(model->index(readSeg.model()->rowCount(readSeg) - 1, 0, readSeg), ColumnData),
           QStringLiteral("Purchasing"));

  // A field cut from its record's text knows its definition's shape; one of
  // a record built field by field does not (its definition is asked by name).
  const auto shape = model->FieldShape(model->index(readSeg.model()->rowCount(readSeg) - 1, 0, readSeg));
  QVERIFY(shape);
  QCOMPARE(shape->Kind, fkText);
  QCOMPARE(shape->Length, 35);
  QVERIFY(!model->FieldShape(model->index(3, 0, builtSeg)));
  QVERIFY(!model->FieldShape(readSeg));
  const QModelIndex control = model->index(0, 0, model->index(0, 0));
  std::optional<TIDocTreeModel::TFieldShape> credat;
  for (int row = 0; row < model->rowCount(control); ++row) {
    if (Text(model->index(row, 0, control), ColumnNames) == QStringLiteral("CREDAT"))
      credat = model->FieldShape(model->index(row, ColumnData, control));
  }
  QVERIFY(credat);
  QCOMPARE(credat->Kind, fkDate);
}

void TestTreeModel::indexesFollowTheirNodesWhenDocumentsAreAdded() {
  TScratch scratch;
  TfrmMain window;
  QAbstractItemModelTester tester(window.Model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
  window.Tree()->expandAll();
  const TIDocTreeModel* model = window.Model();

  window.AddIDocToTree(*BuiltDocument("First"), QStringLiteral("first"));
  const QPersistentModelIndex field = model->index(3, ColumnData, model->index(0, 0, model->index(0, 0)));
  QCOMPARE(field.data().toString(), QStringLiteral("First"));
  window.Tree()->expand(field.parent().parent());
  window.Tree()->expand(field.parent());

  for (const char* value : {"Second", "Third"}) {
    window.AddIDocToTree(*BuiltDocument(value), QString::fromLatin1(value));
  }
  QCOMPARE(model->rowCount(), 3);
  QCOMPARE(field.parent().parent().row(), 2);
  QCOMPARE(field.data().toString(), QStringLiteral("First"));
  QCOMPARE(model->NodeKind(field), TNodeKind::Field);
  QCOMPARE(model->NodeKind(field.parent()), TNodeKind::Segment);
  QCOMPARE(model->NodeKind(field.parent().parent()), TNodeKind::Document);
  QCOMPARE(Text(model->index(0, 0), ColumnNames), QStringLiteral("Third"));
  // The view kept the old document's nodes expanded.
  QVERIFY(window.Tree()->isExpanded(field.parent()));
  QVERIFY(!window.Tree()->isExpanded(model->index(0, 0)));
}

void TestTreeModel::emptyDocumentAndDelimiters() {
  TScratch scratch;
  TfrmMain window;
  QAbstractItemModelTester tester(window.Model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
  const TIDocTreeModel* model = window.Model();
  for (const char* delimiter : {"", "\n", "\r\n"}) {
    auto doc = TIDoc::Create();
    doc->SetDelimiter(delimiter);
    window.AddIDocToTree(*doc, QStringLiteral("empty"));
  }
  QCOMPARE(model->rowCount(), 3);
  const QString shown[] = {QStringLiteral("CR LF"), QStringLiteral("LF"), QString()};
  const bool hasValue[] = {true, true, false};
  for (int row = 0; row < 3; ++row) {
    const QModelIndex doc = model->index(row, ColumnData);
    QVERIFY(!model->hasChildren(doc.siblingAtColumn(0)));
    QCOMPARE(doc.data(Qt::DisplayRole).toString(), shown[row]);
    QCOMPARE(doc.data(Qt::EditRole).isValid(), hasValue[row]);
  }
}

// What a record gives a save of the bytes it was read from.
struct TRawBytes {
  bool has = false;
  std::string raw;
  int32_t padding = 0;
  TLineEnd end = TLineEnd::None;
  bool operator==(const TRawBytes&) const = default;
};

char* toString(const TRawBytes& bytes) {
  return QTest::toString(QStringLiteral("has %1, %2 bytes '%3', %4 blanks, line end %5")
                             .arg(bytes.has)
                             .arg(bytes.raw.size())
                             .arg(QString::fromLatin1(bytes.raw.substr(0, 80)))
                             .arg(bytes.padding)
                             .arg(static_cast<int>(bytes.end)));
}

TRawBytes RawOf(const TIDocRecord& record) {
  return {record.HasRaw(), std::string(record.RawText()), record.RawPadding(), record.LineEnd()};
}

TRawBytes RawOfSegment(const TIDocTreeModel& model, int seg) {
  TIDocRecord record("E2EDL20002", true);
  model.DocumentNodes(model.index(0, 0)).SetSegmentRaw(seg, record);
  return RawOf(record);
}

void TestTreeModel::bytesReadAreKept_data() {
  QTest::addColumn<QString>("settings");
  QTest::addColumn<QStringList>("values");  // VBELN of each data record, as bytes of the file
  QTest::addColumn<QString>("delimiter");
  // The blank fill after the last data record's text; one longer than a
  // record window is given to the record after the read.
  QTest::addColumn<int>("blanks");
  const QString convert = QStringLiteral("CodePage.Input=1252\nCodePage.Output=850\n");
  // In code page 850 0x81 is u with diaeresis, which is 0xFC in 1252.
  const QStringList mixed{QStringLiteral("M\x81ller"), QStringLiteral("Miller"), QStringLiteral("K\x81hn"),
                          QStringLiteral("Kuhn")};
  QTest::newRow("no conversion") << QString() << mixed << "\r\n" << 900;
  QTest::newRow("converted, some records other bytes") << convert << mixed << "\r\n" << 0;
  QTest::newRow("converted, LF, none other bytes")
      << convert << QStringList{QStringLiteral("Miller"), QStringLiteral("Kuhn")} << "\n"
      << 900;
  QTest::newRow("a fill longer than 65535 blanks") << QString() << mixed << "\r\n" << 70000;
  QTest::newRow("converted, a fill longer than 65535 blanks") << convert << mixed << "\n" << 70000;
}

void TestTreeModel::bytesReadAreKept() {
  // A save writes an unedited record as the bytes it was read from: the tree
  // keeps them for every segment, for a copy of it, and for one put back.
  QFETCH(QString, settings);
  QFETCH(QStringList, values);
  QFETCH(QString, delimiter);
  QFETCH(int, blanks);
  TScratch scratch;
  scratch.WriteSettings("[Config]\n" + settings.toStdString());
  std::string content = ControlLine("1") + delimiter.toStdString();
  for (int i = 0; i < values.size(); ++i) {
    const std::string segnum = QStringLiteral("%1").arg(i + 1, 6, 10, QLatin1Char('0')).toStdString();
    std::string line = DataLine("E2EDL20002", segnum, values[i].toLatin1().toStdString());
    if (i + 1 == values.size() && blanks <= 1000) {
      line = line.substr(0, line.find_last_not_of(' ') + 1) + std::string(static_cast<size_t>(blanks), ' ');
    }
    content += line + delimiter.toStdString();
  }
  const QString file = scratch.Write(QStringLiteral("in.txt"), content);
  TfrmMain window;
  QAbstractItemModelTester tester(window.Model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
  std::vector<TRawBytes> read;
  {
    std::unique_ptr<TIDoc> doc = window.DefinitionSet()->ReadIDocFile(file.toStdString());
    QCOMPARE(doc->Count(), static_cast<int>(values.size()) + 1);
    TIDocRecord& last = doc->Records(doc->Count() - 1);
    if (blanks > 1000) last.SetRaw(last.RawText(), blanks, last.LineEnd());
    for (int i = 0; i < doc->Count(); ++i) read.push_back(RawOf(doc->Records(i)));
    window.AddIDocToTree(*doc, file);
  }
  QCOMPARE(read.back().padding, blanks);
  TIDocTreeModel& model = *window.Model();
  for (int i = 0; i < static_cast<int>(read.size()); ++i) QCOMPARE(RawOfSegment(model, i), read[i]);

  // Copies of the first data record and of the last go to the end.
  const QModelIndex doc = model.index(0, 0);
  const int count = model.rowCount(doc);
  QVERIFY(model.DuplicateSegment(model.index(1, 0, doc), count).isValid());
  QVERIFY(model.DuplicateSegment(model.index(count - 1, 0, doc), count + 1).isValid());
  QCOMPARE(RawOfSegment(model, count), read[1]);
  QCOMPARE(RawOfSegment(model, count + 1), read.back());
  // A removed segment put back keeps its bytes; the others keep theirs meanwhile.
  TIDocTreeModel::TRemovedNodePtr removed = model.TakeNode(model.index(1, 0, doc));
  QVERIFY(removed);
  QCOMPARE(RawOfSegment(model, 1), read[2]);
  QVERIFY(model.RestoreNode(std::move(removed)).isValid());
  for (int i = 0; i < static_cast<int>(read.size()); ++i) QCOMPARE(RawOfSegment(model, i), read[i]);
  QCOMPARE(RawOfSegment(model, count), read[1]);
  // A segment made from its definition has no bytes read.
  QVERIFY(model.InsertSegment(doc, 1, window.DefinitionSet()->Records(0)).isValid());
  QCOMPARE(RawOfSegment(model, 1), TRawBytes{});
  QCOMPARE(RawOfSegment(model, 2), read[1]);
}

void TestTreeModel::editsStayWithTheirFields() {
  // A value given to a field stays with that field of that segment, with a
  // node or without, while nodes are made, taken out, put back and copied;
  // the save sees it once, where the field is.
  constexpr int kVbeln = 6, kBtgew = 17;
  TScratch scratch;
  std::string content = ControlLine("1") + "\n";
  for (const char* segnum : {"000001", "000002"}) content += DataLine("E2EDL20002", segnum, "0080001234") + "\n";
  const QString file = scratch.Write(QStringLiteral("in.txt"), content);
  TfrmMain window;
  window.AddIDocToTree(*window.DefinitionSet()->ReadIDocFile(file.toStdString()), file);
  TIDocTreeModel& model = *window.Model();
  const QPersistentModelIndex document = model.index(0, 0);
  const auto cell = [&model](const QModelIndex& seg, int fieldNum) {
    const int row = model.FieldRow(seg, fieldNum);
    return row < 0 ? QStringLiteral("(no node)")
                   : model.CellText(model.index(row, ColumnData, seg), ColumnData).value_or(QString());
  };
  const QString qty = model.Locale().toString(12.5);

  // BTGEW is blank: it gets its value before the segment's nodes are made.
  QPersistentModelIndex seg = model.SegmentIndex(document, 1);
  QVERIFY(!model.FieldsMade(seg));
  model.SetUnshownEdit(seg, kBtgew, QStringLiteral("12.5"));
  QCOMPARE(model.DocumentNodes(document).UnshownEdits(1).size(), size_t(1));
  // Made, the blank field has a node for its value, and the save sees it there.
  QCOMPARE(cell(seg, kBtgew), qty);
  QVERIFY(model.DocumentNodes(document).FieldEdited(1, model.FieldRow(seg, kBtgew)));
  QVERIFY(model.DocumentNodes(document).UnshownEdits(1).empty());

  // An edited node taken out takes its value along (the field is blank in a
  // save), and brings it back.
  const int vbeln = model.FieldRow(seg, kVbeln);
  QVERIFY(model.setData(model.index(vbeln, ColumnData, seg), QStringLiteral("4711")));
  TIDocTreeModel::TRemovedNodePtr field = model.TakeNode(model.index(vbeln, ColumnNames, seg));
  QVERIFY(field);
  QCOMPARE(cell(seg, kVbeln), QStringLiteral("(no node)"));
  QVERIFY(model.DocumentNodes(document).UnshownEdits(1).empty());
  QVERIFY(model.RestoreNode(std::move(field)).isValid());
  QCOMPARE(cell(seg, kVbeln), QStringLiteral("4711"));

  // A copy has the values; what the copy is given is its own.
  const QModelIndex copy = model.DuplicateSegment(seg, 3);
  QVERIFY(copy.isValid());
  QCOMPARE(cell(copy, kVbeln), QStringLiteral("4711"));
  QCOMPARE(cell(copy, kBtgew), qty);
  QVERIFY(model.setData(model.index(model.FieldRow(copy, kVbeln), ColumnData, copy), QStringLiteral("9999")));
  QCOMPARE(cell(seg, kVbeln), QStringLiteral("4711"));

  // The segment taken out and put back keeps its values; the one that has
  // its row meanwhile has none of them.
  TIDocTreeModel::TRemovedNodePtr segment = model.TakeNode(seg);
  QVERIFY(segment);
  const QModelIndex next = model.SegmentIndex(document, 1);
  QCOMPARE(cell(next, kVbeln), QStringLiteral("0080001234"));
  QCOMPARE(cell(next, kBtgew), QStringLiteral("(no node)"));
  const QModelIndex back = model.RestoreNode(std::move(segment));
  QCOMPARE(cell(back, kVbeln), QStringLiteral("4711"));
  QCOMPARE(cell(back, kBtgew), qty);
  QCOMPARE(cell(model.SegmentIndex(document, 3), kVbeln), QStringLiteral("9999"));
}

void TestTreeModel::hierarchyOfAFileOfManyIDocs() {
  // The tree arranges a file IDoc by IDoc, each of its type: as the whole
  // file's records are arranged, a stray record before the first control
  // record included.
  TScratch scratch;
  scratch.WriteSettings("[Files]\nParFile1=" VARNEL_EXAMPLES_DIR "/ORDERS01.par\n");
  QFile example(QStringLiteral(VARNEL_EXAMPLES_DIR "/ORDERS.idoc"));
  QVERIFY(example.open(QIODevice::ReadOnly));
  const std::string idoc = example.readAll().toStdString();
  std::string stray = DataLine("E2EDK14", "000001", "015Stray");
  stray.erase(stray.find_last_not_of(' ') + 1);  // shorter than the first record's window
  const QString file = scratch.Write(QStringLiteral("many.idoc"), stray + "\r\n" + idoc + idoc + idoc);
  TfrmMain window;
  QAbstractItemModelTester tester(window.Model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
  std::unique_ptr<TIDoc> doc = window.DefinitionSet()->ReadIDocFile(file.toStdString());
  std::vector<TRecordText> records;
  for (int i = 0; i < doc->Count(); ++i) records.push_back({doc->Records(i).Name(), doc->Records(i).SourceText()});
  const THierarchy whole = BuildHierarchy(records, window.LoadedTypes());
  QCOMPARE(whole.IDocStart, (std::vector<uint32_t>{0, 1, 22, 43}));
  window.AddIDocToTree(*doc, file);
  window.SetHierarchyView(true);

  TIDocTreeModel& model = *window.Model();
  const QModelIndex docNode = model.index(0, 0);
  const THierarchy tree = model.DocumentHierarchy(docNode);
  QCOMPARE(tree.IDocStart, whole.IDocStart);
  QCOMPARE(tree.Parent, whole.Parent);
  QCOMPARE(model.rowCount(docNode), 4);
  for (int r = 0; r < doc->Count(); ++r) {
    const int32_t parent = whole.Parent[static_cast<size_t>(r)];
    size_t idoc = 0;
    while (idoc + 1 < whole.IDocStart.size() && whole.IDocStart[idoc + 1] <= static_cast<uint32_t>(r)) ++idoc;
    const QModelIndex seg = model.SegmentIndex(docNode, r);
    QCOMPARE(model.SegmentRow(seg), r);
    QCOMPARE(seg.parent(),
             parent < 0 ? model.index(static_cast<int>(idoc), 0, docNode) : model.SegmentIndex(docNode, parent));
  }
}

void TestTreeModel::readCommandBuildsWhatADocumentGives_data() {
  QTest::addColumn<QByteArray>("bytes");
  QTest::addColumn<QString>("par");
  QTest::addColumn<QString>("notice");
  QFile orders(QStringLiteral(VARNEL_EXAMPLES_DIR "/ORDERS.idoc"));
  QVERIFY(orders.open(QIODevice::ReadOnly));
  // More records than the tree builder keeps name ids of by address, each named on its own.
  QByteArray random(400000, '\0');
  quint32 x = 7;
  for (char& c : random) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 23);
  const QByteArray utf8 =
      QByteArray::fromStdString(ControlLine("42") + "\n" + DataLine("E2EDK14", "000001", "015M\xC3\xBCnchen") + "\n");
  QTest::newRow("orders with its structure file")
      << orders.readAll() << QStringLiteral(VARNEL_EXAMPLES_DIR "/ORDERS01.par") << QString();
  QTest::newRow("UTF-8 found, read twice")
      << utf8 << QString() << QStringLiteral("File read as UTF-8 (code page 65001)");
  QTest::newRow("random bytes") << random << QString()
                                << QStringLiteral(
                                       "No control record at the start: this does not look like an IDoc file");
}

// The Read command builds the tree while the file is read; the nodes are the
// ones that a document of the whole file gives, cell for cell.
void TestTreeModel::readCommandBuildsWhatADocumentGives() {
  QFETCH(QByteArray, bytes);
  QFETCH(QString, par);
  QFETCH(QString, notice);
  TScratch scratch;
  if (!par.isEmpty()) scratch.WriteSettings("[Files]\nParFile1=" + par.toStdString() + "\n");
  const QString file = scratch.Write(QStringLiteral("in.idoc"), bytes.toStdString());
  TfrmMain window;
  QAbstractItemModelTester tester(window.Model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
  ShowAndRead(window, file);
  if (!notice.isEmpty()) QCOMPARE(window.NoticeLabel()->text(), notice);
  std::unique_ptr<TIDoc> read = window.DefinitionSet()->ReadIDocFile(file.toStdString());
  window.AddIDocToTree(*read, file);
  read.reset();
  QCOMPARE(window.Model()->rowCount(), 2);
  QStringList built, fromDocument;
  DumpNodes(window.Model(), window.Model()->index(1, 0), 0, built);
  DumpNodes(window.Model(), window.Model()->index(0, 0), 0, fromDocument);
  QVERIFY(built.size() > 1);
  QCOMPARE(built, fromDocument);
  const auto streamed = window.Model()->DocumentNodes(window.Model()->index(1, 0));
  const auto whole = window.Model()->DocumentNodes(window.Model()->index(0, 0));
  QVERIFY(streamed.Complete());
  QCOMPARE(streamed.Delimiter(), whole.Delimiter());
  QCOMPARE(streamed.CodePage(), whole.CodePage());
}

int main(int argc, char** argv) {
  TVarnelApplication app(argc, argv);
  TestTreeModel test;
  return QTest::qExec(&test, argc, argv);
}

#include "treemodel_test.moc"

void TestTreeModel::aRunOfSegmentsGoesAndComesBackAsOneChange_data() {
  QTest::addColumn<bool>("hierarchy");
  QTest::newRow("by IDoc") << false;
  QTest::newRow("hierarchy") << true;
}

// Segments taken out together (an undo of Duplicate, Delete with children)
// reach the views as one removal, and put back as one insertion, with their
// edits and the later segments' field indexes following them.
void TestTreeModel::aRunOfSegmentsGoesAndComesBackAsOneChange() {
  QFETCH(bool, hierarchy);
  TScratch scratch;
  scratch.WriteSettings("[Files]\nParFile1=" VARNEL_EXAMPLES_DIR "/ORDERS01.par\n");
  TfrmMain window;
  TIDocTreeModel& model = *window.Model();
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
  const QString file = QStringLiteral(VARNEL_EXAMPLES_DIR "/ORDERS.idoc");
  {
    std::unique_ptr<TIDoc> doc = window.DefinitionSet()->ReadIDocFile(file.toStdString());
    window.AddIDocToTree(*doc, file);
  }
  window.SetHierarchyView(hierarchy);
  const QPersistentModelIndex doc = model.index(0, 0);
  const int count = model.DocumentNodes(doc).SegmentCount();
  QVERIFY(count > 16);
  // An edit inside the run and one after it.
  for (const int seg : {6, 15}) {
    const QModelIndex segment = model.SegmentIndex(doc, seg);
    QVERIFY(model.rowCount(segment) > 0);
    QVERIFY(model.setData(model.index(0, ColumnData, segment), QStringLiteral("E%1").arg(seg)));
  }
  // A segment's own cell edited inside the run and after it.
  for (const int seg : {7, 12}) {
    QVERIFY(model.setData(model.SegmentIndex(doc, seg, ColumnData), QStringLiteral("S%1").arg(seg)));
  }
  const QPersistentModelIndex laterField = model.index(0, ColumnData, model.SegmentIndex(doc, 15));
  const QString laterCaption = Text(model.SegmentIndex(doc, 15), ColumnNames);
  QStringList before;
  DumpNodes(&model, QModelIndex(), 0, before);

  QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
  QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
  QSignalSpy layouts(&model, &QAbstractItemModel::layoutChanged);
  std::vector<TIDocTreeModel::TRemovedNodePtr> run = model.TakeSegments(doc, 5, 9);
  QCOMPARE(run.size(), size_t{5});
  QCOMPARE(model.DocumentNodes(doc).SegmentCount(), count - 5);
  if (hierarchy) {
    QCOMPARE(removed.count(), 0);
    QCOMPARE(layouts.count(), 1);
  } else {
    QCOMPARE(removed.count(), 1);
    QCOMPARE(removed[0][0].toModelIndex(), QModelIndex(doc));
    QCOMPARE(removed[0][1].toInt(), 5);
    QCOMPARE(removed[0][2].toInt(), 9);
  }
  QCOMPARE(Text(model.SegmentIndex(doc, 10), ColumnNames), laterCaption);
  QCOMPARE(laterField.parent(), model.SegmentIndex(doc, 10));
  QCOMPARE(laterField.data().toString(), QStringLiteral("E15"));
  QCOMPARE(model.SegmentIndex(doc, 7, ColumnData).data(Qt::EditRole).toString(), QStringLiteral("S12"));

  model.RestoreSegments(std::move(run));
  if (hierarchy) {
    QCOMPARE(inserted.count(), 0);
    QCOMPARE(layouts.count(), 2);
  } else {
    QCOMPARE(inserted.count(), 1);
    QCOMPARE(inserted[0][1].toInt(), 5);
    QCOMPARE(inserted[0][2].toInt(), 9);
  }
  QStringList after;
  DumpNodes(&model, QModelIndex(), 0, after);
  QCOMPARE(after, before);
  QCOMPARE(laterField.parent(), model.SegmentIndex(doc, 15));
  QCOMPARE(laterField.data().toString(), QStringLiteral("E15"));

  // Rows the document does not have take nothing.
  QVERIFY(model.TakeSegments(doc, count - 1, count).empty());
  QVERIFY(model.TakeSegments(doc, 3, 2).empty());
  QCOMPARE(model.DocumentNodes(doc).SegmentCount(), count);
}

void TestTreeModel::theFocusLeavesRemovedRowsAsInAnyTreeView_data() {
  QTest::addColumn<int>("current");  // row of the focus among the parent's 6 rows
  QTest::addColumn<int>("first");
  QTest::addColumn<int>("last");
  QTest::addColumn<bool>("nested");  // the rows lie under a top-level row
  QTest::newRow("to the row after") << 2 << 1 << 3 << false;
  QTest::newRow("to the row before") << 5 << 4 << 5 << false;
  QTest::newRow("outside the range: stays") << 0 << 2 << 4 << false;
  QTest::newRow("nested, to the row after") << 3 << 3 << 3 << true;
  QTest::newRow("nested, all rows: to the parent") << 4 << 0 << 5 << true;
}

// The tree's view moves the focus off rows going away before it forgets
// where its rows stand; where it goes is where any tree view puts it.
void TestTreeModel::theFocusLeavesRemovedRowsAsInAnyTreeView() {
  QFETCH(int, current);
  QFETCH(int, first);
  QFETCH(int, last);
  QFETCH(bool, nested);
  QStandardItemModel plainModel;
  QStandardItemModel ourModel;
  QTreeView plain;
  TIDocTreeView ours;
  std::vector<QModelIndex> focused;
  for (auto [model, view] : {std::pair<QStandardItemModel*, QTreeView*>{&plainModel, &plain}, {&ourModel, &ours}}) {
    for (int r = 0; r < 3; ++r) {
      auto* top = new QStandardItem(QStringLiteral("top %1").arg(r));
      for (int c = 0; c < 6; ++c) top->appendRow(new QStandardItem(QStringLiteral("child %1").arg(c)));
      model->appendRow(top);
    }
    for (int r = 3; r < 6; ++r) model->appendRow(new QStandardItem(QStringLiteral("top %1").arg(r)));
    view->setModel(model);
    view->expandAll();
    view->show();
    const QModelIndex parent = nested ? model->index(1, 0) : QModelIndex();
    view->setCurrentIndex(model->index(current, 0, parent));
    QApplication::processEvents();
    model->removeRows(first, last - first + 1, parent);
    focused.push_back(view->currentIndex());
  }
  QVERIFY(focused[0].isValid());
  QCOMPARE(focused[1].data().toString(), focused[0].data().toString());
  QCOMPARE(focused[1].parent().row(), focused[0].parent().row());
}

// A check's marks: a row's findings come from anywhere in the result, its
// hint lists their messages in the result's order, and its icon is the error
// icon when any of them is an error.
void TestTreeModel::checkMarksGatherEachRowsFindings() {
  TScratch scratch;
  TfrmMain window;
  const QString file = scratch.WriteLines(
      QStringLiteral("marks.txt"), {ControlLine("42"), DataLine("E2EDK14", "000001", "015A"),
                                    DataLine("E2EDK14", "000002", "015B"), DataLine("E2EDK14", "000003", "015C")});
  std::unique_ptr<TIDoc> read = window.DefinitionSet()->ReadIDocFile(file.toStdString());
  window.AddIDocToTree(*read, file);
  TIDocTreeModel& model = *window.Model();
  const QModelIndex doc = model.index(0, 0);

  const auto finding = [](TSeverity severity, int64_t record, std::string message) {
    TFinding f;
    f.Severity = severity;
    f.Record = record;
    f.Message = std::move(message);
    return f;
  };
  auto result = std::make_shared<TCheckResult>();
  result->IDocs.resize(2);
  result->IDocs[0].Findings = {finding(TSeverity::Warning, 3, "w3"), finding(TSeverity::Error, 2, "e2"),
                               finding(TSeverity::Warning, 99, "past the end")};
  result->IDocs[1].Findings = {finding(TSeverity::Warning, 2, "w2"), finding(TSeverity::Warning, 4, "w4")};
  model.SetMarks(doc, result);

  const auto image = [](const QVariant& icon) { return icon.value<QIcon>().pixmap(16).toImage(); };
  const QImage errorIcon = image(QApplication::style()->standardIcon(QStyle::SP_MessageBoxCritical));
  const QImage warningIcon = image(QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning));
  QVERIFY(errorIcon != warningIcon);
  const struct {
    int row;
    const char* hint;  // null: the row is not marked
    bool error;
  } rows[] = {{0, nullptr, false}, {1, "e2\nw2", true}, {2, "w3", false}, {3, "w4", false}};
  for (const auto& row : rows) {
    const QModelIndex seg = model.index(row.row, 0, doc);
    if (!row.hint) {
      QVERIFY2(seg.data(Qt::DecorationRole).isNull(), qPrintable(QString::number(row.row)));
      continue;
    }
    QCOMPARE(seg.data(Qt::ToolTipRole).toString(), QString::fromLatin1(row.hint));
    QCOMPARE(image(seg.data(Qt::DecorationRole)), row.error ? errorIcon : warningIcon);
  }

  // A result without findings takes every mark away; the model shares the
  // result, so dropping it here keeps nothing alive.
  model.SetMarks(doc, std::make_shared<const TCheckResult>());
  QVERIFY(model.index(1, 0, doc).data(Qt::DecorationRole).isNull());
  QCOMPARE(result.use_count(), 1);
}
