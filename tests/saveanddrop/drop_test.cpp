// Drops on the main window, delivered as Qt delivers them: drag events sent to
// the window's QWindow, which finds the widget under the point and hands them
// to the window's drop target.
#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QUrl>
#include <QWindow>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "fileservices.h"
#include "idoctreemodel.h"
#include "sapdata.h"
#include "shelldropper_qt.h"

using namespace varnel;

namespace {

// resize cuts text longer than width and fills shorter text with spaces, so Pad("800", 4) gives
// "800 " and Pad("DELVRY03", 3) gives "DEL".
std::string Pad(std::string text, size_t width) {
  text.resize(width, ' ');
  return text;
}

// An IDoc file of one control record (built-in layout) with this document number.
std::string ControlRecord(const std::string& docnum) {
  // The fields come to 10+3+16+4+3+3+30+30+30 = 129 characters, padded to 524, so each record line
  // is 526 bytes with CR LF; the document number fills the 16 characters from offset 13.
  return Pad(Pad("EDI_DC40", 10) + "800" + Pad(docnum, 16) + Pad("740", 4) + "302" + Pad("", 3) + Pad("DELVRY03", 30) +
                 Pad("", 30) + Pad("DESADV", 30),
             524) +
         "\r\n";
}

// The file group descriptor of one item.
QByteArray Descriptor(const std::string& name) {
  // Laid out as a Windows FILEGROUPDESCRIPTOR: a 4-byte item count, whose low byte is set to 1,
  // then one 332-byte file descriptor with its file name at offset 72; the zeros left after the
  // copied name end the name.
  QByteArray block(4 + 332, '\0');
  block[0] = 1;
  std::memcpy(block.data() + 4 + 72, name.data(), name.size());
  return block;
}

// Answers every message box with OK and keeps its text.
class TBoxWatcher {
 public:
  // Every 5 ms the timer looks for an active modal QMessageBox, keeps its text and closes it with
  // OK; a box's own exec loop keeps the timer firing, so a box raised during a drop cannot block
  // the test.
  TBoxWatcher() {
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        texts << box->text();
        box->done(QMessageBox::Ok);
      }
    });
    timer_.start();
  }
  QStringList texts;

 private:
  QTimer timer_;
};

}  // namespace

class DropTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();
  void threeFilesAreReadInOrder();
  void folderDriveOrAddressReadsNothing_data();
  void folderDriveOrAddressReadsNothing();
  void reusedDataOfANewDragIsNotTakenForTheOldOne();
  void attachmentIsReadFromACopyThatGoesWithTheDrop_data();
  void attachmentIsReadFromACopyThatGoesWithTheDrop();
  void fileWithBadValuesIsReadAndSoIsTheNext();

 private:
  // Writes into the test's temporary folder and returns the file's full path; a file that cannot
  // be opened ends the whole run through qFatal.
  QString WriteFile(const QString& name, const std::string& content) {
    QFile file(dir_->filePath(name));
    if (!file.open(QIODevice::WriteOnly)) qFatal("cannot write %s", qPrintable(file.fileName()));
    file.write(content.data(), static_cast<qint64>(content.size()));
    return file.fileName();
  }
  // The point over the tree, in the window's coordinates.
  [[nodiscard]] QPoint OverTree() const {
    // The drag events go to the QWindow, which works in window coordinates, so the tree's centre
    // is mapped into them.
    return window_->Tree()->mapTo(window_.get(), window_->Tree()->rect().center());
  }
  // Enter and move as Qt does, at `point`; the move's answer.
  Qt::DropAction Enter(const QMimeData& mime, QPoint point, Qt::DropActions actions) {
    // The cursor is put at the same point in global coordinates before the events, so code that
    // reads the cursor position sees it where the drag is; the answer comes from the move event,
    // IgnoreAction if it was not accepted.
    QCursor::setPos(window_->mapToGlobal(point));
    QDragEnterEvent enter(point, actions, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window_->windowHandle(), &enter);
    QDragMoveEvent move(point, actions, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window_->windowHandle(), &move);
    return move.isAccepted() ? move.dropAction() : Qt::IgnoreAction;
  }
  void Leave() {
    // Ends the current drag, so the next Enter starts a new one.
    QDragLeaveEvent leave;
    QApplication::sendEvent(window_->windowHandle(), &leave);
  }
  // A whole drag and drop over the tree; the drop's answer.
  Qt::DropAction DragAndDrop(const QMimeData& mime,
                             Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction) {
    // The answer to the enter and move events is not checked here; only the drop's own acceptance
    // and action are returned.
    const QPoint point = OverTree();
    Enter(mime, point, actions);
    QDropEvent drop(point, actions, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window_->windowHandle(), &drop);
    return drop.isAccepted() ? drop.dropAction() : Qt::IgnoreAction;
  }
  [[nodiscard]] QStringList DocumentNames() const {
    QStringList names;
    TIDocTreeModel* model = window_->Model();
    // Top-level rows of the model in their shown order, one per document, by the names column.
    for (int row = 0; row < model->rowCount(); ++row) names << model->index(row, ColumnNames).data().toString();
    return names;
  }

  std::unique_ptr<QTemporaryDir> dir_;
  std::unique_ptr<TfrmMain> window_;
  std::unique_ptr<TBoxWatcher> boxes_;
};

void DropTest::init() {
  dir_ = std::make_unique<QTemporaryDir>();
  QDir(dir_->path()).mkdir(QStringLiteral("tmp"));
  // Temporary files the window makes go to a tmp folder inside the test's own folder, where the
  // attachment test checks that none are left.
  qputenv("TMPDIR", QFile::encodeName(dir_->filePath(QStringLiteral("tmp"))));
  // No settings file beside the "executable": the built-in definitions.
  platform::OverrideExecutablePath(QFile::encodeName(dir_->filePath(QStringLiteral("varnel"))).toStdString());
  // The watcher exists before the window, so boxes raised while the window starts are answered
  // too.
  boxes_ = std::make_unique<TBoxWatcher>();
  window_ = std::make_unique<TfrmMain>();
  window_->show();
  QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
}

void DropTest::cleanup() {
  // The window goes first, while the watcher can still answer boxes it raises on closing and its
  // files still exist; the folder goes last.
  window_.reset();
  boxes_.reset();
  dir_.reset();
}

void DropTest::threeFilesAreReadInOrder() {
  const QString a = WriteFile(QStringLiteral("a.txt"), ControlRecord("1"));
  const QString b = WriteFile(QStringLiteral("b.txt"), ControlRecord("2"));
  const QString c = WriteFile(QStringLiteral("c.txt"), ControlRecord("3"));
  QMimeData mime;
  mime.setUrls({QUrl::fromLocalFile(b), QUrl::fromLocalFile(c), QUrl::fromLocalFile(a)});
  QCOMPARE(DragAndDrop(mime), Qt::CopyAction);
  // Dropped as b, c, a but listed as a, c, b: the documents end up in the reverse of the drop
  // order, and the name box shows a, the last file dropped.
  QCOMPARE(DocumentNames(), (QStringList{a, c, b}));
  QCOMPARE(window_->FileNameBox()->text(), a);
  QCOMPARE(boxes_->texts, QStringList());

  // The file name box takes no drop of its own: the file is read.
  QMimeData one;
  one.setUrls({QUrl::fromLocalFile(b)});
  one.setText(b);
  // The data also carries the path as text, which a line edit could take as typed text; instead b
  // is read a fourth time, so a file already read is read again.
  const QPoint overBox = window_->FileNameBox()->mapTo(window_.get(), window_->FileNameBox()->rect().center());
  Enter(one, overBox, Qt::CopyAction);
  QDropEvent drop(overBox, Qt::CopyAction, &one, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(window_->windowHandle(), &drop);
  QCOMPARE(DocumentNames().size(), 4);
  QCOMPARE(window_->FileNameBox()->text(), b);
}

void DropTest::folderDriveOrAddressReadsNothing_data() {
  QTest::addColumn<QString>("url");
  QTest::addColumn<Qt::DropAction>("action");
  QTest::newRow("folder") << QStringLiteral("folder") << Qt::CopyAction;
  QTest::newRow("drive") << QStringLiteral("/") << Qt::CopyAction;
  QTest::newRow("address") << QStringLiteral("http://example.org/a.txt") << Qt::LinkAction;
}

void DropTest::folderDriveOrAddressReadsNothing() {
  QFETCH(QString, url);
  QFETCH(Qt::DropAction, action);
  QDir(dir_->path()).mkdir(QStringLiteral("folder"));
  QMimeData mime;
  // "folder" is made inside the test's folder, "/" is taken as a local path, and anything else as
  // an address.
  if (url == QLatin1String("folder"))
    mime.setUrls({QUrl::fromLocalFile(dir_->filePath(url))});
  else if (url.startsWith(QLatin1Char('/')))
    mime.setUrls({QUrl::fromLocalFile(url)});
  else
    mime.setUrls({QUrl(url)});
  QCOMPARE(DragAndDrop(mime), action);
  QCOMPARE(window_->Model()->rowCount(), 0);
  QCOMPARE(window_->FileNameBox()->text(), QString());
  QCOMPARE(boxes_->texts, QStringList());
}

void DropTest::reusedDataOfANewDragIsNotTakenForTheOldOne() {
  // Qt hands drags from other programs over in one reused data object: an
  // address leaves, then a file comes in the same object.
  const QString file = WriteFile(QStringLiteral("file.txt"), ControlRecord("1"));
  const Qt::DropActions actions = Qt::CopyAction | Qt::LinkAction;
  QMimeData mime;
  mime.setUrls({QUrl(QStringLiteral("http://example.org/a.txt"))});
  QCOMPARE(Enter(mime, OverTree(), actions), Qt::LinkAction);
  // The cursor leaves the window before the leave event, as it would in a real drag.
  QCursor::setPos(window_->frameGeometry().bottomRight() + QPoint(50, 50));
  Leave();
  mime.setUrls({QUrl::fromLocalFile(file)});
  // The same object, now holding a file, must get CopyAction: an answer kept from the address's
  // drag would give LinkAction.
  QCOMPARE(Enter(mime, OverTree(), actions), Qt::CopyAction);
  Leave();
  // Only copy and link are offered here, and the drop still takes CopyAction and reads the file
  // once.
  QCOMPARE(DragAndDrop(mime, actions), Qt::CopyAction);
  QCOMPARE(DocumentNames(), QStringList{file});
}

void DropTest::attachmentIsReadFromACopyThatGoesWithTheDrop_data() {
  QTest::addColumn<QByteArray>("name");
  QTest::addColumn<QByteArray>("contents");
  QTest::addColumn<int>("documents");
  QTest::addColumn<int>("boxes");
  const QByteArray idoc = QByteArray::fromStdString(ControlRecord("4711"));
  QTest::newRow("IDoc") << QByteArray("order.txt") << idoc << 1 << 0;
  // A value that is no number is shown as read: the document is read all the same.
  QTest::newRow("value that is no number")
      << QByteArray("order.txt") << QByteArray::fromStdString(ControlRecord("NOT A NUMBER")) << 1 << 0;
  // A name with a path part yields no document and one message box.
  QTest::newRow("name with a path") << QByteArray("..\\order.txt") << idoc << 0 << 1;
}

void DropTest::attachmentIsReadFromACopyThatGoesWithTheDrop() {
  QFETCH(QByteArray, name);
  QFETCH(QByteArray, contents);
  QFETCH(int, documents);
  QFETCH(int, boxes);
  QMimeData mime;
  mime.setData(TMimeDataObject::FileGroupDescriptorFormat, Descriptor(name.toStdString()));
  mime.setData(TMimeDataObject::FileContentsFormat, contents);
  // The drop has no URLs, only a descriptor and the file's contents; the document is read from a
  // copy of those contents.
  QCOMPARE(DragAndDrop(mime), Qt::CopyAction);
  QCOMPARE(window_->Model()->rowCount(), documents);
  const QString tmp = dir_->filePath(QStringLiteral("tmp"));
  if (documents == 1) {
    const QString read = DocumentNames().at(0);
    // The copy is named as in the descriptor and lies in a folder of its own below tmp, not in tmp
    // itself.
    QVERIFY2(read.startsWith(tmp + QLatin1Char('/')) && read.endsWith(QLatin1String("/order.txt")) &&
                 QFileInfo(read).path() != tmp,
             qPrintable(read));
  }
  QCOMPARE(boxes_->texts.size(), boxes);
  // Once the drop is done, tmp is empty: the copy and its folder have gone.
  QCOMPARE(QDir(tmp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

void DropTest::fileWithBadValuesIsReadAndSoIsTheNext() {
  // A value that is no number no longer stops a read: both files are read.
  const QString bad = WriteFile(QStringLiteral("bad.txt"), ControlRecord("NOT A NUMBER"));
  const QString good = WriteFile(QStringLiteral("good.txt"), ControlRecord("5"));
  QMimeData mime;
  mime.setUrls({QUrl::fromLocalFile(bad), QUrl::fromLocalFile(good)});
  DragAndDrop(mime);
  QCOMPARE(boxes_->texts.size(), 0);
  // As with the three files, the order is reversed, and a file with a bad value raises no box and
  // does not stop the next one.
  QCOMPARE(DocumentNames(), (QStringList{good, bad}));
  QVERIFY(window_->ReadButton()->isEnabled());
}

// QTEST_MAIN makes the application and runs each test slot between init and cleanup, so every test
// gets a new folder, watcher and window.
QTEST_MAIN(DropTest)
#include "drop_test.moc"
