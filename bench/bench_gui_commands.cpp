// bench_gui_commands [FILE PAR [duplicate | progress [ROUNDS]]]
// The window's whole-document commands on a large file, one after the
// other, on the offscreen platform: F7, Ctrl+R, F7 again, Ctrl+D on a
// segment in the middle, the save, and the undo of each. Each command's cost
// must not grow with the edits made before it. By default the bundled
// ORDERS.idoc is repeated to 100 MB and read with ORDERS01.par.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>
#include <QUndoStack>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>
#include <ctime>
#include <fstream>
#include <string>

#include "fileservices.h"
#include "guibench.h"
#include "idoctreemodel.h"
#include "longcommand.h"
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
  const std::string file =
      varnel::bench::OrdersBenchFile(argc, argv, "/tmp/varnel-bench-commands/", VARNEL_EXAMPLES_DIR, true);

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

  // What progress reporting costs: F7, the save and Ctrl+R (each undone)
  // with and without their progress callbacks, in turns (on off off on ...,
  // so that a drift over the runs falls on both); medians of processor time.
  if (argc > 3 && std::string(argv[3]) == "progress") {
    const int rounds = argc > 4 ? std::atoi(argv[4]) : 3;
    auto measure = [&](const char* what, const std::function<void()>& command, const std::function<void()>& after) {
      std::vector<double> on;
      std::vector<double> off;
      for (int i = 0; i < 2 * rounds; ++i) {
        const bool reporting = i % 4 == 0 || i % 4 == 3;
        window.LongCommandRunner()->SetReporting(reporting);
        // Paints left by the run before would be done by this run's events.
        QApplication::processEvents();
        const double cpu = CpuMs();
        command();
        (reporting ? on : off).push_back(CpuMs() - cpu);
        if (after) after();
      }
      window.LongCommandRunner()->SetReporting(true);
      std::sort(on.begin(), on.end());
      std::sort(off.begin(), off.end());
      std::printf("%-20s with progress %8.1f ms, without %8.1f ms (processor, least of %d): %+5.1f %%;"
                  " medians %8.1f and %8.1f ms\n",
                  what, on.front(), off.front(), rounds, (on.front() - off.front()) / off.front() * 100.0,
                  on[on.size() / 2], off[off.size() / 2]);
    };
    // One report, as a core loop makes it for each record while a command runs.
    {
      varnel::TLongCommand command(*window.LongCommandRunner(), varnel::TLongCommandKind::Check, QStringLiteral("bench"));
      const varnel::TIDocProgressEvent progress = command.Progress();
      constexpr int kReports = 20'000'000;
      progress(-1, kReports);
      const double cpu = CpuMs();
      for (int i = 0; i < kReports; ++i) progress(1, -1);
      const double ns = (CpuMs() - cpu) * 1e6 / kReports;
      std::printf("one progress report  %.2f ns (processor, %d reports); %d segments: %.1f ms per pass over them\n",
                  ns, kReports, segments, ns * segments / 1e6);
    }
    // How soon a command ends after its Cancel is clicked (or Esc pressed,
    // which works before the bar shows).
    auto cancelAfter = [&](const char* what, int ms, bool escape, const std::function<void()>& command) {
      QElapsedTimer sinceClick;
      bool shown = false;
      QTimer click;  // goes with this run when the command ended before it
      click.setSingleShot(true);
      QObject::connect(&click, &QTimer::timeout, [&] {
        shown = window.CancelButton()->isVisible();
        sinceClick.start();
        if (escape) {
          QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
          QApplication::sendEvent(window.Tree(), &press);
        } else {
          window.CancelButton()->click();
        }
      });
      click.start(ms);
      command();
      std::printf("%-20s %s after %d ms (bar %s): ended %.1f ms later; status \"%s\"\n", what,
                  escape ? "Esc pressed" : "Cancel clicked", ms, shown ? "shown" : "not shown", sinceClick.isValid() ? Ms(sinceClick) : -1.0,
                  window.NoticeLabel()->text().toUtf8().constData());
    };
    window.LongCommandRunner()->SetShowDelay(0);
    cancelAfter("F7 (check)", 100, false, [&] { window.CheckIDoc(); });
    cancelAfter("Ctrl+R (renumber)", 40, true, [&] { window.RenumberIDoc(); });
    window.LongCommandRunner()->SetShowDelay(300);
    // A renumbering that ended before its cancel must not reach the file the saves below write.
    while (window.ActiveUndoStack()->canUndo()) window.ActiveUndoStack()->undo();
    measure("F7 (check)", [&] { window.CheckIDoc(); }, {});
    // The same with the bar never shown: what reporting costs without painting it.
    window.LongCommandRunner()->SetShowDelay(1'000'000);
    measure("F7, no bar shown", [&] { window.CheckIDoc(); }, {});
    window.LongCommandRunner()->SetShowDelay(300);
    measure("save (Ctrl+S)", [&] { window.SaveIDoc(); }, {});
    measure("Ctrl+R (renumber)", [&] { window.RenumberIDoc(); }, [&] { window.ActiveUndoStack()->undo(); });
    return 0;
  }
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
