// bench_gui_expand FILE [COUNT]
// Expanding segments in the window's tree, on the offscreen platform, as a
// user opening them one after the other: the first COUNT segments (2,000)
// expanded one at a time, each followed by drawing the view; then collapsed
// and expanded again; then segments spread over the whole file, each scrolled
// to and expanded. Prints one line per figure (the best of three rounds for
// the second expansion).
#include <QApplication>
#include <QElapsedTimer>
#include <QTreeView>

#include <algorithm>
#include <cstdio>
#include <string>

#include "guibench.h"
#include "idoctreemodel.h"

using varnel::bench::Ms;

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_gui_expand FILE [COUNT]\n");
    return 2;
  }
  const QString file = QString::fromLocal8Bit(argv[1]);
  const int wanted = argc > 2 ? std::stoi(argv[2]) : 2000;

  varnel::TfrmMain window;
  varnel::bench::ShowWithFile(window, file);
  varnel::TIDocTreeModel* model = window.Model();
  QTreeView* tree = window.Tree();
  const QModelIndex docNode = model->index(0, 0);
  tree->expand(docNode);
  tree->viewport()->repaint();
  const int segments = model->rowCount(docNode);
  const int count = std::min(wanted, segments);

  // Opens segments [0, count) one at a time, each drawn; returns the fields shown.
  auto expandFirst = [&] {
    long fields = 0;
    for (int i = 0; i < count; ++i) {
      const QModelIndex segment = model->index(i, 0, docNode);
      tree->expand(segment);
      tree->scrollTo(segment);
      tree->viewport()->repaint();
      fields += model->rowCount(segment);
    }
    return fields;
  };
  auto collapseFirst = [&] {
    for (int i = 0; i < count; ++i) tree->collapse(model->index(i, 0, docNode));
  };

  QElapsedTimer timer;
  timer.start();
  const long fields = expandFirst();
  const double firstMs = Ms(timer);
  double againMs = 1e300;
  for (int round = 0; round < 3; ++round) {
    collapseFirst();
    tree->viewport()->repaint();
    timer.restart();
    (void)expandFirst();
    againMs = std::min(againMs, Ms(timer));
  }
  collapseFirst();

  // Segments spread over the file: each scrolled to, expanded and drawn.
  const int spread = std::min(200, segments);
  timer.restart();
  for (int k = 0; k < spread; ++k) {
    const QModelIndex segment = model->index(static_cast<int>(int64_t{k} * segments / spread), 0, docNode);
    tree->scrollTo(segment);
    tree->expand(segment);
    tree->viewport()->repaint();
  }
  const double spreadMs = Ms(timer);

  std::printf("segments              %d\n", segments);
  std::printf("fields shown          %ld in the first %d segments\n", fields, count);
  std::printf("expand first time     %.1f ms (%.3f ms a segment)\n", firstMs, firstMs / std::max(1, count));
  std::printf("expand again          %.1f ms (%.3f ms a segment, best of 3)\n", againMs, againMs / std::max(1, count));
  std::printf("expand over the file  %.1f ms for %d segments (%.3f ms a segment)\n", spreadMs, spread,
              spreadMs / std::max(1, spread));
  if (fields == 0) {
    std::fprintf(stderr, "no field shown: the segments have no fields\n");
    return 1;
  }
  return 0;
}
