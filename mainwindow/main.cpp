// The program's start: splash window, main window (which builds the definition
// set and reads the file named on the command line), then the message loop.
#include <QThread>

#include <cstdio>
#include <cstring>
#include <memory>

#include "application.h"
#include "sapdata.h"
#include "splash.h"
#include "varnelversion.h"

int main(int argc, char** argv) {
  varnel::TVarnelApplication app(argc, argv);
  QApplication::setApplicationVersion(QString::fromLatin1(varnel::kVersion));
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("varnel %s\n", varnel::kVersion);
    return 0;
  }

  auto splash = std::make_unique<varnel::TfrmSplash>();
  splash->show();
  splash->repaint();
  QCoreApplication::processEvents();
  QThread::msleep(300);

  QApplication::setApplicationName(QStringLiteral("Varnel"));
  const QStringList arguments = QCoreApplication::arguments();
  varnel::TfrmMain frmMain(arguments.size() > 1 ? arguments.at(1) : QString());
  frmMain.OpenFurtherFiles(arguments.mid(2));
  // The search dialog is made with the window and the options dialog on its first
  // use; both are children of the window and live as long as it.

  splash->hide();
  splash.reset();
  frmMain.show();
  return QApplication::exec();
}
