// bench_gui_compare [MB]
// The window's compare, replace, Save IDoc as and CSV export on a large file
// (offscreen): the bundled ORDERS.idoc repeated to MB megabytes (default 100),
// compared with a copy whose last IDoc differs in one field; then F8, the
// "differences only" switch, a replace of every partner number (one step),
// its undo, and the CSV export (long layout). Dialogs are answered at once.
#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>
#include <QUndoStack>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>

#include "comparecommands.h"
#include "fileservices.h"
#include "guibench.h"
#include "idoctreemodel.h"
#include "sapdata.h"

using varnel::bench::Ms;
using varnel::bench::RssMb;

namespace {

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
    dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
  });
  answer.start();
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
