// bench_gui_tree FILE [--hierarchy]
// The IDoc tree with a large file, on the offscreen platform: reading, building
// the tree, expanding the document node and scrolling through its segment
// nodes, and what the tree holds. With --hierarchy the tree is switched to the
// view by IDoc and hierarchy after the build, and every IDoc node is expanded
// too. At the end the tree is built again from the same document, best of
// three. Prints one line per figure.
#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTreeView>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>

#include "guibench.h"
#include "idoctreemodel.h"
#include "sapdata.h"
#include "sapdef.h"

namespace {

long VmKb(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(key, 0) == 0) return std::stol(line.substr(line.find(':') + 1));
  }
  return -1;
}


}  // namespace

using varnel::bench::Ms;

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_gui_tree FILE [--hierarchy]\n");
    return 2;
  }
  const QString file = QString::fromLocal8Bit(argv[1]);
  const bool hierarchy = argc > 2 && std::string(argv[2]) == "--hierarchy";

  varnel::TfrmMain window;
  window.show();
  QApplication::processEvents();
  const long emptyHwm = VmKb("VmHWM:");
  const long emptyRss = VmKb("VmRSS:");

  QElapsedTimer timer;
  timer.start();
  std::unique_ptr<varnel::TIDoc> doc = window.DefinitionSet()->ReadIDocFile(file.toStdString());
  const double readMs = Ms(timer);
  timer.restart();
  window.AddIDocToTree(*doc, file);
  const double buildMs = Ms(timer);
  const int records = doc->Count();
  // The record texts the tree keeps: the text of each, and the bytes read where they are others.
  size_t textBytes = 0;
  for (int i = 0; i < records; ++i) {
    const varnel::TIDocRecord& record = doc->Records(i);
    textBytes += record.SourceText().size();
    if (record.RawText().data() != record.SourceText().data()) textBytes += record.RawText().size();
  }
  doc.reset();
  QApplication::processEvents();
  const long afterHwm = VmKb("VmHWM:");
  const long afterRss = VmKb("VmRSS:");

  QTreeView* tree = window.Tree();
  double switchMs = 0;
  long switchHwm = afterHwm;
  long switchBase = afterHwm;
  if (hierarchy) {
    // The peak is measured again from here: the build's peak lies above the switch's.
    std::ofstream("/proc/self/clear_refs") << "5";
    switchBase = VmKb("VmRSS:");
    timer.restart();
    window.SetHierarchyView(true);
    QApplication::processEvents();
    switchMs = Ms(timer);
    switchHwm = VmKb("VmHWM:");
  }
  const QModelIndex docNode = window.Model()->index(0, 0);
  timer.restart();
  tree->expand(docNode);
  // In the hierarchy, the IDocs' top segments are what the flat view's document shows.
  const int idocs = hierarchy ? window.Model()->rowCount(docNode) : 0;
  for (int i = 0; i < idocs; ++i) tree->expand(window.Model()->index(i, 0, docNode));
  tree->viewport()->repaint();
  const double expandMs = Ms(timer);

  // Scrolling through: page by page over the whole document, each page drawn.
  QScrollBar* bar = tree->verticalScrollBar();
  const int pages = 2000;
  const int stride = std::max(1, bar->maximum() / pages);
  timer.restart();
  int drawn = 0;
  for (int value = 0; value <= bar->maximum(); value += stride, ++drawn) {
    bar->setValue(value);
    tree->viewport()->repaint();
  }
  const double scrollMs = Ms(timer);
  const size_t fieldsAfterScroll = window.Model()->FieldNodeCount();
  timer.restart();
  tree->scrollToBottom();
  tree->viewport()->repaint();
  const double bottomMs = Ms(timer);
  timer.restart();
  tree->collapse(docNode);
  tree->viewport()->repaint();
  const double collapseMs = Ms(timer);
  const size_t nodeBytes = window.Model()->NodeBytes();

  // The build alone, again: the document read once more, its tree built and removed.
  doc = window.DefinitionSet()->ReadIDocFile(file.toStdString());
  double rebuildMs = 1e300;
  for (int i = 0; i < 3; ++i) {
    timer.restart();
    window.AddIDocToTree(*doc, file);
    rebuildMs = std::min(rebuildMs, Ms(timer));
    window.Model()->RemoveNode(window.Model()->index(0, 0));
  }

  std::printf("records               %d\n", records);
  std::printf("field nodes after build  %zu\n", window.Model()->FieldNodeCount());
  std::printf("read                  %.1f ms\n", readMs);
  std::printf("build tree            %.1f ms\n", buildMs);
  std::printf("peak memory above the empty window  %.1f MB\n", static_cast<double>(afterHwm - emptyHwm) / 1024.0);
  std::printf("resident after build  %.1f MB\n", static_cast<double>(afterRss) / 1024.0);
  const double perRecord = 1.0 / std::max(1, records);
  std::printf("resident above the empty window beside the record texts  %.1f bytes a record\n",
              (static_cast<double>(afterRss - emptyRss) * 1024.0 - static_cast<double>(textBytes)) * perRecord);
  std::printf("tree nodes            %.1f bytes a record\n", static_cast<double>(nodeBytes) * perRecord);
  if (hierarchy) {
    std::printf("IDocs                 %d\n", idocs);
    std::printf("switch to hierarchy   %.1f ms\n", switchMs);
    std::printf("peak memory growth of the switch  %.1f MB\n", static_cast<double>(switchHwm - switchBase) / 1024.0);
  }
  std::printf("expand document node  %.1f ms\n", expandMs);
  std::printf("scroll through        %.1f ms for %d pages drawn (%.3f ms a page)\n", scrollMs, drawn,
              scrollMs / std::max(1, drawn));
  std::printf("field nodes made by scrolling  %zu\n", fieldsAfterScroll);
  std::printf("scroll to bottom      %.1f ms\n", bottomMs);
  std::printf("collapse              %.1f ms\n", collapseMs);
  std::printf("build tree again      %.1f ms (best of 3, %.0f ns a record)\n", rebuildMs, rebuildMs * 1e6 * perRecord);
  return 0;
}
