// bench_gui_search [FILE]
// The tree's search over a large file, on the offscreen platform: a search
// without a hit walks every node of the tree, forward and backward, on values
// and then on names; a hit in the last field also expands its ancestors. Without
// FILE a 100 MB file is generated first. Prints one line per figure (the best
// of three runs).
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTreeView>

#include <algorithm>
#include <cstdio>
#include <functional>

#include "guibench.h"
#include "idocgen.h"
#include "idoctreemodel.h"
#include "sapdata.h"
#include "sapdef.h"
#include "searchform.h"

namespace {

double BestMs(const std::function<void()>& run) {
  double best = 1e300;
  for (int i = 0; i < 3; ++i) {
    QElapsedTimer timer;
    timer.start();
    run();
    best = std::min(best, static_cast<double>(timer.nsecsElapsed()) / 1e6);
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QTemporaryDir scratch;
  QString file;
  if (argc >= 2) {
    file = QString::fromLocal8Bit(argv[1]);
  } else {
    file = scratch.filePath(QStringLiteral("search100.idoc"));
    varnel::bench::GenerateIDocFile(file.toStdString(), varnel::bench::TGenOptions{});
  }

  varnel::TfrmMain window;
  varnel::bench::ShowWithFile(window, file);
  varnel::TIDocTreeModel* model = window.Model();
  QTreeView* tree = window.Tree();
  const QModelIndex docNode = model->index(0, 0);
  const QModelIndex lastSeg = model->index(model->rowCount(docNode) - 1, 0, docNode);
  const QModelIndex lastField = model->index(model->rowCount(lastSeg) - 1, 0, lastSeg);
  const QString missing = QStringLiteral("NO SUCH TEXT");
  bool found = false;

  tree->setCurrentIndex(docNode);
  const double forwardMs = BestMs([&] { found |= window.SearchTree(tree, missing, true); });
  const bool expandedAny = tree->isExpanded(docNode);
  // (focusing the last field expands its ancestors, as the view shows what it focuses)
  tree->setCurrentIndex(lastField);
  const double backwardMs = BestMs([&] { found |= window.SearchTree(tree, missing, false); });
  window.findChild<varnel::TfrmSearch*>(QStringLiteral("frmSearch"))->chkSearchFields->setChecked(true);
  tree->setCurrentIndex(docNode);
  const double namesMs = BestMs([&] { found |= window.SearchTree(tree, missing, true); });
  window.findChild<varnel::TfrmSearch*>(QStringLiteral("frmSearch"))->chkSearchFields->setChecked(false);

  // A hit in the very last field: the whole walk, then its ancestors expanded.
  model->setData(lastField.siblingAtColumn(varnel::ColumnData), QStringLiteral("FOUND IT"));
  double hitMs = 0;
  bool hit = true;
  hitMs = BestMs([&] {
    tree->collapseAll();
    tree->setCurrentIndex(docNode);
    hit &= window.SearchTree(tree, QStringLiteral("FOUND IT"), true) && tree->currentIndex().row() == lastField.row();
  });

  std::printf("file                  %s\n", qPrintable(file));
  std::printf("records               %d\n", model->rowCount(docNode));
  std::printf("field nodes           %zu\n", model->FieldNodeCount());
  std::printf("no hit, forward       %.1f ms\n", forwardMs);
  std::printf("no hit, backward      %.1f ms\n", backwardMs);
  std::printf("no hit, values+names  %.1f ms\n", namesMs);
  std::printf("hit in the last field %.1f ms (walk and expanding its ancestors)\n", hitMs);
  if (found || expandedAny || !hit) {
    std::fprintf(stderr, "unexpected result: found %d, expanded %d, hit %d\n", found, expandedAny, hit);
    return 1;
  }
  return 0;
}
