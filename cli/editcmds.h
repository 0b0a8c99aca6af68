#pragma once
// The sub-commands of varnel-cli that compare, change, cut and tabulate IDoc
// files: diff, set, split, extract, export --csv and meta --csv. The work is
// done by edit/; these read the files, refuse what is no IDoc file and write
// the results. Usage and input errors are thrown as TCliError.
#include <string>
#include <vector>

#include "commands.h"
#include "idocdiff.h"
#include "idoctype.h"
#include "structurecmds.h"
#include "textout.h"

namespace varnel::cli {

struct TDiffCommand {
  std::string A;
  std::string B;
  std::string By = "order";       // order, docnum
  std::vector<std::string> Keys;  // SEGMENT=FIELD[,FIELD]
  std::vector<std::string> Ignore;
  bool Json = false;
};
// Prints the differences; 0 when the files are equal, 1 when they differ.
[[nodiscard]] int RunDiff(TDefinitions& defs, const TDefinitionOptions& options, const TDiffCommand& command);

struct TSetCommand {
  std::string In;
  std::string Out;
  std::vector<std::string> Assignments;
  std::vector<std::string> Where;
  bool DryRun = false;
  bool ClearDocnum = false;
};
// Writes OUT with the assignments made (nothing with --dry-run, which prints
// the differences as diff does and returns diff's exit code); 0 otherwise.
[[nodiscard]] int RunSet(TDefinitions& defs, const TDefinitionOptions& options, const TSetCommand& command);

// Writes one file per IDoc of `in` into `folder` and prints their paths in order.
void RunSplit(TDefinitions& defs, const std::string& in, const std::string& folder);
// Writes the IDocs of `in` that meet every condition to `out`; 0 when any
// did, 1 when none did.
[[nodiscard]] int RunExtract(TDefinitions& defs, const std::string& in, const std::string& out,
                             const std::vector<std::string>& where);

struct TExportCommand {
  std::vector<std::string> Files;
  std::string Csv;  // a file, or - for standard output
  std::string Layout = "long";
};
void RunExport(TDefinitions& defs, const TDefinitionOptions& options, const TExportCommand& command);
// The IDoc types of the structure files as a table.
void RunMeta(const TDefinitionOptions& options, const std::string& csv);

// --- shared by these commands

// Prints differences as diff does: a line each, or a JSON list of objects.
class TDiffPrinter {
 public:
  // `codePage`: the internal code page of the values.
  TDiffPrinter(TOutput& out, uint32_t codePage, bool json);
  void Print(const TDifference& d);
  // Closes the JSON list.
  void End();

 private:
  TOutput& out_;
  TTextDecoder decoder_;
  bool json_;
  int64_t count_ = 0;
};

// Reads a whole input file (flat; with `otherFormats` IDoc-XML and JSON too);
// throws TCliError for a file that cannot be read or is no IDoc file.
[[nodiscard]] std::unique_ptr<TIDoc> ReadIDocInput(TIDoc& set, const std::string& path, bool otherFormats);
// Throws TCliError when the flat file `path` does not start with a control
// record: for inputs that are read as a stream.
void RefuseNonIDocStart(const std::string& path);
// The message of that refusal.
[[nodiscard]] std::string NotAnIDocMessage(const std::string& path);

}  // namespace varnel::cli
