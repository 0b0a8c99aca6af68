// The tree's keyboard commands and the search on real widgets: the search
// dialog, finding again in both directions, moving between segments and
// documents, deleting nodes, collapsing and expanding.
#include <QAbstractItemModelTester>
#include <QCheckBox>
#include <QLineEdit>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <functional>
#include <iterator>
#include <memory>

#include "application.h"
#include "guitestutil.h"
#include "idoctreemodel.h"
#include "sapdata.h"
#include "searchform.h"

using namespace varnel;
using namespace varnel::test;

namespace {

// A delivery: control record, a header (E2EDL20002) and a deadline
// (E2EDT13001). `weight` is BTGEW (3 decimals).
std::vector<std::string> Delivery(const std::string& docnum, const std::string& vbeln, const std::string& weight,
                                  const std::string& deadline) {
  const std::string l20 = Fields({{vbeln, 10},
                                  {"", 4},
                                  {"1000", 4},
                                  {"", 2},
                                  {"", 4},
                                  {"", 3},
                                  {"", 25},
                                  {"EXW", 3},
                                  {"", 28},
                                  {"", 6},
                                  {"", 2},
                                  {weight, 17}});
  const std::string t13 = Fields({{"006", 3}, {"", 4}, {deadline, 20}});
  return {ControlLine(docnum), DataLine("E2EDL20002", "000001", l20), DataLine("E2EDT13001", "000002", t13)};
}

// Two documents: "b.txt" (row 0, read last) and "a.txt" (row 1).
struct TWindow {
  TWindow() {
    a = scratch.WriteLines(QStringLiteral("a.txt"), Delivery("1", "0080001234", "7", "Unloading"));
    b = scratch.WriteLines(QStringLiteral("b.txt"), Delivery("2", "0080001234", "12.5", "Loading"));
    for (const QString& file : {a, b}) {
      form.FileNameBox()->setText(file);
      QTest::mouseClick(form.ReadButton(), Qt::LeftButton);
    }
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.Tree()->setFocus();
  }
  TScratch scratch;
  QString a;
  QString b;
  TfrmMain form;
  QAbstractItemModelTester tester{form.Model(), QAbstractItemModelTester::FailureReportingMode::QtTest};

  [[nodiscard]] TIDocTreeModel* Model() const { return form.Model(); }
  // A node by its path of Names texts, e.g. {"b", "E2EDT13001", "VSTZW_BEZ"};
  // documents are named by their file's letter.
  [[nodiscard]] QModelIndex Node(const QStringList& path) const {
    QModelIndex node;
    for (int row = 0; row < Model()->rowCount(); ++row) {
      if (Model()->CellText(Model()->index(row, 0), ColumnNames) == (path[0] == QLatin1String("b") ? b : a)) {
        node = Model()->index(row, 0);
      }
    }
    for (qsizetype i = 1; i < path.size(); ++i) {
      QModelIndex next;
      for (int row = 0; row < Model()->rowCount(node) && !next.isValid(); ++row) {
        const QModelIndex child = Model()->index(row, 0, node);
        if (Model()->CellText(child, ColumnNames).value_or(QString()).startsWith(path[i])) next = child;
      }
      node = next;
    }
    return node;
  }
  // The focused node's path, as Node takes it.
  [[nodiscard]] QStringList Focused() const {
    QStringList path;
    for (QModelIndex node = form.Tree()->currentIndex().siblingAtColumn(0); node.isValid(); node = node.parent()) {
      QString name = Model()->CellText(node, ColumnNames).value_or(QString());
      if (!node.parent().isValid()) name = name == b ? QStringLiteral("b") : QStringLiteral("a");
      path.prepend(name.section(QLatin1Char(' '), 0, 0));
    }
    return path;
  }
  void FocusNames(const QStringList& path) {
    const QModelIndex node = Node(path);
    QVERIFY(node.isValid());
    form.Tree()->setCurrentIndex(node);
  }
  // A key as the user presses it: to the widget that has the focus.
  void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* focus = QApplication::focusWidget();
    QWidget* target = focus && form.isAncestorOf(focus) && focus->isVisible() ? focus : form.Tree();
    QTest::keyClick(target, static_cast<Qt::Key>(key), modifiers);
  }
  // Ctrl+F, the dialog filled in and closed with Ok or Cancel.
  void Search(const QString& text, bool fieldNames, bool ok = true) {
    QString shownOnOpening;
    QTimer::singleShot(0, [&] {
      TfrmSearch* dialog = form.findChild<TfrmSearch*>(QStringLiteral("frmSearch"));
      shownOnOpening = dialog->edtSearch->text();
      dialog->edtSearch->setText(text);
      dialog->chkSearchFields->setChecked(fieldNames);
      QTest::mouseClick(ok ? dialog->btnOk : dialog->btnCancel, Qt::LeftButton);
    });
    Key(Qt::Key_F, Qt::ControlModifier);
    lastShown = shownOnOpening;
    // The window is active again once the dialog is gone (the offscreen
    // platform leaves that to the caller).
    QApplication::setActiveWindow(&form);
    QApplication::processEvents();
  }
  QString lastShown;
};

}  // namespace

class TestKeysSearch : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void searchDialog_data();
  void searchDialog();
  void walkFollowsTheTreeOrder();
  void shownFormsOfSegmentsWithoutFieldNodes();
  void findAgain();
  void cancelKeepsTheText();
  void moveBetweenSegmentsAndDocuments_data();
  void moveBetweenSegmentsAndDocuments();
  void deleteNodes();
  void collapseExpandAndParent();
  void saveTakesTheOpenEditorsText();
};

void TestKeysSearch::initTestCase() { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }

void TestKeysSearch::searchDialog_data() {
  QTest::addColumn<QStringList>("start");
  QTest::addColumn<QString>("text");
  QTest::addColumn<bool>("fieldNames");
  QTest::addColumn<QStringList>("hit");  // empty: nothing found, the focus stays
  const QStringList docB{"b"};
  QTest::newRow("into a collapsed segment")
      << docB << "Loading" << false << QStringList{"b", "E2EDT13001", "VSTZW_BEZ"};
  QTest::newRow("capitals do not find lower case") << docB << "LOADING" << false << QStringList{};
  QTest::newRow("the focused node's own value")
      << QStringList{"a", "E2EDL20002", "VBELN"} << "0080001234" << false << QStringList{"a", "E2EDL20002", "VBELN"};
  QTest::newRow("no wrap-around") << QStringList{"a", "E2EDT13001"} << "0080001234" << false << QStringList{};
  QTest::newRow("numbers as shown, with their decimals")
      << docB << "12,500" << false << QStringList{"b", "E2EDL20002", "BTGEW"};
  // Texts that are in no segment's bytes, only in the cells as shown.
  QTest::newRow("a date as shown") << docB << "01.03.2014" << false << QStringList{"b", "EDI_DC40", "CREDAT"};
  QTest::newRow("a time as shown") << docB << "12:05:00" << false << QStringList{"b", "EDI_DC40", "CRETIM"};
  QTest::newRow("field names only when ticked") << docB << "INCO1" << false << QStringList{};
  QTest::newRow("field name") << docB << "INCO1" << true << QStringList{"b", "E2EDL20002", "INCO1"};
  QTest::newRow("names: no wrap-around either") << QStringList{"a", "E2EDT13001"} << "VBELN" << true << QStringList{};
  QTest::newRow("file names") << docB << "a.txt" << true << QStringList{"a"};
  QTest::newRow("empty text finds nothing") << docB << "" << true << QStringList{};
}

void TestKeysSearch::searchDialog() {
  QFETCH(QStringList, start);
  QFETCH(QString, text);
  QFETCH(bool, fieldNames);
  QFETCH(QStringList, hit);
  TWindow window;
  window.FocusNames(start);
  window.Search(text, fieldNames);
  QCOMPARE(window.form.LastSearch(), text);
  QCOMPARE(window.Focused(), hit.isEmpty() ? start : hit);
  if (!hit.isEmpty()) {
    // Every ancestor of the hit is expanded, nothing else.
    for (QModelIndex p = window.Node(hit).parent(); p.isValid(); p = p.parent()) {
      QVERIFY(window.form.Tree()->isExpanded(p));
    }
    const QStringList aside = hit.contains(QStringLiteral("EDI_DC40")) ? QStringList{"b", "E2EDT13001"}
                                                                       : QStringList{"b", "EDI_DC40"};
    QVERIFY(!window.form.Tree()->isExpanded(window.Node(aside)));
  } else {
    QVERIFY(!window.form.Tree()->isExpanded(window.Node({"b", "E2EDT13001"})));
  }
}

void TestKeysSearch::walkFollowsTheTreeOrder() {
  // Against every start node, both directions and both columns: the hit is the
  // first node at or after the start (at or before it, backward) in the order
  // the model's indexes give, whose cell contains the text.
  TWindow window;
  TIDocTreeModel* model = window.Model();
  QVERIFY(model->RemoveNode(window.Node({"a", "E2EDL20002", "VKORG"})));
  QVERIFY(model->setData(window.Node({"a", "E2EDT13001"}).siblingAtColumn(ColumnData), QStringLiteral("EXW too")));
  QList<QModelIndex> order;
  std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
    for (int row = 0; row < model->rowCount(parent); ++row) {
      const QModelIndex child = model->index(row, 0, parent);
      order << child;
      walk(child);
    }
  };
  walk({});
  QVERIFY(order.size() > 30);
  const struct {
    int column;
    QString text;
  } cases[] = {{ColumnData, QStringLiteral("EXW")},  {ColumnData, QStringLiteral("0")},
               {ColumnData, QStringLiteral("LF")},   {ColumnNames, QStringLiteral("E2ED")},
               {ColumnNames, QStringLiteral("txt")}, {ColumnNames, QStringLiteral("N")}};
  for (const auto& c : cases) {
    const auto matches = [&](const QModelIndex& node) {
      return model->CellText(node, c.column).value_or(QString()).contains(c.text) ||
             (c.column == ColumnData && node.siblingAtColumn(ColumnData).data().toString().contains(c.text) &&
              !node.parent().isValid());
    };
    for (qsizetype start = 0; start < order.size(); ++start) {
      QModelIndex forward;
      for (qsizetype i = start; i < order.size() && !forward.isValid(); ++i) {
        if (matches(order[i])) forward = order[i];
      }
      QModelIndex backward;
      for (qsizetype i = start; i >= 0 && !backward.isValid(); --i) {
        if (matches(order[i])) backward = order[i];
      }
      const QString where = c.text + QStringLiteral(" from node ") + QString::number(start);
      QVERIFY2(model->FindText(order[start], c.text, true, c.column) == forward, qPrintable(where));
      QVERIFY2(model->FindText(order[start], c.text, false, c.column) == backward, qPrintable(where));
    }
  }
}

// A search over segments whose field nodes are not made looks at the bytes
// they were read from, or the names their layout gives, first; numbers, dates
// and times are found as shown, which their bytes do not hold. (No model
// tester here: it would make every node.)
void TestKeysSearch::shownFormsOfSegmentsWithoutFieldNodes() {
  TScratch scratch;
  TfrmMain form;
  form.FileNameBox()->setText(
      scratch.WriteLines(QStringLiteral("a.txt"), Delivery("1", "0080001234", "12.5", "Loading")));
  QTest::mouseClick(form.ReadButton(), Qt::LeftButton);
  TIDocTreeModel* model = form.Model();
  const QModelIndex doc = model->index(0, 0);
  const QModelIndex control = model->index(0, 0, doc);
  const QModelIndex header = model->index(1, 0, doc);
  const QModelIndex deadline = model->index(2, 0, doc);
  QVERIFY(!model->FieldsMade(control) && !model->FieldsMade(header) && !model->FieldsMade(deadline));
  const struct {
    int column;
    QString text;
    QModelIndex segment;  // invalid: no hit
    QString field;
  } cases[] = {
      {ColumnData, QStringLiteral("01.03.2014"), control, QStringLiteral("CREDAT")},
      {ColumnData, QStringLiteral("12:05:00"), control, QStringLiteral("CRETIM")},
      {ColumnData, QStringLiteral("12,5"), header, QStringLiteral("BTGEW")},
      {ColumnData, QStringLiteral("Loading"), deadline, QStringLiteral("VSTZW_BEZ")},
      {ColumnData, QStringLiteral("20140301"), {}, {}},  // a date's bytes are not what it shows
      {ColumnData, QStringLiteral("Unloading"), {}, {}},
      // Field names: of the segments whose layout names one, and of rows shown only.
      {ColumnNames, QStringLiteral("BTGEW"), header, QStringLiteral("BTGEW")},
      {ColumnNames, QStringLiteral("_BEZ"), deadline, QStringLiteral("VSTZW_BEZ")},
      {ColumnNames, QStringLiteral("INCO2"), {}, {}},  // blank, so not shown
  };
  // Forward from the document first, which makes no node; then backward
  // from the last field.
  for (const bool forward : {true, false}) {
    const QModelIndex from = forward ? doc : model->index(model->rowCount(deadline) - 1, 0, deadline);
    QList<QModelIndex> hits;
    for (const auto& c : cases) hits << model->FindText(from, c.text, forward, c.column);
    if (forward) QVERIFY(!model->FieldsMade(control) && !model->FieldsMade(header) && !model->FieldsMade(deadline));
    for (size_t i = 0; i < std::size(cases); ++i) {
      const auto& c = cases[i];
      const QModelIndex hit = hits[static_cast<qsizetype>(i)];
      QVERIFY2(hit.parent() == c.segment, qPrintable(c.text + (forward ? " forward" : " backward")));
      if (c.segment.isValid()) QCOMPARE(model->CellText(hit, ColumnNames), c.field);
    }
  }
}

void TestKeysSearch::findAgain() {
  TWindow window;
  // Without a search text F3 does nothing.
  window.FocusNames({"b"});
  window.Key(Qt::Key_F3);
  QCOMPARE(window.Focused(), (QStringList{"b"}));

  window.Search(QStringLiteral("0080001234"), false);
  QCOMPARE(window.Focused(), (QStringList{"b", "E2EDL20002", "VBELN"}));
  window.Key(Qt::Key_F3);
  QCOMPARE(window.Focused(), (QStringList{"a", "E2EDL20002", "VBELN"}));
  // After the last hit the focus stays.
  window.Key(Qt::Key_F3);
  QCOMPARE(window.Focused(), (QStringList{"a", "E2EDL20002", "VBELN"}));
  // Backward: the nearest hit above.
  window.Key(Qt::Key_F3, Qt::ControlModifier);
  QCOMPARE(window.Focused(), (QStringList{"b", "E2EDL20002", "VBELN"}));
  window.Key(Qt::Key_F3, Qt::ControlModifier);
  QCOMPARE(window.Focused(), (QStringList{"b", "E2EDL20002", "VBELN"}));

  // F3 on a collapsed node skips its descendants.
  window.form.Tree()->collapseAll();
  window.FocusNames({"b"});
  window.Key(Qt::Key_F3);
  QCOMPARE(window.Focused(), (QStringList{"a", "E2EDL20002", "VBELN"}));

  // With a value editor open, F3 still finds the next value.
  window.form.SetLastSearch(QStringLiteral("Unloading"));
  window.form.Tree()->setCurrentIndex(window.Node({"a", "E2EDL20002", "VBELN"}).siblingAtColumn(ColumnData));
  QApplication::processEvents();
  QVERIFY(qobject_cast<QLineEdit*>(QApplication::focusWidget()));
  window.Key(Qt::Key_F3);
  QCOMPARE(window.Focused(), (QStringList{"a", "E2EDT13001", "VSTZW_BEZ"}));
  QCOMPARE(window.Model()->CellText(window.Node({"a", "E2EDL20002", "VBELN"}), ColumnData),
           QStringLiteral("0080001234"));
}

void TestKeysSearch::cancelKeepsTheText() {
  TWindow window;
  window.FocusNames({"b"});
  window.Search(QStringLiteral("Loading"), false);
  window.FocusNames({"b"});
  window.Search(QStringLiteral("0080001234"), false, /*ok=*/false);
  QCOMPARE(window.lastShown, QStringLiteral("Loading"));
  QCOMPARE(window.form.LastSearch(), QStringLiteral("Loading"));
  QCOMPARE(window.Focused(), (QStringList{"b"}));
  window.Search(QStringLiteral("Loading"), false);
  QCOMPARE(window.lastShown, QStringLiteral("Loading"));
  // The check box keeps its state from one opening to the next.
  window.Search(QStringLiteral("x"), true);
  QVERIFY(window.form.findChild<TfrmSearch*>(QStringLiteral("frmSearch"))->chkSearchFields->isChecked());
}

void TestKeysSearch::moveBetweenSegmentsAndDocuments_data() {
  QTest::addColumn<QStringList>("start");
  QTest::addColumn<int>("key");
  QTest::addColumn<QStringList>("focused");
  const int up = Qt::Key_Up;
  const int down = Qt::Key_Down;
  QTest::newRow("next segment") << QStringList{"b", "E2EDL20002"} << down << QStringList{"b", "E2EDT13001"};
  QTest::newRow("last segment to next document") << QStringList{"b", "E2EDT13001"} << down << QStringList{"a"};
  QTest::newRow("last segment of last document")
      << QStringList{"a", "E2EDT13001"} << down << QStringList{"a", "E2EDT13001"};
  QTest::newRow("previous segment") << QStringList{"b", "E2EDT13001"} << up << QStringList{"b", "E2EDL20002"};
  QTest::newRow("first segment to its document") << QStringList{"b", "EDI_DC40"} << up << QStringList{"b"};
  QTest::newRow("previous document") << QStringList{"a"} << up << QStringList{"b"};
  QTest::newRow("first document stays") << QStringList{"b"} << up << QStringList{"b"};
  QTest::newRow("field node: nothing") << QStringList{"b", "E2EDL20002", "VBELN"} << down
                                       << QStringList{"b", "E2EDL20002", "VBELN"};
  QTest::newRow("field node up: nothing")
      << QStringList{"b", "E2EDL20002", "VBELN"} << up << QStringList{"b", "E2EDL20002", "VBELN"};
}

void TestKeysSearch::moveBetweenSegmentsAndDocuments() {
  QFETCH(QStringList, start);
  QFETCH(int, key);
  QFETCH(QStringList, focused);
  TWindow window;
  window.form.Tree()->expandAll();
  window.FocusNames(start);
  window.Key(key, Qt::ControlModifier);
  QCOMPARE(window.Focused(), focused);
}

void TestKeysSearch::deleteNodes() {
  TWindow window;
  TIDocTreeModel* model = window.Model();
  window.form.Tree()->expandAll();
  const QPersistentModelIndex deadline = window.Node({"b", "E2EDT13001", "VSTZW_BEZ"}).siblingAtColumn(ColumnData);
  model->setData(window.Node({"b", "E2EDT13001", "QUALF"}).siblingAtColumn(ColumnData), QStringLiteral("edited"));

  // A field: only that one goes; the segment's other fields keep their values.
  const int fields = model->rowCount(window.Node({"b", "E2EDL20002"}));
  window.FocusNames({"b", "E2EDL20002", "VKORG"});
  window.Key(Qt::Key_Delete, Qt::ControlModifier);
  QCOMPARE(model->rowCount(window.Node({"b", "E2EDL20002"})), fields - 1);
  QVERIFY(!window.Node({"b", "E2EDL20002", "VKORG"}).isValid());
  QCOMPARE(model->CellText(window.Node({"b", "E2EDL20002", "INCO1"}), ColumnData), QStringLiteral("EXW"));

  // A segment: the nodes below it, and indexes kept of them, follow.
  window.FocusNames({"b", "E2EDL20002"});
  window.Key(Qt::Key_Delete, Qt::ControlModifier);
  QCOMPARE(model->rowCount(window.Node({"b"})), 2);
  QVERIFY(deadline.isValid());
  QCOMPARE(deadline.data().toString(), QStringLiteral("Loading"));
  QCOMPARE(model->CellText(deadline.parent(), ColumnNames), QStringLiteral("E2EDT13001"));
  QCOMPARE(model->CellText(window.Node({"b", "E2EDT13001", "QUALF"}), ColumnData), QStringLiteral("edited"));

  // A segment whose fields are all gone has no children: Ctrl+Down does nothing on it.
  const QModelIndex t13 = window.Node({"b", "E2EDT13001"});
  while (model->rowCount(t13) > 0) QVERIFY(model->RemoveNode(model->index(0, 0, t13)));
  window.FocusNames({"b", "E2EDT13001"});
  window.Key(Qt::Key_Down, Qt::ControlModifier);
  QCOMPARE(window.Focused(), (QStringList{"b", "E2EDT13001"}));

  // Each deletion is a step of its own: undone, the field is back in its
  // place with its value; redone, it goes again.
  window.Key(Qt::Key_Z, Qt::ControlModifier);
  window.Key(Qt::Key_Z, Qt::ControlModifier);
  QCOMPARE(model->rowCount(window.Node({"b"})), 3);
  QCOMPARE(model->rowCount(window.Node({"b", "E2EDL20002"})), fields);
  QCOMPARE(model->CellText(window.Node({"b", "E2EDL20002", "VKORG"}), ColumnData).has_value(), true);
  QCOMPARE(model->CellText(window.Node({"b", "E2EDL20002", "INCO1"}), ColumnData), QStringLiteral("EXW"));
  window.Key(Qt::Key_Y, Qt::ControlModifier);
  QCOMPARE(model->rowCount(window.Node({"b", "E2EDL20002"})), fields - 1);
  QVERIFY(!window.Node({"b", "E2EDL20002", "VKORG"}).isValid());
  QCOMPARE(model->rowCount(window.Node({"b", "E2EDT13001"})), 0);

  // A document: the IDoc leaves the tree, after the question that its changes
  // would be lost; the other keeps its nodes.
  window.FocusNames({"b"});
  {
    TModalWatcher watcher;
    watcher.answer = QMessageBox::Cancel;
    window.Key(Qt::Key_Delete, Qt::ControlModifier);
    QCOMPARE(watcher.texts.size(), 1);
    QCOMPARE(model->rowCount(), 2);
    watcher.answer = QMessageBox::Discard;
    window.Key(Qt::Key_Delete, Qt::ControlModifier);
  }
  QCOMPARE(model->rowCount(), 1);
  QCOMPARE(model->CellText(model->index(0, 0), ColumnNames), window.a);
  QCOMPARE(model->CellText(window.Node({"a", "E2EDT13001", "VSTZW_BEZ"}), ColumnData), QStringLiteral("Unloading"));
  window.FocusNames({"a"});
  window.Key(Qt::Key_Delete, Qt::ControlModifier);
  QCOMPARE(model->rowCount(), 0);
  // An empty tree: the keys that act on the focused node do nothing.
  for (const int key : {Qt::Key_Delete, Qt::Key_Up, Qt::Key_Down}) window.Key(key, Qt::ControlModifier);
  QCOMPARE(model->rowCount(), 0);
}

void TestKeysSearch::collapseExpandAndParent() {
  TWindow window;
  QTreeView* tree = window.form.Tree();
  window.FocusNames({"b"});
  window.Key(Qt::Key_Right);
  QVERIFY(tree->isExpanded(window.Node({"b"})));
  QVERIFY(!tree->isExpanded(window.Node({"b", "E2EDL20002"})));  // one level only

  window.FocusNames({"b", "E2EDL20002"});
  window.Key(Qt::Key_Right);
  QVERIFY(tree->isExpanded(window.Node({"b", "E2EDL20002"})));
  QCOMPARE(window.Focused(), (QStringList{"b", "E2EDL20002"}));

  // Left on a field whose name is focused: its segment.
  window.FocusNames({"b", "E2EDL20002", "INCO1"});
  window.Key(Qt::Key_Left);
  QCOMPARE(window.Focused(), (QStringList{"b", "E2EDL20002"}));
  QVERIFY(tree->isExpanded(window.Node({"b", "E2EDL20002"})));
  // Left on the segment collapses it.
  window.Key(Qt::Key_Left);
  QVERIFY(!tree->isExpanded(window.Node({"b", "E2EDL20002"})));
  QCOMPARE(window.Focused(), (QStringList{"b", "E2EDL20002"}));

  // With the field's editor open, Left stays in the editor.
  window.Key(Qt::Key_Right);
  tree->setCurrentIndex(window.Node({"b", "E2EDL20002", "INCO1"}).siblingAtColumn(ColumnData));
  QApplication::processEvents();
  auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
  QVERIFY(editor);
  editor->setCursorPosition(2);
  window.Key(Qt::Key_Left);
  QCOMPARE(window.Focused(), (QStringList{"b", "E2EDL20002", "INCO1"}));
  QCOMPARE(editor->cursorPosition(), 1);

  // Typing on a name cell finds the node by its name among the visible rows.
  window.FocusNames({"b", "E2EDL20002"});
  QTest::keyClicks(tree, QStringLiteral("E2EDT"));
  QCOMPARE(window.Focused(), (QStringList{"b", "E2EDT13001"}));
}

void TestKeysSearch::saveTakesTheOpenEditorsText() {
  TWindow window;
  const QModelIndex inco1 = window.Node({"a", "E2EDL20002", "INCO1"});
  window.form.Tree()->expand(inco1.parent().parent());
  window.form.Tree()->expand(inco1.parent());
  window.form.Tree()->setCurrentIndex(inco1.siblingAtColumn(ColumnData));
  QApplication::processEvents();
  const QPointer<QLineEdit> editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
  QVERIFY(editor);
  editor->selectAll();
  QTest::keyClicks(editor, QStringLiteral("FOB"));
  // Ctrl+S in the editor: the save (its dialog, cancelled here) sees the typed text.
  int dialogs = 0;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
      ++dialogs;
      dialog->reject();
    }
  });
  poll.start(5);
  window.Key(Qt::Key_S, Qt::ControlModifier);
  poll.stop();
  QCOMPARE(dialogs, 1);
  QCOMPARE(window.Model()->CellText(inco1, ColumnData), QStringLiteral("FOB"));
  if (editor) QCOMPARE(editor->text(), QStringLiteral("FOB"));  // no "s" typed into it
}

int main(int argc, char** argv) {
  TVarnelApplication app(argc, argv);
  TestKeysSearch test;
  return QTest::qExec(&test, argc, argv);
}

#include "keys_search_test.moc"
