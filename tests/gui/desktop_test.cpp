// The window's desktop conventions: menu entries with their keys, Enter in
// the file name box, several files from the command line, Open Recent, Go to
// segment, and what a search says when it finds nothing.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QUndoStack>

#include "application.h"
#include "guitestutil.h"
#include "idoctreemodel.h"
#include "sapdata.h"
#include "searchform.h"

using namespace varnel;
using namespace varnel::test;

namespace {

const QString kIDoc = QStringLiteral(VARNEL_EXAMPLES_DIR "/ORDERS.idoc");
const QString kPar = QStringLiteral(VARNEL_EXAMPLES_DIR "/ORDERS01.par");

QAction* Entry(TfrmMain& form, const QString& menu, const QString& text) {
  for (QAction* top : form.menuBar()->actions()) {
    if (top->text().remove(QLatin1Char('&')) != menu || !top->menu()) continue;
    for (QAction* action : top->menu()->actions()) {
      if (action->text().remove(QLatin1Char('&')) == text) return action;
    }
  }
  return nullptr;
}

QString SegmentCaption(TfrmMain& form) {
  const QModelIndex current = form.Tree()->currentIndex().siblingAtColumn(ColumnNames);
  return form.Model()->CellText(current, ColumnNames).value_or(QString());
}

}  // namespace

class TestDesktop : public QObject {
  Q_OBJECT

 private slots:
  void menuEntriesCarryTheirKeys_data();
  void menuEntriesCarryTheirKeys();
  void filesAreReadFromTheBoxTheCommandLineAndRecentList();
  void goToSegmentAndNotFound();
  void windowGeometryIsKept();
  void commandKeysWinOverAnOpenEditor();
  void openReadsEveryChosenFile();
  void viewFontIsAppliedAndKept();
};

void TestDesktop::menuEntriesCarryTheirKeys_data() {
  QTest::addColumn<QString>("menu");
  QTest::addColumn<QString>("entry");
  QTest::addColumn<QString>("key");
  const struct {
    const char* menu;
    const char* entry;
    const char* key;
  } rows[] = {{"File", "Open...", "Ctrl+Shift+O"},
              {"File", "Save", "Ctrl+S"},
              {"File", "Save As...", "Ctrl+Shift+S"},
              {"Edit", "Undo", "Ctrl+Z"},
              {"Edit", "Redo", "Ctrl+Y"},
              {"Edit", "Find...", "Ctrl+F"},
              {"Edit", "Find Next", "F3"},
              {"Edit", "Find Previous", "Ctrl+F3"},
              {"Edit", "Go to segment...", "Ctrl+G"},
              {"Edit", "Delete", "Ctrl+Del"},
              {"View", "IDoc hierarchy", "Ctrl+H"},
              {"Segment", "Insert segment...", "Ctrl+Ins"},
              {"Segment", "Duplicate segment", "Ctrl+D"},
              {"Segment", "Delete segment with children", "Ctrl+Shift+Del"},
              {"View", "Previous node", "Ctrl+Up"},
              {"View", "Next node", "Ctrl+Down"},
              {"Tools", "Check", "F7"},
              {"Tools", "Renumber", "Ctrl+R"},
              {"Tools", "Options...", "Ctrl+O"}};
  for (const auto& row : rows) {
    QTest::newRow(row.entry) << QString::fromLatin1(row.menu) << QString::fromLatin1(row.entry)
                             << QString::fromLatin1(row.key);
  }
}

void TestDesktop::menuEntriesCarryTheirKeys() {
  QFETCH(QString, menu);
  QFETCH(QString, entry);
  QFETCH(QString, key);
  TScratch scratch;
  scratch.WriteSettings("");
  TfrmMain form;
  QAction* action = Entry(form, menu, entry);
  QVERIFY2(action, qPrintable(menu + " > " + entry));
  QCOMPARE(action->shortcut().toString(), key);
}

void TestDesktop::filesAreReadFromTheBoxTheCommandLineAndRecentList() {
  TScratch scratch;
  scratch.WriteSettings("[Files]\nParFile1=" + kPar.toStdString() + "\n");
  const std::string text = ReadBytes(kIDoc).toStdString();
  QStringList files;
  for (int i = 0; i < 12; ++i) files << scratch.Write(QStringLiteral("f%1.idoc").arg(i), text);
  {
    // Enter in the file name box reads the file.
    TfrmMain form;
    form.show();
    form.FileNameBox()->setText(files[0]);
    form.FileNameBox()->setFocus();
    QTest::keyClick(form.FileNameBox(), Qt::Key_Return);
    QCOMPARE(form.Model()->rowCount(), 1);
    // Every further file named on the command line, in order.
    form.OpenFurtherFiles(files.mid(1));
    QCOMPARE(form.Model()->rowCount(), 12);
    QCOMPARE(form.Model()->CellText(form.Model()->index(0, 0), ColumnNames), files[11]);
  }
  // The next window offers the last ten, newest first, and reads a chosen one.
  TfrmMain form;
  form.show();
  const std::vector<QString> recent = form.RecentFiles();
  QCOMPARE(recent.size(), size_t{10});
  QCOMPARE(recent.front(), files[11]);
  QCOMPARE(recent.back(), files[2]);
  emit form.findChild<QMenu*>(QStringLiteral("mnuRecent"))->aboutToShow();
  QCOMPARE(form.findChild<QMenu*>(QStringLiteral("mnuRecent"))->actions().size(), 10);
  form.findChild<QMenu*>(QStringLiteral("mnuRecent"))->actions().at(9)->trigger();
  QCOMPARE(form.Model()->rowCount(), 1);
  QCOMPARE(form.Model()->CellText(form.Model()->index(0, 0), ColumnNames), files[2]);
  QCOMPARE(form.RecentFiles().front(), files[2]);  // read again: first again, not twice
  QCOMPARE(form.RecentFiles().size(), size_t{10});
}

void TestDesktop::goToSegmentAndNotFound() {
  TScratch scratch;
  const QString copy = scratch.CopyWithStructureFile(kIDoc, kPar);
  TfrmMain form;
  ShowAndRead(form, copy);
  form.Tree()->setFocus();
  const auto goTo = [&form](const QString& name) {
    TModalWatcher watcher;
    watcher.otherDialog = [name](QDialog* dialog) {
      auto* input = qobject_cast<QInputDialog*>(dialog);
      if (input) input->setTextValue(name);
      dialog->accept();
    };
    QTest::keyClick(form.Tree(), Qt::Key_G, Qt::ControlModifier);
  };
  // The segment type's name finds its records; again goes to the next, then round.
  goTo(QStringLiteral("e1edp01"));
  QCOMPARE(form.Model()->SegmentRow(form.Tree()->currentIndex().siblingAtColumn(0)), 10);
  goTo(QStringLiteral("E2EDP01"));
  QCOMPARE(form.Model()->SegmentRow(form.Tree()->currentIndex().siblingAtColumn(0)), 15);
  goTo(QStringLiteral("E2EDP01"));
  QCOMPARE(form.Model()->SegmentRow(form.Tree()->currentIndex().siblingAtColumn(0)), 10);
  QCOMPARE(SegmentCaption(form), QStringLiteral("E2EDP01005"));
  goTo(QStringLiteral("E1XYZ"));
  QCOMPARE(form.NoticeLabel()->text(), QStringLiteral("Not found"));
  QCOMPARE(SegmentCaption(form), QStringLiteral("E2EDP01005"));

  // A search without hit says so and leaves the focus; ignore case finds it.
  form.SetLastSearch(QStringLiteral("michelle butler"));
  form.NoticeLabel()->clear();
  QTest::keyClick(form.Tree(), Qt::Key_F3);
  QCOMPARE(form.NoticeLabel()->text(), QStringLiteral("Not found"));
  QCOMPARE(SegmentCaption(form), QStringLiteral("E2EDP01005"));
  form.findChild<TfrmSearch*>(QStringLiteral("frmSearch"))->chkIgnoreCase->setChecked(true);
  QTest::keyClick(form.Tree(), Qt::Key_F3, Qt::ControlModifier);  // backward: the partner is above
  QCOMPARE(
      form.Model()->CellText(form.Tree()->currentIndex().siblingAtColumn(ColumnData), ColumnData).value_or(QString()),
      QStringLiteral("Michelle Butler"));
}

void TestDesktop::windowGeometryIsKept() {
  TScratch scratch;
  scratch.WriteSettings("");
  QRect kept;
  {
    TfrmMain form;
    form.show();
    form.setGeometry(40, 50, 700, 520);
    QApplication::processEvents();
    kept = form.geometry();
    form.close();
  }
  TfrmMain form;
  form.show();
  QCOMPARE(form.geometry().size(), kept.size());
}

// The tree's keys are the window's shortcuts: they reach their commands from
// an open cell editor too, where the editor's own meaning of the key (delete a
// word, copy) gives way; undo first undoes the editor's own typing.
void TestDesktop::commandKeysWinOverAnOpenEditor() {
  TScratch scratch;
  const QString copy = scratch.CopyWithStructureFile(kIDoc, kPar);
  TfrmMain form;
  ShowAndRead(form, copy);
  TIDocTreeModel& model = *form.Model();
  const QModelIndex document = model.index(0, ColumnNames);
  const QModelIndex segment = model.index(2, ColumnNames, document);
  form.Tree()->expand(segment);
  const int fields = model.rowCount(segment);
  QVERIFY(fields > 2);
  const QString secondField = model.CellText(model.index(1, ColumnNames, segment), ColumnNames).value_or(QString());

  // An editor on the first field's value, with the focus.
  form.Tree()->setFocus();
  form.Tree()->setCurrentIndex(model.index(0, ColumnData, segment));
  QApplication::processEvents();
  auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
  QVERIFY2(editor, "the value cell shows a text editor with the focus");
  const QString before = editor->text();
  editor->end(false);
  QTest::keyClicks(editor, QStringLiteral("XY"));
  QCOMPARE(editor->text(), before + QStringLiteral("XY"));

  // Ctrl+Z undoes the typing in the editor, not a step of the document.
  const int steps = form.ActiveUndoStack()->index();
  QTest::keyClick(editor, Qt::Key_Z, Qt::ControlModifier);
  QCOMPARE(editor->text(), before);
  QCOMPARE(form.ActiveUndoStack()->index(), steps);

  // Ctrl+Delete deletes the field node, not the word after the cursor.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Delete, Qt::ControlModifier);
  QCOMPARE(model.rowCount(segment), fields - 1);
  QCOMPARE(model.CellText(model.index(0, ColumnNames, segment), ColumnNames).value_or(QString()), secondField);

  // With nothing typed, Ctrl+Z is the document's undo: the node is back.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Z, Qt::ControlModifier);
  QCOMPARE(model.rowCount(segment), fields);
}

// File > Open offers IDoc files and reads all the files chosen.
void TestDesktop::openReadsEveryChosenFile() {
  TScratch scratch;
  scratch.WriteSettings("");
  const std::string text = ReadBytes(kIDoc).toStdString();
  const QString first = scratch.Write(QStringLiteral("first.idoc"), text);
  const QString second = scratch.Write(QStringLiteral("second.txt"), text);
  TfrmMain form;
  form.show();
  QStringList filters;
  QTimer poll;
  poll.setInterval(5);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog || !filters.isEmpty()) return;
    filters = dialog->nameFilters();
    dialog->setDirectory(QFileInfo(first).path());
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    QVERIFY(name);
    name->setText(QStringLiteral("\"first.idoc\" \"second.txt\""));
    static_cast<QDialog*>(dialog)->accept();
  });
  poll.start();
  form.findChild<QAction*>(QStringLiteral("actOpen"))->trigger();
  poll.stop();
  QCOMPARE(filters,
           (QStringList{QStringLiteral("IDoc files (*.idoc *.txt *.dat *.xml)"), QStringLiteral("All files (*)")}));
  QCOMPARE(form.Model()->rowCount(), 2);
  QCOMPARE(form.Model()->CellText(form.Model()->index(1, 0), ColumnNames), QDir::toNativeSeparators(first));
  QCOMPARE(form.Model()->CellText(form.Model()->index(0, 0), ColumnNames), QDir::toNativeSeparators(second));
}

// View > Font: the tree takes the chosen font, and the next window too.
void TestDesktop::viewFontIsAppliedAndKept() {
  TScratch scratch;
  TfrmMain form;
  form.show();
  QAction* font = Entry(form, QStringLiteral("View"), QStringLiteral("Font..."));
  QVERIFY(font);
  const QString family = form.Tree()->font().family();
  {
    TModalWatcher watcher;
    watcher.otherDialog = [&family](QDialog* dialog) {
      auto* fonts = qobject_cast<QFontDialog*>(dialog);
      if (fonts) fonts->setCurrentFont(QFont(family, 13));
      dialog->accept();
    };
    font->trigger();
  }
  QCOMPARE(form.Tree()->font().pointSize(), 13);
  QVERIFY(ReadBytes(scratch.Path(QStringLiteral("varnel.ini"))).contains("Font.Size=13"));
  TfrmMain next;
  QCOMPARE(next.Tree()->font().pointSize(), 13);
}

QTEST_MAIN(TestDesktop)
#include "desktop_test.moc"
