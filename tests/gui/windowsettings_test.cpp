// The window's settings object: every value it keeps comes back from the file,
// settings files written by earlier versions read the same, and a missing file
// gives the window's defaults.
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <string>
#include <vector>

#include "idoctreemodel.h"
#include "fileservices.h"
#include "inifile.h"
#include "sapfuncs.h"
#include "windowsettings.h"

using namespace varnel;

namespace {

const QString kExamples = QStringLiteral(VARNEL_EXAMPLES_DIR);

std::string ReadAll(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll().toStdString();
}

void WriteAll(const QString& path, const std::string& bytes) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly)) qFatal("cannot write %s", qPrintable(path));
  file.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

std::string Local(const QString& path) { return QFile::encodeName(path).toStdString(); }

}  // namespace

class TestWindowSettings : public QObject {
  Q_OBJECT

 private slots:
  void everyValueComesBack();
  void optionsPartIsWhatTheCoreReads();
  void recentFilesKeepOrderAndLimit();
  void storedFileOfEarlierVersionsReads();
  void writesKeepTheFileLayout();
  void missingFileGivesDefaults();
  void unwritableFileNamesIt();
};

// The options dialog's part, written through the window's object, is what the
// definition set and the tree font are read from.
void TestWindowSettings::optionsPartIsWhatTheCoreReads() {
  QTemporaryDir dir;
  const std::string path = Local(dir.filePath(QStringLiteral("varnel.ini")));
  TWindowSettings settings(path);
  const std::string orders = Local(kExamples + QStringLiteral("/ORDERS01.par"));
  WriteAll(dir.filePath(QStringLiteral("Z1OWN.par")), "BEGIN_RECORD_SECTION\nEND_RECORD_SECTION\n");
  const std::vector<std::string> files{orders, Local(dir.filePath(QStringLiteral("Z1OWN.par")))};
  settings.WriteOptions(1100, 4110, {"DejaVu Sans", 10, 238}, files);
  const platform::TIniFile ini(path);
  QCOMPARE(ini.ReadInteger(TSettingsKeys::Config, TSettingsKeys::CodePageInput, 0), 1100);
  QCOMPARE(ini.ReadInteger(TSettingsKeys::Config, TSettingsKeys::CodePageOutput, 0), 4110);
  const TTreeFont font = TWindowSettings(path).TreeFont();
  QCOMPARE(font.Name, std::string("DejaVu Sans"));
  QCOMPARE(font.Size, 10);
  QCOMPARE(font.Charset, 238);
  QCOMPARE(TWindowSettings(path).StructureFiles(), files);
  QCOMPARE(settings.Folder(), platform::SettingsFolder());
  // A shorter list leaves none of the longer one behind.
  settings.WriteOptions(1100, 4110, font, {orders});
  QCOMPARE(settings.StructureFiles(), std::vector<std::string>{orders});
}

void TestWindowSettings::everyValueComesBack() {
  QTemporaryDir dir;
  const std::string path = Local(dir.filePath(QStringLiteral("varnel.ini")));
  {
    TWindowSettings settings(path);
    settings.WriteColumns(180, {{ColumnDescription, true, 240}, {ColumnOffset, false, 0}, {ColumnLength, true, 55}});
    settings.SetRecordViewShown(true);
    settings.SetHierarchy(true);
    // Geometry bytes are binary: NULs and high bytes must survive the text file.
    settings.SetWindowGeometry(QByteArray("\x01\xd9\xd0\xcb\x00\x03\xff\n=", 9));
    settings.SetTreeFont({"DejaVu Sans Mono", 11, 238});
  }
  // A second object reads only what the file holds.
  const TWindowSettings read(path);
  QCOMPARE(read.NamesWidth(), 180);
  const TWindowSettings::TColumn description = read.OptionalColumn(ColumnDescription);
  QVERIFY(description.Shown);
  QCOMPARE(description.Width, 240);
  QVERIFY(!read.OptionalColumn(ColumnOffset).Shown);
  QCOMPARE(read.OptionalColumn(ColumnLength).Width, 55);
  QVERIFY(read.RecordViewShown());
  QVERIFY(read.Hierarchy());
  QVERIFY(read.HasWindowGeometry());
  QCOMPARE(read.WindowGeometry(), QByteArray("\x01\xd9\xd0\xcb\x00\x03\xff\n=", 9));
  const TTreeFont font = read.TreeFont();
  QCOMPARE(font.Name, std::string("DejaVu Sans Mono"));
  QCOMPARE(font.Size, 11);
  QCOMPARE(font.Charset, 1);  // the font dialog has no character set: the kept one (none: the default) stays

  // Switched off again, and a column hidden later keeps the width it had.
  TWindowSettings settings(path);
  settings.SetRecordViewShown(false);
  settings.SetHierarchy(false);
  settings.WriteColumns(0, {{ColumnDescription, false, 17}});
  QVERIFY(!read.RecordViewShown());
  QVERIFY(!read.Hierarchy());
  QCOMPARE(read.NamesWidth(), 0);
  QVERIFY(!read.OptionalColumn(ColumnDescription).Shown);
  QCOMPARE(read.OptionalColumn(ColumnDescription).Width, 240);
  // A column the settings do not keep is hidden, without width, and never written.
  QVERIFY(!read.OptionalColumn(ColumnData).Shown);
  QCOMPARE(read.OptionalColumn(ColumnData).Width, 0);
}

void TestWindowSettings::recentFilesKeepOrderAndLimit() {
  QTemporaryDir dir;
  TWindowSettings settings(Local(dir.filePath(QStringLiteral("varnel.ini"))));
  const auto file = [&](int n) { return QDir::toNativeSeparators(dir.filePath(QStringLiteral("f%1.idoc").arg(n))); };
  for (int n = 1; n <= TWindowSettings::RecentCount + 2; ++n) settings.AddRecentFile(file(n));
  // Reading an older one again brings it to the front, once; the name is made
  // absolute and clean before it is compared.
  settings.AddRecentFile(dir.path() + QStringLiteral("/sub/../f5.idoc"));

  std::vector<QString> expected{file(5)};
  for (int n = TWindowSettings::RecentCount + 2; expected.size() < size_t(TWindowSettings::RecentCount); --n) {
    if (n != 5) expected.push_back(file(n));
  }
  QCOMPARE(settings.RecentFiles(), expected);
}

void TestWindowSettings::storedFileOfEarlierVersionsReads() {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("varnel.ini"));
  const QString par = kExamples + QStringLiteral("/ORDERS01.par");
  // As users have it: CR LF lines, other sections around ours, key names in
  // any case, a relative recent entry from where the program ran, a blank entry.
  WriteAll(path, "[Config]\r\nCodePage.Input=1252\r\nfont.name=Courier New\r\nFont.Size=9\r\nFont.Charset=204\r\n"
                 "[Files]\r\nParFile1=" + Local(par) + "\r\nParFile2=" + Local(dir.filePath("gone.par")) + "\r\n"
                 "[columns]\r\nNamesWidth=-5\r\nShowOffset=1\r\nOffsetWidth=abc\r\nShowLength=0\r\nLengthWidth=33\r\n"
                 "[View]\r\nRecordView=1\r\nHierarchy=0\r\n"
                 "[Window]\r\nGeometry=" + QByteArray("saved place").toBase64().toStdString() + "\r\n"
                 "[Recent]\r\nFile1=in.idoc\r\nFile2=\r\nFile3=/elsewhere/b.idoc\r\nFile4=/elsewhere/b.idoc\r\n");
  WriteAll(dir.filePath(QStringLiteral("in.idoc")), "x");
  const QString current = QDir::currentPath();
  QDir::setCurrent(dir.path());
  const TWindowSettings settings(Local(path));
  const std::vector<QString> recent = settings.RecentFiles();
  QDir::setCurrent(current);

  QCOMPARE(settings.NamesWidth(), 0);  // below zero: the column follows the window
  QVERIFY(!settings.OptionalColumn(ColumnDescription).Shown);
  QVERIFY(settings.OptionalColumn(ColumnOffset).Shown);
  QCOMPARE(settings.OptionalColumn(ColumnOffset).Width, 0);  // no number: none kept
  QVERIFY(!settings.OptionalColumn(ColumnLength).Shown);
  QCOMPARE(settings.OptionalColumn(ColumnLength).Width, 33);
  QVERIFY(settings.RecordViewShown());
  QVERIFY(!settings.Hierarchy());
  QCOMPARE(settings.WindowGeometry(), QByteArray("saved place"));
  QCOMPARE(settings.TreeFont().Name, std::string("Courier New"));
  QCOMPARE(settings.TreeFont().Size, 9);
  QCOMPARE(settings.TreeFont().Charset, 204);
  QCOMPARE(settings.StructureFiles(), std::vector<std::string>{Local(par)});  // a missing file is left out
  QCOMPARE(recent, (std::vector<QString>{QDir::toNativeSeparators(QFileInfo(dir.filePath("in.idoc")).canonicalFilePath()),
                                         QDir::toNativeSeparators(QStringLiteral("/elsewhere/b.idoc"))}));
}

void TestWindowSettings::writesKeepTheFileLayout() {
  // Later versions read the file too: the keys written are the ones of
  // earlier versions, in their sections, the others left as they were.
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("varnel.ini"));
  WriteAll(path, "[Config]\nCodePage.Input=1252\nFont.Name=Arial\nFont.Charset=204\n[Files]\nParFile1=a.par\n");
  TWindowSettings settings(Local(path));
  settings.WriteColumns(120, {{ColumnDescription, true, 200}, {ColumnOffset, false, 70}, {ColumnLength, true, 40}});
  settings.SetRecordViewShown(true);
  settings.SetHierarchy(false);
  settings.SetWindowGeometry(QByteArray("ab"));
  settings.SetTreeFont({"Courier", 10, 0});
  settings.AddRecentFile(QStringLiteral("/data/one.idoc"));

  std::string recent = "[Recent]\nFile1=" + Local(QDir::toNativeSeparators(QStringLiteral("/data/one.idoc"))) + "\n";
  for (int n = 2; n <= TWindowSettings::RecentCount; ++n) recent += "File" + std::to_string(n) + "=\n";
  QCOMPARE(ReadAll(path),
           "[Config]\nCodePage.Input=1252\nFont.Name=Courier\nFont.Charset=204\nFont.Size=10\n"
           "[Files]\nParFile1=a.par\n"
           "[Columns]\nNamesWidth=120\nShowDescription=1\nDescriptionWidth=200\nShowOffset=0\nShowLength=1\n"
           "LengthWidth=40\n"
           "[View]\nRecordView=1\nHierarchy=0\n"
           "[Window]\nGeometry=YWI=\n" +
               recent);
}

void TestWindowSettings::missingFileGivesDefaults() {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("not/yet/varnel.ini"));
  TWindowSettings settings(Local(path));
  QCOMPARE(settings.NamesWidth(), 0);
  for (const int column : {ColumnDescription, ColumnOffset, ColumnLength}) {
    QVERIFY(!settings.OptionalColumn(column).Shown);
    QCOMPARE(settings.OptionalColumn(column).Width, 0);
  }
  QVERIFY(!settings.RecordViewShown());
  QVERIFY(!settings.Hierarchy());
  QVERIFY(!settings.HasWindowGeometry());
  QVERIFY(settings.WindowGeometry().isEmpty());
  QVERIFY(settings.RecentFiles().empty());
  QVERIFY(settings.StructureFiles().empty());
  QCOMPARE(settings.TreeFont().Name, TTreeFont().Name);
  QCOMPARE(settings.TreeFont().Size, TTreeFont().Size);
  // The first write makes the folders.
  settings.SetHierarchy(true);
  QVERIFY(settings.Hierarchy());
  QVERIFY(QFile::exists(path));
}

void TestWindowSettings::unwritableFileNamesIt() {
  QTemporaryDir dir;
  // A folder that cannot be made: a file stands where it should be.
  WriteAll(dir.filePath(QStringLiteral("blocked")), "");
  const std::string path = Local(dir.filePath(QStringLiteral("blocked/varnel.ini")));
  TWindowSettings settings(path);
  const auto failure = [&](const std::function<void()>& write) -> std::string {
    try {
      write();
    } catch (const platform::TIniError& error) {
      return error.what();
    }
    return "no error";
  };
  const std::vector<std::function<void()>> writes{
      [&] { settings.WriteColumns(1, {}); },
      [&] { settings.SetRecordViewShown(true); },
      [&] { settings.SetHierarchy(true); },
      [&] { settings.SetWindowGeometry("x"); },
      [&] { settings.AddRecentFile(QStringLiteral("/a.idoc")); },
      [&] { settings.SetTreeFont({}); },
  };
  for (const auto& write : writes) QCOMPARE(failure(write), "Unable to write to " + path);
}

QTEST_MAIN(TestWindowSettings)
#include "windowsettings_test.moc"
