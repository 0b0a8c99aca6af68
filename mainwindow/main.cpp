// The program's start: splash window, main window (which builds the definition
// set and reads the file named on the command line), then the message loop.
#include <QThread>

#include <memory>

#include "application.h"
#include "sapdata.h"
#include "splash.h"

int main(int argc, char** argv) {
  varnel::TVarnelApplication app(argc, argv);

  auto splash = std::make_unique<varnel::TfrmSplash>();
  splash->show();
  splash->repaint();
  QCoreApplication::processEvents();
  QThread::msleep(300);

  QApplication::setApplicationName(QStringLiteral("Varnel"));
  const QStringList arguments = QCoreApplication::arguments();
  varnel::TfrmMain frmMain(arguments.size() > 1 ? arguments.at(1) : QString());
  // The options and search dialogs are created here once they exist.

  splash->hide();
  splash.reset();
  frmMain.show();
  return QApplication::exec();
}
