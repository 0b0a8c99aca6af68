// bench_gui_compare [MB [progress [ROUNDS]]]
// The window's compare, replace, Save IDoc as and CSV export on a large file
// (offscreen): the bundled ORDERS.idoc repeated to MB megabytes (default 100),
// compared with a copy whose last IDoc differs in one field; then F8, the
// "differences only" switch, a replace of every partner number (one step),
// its undo, and the CSV export (long layout). Dialogs are answered at once.
// With "progress": how soon each of these long commands (and Ctrl+H, Ctrl+G)
// ends after its Cancel is clicked, and what their progress reports cost.
#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QInputDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>
#include <QUndoStack>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "comparecommands.h"
#include "fileservices.h"
#include "guibench.h"
#include "idoctreemodel.h"
#include "longcommand.h"
#include "sapdata.h"

using varnel::bench::Ms;
using varnel::bench::RssMb;

namespace {

// Processor time of the process, in ms.
double CpuMs() { return static_cast<double>(std::clock()) * 1000.0 / CLOCKS_PER_SEC; }

template <typename Command>
void Time(const char* what, Command&& command) {
  QElapsedTimer timer;
  timer.start();
  command();
  QApplication::processEvents();
  std::printf("%-34s %9.1f ms, resident %7.1f MB\n", what, Ms(timer), RssMb());
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const size_t mb = argc > 1 ? static_cast<size_t>(std::atoi(argv[1])) : 100;
  const std::string folder = "/tmp/varnel-bench-compare/";
  QDir().mkpath(QString::fromStdString(folder));
  const std::string fileA = folder + "a.idoc";
  const std::string fileB = folder + "b.idoc";
  {
    std::ifstream in(std::string(VARNEL_EXAMPLES_DIR) + "/ORDERS.idoc", std::ios::binary);
    const std::string one((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::ofstream a(fileA, std::ios::binary | std::ios::trunc);
    std::ofstream b(fileB, std::ios::binary | std::ios::trunc);
    size_t written = 0;
    for (; written + one.size() < mb * 1048576u; written += one.size()) {
      a << one;
      b << one;
    }
    // The last IDoc of B: another ORGID in its first E2EDK14 (line 3).
    std::string last = one;
    size_t line = 0;
    for (int n = 0; n < 2; ++n) line = last.find("\r\n", line) + 2;
    last.replace(line + 66, 4, "9999");
    a << one;
    b << last;
  }
  varnel::platform::OverrideExecutablePath(folder + "varnel");
  std::ofstream(folder + "varnel.ini", std::ios::trunc)
      << "[Files]\nParFile1=" << VARNEL_EXAMPLES_DIR << "/ORDERS01.par\n";

  varnel::TfrmMain window;
  window.show();
  QApplication::processEvents();
  const QString nameA = QString::fromStdString(fileA);
  const QString nameB = QString::fromStdString(fileB);
  Time("read A into the tree", [&] { varnel::bench::ReadIntoTree(window, nameA); });
  Time("read B into the tree", [&] { varnel::bench::ReadIntoTree(window, nameB); });
  varnel::TIDocTreeModel& model = *window.Model();
  const QPersistentModelIndex docB = model.index(0, 0);
  const QPersistentModelIndex docA = model.index(1, 0);
  std::printf("files                              2 x %.1f MB, %d segments each\n",
              static_cast<double>(QFile(nameA).size()) / 1048576.0, model.DocumentNodes(docA).SegmentCount());
  auto* compare = window.findChild<varnel::TCompareTool*>(QStringLiteral("CompareTool"));
  Time("compare (both documents)", [&] { compare->Compare(docA, docB, {}); });
  std::printf("differences                        %zu\n", compare->Marks()->Differences().size());
  window.Tree()->setCurrentIndex(docA);
  Time("F8 (to the last IDoc)", [&] { compare->Step(true); });
  Time("differences only on", [&] { compare->SetDifferencesOnly(true); });
  Time("differences only off", [&] { compare->SetDifferencesOnly(false); });

  // Dialogs answered as soon as they show.
  QString replaceWith = QStringLiteral("4711");
  const QString csv = QString::fromStdString(folder + "a.csv");
  QTimer answer;
  answer.setInterval(0);
  QObject::connect(&answer, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!dialog || dialog->property("answered").toBool()) return;
    dialog->setProperty("answered", true);
    if (auto* segment = dialog->findChild<QLineEdit*>(QStringLiteral("edtReplaceSegment"))) {
      segment->setText(QStringLiteral("E1EDKA1"));
      dialog->findChild<QLineEdit*>(QStringLiteral("edtReplaceField"))->setText(QStringLiteral("PARTN"));
      dialog->findChild<QLineEdit*>(QStringLiteral("edtReplaceValue"))->setText(replaceWith);
    }
    if (auto* file = dialog->findChild<QLineEdit*>(QStringLiteral("edtCsvFile"))) file->setText(csv);
    // Go to segment: a name no segment has, so that every one is looked at.
    if (auto* input = qobject_cast<QInputDialog*>(dialog)) input->setTextValue(QStringLiteral("ZZ"));
    dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
  });
  answer.start();
  if (argc > 2 && std::string(argv[2]) == "progress") {
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 3;
    varnel::TLongCommands& runner = *window.LongCommandRunner();
    auto* replace = window.findChild<QAction*>(QStringLiteral("actReplaceInFields"));
    auto* exportCsv = window.findChild<QAction*>(QStringLiteral("actExportCsv"));
    // The documents by their rows: switching the view resets the model, which forgets persistent indexes.
    const auto rowA = [&] { return model.index(1, 0); };
    const auto rowB = [&] { return model.index(0, 0); };
    const auto focusA = [&] { window.Tree()->setCurrentIndex(model.index(0, 0, rowA())); };
    struct TCommand {
      const char* name;
      std::function<void()> run;
      std::function<void()> after;  // puts the window back as it was
    };
    const std::vector<TCommand> commands{
        {"compare", [&] { compare->Compare(rowA(), rowB(), {}); }, {}},
        {"export CSV", [&] { exportCsv->trigger(); }, {}},
        {"replace", [&] { replace->trigger(); },
         [&] {
           if (window.ActiveUndoStack()->canUndo()) window.ActiveUndoStack()->undo();
         }},
        {"Ctrl+H (hierarchy on)", [&] { window.SetHierarchyView(true); },
         [&] {
           window.SetHierarchyView(false);
           focusA();
         }},
        {"Ctrl+G (no such name)", [&] { window.GoToSegment(); }, {}},
    };
    // How soon a command ends after its Cancel is clicked.
    runner.SetShowDelay(0);
    for (const TCommand& command : commands) {
      for (const int ms : {50, 400}) {
        focusA();
        QElapsedTimer sinceClick;
        QTimer click;
        click.setSingleShot(true);
        QObject::connect(&click, &QTimer::timeout, [&] {
          sinceClick.start();
          window.CancelButton()->click();
        });
        click.start(ms);
        QElapsedTimer whole;
        whole.start();
        command.run();
        std::printf("%-22s Cancel after %3d ms: ended %6.1f ms later (run %7.1f ms); status \"%s\"\n", command.name, ms,
                    sinceClick.isValid() ? Ms(sinceClick) : -1.0, Ms(whole),
                    window.NoticeLabel()->text().toUtf8().constData());
        if (!window.NoticeLabel()->text().endsWith(QLatin1String("cancelled")) && command.after) command.after();
      }
    }
    // How often the bar is drawn in a run that shows it from the start: a
    // drawing is made with the window's style sheet, at some cost.
    {
      struct TPaints : QObject {
        int count = 0;
        bool eventFilter(QObject* /*watched*/, QEvent* event) override {
          if (event->type() == QEvent::Paint) ++count;
          return false;
        }
      } paints;
      window.ProgressBar()->installEventFilter(&paints);
      for (const TCommand& command : commands) {
        focusA();
        QApplication::processEvents();
        paints.count = 0;
        QElapsedTimer whole;
        whole.start();
        command.run();
        std::printf("%-22s bar drawn %4d times in %7.1f ms\n", command.name, paints.count, Ms(whole));
        if (command.after) command.after();
      }
      window.ProgressBar()->removeEventFilter(&paints);
    }
    runner.SetShowDelay(300);
    // With and without progress callbacks, in turns (on off off on ...);
    // least and median processor time; then the same with the bar never
    // shown, to tell what reporting costs from what drawing the bar costs.
    for (const bool bar : {true, false}) {
      runner.SetShowDelay(bar ? 300 : 1'000'000);
      for (const TCommand& command : commands) {
        std::vector<double> on;
        std::vector<double> off;
        for (int i = 0; i < 2 * rounds; ++i) {
          const bool reporting = i % 4 == 0 || i % 4 == 3;
          runner.SetReporting(reporting);
          focusA();
          QApplication::processEvents();
          const double cpu = CpuMs();
          command.run();
          (reporting ? on : off).push_back(CpuMs() - cpu);
          if (command.after) command.after();
        }
        runner.SetReporting(true);
        std::sort(on.begin(), on.end());
        std::sort(off.begin(), off.end());
        std::printf(
            "%-22s %s with progress %8.1f ms, without %8.1f ms (processor, least of %d): %+5.1f %%;"
            " medians %8.1f and %8.1f ms\n",
            command.name, bar ? "bar    " : "no bar ", on.front(), off.front(), rounds,
            (on.front() - off.front()) / off.front() * 100.0, on[on.size() / 2], off[off.size() / 2]);
      }
    }
    runner.SetShowDelay(300);
    // Edit > Delete of a segment in the middle, and its undo, in either view;
    // then File > Close of a document of each view.
    for (const bool hierarchy : {false, true}) {
      window.SetHierarchyView(hierarchy);
      const QModelIndex segment = model.SegmentIndex(rowA(), model.DocumentNodes(rowA()).SegmentCount() / 2);
      for (QModelIndex p = segment.parent(); p.isValid(); p = p.parent()) window.Tree()->expand(p);
      window.Tree()->setCurrentIndex(segment);
      Time(hierarchy ? "delete a segment (hierarchy)" : "delete a segment (flat)", [&] { window.DeleteNode(segment); });
      Time("undo of the delete", [&] { window.ActiveUndoStack()->undo(); });
    }
    Time("close document (hierarchy)", [&] { window.DeleteNode(rowB()); });
    window.SetHierarchyView(false);
    window.Tree()->expand(rowA());
    Time("close document (flat)", [&] { window.DeleteNode(rowA()); });
    return 0;
  }
  window.Tree()->setCurrentIndex(docA);
  auto* replace = window.findChild<QAction*>(QStringLiteral("actReplaceInFields"));
  auto* exportCsv = window.findChild<QAction*>(QStringLiteral("actExportCsv"));
  Time("replace every PARTN (one step)", [&] { replace->trigger(); });
  std::printf("  %s\n", qPrintable(window.NoticeLabel()->text()));
  Time("undo of the replace", [&] { window.ActiveUndoStack()->undo(); });
  Time("export CSV (long layout)", [&] { exportCsv->trigger(); });
  std::printf("  CSV %.1f MB\n", static_cast<double>(QFile(csv).size()) / 1048576.0);
  return 0;
}
