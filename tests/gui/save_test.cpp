// Saving a document of the tree on real widgets: the save dialog, the bytes
// each delimiter writes, edited, emptied and deleted cells, the failures that
// must be told and leave the file alone, and round trips of real files.
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <map>
#include <string>
#include <vector>

#include "application.h"
#include "guitestutil.h"
#include "idoctools.h"
#include "idoctreemodel.h"
#include "sapdata.h"
#include "sapdef.h"
#include "sapsaveidoc.h"

using namespace varnel;
using namespace varnel::test;

namespace {

// Canonical values throughout, so that a file saved without edits is the same
// file: decimals as the field's format writes them, dates and times complete.
const std::string kL20 = Fields({{"0080001234", 10},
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
                                 {"0000000000012.500", 17},
                                 {"-0000000003.250", 15},
                                 {"KGM", 3},
                                 {"", 15},
                                 {"", 3},
                                 {"00002", 5},
                                 {"", 35},
                                 {"", 4},
                                 {"", 20},
                                 {"", 10},
                                 {"", 35},
                                 {"", 35},
                                 {"20140305", 8},
                                 {"083000", 6}});
const std::string kT13 = Fields({{"006", 3}, {"", 4}, {"Loading", 20}, {"20140304", 8}});

std::vector<std::string> DeliveryLines() {
  return {ControlLine("0000003000000000"), DataLine("E2EDL20002", "000001", kL20),
          DataLine("E2EDT13001", "000002", kT13)};
}

// Answers the save dialog (choosing entry `choose` unless it is -1, then Save
// or Cancel) and every message box (OK), and records what they showed.
class TSaveWatcher {
 public:
  explicit TSaveWatcher(int choose = -1, bool save = true) : choose_(choose), save_(save) {
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
    timer_.start();
  }
  QStringList infos;        // lblInfo of each save dialog
  QStringList preselected;  // the entry each dialog opened with
  QStringList messages;
  QStringList places;  // informative texts of the message boxes

 private:
  void Poll() {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal) ReturnActivation(modal);
    if (auto* dialog = qobject_cast<TfrmSaveIDoc*>(modal)) {
      infos << dialog->lblInfo->text();
      preselected << dialog->cbxDelimiter->currentText();
      if (choose_ >= 0) dialog->cbxDelimiter->setCurrentIndex(choose_);
      (save_ ? dialog->btnSave : dialog->btnCancel)->click();
    } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      messages << box->text();
      places << box->informativeText();
      box->done(QMessageBox::Ok);
    }
  }
  int choose_;
  bool save_;
  QTimer timer_;
};

struct TWindow {
  // Shown, as a user's window is: its commands' keys work in a shown window.
  TWindow() { form.show(); }
  TfrmMain form;
  TIDocTreeModel* Model() const { return form.Model(); }
  QModelIndex Doc(int row) const { return form.Model()->index(row, 0); }
  QModelIndex Seg(int doc, int row) const { return form.Model()->index(row, 0, Doc(doc)); }
  // The field node named `name` of segment `row` of the top document.
  QModelIndex Field(int row, const QString& name) const {
    const QModelIndex seg = Seg(0, row);
    for (int f = 0; f < form.Model()->rowCount(seg); ++f) {
      const QModelIndex field = form.Model()->index(f, 0, seg);
      if (field.data().toString() == name) return field;
    }
    return {};
  }
  void Read(const QString& fileName) {
    form.FileNameBox()->setText(fileName);
    form.btnReadClick();
  }
  // Saves the document of `focus` through the dialog.
  void Save(const QModelIndex& focus) {
    form.Tree()->setCurrentIndex(focus);
    form.SaveIDoc();
  }
};

// The records of a file cut by `delimiter`.
std::vector<std::string> Records(const QByteArray& bytes, const std::string& delimiter) {
  std::vector<std::string> records;
  const std::string text = bytes.toStdString();
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t end = text.find(delimiter, pos);
    records.push_back(text.substr(pos, end == std::string::npos ? std::string::npos : end - pos));
    if (end == std::string::npos) break;
    pos = end + delimiter.size();
  }
  return records;
}

std::string Field(const std::string& line, size_t offset, size_t length) {
  return line.size() > offset ? line.substr(offset, length) : std::string();
}

}  // namespace

class TestSave : public QObject {
  Q_OBJECT

 private slots:
  void dialog_data();
  void dialog();
  void delimiterBytes_data();
  void delimiterBytes();
  void focusedDocumentOnlyAndCancel();
  void codePageOfTheFile_data();
  void codePageOfTheFile();
  void editedCells_data();
  void editedCells();
  void replacedFieldsWithoutNodes_data();
  void replacedFieldsWithoutNodes();
  void deletedSegmentAndField();
  void textBeyondTheDefinition();
  void unreadableDateIsKept();
  void fixedLengthFileWithTwoIDocs();
  void fieldNumberBeyondTheDefinition();
  void failuresAreToldAndKeepTheFile_data();
  void failuresAreToldAndKeepTheFile();
  void realFilesRoundTrip_data();
  void realFilesRoundTrip();
};

// ------------------------------------------------------------------ dialog

void TestSave::dialog_data() {
  QTest::addColumn<QByteArray>("delimiter");
  QTest::addColumn<QString>("preselected");
  QTest::newRow("CR LF") << QByteArray("\r\n") << QStringLiteral("<CR><LF>");
  QTest::newRow("LF") << QByteArray("\n") << QStringLiteral("<LF>");
  QTest::newRow("LF CR") << QByteArray("\n\r") << QStringLiteral("<LF><CR>");
  QTest::newRow("CR") << QByteArray("\r") << QStringLiteral("<CR>");
  QTest::newRow("none") << QByteArray() << QStringLiteral("<none>");
  QTest::newRow("not in the list") << QByteArray("\r\n\r\n") << QStringLiteral("<none>");
}

void TestSave::dialog() {
  QFETCH(QByteArray, delimiter);
  QFETCH(QString, preselected);
  QWidget owner;
  TfrmSaveIDoc form(&owner, QStringLiteral("/data/in.txt"), delimiter.toStdString());
  QCOMPARE(form.windowTitle(), QStringLiteral("Save"));
  // No such file: nothing to overwrite (the line for an existing one: windowconventions_test).
  QCOMPARE(form.lblInfo->text(), QStringLiteral("Save data to /data/in.txt"));
  QStringList entries;
  for (int i = 0; i < form.cbxDelimiter->count(); ++i) entries << form.cbxDelimiter->itemText(i);
  QCOMPARE(entries, (QStringList{"<none>", "<CR>", "<LF>", "<CR><LF>", "<LF><CR>"}));
  QVERIFY(!form.cbxDelimiter->isEditable());
  QCOMPARE(form.cbxDelimiter->currentText(), preselected);
  QCOMPARE(form.Delimiter(), delimiter.toStdString());
  QVERIFY(form.btnSave->isDefault());

  // However the dialog closes, it takes the entry selected then: here Esc.
  form.show();
  form.cbxDelimiter->setCurrentIndex(4);
  QTest::keyClick(&form, Qt::Key_Escape);
  QCOMPARE(form.result(), int(QDialog::Rejected));
  QCOMPARE(form.Delimiter(), std::string("\n\r"));
}

// ------------------------------------------------------------------ bytes

void TestSave::delimiterBytes_data() {
  QTest::addColumn<int>("entry");
  QTest::addColumn<QByteArray>("delimiter");
  QTest::newRow("<none>") << 0 << QByteArray();
  QTest::newRow("<CR>") << 1 << QByteArray("\r");
  QTest::newRow("<LF>") << 2 << QByteArray("\n");
  QTest::newRow("<CR><LF>") << 3 << QByteArray("\r\n");
  QTest::newRow("<LF><CR>") << 4 << QByteArray("\n\r");
}

void TestSave::delimiterBytes() {
  QFETCH(int, entry);
  QFETCH(QByteArray, delimiter);
  TScratch scratch;
  const std::vector<std::string> lines = DeliveryLines();
  const QString file = scratch.WriteLines(QStringLiteral("in.txt"), lines);
  TWindow window;
  window.Read(file);
  {
    TSaveWatcher watcher(entry);
    window.Save(window.Field(1, QStringLiteral("BTGEW")));
    QCOMPARE(watcher.infos,
             QStringList{QStringLiteral("Save data to %1\r(Existing file will be overwritten)").arg(file)});
    QCOMPARE(watcher.preselected, QStringList{QStringLiteral("<CR><LF>")});
    QCOMPARE(watcher.messages, QStringList());
  }

  // Every record is written as it was read (these lines fill their widths),
  // followed by the delimiter chosen.
  QByteArray expected;
  for (const std::string& line : lines) expected += QByteArray::fromStdString(line) + delimiter;
  QCOMPARE(ReadBytes(file), expected);
  // Nothing in the tree changes: the next save offers the delimiter read.
  TSaveWatcher again(-1, false);
  window.Save(window.Doc(0));
  QCOMPARE(again.preselected, QStringList{QStringLiteral("<CR><LF>")});
}

void TestSave::focusedDocumentOnlyAndCancel() {
  TScratch scratch;
  const QString first = scratch.WriteLines(QStringLiteral("first.txt"), DeliveryLines());
  const QString second = scratch.WriteLines(QStringLiteral("second.txt"), DeliveryLines());
  const QByteArray original = ReadBytes(first);
  TWindow window;
  {
    TSaveWatcher watcher;
    window.form.SaveIDoc();  // an empty tree: no dialog
    QTest::qWait(30);
    QCOMPARE(watcher.infos.size(), 0);
  }
  window.Read(first);
  window.Read(second);  // the top document now

  {  // Ctrl+S in the tree; Cancel writes nothing, whatever was chosen.
    TSaveWatcher watcher(0, false);
    window.form.Tree()->setCurrentIndex(window.Model()->index(0, 0, window.Seg(1, 1)));
    QTest::keyClick(window.form.Tree(), Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(watcher.infos.size(), 1);
    QCOMPARE(ReadBytes(first), original);
    QCOMPARE(ReadBytes(second), original);
  }
  {  // A field node of the older document saves that document, to its own file.
    TSaveWatcher watcher(2);
    window.Save(window.Model()->index(2, 0, window.Seg(1, 1)));
    QCOMPARE(watcher.infos,
             QStringList{QStringLiteral("Save data to %1\r(Existing file will be overwritten)").arg(first)});
    QCOMPARE(Records(ReadBytes(first), "\n").size(), size_t(3));
    QVERIFY(!ReadBytes(first).contains('\r'));
    QCOMPARE(ReadBytes(second), original);
  }
  // Nothing else is left behind (the settings file is the scratch folder's own).
  QCOMPARE(QDir(scratch.Path(".")).entryList(QDir::Files), (QStringList{"first.txt", "second.txt", "varnel.ini"}));
}

void TestSave::codePageOfTheFile_data() {
  QTest::addColumn<QString>("settings");
  QTest::addColumn<QByteArray>("value");  // bytes of VBELN in the file
  QTest::addColumn<QString>("typed");     // typed into VBELN first, unless empty
  QTest::addColumn<QByteArray>("written");
  QTest::newRow("850 file, 1252 inside") << "CodePage.Input=1252\nCodePage.Output=850\n"
                                         << QByteArray("M\x81ller") << QString() << QByteArray("M\x81ller    ");
  QTest::newRow("850 file, typed") << "CodePage.Input=1252\nCodePage.Output=850\n"
                                   << QByteArray("M\x81ller") << QString::fromUtf8("Grün")
                                   << QByteArray("Gr\x81n      ");
  QTest::newRow("1252 file, UTF-8 inside, typed")
      << "CodePage.Input=65001\nCodePage.Output=1252\n"
      << QByteArray("M\xfcller") << QString::fromUtf8("Mößner") << QByteArray("M\xf6\xdfner    ");
}

void TestSave::codePageOfTheFile() {
  // A file read with a conversion is written back in its own code page.
  QFETCH(QString, settings);
  QFETCH(QByteArray, value);
  QFETCH(QString, typed);
  QFETCH(QByteArray, written);
  TScratch scratch;
  scratch.WriteSettings("[Config]\n" + settings.toStdString());
  const QString file = scratch.WriteLines(QStringLiteral("cp.txt"),
                                          {ControlLine("1"), DataLine("E2EDL20002", "000001", value.toStdString())});
  TWindow window;
  window.Read(file);
  if (!typed.isEmpty()) {
    QVERIFY(window.Model()->setData(window.Field(1, QStringLiteral("VBELN")).siblingAtColumn(ColumnData), typed));
  }
  TSaveWatcher watcher(3);
  window.Save(window.Doc(0));
  QCOMPARE(watcher.messages, QStringList());
  const std::vector<std::string> records = Records(ReadBytes(file), "\r\n");
  QCOMPARE(records.size(), size_t(2));
  QCOMPARE(QByteArray::fromStdString(records[1].substr(63, 10)), written);
  // The purple bar showed the writing and is gone again.
  QCOMPARE(window.form.ProgressBar()->EndColor(), QColor(128, 0, 128));
  QVERIFY(!window.form.ProgressBar()->isVisible());
}

// ------------------------------------------------------------------ cells

void TestSave::editedCells_data() {
  QTest::addColumn<int>("segment");
  QTest::addColumn<QString>("field");
  QTest::addColumn<QString>("cell");  // typed into the cell; empty: emptied
  QTest::addColumn<int>("offset");    // of the field in the record
  QTest::addColumn<QByteArray>("written");
  QTest::addColumn<QStringList>("messages");
  // The tree shows German forms: "05.03.2014", "12,5".
  QTest::newRow("date") << 1 << "PODAT"
                        << "24.12.2015" << 63 + 288 << QByteArray("20151224") << QStringList();
  QTest::newRow("date that is not one") << 1 << "PODAT"
                                        << "Heiligabend" << 63 + 288 << QByteArray("20140305")
                                        << QStringList{"Field PODAT 'Heiligabend' is not a valid date"};
  QTest::newRow("time") << 0 << "CRETIM"
                        << "23:59:58" << 386 << QByteArray("235958") << QStringList();
  QTest::newRow("decimal") << 1 << "BTGEW"
                           << "1234,5" << 63 + 91 << QByteArray("0000000001234.500") << QStringList();
  QTest::newRow("decimal with letters") << 1 << "BTGEW"
                                        << "zwölf" << 63 + 91 << QByteArray("0000000000012.500")
                                        << QStringList{QString::fromUtf8(
                                               "Field BTGEW 'zwölf' is not a valid floating point value")};
  QTest::newRow("text") << 2 << "VSTZW_BEZ"
                        << "Unloading" << 63 + 7 << QByteArray("Unloading           ") << QStringList();
  QTest::newRow("text emptied") << 1 << "VBELN"
                                << "" << 63 << QByteArray("          ") << QStringList();
  QTest::newRow("text longer than its field")
      << 1 << "VBELN"
      << "00800012345" << 63 << QByteArray("0080001234") << QStringList{"Field VBELN contents too long: [00800012345]"};
}

void TestSave::editedCells() {
  QFETCH(int, segment);
  QFETCH(QString, field);
  QFETCH(QString, cell);
  QFETCH(int, offset);
  QFETCH(QByteArray, written);
  QFETCH(QStringList, messages);
  TScratch scratch;
  const QString file = scratch.WriteLines(QStringLiteral("in.txt"), DeliveryLines());
  TWindow window;
  window.Read(file);
  const QModelIndex node = window.Field(segment, field);
  QVERIFY(node.isValid());
  QVERIFY(window.Model()->setData(node.siblingAtColumn(ColumnData), cell));

  TSaveWatcher watcher(3);
  window.Save(node);
  QCOMPARE(watcher.messages, messages);
  for (const QString& place : watcher.places) {
    QCOMPARE(place, QStringLiteral("File %1, record %2 (%3), field %4")
                        .arg(file)
                        .arg(segment + 1)
                        .arg(segment == 1 ? "E2EDL20002" : "E2EDT13001", field));
  }
  // The file is written whatever a field said; the other fields are untouched.
  const std::vector<std::string> records = Records(ReadBytes(file), "\r\n");
  QCOMPARE(records.size(), size_t(3));
  const std::string& record = records[static_cast<size_t>(segment)];
  QCOMPARE(QByteArray::fromStdString(Field(record, static_cast<size_t>(offset), static_cast<size_t>(written.size()))),
           written);
  std::string others = record;
  std::string original = DeliveryLines()[static_cast<size_t>(segment)].substr(0, record.size());
  others.replace(static_cast<size_t>(offset), static_cast<size_t>(written.size()), std::string(written.size(), '#'));
  original.replace(static_cast<size_t>(offset), static_cast<size_t>(written.size()), std::string(written.size(), '#'));
  QCOMPARE(QByteArray::fromStdString(others), QByteArray::fromStdString(original));
}

void TestSave::replacedFieldsWithoutNodes_data() {
  QTest::addColumn<QString>("field");
  QTest::addColumn<QString>("value");  // as Replace in fields is given it
  QTest::addColumn<int>("offset");     // of the field in the record
  QTest::addColumn<QByteArray>("written");
  QTest::addColumn<QString>("shown");  // the cell afterwards, in the German forms
  QTest::newRow("decimal") << "BTGEW"
                           << "99.5" << 63 + 91 << QByteArray("0000000000099.500") << "99,5";
  QTest::newRow("negative decimal") << "NTGEW"
                                    << "-7.25" << 63 + 108 << QByteArray("-0000000007.250") << "-7,25";
  QTest::newRow("date") << "PODAT"
                        << "20271224" << 63 + 288 << QByteArray("20271224") << "24.12.2027";
}

// A replace gives fields whose segment has no field nodes yet (a large file's
// usual case) their values without nodes; the save writes them in the field's
// form in the file, as it does typed values, and the cells show them in the
// locale's forms once they are made.
void TestSave::replacedFieldsWithoutNodes() {
  QFETCH(QString, field);
  QFETCH(QString, value);
  QFETCH(int, offset);
  QFETCH(QByteArray, written);
  QFETCH(QString, shown);
  TScratch scratch;
  const QString file = scratch.WriteLines(QStringLiteral("in.txt"), DeliveryLines());
  TWindow window;
  window.Read(file);
  window.form.Tree()->setCurrentIndex(window.Seg(0, 1));
  TModalWatcher watcher;
  watcher.saveEntry = 3;
  watcher.otherDialog = [&](QDialog* dialog) {
    dialog->findChild<QLineEdit*>(QStringLiteral("edtReplaceSegment"))->setText(QStringLiteral("E2EDL20002"));
    dialog->findChild<QLineEdit*>(QStringLiteral("edtReplaceField"))->setText(field);
    dialog->findChild<QLineEdit*>(QStringLiteral("edtReplaceValue"))->setText(value);
    QTimer::singleShot(0, dialog, [dialog] {
      dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
      if (dialog->isVisible()) dialog->reject();
    });
  };
  ReplaceInFields(window.form);
  QCOMPARE(window.form.NoticeLabel()->text(), QStringLiteral("Replace: 1 field(s) changed in 1 IDoc(s)"));
  QVERIFY(!window.Model()->FieldsMade(window.Seg(0, 1)));

  window.Save(window.Doc(0));
  QCOMPARE(watcher.texts, QStringList());
  const std::vector<std::string> records = Records(ReadBytes(file), "\r\n");
  QCOMPARE(records.size(), size_t(3));
  std::string expected = DeliveryLines()[1];
  expected.replace(static_cast<size_t>(offset), static_cast<size_t>(written.size()), written.toStdString());
  QCOMPARE(QByteArray::fromStdString(records[1]), QByteArray::fromStdString(expected.substr(0, records[1].size())));

  const QModelIndex node = window.Field(1, field);
  QVERIFY(node.isValid());
  QCOMPARE(window.Model()->CellText(node.siblingAtColumn(ColumnData), ColumnData).value_or(QString()), shown);
}

void TestSave::deletedSegmentAndField() {
  TScratch scratch;
  const std::vector<std::string> lines = DeliveryLines();
  const QString file = scratch.WriteLines(QStringLiteral("in.txt"), lines);
  TWindow window;
  window.Read(file);
  // The delivery header goes, and SEGNAM of the deadline segment.
  QVERIFY(window.Model()->RemoveNode(window.Seg(0, 1)));
  QVERIFY(window.Model()->RemoveNode(window.Field(1, QStringLiteral("SEGNAM"))));
  TSaveWatcher watcher(2);
  window.Save(window.Doc(0));
  QCOMPARE(watcher.messages, QStringList());
  const std::vector<std::string> records = Records(ReadBytes(file), "\n");
  QCOMPARE(records.size(), size_t(2));
  QCOMPARE(QByteArray::fromStdString(records[0]), QByteArray::fromStdString(lines[0]));
  // SEGNAM holds the definition's name; the segment keeps its number 000002.
  std::string expected = lines[2];
  expected.replace(0, 30, Pad("E2EDT13001", 30));
  QCOMPARE(QByteArray::fromStdString(records[1]), QByteArray::fromStdString(expected.substr(0, records[1].size())));
  QCOMPARE(QByteArray::fromStdString(Field(records[1], 49, 6)), QByteArray("000002"));
}

// ------------------------------------------------------------------ text beyond the definition

void TestSave::textBeyondTheDefinition() {
  // A deadline segment whose line goes on beyond its definition's fields, and
  // past the record width, with blanks inside.
  TScratch scratch;
  TWindow window;
  const auto fields = static_cast<size_t>(window.form.DefinitionSet()->FindDefinition("E2EDT13001").TotalLength());
  const std::string tail = std::string(1063 - fields - 1, '.') + "X" + "  beyond the width";
  const std::string longLine = DataLine("E2EDT13001", "000002", kT13).substr(0, fields) + tail;
  const QString file = scratch.WriteLines(QStringLiteral("in.txt"), {ControlLine("1"), longLine});
  const QByteArray original = ReadBytes(file);
  window.Read(file);
  QVERIFY(window.Model()->setData(window.Field(1, QStringLiteral("VSTZW_BEZ")).siblingAtColumn(ColumnData),
                                  QStringLiteral("Unloading")));
  {  // Without a delimiter the line cannot be kept: said, and nothing written.
    TSaveWatcher watcher(0);
    window.Save(window.Doc(0));
    QCOMPARE(watcher.messages.size(), 1);
    QVERIFY2(watcher.messages[0].contains(QStringLiteral("Record 2 (E2EDT13001)")), qPrintable(watcher.messages[0]));
    QCOMPARE(watcher.places, QStringList{QStringLiteral("File %1, record 2: the file was not written.").arg(file)});
    QCOMPARE(ReadBytes(file), original);
  }
  {  // With one, the edited field and everything after the definition's fields.
    TSaveWatcher watcher(3);
    window.Save(window.Doc(0));
    QCOMPARE(watcher.messages, QStringList());
    std::string expected = longLine;
    expected.replace(63 + 7, 20, Pad("Unloading", 20));
    const std::vector<std::string> records = Records(ReadBytes(file), "\r\n");
    QCOMPARE(records.size(), size_t(2));
    QCOMPARE(QByteArray::fromStdString(records[1]), QByteArray::fromStdString(expected));
  }
}

void TestSave::unreadableDateIsKept() {
  // The tree shows a date it cannot read as read; the file's text is written
  // back, and so is the all-zero date. A number keeps the digits that its cell
  // does not show.
  TScratch scratch;
  std::string l20 = kL20;
  l20.replace(288, 8, "2014AB05");
  // 16 significant digits, one more than the cell shows.
  l20.replace(91, 17, "1234567890123.456");
  std::string control = ControlLine("1", "DELVRY03", "DESADV", "", "00000000");
  const QString file = scratch.WriteLines(QStringLiteral("in.txt"), {control, DataLine("E2EDL20002", "000001", l20)});
  TWindow window;
  window.Read(file);
  QCOMPARE(window.Field(1, QStringLiteral("PODAT")).siblingAtColumn(ColumnData).data().toString(),
           QStringLiteral("2014AB05"));
  TSaveWatcher watcher(3);
  window.Save(window.Doc(0));
  QCOMPARE(watcher.messages, QStringList());
  const std::vector<std::string> records = Records(ReadBytes(file), "\r\n");
  QCOMPARE(records.size(), size_t(2));
  QCOMPARE(QByteArray::fromStdString(Field(records[1], 63 + 288, 8)), QByteArray("2014AB05"));
  QCOMPARE(QByteArray::fromStdString(Field(records[1], 63 + 91, 17)), QByteArray("1234567890123.456"));
  QCOMPARE(QByteArray::fromStdString(Field(records[0], 378, 8)), QByteArray("00000000"));
}

void TestSave::fixedLengthFileWithTwoIDocs() {
  // Without delimiters the second control record is read from a window that
  // goes on into the record after it; that text is not the control record's.
  TScratch scratch;
  std::vector<std::string> lines = DeliveryLines();
  const std::vector<std::string> more = DeliveryLines();
  lines.insert(lines.end(), more.begin(), more.end());
  std::string content;
  for (const std::string& line : lines) content += line;
  const QString file = scratch.Write(QStringLiteral("fixed.txt"), content);
  TWindow window;
  window.Read(file);
  QCOMPARE(window.Model()->rowCount(window.Doc(0)), 6);
  {  // Saved as it was read: the same bytes.
    TSaveWatcher watcher(0);
    window.Save(window.Doc(0));
    QCOMPARE(watcher.messages, QStringList());
    QCOMPARE(ReadBytes(file), QByteArray::fromStdString(content));
  }
  {  // With a delimiter the second control record ends at its own length.
    TSaveWatcher watcher(3);
    window.Save(window.Doc(0));
    const std::vector<std::string> records = Records(ReadBytes(file), "\r\n");
    QCOMPARE(records.size(), size_t(6));
    QCOMPARE(QByteArray::fromStdString(records[3]), QByteArray::fromStdString(lines[3]));
  }
}

void TestSave::fieldNumberBeyondTheDefinition() {
  // Read with a structure file whose E2EDK01005 has more fields than the
  // built-in E2EDK01, then the definitions are rebuilt without it (which the
  // options dialog does not allow while the tree holds an IDoc): the numbers
  // beyond the built-in fields are told field by field, never read out of range,
  // and the save goes on.
  const QString realdata = QStringLiteral(VARNEL_SAPIDOC_DIR);
  TScratch scratch;
  scratch.WriteSettings("[Files]\nParFile1=" + (realdata + "/ORDERS01.par").toStdString() + "\n");
  const QString copy = scratch.Path(QStringLiteral("orders.txt"));
  QVERIFY(QFile::copy(realdata + "/ORDERS.idoc", copy));
  const std::vector<std::string> before = Records(ReadBytes(copy), "\r\n");
  TWindow window;
  window.Read(copy);
  window.form.Tree()->expandAll();  // field nodes are made for shown segments
  scratch.WriteSettings("");
  window.form.BuildDefinitionSet();
  const int32_t builtIn = window.form.DefinitionSet()->FindDefinition("E2EDK01005").Count();
  TSaveWatcher watcher;
  window.Save(window.Doc(0));
  const QRegularExpression told(
      QStringLiteral("^Field \\S+ is number \\d+ of its segment, but the definition of "
                     "\\S+ has only \\d+ fields$"));
  // A field of another width may not fit the built-in one either; that is told too.
  const QRegularExpression tooLong(QStringLiteral("^Field \\S+ contents too long: \\[.*\\]$"));
  for (const QString& message : watcher.messages) {
    QVERIFY2(told.match(message).hasMatch() || tooLong.match(message).hasMatch(), qPrintable(message));
  }
  QVERIFY(watcher.messages.filter(QStringLiteral("of E2EDK01 has only %1 fields").arg(builtIn)).size() > 0);
  // The save went on: the file is written, record for record.
  QCOMPARE(Records(ReadBytes(copy), "\r\n").size(), before.size());
}

// ------------------------------------------------------------------ failures

void TestSave::failuresAreToldAndKeepTheFile_data() {
  QTest::addColumn<QString>("failure");
  QTest::newRow("read-only file") << "read-only file";
  QTest::newRow("missing folder") << "missing folder";
}

void TestSave::failuresAreToldAndKeepTheFile() {
  QFETCH(QString, failure);
  TScratch scratch;
  QDir(scratch.Path(".")).mkdir(QStringLiteral("sub"));
  const QString file = scratch.WriteLines(QStringLiteral("sub/in.txt"), DeliveryLines());
  const QByteArray original = ReadBytes(file);
  TWindow window;
  window.Read(file);
  if (failure == "read-only file") {
    QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
  } else {
    QVERIFY(QDir(scratch.Path(QStringLiteral("sub"))).removeRecursively());
  }
  TSaveWatcher watcher(2);
  window.Save(window.Seg(0, 1));
  QCOMPARE(watcher.messages, QStringList{QStringLiteral("The IDoc could not be saved to %1.").arg(file)});
  QCOMPARE(window.form.ProgressBar()->isVisible(), false);
  if (failure == "read-only file") {
    QCOMPARE(ReadBytes(file), original);
    QCOMPARE(QDir(scratch.Path(QStringLiteral("sub"))).entryList(QDir::Files), QStringList{"in.txt"});
  } else {
    QVERIFY(!QFileInfo::exists(scratch.Path(QStringLiteral("sub"))));
  }
}

// ------------------------------------------------------------------ real files

void TestSave::realFilesRoundTrip_data() {
  QTest::addColumn<QString>("file");
  QTest::addColumn<QString>("par");  // empty: the built-in definitions
  const QString sapidoc = QStringLiteral(VARNEL_SAPIDOC_DIR);
  QTest::newRow("ORDERS, built-in") << sapidoc + "/ORDERS.idoc" << QString();
  QTest::newRow("ORDERS, ORDERS01.par") << sapidoc + "/ORDERS.idoc" << sapidoc + "/ORDERS01.par";
  // The others only where the shared real-world files are.
  const QString root = QStringLiteral(VARNEL_REALDATA_DIR);
  if (!QFileInfo::exists(root)) return;
  const QString rs = root + QStringLiteral("/rs-wwidocs/");
  const QString go = root + QStringLiteral("/go-idoc2txt/");
  const struct {
    const char* name;
    QString file;
    QString par;
  } rows[] = {
      {"MATMAS, built-in", root + "/odoo-edi/chocolate.txt", QString()},
      {"MATMAS, matmas01.par", root + "/odoo-edi/chocolate.txt", root + "/odoo-edi/matmas01.par"},
      {"INVOIC UTF-8, built-in", rs + "out_IDOC0000002382843157.txt", QString()},
      {"INVOIC UTF-8, extension .par", rs + "out_IDOC0000002382843157.txt", go + "_-rb04_-yp3_invoic02_xml.par"},
      {"INVOIC, extension .par", rs + "out_IDOC0000003073898324.txt", go + "_-rb04_-yp3_invoic02_xml.par"},
      {"DELFOR, delfor02.par", rs + "out_IDOC0000003073899750.txt", go + "delfor02.par"},
      {"DELFOR translator, built-in", rs + "rivian_delfor02_wf7328346.txt", QString()},
      {"DELFOR translator, delfor02.par", rs + "rivian_delfor02_wf7328346.txt", go + "delfor02.par"},
  };
  for (const auto& row : rows) QTest::newRow(row.name) << row.file << row.par;
}

void TestSave::realFilesRoundTrip() {
  QFETCH(QString, file);
  QFETCH(QString, par);
  TScratch scratch;
  if (!par.isEmpty()) scratch.WriteSettings("[Files]\nParFile1=" + par.toStdString() + "\n");
  const QString copy = scratch.Path(QStringLiteral("copy.txt"));
  QVERIFY(QFile::copy(file, copy));
  const QByteArray original = ReadBytes(copy);
  TWindow window;
  window.Read(copy);
  const std::string delimiter = original.contains("\r\n") ? "\r\n" : "\n";
  TSaveWatcher watcher;  // saved with the delimiter it was read with
  window.Save(window.Doc(0));
  QCOMPARE(watcher.messages, QStringList());
  const QByteArray saved = ReadBytes(copy);

  // Every non-blank character stays in place, but in numbers, dates and times,
  // which may take their canonical form.
  const std::vector<std::string> before = Records(original, delimiter);
  const std::vector<std::string> after = Records(saved, delimiter);
  QCOMPARE(after.size(), before.size());
  TIDoc& definitions = *window.form.DefinitionSet();
  for (size_t r = 0; r < before.size(); ++r) {
    const std::string& line = before[r];
    const TIDocRecord& def = definitions.FindDefinition(r == 0 || line.rfind("EDI_DC40", 0) == 0
                                                            ? std::string("EDI_DC40")
                                                            : std::string(TrimControl(line.substr(0, 30))));
    std::vector<bool> typed(line.size(), false);
    for (int32_t i = 0; i < def.Count(); ++i) {
      if (def.FieldKind(i) == fkText || def.FieldKind(i) > fkDecimal) continue;
      for (int32_t p = def.FieldOffset(i) - 1; p < def.FieldOffset(i) - 1 + def.FieldLength(i); ++p) {
        if (p >= 0 && static_cast<size_t>(p) < typed.size()) typed[static_cast<size_t>(p)] = true;
      }
    }
    for (size_t p = 0; p < line.size(); ++p) {
      if (line[p] == ' ' || typed[p]) continue;
      QVERIFY2(p < after[r].size() && after[r][p] == line[p],
               qPrintable(QStringLiteral("record %1, position %2").arg(r + 1).arg(p + 1)));
    }
  }

  // The saved file reads back into the same values.
  window.Read(copy);
  const TIDocTreeModel* model = window.Model();
  QCOMPARE(model->rowCount(window.Doc(0)), model->rowCount(window.Doc(1)));
  for (int s = 0; s < model->rowCount(window.Doc(0)); ++s) {
    std::map<QString, QString> cells[2];
    for (int d = 0; d < 2; ++d) {
      const QModelIndex seg = window.Seg(d, s);
      QCOMPARE(seg.data().toString(), window.Seg(0, s).data().toString());
      for (int f = 0; f < model->rowCount(seg); ++f) {
        const QModelIndex node = model->index(f, 0, seg);
        const QVariant value = node.siblingAtColumn(ColumnData).data(Qt::EditRole);
        if (value.isValid()) cells[d][node.siblingAtColumn(ColumnFieldnum).data().toString()] = value.toString();
      }
    }
    QCOMPARE(cells[0], cells[1]);
  }
}

int main(int argc, char** argv) {
  TVarnelApplication app(argc, argv);
  // Cells in a locale with a decimal comma and a two-digit short year.
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  TestSave test;
  return QTest::qExec(&test, argc, argv);
}

#include "save_test.moc"
