#pragma once
// What the window benchmarks share: milliseconds on a timer, and a file read
// with the window's definitions into its tree.
#include <QApplication>
#include <QElapsedTimer>
#include <QString>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "sapdata.h"
#include "sapdef.h"

namespace varnel::bench {

inline double Ms(const QElapsedTimer& timer) { return static_cast<double>(timer.nsecsElapsed()) / 1e6; }

// Resident memory of the process in MB.
inline double RssMb() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * 4096.0 / 1048576.0;
}

// Writes the file `sample` over and over into `file` up to `megabytes` MB:
// every IDoc of it is the sample's IDoc again.
inline void WriteRepeated(const std::string& sample, const std::string& file, size_t megabytes) {
  std::ifstream in(sample, std::ios::binary);
  const std::string one((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  for (size_t written = 0; !one.empty() && written < megabytes * 1048576u; written += one.size()) out << one;
}

// Reads `file` as File > Open would and adds its document to the window's tree.
inline void ReadIntoTree(TfrmMain& window, const QString& file) {
  std::unique_ptr<TIDoc> doc = window.DefinitionSet()->ReadIDocFile(file.toStdString());
  window.AddIDocToTree(*doc, file);
}

// Shows the window, then reads `file` into its tree, as a file named on the
// command line is opened.
inline void ShowWithFile(TfrmMain& window, const QString& file) {
  window.show();
  QApplication::processEvents();
  ReadIntoTree(window, file);
  QApplication::processEvents();
}

}  // namespace varnel::bench
