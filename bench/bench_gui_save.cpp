// bench_gui_save [FILE [PAR]]
// Saving a large document from the IDoc tree, on the offscreen platform: the
// file (by default a generated one of 100 MB) is read into the window's tree
// (with the structure file PAR when given), one field is edited, then saved
// with its own delimiter through the save dialog, which is answered at once.
// Prints the time of the save and its parts' context, and the memory that
// the opened and edited file holds above the empty window.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>

#include <cstdio>
#include <fstream>
#include <string>

#include "fileservices.h"
#include "guibench.h"
#include "idocgen.h"
#include "idoctreemodel.h"
#include "sapdata.h"
#include "sapdef.h"
#include "sapsaveidoc.h"

using varnel::bench::Ms;

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  std::string file = argc > 1 ? argv[1] : "/tmp/varnel-bench-save.idoc";
  if (argc <= 1) {
    varnel::bench::TGenOptions options;
    std::printf("generated             %.1f MB\n",
                static_cast<double>(varnel::bench::GenerateIDocFile(file, options)) / 1048576.0);
  }
  const QString name = QString::fromLocal8Bit(file.c_str());
  if (argc > 2) {
    // Settings of the run's own, naming the structure file.
    const std::string folder = "/tmp/varnel-bench-save/";
    QDir().mkpath(QString::fromStdString(folder));
    varnel::platform::OverrideExecutablePath(folder + "varnel");
    std::ofstream(folder + "varnel.ini", std::ios::trunc) << "[Files]\nParFile1=" << argv[2] << "\n";
  }

  varnel::TfrmMain window;
  window.show();
  QApplication::processEvents();
  const double windowMb = varnel::bench::RssMb();
  QElapsedTimer timer;
  timer.start();
  varnel::bench::ReadIntoTree(window, name);
  const double loadMs = Ms(timer);
  window.Tree()->setCurrentIndex(window.Model()->index(0, 0));
  // One edited field: the first value cell of the second record.
  const QModelIndex record = window.Model()->index(1, 0, window.Model()->index(0, 0));
  const QModelIndex cell = window.Model()->index(0, varnel::ColumnData, record);
  window.EditCell(cell, window.Model()->CellText(cell, varnel::ColumnData).value_or(QString()) + QStringLiteral("X"));
  QApplication::processEvents();
  const double editedMb = varnel::bench::RssMb() - windowMb;

  // The dialog is answered as soon as it shows; its own time is measured apart.
  double dialogMs = 0;
  QElapsedTimer dialogTimer;
  QTimer answer;
  answer.setInterval(0);
  QObject::connect(&answer, &QTimer::timeout, [&] {
    if (auto* dialog = qobject_cast<varnel::TfrmSaveIDoc*>(QApplication::activeModalWidget())) {
      dialogMs = Ms(dialogTimer);
      dialog->btnSave->click();
      answer.stop();
    }
  });
  const qint64 before = QFile(name).size();
  answer.start();
  dialogTimer.start();
  timer.restart();
  window.SaveIDoc();
  const double saveMs = Ms(timer);

  std::printf("file                  %s, %.1f MB\n", file.c_str(), static_cast<double>(before) / 1048576.0);
  std::printf("field nodes           %zu\n", window.Model()->FieldNodeCount());
  std::printf("read and build tree   %.1f ms\n", loadMs);
  std::printf("opened and edited     %.1f MB above the empty window (%.2fx the file)\n", editedMb,
              editedMb * 1048576.0 / static_cast<double>(before));
  std::printf("save                  %.1f ms (of which the dialog until answered %.1f ms)\n", saveMs, dialogMs);
  std::printf("saved size            %.1f MB\n", static_cast<double>(QFile(name).size()) / 1048576.0);
  return 0;
}
