#pragma once
// What the window benchmarks share: milliseconds on a timer, and a file read
// with the window's definitions into its tree.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QString>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "fileservices.h"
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

// The file a window benchmark of ORDERS works on, with its structure file
// as the program's only one: FILE PAR from the command line, else the sample
// ORDERS.idoc of `examples` repeated to 100 MB in `folder` with ORDERS01.par,
// made when missing, or every time with `fresh` (a benchmark that saves
// its edits into it).
inline std::string OrdersBenchFile(int argc, char** argv, const std::string& folder, const std::string& examples,
                                   bool fresh = false) {
  QDir().mkpath(QString::fromStdString(folder));
  std::string file = folder + "orders-100mb.idoc";
  std::string par = examples + "/ORDERS01.par";
  if (argc > 2) {
    file = argv[1];
    par = argv[2];
  } else if (fresh || !QFile::exists(QString::fromStdString(file))) {
    WriteRepeated(examples + "/ORDERS.idoc", file, 100);
  }
  platform::OverrideExecutablePath(folder + "varnel");
  std::ofstream(folder + "varnel.ini", std::ios::trunc) << "[Files]\nParFile1=" << par << "\n";
  return file;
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
