// The options dialog on real widgets: the ways into it from the main window,
// what it shows from the settings file and the window, what OK and Cancel
// write, the structure file list, the rebuild of the definitions on OK, and
// the open documents read again when their definitions change.
#include <QAbstractItemModelTester>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFontDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include <functional>
#include <memory>
#include <string>

#include "fileservices.h"
#include "guitestutil.h"
#include "idoctreemodel.h"
#include "inifile.h"
#include "sapdata.h"
#include "sapdef.h"
#include "sapoptions.h"

using namespace varnel;

namespace {

// Parent of the pending handlers, which end with the test that made them.
QObject& PendingHandlers() {
  static QObject pending;
  return pending;
}

// Runs `handler` on the first modal dialog of type T that opens within five
// seconds, then closes the dialog if the handler left it open, so that a failed
// check inside the handler cannot hang the test.
template <typename T>
void WhenModal(std::function<void(T*)> handler) {
  auto* timer = new QTimer(&PendingHandlers());
  auto clock = std::make_shared<QElapsedTimer>();
  clock->start();
  timer->setInterval(5);
  QObject::connect(timer, &QTimer::timeout, [timer, clock, handler] {
    QPointer<T> modal = qobject_cast<T*>(QApplication::activeModalWidget());
    if (!modal && clock->elapsed() < 5000) return;
    timer->stop();
    timer->deleteLater();
    if (!modal) return;
    handler(modal);
    if (modal && modal->isVisible()) modal->reject();
  });
  timer->start();
}

// Cancels every options dialog that opens while it lives, and counts them.
class TOptionsCounter {
 public:
  TOptionsCounter() {
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      if (auto* dialog = qobject_cast<TfrmOptions*>(QApplication::activeModalWidget())) {
        ++count;
        QTest::mouseClick(dialog->btnCancel, Qt::LeftButton);
      }
    });
    timer_.start();
  }
  int count = 0;

 private:
  QTimer timer_;
};

// A scratch folder in which the executable lives in "bin", so that the
// settings file is bin/varnel.ini and files can lie beside it or in a sibling.
class TScratch {
 public:
  TScratch() : savedConfigHome_(qgetenv("XDG_CONFIG_HOME")) {
    QDir(dir_.path()).mkpath(QStringLiteral("bin"));
    platform::OverrideExecutablePath(Path(QStringLiteral("bin/varnel")).toStdString());
    // Without bin/varnel.ini the user's settings are used: these go to "config" here.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(Path(QStringLiteral("config"))));
  }
  ~TScratch() { qputenv("XDG_CONFIG_HOME", savedConfigHome_); }
  TScratch(const TScratch&) = delete;
  TScratch& operator=(const TScratch&) = delete;
  [[nodiscard]] QString Path(const QString& name) const { return dir_.filePath(name); }
  QString Write(const QString& name, const std::string& content) const {
    const QString path = Path(name);
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) qFatal("cannot write %s", qPrintable(path));
    file.write(content.data(), static_cast<qint64>(content.size()));
    return path;
  }
  [[nodiscard]] QString SettingsPath() const { return Path(QStringLiteral("bin/varnel.ini")); }
  void WriteSettings(const std::string& content) const { Write(QStringLiteral("bin/varnel.ini"), content); }
  [[nodiscard]] QByteArray SettingsBytes() const {
    QFile file(SettingsPath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }
  // A structure file defining one segment of one field.
  QString WritePar(const QString& name, const std::string& segment) const {
    return Write(name, "BEGIN_SEGMENT " + segment + "\r\nNAME F1\r\nLENGTH 000010\r\n");
  }

 private:
  QTemporaryDir dir_;
  QByteArray savedConfigHome_;
};

platform::TIniFile Settings() { return platform::TIniFile(platform::SettingsFilePath()); }

std::string Config(const std::string& key) { return Settings().ReadString("Config", key, "<missing>"); }

QStringList FileEntries() {
  QStringList entries;
  const platform::TIniFile ini = Settings();
  for (const std::string& key : ini.ReadSection("Files")) {
    entries << QString::fromStdString(key + "=" + ini.ReadString("Files", key, ""));
  }
  return entries;
}

QStringList ListedFiles(const TfrmOptions* dialog) {
  QStringList entries;
  for (int row = 0; row < dialog->lbFiles->count(); ++row) entries << dialog->lbFiles->item(row)->text();
  return entries;
}

// A control record of the built-in layout, enough for a document node.
std::string ControlLine() {
  std::string line = "EDI_DC40  800" + std::string("0000000000004711");
  line.resize(524, ' ');
  return line + "\r\n";
}

void ClickRow(QListWidget* list, int row, Qt::KeyboardModifiers modifiers) {
  const QRect rect = list->visualItemRect(list->item(row));
  QTest::mouseClick(list->viewport(), Qt::LeftButton, modifiers, rect.center());
}

// The child of `parent` whose name reads `name` (in any case); invalid when none.
QModelIndex Child(const TIDocTreeModel* model, const QModelIndex& parent, const QString& name) {
  for (int row = 0; row < model->rowCount(parent); ++row) {
    const QModelIndex child = model->index(row, ColumnNames, parent);
    if (model->CellText(child, ColumnNames).value_or(QString()).compare(name, Qt::CaseInsensitive) == 0) return child;
  }
  return {};
}

QString Value(const TIDocTreeModel* model, const QModelIndex& node) {
  return model->CellText(node, ColumnData).value_or(QString());
}

// A structure file that defines segment Z1OPTS, which the built-in
// definitions do not know, and an IDoc that holds one.
const char* const kOptsPar = "BEGIN_SEGMENT Z1OPTS\r\nNAME QTY\r\nLENGTH 000005\r\nNAME NOTE\r\nLENGTH 000010\r\n";
std::string OptsIDoc(const std::string& docnum) {
  return test::ControlLine(docnum) + "\r\n" + test::DataLine("Z1OPTS", "000001", "12345NOTE TEXT", docnum) + "\r\n";
}

// What is changed in the dialog while a document is open.
enum class TChange { AddStructureFile, InternalCodePage, IDocCodePage };

enum class TWayIn { CtrlOInFileBox, CtrlOOnReadButton, CtrlOInTree, PlainOInFileBox, DoubleClickIndicator, MenuItem };

// Opens the options in the given way.
void Open(TfrmMain& form, TWayIn way) {
  switch (way) {
    case TWayIn::CtrlOInFileBox:
      QTest::keyClick(form.FileNameBox(), Qt::Key_O, Qt::ControlModifier);
      break;
    case TWayIn::CtrlOOnReadButton:
      QTest::keyClick(form.ReadButton(), Qt::Key_O, Qt::ControlModifier);
      break;
    case TWayIn::CtrlOInTree:
      QTest::keyClick(form.Tree(), Qt::Key_O, Qt::ControlModifier);
      break;
    case TWayIn::PlainOInFileBox:
      QTest::keyClick(form.FileNameBox(), Qt::Key_O);
      break;
    case TWayIn::DoubleClickIndicator:
      QTest::mouseDClick(form.ParFilesLabel(), Qt::LeftButton);
      break;
    case TWayIn::MenuItem: {
      auto* item = form.findChild<QAction*>(QStringLiteral("actOptions"));
      QVERIFY(item);
      QCOMPARE(item->text(), QStringLiteral("&Options"));
      QVERIFY(form.actions().contains(item));
      QCOMPARE(form.contextMenuPolicy(), Qt::ActionsContextMenu);
      item->trigger();
      break;
    }
  }
}

// Tools > Options, whose shortcut Ctrl+O is the window's.
QAction* OptionsAction(const TfrmMain& form) {
  auto* action = form.findChild<QAction*>(QStringLiteral("actToolsOptions"));
  if (!action) qFatal("no Tools > Options action");
  return action;
}

// Counts the key presses that reach a control.
class TKeySpy : public QObject {
 public:
  explicit TKeySpy(QWidget* target) { target->installEventFilter(this); }
  int presses = 0;

 protected:
  bool eventFilter(QObject* /*watched*/, QEvent* event) override {
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_O) ++presses;
    return false;
  }
};

// The font label names the font the tree is drawn with: one this system has,
// at the settings' size; a settings name it lacks is told in the tooltip.
void CheckFontShown(const QLabel* label, const QString& settingsName, int size) {
  const QString suffix = QStringLiteral(" (%1)").arg(size);
  QVERIFY2(label->text().endsWith(suffix), qPrintable(label->text()));
  const QString family = label->text().chopped(suffix.size());
  QVERIFY2(QFontDatabase::families().contains(family), qPrintable(family));
  if (family.compare(settingsName, Qt::CaseInsensitive) != 0) {
    QVERIFY2(label->toolTip().contains(settingsName), qPrintable(label->toolTip()));
  }
}

}  // namespace

Q_DECLARE_METATYPE(TWayIn)
Q_DECLARE_METATYPE(TChange)

class TOptionsTest : public QObject {
  Q_OBJECT

 private slots:
  void WaysIn_data();
  void WaysIn();
  void MenuItemDoesNothingAfterStartupParseError();
  void CtrlOInCellEditor();
  void IDocActiveShowsNoteAndOkWritesEveryKey();
  void DefinitionChangeReadsDocumentsAgain_data();
  void DefinitionChangeReadsDocumentsAgain();
  void ReadAgainKeepsOrderFocusAndUnreadableDocument();
  void CancelWritesNothingAndNextShowingStartsAfresh();
  void MissingListedFileIsDroppedOnOk();
  void StructureFileEntries_data();
  void StructureFileEntries();
  void AddStoresRelativeEntriesAndRebuildUsesThem();
  void ThreeSelectedDisableAddAndAreRemovedTogether();
  void SpinButtonMovesCurrentEntry();
  void CharacterSet_data();
  void CharacterSet();
  void UnknownStoredCodePageShowsDefault();
  void SelectFontShowsAndStoresIt();
  void UnwritableSettingsKeepDialogOpen();
  void ParseErrorOnRebuildLeavesWindowUsable();
  void InstalledProgramSavesInTheUserFolder();
  void cleanup() { qDeleteAll(PendingHandlers().children()); }
};

void TOptionsTest::WaysIn_data() {
  QTest::addColumn<TWayIn>("way");
  QTest::addColumn<int>("shown");
  QTest::newRow("Ctrl+O in the file box") << TWayIn::CtrlOInFileBox << 1;
  QTest::newRow("Ctrl+O on the Read button") << TWayIn::CtrlOOnReadButton << 1;
  QTest::newRow("Ctrl+O in the tree") << TWayIn::CtrlOInTree << 1;
  QTest::newRow("O alone is typed") << TWayIn::PlainOInFileBox << 0;
  QTest::newRow("double-click on the indicator") << TWayIn::DoubleClickIndicator << 1;
  QTest::newRow("menu item Options") << TWayIn::MenuItem << 1;
}

// Each way opens the dialog once; the Ctrl+O key never reaches the control.
void TOptionsTest::WaysIn() {
  QFETCH(TWayIn, way);
  QFETCH(int, shown);
#ifdef Q_OS_WIN
  if (way == TWayIn::MenuItem) QSKIP("the item is in the system menu here");
#endif
  TScratch scratch;
  TfrmMain form;
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  form.FileNameBox()->setText(QStringLiteral("name"));
  TKeySpy fileBox(form.FileNameBox());
  TKeySpy readButton(form.ReadButton());
  TKeySpy tree(form.Tree());
  QSignalSpy toolsOptions(OptionsAction(form), &QAction::triggered);

  TOptionsCounter opened;
  Open(form, way);  // the dialog runs modally inside
  QCOMPARE(opened.count, shown);
  // Ctrl+O reaches the command through the Tools menu's action.
  const bool ctrlO = way == TWayIn::CtrlOInFileBox || way == TWayIn::CtrlOOnReadButton || way == TWayIn::CtrlOInTree;
  QCOMPARE(toolsOptions.count(), ctrlO ? 1 : 0);
  if (way == TWayIn::PlainOInFileBox) {
    QCOMPARE(form.FileNameBox()->text(), QStringLiteral("nameo"));
  } else {
    QCOMPARE(form.FileNameBox()->text(), QStringLiteral("name"));
    QCOMPARE(fileBox.presses + readButton.presses + tree.presses, 0);
  }
}

// After a parse error at start-up the menu item is there but does nothing;
// Ctrl+O and the indicator still open the dialog.
void TOptionsTest::MenuItemDoesNothingAfterStartupParseError() {
#ifdef Q_OS_WIN
  QSKIP("the item is in the system menu here");
#endif
  TScratch scratch;
  scratch.Write(QStringLiteral("bin/broken.par"), "LENGTH 000010\r\n");
  scratch.WriteSettings("[Files]\r\nParFile1=broken.par\r\n");
  QString error;
  WhenModal<QMessageBox>([&](QMessageBox* box) { error = box->text(); });
  TfrmMain form;
  QVERIFY2(error.startsWith(QStringLiteral("Parsing Error")), qPrintable(error));
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));

  for (TWayIn way : {TWayIn::MenuItem, TWayIn::CtrlOInFileBox, TWayIn::DoubleClickIndicator}) {
    TOptionsCounter opened;
    Open(form, way);
    QCOMPARE(opened.count, way == TWayIn::MenuItem ? 0 : 1);
  }
}

// Ctrl+O in a value cell's editor opens the options; the editor gets no "o".
void TOptionsTest::CtrlOInCellEditor() {
  TScratch scratch;
  const QString idoc = scratch.Write(QStringLiteral("idoc.txt"), test::ControlLine("0000000000004711") + "\r\n");
  TfrmMain form;
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  form.FileNameBox()->setText(idoc);
  form.btnReadClick();
  const QModelIndex control = form.Model()->index(0, ColumnNames, form.Model()->index(0, ColumnNames));
  const QModelIndex mestyp = Child(form.Model(), control, QStringLiteral("MESTYP")).siblingAtColumn(ColumnData);
  QVERIFY(mestyp.isValid());
  form.Tree()->expand(control);
  form.Tree()->setFocus();
  form.Tree()->setCurrentIndex(mestyp);
  QApplication::processEvents();
  const QPointer<QLineEdit> editor = qobject_cast<QLineEdit*>(form.Tree()->indexWidget(mestyp));
  QVERIFY(editor);
  QCOMPARE(editor->text(), QStringLiteral("DESADV"));

  TOptionsCounter opened;
  QSignalSpy toolsOptions(OptionsAction(form), &QAction::triggered);
  QTest::keyClick(editor, Qt::Key_O, Qt::ControlModifier);
  QCOMPARE(opened.count, 1);
  QCOMPARE(toolsOptions.count(), 1);
  if (editor) QCOMPARE(editor->text(), QStringLiteral("DESADV"));
  QCOMPARE(Value(form.Model(), mestyp), QStringLiteral("DESADV"));
  QVERIFY(!form.Model()->IsModified(mestyp));
}

// With a document open everything can be changed; a note says what a change
// of the definitions does. OK writes every key; the IDoc code page alone does
// not read the document again.
void TOptionsTest::IDocActiveShowsNoteAndOkWritesEveryKey() {
  TScratch scratch;
  scratch.WritePar(QStringLiteral("bin/a.par"), "Z1A");
  scratch.WriteSettings(
      "[Config]\r\nCodePage.Input=850\r\nCodePage.Output=1252\r\nFont.Name=Arial\r\nFont.Size=10\r\n"
      "Font.Charset=204\r\n[Files]\r\nParFile1=a.par\r\n");
  const QString idoc = scratch.Write(QStringLiteral("idoc.txt"), ControlLine());
  TfrmMain form;
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  form.FileNameBox()->setText(idoc);
  form.btnReadClick();
  QCOMPARE(form.Model()->rowCount(), 1);
  const QPersistentModelIndex document = form.Model()->index(0, ColumnNames);

  bool checked = false;
  WhenModal<TfrmOptions>([&](TfrmOptions* dialog) {
    for (QWidget* open :
         std::initializer_list<QWidget*>{dialog->cbxCpInt, dialog->lbFiles, dialog->UpDownButton, dialog->btnAddFile,
                                         dialog->cbxCpExt, dialog->cbxCharSet, dialog->btnSelectFont, dialog->btnOk}) {
      QVERIFY2(open->isEnabled(), qPrintable(open->objectName()));
    }
    QVERIFY(dialog->InfoLabel->isVisibleTo(dialog));
    QCOMPARE(dialog->InfoLabel->text(),
             QStringLiteral("Open IDocs are read again if files or internal codepage change"));
    QCOMPARE(dialog->cbxCpInt->currentData().toInt(), 850);
    QCOMPARE(dialog->cbxCpExt->currentData().toInt(), 1252);
    CheckFontShown(dialog->lblFontinfo, QStringLiteral("Arial"), 10);
    QCOMPARE(dialog->cbxCharSet->currentText(), QStringLiteral("RUSSIAN_CHARSET"));
    QCOMPARE(ListedFiles(dialog), QStringList{QStringLiteral("a.par")});

    dialog->cbxCpExt->setCurrentIndex(dialog->cbxCpExt->findData(437));
    // Every key must come from the dialog, not survive from the old file.
    QVERIFY(QFile::remove(scratch.SettingsPath()));
    QTest::mouseClick(dialog->btnOk, Qt::LeftButton);
    checked = true;
  });
  QTest::keyClick(form.Tree(), Qt::Key_O, Qt::ControlModifier);
  QVERIFY(checked);

  QCOMPARE(Config("CodePage.Input"), std::string("850"));
  QCOMPARE(Config("CodePage.Output"), std::string("437"));
  QCOMPARE(Config("Font.Name"), std::string("Arial"));
  QCOMPARE(Config("Font.Size"), std::string("10"));
  QCOMPARE(Config("Font.Charset"), std::string("204"));
  QCOMPARE(FileEntries(), QStringList{QStringLiteral("ParFile1=a.par")});
  // The rebuild took the new IDoc code page and kept the rest.
  QCOMPARE(form.DefinitionSet()->CodePage().External, 437U);
  QCOMPARE(form.DefinitionSet()->CodePage().Internal, 850U);
  QCOMPARE(form.ParFilesLabel()->text(), QStringLiteral("1 PAR"));
  QVERIFY(document.isValid());  // the same node: not read again
}

void TOptionsTest::DefinitionChangeReadsDocumentsAgain_data() {
  QTest::addColumn<TChange>("change");
  QTest::addColumn<int>("answer");  // to the question about the changed document
  QTest::addColumn<bool>("asked");
  QTest::addColumn<bool>("readAgain");
  QTest::newRow("structure file added, changes discarded")
      << TChange::AddStructureFile << int(QMessageBox::Discard) << true << true;
  QTest::newRow("structure file added, Cancel keeps everything")
      << TChange::AddStructureFile << int(QMessageBox::Cancel) << true << false;
  QTest::newRow("internal code page, changes discarded")
      << TChange::InternalCodePage << int(QMessageBox::Discard) << true << true;
  QTest::newRow("IDoc code page only: nothing asked or read")
      << TChange::IDocCodePage << int(QMessageBox::Cancel) << false << false;
}

// A changed document asks before its definitions change: Discard reads it
// again with the new ones (a segment unknown before shows its fields); Cancel
// keeps the dialog open and writes nothing, and the document stays as it was.
void TOptionsTest::DefinitionChangeReadsDocumentsAgain() {
  QFETCH(TChange, change);
  QFETCH(int, answer);
  QFETCH(bool, asked);
  QFETCH(bool, readAgain);
  TScratch scratch;
  scratch.WriteSettings("");  // a portable copy with the built-in definitions
  const QString par = scratch.Write(QStringLiteral("bin/opts.par"), kOptsPar);
  const QString idoc = scratch.Write(QStringLiteral("orders.idoc"), OptsIDoc("0000000000004711"));
  TfrmMain form;
  const TIDocTreeModel* model = form.Model();
  form.FileNameBox()->setText(idoc);
  form.btnReadClick();
  const auto segment = [model](int row) { return model->index(row, ColumnNames, model->index(0, ColumnNames)); };
  QVERIFY(!Child(model, segment(1), QStringLiteral("QTY")).isValid());
  form.EditCell(Child(model, segment(0), QStringLiteral("MESTYP")).siblingAtColumn(ColumnData),
                QStringLiteral("CHANGED"));
  QVERIFY(model->IsModified(model->index(0, ColumnNames)));
  const TIDoc* definitions = form.DefinitionSet();
  const QByteArray settingsBefore = scratch.SettingsBytes();

  QStringList questions;
  bool stayedOpen = false;
  WhenModal<TfrmOptions>([&](TfrmOptions* dialog) {
    switch (change) {
      case TChange::AddStructureFile:
        dialog->AddFiles({par});
        break;
      case TChange::InternalCodePage:
        dialog->cbxCpInt->setCurrentIndex(dialog->cbxCpInt->findData(850));
        break;
      case TChange::IDocCodePage:
        dialog->cbxCpExt->setCurrentIndex(dialog->cbxCpExt->findData(437));
        break;
    }
    WhenModal<QMessageBox>([&](QMessageBox* box) {
      questions << box->text();
      box->button(static_cast<QMessageBox::StandardButton>(answer))->click();
    });
    QTest::mouseClick(dialog->btnOk, Qt::LeftButton);
    stayedOpen = dialog->isVisible();
    if (stayedOpen) QCOMPARE(scratch.SettingsBytes(), settingsBefore);
  });
  form.ShowOptions();

  QCOMPARE(questions.size(), asked ? 1 : 0);
  if (asked) QVERIFY2(questions.first().contains(idoc), qPrintable(questions.first()));
  const bool cancelled = asked && answer == QMessageBox::Cancel;
  QCOMPARE(stayedOpen, cancelled);
  if (cancelled) {
    QCOMPARE(scratch.SettingsBytes(), settingsBefore);
    QCOMPARE(form.DefinitionSet(), definitions);
  }
  QCOMPARE(model->rowCount(), 1);
  const QString mestyp = Value(model, Child(model, segment(0), QStringLiteral("MESTYP")));
  QCOMPARE(mestyp, readAgain ? QStringLiteral("DESADV") : QStringLiteral("CHANGED"));
  QCOMPARE(model->IsModified(model->index(0, ColumnNames)), !readAgain);
  const bool fieldsKnown = readAgain && change == TChange::AddStructureFile;
  QCOMPARE(Value(model, Child(model, segment(1), QStringLiteral("QTY"))), fieldsKnown ? "12345" : QString());
  QCOMPARE(Value(model, Child(model, segment(1), QStringLiteral("NOTE"))), fieldsKnown ? "NOTE TEXT" : QString());
  if (change == TChange::InternalCodePage) {
    QCOMPARE(model->DocumentNodes(model->index(0, ColumnNames)).CodePage(), 850U);
  }
}

// Several documents are read again in their order, the focus goes back to the
// segment it was on, and a document whose file is gone is told and stays as
// it was read.
void TOptionsTest::ReadAgainKeepsOrderFocusAndUnreadableDocument() {
  TScratch scratch;
  scratch.WriteSettings("");
  const QString par = scratch.Write(QStringLiteral("bin/opts.par"), kOptsPar);
  const QString a = scratch.Write(QStringLiteral("a.idoc"), OptsIDoc("0000000000000001"));
  const QString gone = scratch.Write(QStringLiteral("gone.idoc"), OptsIDoc("0000000000000002"));
  const QString b = scratch.Write(QStringLiteral("b.idoc"), OptsIDoc("0000000000000003"));
  TfrmMain form;
  QAbstractItemModelTester tester(form.Model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
  const TIDocTreeModel* model = form.Model();
  for (const QString& file : {a, gone, b}) {
    form.FileNameBox()->setText(file);
    form.btnReadClick();
  }
  form.FileNameBox()->setText(QStringLiteral("typed"));
  const auto segment = [model](int doc, int row) { return model->index(row, ColumnNames, model->index(doc, 0)); };
  // A field of Z1OPTS of a.idoc: the focus comes back to its segment.
  form.Tree()->setCurrentIndex(form.Model()->index(0, ColumnData, segment(2, 1)));
  QVERIFY(QFile::remove(gone));

  QString error;
  QString where;
  WhenModal<TfrmOptions>([&](TfrmOptions* dialog) {
    dialog->AddFiles({par});
    WhenModal<QMessageBox>([&](QMessageBox* box) {
      error = box->text();
      where = box->informativeText();
    });
    QTest::mouseClick(dialog->btnOk, Qt::LeftButton);
  });
  form.ShowOptions();

  QVERIFY2(error.contains(QStringLiteral("could not be read again")), qPrintable(error));
  QCOMPARE(where, QStringLiteral("File %1").arg(gone));
  QCOMPARE(model->rowCount(), 3);
  const QStringList files{b, gone, a};
  for (int row = 0; row < 3; ++row) {
    QCOMPARE(model->CellText(model->index(row, ColumnNames), ColumnNames), files[row]);
    const bool readAgain = row != 1;
    QCOMPARE(Value(model, Child(model, segment(row, 1), QStringLiteral("QTY"))), readAgain ? "12345" : QString());
    // The document kept as it was still shows what it was read with.
    QCOMPARE(Value(model, Child(model, segment(row, 0), QStringLiteral("DOCNUM"))),
             QStringLiteral("000000000000000%1").arg(3 - row));
  }
  QCOMPARE(form.Tree()->currentIndex().siblingAtColumn(ColumnNames), segment(2, 1));
  QCOMPARE(form.FileNameBox()->text(), QStringLiteral("typed"));
  QCOMPARE(form.windowTitle(), QStringLiteral("a.idoc[*] - Varnel"));
}

void TOptionsTest::CancelWritesNothingAndNextShowingStartsAfresh() {
  TScratch scratch;
  scratch.WritePar(QStringLiteral("bin/a.par"), "Z1A");
  scratch.WritePar(QStringLiteral("bin/b.par"), "Z1B");
  scratch.WriteSettings("[Config]\r\nCodePage.Output=850\r\n[Files]\r\nParFile1=a.par\r\nParFile2=b.par\r\n");
  TfrmMain form;
  const TIDoc* definitions = form.DefinitionSet();
  const QByteArray before = scratch.SettingsBytes();

  WhenModal<TfrmOptions>([&](TfrmOptions* dialog) {
    // Nothing in the tree: everything can be changed and the notice is hidden.
    for (QWidget* control :
         std::initializer_list<QWidget*>{dialog->cbxCpInt, dialog->lbFiles, dialog->UpDownButton, dialog->btnAddFile}) {
      QVERIFY2(control->isEnabled(), qPrintable(control->objectName()));
    }
    QVERIFY(!dialog->InfoLabel->isVisibleTo(dialog));
    dialog->cbxCpExt->setCurrentIndex(0);
    dialog->cbxCharSet->setEditText(QStringLiteral("OEM_CHARSET"));
    ClickRow(dialog->lbFiles, 0, Qt::NoModifier);
    QTest::mouseClick(dialog->btnDelFile, Qt::LeftButton);
    QCOMPARE(dialog->lbFiles->count(), 1);
    QTest::mouseClick(dialog->btnCancel, Qt::LeftButton);
  });
  form.ShowOptions();
  QCOMPARE(scratch.SettingsBytes(), before);
  QCOMPARE(form.DefinitionSet(), definitions);  // not rebuilt

  bool reopened = false;
  WhenModal<TfrmOptions>([&](TfrmOptions* dialog) {
    QCOMPARE(ListedFiles(dialog), QStringList({QStringLiteral("a.par"), QStringLiteral("b.par")}));
    QCOMPARE(dialog->cbxCpExt->currentData().toInt(), 850);
    QCOMPARE(dialog->cbxCharSet->currentText(), QStringLiteral("DEFAULT_CHARSET"));
    QCOMPARE(dialog->cbxCharSet->count(), 18);
    QCOMPARE(dialog->cbxCpInt->itemText(0), QStringLiteral("0 - Default Codepage"));
    QCOMPARE(dialog->cbxCpInt->findText(QStringLiteral("0 - Default Codepage")), 0);
    QCOMPARE(dialog->cbxCpInt->count(), dialog->cbxCpExt->count());
    reopened = true;
    dialog->reject();
  });
  form.ShowOptions();
  QVERIFY(reopened);
  QCOMPARE(form.findChildren<TfrmOptions*>().size(), 1);  // one dialog for the run
}

void TOptionsTest::MissingListedFileIsDroppedOnOk() {
  TScratch scratch;
  scratch.WritePar(QStringLiteral("bin/a.par"), "Z1A");
  scratch.WriteSettings("[Files]\r\nParFile1=gone.par\r\nParFile2=a.par\r\n");
  TfrmMain form;
  WhenModal<TfrmOptions>([&](TfrmOptions* dialog) {
    QCOMPARE(ListedFiles(dialog), QStringList{QStringLiteral("a.par")});
    QTest::mouseClick(dialog->btnOk, Qt::LeftButton);
  });
  form.ShowOptions();
  QCOMPARE(FileEntries(), QStringList{QStringLiteral("ParFile1=a.par")});
}

void TOptionsTest::StructureFileEntries_data() {
  QTest::addColumn<QString>("file");
  QTest::addColumn<QString>("exeFolder");
  QTest::addColumn<QString>("entry");
#ifdef Q_OS_WIN
  QTest::newRow("beside, other case") << "C:\\Prog\\Bin\\a.par"
                                      << "c:\\prog\\BIN\\"
                                      << "a.par";
  QTest::newRow("sibling folder") << "C:\\Prog\\Defs\\a.par"
                                  << "C:\\Prog\\Bin\\"
                                  << "..\\Defs\\a.par";
  QTest::newRow("other drive") << "D:\\Defs\\a.par"
                               << "C:\\Prog\\Bin\\"
                               << "D:\\Defs\\a.par";
#else
  QTest::newRow("beside the executable") << "/opt/v/bin/a.par"
                                         << "/opt/v/bin/"
                                         << "a.par";
  QTest::newRow("subfolder") << "/opt/v/bin/defs/x/a.par"
                             << "/opt/v/bin/"
                             << "defs/x/a.par";
  QTest::newRow("sibling folder") << "/opt/v/defs/a.par"
                                  << "/opt/v/bin/"
                                  << "../defs/a.par";
  QTest::newRow("nothing in common") << "/home/u/a.par"
                                     << "/opt/v/bin/"
                                     << "../../../home/u/a.par";
  QTest::newRow("executable at the root") << "/srv/a.par"
                                          << "/"
                                          << "srv/a.par";
  // Folder names differing in case are different folders here.
  QTest::newRow("case differs") << "/opt/V/bin/a.par"
                                << "/opt/v/bin/"
                                << "../../V/bin/a.par";
  QTest::newRow("common prefix is not a common folder") << "/opt/vx/a.par"
                                                        << "/opt/v/"
                                                        << "../vx/a.par";
#endif
}

void TOptionsTest::StructureFileEntries() {
  QFETCH(QString, file);
  QFETCH(QString, exeFolder);
  QFETCH(QString, entry);
  QCOMPARE(StructureFileEntry(file, exeFolder), entry);
}

// Add goes through the file dialog: bare names beside the executable, a
// relative path for a sibling folder, the same file twice listed twice; after
// OK the rebuilt definitions come from those files.
void TOptionsTest::AddStoresRelativeEntriesAndRebuildUsesThem() {
  TScratch scratch;
  scratch.WriteSettings("");  // a portable copy: entries are relative to bin/
  const QString beside = scratch.WritePar(QStringLiteral("bin/beside.par"), "Z1BESIDE");
  const QString sibling = scratch.WritePar(QStringLiteral("defs/other.par"), "Z1OTHER");
  scratch.WritePar(QStringLiteral("defs/more.par"), "Z1MORE");
  TfrmMain form;
  QCOMPARE(form.ParFilesLabel()->text(), QStringLiteral("Auto"));

  const auto chooseFiles = [](const QString& folder, const QString& typed) {
    WhenModal<QFileDialog>([folder, typed](QFileDialog* files) {
      QCOMPARE(files->windowTitle(), QStringLiteral("Select Structure File"));
      QCOMPARE(files->fileMode(), QFileDialog::ExistingFiles);
      files->setDirectory(folder);
      auto* typedName = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      QVERIFY(typedName);
      typedName->setText(typed);
      static_cast<QDialog*>(files)->accept();  // as if confirmed with the name typed
    });
  };
  WhenModal<TfrmOptions>([&](TfrmOptions* dialog) {
    chooseFiles(QFileInfo(beside).path(), QStringLiteral("beside.par"));
    QTest::mouseClick(dialog->btnAddFile, Qt::LeftButton);
    chooseFiles(QFileInfo(sibling).path(), QStringLiteral("\"other.par\" \"more.par\""));
    QTest::mouseClick(dialog->btnAddFile, Qt::LeftButton);
    chooseFiles(QFileInfo(beside).path(), QStringLiteral("beside.par"));
    QTest::mouseClick(dialog->btnAddFile, Qt::LeftButton);
    QCOMPARE(ListedFiles(dialog), QStringList({QStringLiteral("beside.par"), QStringLiteral("../defs/other.par"),
                                               QStringLiteral("../defs/more.par"), QStringLiteral("beside.par")}));
    QTest::mouseClick(dialog->btnOk, Qt::LeftButton);
  });
  form.ShowOptions();

  QCOMPARE(FileEntries(),
           QStringList({QStringLiteral("ParFile1=beside.par"), QStringLiteral("ParFile2=../defs/other.par"),
                        QStringLiteral("ParFile3=../defs/more.par"), QStringLiteral("ParFile4=beside.par")}));
  QCOMPARE(form.ParFilesLabel()->text(), QStringLiteral("4 PAR"));
  QVERIFY(form.DefinitionSet()->IndexOfName("Z1BESIDE") >= 0);
  QVERIFY(form.DefinitionSet()->IndexOfName("Z1OTHER") >= 0);
  QVERIFY(form.DefinitionSet()->IndexOfName("Z1MORE") >= 0);
  // Structure files replace the built-in segments; the control record stays.
  QVERIFY(form.DefinitionSet()->IndexOfName("E2EDL20002") < 0);
  QVERIFY(form.DefinitionSet()->IndexOfName("EDI_DC40") >= 0);
}

void TOptionsTest::ThreeSelectedDisableAddAndAreRemovedTogether() {
  TScratch scratch;
  for (const char* name : {"a", "b", "c", "d"}) {
    scratch.WritePar(QStringLiteral("bin/%1.par").arg(QLatin1String(name)), std::string("Z1") + name);
  }
  const std::string files = "[Files]\r\nParFile1=a.par\r\nParFile2=b.par\r\nParFile3=c.par\r\nParFile4=d.par\r\n";
  scratch.WriteSettings(files);
  TfrmMain form;
  WhenModal<TfrmOptions>([&](TfrmOptions* dialog) {
    dialog->show();  // item rectangles need a laid-out list
    ClickRow(dialog->lbFiles, 0, Qt::NoModifier);
    ClickRow(dialog->lbFiles, 1, Qt::ControlModifier);
    QVERIFY(!dialog->btnAddFile->isEnabled());
    QVERIFY(dialog->btnDelFile->isEnabled());
    ClickRow(dialog->lbFiles, 3, Qt::ControlModifier);
    QCOMPARE(dialog->lbFiles->selectedItems().size(), 3);
    QVERIFY(!dialog->btnAddFile->isEnabled());
    QTest::mouseClick(dialog->btnDelFile, Qt::LeftButton);
    QCOMPARE(ListedFiles(dialog), QStringList{QStringLiteral("c.par")});
    QVERIFY(dialog->btnAddFile->isEnabled());
    QTest::mouseClick(dialog->btnOk, Qt::LeftButton);
  });
  form.ShowOptions();
  QCOMPARE(FileEntries(), QStringList{QStringLiteral("ParFile1=c.par")});
}

void TOptionsTest::SpinButtonMovesCurrentEntry() {
  TScratch scratch;
  for (const char* name : {"a", "b", "c"}) {
    scratch.WritePar(QStringLiteral("bin/%1.par").arg(QLatin1String(name)), std::string("Z1") + name);
  }
  scratch.WriteSettings("[Files]\r\nParFile1=a.par\r\nParFile2=b.par\r\nParFile3=c.par\r\n");
  TfrmMain form;
  WhenModal<TfrmOptions>([&](TfrmOptions* dialog) {
    const QStringList start{QStringLiteral("a.par"), QStringLiteral("b.par"), QStringLiteral("c.par")};
    QCOMPARE(dialog->lbFiles->currentRow(), 0);
    QTest::mouseClick(dialog->UpDownButton->Up, Qt::LeftButton);
    QCOMPARE(ListedFiles(dialog), start);
    QTest::mouseClick(dialog->UpDownButton->Down, Qt::LeftButton);
    QCOMPARE(ListedFiles(dialog),
             QStringList({QStringLiteral("b.par"), QStringLiteral("a.par"), QStringLiteral("c.par")}));
    QCOMPARE(dialog->lbFiles->currentRow(), 1);
    // The last place is as far as it goes.
    QTest::mouseClick(dialog->UpDownButton->Down, Qt::LeftButton);
    QTest::mouseClick(dialog->UpDownButton->Down, Qt::LeftButton);
    QCOMPARE(ListedFiles(dialog),
             QStringList({QStringLiteral("b.par"), QStringLiteral("c.par"), QStringLiteral("a.par")}));
    QCOMPARE(dialog->lbFiles->currentRow(), 2);
    QTest::mouseClick(dialog->UpDownButton->Up, Qt::LeftButton);
    QCOMPARE(ListedFiles(dialog),
             QStringList({QStringLiteral("b.par"), QStringLiteral("a.par"), QStringLiteral("c.par")}));
    QTest::mouseClick(dialog->btnOk, Qt::LeftButton);
  });
  form.ShowOptions();
  QCOMPARE(FileEntries(), QStringList({QStringLiteral("ParFile1=b.par"), QStringLiteral("ParFile2=a.par"),
                                       QStringLiteral("ParFile3=c.par")}));
}

void TOptionsTest::CharacterSet_data() {
  QTest::addColumn<int>("stored");
  QTest::addColumn<QString>("typed");  // empty: left as shown
  QTest::addColumn<QString>("shown");
  QTest::addColumn<int>("written");
  QTest::newRow("known number") << 204 << ""
                                << "RUSSIAN_CHARSET" << 204;
  QTest::newRow("number without identifier") << 3 << ""
                                             << "" << 0;
  QTest::newRow("typed in lower case") << 1 << "greek_charset"
                                       << "DEFAULT_CHARSET" << 161;
  QTest::newRow("typed, not an identifier") << 1 << "LATIN_CHARSET"
                                            << "DEFAULT_CHARSET" << 0;
}

void TOptionsTest::CharacterSet() {
  QFETCH(int, stored);
  QFETCH(QString, typed);
  QFETCH(QString, shown);
  QFETCH(int, written);
  TScratch scratch;
  scratch.WriteSettings("[Config]\r\nFont.Charset=" + std::to_string(stored) + "\r\n");
  TfrmMain form;
  WhenModal<TfrmOptions>([&](TfrmOptions* dialog) {
    QCOMPARE(dialog->cbxCharSet->currentText(), shown);
    QCOMPARE(dialog->cbxCharSet->itemText(0), QStringLiteral("ANSI_CHARSET"));
    QCOMPARE(dialog->cbxCharSet->itemText(17), QStringLiteral("OEM_CHARSET"));
    if (!typed.isEmpty()) {
      dialog->cbxCharSet->lineEdit()->selectAll();
      QTest::keyClicks(dialog->cbxCharSet->lineEdit(), typed);
    }
    QTest::mouseClick(dialog->btnOk, Qt::LeftButton);
  });
  form.ShowOptions();
  QCOMPARE(Config("Font.Charset"), std::to_string(written));
  QCOMPARE(form.TreeFont().Charset, written);
}

// A code page the catalogue does not hold shows as the default and is stored as 0.
void TOptionsTest::UnknownStoredCodePageShowsDefault() {
  TScratch scratch;
  scratch.WriteSettings("[Config]\r\nCodePage.Input=12345\r\nCodePage.Output=1252\r\n");
  TfrmMain form;
  WhenModal<TfrmOptions>([&](TfrmOptions* dialog) {
    QCOMPARE(dialog->cbxCpInt->currentText(), QStringLiteral("0 - Default Codepage"));
    QVERIFY(dialog->cbxCpExt->currentText().startsWith(QStringLiteral("1252")));
    QTest::mouseClick(dialog->btnOk, Qt::LeftButton);
  });
  form.ShowOptions();
  QCOMPARE(Config("CodePage.Input"), std::string("0"));
  QCOMPARE(Config("CodePage.Output"), std::string("1252"));
}

void TOptionsTest::SelectFontShowsAndStoresIt() {
  const QStringList families = QFontDatabase::families();
  if (families.isEmpty()) QSKIP("no fonts on this platform");
  const QString family = families.first();
  TScratch scratch;
  scratch.WriteSettings("[Config]\r\nFont.Name=Nothing Like It\r\nFont.Size=9\r\nFont.Charset=238\r\n");
  TfrmMain form;
  WhenModal<TfrmOptions>([&](TfrmOptions* dialog) {
    // No such font here: the label shows the one used in its place.
    CheckFontShown(dialog->lblFontinfo, QStringLiteral("Nothing Like It"), 9);
    QVERIFY(!dialog->lblFontinfo->text().startsWith(QStringLiteral("Nothing Like It")));
    dialog->cbxCharSet->setEditText(QStringLiteral("THAI_CHARSET"));
    WhenModal<QFontDialog>([&](QFontDialog* fonts) {
      QCOMPARE(fonts->currentFont().pointSize(), 9);
      fonts->setCurrentFont(QFont(family, 13));
      fonts->accept();
    });
    QTest::mouseClick(dialog->btnSelectFont, Qt::LeftButton);
    QCOMPARE(dialog->lblFontinfo->text(), QStringLiteral("%1 (13)").arg(family));
    // The chosen font brings its character set back into the list's text.
    QCOMPARE(dialog->cbxCharSet->currentText(), QStringLiteral("EASTEUROPE_CHARSET"));
    QTest::mouseClick(dialog->btnOk, Qt::LeftButton);
  });
  form.ShowOptions();
  QCOMPARE(QString::fromStdString(Config("Font.Name")), family);
  QCOMPARE(Config("Font.Size"), std::string("13"));
  QCOMPARE(Config("Font.Charset"), std::string("238"));
  QCOMPARE(QString::fromStdString(form.TreeFont().Name), family);
  QCOMPARE(form.Tree()->font().pointSize(), 13);
}

// A settings file that cannot be written shows the error and keeps the dialog
// open with what was entered; OK works once the file can be written.
void TOptionsTest::UnwritableSettingsKeepDialogOpen() {
  TScratch scratch;
  scratch.WritePar(QStringLiteral("bin/a.par"), "Z1A");
  TfrmMain form;
  QVERIFY(QDir().mkpath(scratch.SettingsPath()));  // a folder where the file should be
  bool accepted = false;
  WhenModal<TfrmOptions>([&](TfrmOptions* dialog) {
    dialog->AddFiles({scratch.Path(QStringLiteral("bin/a.par"))});
    QString error;
    WhenModal<QMessageBox>([&](QMessageBox* box) { error = box->text(); });
    QTest::mouseClick(dialog->btnOk, Qt::LeftButton);
    QVERIFY2(error.contains(QStringLiteral("varnel.ini")), qPrintable(error));
    QVERIFY(dialog->isVisible());
    QCOMPARE(ListedFiles(dialog), QStringList{QStringLiteral("a.par")});

    QVERIFY(QDir(scratch.SettingsPath()).removeRecursively());
    QTest::mouseClick(dialog->btnOk, Qt::LeftButton);
    accepted = !dialog->isVisible() && dialog->result() == QDialog::Accepted;
  });
  form.ShowOptions();
  QVERIFY(accepted);
  QCOMPARE(FileEntries(), QStringList{QStringLiteral("ParFile1=a.par")});
  QCOMPARE(form.ParFilesLabel()->text(), QStringLiteral("1 PAR"));
}

// A structure file that fails to parse shows its message after OK; the window
// goes on working and the options open again.
void TOptionsTest::ParseErrorOnRebuildLeavesWindowUsable() {
  TScratch scratch;
  scratch.WriteSettings("");  // a portable copy: entries are relative to bin/
  const QString broken = scratch.Write(QStringLiteral("bin/broken.par"), "LENGTH 000010\r\n");
  TfrmMain form;
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  QString error;
  WhenModal<TfrmOptions>([&](TfrmOptions* dialog) {
    dialog->AddFiles({broken});
    WhenModal<QMessageBox>([&](QMessageBox* box) { error = box->text(); });
    QTest::mouseClick(dialog->btnOk, Qt::LeftButton);
  });
  QTest::keyClick(form.FileNameBox(), Qt::Key_O, Qt::ControlModifier);
  QVERIFY2(error.startsWith(QStringLiteral("Parsing Error")), qPrintable(error));
  QVERIFY(form.ReadButton()->isEnabled());
  QVERIFY(!form.ProgressBar()->isVisible());

  // Ctrl+O is the window's shortcut: the window is active again, as the
  // desktop makes it once its dialogs are gone (this platform does not).
  form.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&form));
  bool reopened = false;
  WhenModal<TfrmOptions>([&](TfrmOptions* dialog) {
    QCOMPARE(ListedFiles(dialog), QStringList{QStringLiteral("broken.par")});
    reopened = true;
    dialog->reject();
  });
  QTest::keyClick(form.FileNameBox(), Qt::Key_O, Qt::ControlModifier);
  QVERIFY(reopened);
}

QTEST_MAIN(TOptionsTest)
// Without a varnel.ini beside the program, OK makes the user's settings folder
// and stores the options and the entry, relative to that folder, in it.
void TOptionsTest::InstalledProgramSavesInTheUserFolder() {
  TScratch scratch;  // its XDG_CONFIG_HOME is its folder "config"
  const QString par = scratch.WritePar(QStringLiteral("config/varnel/defs/user.par"), "Z1USER");
  TfrmMain form;
  bool accepted = false;
  WhenModal<TfrmOptions>([&](TfrmOptions* dialog) {
    dialog->AddFiles({par});
    QTest::mouseClick(dialog->btnOk, Qt::LeftButton);
    accepted = dialog->result() == QDialog::Accepted;
  });
  form.ShowOptions();
  const QString userFile = scratch.Path(QStringLiteral("config/varnel/varnel.ini"));
  const platform::TIniFile ini(QFile::encodeName(userFile).toStdString());
  const std::string entry = ini.ReadString("Files", "ParFile1", "<missing>");
  const std::string fontName = ini.ReadString("Config", "Font.Name", "<missing>");
  QVERIFY(accepted);
  QVERIFY(!QFile::exists(scratch.SettingsPath()));
  QCOMPARE(entry, std::string("defs/user.par"));
  QVERIFY(fontName != "<missing>");
  QCOMPARE(form.ParFilesLabel()->text(), QStringLiteral("1 PAR"));
}

#include "options_test.moc"
