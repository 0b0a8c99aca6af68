// The tree model on its own: what it keeps of a document once the document is
// gone, and indexes that stay right while documents are added in front.
#include <QAbstractItemModelTester>
#include <QPersistentModelIndex>
#include <QTest>
#include <QTreeView>

#include <memory>

#include "application.h"
#include "guitestutil.h"
#include "idoctreemodel.h"
#include "sapdata.h"
#include "sapdef.h"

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
  void readCommandBuildsWhatADocumentGives_data();
  void readCommandBuildsWhatADocumentGives();
};

void TestTreeModel::valuesOutliveTheDocument() {
  TScratch scratch;
  TfrmMain window;
  QAbstractItemModelTester tester(window.TreeModel, QAbstractItemModelTester::FailureReportingMode::QtTest);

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

  const TIDocTreeModel* model = window.TreeModel;
  const QModelIndex builtSeg = model->index(0, 0, model->index(1, 0));
  QCOMPARE(Text(builtSeg, ColumnData), QStringLiteral("7"));
  QCOMPARE(model->rowCount(builtSeg), 4);  // SEGNAM, SEGNUM, QUALF, ORGID; the blank ones are left out
  QCOMPARE(Text(model->index(3, 0, builtSeg), ColumnNames), QStringLiteral("ORGID"));
  QCOMPARE(Text(model->index(3, 0, builtSeg), ColumnData), QStringLiteral("Organisation"));

  const QModelIndex readSeg = model->index(1, 0, model->index(0, 0));
  QCOMPARE(Text(readSeg, ColumnNames), QStringLiteral("E2EDK14"));
  QCOMPARE(Text(model->index(readSeg.model()->rowCount(readSeg) - 1, 0, readSeg), ColumnData),
           QStringLiteral("Purchasing"));
}

void TestTreeModel::indexesFollowTheirNodesWhenDocumentsAreAdded() {
  TScratch scratch;
  TfrmMain window;
  QAbstractItemModelTester tester(window.TreeModel, QAbstractItemModelTester::FailureReportingMode::QtTest);
  window.TreeList->expandAll();
  const TIDocTreeModel* model = window.TreeModel;

  window.AddIDocToTree(*BuiltDocument("First"), QStringLiteral("first"));
  const QPersistentModelIndex field = model->index(3, ColumnData, model->index(0, 0, model->index(0, 0)));
  QCOMPARE(field.data().toString(), QStringLiteral("First"));
  window.TreeList->expand(field.parent().parent());
  window.TreeList->expand(field.parent());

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
  QVERIFY(window.TreeList->isExpanded(field.parent()));
  QVERIFY(!window.TreeList->isExpanded(model->index(0, 0)));
}

void TestTreeModel::emptyDocumentAndDelimiters() {
  TScratch scratch;
  TfrmMain window;
  QAbstractItemModelTester tester(window.TreeModel, QAbstractItemModelTester::FailureReportingMode::QtTest);
  const TIDocTreeModel* model = window.TreeModel;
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

void TestTreeModel::readCommandBuildsWhatADocumentGives_data() {
  QTest::addColumn<QByteArray>("bytes");
  QTest::addColumn<QString>("par");
  QTest::addColumn<QString>("notice");
  QFile orders(QStringLiteral(VARNEL_EXAMPLES_DIR "/ORDERS.idoc"));
  QVERIFY(orders.open(QIODevice::ReadOnly));
  QByteArray random(60000, '\0');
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
  QAbstractItemModelTester tester(window.TreeModel, QAbstractItemModelTester::FailureReportingMode::QtTest);
  ShowAndRead(window, file);
  if (!notice.isEmpty()) QCOMPARE(window.lblNotice->text(), notice);
  std::unique_ptr<TIDoc> read = window.DefinitionSet()->ReadIDocFile(file.toStdString());
  window.AddIDocToTree(*read, file);
  read.reset();
  QCOMPARE(window.TreeModel->rowCount(), 2);
  QStringList built, fromDocument;
  DumpNodes(window.TreeModel, window.TreeModel->index(1, 0), 0, built);
  DumpNodes(window.TreeModel, window.TreeModel->index(0, 0), 0, fromDocument);
  QVERIFY(built.size() > 1);
  QCOMPARE(built, fromDocument);
  const auto streamed = window.TreeModel->DocumentNodes(window.TreeModel->index(1, 0));
  const auto whole = window.TreeModel->DocumentNodes(window.TreeModel->index(0, 0));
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
