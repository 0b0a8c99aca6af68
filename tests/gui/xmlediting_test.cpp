// IDoc-XML and segment names in the window: captions show the name each
// record holds; IDoc-XML edits without a structure file (or with one that
// lacks a field); a save of IDoc-XML changes only the edited element.
#include <QFile>
#include <QLineEdit>
#include <QTest>
#include <QTreeView>

#include <string>

#include "application.h"
#include "guitestutil.h"
#include "idoctreemodel.h"
#include "sapdata.h"

using namespace varnel;
using namespace varnel::test;

namespace {

const QString kReal = QStringLiteral(VARNEL_REALDATA_DIR);

// The first segment node of the top document whose caption starts with `name`.
QModelIndex SegmentNamed(TIDocTreeModel& model, const QString& name) {
  const QModelIndex doc = model.index(0, 0);
  for (int r = 0; r < model.rowCount(doc); ++r) {
    const QModelIndex seg = model.index(r, 0, doc);
    if (model.CellText(seg, ColumnNames).value_or(QString()).startsWith(name)) return seg;
  }
  return {};
}

QModelIndex FieldNamed(TIDocTreeModel& model, const QModelIndex& segment, const QString& name) {
  for (int f = 0; f < model.rowCount(segment); ++f) {
    const QModelIndex field = model.index(f, 0, segment);
    if (model.CellText(field, ColumnNames) == name) return field;
  }
  return {};
}

// The original bytes with the text of the first element `element` holding
// `oldText` replaced by `newText`; empty when there is no such element.
QByteArray Replaced(const QByteArray& original, const QString& element, const QString& oldText,
                    const QString& newText) {
  const QByteArray from = ("<" + element + ">" + oldText + "</" + element + ">").toUtf8();
  const qsizetype at = original.indexOf(from);
  if (at < 0) return {};
  QByteArray result = original;
  result.replace(at, from.size(), ("<" + element + ">" + newText + "</" + element + ">").toUtf8());
  return result;
}

}  // namespace

class TestXmlEditing : public QObject {
  Q_OBJECT

 private slots:
  void captionsShowTheNameAsRead();
  void xmlEditedAndSaved_data();
  void xmlEditedAndSaved();
};

// A record named E2EDK01003, read by the structure file's E2EDK01005, shows
// its own name; the definition used is in the description column and the
// tooltip. The save still finds the definition: the file comes back as read.
void TestXmlEditing::captionsShowTheNameAsRead() {
  TScratch scratch;
  scratch.WriteSettings("[Files]\nParFile1=" VARNEL_EXAMPLES_DIR "/ORDERS01.par\n");
  const QString file =
      scratch.WriteLines(QStringLiteral("in.idoc"), {ControlLine("0000000000004711", "ORDERS01", "ORDERS"),
                                                     DataLine("E2EDK01003", "000001", Fields({{"", 3}, {"EUR", 3}})),
                                                     DataLine("E2EDK14", "000002", Fields({{"014", 3}, {"1000", 4}}))});
  const QByteArray original = ReadBytes(file);
  TfrmMain form;
  TModalWatcher watcher;
  ShowAndRead(form, file);
  QCOMPARE(watcher.texts, QStringList());
  TIDocTreeModel& model = *form.Model();
  const QModelIndex doc = model.index(0, 0);

  struct TRow {
    int row;
    QString caption;
    QString description;  // empty: none
  };
  const TRow rows[] = {{1, QStringLiteral("E2EDK01003"), QStringLiteral("definition E2EDK01005")},
                       {2, QStringLiteral("E2EDK14"), QString()}};
  for (const TRow& row : rows) {
    const QModelIndex seg = model.index(row.row, 0, doc);
    QCOMPARE(model.CellText(seg, ColumnNames), row.caption);
    QCOMPARE(model.CellText(seg, ColumnDescription).value_or(QString()), row.description);
    const QString tip = seg.data(Qt::ToolTipRole).toString();
    QCOMPARE(tip.contains(QStringLiteral("E2EDK01005")), !row.description.isEmpty());
    // The fields name the definition they are cut by.
    const QModelIndex field = model.index(0, 0, seg);
    QVERIFY(field.isValid());
    QVERIFY(model.CellText(field, ColumnInfo).value_or(QString()).startsWith(row.caption.left(7)));
  }
  QCOMPARE(model.CellText(FieldNamed(model, model.index(1, 0, doc), QStringLiteral("CURCY")), ColumnInfo),
           QStringLiteral("E2EDK01005"));
  // Search finds the segment by the name it shows.
  QCOMPARE(model.FindText(doc, QStringLiteral("E2EDK01003"), true, ColumnNames), model.index(1, 0, doc));

  watcher.saveFormat = 0;
  form.Tree()->setCurrentIndex(doc);
  form.SaveIDoc();
  QCOMPARE(watcher.texts, QStringList());
  QVERIFY(ReadBytes(file) == original);
}

void TestXmlEditing::xmlEditedAndSaved_data() {
  QTest::addColumn<QString>("file");
  QTest::addColumn<QString>("par");  // empty: no structure file
  QTest::addColumn<QString>("segment");
  QTest::addColumn<QString>("field");
  QTest::addColumn<QString>("oldText");
  QTest::addColumn<QString>("typed");
  QTest::addColumn<QString>("written");
  const QString ordrsp = kReal + "/sap-b2b-exercises-basic/ordrsp-idoc.xml";
  QTest::newRow("ORDERS05 without structure file") << ordrsp << QString() << "E1EDK01"
                                                   << "BELNR"
                                                   << "0000347163"
                                                   << "R&D <1>"
                                                   << "R&amp;D &lt;1&gt;";
  QTest::newRow("ORDERS05 with its structure file") << ordrsp << kReal + "/sapidoc/ORDERS05.par"
                                                    << "E2EDK01"
                                                    << "BELNR"
                                                    << "0000347163"
                                                    << "4711"
                                                    << "4711";
  // invoic02.par lacks CURCY of this file's E1EDK01.
  QTest::newRow("INVOIC, structure file without the field")
      << kReal + "/patpwilly-sapidoc/INVOIC_33146510.xml" << kReal + "/go-idoc2txt/invoic02.par"
      << "E1EDK01"
      << "CURCY"
      << "USD"
      << "EUR"
      << "EUR";
}

// A value is edited with a double click and typed text; Ctrl+S saves IDoc-XML
// with only that element's text changed (line ends and tabs stay).
void TestXmlEditing::xmlEditedAndSaved() {
  QFETCH(QString, file);
  QFETCH(QString, par);
  QFETCH(QString, segment);
  QFETCH(QString, field);
  QFETCH(QString, oldText);
  QFETCH(QString, typed);
  QFETCH(QString, written);
  if (!QFile::exists(file) || (!par.isEmpty() && !QFile::exists(par)))
    QSKIP("the shared real-world files are not present");
  TScratch scratch;
  scratch.WriteSettings(par.isEmpty() ? std::string("[Config]\n") : "[Files]\nParFile1=" + par.toStdString() + "\n");
  const QString copy = scratch.Write(QStringLiteral("in.xml"), ReadBytes(file).toStdString());
  const QByteArray original = ReadBytes(copy);
  const QByteArray expected = Replaced(original, field, oldText, written);
  QVERIFY(!expected.isEmpty());

  TfrmMain form;
  TModalWatcher watcher;
  ShowAndRead(form, copy);
  TIDocTreeModel& model = *form.Model();
  const QModelIndex seg = SegmentNamed(model, segment);
  QVERIFY(seg.isValid());
  form.Tree()->expand(seg);
  const QModelIndex cell = FieldNamed(model, seg, field).siblingAtColumn(ColumnData);
  QVERIFY(cell.isValid());
  QCOMPARE(model.CellText(cell, ColumnData), oldText);

  form.Tree()->scrollTo(cell);
  form.Tree()->setCurrentIndex(cell);
  const QPoint at = form.Tree()->visualRect(cell).center();
  QTest::mouseClick(form.Tree()->viewport(), Qt::LeftButton, {}, at);
  QTest::mouseDClick(form.Tree()->viewport(), Qt::LeftButton, {}, at);
  QApplication::processEvents();
  QCOMPARE(watcher.texts, QStringList());
  auto* edit = qobject_cast<QLineEdit*>(form.Tree()->indexWidget(cell));
  QVERIFY(edit);
  edit->setText(typed);
  form.Tree()->setCurrentIndex(seg);
  QApplication::processEvents();
  QCOMPARE(model.CellText(cell, ColumnData), typed);

  QTest::keyClick(form.Tree(), Qt::Key_S, Qt::ControlModifier);
  QCOMPARE(watcher.texts, QStringList());
  QCOMPARE(watcher.saveFormats, QStringList{QStringLiteral("IDoc-XML")});
  const QByteArray saved = ReadBytes(copy);
  QCOMPARE(saved.size(), expected.size());
  QVERIFY(saved == expected);
  QVERIFY(!model.IsModified(seg));

  // Undone and saved again: the file as it was.
  QTest::keyClick(form.Tree(), Qt::Key_Z, Qt::ControlModifier);
  QCOMPARE(model.CellText(cell, ColumnData), oldText);
  QTest::keyClick(form.Tree(), Qt::Key_S, Qt::ControlModifier);
  QCOMPARE(watcher.texts, QStringList());
  QVERIFY(ReadBytes(copy) == original);
}

int main(int argc, char** argv) {
  TVarnelApplication app(argc, argv);
  TestXmlEditing test;
  return QTest::qExec(&test, argc, argv);
}

#include "xmlediting_test.moc"
