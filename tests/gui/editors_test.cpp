// The tree's value cells on real widgets: which editor a cell gets and its
// limits, what an edit leaves in the cell, that passing through a cell changes
// nothing, the bold control record and the name cells' hints.
#include <QAbstractItemModelTester>
#include <QBrush>
#include <QCheckBox>
#include <QDateEdit>
#include <QHelpEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimeEdit>
#include <QToolTip>
#include <QTreeView>
#include <QWheelEvent>

#include <memory>

#include "application.h"
#include "guitestutil.h"
#include "idoctreemodel.h"
#include "sapdata.h"

using namespace varnel;
using namespace varnel::test;

namespace {

// A control record and a delivery header of the built-in definitions: text,
// decimals (BTGEW, NTGEW: 3 places), a date (PODAT); the control record has a
// time (CRETIM).
std::vector<std::string> DeliveryLines() {
  const std::string l20 =
      Fields({{"0080001234", 10}, {"", 4},  {"1000", 4},    {"", 2},  {"", 4},          {"", 3},       {"", 25},
              {"EXW", 3},         {"", 28}, {"", 6},        {"", 2},  {"12.34567", 17}, {"-3.25", 15}, {"KGM", 3},
              {"", 15},           {"", 3},  {"00002", 5},   {"", 35}, {"", 4},          {"", 20},      {"", 10},
              {"", 35},           {"", 35}, {"20140305", 8}});
  return {ControlLine("0000003000000000"), DataLine("E2EDL20002", "000001", l20)};
}

struct TWindow {
  TWindow() {
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
  }
  TfrmMain form;
  QAbstractItemModelTester tester{form.Model(), QAbstractItemModelTester::FailureReportingMode::QtTest};
  [[nodiscard]] TIDocTreeModel* Model() const { return form.Model(); }
  void Read(const QString& fileName) {
    form.FileNameBox()->setText(fileName);
    QTest::mouseClick(form.ReadButton(), Qt::LeftButton);
  }
  // The node under `parent` whose Names cell reads `name`.
  [[nodiscard]] QModelIndex Child(const QModelIndex& parent, const QString& name) const {
    for (int row = 0; row < Model()->rowCount(parent); ++row) {
      const QModelIndex child = Model()->index(row, 0, parent);
      if (Model()->CellText(child, ColumnNames) == name) return child;
    }
    return {};
  }
  // Focuses the value cell of `node`; the cell's editor opens with the focus.
  QWidget* Focus(const QModelIndex& node) {
    for (QModelIndex p = node.parent(); p.isValid(); p = p.parent()) form.Tree()->expand(p);
    form.Tree()->setFocus();
    form.Tree()->setCurrentIndex(node.siblingAtColumn(ColumnData));
    QApplication::processEvents();
    return form.Tree()->indexWidget(node.siblingAtColumn(ColumnData));
  }
  // Moves the focus off the cell (the editor hands its text to the tree).
  void Leave() {
    form.Tree()->setCurrentIndex(Model()->index(0, ColumnNames));
    QApplication::processEvents();
  }
  [[nodiscard]] QString Shown(const QModelIndex& node) const {
    return form.Delegate()->ShownText(node.siblingAtColumn(ColumnData),
                                      Model()->CellText(node, ColumnData).value_or(QString()));
  }
};

const QString kNone = QStringLiteral("<no value>");
QString Cell(const TIDocTreeModel* model, const QModelIndex& node) {
  return model->CellText(node, ColumnData).value_or(kNone);
}

}  // namespace

class TestEditors : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void editorPerCell_data();
  void editorPerCell();
  void editsAreStoredInTheCellsForms();
  void passingThroughChangesNothing();
  void rowKeysAndWheelChangeNoValue_data();
  void rowKeysAndWheelChangeNoValue();
  void refusedTexts();
  void valuesThatAreNoneAreShownAsReadAndMarked();
  void controlRecordRowIsBold();
  void hintIsTheFieldsDescription();
};

void TestEditors::initTestCase() {
  // A locale whose forms differ from the file's: decimal comma, day first.
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
}

void TestEditors::editorPerCell_data() {
  QTest::addColumn<QString>("segment");  // "" for the document node
  QTest::addColumn<QString>("field");    // "" for the segment node
  QTest::addColumn<QString>("editor");   // class of the editor
  QTest::addColumn<int>("limit");        // maximum length or decimal places
  QTest::addColumn<QString>("shown");    // the cell as the tree shows it
  QTest::newRow("text field") << "E2EDL20002"
                              << "VBELN"
                              << "QLineEdit" << 10 << "0080001234";
  QTest::newRow("decimals") << "E2EDL20002"
                            << "NTGEW"
                            << "QLineEdit" << 32767 << "-3,250";
  QTest::newRow("date") << "E2EDL20002"
                        << "PODAT"
                        << "QDateEdit" << -1 << "05.03.2014";
  QTest::newRow("time") << "EDI_DC40"
                        << "CRETIM"
                        << "QTimeEdit" << -1 << "12:05:00";
  QTest::newRow("segment node") << "E2EDL20002"
                                << ""
                                << "QLineEdit" << 32767 << "1";
  QTest::newRow("document node") << ""
                                 << ""
                                 << "QLineEdit" << 32767 << "CR LF";
}

void TestEditors::editorPerCell() {
  QFETCH(QString, segment);
  QFETCH(QString, field);
  QFETCH(QString, editor);
  QFETCH(int, limit);
  QFETCH(QString, shown);
  TScratch scratch;
  TWindow window;
  window.Read(scratch.WriteLines(QStringLiteral("d.txt"), DeliveryLines()));
  QModelIndex node = window.Model()->index(0, 0);
  if (!segment.isEmpty()) {
    node = segment == QLatin1String("EDI_DC40") ? window.Model()->index(0, 0, node) : window.Child(node, segment);
  }
  if (!field.isEmpty()) node = window.Child(node, field);
  QVERIFY(node.isValid());
  QCOMPARE(node.siblingAtColumn(ColumnData).data(Qt::DisplayRole).toString().isEmpty(), false);

  QWidget* widget = window.Focus(node);
  QVERIFY(widget);
  QCOMPARE(QString::fromLatin1(widget->metaObject()->className()), editor);
  if (auto* edit = qobject_cast<QLineEdit*>(widget)) QCOMPARE(edit->maxLength(), limit);
  if (field == QLatin1String("NTGEW")) {
    TEditProperties* properties = nullptr;
    window.form.ColumnDataGetEditProperties(ColumnData, node.siblingAtColumn(ColumnData), properties);
    const auto* currency = dynamic_cast<const TCurrencyProperties*>(properties);
    QVERIFY(currency);
    QCOMPARE(currency->DisplayFormat, QStringLiteral("0.000"));
  }
  if (node.parent().isValid()) {
    QCOMPARE(window.Shown(node), shown);
  } else {
    QCOMPARE(node.siblingAtColumn(ColumnData).data(Qt::DisplayRole).toString(), shown);
  }
  // Names cells take no editor.
  window.form.Tree()->setCurrentIndex(node.siblingAtColumn(ColumnNames));
  QApplication::processEvents();
  QVERIFY(!window.form.Tree()->indexWidget(node.siblingAtColumn(ColumnNames)));
}

void TestEditors::rowKeysAndWheelChangeNoValue_data() {
  QTest::addColumn<QString>("field");
  QTest::addColumn<int>("key");
  QTest::newRow("number, Down") << "NTGEW" << int(Qt::Key_Down);
  QTest::newRow("number, Up") << "NTGEW" << int(Qt::Key_Up);
  QTest::newRow("date, Down") << "PODAT" << int(Qt::Key_Down);
  QTest::newRow("date, Up") << "PODAT" << int(Qt::Key_Up);
  QTest::newRow("date, Page Down") << "PODAT" << int(Qt::Key_PageDown);
  QTest::newRow("empty date, Down") << "PODAT emptied" << int(Qt::Key_Down);
  QTest::newRow("time, Up") << "CRETIM" << int(Qt::Key_Up);
  QTest::newRow("time, Page Up") << "CRETIM" << int(Qt::Key_PageUp);
}

// Row keys move to another row from any cell; neither they nor the wheel
// step a number, date or time.
void TestEditors::rowKeysAndWheelChangeNoValue() {
  QFETCH(QString, field);
  QFETCH(int, key);
  TScratch scratch;
  TWindow window;
  window.form.findChild<QCheckBox*>(QStringLiteral("chkProcessEmpty"))->setChecked(true);
  window.Read(scratch.WriteLines(QStringLiteral("d.txt"), DeliveryLines()));
  TIDocTreeModel* model = window.Model();
  const QModelIndex doc = model->index(0, 0);
  const QModelIndex seg = model->index(field == QLatin1String("CRETIM") ? 0 : 1, 0, doc);
  const bool emptied = field.endsWith(QLatin1String(" emptied"));
  const QModelIndex node = window.Child(seg, field.section(QLatin1Char(' '), 0, 0));
  QVERIFY(node.isValid());
  if (emptied) {
    model->setData(node.siblingAtColumn(ColumnData), QString());
    model->SetModified(doc, false);
  }
  const QString before = Cell(model, node);
  QWidget* editor = window.Focus(node);
  QVERIFY(editor);
  editor->setFocus();

  QWheelEvent wheel(QPointF(5, 5), editor->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, 120), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(editor, &wheel);
  QTest::keyClick(editor, static_cast<Qt::Key>(key));
  QApplication::processEvents();
  QVERIFY2(window.form.Tree()->currentIndex().row() != node.row() ||
               window.form.Tree()->currentIndex().parent() != node.parent(),
           "the focus stayed on the cell");
  window.Leave();
  QCOMPARE(Cell(model, node), before);
  QVERIFY(!model->IsModified(doc));
}

// What a cell cannot take is refused with a message and changes nothing: a
// number that is none, characters the IDoc's code page cannot hold.
void TestEditors::refusedTexts() {
  TScratch scratch;
  TWindow window;
  window.Read(scratch.WriteLines(QStringLiteral("d.txt"), DeliveryLines()));
  TIDocTreeModel* model = window.Model();
  const QModelIndex seg = model->index(1, 0, model->index(0, 0));
  const struct {
    const char* field;
    QString typed;
  } cases[] = {{"NTGEW", QStringLiteral("1,2,3")},
               {"VBELN", QString::fromUtf8("\xC5\x81\xC3\xB3"
                                           "d\xC5\xBA")}};
  for (const auto& c : cases) {
    const QModelIndex node = window.Child(seg, QString::fromLatin1(c.field));
    const QString before = Cell(model, node);
    auto* edit = qobject_cast<QLineEdit*>(window.Focus(node));
    QVERIFY(edit);
    edit->selectAll();
    edit->insert(c.typed);
    TModalWatcher watcher;
    window.Leave();
    QTRY_COMPARE(watcher.texts.size(), 1);
    QCOMPARE(Cell(model, node), before);
  }
}

void TestEditors::valuesThatAreNoneAreShownAsReadAndMarked() {
  std::vector<std::string> lines = DeliveryLines();
  const auto put = [&lines](size_t offset, const std::string& text) { lines[1].replace(offset, text.size(), text); };
  put(63 + 91, "12.50-           ");  // BTGEW: SAP's trailing minus
  put(63 + 108, "1.2.3          ");   // NTGEW
  put(63 + 288, "20240231");          // PODAT
  TScratch scratch;
  TWindow window;
  TModalWatcher watcher;
  window.Read(scratch.WriteLines(QStringLiteral("bad.txt"), lines));
  QVERIFY(watcher.texts.isEmpty());
  TIDocTreeModel* model = window.Model();
  const QModelIndex seg = model->index(1, 0, model->index(0, 0));
  const struct {
    const char* field;
    QString shown;
    bool marked;
  } cases[] = {{"BTGEW", QStringLiteral("-12,500"), false},
               {"NTGEW", QStringLiteral("1.2.3"), true},
               {"PODAT", QStringLiteral("20240231"), true}};
  for (const auto& c : cases) {
    const QModelIndex cell = window.Child(seg, QString::fromLatin1(c.field)).siblingAtColumn(ColumnData);
    QVERIFY2(cell.isValid(), c.field);
    QCOMPARE(window.Shown(cell), c.shown);
    const QColor color = cell.data(Qt::ForegroundRole).value<QBrush>().color();
    QCOMPARE(color == InvalidValueColor, c.marked);
    QCOMPARE(model->ValueProblem(cell).has_value(), c.marked);
    if (c.marked) QVERIFY(model->ValueProblem(cell)->contains(c.shown));
  }
}

void TestEditors::editsAreStoredInTheCellsForms() {
  TScratch scratch;
  TWindow window;
  window.Read(scratch.WriteLines(QStringLiteral("d.txt"), DeliveryLines()));
  TIDocTreeModel* model = window.Model();
  const QModelIndex seg = model->index(1, 0, model->index(0, 0));

  // A text field takes no more characters than its width.
  auto* text = qobject_cast<QLineEdit*>(window.Focus(window.Child(seg, QStringLiteral("VBELN"))));
  QVERIFY(text);
  text->selectAll();
  QTest::keyClicks(text, QStringLiteral("ABCDEFGHIJKLMN"));
  window.Leave();
  QCOMPARE(Cell(model, window.Child(seg, QStringLiteral("VBELN"))), QStringLiteral("ABCDEFGHIJ"));

  // Numbers in the locale's form, shown with the field's decimals.
  auto* number = qobject_cast<QLineEdit*>(window.Focus(window.Child(seg, QStringLiteral("NTGEW"))));
  QVERIFY(number);
  QCOMPARE(number->text(), QStringLiteral("-3,250"));
  number->selectAll();
  QTest::keyClicks(number, QStringLiteral("7,25"));
  window.Leave();
  const QModelIndex ntgew = window.Child(seg, QStringLiteral("NTGEW"));
  QCOMPARE(Cell(model, ntgew), QStringLiteral("7,25"));
  QCOMPARE(window.Shown(ntgew), QStringLiteral("7,250"));

  // Dates keep their century.
  auto* date = qobject_cast<QDateEdit*>(window.Focus(window.Child(seg, QStringLiteral("PODAT"))));
  QVERIFY(date);
  date->setDate(QDate(1999, 12, 31));
  window.Leave();
  QCOMPARE(Cell(model, window.Child(seg, QStringLiteral("PODAT"))), QStringLiteral("31.12.1999"));

  auto* time = qobject_cast<QTimeEdit*>(
      window.Focus(window.Child(model->index(0, 0, model->index(0, 0)), QStringLiteral("CRETIM"))));
  QVERIFY(time);
  time->setTime(QTime(23, 59, 58));
  window.Leave();
  QCOMPARE(Cell(model, window.Child(model->index(0, 0, model->index(0, 0)), QStringLiteral("CRETIM"))),
           QStringLiteral("23:59:58"));

  // A time is emptied the same way; the editor then shows no time, not midnight.
  const QModelIndex cretim = window.Child(model->index(0, 0, model->index(0, 0)), QStringLiteral("CRETIM"));
  time = qobject_cast<QTimeEdit*>(window.Focus(cretim));
  QVERIFY(time);
  time->setFocus();
  QTest::keyClick(time, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(time, Qt::Key_Backspace);
  window.Leave();
  QCOMPARE(Cell(model, cretim), kNone);
  time = qobject_cast<QTimeEdit*>(window.Focus(cretim));
  QVERIFY(time);
  QCOMPARE(time->text().trimmed(), QString());
  time->setFocus();
  QTest::keyClick(time, Qt::Key_0);
  window.Leave();
  QCOMPARE(Cell(model, cretim), QStringLiteral("00:00:00"));

  // An emptied cell holds no value, although the file had one there.
  text = qobject_cast<QLineEdit*>(window.Focus(window.Child(seg, QStringLiteral("INCO1"))));
  QVERIFY(text);
  text->clear();
  QTest::keyClick(text, Qt::Key_Return);
  QApplication::processEvents();
  QCOMPARE(Cell(model, window.Child(seg, QStringLiteral("INCO1"))), kNone);

  // The editor opens again on the cell that keeps the focus.
  QTRY_VERIFY(qobject_cast<QLineEdit*>(
      window.form.Tree()->indexWidget(window.Child(seg, QStringLiteral("INCO1")).siblingAtColumn(ColumnData))));

  // A date is emptied by erasing its whole text.
  date = qobject_cast<QDateEdit*>(window.Focus(window.Child(seg, QStringLiteral("PODAT"))));
  QVERIFY(date);
  date->setFocus();
  QTest::keyClick(date, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(date, Qt::Key_Delete);
  window.Leave();
  QCOMPARE(Cell(model, window.Child(seg, QStringLiteral("PODAT"))), kNone);

  // A segment's value is plain text without limit.
  text = qobject_cast<QLineEdit*>(window.Focus(seg));
  QVERIFY(text);
  text->setText(QStringLiteral("free text"));
  window.Leave();
  QCOMPARE(Cell(model, seg), QStringLiteral("free text"));
}

void TestEditors::passingThroughChangesNothing() {
  TScratch scratch;
  TWindow window;
  window.Read(scratch.WriteLines(QStringLiteral("d.txt"), DeliveryLines()));
  TIDocTreeModel* model = window.Model();
  const QModelIndex seg = model->index(1, 0, model->index(0, 0));
  // BTGEW holds more decimals than its definition: the editor rounds it, but
  // the cell keeps the file's value as long as the user types nothing.
  const QModelIndex btgew = window.Child(seg, QStringLiteral("BTGEW"));
  QCOMPARE(Cell(model, btgew), QStringLiteral("12,34567"));
  QCOMPARE(window.Shown(btgew), QStringLiteral("12,346"));
  // A date cell without value and a text that is no date stay as they are.
  QVERIFY(model->setData(window.Child(seg, QStringLiteral("PODAT")).siblingAtColumn(ColumnData),
                         QStringLiteral("not a date")));
  const QSignalSpy changes(model, &QAbstractItemModel::dataChanged);
  for (int row = 0; row < model->rowCount(seg); ++row) {
    window.Focus(model->index(row, 0, seg));
    QTest::keyClick(window.form.Tree(), Qt::Key_Down);
  }
  window.Leave();
  QCOMPARE(changes.count(), 0);
  QCOMPARE(Cell(model, btgew), QStringLiteral("12,34567"));
  QCOMPARE(Cell(model, window.Child(seg, QStringLiteral("PODAT"))), QStringLiteral("not a date"));
}

void TestEditors::controlRecordRowIsBold() {
  TScratch scratch;
  TWindow window;
  window.Read(scratch.WriteLines(QStringLiteral("d.txt"), DeliveryLines()));
  TIDocTreeModel* model = window.Model();
  const QModelIndex doc = model->index(0, 0);
  const QModelIndex control = model->index(0, 0, doc);
  const struct {
    QModelIndex node;
    bool bold;
  } rows[] = {{control, true}, {model->index(0, 0, control), false}, {model->index(1, 0, doc), false}, {doc, false}};
  for (const auto& row : rows) {
    for (const int column : {ColumnNames, ColumnData}) {
      QStyleOptionViewItem option;
      option.initFrom(window.form.Tree());
      const QFont before = option.font;
      bool done = true;
      window.form.TreeListCustomDrawDataCell(option, row.node.siblingAtColumn(column), done);
      QVERIFY(!done);
      QCOMPARE(option.font.bold(), row.bold);
      QCOMPARE(option.font.pixelSize(), before.pixelSize());
    }
  }
}

void TestEditors::hintIsTheFieldsDescription() {
  TScratch scratch;
  TWindow window;
  const QString examples = QStringLiteral(VARNEL_EXAMPLES_DIR);
  // First with the built-in definitions, whose fields have no description.
  window.Read(scratch.WriteLines(QStringLiteral("d.txt"), DeliveryLines()));
  {
    const QModelIndex vbeln =
        window.Child(window.Model()->index(1, 0, window.Model()->index(0, 0)), QStringLiteral("VBELN"));
    QString text = QStringLiteral("default");
    bool show = false;
    window.form.TreeListGetCellHint(vbeln, text, show);
    QVERIFY(!show);
    QCOMPARE(text, QStringLiteral("default"));
  }
  scratch.WriteSettings("[Files]\nParFile1=" + (examples + "/ORDERS01.par").toStdString() + "\n");
  window.form.BuildDefinitionSet();
  window.Read(examples + "/ORDERS.idoc");
  TIDocTreeModel* model = window.Model();
  const QModelIndex k01 = window.Child(model->index(0, 0), QStringLiteral("E2EDK01005"));
  const QModelIndex action = window.Child(k01, QStringLiteral("CURCY"));
  QVERIFY(action.isValid());

  QString text = QStringLiteral("default");
  bool show = false;
  window.form.TreeListGetCellHint(action, text, show);
  QVERIFY(show);
  QCOMPARE(text, QStringLiteral("CURRENCY"));
  // Value cells and segment nodes keep the tree's own hint.
  for (const QModelIndex& cell : {action.siblingAtColumn(ColumnData), k01}) {
    text = QStringLiteral("default");
    show = false;
    window.form.TreeListGetCellHint(cell, text, show);
    QVERIFY(!show);
    QCOMPARE(text, QStringLiteral("default"));
  }

  // (structure files hold their descriptions in capitals)
  // Through the view: resting the mouse on the name cell shows the text.
  window.Focus(action);
  const QRect rect = window.form.Tree()->visualRect(action);
  QVERIFY(rect.isValid());
  QHelpEvent help(QEvent::ToolTip, rect.center(), window.form.Tree()->viewport()->mapToGlobal(rect.center()));
  QApplication::sendEvent(window.form.Tree()->viewport(), &help);
  QTRY_COMPARE(QToolTip::text(), QStringLiteral("CURRENCY"));
}

int main(int argc, char** argv) {
  TVarnelApplication app(argc, argv);
  TestEditors test;
  return QTest::qExec(&test, argc, argv);
}

#include "editors_test.moc"
