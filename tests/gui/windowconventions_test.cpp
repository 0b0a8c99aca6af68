// What a user expects of the window by habit, on real widgets: the keys that
// start and cancel editing a value, Save As choosing the format by the name
// typed (or the type picked), the status bar confirming a save, Open Recent
// keeping names that work from any folder, and each document's own notice.
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include "guitestutil.h"
#include "idoctreemodel.h"
#include "inifile.h"
#include "sapdata.h"
#include "sapsaveidoc.h"

using namespace varnel;
using namespace varnel::test;

namespace {

// A delivery whose header (E2EDL20002) has VKORG "1000" and INCO1 "EXW".
std::vector<std::string> Delivery(const std::string& docnum) {
  const std::string l20 = Fields({{"0080001234", 10}, {"", 4}, {"1000", 4}, {"", 2}, {"", 4}, {"", 3}, {"", 25},
                                  {"EXW", 3}});
  return {ControlLine(docnum), DataLine("E2EDL20002", "000001", l20, docnum)};
}

const QString kPar = QStringLiteral(VARNEL_EXAMPLES_DIR "/ORDERS01.par");
const QString kOrders = QStringLiteral(VARNEL_EXAMPLES_DIR "/ORDERS.idoc");

struct TWindow {
  // `par`: the structure file the settings name before the window reads them.
  explicit TWindow(const QString& par = QString())
      : settings((par.isEmpty() ? void() : scratch.WriteSettings("[Files]\nParFile1=" + par.toStdString() + "\n"), 0)) {
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
  }
  TScratch scratch;
  int settings;
  TfrmMain form;
  [[nodiscard]] TIDocTreeModel& Model() const { return *form.Model(); }
  void Read(const QString& file) {
    form.FileNameBox()->setText(file);
    form.btnReadClick();
  }
  // The Names cell of field `name` of the top document's first data segment, shown.
  [[nodiscard]] QModelIndex Field(const QString& name) const {
    const QModelIndex segment = Model().index(1, 0, Model().index(0, 0));
    form.Tree()->expand(segment.parent());
    form.Tree()->expand(segment);
    for (int f = 0; f < Model().rowCount(segment); ++f) {
      const QModelIndex field = Model().index(f, 0, segment);
      if (field.data().toString() == name) return field;
    }
    return {};
  }
  [[nodiscard]] QString Value(const QModelIndex& node) const {
    return Model().CellText(node.siblingAtColumn(ColumnData), ColumnData).value_or(QString());
  }
};

// Answers Save As: picks a type in the file dialog (when given), types the
// name, and saves in the format the save dialog opens with.
struct TSaveAsAnswer {
  TSaveAsAnswer(QString name, QString type) : name(std::move(name)), type(std::move(type)) {
    QObject::connect(&timer, &QTimer::timeout, [this] {
      QWidget* modal = QApplication::activeModalWidget();
      if (modal) ReturnActivation(modal);
      if (auto* files = qobject_cast<QFileDialog*>(modal)) {
        if (!this->type.isEmpty()) files->selectNameFilter(this->type);
        files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(this->name);
        static_cast<QDialog*>(files)->accept();
      } else if (auto* save = qobject_cast<TfrmSaveIDoc*>(modal)) {
        formats << save->cbxFormat->currentText();
        infos << save->lblInfo->text();
        save->btnSave->click();
      } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        messages << box->text();
        box->done(QMessageBox::Ok);
      }
    });
    timer.start(5);
  }
  QString name;
  QString type;
  QStringList formats;
  QStringList infos;
  QStringList messages;
  QTimer timer;
};

}  // namespace

class TestWindowConventions : public QObject {
  Q_OBJECT
 private slots:
  void keysStartAndCancelEditing_data();
  void keysStartAndCancelEditing();
  void typingOnASegmentFindsItsName();
  void saveAsFollowsTheName_data();
  void saveAsFollowsTheName();
  void overwriteLineOnlyForAnExistingFile();
  void recentFilesAreAbsolute();
  void noticeFollowsTheFocusedDocument();
  void statusBarOfAFileReadAtStartOutlastsTheHierarchyView();
};

void TestWindowConventions::keysStartAndCancelEditing_data() {
  QTest::addColumn<int>("key");
  QTest::addColumn<QString>("editing");  // the editor's text right after the key
  QTest::addColumn<bool>("backspace");   // pressed in the editor before the last key
  QTest::addColumn<int>("finish");       // the key that ends the edit
  QTest::addColumn<QString>("value");    // the field's value then
  QTest::addColumn<int>("column");       // the focused column then
  // F2 and Enter open the value with the cursor at its end: Backspace takes
  // its last character; Enter keeps what the editor holds, Esc gives the
  // value back and the focus to the name.
  QTest::newRow("F2, Enter") << int(Qt::Key_F2) << "1000" << true << int(Qt::Key_Return) << "100" << int(ColumnData);
  QTest::newRow("Enter, Enter") << int(Qt::Key_Return) << "1000" << true << int(Qt::Key_Return) << "100"
                                << int(ColumnData);
  QTest::newRow("keypad Enter, Esc") << int(Qt::Key_Enter) << "1000" << true << int(Qt::Key_Escape) << "1000"
                                     << int(ColumnNames);
  QTest::newRow("F2, Esc") << int(Qt::Key_F2) << "1000" << true << int(Qt::Key_Escape) << "1000" << int(ColumnNames);
  // A typed character replaces the value.
  QTest::newRow("7, Enter") << int(Qt::Key_7) << "7" << false << int(Qt::Key_Return) << "7" << int(ColumnData);
  QTest::newRow("x, Esc") << int(Qt::Key_X) << "x" << false << int(Qt::Key_Escape) << "1000" << int(ColumnNames);
}

void TestWindowConventions::keysStartAndCancelEditing() {
  QFETCH(int, key);
  QFETCH(QString, editing);
  QFETCH(bool, backspace);
  QFETCH(int, finish);
  QFETCH(QString, value);
  QFETCH(int, column);
  TWindow window;
  window.Read(window.scratch.WriteLines(QStringLiteral("in.idoc"), Delivery("1")));
  const QPersistentModelIndex field = window.Field(QStringLiteral("VKORG"));
  QVERIFY(field.isValid());
  QTreeView* tree = window.form.Tree();
  tree->setFocus();
  tree->setCurrentIndex(field);
  QVERIFY(!window.form.Delegate()->EditorActive());

  QTest::keyClick(tree, static_cast<Qt::Key>(key), Qt::NoModifier);
  QApplication::processEvents();
  auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
  QVERIFY2(editor, "no value editor has the focus");
  QCOMPARE(tree->currentIndex(), QModelIndex(field).siblingAtColumn(ColumnData));
  QCOMPARE(editor->text(), editing);
  if (backspace) QTest::keyClick(editor, Qt::Key_Backspace);
  QTest::keyClick(editor, static_cast<Qt::Key>(finish));
  QApplication::processEvents();
  QApplication::processEvents();

  QCOMPARE(window.Value(field), value);
  QCOMPARE(tree->currentIndex().column(), column);
  QCOMPARE(tree->currentIndex().siblingAtColumn(ColumnNames), QModelIndex(field));
  // A cancelled edit leaves the document as read.
  QCOMPARE(window.form.IsDocumentModified(window.Model().index(0, 0)), value != QLatin1String("1000"));
}

void TestWindowConventions::typingOnASegmentFindsItsName() {
  // The segment rows' type-ahead stays: typing there finds a row by its name.
  TWindow window;
  window.Read(window.scratch.WriteLines(QStringLiteral("in.idoc"), Delivery("1")));
  QTreeView* tree = window.form.Tree();
  const QModelIndex document = window.Model().index(0, 0);
  tree->expand(document);
  tree->setFocus();
  tree->setCurrentIndex(window.Model().index(0, 0, document));
  QTest::keyClicks(tree, QStringLiteral("E2EDL"));
  QCOMPARE(tree->currentIndex(), window.Model().index(1, 0, document));
  QVERIFY(!window.form.Delegate()->EditorActive());
  QVERIFY(!window.form.IsDocumentModified(document));
}

void TestWindowConventions::saveAsFollowsTheName_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QString>("type");    // picked in the file dialog; empty: left as offered
  QTest::addColumn<QString>("format");  // the save dialog's format
  QTest::newRow(".xml") << "out.xml" << QString() << "IDoc-XML";
  QTest::newRow(".XML") << "OUT.XML" << QString() << "IDoc-XML";
  QTest::newRow(".txt") << "out.txt" << QString() << "Flat file";
  QTest::newRow("no extension") << "out" << QString() << "Flat file";
  QTest::newRow("all files, .xml") << "out.xml" << "All files, format by name (*)"
                                   << "IDoc-XML";
  QTest::newRow("IDoc-XML picked, .txt") << "out.txt" << "IDoc-XML (*.xml)"
                                         << "IDoc-XML";
  QTest::newRow("flat file picked, .xml") << "out.xml" << "Flat file (*.idoc *.txt *.dat)"
                                          << "Flat file";
}

void TestWindowConventions::saveAsFollowsTheName() {
  QFETCH(QString, name);
  QFETCH(QString, type);
  QFETCH(QString, format);
  // IDoc-XML names its elements by the structure file.
  TWindow window(kPar);
  window.Read(window.scratch.Write(QStringLiteral("in.idoc"), ReadBytes(kOrders).toStdString()));
  const QString target = window.scratch.Path(name);
  {
    TSaveAsAnswer answer(target, type);
    QTest::keyClick(window.form.Tree(), Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(answer.messages.join(QLatin1Char('|')), QString());
    QCOMPARE(answer.formats, QStringList{format});
    // The file is new: nothing to overwrite.
    QCOMPARE(answer.infos, QStringList{QStringLiteral("Save data to %1").arg(target)});
  }
  const QByteArray written = ReadBytes(target);
  QVERIFY2(written.startsWith(format == QLatin1String("IDoc-XML") ? "<?xml" : "EDI_DC40"), written.left(40).data());
  QCOMPARE(window.form.NoticeLabel()->text(), QStringLiteral("Saved %1").arg(target));
  // Ctrl+S says so too, every time.
  window.form.NoticeLabel()->clear();
  {
    TSaveAsAnswer answer(target, type);
    QTest::keyClick(window.form.Tree(), Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(answer.formats, QStringList{format});
  }
  QCOMPARE(window.form.NoticeLabel()->text(), QStringLiteral("Saved %1").arg(target));
}

void TestWindowConventions::overwriteLineOnlyForAnExistingFile() {
  TScratch scratch;
  const QString existing = scratch.Write(QStringLiteral("there.idoc"), "x");
  const QString missing = scratch.Path(QStringLiteral("new.idoc"));
  QWidget owner;
  const struct {
    QString file;
    QString info;
  } cases[] = {
      {existing, QStringLiteral("Save data to %1\r(Existing file will be overwritten)").arg(existing)},
      {missing, QStringLiteral("Save data to %1").arg(missing)},
  };
  for (const auto& c : cases) {
    TfrmSaveIDoc dialog(&owner, c.file, "\r\n");
    QCOMPARE(dialog.lblInfo->text(), c.info);
  }
}

void TestWindowConventions::recentFilesAreAbsolute() {
  TWindow window;
  const QString file = window.scratch.WriteLines(QStringLiteral("in.idoc"), Delivery("1"));
  // An older settings file with a name relative to where the program ran,
  // one that is found from here and one that is not.
  const QString kept = QDir::current().relativeFilePath(file);
  QVERIFY(QFileInfo(kept).isRelative());
  window.scratch.WriteSettings("[Recent]\nFile1=" + kept.toStdString() + "\nFile2=gone/nowhere.idoc\n");
  QCOMPARE(window.form.RecentFiles(),
           (std::vector<QString>{QDir::toNativeSeparators(file), QStringLiteral("gone/nowhere.idoc")}));

  // A file read by a relative name is kept by its absolute one, once.
  const QString oldFolder = QDir::currentPath();
  QVERIFY(QDir::setCurrent(QFileInfo(file).path()));
  window.Read(QStringLiteral("in.idoc"));
  QVERIFY(QDir::setCurrent(oldFolder));
  QCOMPARE(window.form.RecentFiles(),
           (std::vector<QString>{QDir::toNativeSeparators(file), QStringLiteral("gone/nowhere.idoc")}));
  const platform::TIniFile ini(platform::SettingsFilePath());
  QCOMPARE(QString::fromStdString(ini.ReadString("Recent", "File1", "")), QDir::toNativeSeparators(file));
}

void TestWindowConventions::noticeFollowsTheFocusedDocument() {
  TWindow window;
  // A record cut short: the read tells it in the status bar.
  const std::vector<std::string> lines = Delivery("1");
  const QString cut = window.scratch.Write(QStringLiteral("cut.idoc"), lines[0] + lines[1] + lines[1].substr(0, 300));
  const QString whole = window.scratch.WriteLines(QStringLiteral("whole.idoc"), Delivery("2"));
  window.Read(cut);
  const QString cutNotice = window.form.NoticeLabel()->text();
  QVERIFY2(cutNotice.startsWith(QStringLiteral("Record 3")) && cutNotice.contains(QStringLiteral("cut short")),
           qPrintable(cutNotice));
  window.Read(whole);
  const QString wholeNotice = window.form.NoticeLabel()->text();
  QVERIFY(wholeNotice != cutNotice);
  QCOMPARE(window.form.FileNameBox()->text(), whole);

  // Focus on the first document: its notice and its file; back: the other's.
  QTreeView* tree = window.form.Tree();
  const QModelIndex cutDocument = window.Model().index(1, 0);
  tree->setCurrentIndex(cutDocument);
  QCOMPARE(window.form.NoticeLabel()->text(), cutNotice);
  QCOMPARE(window.form.FileNameBox()->text(), cut);
  tree->setCurrentIndex(window.Model().index(0, 0));
  QCOMPARE(window.form.NoticeLabel()->text(), wholeNotice);
  QCOMPARE(window.form.FileNameBox()->text(), whole);

  // Reading a file that is open says so; the copy open before keeps its notice.
  window.Read(cut);
  QCOMPARE(window.Model().rowCount(), 3);
  QVERIFY2(window.form.NoticeLabel()->text().startsWith(QStringLiteral("%1 was already open").arg(cut)),
           qPrintable(window.form.NoticeLabel()->text()));
  QVERIFY2(window.form.NoticeLabel()->text().endsWith(cutNotice), qPrintable(window.form.NoticeLabel()->text()));
  tree->setCurrentIndex(window.Model().index(1, 0));
  QCOMPARE(window.form.NoticeLabel()->text(), wholeNotice);

  // The hierarchy view and back show the same documents: each keeps its
  // notice, and what the status bar says of the focused one stays.
  for (int round = 0; round < 2; ++round) {
    const QString said = QStringLiteral("Check: 0 error(s), %1 warning(s)").arg(round);
    window.form.NoticeLabel()->setText(said);
    QTest::keyClick(tree, Qt::Key_H, Qt::ControlModifier);
    QCOMPARE(window.Model().Hierarchy(), round == 0);
    QCOMPARE(window.form.NoticeLabel()->text(), said);
    tree->setCurrentIndex(window.Model().index(2, 0));
    QVERIFY2(window.form.NoticeLabel()->text().endsWith(cutNotice), qPrintable(window.form.NoticeLabel()->text()));
    tree->setCurrentIndex(window.Model().index(1, 0));
    QCOMPARE(window.form.NoticeLabel()->text(), wholeNotice);
  }
}

// The file named on the command line is read before the window follows the
// focus: what the status bar says of it still stays when the view is switched.
void TestWindowConventions::statusBarOfAFileReadAtStartOutlastsTheHierarchyView() {
  TScratch scratch;
  const QString file = scratch.WriteLines(QStringLiteral("start.idoc"), Delivery("1"));
  TfrmMain form(file);
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  QCOMPARE(form.Model()->rowCount(), 1);
  const QString said = QStringLiteral("Check: 0 error(s), 3 warning(s)");
  form.NoticeLabel()->setText(said);
  QTest::keyClick(form.Tree(), Qt::Key_H, Qt::ControlModifier);
  QVERIFY(form.Model()->Hierarchy());
  QCOMPARE(form.NoticeLabel()->text(), said);
  QTest::keyClick(form.Tree(), Qt::Key_H, Qt::ControlModifier);
  QVERIFY(!form.Model()->Hierarchy());
  QCOMPARE(form.NoticeLabel()->text(), said);
}

QTEST_MAIN(TestWindowConventions)
#include "windowconventions_test.moc"
