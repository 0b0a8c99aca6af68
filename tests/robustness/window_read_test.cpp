// Hostile files through the window's Read command: a file the reader can open
// becomes one document in the tree with as many segment nodes as the model
// reads records from it, without any message; a record whose SEGNUM is no
// number ends the tree there with a message naming the file, the record and the
// field; what is no ordinary file gives the "File not found" box naming it.
// Nothing crashes or hangs, and the Read button is enabled again afterwards.
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractItemModelTester>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <fstream>
#include <functional>
#include <random>

#include "application.h"
#include "builtins.h"
#include "guitestutil.h"
#include "idoctreemodel.h"
#include "sapdata.h"
#include "sapdef.h"

using namespace varnel;
using namespace varnel::test;

namespace {

std::string Random(size_t n) {
  std::ifstream in("/dev/urandom", std::ios::binary);
  std::string bytes(n, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(n));
  return bytes;
}

// The start of a PNG image: signature, header chunk and some image data.
std::string PngLike() {
  std::string png("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\x20\0\0\0\x20\x08\x02\0\0\0\xfc\x18\xed\xa3", 33);
  std::mt19937 random(3);
  std::string idat(4000, '\0');
  for (char& c : idat) c = static_cast<char>(random());
  return png + std::string("\0\0\x0f\xa0IDAT", 8) + idat + std::string("\0\0\0\0IEND\xae\x42\x60\x82", 12);
}

QString OneLongLine(const TScratch& scratch, size_t bytes) {
  const QString path = scratch.Path(QStringLiteral("oneline.txt"));
  std::ofstream out(path.toStdString(), std::ios::binary);
  out << ControlLine("0000000000000001");
  const std::string block(1 << 20, 'A');
  for (size_t done = 524; done < bytes; done += block.size())
    out.write(block.data(), static_cast<std::streamsize>(std::min(block.size(), bytes - done)));
  out << '\n';
  return path;
}

// Records the model reads from `path` against the definitions the window
// builds without a settings file: the built-in ones, AutoDefine on.
int ModelRecords(const QString& path) {
  auto set = TIDoc::CreateDefinitionSet();
  set->SetAutoDefine(true);
  AddBuiltInControlRecord(*set);
  AddBuiltInSegments(*set);
  return set->ReadIDocFile(path.toStdString())->Count();
}

using TMaker = std::function<QString(const TScratch&)>;

// A document of every record (values that are no values shown as read), or "File not found".
enum TOutcome { Document, NotFound };

}  // namespace

Q_DECLARE_METATYPE(TMaker)

class TestWindowRead : public QObject {
  Q_OBJECT

 private slots:
  void hostileFile_data();
  void hostileFile();
};

void TestWindowRead::hostileFile_data() {
  QTest::addColumn<TMaker>("make");
  QTest::addColumn<int>("outcome");
  QTest::newRow("png") << TMaker([](const TScratch& s) { return s.Write(QStringLiteral("image.png"), PngLike()); })
                       << int(Document);
  QTest::newRow("urandom bytes") << TMaker([](const TScratch& s) {
    return s.Write(QStringLiteral("random.txt"), Random(1 << 20));
  }) << int(Document);
  QTest::newRow("one 100 MB line") << TMaker([](const TScratch& s) { return OneLongLine(s, 100u << 20); })
                                   << int(Document);
  QTest::newRow("NUL bytes") << TMaker([](const TScratch& s) {
    return s.Write(QStringLiteral("zeros.txt"), std::string(1 << 16, '\0'));
  }) << int(Document);
  QTest::newRow("ends mid-record") << TMaker([](const TScratch& s) {
    return s.Write(QStringLiteral("cut.txt"), ControlLine("0000000000000002") + "\r\n" +
                                                  DataLine("E2EDL20002", "000001", "0080001234").substr(0, 200));
  }) << int(Document);
  QTest::newRow("folder") << TMaker([](const TScratch& s) {
    QDir(s.Path(QString())).mkpath(QStringLiteral("folder.txt"));
    return s.Path(QStringLiteral("folder.txt"));
  }) << int(NotFound);
  QTest::newRow("fifo") << TMaker([](const TScratch& s) {
    const QString path = s.Path(QStringLiteral("fifo.txt"));
    mkfifo(path.toLocal8Bit().constData(), 0644);
    return path;
  }) << int(NotFound);
}

void TestWindowRead::hostileFile() {
  QFETCH(TMaker, make);
  QFETCH(int, outcome);
  TScratch scratch;
  const QString path = make(scratch);
  TfrmMain form;
  QAbstractItemModelTester tester(form.Model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
  form.show();
  TModalWatcher watcher;
  form.FileNameBox()->setText(path);
  QElapsedTimer clock;
  clock.start();
  QTest::mouseClick(form.ReadButton(), Qt::LeftButton);
  QVERIFY2(clock.elapsed() < 120000, "the Read command took more than two minutes");
  QVERIFY(form.ReadButton()->isEnabled());
  const QString shown = watcher.texts.join(QStringLiteral(" | ")) + QStringLiteral(" / ") +
                        watcher.informativeTexts.join(QStringLiteral(" | "));
  switch (outcome) {
    case Document: {
      QVERIFY2(watcher.texts.isEmpty(), qPrintable(shown));
      QCOMPARE(form.Model()->rowCount(), 1);
      const int records = ModelRecords(path);
      QVERIFY(records > 0);
      QCOMPARE(form.Model()->rowCount(form.Model()->index(0, 0)), records);
      // A file that does not start with a control record is called so.
      const bool garbage = !path.endsWith(QLatin1String("cut.txt")) && !path.endsWith(QLatin1String("oneline.txt"));
      QCOMPARE(form.NoticeLabel()->text() == QString::fromUtf8(NoControlRecordNotice), garbage);
      break;
    }
    default:
      QCOMPARE(watcher.texts, QStringList{QStringLiteral("File not found")});
      QCOMPARE(watcher.informativeTexts, QStringList{path});
      QCOMPARE(form.Model()->rowCount(), 0);
  }
}

int main(int argc, char** argv) {
  TVarnelApplication app(argc, argv);
  TestWindowRead test;
  return QTest::qExec(&test, argc, argv);
}

#include "window_read_test.moc"
