// bench_gui_check [FILE PAR]
// F7 in the window on a large file with many findings (offscreen): the time
// of the check and of a second one, the resident memory the findings take
// above the window with the file before the first check, and the time an edit
// of the checked document takes while the findings are greyed out. By default
// the bundled ORDERS.idoc is repeated to 100 MB and read with ORDERS01.par.
#include <QAbstractItemModel>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTreeView>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <malloc.h>
#include <string>

#include "checkpanel.h"
#include "fileservices.h"
#include "guibench.h"
#include "idoctreemodel.h"
#include "sapdata.h"

using varnel::bench::Ms;
using varnel::bench::RssMb;

namespace {

// Processor time of the process, in ms: on a shared machine it varies less than the time that passes.
double CpuMs() { return static_cast<double>(std::clock()) * 1000.0 / CLOCKS_PER_SEC; }

struct TTime {
  double wall;
  double cpu;
};

template <typename Command>
TTime Time(Command&& command) {
  QElapsedTimer timer;
  const double cpu = CpuMs();
  timer.start();
  command();
  QApplication::processEvents();
  return {Ms(timer), CpuMs() - cpu};
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const std::string file =
      varnel::bench::OrdersBenchFile(argc, argv, "/tmp/varnel-bench-check/", VARNEL_EXAMPLES_DIR);

  varnel::TfrmMain window;
  const QString name = QString::fromStdString(file);
  varnel::bench::ShowWithFile(window, name);
  varnel::TIDocTreeModel& model = *window.Model();
  const QPersistentModelIndex doc = model.index(0, 0);
  window.Tree()->setCurrentIndex(doc);
  malloc_trim(0);
  const double before = RssMb();
  std::printf("file                     %s, %.1f MB, %d segments; resident with it %.1f MB\n", file.c_str(),
              static_cast<double>(QFile(name).size()) / 1048576.0, model.DocumentNodes(doc).SegmentCount(), before);

  const TTime first = Time([&] { window.CheckIDoc(); });
  const int findings = window.FindingsPanel()->model()->rowCount();
  const double afterFirst = RssMb();
  malloc_trim(0);
  std::printf("F7                       %9.1f ms (processor %.1f ms), %d findings, resident +%.1f MB above the window"
              " with the file (+%.1f MB once the heap gives back what it holds free)\n",
              first.wall, first.cpu, findings, afterFirst - before, RssMb() - before);
  window.Tree()->setCurrentIndex(doc);
  const TTime second = Time([&] { window.CheckIDoc(); });
  const double afterSecond = RssMb();
  malloc_trim(0);
  std::printf("F7 again                 %9.1f ms (processor %.1f ms), resident +%.1f MB (+%.1f MB)\n", second.wall,
              second.cpu, afterSecond - before, RssMb() - before);

  // An edit of a field of the checked document greys the findings out.
  const QModelIndex segment = model.SegmentIndex(doc, 1);
  if (model.rowCount(segment) == 0) return 1;
  const TTime edit = Time([&] { model.setData(model.index(0, varnel::ColumnData, segment), QStringLiteral("X")); });
  std::printf("edit greying them out    %9.1f ms (processor %.1f ms; out of date: %s)\n", edit.wall, edit.cpu,
              window.FindingsPanel()->OutOfDate() ? "yes" : "no");
  const TTime again = Time([&] { model.setData(model.index(1, varnel::ColumnData, segment), QStringLiteral("Y")); });
  std::printf("an edit after it         %9.1f ms (processor %.1f ms)\n", again.wall, again.cpu);

  // Where the findings' memory is: the panel's result, then the tree's marks.
  malloc_trim(0);
  const double withBoth = RssMb();
  window.FindingsPanel()->Clear();
  malloc_trim(0);
  const double withMarks = RssMb();
  model.SetMarks(doc, {});
  malloc_trim(0);
  std::printf("held by the panel        %9.1f MB, by the tree's marks %.1f MB\n", withBoth - withMarks,
              withMarks - RssMb());
  std::printf("resident at the end      %9.1f MB\n", RssMb());
  return 0;
}
