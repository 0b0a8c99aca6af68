// bench_gui_commands [FILE PAR [duplicate]]
// The window's whole-document commands on a large file, one after the
// other, on the offscreen platform: F7, Ctrl+R, F7 again, Ctrl+D on a
// segment in the middle, the save, and the undo of each. Each command's cost
// must not grow with the edits made before it. By default the bundled
// ORDERS.idoc is repeated to 100 MB and read with ORDERS01.par.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>
#include <QUndoStack>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>

#include "fileservices.h"
#include "guibench.h"
#include "idoctreemodel.h"
#include "sapdata.h"
#include "sapsaveidoc.h"

using varnel::bench::Ms;
using varnel::bench::RssMb;

namespace {

// Processor time of the process, in ms.
double CpuMs() { return static_cast<double>(std::clock()) * 1000.0 / CLOCKS_PER_SEC; }

template <typename Command>
void Time(const char* what, Command&& command) {
  QElapsedTimer timer;
  const double cpu = CpuMs();
  timer.start();
  command();
  QApplication::processEvents();
  std::printf("%-28s %9.1f ms  (processor %9.1f ms), resident %7.1f MB\n", what, Ms(timer), CpuMs() - cpu,
              RssMb());
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const std::string folder = "/tmp/varnel-bench-commands/";
  QDir().mkpath(QString::fromStdString(folder));
  std::string file = folder + "orders-100mb.idoc";
  std::string par = std::string(VARNEL_EXAMPLES_DIR) + "/ORDERS01.par";
  if (argc > 2) {
    file = argv[1];
    par = argv[2];
  } else {
    // The sample repeated: every IDoc of the file is its IDoc again.
    std::ifstream in(std::string(VARNEL_EXAMPLES_DIR) + "/ORDERS.idoc", std::ios::binary);
    const std::string one((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    for (size_t written = 0; written < 100u * 1048576u; written += one.size()) out << one;
  }
  // The program's settings: the structure file only.
  varnel::platform::OverrideExecutablePath(folder + "varnel");
  std::ofstream(folder + "varnel.ini", std::ios::trunc) << "[Files]\nParFile1=" << par << "\n";

  const double emptyMb = RssMb();
  varnel::TfrmMain window;
  window.show();
  QApplication::processEvents();
  const double windowMb = RssMb();
  const QString name = QString::fromStdString(file);
  Time("read into the tree", [&] { varnel::bench::ReadIntoTree(window, name); });
  varnel::TIDocTreeModel& model = *window.Model();
  const QPersistentModelIndex doc = model.index(0, 0);
  const int segments = model.DocumentNodes(doc).SegmentCount();
  window.Tree()->setCurrentIndex(model.SegmentIndex(doc, 0));
  std::printf("file                         %s, %.1f MB, %d segments\n", file.c_str(),
              static_cast<double>(QFile(name).size()) / 1048576.0, segments);

  // The save dialog is answered as soon as it shows.
  QTimer answer;
  answer.setInterval(0);
  QObject::connect(&answer, &QTimer::timeout, [&] {
    if (auto* dialog = qobject_cast<varnel::TfrmSaveIDoc*>(QApplication::activeModalWidget())) {
      dialog->btnSave->click();
    }
  });
  answer.start();

  // Profiling one command: only it, ten times (the third argument names it).
  if (argc > 3 && std::string(argv[3]) == "duplicate") {
    window.RenumberIDoc();
    window.Tree()->setCurrentIndex(model.SegmentIndex(doc, segments / 2));
    for (int i = 0; i < 10; ++i) {
      Time("Ctrl+D", [&] { window.DuplicateSegment(); });
      Time("undo of Ctrl+D", [&] { window.ActiveUndoStack()->undo(); });
    }
    return 0;
  }
  Time("F7 (check)", [&] { window.CheckIDoc(); });
  Time("Ctrl+R (renumber)", [&] { window.RenumberIDoc(); });
  Time("F7 after Ctrl+R", [&] { window.CheckIDoc(); });
  // An E2EDP01005 in the middle of the file.
  int middle = segments / 2;
  while (middle < segments &&
         model.CellText(model.SegmentIndex(doc, middle), varnel::ColumnNames).value_or(QString()) !=
             QStringLiteral("E2EDP01005")) {
    ++middle;
  }
  window.Tree()->setCurrentIndex(model.SegmentIndex(doc, middle));
  Time("Ctrl+D after Ctrl+R", [&] { window.DuplicateSegment(); });
  Time("undo of Ctrl+D", [&] { window.ActiveUndoStack()->undo(); });
  Time("Ctrl+D again", [&] { window.DuplicateSegment(); });
  Time("save (Ctrl+S)", [&] { window.SaveIDoc(); });
  Time("undo of Ctrl+D", [&] { window.ActiveUndoStack()->undo(); });
  Time("undo of Ctrl+R", [&] { window.ActiveUndoStack()->undo(); });
  Time("F7 after the undos", [&] { window.CheckIDoc(); });
  std::printf("memory above the empty window %.1f MB (%.2fx the file); empty window %.1f MB (process start %.1f)\n",
              RssMb() - windowMb, (RssMb() - windowMb) / (static_cast<double>(QFile(name).size()) / 1048576.0),
              windowMb, emptyMb);
  return 0;
}
