// The window's commands on whole documents and IDocs, driven through their
// menu entries and dialogs on real widgets: Compare with... (marks in both
// trees, F8 / Shift+F8, differences only), Replace in fields... (one step,
// refused values), Save IDoc as... (one IDoc byte for byte) and Export > CSV...
#include <QAbstractItemModelTester>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTreeView>
#include <QUndoStack>

#include <functional>
#include <string>
#include <vector>

#include "application.h"
#include "comparecommands.h"
#include "guitestutil.h"
#include "idocbuilder.h"
#include "textlines.h"
#include "idoctreemodel.h"
#include "sapdata.h"

using namespace varnel;
using namespace varnel::test;

namespace {

const QString kPar = QStringLiteral(VARNEL_EXAMPLES_DIR "/ORDERS01.par");
const QString kIDoc = QStringLiteral(VARNEL_EXAMPLES_DIR "/ORDERS.idoc");

using varnel::test::TLines;

TLines Lines(const QByteArray& bytes) { return varnel::test::CrLfLines(bytes.toStdString()); }
std::string Join(const TLines& lines, size_t first = 0, size_t end = SIZE_MAX) {
  return varnel::test::JoinCrLf(lines, first, end);
}

// The window with the ORDERS example read (its structure file in the settings).
struct TOrdersWindow {
  explicit TOrdersWindow(const std::string& content = {}) {
    if (!content.empty()) file = scratch.Write(QStringLiteral("in.idoc"), content);
    original = Lines(ReadBytes(file));
    ShowAndRead(form, file);
    document = model.index(0, 0);
  }
  TScratch scratch;
  // The settings name the structure file before the window reads them.
  QString file = scratch.CopyWithStructureFile(kIDoc, kPar);
  TLines original;
  TfrmMain form;
  TIDocTreeModel& model = *form.Model();
  QPersistentModelIndex document;

  [[nodiscard]] QAction* Action(const char* name) const { return form.findChild<QAction*>(QLatin1String(name)); }
  // The name node of field `name` of segment `segRow` of `doc`; invalid when it has no node.
  [[nodiscard]] QModelIndex Field(const QModelIndex& doc, int segRow, const QString& name) const {
    const QModelIndex segment = model.SegmentIndex(doc, segRow);
    for (int f = 0; f < model.rowCount(segment); ++f) {
      const QModelIndex field = model.index(f, 0, segment);
      if (field.data().toString() == name) return field;
    }
    return {};
  }
  [[nodiscard]] QString Value(const QModelIndex& doc, int segRow, const QString& name) const {
    const QModelIndex field = Field(doc, segRow, name);
    return field.isValid() ? model.CellText(field.siblingAtColumn(ColumnData), ColumnData).value_or(QString())
                           : QStringLiteral("(no node)");
  }
  void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    form.Tree()->setFocus();
    QTest::keyClick(form.Tree(), static_cast<Qt::Key>(key), modifiers);
  }
  // The focused node as "segRow" or "segRow:FIELD", and the document it is in.
  [[nodiscard]] QString Focus() const {
    const QModelIndex node = form.Tree()->currentIndex().siblingAtColumn(0);
    if (model.NodeKind(node) == TNodeKind::Field) {
      return QString::number(model.SegmentRow(node.parent())) + QLatin1Char(':') + node.data().toString();
    }
    return QString::number(model.SegmentRow(node));
  }
};

// Answers the next dialog of a command: `fill` sets its entries, then OK is
// pressed; a dialog still open after that (its command refused) is cancelled.
void AnswerDialog(TModalWatcher& watcher, std::function<void(QDialog*)> fill) {
  watcher.otherDialog = [fill = std::move(fill)](QDialog* dialog) {
    fill(dialog);
    // Pressed from the dialog's own loop, so that the watcher answers a message box it opens.
    QTimer::singleShot(0, dialog, [dialog] {
      dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
      if (dialog->isVisible()) dialog->reject();
    });
  };
}

void SetText(QDialog* dialog, const char* name, const QString& text) {
  auto* edit = dialog->findChild<QLineEdit*>(QLatin1String(name));
  QVERIFY2(edit, name);
  edit->setText(text);
}

QColor Background(const QModelIndex& node) { return node.data(Qt::BackgroundRole).value<QBrush>().color(); }

}  // namespace

class TestCompareReplace : public QObject {
  Q_OBJECT

 private slots:
  void compareMarksBothTreesAndStepsThroughDifferences();
  void replaceInFieldsIsOneStep_data();
  void replaceInFieldsIsOneStep();
  void saveIDocAsWritesTheFocusedIDocAlone_data();
  void saveIDocAsWritesTheFocusedIDocAlone();
  void exportCsvWritesEitherLayout_data();
  void exportCsvWritesEitherLayout();
};

// B differs from A in one field of the WE partner, lacks A's first E2EDP20 and
// has the partners in the other order (no difference: they pair by PARVW).
// The marks, the steps and the hidden rows name the nodes of either side.
void TestCompareReplace::compareMarksBothTreesAndStepsThroughDifferences() {
  TOrdersWindow window;
  TLines b = window.original;
  test::Put(b[8], 84, 4, "0002");  // LIFNR of the WE partner
  b.erase(b.begin() + 12);
  std::swap(b[7], b[8]);
  const QString fileB = window.scratch.Write(QStringLiteral("b.idoc"), Join(b));
  TIDocTreeModel& model = window.model;
  window.form.Tree()->setCurrentIndex(model.SegmentIndex(window.document, 0));
  {
    TModalWatcher watcher;
    // The partners' reorder gives them each other's SEGNUM: left out.
    AnswerDialog(watcher, [&fileB](QDialog* dialog) {
      SetText(dialog, "edtCompareFile", fileB);
      SetText(dialog, "edtCompareIgnore", QStringLiteral("segnum"));
    });
    window.Action("actCompareWith")->trigger();
  }
  // B joined the tree as a document of its own; A keeps the focus, on its first difference.
  QCOMPARE(model.rowCount(), 2);
  const QPersistentModelIndex docB = model.index(0, 0);
  QCOMPARE(model.DocumentNodes(docB).FileName(), fileB);
  QCOMPARE(model.DocumentKey(window.form.Tree()->currentIndex()), model.DocumentKey(window.document));
  QCOMPARE(window.Focus(), QStringLiteral("8:LIFNR"));
  QVERIFY2(window.form.NoticeLabel()->text().startsWith(QLatin1String("Difference 1 of 2")),
           qPrintable(window.form.NoticeLabel()->text()));

  // Marks: the changed field and its segment on both sides, the segment only A has.
  QCOMPARE(Background(model.SegmentIndex(window.document, 8)), ChangedColor);
  QCOMPARE(Background(window.Field(window.document, 8, QStringLiteral("LIFNR"))), ChangedColor);
  QVERIFY(Background(window.Field(window.document, 8, QStringLiteral("PARVW"))) != ChangedColor);
  QCOMPARE(Background(model.SegmentIndex(docB, 7)), ChangedColor);  // B's WE partner comes first
  QCOMPARE(Background(window.Field(docB, 7, QStringLiteral("LIFNR"))), ChangedColor);
  QCOMPARE(Background(model.SegmentIndex(window.document, 12)), RemovedColor);
  QVERIFY(Background(model.SegmentIndex(window.document, 7)) != ChangedColor);

  // F8 and Shift+F8 on A's side; at the end the focus stays.
  window.Key(Qt::Key_F8);
  QCOMPARE(window.Focus(), QStringLiteral("12"));
  window.Key(Qt::Key_F8);
  QCOMPARE(window.Focus(), QStringLiteral("12"));
  QCOMPARE(window.form.NoticeLabel()->text(), QStringLiteral("Compare: no further difference"));
  window.Key(Qt::Key_F8, Qt::ShiftModifier);
  QCOMPARE(window.Focus(), QStringLiteral("8:LIFNR"));
  // From B's document node, F8 goes to B's own place of the difference.
  window.form.Tree()->setCurrentIndex(docB);
  window.Key(Qt::Key_F8);
  QCOMPARE(model.DocumentKey(window.form.Tree()->currentIndex()), model.DocumentKey(docB));
  QCOMPARE(window.Focus(), QStringLiteral("7:LIFNR"));

  // Differences only: equal segments and the equal fields of a changed one are hidden.
  QTreeView& view = *window.form.Tree();
  window.Action("actDifferencesOnly")->trigger();
  QVERIFY(view.isRowHidden(0, window.document));
  QVERIFY(view.isRowHidden(7, window.document));
  QVERIFY(!view.isRowHidden(8, window.document));
  QVERIFY(!view.isRowHidden(12, window.document));
  QVERIFY(!view.isRowHidden(7, docB));
  const QModelIndex lifnr = window.Field(window.document, 8, QStringLiteral("LIFNR"));
  const QModelIndex parvw = window.Field(window.document, 8, QStringLiteral("PARVW"));
  QVERIFY(!view.isRowHidden(lifnr.row(), lifnr.parent()));
  QVERIFY(view.isRowHidden(parvw.row(), parvw.parent()));
  window.Action("actDifferencesOnly")->trigger();
  QVERIFY(!view.isRowHidden(0, window.document));
  QVERIFY(!view.isRowHidden(parvw.row(), parvw.parent()));

  // A segment removed from A ends the comparison: its marks name rows that moved.
  window.form.Tree()->setCurrentIndex(model.SegmentIndex(window.document, 3));
  window.form.DeleteNode(model.SegmentIndex(window.document, 3));
  QVERIFY(Background(model.SegmentIndex(window.document, 7)) != ChangedColor);
  window.Key(Qt::Key_F8);
  QVERIFY2(window.form.NoticeLabel()->text().startsWith(QLatin1String("No comparison")),
           qPrintable(window.form.NoticeLabel()->text()));
}

void TestCompareReplace::replaceInFieldsIsOneStep_data() {
  QTest::addColumn<QString>("segment");
  QTest::addColumn<QString>("field");
  QTest::addColumn<QString>("value");
  QTest::addColumn<QString>("where");
  // The lines' expected changes: line index, offset (from 1), text; none when refused.
  QTest::addColumn<QList<int>>("lines");
  QTest::addColumn<int>("offset");
  QTest::addColumn<int>("length");
  QTest::addColumn<QString>("expected");  // the fields' cells after the change, or a word of the refusal
  QTest::addColumn<QString>("notice");

  QTest::newRow("every partner") << "E1EDKA1"
                                 << "PARTN"
                                 << "4711"
                                 << "" << QList<int>{7, 8} << 67 << 17 << "4711"
                                 << "Replace: 2 field(s) changed in 1 IDoc(s)";
  QTest::newRow("filtered by qualifier") << "E1EDKA1[PARVW=WE]"
                                         << "PARTN"
                                         << "4711"
                                         << "" << QList<int>{8} << 67 << 17 << "4711"
                                         << "Replace: 1 field(s) changed in 1 IDoc(s)";
  QTest::newRow("by definition name") << "E2EDK14"
                                      << "ORGID"
                                      << "X9"
                                      << "EDI_DC40.MESTYP=ORDERS" << QList<int>{2, 3, 4, 5} << 67 << 35 << "X9"
                                      << "Replace: 4 field(s) changed in 1 IDoc(s)";
  QTest::newRow("IDoc condition not met") << "E1EDK14"
                                          << "ORGID"
                                          << "X9"
                                          << "EDI_DC40.MESTYP=INVOIC" << QList<int>{} << 0 << 0 << ""
                                          << "Replace: 0 field(s) changed; no field matched E1EDK14.ORGID=X9";
  QTest::newRow("value too long") << "E1EDKA1"
                                  << "PARVW"
                                  << "TOOLONG"
                                  << "" << QList<int>{} << 0 << 0 << "PARVW"
                                  << "";
  QTest::newRow("no such field") << "E1EDK14"
                                 << "NOFIELD"
                                 << "1"
                                 << "" << QList<int>{} << 0 << 0 << "NOFIELD"
                                 << "";
  QTest::newRow("bad condition") << "E1EDK14"
                                 << "ORGID"
                                 << "1"
                                 << "MESTYP" << QList<int>{} << 0 << 0 << "MESTYP"
                                 << "";
}

// The fields picked take the value as one step of the document's history;
// a value that does not fit is refused, naming the field, and nothing changes.
// Saved, the file differs from the one read in the assigned bytes only.
void TestCompareReplace::replaceInFieldsIsOneStep() {
  QFETCH(QString, segment);
  QFETCH(QString, field);
  QFETCH(QString, value);
  QFETCH(QString, where);
  QFETCH(QList<int>, lines);
  QFETCH(int, offset);
  QFETCH(int, length);
  QFETCH(QString, expected);
  QFETCH(QString, notice);
  TOrdersWindow window;
  // The tester walks every node (so every segment's fields are made first)
  // and checks the rows a replace puts in.
  const QAbstractItemModelTester tester(&window.model, QAbstractItemModelTester::FailureReportingMode::QtTest);
  window.form.Tree()->setCurrentIndex(window.model.SegmentIndex(window.document, 1));
  QUndoStack* stack = window.form.UndoStackOf(window.document);
  QVERIFY(stack);
  QStringList before;
  for (const int line : lines) {
    const QString shown = window.Value(window.document, line, field);
    before << (shown == QLatin1String("(no node)") ? QString() : shown);
  }
  TModalWatcher watcher;
  AnswerDialog(watcher, [&](QDialog* dialog) {
    SetText(dialog, "edtReplaceSegment", segment);
    SetText(dialog, "edtReplaceField", field);
    SetText(dialog, "edtReplaceValue", value);
    SetText(dialog, "edtReplaceWhere", where);
  });
  window.Action("actReplaceInFields")->trigger();

  if (notice.isEmpty()) {
    // Refused: told with the field named, nothing changed.
    QCOMPARE(watcher.informativeTexts.size(), 1);
    QVERIFY2(watcher.informativeTexts.first().contains(expected), qPrintable(watcher.informativeTexts.first()));
    QCOMPARE(stack->count(), 0);
    QVERIFY(!window.form.isWindowModified());
    return;
  }
  QVERIFY2(watcher.texts.isEmpty(), qPrintable(watcher.informativeTexts.join(QLatin1Char('\n'))));
  QCOMPARE(window.form.NoticeLabel()->text(), notice);
  QCOMPARE(stack->count(), lines.isEmpty() ? 0 : 1);
  // Shown in the tree, also where the field was blank and its segment's fields were made already.
  for (const int line : lines) QCOMPARE(window.Value(window.document, line, field), expected);

  // Saved: the assigned fields and nothing else differ.
  TLines wanted = window.original;
  for (const int line : lines)
    test::Put(wanted[static_cast<size_t>(line)], offset, length, Pad(value.toStdString(), static_cast<size_t>(length)));
  const QString saved = window.scratch.Path(QStringLiteral("saved.idoc"));
  {
    TModalWatcher saving;
    QVERIFY(window.form.SaveDocument(window.document, saved));
  }
  QCOMPARE(ReadBytes(saved).toStdString(), Join(wanted));

  // One undo takes the whole replacement back.
  stack->undo();
  for (int i = 0; i < lines.size(); ++i) QCOMPARE(window.Value(window.document, lines[i], field), before[i]);
}

void TestCompareReplace::saveIDocAsWritesTheFocusedIDocAlone_data() {
  QTest::addColumn<int>("focusSegment");  // segment row focused (a field of it when edited)
  QTest::addColumn<bool>("edit");         // a field of the IDoc is edited first
  QTest::addColumn<int>("first");         // the lines written
  QTest::addColumn<int>("end");
  QTest::newRow("first IDoc") << 3 << false << 0 << 21;
  QTest::newRow("second IDoc") << 25 << false << 21 << 42;
  QTest::newRow("second IDoc, edited") << 29 << true << 21 << 42;
  QTest::newRow("control record of the second") << 21 << false << 21 << 42;
}

// A file of two IDocs: the one that holds the focus is written alone, each
// record as read (edits in their fields only).
void TestCompareReplace::saveIDocAsWritesTheFocusedIDocAlone() {
  QFETCH(int, focusSegment);
  QFETCH(bool, edit);
  QFETCH(int, first);
  QFETCH(int, end);
  TLines lines = Lines(ReadBytes(kIDoc));
  TLines second = lines;
  test::Put(second[0], 14, 16, "0000000000000777");
  lines.insert(lines.end(), second.begin(), second.end());
  TOrdersWindow window(Join(lines));
  TIDocTreeModel& model = window.model;
  QCOMPARE(model.DocumentNodes(window.document).SegmentCount(), 42);
  window.form.Tree()->setCurrentIndex(model.SegmentIndex(window.document, focusSegment));
  if (edit) {
    // ORGID of an E2EDK14 of the second IDoc.
    const QModelIndex orgid = window.Field(window.document, focusSegment - 5, QStringLiteral("ORGID"));
    QVERIFY(orgid.isValid());
    window.form.EditCell(orgid.siblingAtColumn(ColumnData), QStringLiteral("EDITED"));
    test::Put(lines[static_cast<size_t>(focusSegment - 5)], 67, 6, "EDITED");
    window.form.Tree()->setCurrentIndex(orgid);
  }
  const QString target = window.scratch.Path(QStringLiteral("one.idoc"));
  {
    TModalWatcher watcher(target);
    window.Action("actSaveIDocAs")->trigger();
    QCOMPARE(watcher.fileDialogs, 1);
  }
  QCOMPARE(ReadBytes(target).toStdString(), Join(lines, static_cast<size_t>(first), static_cast<size_t>(end)));
  QVERIFY2(window.form.NoticeLabel()->text().contains(QLatin1String("(21 record(s))")),
           qPrintable(window.form.NoticeLabel()->text()));
}

void TestCompareReplace::exportCsvWritesEitherLayout_data() {
  QTest::addColumn<QString>("segment");  // empty: the long layout
  QTest::addColumn<QString>("header");
  QTest::addColumn<QString>("row");  // a row that must be there (with the edit made first), after the file
  QTest::newRow("long") << ""
                        << "file,docnum,record,segnum,psgnum,hlevel,segment,definition,field,value"
                        << ",,9,000008,000000,02,E1EDKA1,E2EDKA1003,PARTN,4711";
  QTest::newRow("segment E1EDKA1") << "E1EDKA1"
                                   << "file,docnum,segnum,PARVW,PARTN,"
                                   << ",,000008,WE,4711,";
  QTest::newRow("segment typed in lower case") << "e1edk14"
                                               << "file,docnum,segnum,QUALF,ORGID"
                                               << ",,000003,009,001";
}

// The table is made from the document as it stands (an edit made in the
// window is in it): the long layout has a row per field the tree shows (blank
// fields have no node), the segment layout a row per segment of the type.
void TestCompareReplace::exportCsvWritesEitherLayout() {
  QFETCH(QString, segment);
  QFETCH(QString, header);
  QFETCH(QString, row);
  TOrdersWindow window;
  TIDocTreeModel& model = window.model;
  // PARTN of the WE partner is blank in the file: it gets a value.
  window.form.Tree()->setCurrentIndex(model.SegmentIndex(window.document, 8));
  {
    TModalWatcher watcher;
    AnswerDialog(watcher, [](QDialog* dialog) {
      SetText(dialog, "edtReplaceSegment", QStringLiteral("E1EDKA1[PARVW=WE]"));
      SetText(dialog, "edtReplaceField", QStringLiteral("PARTN"));
      SetText(dialog, "edtReplaceValue", QStringLiteral("4711"));
    });
    window.Action("actReplaceInFields")->trigger();
  }
  const QString target = window.scratch.Path(QStringLiteral("out.csv"));
  QStringList offered;
  {
    TModalWatcher watcher;
    AnswerDialog(watcher, [&](QDialog* dialog) {
      auto* types = dialog->findChild<QComboBox*>(QStringLiteral("cbxCsvSegment"));
      for (int i = 0; types && i < types->count(); ++i) offered << types->itemText(i);
      SetText(dialog, "edtCsvFile", target);
      if (!segment.isEmpty()) {
        dialog->findChild<QRadioButton*>(QStringLiteral("rbCsvSegment"))->setChecked(true);
        types->setEditText(segment);
      }
    });
    window.Action("actExportCsv")->trigger();
    QVERIFY2(watcher.texts.isEmpty(), qPrintable(watcher.informativeTexts.join(QLatin1Char('\n'))));
  }
  QCOMPARE(offered.first(), QStringLiteral("E1EDK01"));
  QVERIFY(offered.contains(QStringLiteral("E1EDKA1")));
  const QStringList csv = QString::fromUtf8(ReadBytes(target)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
  QVERIFY2(!csv.isEmpty() && csv.first().startsWith(header), qPrintable(csv.value(0)));
  // The rows the tree gives: its field nodes, or the segments of the type.
  int rows = 0;
  const int segments = model.DocumentNodes(window.document).SegmentCount();
  for (int s = 0; s < segments; ++s) {
    const QModelIndex node = model.SegmentIndex(window.document, s);
    if (segment.isEmpty()) {
      rows += model.rowCount(node);
    } else if (node.data().toString().startsWith(QStringLiteral("E2") + segment.toUpper().mid(2))) {
      ++rows;
    }
  }
  QCOMPARE(csv.size() - 1, rows);
  bool found = false;
  for (const QString& line : csv) found = found || line.startsWith(window.file + row);
  QVERIFY2(found, qPrintable(window.file + row));
}

int main(int argc, char** argv) {
  TVarnelApplication app(argc, argv);
  TestCompareReplace test;
  return QTest::qExec(&test, argc, argv);
}

#include "comparereplace_test.moc"
