// Check (F7) and Renumber (Ctrl+R) in the window, on real files with their
// structure files: the findings panel and its jump, the marks on segments,
// renumbering as one undoable step, and a save after it that writes what
// varnel-cli renumber writes.
#include <QAbstractItemModelTester>
#include <QAbstractItemView>
#include <QCompleter>
#include <QFile>
#include <QLineEdit>
#include <QTest>
#include <QTreeView>
#include <QUndoStack>

#include "application.h"
#include "checkcommands.h"
#include "checkpanel.h"
#include "definitionset.h"
#include "guitestutil.h"
#include "idocformats.h"
#include "idoctreemodel.h"
#include "inifile.h"
#include "sapdata.h"
#include "sapdef.h"
#include "syntaxcheck.h"

using namespace varnel;
using namespace varnel::test;

namespace {

int Findings(const TCheckPanel* panel, const QString& code) {
  const QAbstractItemModel* findings = panel->model();
  int count = 0;
  for (int i = 0; i < findings->rowCount(); ++i) {
    count += findings->index(i, 0).data(Qt::ToolTipRole).toString().endsWith(code);
  }
  return count;
}

// A cell of the findings panel.
QVariant Cell(const TCheckPanel* panel, int row, int column, int role = Qt::DisplayRole) {
  return panel->model()->index(row, column).data(role);
}

// What varnel-cli renumber writes for `file`: renumbered in the model, written with its own delimiter.
QByteArray RenumberedInTheCore(const QString& file, const QString& par, const QString& out) {
  std::unique_ptr<TIDoc> set;
  BuildDefinitionSet(set, platform::TIniFile("/nonexistent/varnel.ini"), {par.toStdString()}, TDefinitionSetHooks{});
  TIDocTypes types;
  types.ParseFile(par.toStdString());
  auto doc = set->ReadIDocFile(file.toStdString());
  (void)RenumberDocument(*doc, types);
  doc->SetUseDelimiter(true);
  if (!doc->WriteIDocFile(out.toStdString())) return {};
  return ReadBytes(out);
}

// The findings panel's rows as "record: message".
QStringList PanelRows(const TCheckPanel* panel) {
  QStringList rows;
  for (int i = 0; i < panel->model()->rowCount(); ++i)
    rows << QString::number(TCheckPanel::RecordOf(panel->model()->index(i, 0))) + QStringLiteral(": ") +
                Cell(panel, i, 4).toString();
  return rows;
}

// The same of the core's check of the whole file, in the window's words.
QStringList CheckedInTheCore(const QString& file, const QString& par) {
  std::unique_ptr<TIDoc> set;
  BuildDefinitionSet(set, platform::TIniFile("/nonexistent/varnel.ini"), {par.toStdString()}, TDefinitionSetHooks{});
  TIDocTypes types;
  types.ParseFile(par.toStdString());
  const auto doc = set->ReadIDocFile(file.toStdString());
  const TCheckResult result =
      CheckDocument(*doc, types, {"add the structure file of %s in Options", "renumber, Ctrl+R"});
  QStringList rows;
  for (const TIDocFindings& idoc : result.IDocs)
    for (const TFinding& f : idoc.Findings)
      rows << QString::number(f.Record) + QStringLiteral(": ") + QString::fromStdString(f.Message);
  return rows;
}

}  // namespace

class TestCheckRenumber : public QObject {
  Q_OBJECT

 private slots:
  void checkRenumberUndoAndSave_data();
  void checkRenumberUndoAndSave();
  void idocXmlOpensAndSavesBothWays();
  void fixedValuesAreHintedAndOffered();
  void realIdocXmlFilesOpen_data();
  void realIdocXmlFilesOpen();
  void findingsNameTheTreesNumbersAndGreyOutAfterAnEdit();
  void findingsNameTheWindowsActions();
  void aRecordCutShortIsToldInTheStatusBar();
};

void TestCheckRenumber::checkRenumberUndoAndSave_data() {
  QTest::addColumn<QString>("file");
  QTest::addColumn<QString>("par");
  QTest::addColumn<QString>("before");  // a numbering finding before renumbering ("" for none)
  QTest::addColumn<int>("copies");      // of the file's IDocs, one after the other
  QTest::addColumn<int>("parts");       // records the document is made in at least (0: the window's own)
  const QString real = QStringLiteral(VARNEL_REALDATA_DIR);
  QTest::newRow("inconsistent PSGNUM") << QStringLiteral(VARNEL_EXAMPLES_DIR "/ORDERS.idoc")
                                       << QStringLiteral(VARNEL_EXAMPLES_DIR "/ORDERS01.par") << "psgnum" << 1 << 0;
  QTest::newRow("blank numbers") << real + "/rs-wwidocs/rivian_delfor02_wf7328346.txt"
                                 << real + "/go-idoc2txt/delfor02.par" << "" << 1 << 0;
  // Each IDoc a part of its own, and parts of several IDocs.
  QTest::newRow("IDoc by IDoc") << QStringLiteral(VARNEL_EXAMPLES_DIR "/ORDERS.idoc")
                                << QStringLiteral(VARNEL_EXAMPLES_DIR "/ORDERS01.par") << "psgnum" << 4 << 1;
  QTest::newRow("two IDocs a part") << real + "/rs-wwidocs/rivian_delfor02_wf7328346.txt"
                                    << real + "/go-idoc2txt/delfor02.par" << "" << 5 << 30;
}

void TestCheckRenumber::checkRenumberUndoAndSave() {
  QFETCH(QString, file);
  QFETCH(QString, par);
  QFETCH(QString, before);
  QFETCH(int, copies);
  QFETCH(int, parts);
  if (!QFile::exists(file) || !QFile::exists(par)) QSKIP("the shared real-world files are not present");
  TScratch scratch;
  scratch.WriteSettings("[Files]\nParFile1=" + par.toStdString() + "\n");
  QByteArray text = ReadBytes(file);
  if (!text.endsWith('\n')) text += "\r\n";
  const QString copy = scratch.Write(QStringLiteral("in.idoc"), text.repeated(copies).toStdString());
  TfrmMain form;
  if (parts > 0) form.CheckAndRenumber()->SetPartRecords(parts);
  form.show();
  form.FileNameBox()->setText(copy);
  form.btnReadClick();
  TIDocTreeModel* model = form.Model();
  const QModelIndex doc = model->index(0, 0);
  QVERIFY(model->rowCount(doc) > 2);

  form.Tree()->setFocus();
  QTest::keyClick(form.Tree(), Qt::Key_F7);
  QVERIFY(form.FindingsPanel()->isVisible());
  QVERIFY(form.NoticeLabel()->text().startsWith(QStringLiteral("Check: ")));
  QCOMPARE(PanelRows(form.FindingsPanel()), CheckedInTheCore(copy, par));
  if (!before.isEmpty()) {
    QVERIFY(Findings(form.FindingsPanel(), before) > 0);
    // The first finding's row: its segment is marked, Enter goes to it.
    const QModelIndex item = form.FindingsPanel()->model()->index(0, 0);
    const int64_t record = TCheckPanel::RecordOf(item);
    const QModelIndex marked = model->index(static_cast<int>(record - 1), 0, doc);
    QVERIFY(!marked.data(Qt::DecorationRole).isNull());
    QVERIFY(marked.data(Qt::ToolTipRole).toString().contains(Cell(form.FindingsPanel(), 0, 4).toString()));
    form.FindingsPanel()->setFocus();
    form.FindingsPanel()->setCurrentIndex(item);
    QTest::keyClick(form.FindingsPanel(), Qt::Key_Return);
    QCOMPARE(form.Tree()->currentIndex().siblingAtColumn(0), marked);
  }

  form.Tree()->setFocus();
  form.Tree()->setCurrentIndex(doc);
  QTest::keyClick(form.Tree(), Qt::Key_R, Qt::ControlModifier);
  QCOMPARE(form.ActiveUndoStack()->count(), 1);
  QTest::keyClick(form.Tree(), Qt::Key_F7);
  for (const char* code : {"segnum", "psgnum", "hlevel"})
    QCOMPARE(Findings(form.FindingsPanel(), QLatin1String(code)), 0);

  // Undone, the numbers are as read again; redone, saved: the bytes renumbering writes.
  QTest::keyClick(form.Tree(), Qt::Key_Z, Qt::ControlModifier);
  if (!before.isEmpty()) {
    QTest::keyClick(form.Tree(), Qt::Key_F7);
    QVERIFY(Findings(form.FindingsPanel(), before) > 0);
  }
  QTest::keyClick(form.Tree(), Qt::Key_Y, Qt::ControlModifier);
  TModalWatcher watcher;
  QTest::keyClick(form.Tree(), Qt::Key_S, Qt::ControlModifier);
  QCOMPARE(watcher.texts, QStringList());
  const QByteArray expected =
      RenumberedInTheCore(copies == 1 ? file : scratch.Write(QStringLiteral("source.idoc"), text.repeated(copies).toStdString()),
                          par, scratch.Path(QStringLiteral("core.idoc")));
  QVERIFY(!expected.isEmpty());
  QVERIFY(ReadBytes(copy) == expected);
}

// A document saved as IDoc-XML from the window opens there again, offers
// IDoc-XML when saved, and saved as a flat file gives what the core writes of it.
void TestCheckRenumber::idocXmlOpensAndSavesBothWays() {
  const QString par = QStringLiteral(VARNEL_EXAMPLES_DIR "/ORDERS01.par");
  TScratch scratch;
  scratch.WriteSettings("[Files]\nParFile1=" + par.toStdString() + "\n");
  const QString flat = scratch.Write(QStringLiteral("in.idoc"),
                                     ReadBytes(QStringLiteral(VARNEL_EXAMPLES_DIR "/ORDERS.idoc")).toStdString());
  const QString xml = scratch.Path(QStringLiteral("out.xml"));
  const QString again = scratch.Path(QStringLiteral("again.idoc"));
  TfrmMain form;
  form.show();
  form.FileNameBox()->setText(flat);
  form.btnReadClick();
  const int records = form.Model()->rowCount(form.Model()->index(0, 0));
  form.Tree()->setCurrentIndex(form.Model()->index(0, 0));
  {
    TModalWatcher watcher(xml);
    watcher.saveFormat = 1;
    QTest::keyClick(form.Tree(), Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(watcher.texts, QStringList());
    // Save As takes the format from the name typed.
    QCOMPARE(watcher.saveFormats, QStringList{QStringLiteral("IDoc-XML")});
  }
  QVERIFY(ReadBytes(xml).startsWith("<?xml"));

  form.FileNameBox()->setText(xml);
  form.btnReadClick();
  QCOMPARE(form.Model()->rowCount(form.Model()->index(0, 0)), records);
  form.Tree()->setCurrentIndex(form.Model()->index(0, 0));
  {
    TModalWatcher watcher(again);
    watcher.saveFormat = 0;
    QTest::keyClick(form.Tree(), Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(watcher.texts, QStringList());
    QCOMPARE(watcher.saveFormats, QStringList{QStringLiteral("Flat file")});
  }
  std::unique_ptr<TIDoc> set;
  BuildDefinitionSet(set, platform::TIniFile("/nonexistent/varnel.ini"), {par.toStdString()}, TDefinitionSetHooks{});
  TIDocTypes types;
  types.ParseFile(par.toStdString());
  auto doc = ReadIDocXml(*set, types, xml.toStdString());
  doc->SetUseDelimiter(true);
  const QString core = scratch.Path(QStringLiteral("core.idoc"));
  QVERIFY(doc->WriteIDocFile(core.toStdString()));
  QCOMPARE(ReadBytes(again), ReadBytes(core));
}

// A value among its field's fixed values shows the value's text as hint; the
// text editor offers the values (F4), and any other text may still be typed.
void TestCheckRenumber::fixedValuesAreHintedAndOffered() {
  TScratch scratch;
  scratch.WriteSettings("[Files]\nParFile1=" VARNEL_EXAMPLES_DIR "/ORDERS01.par\n");
  TfrmMain form;
  form.show();
  form.FileNameBox()->setText(QStringLiteral(VARNEL_EXAMPLES_DIR "/ORDERS.idoc"));
  form.btnReadClick();
  TIDocTreeModel* model = form.Model();
  const QModelIndex k14 = model->index(2, 0, model->index(0, 0));
  QCOMPARE(model->CellText(k14, ColumnNames), QStringLiteral("E2EDK14"));
  QModelIndex qualf;
  for (int f = 0; f < model->rowCount(k14); ++f) {
    if (model->CellText(model->index(f, 0, k14), ColumnNames) == QStringLiteral("QUALF"))
      qualf = model->index(f, 0, k14);
  }
  QVERIFY(qualf.isValid());
  const QModelIndex cell = qualf.siblingAtColumn(ColumnData);
  QCOMPARE(model->CellText(cell, ColumnData), QStringLiteral("014"));
  QString hint;
  bool show = false;
  form.TreeListGetCellHint(cell, hint, show);
  QVERIFY(show);
  QVERIFY2(hint.startsWith(QStringLiteral("014 - ")) && hint.size() > 8, qPrintable(hint));

  form.Tree()->expand(k14);
  form.Tree()->setFocus();
  form.Tree()->setCurrentIndex(cell);
  QApplication::processEvents();
  auto* edit = qobject_cast<QLineEdit*>(form.Tree()->indexWidget(cell));
  QVERIFY(edit);
  QVERIFY(edit->completer());
  QTest::keyClick(edit, Qt::Key_F4);
  QTRY_VERIFY(edit->completer()->popup()->isVisible());
  QVERIFY(edit->completer()->completionCount() > 10);
  edit->completer()->popup()->hide();
  // Free text is still taken.
  edit->setText(QStringLiteral("ZZ9"));
  form.Tree()->setCurrentIndex(k14);
  QApplication::processEvents();
  QCOMPARE(model->CellText(cell, ColumnData), QStringLiteral("ZZ9"));
}

void TestCheckRenumber::realIdocXmlFilesOpen_data() {
  QTest::addColumn<QString>("file");
  QTest::addColumn<QString>("par");   // empty: none describes the type
  QTest::addColumn<int>("segments");  // at least
  const QString real = QStringLiteral(VARNEL_REALDATA_DIR);
  QTest::newRow("ORDERS05 from S/4HANA") << real + "/sap-b2b-exercises-basic/ordrsp-idoc.xml"
                                         << real + "/sapidoc/ORDERS05.par" << 50;
  QTest::newRow("ZINVOIC02 without structure file")
      << real + "/patpwilly-sapidoc/INVOIC_33146510.xml" << QString() << 190;
  QTest::newRow("ZDEBMAS07 without structure file")
      << real + "/patpwilly-sapidoc/ZUSDSRDEBM_33146508.xml" << QString() << 50;
  QTest::newRow("flight booking") << real + "/erpl-idoc/flight.xml" << QString() << 3;
}

// IDoc-XML written by SAP systems opens in the window as flat files do, with
// or without a structure file of its type.
void TestCheckRenumber::realIdocXmlFilesOpen() {
  QFETCH(QString, file);
  QFETCH(QString, par);
  QFETCH(int, segments);
  if (!QFile::exists(file) || (!par.isEmpty() && !QFile::exists(par)))
    QSKIP("the shared real-world files are not present");
  TScratch scratch;
  scratch.WriteSettings(par.isEmpty() ? std::string("[Config]\n") : "[Files]\nParFile1=" + par.toStdString() + "\n");
  TfrmMain form;
  form.show();
  TModalWatcher watcher;
  form.FileNameBox()->setText(file);
  form.btnReadClick();
  QCOMPARE(watcher.texts, QStringList());
  QCOMPARE(form.Model()->rowCount(), 1);
  QVERIFY(form.Model()->rowCount(form.Model()->index(0, 0)) >= segments);
  QVERIFY(form.Model()
              ->CellText(form.Model()->index(0, 0, form.Model()->index(0, 0)), ColumnNames)
              ->startsWith(QStringLiteral("EDI_DC40")));
}

int main(int argc, char** argv) {
  TVarnelApplication app(argc, argv);
  TestCheckRenumber test;
  return QTest::qExec(&test, argc, argv);
}

// The record column shows the line and the SEGNUM as the tree's segment row
// does; an edit of the checked document greys the findings until F7 again,
// while an edit of another document leaves them.
void TestCheckRenumber::findingsNameTheTreesNumbersAndGreyOutAfterAnEdit() {
  TScratch scratch;
  scratch.WriteSettings("[Files]\nParFile1=" VARNEL_EXAMPLES_DIR "/ORDERS01.par\n");
  const std::string bytes = ReadBytes(QStringLiteral(VARNEL_EXAMPLES_DIR "/ORDERS.idoc")).toStdString();
  const QString checked = scratch.Write(QStringLiteral("checked.idoc"), bytes);
  const QString other = scratch.Write(QStringLiteral("other.idoc"), bytes);
  TfrmMain form;
  form.show();
  for (const QString& file : {checked, other}) {
    form.FileNameBox()->setText(file);
    form.btnReadClick();
  }
  TIDocTreeModel* model = form.Model();
  // The newest document is the first row: check the one read first.
  const QModelIndex doc = model->index(1, 0);
  QCOMPARE(doc.data().toString(), checked);
  TCheckPanel* panel = form.FindingsPanel();
  QAbstractItemModelTester tester(panel->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
  form.Tree()->setFocus();
  form.Tree()->setCurrentIndex(doc);
  QTest::keyClick(form.Tree(), Qt::Key_F7);
  const int rows = panel->model()->rowCount();
  QVERIFY(rows > 0);
  QVERIFY(!panel->OutOfDate());
  int numbered = 0;
  for (int i = 0; i < rows; ++i) {
    const int64_t record = TCheckPanel::RecordOf(panel->model()->index(i, 2));
    const QString segnum = model->index(static_cast<int>(record - 1), ColumnData, doc).data().toString();
    const QString shown = QStringLiteral("line %1").arg(record);
    if (record == 1 || segnum.isEmpty()) {
      QCOMPARE(Cell(panel, i, 1).toString(), shown);
    } else {
      QCOMPARE(Cell(panel, i, 1).toString(), shown + QStringLiteral(", SEGNUM ") + segnum);
      ++numbered;
    }
  }
  QVERIFY(numbered > 0);
  QVERIFY(Cell(panel, 0, 4, Qt::ForegroundRole).isNull());
  const QString header = panel->model()->headerData(4, Qt::Horizontal).toString();

  // An edit of the other document changes nothing here.
  const QModelIndex otherSeg = model->index(3, 0, model->index(0, 0));
  QVERIFY(model->rowCount(otherSeg) > 0);
  QVERIFY(model->setData(model->index(0, ColumnData, otherSeg), QStringLiteral("X")));
  QVERIFY(!panel->OutOfDate());

  const QModelIndex seg = model->index(3, 0, doc);
  QVERIFY(model->rowCount(seg) > 0);
  QVERIFY(model->setData(model->index(0, ColumnData, seg), QStringLiteral("X")));
  QVERIFY(panel->OutOfDate());
  const QColor grey = panel->palette().color(QPalette::Disabled, QPalette::Text);
  QVERIFY(grey != panel->palette().color(QPalette::Active, QPalette::Text));
  for (int i = 0; i < rows; ++i) {
    for (int column = 0; column < 5; ++column) {
      QCOMPARE(Cell(panel, i, column, Qt::ForegroundRole).value<QBrush>().color(), grey);
    }
    QVERIFY(Cell(panel, i, 0, Qt::ToolTipRole).toString().contains(QStringLiteral("F7")));
    QVERIFY(Cell(panel, i, 4, Qt::ToolTipRole).toString().contains(QStringLiteral("F7")));
  }
  QVERIFY(panel->model()->headerData(4, Qt::Horizontal).toString().contains(QStringLiteral("F7")));
  // Greyed icons are other icons than the ones up to date.
  const QIcon greyIcon = Cell(panel, 0, 0, Qt::DecorationRole).value<QIcon>();
  QVERIFY(!greyIcon.isNull());

  form.Tree()->setFocus();
  form.Tree()->setCurrentIndex(doc);
  QTest::keyClick(form.Tree(), Qt::Key_F7);
  QVERIFY(!panel->OutOfDate());
  QVERIFY(Cell(panel, 0, 4, Qt::ForegroundRole).isNull());
  QCOMPARE(panel->model()->headerData(4, Qt::Horizontal).toString(), header);
  QVERIFY(Cell(panel, 0, 0, Qt::DecorationRole).value<QIcon>().cacheKey() != greyIcon.cacheKey());
}

// Without the structure file the window says where to add it, not which
// option of the command line gives it.
void TestCheckRenumber::findingsNameTheWindowsActions() {
  TScratch scratch;
  scratch.WriteSettings("[Config]\n");
  const QString copy = scratch.Write(QStringLiteral("in.idoc"),
                                     ReadBytes(QStringLiteral(VARNEL_EXAMPLES_DIR "/ORDERS.idoc")).toStdString());
  TfrmMain form;
  form.show();
  form.FileNameBox()->setText(copy);
  form.btnReadClick();
  form.Tree()->setFocus();
  form.Tree()->setCurrentIndex(form.Model()->index(0, 0));
  QTest::keyClick(form.Tree(), Qt::Key_F7);
  QCOMPARE(form.FindingsPanel()->model()->rowCount(), 1);
  const QString message = Cell(form.FindingsPanel(), 0, 4).toString();
  QVERIFY2(message.endsWith(QStringLiteral("add the structure file of ORDERS01 in Options")), qPrintable(message));
  QVERIFY(!message.contains(QStringLiteral("--par")));
}

void TestCheckRenumber::aRecordCutShortIsToldInTheStatusBar() {
  const QString truncated = QStringLiteral(VARNEL_REALDATA_DIR "/erpl-idoc/truncated.idoc");
  if (!QFile::exists(truncated)) QSKIP("the shared real-world files are not present");
  TScratch scratch;
  scratch.WriteSettings("[Config]\n");
  TfrmMain form;
  form.show();
  form.FileNameBox()->setText(truncated);
  form.btnReadClick();
  QCOMPARE(form.NoticeLabel()->text(),
           QStringLiteral("Record 2 (E1SBO_CRE) is cut short: the file ends after 300 of its 1063 characters"));
}

#include "checkrenumber_test.moc"
