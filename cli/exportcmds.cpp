// varnel-cli export --csv and meta --csv: IDocs and IDoc types as tables.
#include <cctype>
#include <cstdio>

#include "csvexport.h"
#include "editcmds.h"
#include "filestreams.h"
#include "idocformats.h"
#include "streamread.h"

namespace varnel::cli {

namespace {

// Standard output, or a file that takes its name's place once written completely.
class TCsvTarget {
 public:
  // For a path other than "-" the replacement file is created here, so an unwritable target fails
  // before any row is produced.
  explicit TCsvTarget(std::string path) : path_(std::move(path)) {
    if (path_ != "-" && !file_.Create(path_)) throw TCliError("Cannot write file " + path_);
  }
  TCsvWrite Writer() {
    return [this](std::string_view text) {
      // The writer captures this, so the target must outlive every exporter holding it; RunExport
      // declares it first for that reason.
      if (path_ == "-") return std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
      return file_.Write(text.data(), text.size());
    };
  }
  void Commit(bool written) {
    // Success needs every write to have succeeded and then either the flush of standard output or
    // the file's commit.
    const bool ok = path_ == "-" ? written && std::fflush(stdout) == 0 : written && file_.Commit();
    if (!ok)
      throw TCliError(path_ == "-" ? std::string("Cannot write to standard output") : "Cannot write file " + path_);
  }

 private:
  std::string path_;
  platform::TReplacementFile file_;
};

}  // namespace

// All inputs are checked, the layout parsed and every flat file's start examined before the first
// row is written. "segment=e1edk01" selects segment E1EDK01; "segment=" alone and any other layout
// are refused.
void RunExport(TDefinitions& defs, const TDefinitionOptions& options, const TExportCommand& command) {
  for (const std::string& file : command.Files) CheckInputFile(file);
  TIDoc& set = *defs.Set;
  std::string segment;
  if (command.Layout.starts_with("segment=")) {
    segment = command.Layout.substr(8);
    for (char& c : segment) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (segment.empty()) throw TCliError("--layout segment=NAME needs a segment name");
  } else if (command.Layout != "long") {
    throw TCliError("--layout " + command.Layout + ": expected long or segment=SEGMENT");
  }
  // Every flat file is seen to be an IDoc file before the first row is written.
  for (const std::string& file : command.Files)
    if (DetectFileFormat(file) == TFileFormat::Flat) RefuseNonIDocStart(file);
  // Structure files are loaded only for the segment layout, which needs the IDoc types.
  const TIDocTypes types = segment.empty() ? TIDocTypes() : LoadTypes(options);
  TCsvTarget target(command.Csv);
  std::unique_ptr<TCsvExport> exporter;
  try {
    exporter = segment.empty() ? MakeLongCsvExport(target.Writer())
                               : MakeSegmentCsvExport(target.Writer(), segment, types, set);
  } catch (const EVarnelError& e) {
    throw TCliError(e.what());
  }
  for (const std::string& file : command.Files) {
    // Generic definitions added while reading this file are dropped when scope ends, so each file
    // is read against the set as loaded.
    const TInputDefinitions scope(set);
    if (DetectFileFormat(file) != TFileFormat::Flat) {
      const std::unique_ptr<TIDoc> doc = ReadIDocInput(set, file, true);
      exporter->Document(file, *doc);
      continue;
    }
    // Rows are written as the records are read; nothing of the file is kept.
    try {
      (void)ReadFlatOnce(set, file, exporter->Sink(file));
    } catch (const EVarnelError& e) {
      throw TCliError(file + ": " + e.what());
    }
  }
  // Finish's result is passed on, so a failed write during the export reaches Commit as false.
  target.Commit(exporter->Finish());
}

void RunMeta(const TDefinitionOptions& options, const std::string& csv) {
  const TIDocTypes types = LoadTypes(options);
  // An empty type list is refused before the target is created, so no empty table file is written.
  if (types.Count() == 0)
    throw TCliError(
        "No IDoc type in the structure files: name one with --par FILE (a .par file with a segment section)");
  TCsvTarget target(csv);
  target.Commit(WriteTypeCsv(types, target.Writer()));
}

}  // namespace varnel::cli
