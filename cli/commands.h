#pragma once
// The sub-commands of varnel-cli. Each writes its result to standard output
// and throws TCliError for a usage or input error; a parse error of a structure
// file passes out as the model's EVarnelError.
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "sapdef.h"
#include "textout.h"

namespace varnel::cli {

// A usage or input error: one line for the user, naming the file.
class TCliError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Where the definitions come from: --par files, else --settings, else the
// settings file beside the executable; code pages given here override the
// settings' ones.
struct TDefinitionOptions {
  std::vector<std::string> ParFiles;
  std::string Settings;
  std::optional<int64_t> InternalCodePage;
  std::optional<int64_t> ExternalCodePage;
};

// The definition set as the window would build it, with its status indicator caption.
struct TDefinitions {
  std::unique_ptr<TIDoc> Set;
  std::string Indicator;
};
[[nodiscard]] TDefinitions LoadDefinitions(const TDefinitionOptions& options);

// One input's reads against a definition set: the generic definitions they
// add for segment names the set does not know are dropped again when it goes.
// Every input is so read against the set as loaded, whatever inputs came
// before it, and each worker of -j N gives the bytes one after the other gives.
class TInputDefinitions {
 public:
  explicit TInputDefinitions(TIDoc& set) : set_(set), loaded_(set.Count()) {}
  ~TInputDefinitions() { set_.Truncate(loaded_); }
  TInputDefinitions(const TInputDefinitions&) = delete;
  TInputDefinitions& operator=(const TInputDefinitions&) = delete;

 private:
  TIDoc& set_;
  int32_t loaded_;
};

// Reads an input file as the Read command does; IDoc-XML and JSON are read by
// their readers. Throws TCliError naming the file.
[[nodiscard]] std::unique_ptr<TIDoc> ReadDocument(TIDoc& set, const std::string& path);
// The same for a flat file only: an error names the file; a file that does not
// start with a control record is said so on stderr. With `counter` the
// records go to it as they are read, texts included, and none is kept.
// `file`, when given, is `path` opened (OpenInputFile): it is read instead of
// opening the file again.
[[nodiscard]] std::unique_ptr<TIDoc> ReadFlatDocument(TIDoc& set, const std::string& path,
                                                      TRecordSink* counter = nullptr,
                                                      platform::TInputFile* file = nullptr);
// Reads an input that must hold IDocs (check, renumber, convert): a flat file,
// IDoc-XML or JSON, each by its reader. A file that cannot be read, holds no
// records or does not start with a control record throws TCliError, one line
// naming the file ("FILE: not an IDoc file: no control record at the start").
[[nodiscard]] std::unique_ptr<TIDoc> ReadIDocInput(TIDoc& set, const std::string& path);
// After a flat file's read: tells the user on standard error when its first
// record is not a control record, and when its last record is cut short (a
// line each, naming the file as `shown`).
void NoticeUnlikeIDoc(const std::string& shown, const TIDoc& doc);
// The same for the record cut short alone.
void NoticeCutShort(const std::string& shown, const TIDoc& doc);
// Throws TCliError "SHOWN: not an IDoc file: ..." for a document without
// records or whose first record is not a control record.
void RequireIDoc(const std::string& shown, const TIDoc& doc);
// Throws TCliError when `path` is not an ordinary file that opens.
void CheckInputFile(const std::string& path);
// Opens `path` into `file` to be read, or throws as CheckInputFile does: a
// file read once is opened once.
void OpenInputFile(const std::string& path, platform::TInputFile& file);

// Writes documents as the JSON of dump (docs/json-format.md): Document once
// per document, then End.
class TJsonDumper {
 public:
  // `nameCodePage`: the code page of definition and field names.
  // Unless `framed`, the list's opening is left out: the dumper writes a part of it.
  TJsonDumper(TOutput& out, uint32_t nameCodePage, bool framed = true);
  ~TJsonDumper();
  void Document(const std::string& file, const TIDoc& doc);
  void End();
  // The place in the list of the next document written (a part written by
  // another dumper comes after those before it).
  void SetDocumentIndex(int64_t index) { count_ = index; }

 private:
  struct TShapes;
  // The document's file, delimiter, code pages and what stands before and after its records.
  void Header(const std::string& file, const TIDoc& doc);
  // What each record holds beyond its fields where it differs from the document's ways.
  void RecordBytes(const TIDoc& doc, bool fillWidth, TTextDecoder& values);
  void Records(const TIDoc& doc, TTextDecoder& values);
  TOutput& out_;
  std::unique_ptr<TShapes> shapes_;
  int64_t count_ = 0;
};

// With `jobs` above 1 the files are read that many at once (same output).
void RunDump(TDefinitions& defs, const std::vector<std::string>& files, bool asText, int jobs = 1);
void RunDefs(TDefinitions& defs);
// Writes a flat file again record by record; an empty `delimiterName` keeps
// the file's own delimiter.
void RunConvert(TDefinitions& defs, const std::string& inFile, const std::string& outFile,
                const std::string& delimiterName);
void RunStats(TDefinitions& defs, const std::vector<std::string>& files, int jobs = 1);
void RunCodePages();

// The delimiter text for a name of the --delimiter option (none, cr, lf, crlf, lfcr).
[[nodiscard]] std::string DelimiterByName(const std::string& name);

}  // namespace varnel::cli
