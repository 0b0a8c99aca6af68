// The About box, reached from the window's context menu beside "&Options".
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "fileservices.h"
#include "sapdata.h"
#include "varnelversion.h"

using namespace varnel;

class TestAboutBox : public QObject {
  Q_OBJECT

 private slots:
  void contextMenuShowsTheVersion();
};

void TestAboutBox::contextMenuShowsTheVersion() {
#ifdef Q_OS_WIN
  QSKIP("the window's items are in the system menu here");
#endif
  QTemporaryDir dir;
  QFile settings(dir.filePath(QStringLiteral("varnel.ini")));
  QVERIFY(settings.open(QIODevice::WriteOnly));  // a portable copy: nothing of the user's is read
  settings.close();
  platform::OverrideExecutablePath(QFile::encodeName(dir.filePath(QStringLiteral("varnel"))).toStdString());
  TfrmMain form;

  QStringList items;
  QAction* about = nullptr;
  // Separators are left out so that the comparison below sees only the labelled items in menu
  // order, with "&About Varnel" directly after "&Options" and last.
  for (QAction* action : form.actions()) {
    if (!action->isSeparator()) items << action->text();
    if (action->text() == QStringLiteral("&About Varnel")) about = action;
  }
  QCOMPARE(items.mid(items.indexOf(QStringLiteral("&Options"))),
           (QStringList{QStringLiteral("&Options"), QStringLiteral("&About Varnel")}));
  QVERIFY(about);

  QString title;
  QString text;
  bool closed = false;
  // The zero-delay timer runs inside the modal loop that trigger() starts, so it can read the open
  // box and click Ok; without the click trigger() would not return. If no modal message box is
  // active, closed stays false and the check below fails.
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    title = box->windowTitle();
    text = box->text();
    box->button(QMessageBox::Ok)->click();
    closed = true;
  });
  about->trigger();
  // The override is cleared before the checks because a failing QVERIFY returns at once and would
  // otherwise leave it set.
  platform::OverrideExecutablePath("");
  QVERIFY(closed);
  QCOMPARE(title, QStringLiteral("About Varnel"));
  QCOMPARE(text, QStringLiteral("<b>Varnel %1</b>").arg(QString::fromLatin1(kVersion)));
}

QTEST_MAIN(TestAboutBox)
#include "aboutbox_test.moc"
