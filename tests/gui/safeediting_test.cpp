// Edits a user can trust, on real widgets: each file keeps its own delimiter
// through the window, Ctrl+S saves the document just read, edits are undone
// and redone, Save As writes another file, and a changed document is never
// dropped without the question whether to save it.
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QTreeView>
#include <QUndoStack>

#include "application.h"
#include "guitestutil.h"
#include "idoctreemodel.h"
#include "sapdata.h"
#include "sapdef.h"

using namespace varnel;
using namespace varnel::test;

namespace {

// A control record and two data records of the built-in definitions, lines
// trimmed as translators write them, ending in `delimiter` (none: each record
// at its width).
std::string Idoc(const std::string& delimiter, const std::string& docnum = "0000003000000000") {
  const std::string lines[] = {ControlLine(docnum), DataLine("E2EDL20002", "000001", "0080001234  1000"),
                               DataLine("E2EDT13001", "000002", "006    Loading             20140304")};
  std::string bytes;
  for (const std::string& line : lines) {
    bytes += delimiter.empty() ? line : line.substr(0, line.find_last_not_of(' ') + 1) + delimiter;
  }
  return bytes;
}

struct TWindow {
  TWindow() { form.show(); }
  TfrmMain form;
  [[nodiscard]] TIDocTreeModel* Model() const { return form.Model(); }
  void Read(const QString& fileName) {
    form.FileNameBox()->setText(fileName);
    form.btnReadClick();
  }
  // The value cell of field `name` of segment `seg` of the top document.
  [[nodiscard]] QModelIndex Cell(int seg, const QString& name) const {
    const QModelIndex segment = Model()->index(seg, 0, Model()->index(0, 0));
    for (int f = 0; f < Model()->rowCount(segment); ++f) {
      const QModelIndex field = Model()->index(f, 0, segment);
      if (field.data().toString() == name) return field.siblingAtColumn(ColumnData);
    }
    return {};
  }
  void Key(int key, Qt::KeyboardModifiers modifiers = Qt::ControlModifier) {
    form.Tree()->setFocus();
    QTest::keyClick(form.Tree(), static_cast<Qt::Key>(key), modifiers);
  }
};

}  // namespace

class TestSafeEditing : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }
  void eachFileKeepsItsOwnDelimiter();
  void ctrlSAfterAReadSavesTheNewDocument();
  void undoAndRedoOfACellEdit();
  void saveAsWritesAnotherFile();
  void changedDocumentsAskBeforeTheyGo();
  void incompleteDocumentIsNotSavedOverItsFile();
};

// LF, CR LF, none, CR, one after the other: each document shows its own, the
// save dialog preselects it, and Ctrl+S, Enter writes the file as it was.
void TestSafeEditing::eachFileKeepsItsOwnDelimiter() {
  TScratch scratch;
  TWindow window;
  const struct {
    const char* name;
    std::string delimiter;
    const char* shown;  // in the document node
    const char* entry;  // preselected in the save dialog
  } files[] = {{"a_lf.txt", "\n", "LF", "<LF>"},
               {"b_crlf.idoc", "\r\n", "CR LF", "<CR><LF>"},
               {"c_none.idoc", "", "", "<none>"},
               {"d_cr.idoc", "\r", "CR", "<CR>"}};
  for (const auto& f : files) {
    const QString path = scratch.Write(QString::fromLatin1(f.name), Idoc(f.delimiter));
    const QByteArray original = ReadBytes(path);
    window.Read(path);
    QCOMPARE(window.Model()->rowCount(window.Model()->index(0, 0)), 3);
    QCOMPARE(window.Model()->index(0, ColumnData).data().toString(), QString::fromLatin1(f.shown));
    TModalWatcher watcher;
    window.Key(Qt::Key_S);
    QCOMPARE(watcher.savePreselected, QStringList{QString::fromLatin1(f.entry)});
    QCOMPARE(watcher.texts, QStringList());
    QCOMPARE(ReadBytes(path), original);
  }
}

void TestSafeEditing::ctrlSAfterAReadSavesTheNewDocument() {
  TScratch scratch;
  TWindow window;
  const QString first = scratch.Write(QStringLiteral("first.txt"), Idoc("\n", "0000000000000001"));
  const QString second = scratch.Write(QStringLiteral("second.txt"), Idoc("\n", "0000000000000002"));
  window.Read(first);
  window.form.Tree()->setCurrentIndex(window.Cell(1, QStringLiteral("VBELN")));
  window.Read(second);
  QCOMPARE(window.form.CurrentDocument().data().toString(), second);
  QVERIFY(window.form.windowTitle().startsWith(QStringLiteral("second.txt")));
  QVERIFY(window.Model()->setData(window.Cell(1, QStringLiteral("VBELN")), QStringLiteral("EDITED")));
  TModalWatcher watcher;
  window.Key(Qt::Key_S);
  QVERIFY(ReadBytes(second).contains("EDITED    "));
  QCOMPARE(ReadBytes(first), QByteArray::fromStdString(Idoc("\n", "0000000000000001")));
}

void TestSafeEditing::undoAndRedoOfACellEdit() {
  TScratch scratch;
  TWindow window;
  const QString file = scratch.Write(QStringLiteral("in.txt"), Idoc("\r\n"));
  const QByteArray original = ReadBytes(file);
  window.Read(file);
  const QModelIndex vbeln = window.Cell(1, QStringLiteral("VBELN"));
  window.form.EditCell(vbeln, QStringLiteral("FIRST"));
  window.form.EditCell(vbeln, QStringLiteral("SECOND"));
  QVERIFY(window.form.isWindowModified());
  QCOMPARE(window.form.ActiveUndoStack()->count(), 2);

  window.form.Tree()->setCurrentIndex(window.Model()->index(1, 0, window.Model()->index(0, 0)));
  window.Key(Qt::Key_Z);
  QCOMPARE(vbeln.data().toString(), QStringLiteral("FIRST"));
  window.Key(Qt::Key_Z);
  QCOMPARE(vbeln.data().toString(), QStringLiteral("0080001234"));
  // Back at the value read: the cell is no longer edited, a save writes the file as read.
  QVERIFY(!window.Model()->CellEdit(vbeln)->has_value());
  window.Key(Qt::Key_Y);
  QCOMPARE(vbeln.data().toString(), QStringLiteral("FIRST"));
  window.Key(Qt::Key_Z);
  TModalWatcher watcher;
  window.Key(Qt::Key_S);
  QCOMPARE(ReadBytes(file), original);
  QVERIFY(!window.form.isWindowModified());
}

void TestSafeEditing::saveAsWritesAnotherFile() {
  TScratch scratch;
  TWindow window;
  const QString file = scratch.Write(QStringLiteral("in.txt"), Idoc("\n"));
  const QByteArray original = ReadBytes(file);
  const QString copy = scratch.Path(QStringLiteral("copy.txt"));
  window.Read(file);
  window.form.EditCell(window.Cell(1, QStringLiteral("VBELN")), QStringLiteral("COPY"));
  {
    TModalWatcher watcher(copy);
    window.Key(Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(watcher.fileDialogs, 1);
    QCOMPARE(watcher.savePreselected, QStringList{QStringLiteral("<LF>")});
  }
  QCOMPARE(ReadBytes(file), original);
  QVERIFY(ReadBytes(copy).contains("COPY      "));
  QCOMPARE(ReadBytes(copy).size(), original.size());
  // The document now stands for the copy.
  QCOMPARE(window.Model()->index(0, 0).data().toString(), copy);
  QVERIFY(window.form.windowTitle().startsWith(QStringLiteral("copy.txt")));
  QVERIFY(!window.form.isWindowModified());
}

void TestSafeEditing::changedDocumentsAskBeforeTheyGo() {
  TScratch scratch;
  const QString file = scratch.Write(QStringLiteral("in.txt"), Idoc("\n"));
  const QByteArray original = ReadBytes(file);
  TWindow window;
  window.Read(file);
  window.form.EditCell(window.Cell(1, QStringLiteral("VBELN")), QStringLiteral("CHANGED"));
  {  // Cancel: the window stays open.
    TModalWatcher watcher;
    watcher.answer = QMessageBox::Cancel;
    QVERIFY(!window.form.close());
    QCOMPARE(watcher.texts, QStringList{QStringLiteral("The IDoc %1 was changed.").arg(file)});
  }
  {  // Reading the file again asks too; Cancel keeps the changed document alone.
    TModalWatcher watcher;
    watcher.answer = QMessageBox::Cancel;
    window.Read(file);
    QCOMPARE(watcher.texts.size(), 1);
    QCOMPARE(window.Model()->rowCount(), 1);
  }
  {  // Save: written, then the window closes.
    TModalWatcher watcher;
    watcher.answer = QMessageBox::Save;
    QVERIFY(window.form.close());
    QCOMPARE(watcher.savePreselected.size(), 1);
  }
  QVERIFY(ReadBytes(file).contains("CHANGED   "));
  QCOMPARE(ReadBytes(file).size(), original.size());
}

void TestSafeEditing::incompleteDocumentIsNotSavedOverItsFile() {
  TScratch scratch;
  const QString file = scratch.Write(QStringLiteral("in.txt"), Idoc("\n"));
  const QByteArray original = ReadBytes(file);
  TWindow window;
  auto doc = window.form.DefinitionSet()->ReadIDocFile(file.toStdString());
  doc->SetComplete(false);  // as after a read error half-way
  window.form.AddIDocToTree(*doc, file);
  window.form.Tree()->setCurrentIndex(window.Model()->index(0, 0));
  {
    TModalWatcher watcher;
    window.Key(Qt::Key_S);
    QCOMPARE(watcher.texts.size(), 1);
    QVERIFY2(watcher.texts[0].contains(QStringLiteral("not saved over itself")), qPrintable(watcher.texts[0]));
    QCOMPARE(watcher.savePreselected, QStringList());
  }
  QCOMPARE(ReadBytes(file), original);
  const QString copy = scratch.Path(QStringLiteral("copy.txt"));
  TModalWatcher watcher(copy);
  window.Key(Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
  QCOMPARE(ReadBytes(copy), original);
}

int main(int argc, char** argv) {
  TVarnelApplication app(argc, argv);
  TestSafeEditing test;
  return QTest::qExec(&test, argc, argv);
}

#include "safeediting_test.moc"
