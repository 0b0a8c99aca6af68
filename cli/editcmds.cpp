// varnel-cli set, split and extract, and what the commands of editcmds.h share.
#include "editcmds.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>

#include "bulkset.h"
#include "fieldselect.h"
#include "fileservices.h"
#include "filestreams.h"
#include "idocformats.h"
#include "idocsplit.h"
#include "inifile.h"
#include "sapfuncs.h"

namespace varnel::cli {

// One wording for the refusal, used by RefuseNonIDocStart.
std::string NotAnIDocMessage(const std::string& path) {
  return path + ": not an IDoc file: no control record at the start";
}

// Non-flat inputs are only accepted with otherFormats and go to ReadDocument; a flat file is read
// whole, then refused when it holds no control record first or when its read stopped before the
// end.
std::unique_ptr<TIDoc> ReadIDocInput(TIDoc& set, const std::string& path, bool otherFormats) {
  CheckInputFile(path);
  if (DetectFileFormat(path) != TFileFormat::Flat) {
    if (!otherFormats) throw TCliError(path + ": this command works on IDoc flat files, not on IDoc-XML or JSON");
    return ReadDocument(set, path);
  }
  std::unique_ptr<TIDoc> doc;
  try {
    doc = set.ReadIDocFile(path);
  } catch (const EVarnelError& e) {
    throw TCliError(path + ": " + e.what());
  }
  RequireIDoc(path, *doc);
  if (!doc->Complete()) throw TCliError(path + ": the file could not be read to its end");
  return doc;
}

// Only the first 64 bytes are looked at, so a huge file is judged without reading it.
void RefuseNonIDocStart(const std::string& path) {
  platform::TInputFile file;
  if (!file.Open(path)) throw TCliError("Cannot open file " + path + ": " + file.Error());
  char head[64];
  const int64_t n = file.ReadAt(head, sizeof head, 0);
  // Nothing but line ends and blanks: no record at all.
  if (n <= 0 || (n < static_cast<int64_t>(sizeof head) && TrimControl(std::string_view(head, static_cast<size_t>(n))).empty()))
    throw TCliError(path + ": not an IDoc file: no records");
  std::string_view text(head, static_cast<size_t>(n));
  // A UTF-8 byte order mark is skipped before the record name is looked for.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  text = text.substr(0, std::min<size_t>(text.size(), 30));
  // The first word within 30 bytes, cut at a blank or line end, must start with the control record
  // name.
  text = text.substr(0, text.find_first_of(" \r\n"));
  if (!TrimControl(text).starts_with(ControlRecordName)) throw TCliError(NotAnIDocMessage(path));
}

namespace {

// Creation, writing and commit of the replacement file all end in the same message when any step
// fails.
void WriteBytes(const std::string& path, std::string_view bytes) {
  platform::TReplacementFile file;
  if (!file.Create(path) || !file.Write(bytes.data(), bytes.size()) || !file.Commit())
    throw TCliError("Cannot write file " + path);
}

// The first --where text that does not parse stops the command, with its error prefixed by the
// option name.
std::vector<TFieldSelector> Conditions(const std::vector<std::string>& texts) {
  std::vector<TFieldSelector> conditions;
  try {
    for (const std::string& text : texts) conditions.push_back(ParseCondition(text));
  } catch (const EVarnelError& e) {
    throw TCliError(std::string("--where ") + e.what());
  }
  return conditions;
}

}  // namespace

// Assignments and conditions are parsed before any file is touched. A real run streams the input
// one IDoc at a time into OUT; --dry-run reads the file whole twice, changes one copy and diffs it
// against the other.
int RunSet(TDefinitions& defs, const TDefinitionOptions& options, const TSetCommand& command) {
  std::vector<TFieldSelector> assignments;
  try {
    for (const std::string& text : command.Assignments) assignments.push_back(ParseAssignment(text));
  } catch (const EVarnelError& e) {
    throw TCliError(e.what());
  }
  const std::vector<TFieldSelector> conditions = Conditions(command.Where);
  TIDoc& set = *defs.Set;
  if (!command.DryRun) {
    CheckInputFile(command.In);
    if (DetectFileFormat(command.In) != TFileFormat::Flat)
      throw TCliError(command.In + ": this command works on IDoc flat files, not on IDoc-XML or JSON");
    RefuseNonIDocStart(command.In);
    // One IDoc at a time: a large file is never held whole.
    platform::TReplacementFile file;
    // The output is created before reading, so an unwritable OUT fails before any work.
    if (!file.Create(command.Out)) throw TCliError("Cannot write file " + command.Out);
    bool written = true;
    std::unique_ptr<TIDoc> doc;
    TBulkSetResult result;
    try {
      result = SetFieldsStreamed(
          set, command.In, assignments, conditions, command.ClearDocnum,
          [&file, &written](std::string_view bytes) { written = file.Write(bytes.data(), bytes.size()) && written; },
          doc);
    } catch (const EVarnelError& e) {
      throw TCliError(command.In + ": " + e.what());
    }
    // Commit is reached only when the read got to the end, the bytes before the first record were
    // kept and every write succeeded.
    if (!doc->Complete()) throw TCliError(command.In + ": the file could not be read to its end");
    if (!result.Exact) throw TCliError(command.In + ": the bytes before its first record could not be kept");
    if (!written || !file.Commit()) throw TCliError("Cannot write file " + command.Out);
    // Matching no field is a warning on standard error; the output is still written and the exit
    // code is 0.
    if (result.Fields == 0) std::cerr << "varnel-cli: " << command.In << ": no field matched the assignments\n";
    return 0;
  }
  const std::unique_ptr<TIDoc> doc = ReadIDocInput(set, command.In, false);
  std::vector<TFieldChange> changes;
  try {
    changes = PlanChanges(*doc, assignments, conditions, command.ClearDocnum);
  } catch (const EVarnelError& e) {
    throw TCliError(command.In + ": " + e.what());
  }
  if (changes.empty()) std::cerr << "varnel-cli: " << command.In << ": no field matched the assignments\n";
  // Applied even when empty: the diff then finds nothing and the exit code is 0.
  ApplyChanges(*doc, changes);
  // --dry-run: the file as read against the changed document, as diff shows them.
  const std::unique_ptr<TIDoc> original = ReadIDocInput(set, command.In, false);
  const TIDocTypes types = LoadTypes(options);
  TOutput out(stdout);
  TDiffPrinter printer(out, doc->CodePage().Internal, false);
  const int64_t count =
      DiffDocuments(*original, *doc, types, {}, [&printer](const TDifference& d) { printer.Print(d); });
  printer.End();
  if (!out.Finish()) throw TCliError(std::string("Cannot write to standard output: ") + std::strerror(errno));
  return count > 0 ? 1 : 0;
}

// Each IDoc is written to its own file in order, and its path printed as it is written.
void RunSplit(TDefinitions& defs, const std::string& in, const std::string& folder) {
  const std::unique_ptr<TIDoc> doc = ReadIDocInput(*defs.Set, in, false);
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  // is_directory is checked even after a successful create, so an existing file of that name is
  // reported rather than written into.
  if (!std::filesystem::is_directory(folder))
    throw TCliError("Cannot make folder " + folder + (error ? ": " + error.message() : ": a file has its name"));
  const std::vector<int32_t> starts = IDocStarts(*doc);
  const std::vector<std::string> names = SplitFileNames(*doc, starts);
  TRecordBytes recordBytes(doc->CodePage().Internal, doc->CodePage().External);
  TOutput out(stdout);
  std::string bytes;
  for (size_t i = 0; i < starts.size(); ++i) {
    // An IDoc runs up to the next IDoc's start; the last one up to the document's record count.
    const int32_t end = i + 1 < starts.size() ? starts[i + 1] : doc->Count();
    bytes.clear();
    // The file's own beginning and end go with its first and last IDoc, so the parts add up to it.
    if (i == 0) bytes = doc->Leading();
    AppendRecordBytes(*doc, starts[i], end, recordBytes, bytes);
    if (i + 1 == starts.size()) bytes += doc->Trailing();
    const std::string path = (std::filesystem::path(folder) / names[i]).string();
    WriteBytes(path, bytes);
    out.Raw(path);
    out.Raw('\n');
  }
  if (!out.Finish()) throw TCliError(std::string("Cannot write to standard output: ") + std::strerror(errno));
}

// Leading bytes are always written; trailing bytes only when the last IDoc is among those
// extracted. The output file is written even when no IDoc matched, with exit code 1.
int RunExtract(TDefinitions& defs, const std::string& in, const std::string& outFile,
               const std::vector<std::string>& where) {
  const std::vector<TFieldSelector> conditions = Conditions(where);
  const std::unique_ptr<TIDoc> doc = ReadIDocInput(*defs.Set, in, false);
  const std::vector<int32_t> starts = IDocStarts(*doc);
  TFieldMatcher matcher(doc->CodePage());
  TRecordBytes recordBytes(doc->CodePage().Internal, doc->CodePage().External);
  std::string bytes = doc->Leading();
  int64_t written = 0;
  for (size_t i = 0; i < starts.size(); ++i) {
    const int32_t end = i + 1 < starts.size() ? starts[i + 1] : doc->Count();
    if (!matcher.Meets(*doc, starts[i], end, conditions)) continue;
    AppendRecordBytes(*doc, starts[i], end, recordBytes, bytes);
    ++written;
    if (i + 1 == starts.size()) bytes += doc->Trailing();
  }
  WriteBytes(outFile, bytes);
  return written > 0 ? 0 : 1;
}

}  // namespace varnel::cli
