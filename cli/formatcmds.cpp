/*
 * Converts one IDoc input among flat, IDoc-XML and JSON. Standard input is first spooled into a
 * temporary file and read from there; flat output for standard output is written to a temporary
 * file and copied out. IDoc types are kept in gTypes, made on first use by LoadedTypes from the
 * options set by UseStructureFilesOf, and TTypesLoadedEarly can start that load on another thread.
 * UseStructureFilesOf must come before the first LoadedTypes, which otherwise loads from default
 * options.
 */
#include "formatcmds.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <vector>

#include "fileservices.h"
#include "filestreams.h"
#include "inifile.h"
#include "parallel.h"
#include "sapfuncs.h"
#include "structurecmds.h"

namespace varnel::cli {

namespace {

// Holds the caller's options by pointer: they must outlive every later LoadedTypes call.
const TDefinitionOptions* gOptions = nullptr;
std::optional<TIDocTypes> gTypes;

// A file in the temporary folder, named for this process, removed again.
class TTempFile {
 public:
  // The name joins WHAT, the current nanoseconds and a counter, so two files made in the same
  // nanosecond still get different names.
  explicit TTempFile(const std::string& what) {
    static int counter = 0;
    path_ = (std::filesystem::path(platform::TempFolder()) /
             ("varnel-" + what + "-" + std::to_string(platform::NowNanoseconds()) + "-" + std::to_string(++counter)))
                .string();
  }
  // Removal errors are ignored: the file may never have been created.
  ~TTempFile() {
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }
  TTempFile(const TTempFile&) = delete;
  TTempFile& operator=(const TTempFile&) = delete;
  [[nodiscard]] const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

bool WriteStdout(std::string_view bytes) { return std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size(); }

// Standard input into the file `path`; false when a read or write failed.
bool SpoolStdin(const std::string& path) {
  platform::TReplacementFile file;
  if (!file.Create(path)) return false;
  std::vector<char> buffer(size_t{1} << 20);
  for (;;) {
    const size_t n = std::fread(buffer.data(), 1, buffer.size(), stdin);
    if (n > 0 && !file.Write(buffer.data(), n)) return false;
    if (n < buffer.size()) break;
  }
  return !std::ferror(stdin) && file.Commit();
}

// The file `path` to standard output; false when a read or write failed.
bool CopyToStdout(const std::string& path) {
  platform::TInputFile file;
  if (!file.Open(path)) return false;
  std::vector<char> buffer(size_t{1} << 20);
  for (int64_t offset = 0;;) {
    const int64_t n = file.ReadAt(buffer.data(), buffer.size(), offset);
    if (n < 0) return false;
    if (n == 0) return std::fflush(stdout) == 0;
    if (!WriteStdout(std::string_view(buffer.data(), static_cast<size_t>(n)))) return false;
    offset += n;
  }
}

TFileFormat FormatByName(const std::string& name) {
  if (name == "flat") return TFileFormat::Flat;
  if (name == "xml") return TFileFormat::Xml;
  if (name == "json") return TFileFormat::Json;
  throw TCliError("Unknown format " + name + " (flat, xml or json)");
}

// Exactly one document is accepted; a file with none or with several is refused with a hint for
// picking one.
std::unique_ptr<TIDoc> ReadJsonDocument(const std::string& path, const std::string& shown) {
  std::vector<std::unique_ptr<TIDoc>> docs;
  try {
    docs = ReadIDocJson(path);
  } catch (const EVarnelError& e) {
    throw TCliError(e.what());
  }
  if (docs.size() != 1)
    throw TCliError(shown + ": holds " + std::to_string(docs.size()) +
                    " documents; one file is written from one document (pick it with jq '.documents |= [.[N]]')");
  return std::move(docs.front());
}

// Chooses the reader by format; a flat read uses the already opened file when one is given, else
// opens the path.
std::unique_ptr<TIDoc> ReadAny(TIDoc& set, TFileFormat format, const std::string& path, const std::string& shown,
                               TXmlReadInfo& info, platform::TInputFile* file = nullptr) {
  switch (format) {
    case TFileFormat::Xml:
      try {
        return ReadIDocXml(set, LoadedTypes(), path, &info);
      } catch (const EVarnelError& e) {
        std::string what = e.what();
        // The reader's message names the path it opened; for spooled input that path is replaced
        // by the shown name, so "/tmp/varnel-in-...: ..." becomes "(standard input): ...".
        if (shown != path && what.starts_with(path)) what = shown + what.substr(path.size());
        throw TCliError(what);
      }
    case TFileFormat::Json:
      return ReadJsonDocument(path, shown);
    default:
      try {
        return file ? set.ReadIDocFile(*file) : set.ReadIDocFile(path);
      } catch (const EVarnelError& e) {
        throw TCliError(shown + ": " + e.what());
      }
  }
}

// Reads the input of a conversion: it must hold IDocs, whatever its format.
std::unique_ptr<TIDoc> Read(TIDoc& set, TFileFormat format, const std::string& path, const std::string& shown,
                            TXmlReadInfo& info, platform::TInputFile* file = nullptr) {
  // Refuses a document without a leading control record and notes a last record cut short.
  std::unique_ptr<TIDoc> doc = ReadAny(set, format, path, shown, info, file);
  RequireIDoc(shown, *doc);
  NoticeCutShort(shown, *doc);
  return doc;
}

// A --delimiter name replaces the document's delimiter; an empty delimiter text means fixed-width
// records, so a record with text past its width is refused, numbered from one.
void WriteFlat(TIDoc& doc, const TConvertOptions& options, const std::string& shownIn) {
  if (!options.Delimiter.empty()) {
    const std::string delimiter = DelimiterByName(options.Delimiter);
    doc.SetDelimiter(delimiter);
    doc.SetUseDelimiter(!delimiter.empty());
    if (delimiter.empty()) {
      if (const TRecordWidthError error = doc.FirstRecordBeyondWidth(); error.Record >= 0) {
        throw TCliError(shownIn + ": record " + std::to_string(error.Record + 1) + " (" +
                        doc.Records(error.Record).Name() + ") holds text beyond position " +
                        std::to_string(error.Width) +
                        ", which a file without delimiters cannot keep; choose a delimiter");
      }
    }
  } else {
    // Without --delimiter, the document's own delimiter decides whether one is written.
    doc.SetUseDelimiter(!doc.Delimiter().empty());
  }
  if (options.Out != "-") {
    if (!doc.WriteIDocFile(options.Out)) throw TCliError("Cannot write file " + options.Out);
    return;
  }
  // The flat writer writes to a path, so output for "-" goes through a temporary file that is
  // copied to standard output.
  TTempFile temp("out");
  if (!doc.WriteIDocFile(temp.Path())) throw TCliError("Cannot write a temporary file " + temp.Path());
  if (!CopyToStdout(temp.Path()))
    throw TCliError(std::string("Cannot write to standard output: ") + std::strerror(errno));
}

void WriteXml(const TIDoc& doc, const TConvertOptions& options) {
  try {
    // For "-" the XML goes to standard output as it is produced, with flushes before and after.
    if (options.Out == "-") {
      std::fflush(stdout);
      WriteIDocXml(doc, LoadedTypes(), [](std::string_view bytes) { return WriteStdout(bytes); });
      std::fflush(stdout);
    } else {
      WriteIDocXml(doc, LoadedTypes(), options.Out);
    }
  } catch (const EVarnelError& e) {
    // Writer errors are prefixed with the input name, not the output.
    throw TCliError(options.In + ": " + e.what());
  }
}

void WriteJson(const TIDoc& doc, const TConvertOptions& options, uint32_t nameCodePage) {
  // One document, then End, then Finish, whose result says whether every write succeeded.
  auto dump = [&](TOutput& out) {
    TJsonDumper dumper(out, nameCodePage);
    dumper.Document(options.In, doc);
    dumper.End();
    return out.Finish();
  };
  if (options.Out == "-") {
    TOutput out(stdout);
    if (!dump(out)) throw TCliError(std::string("Cannot write to standard output: ") + std::strerror(errno));
    return;
  }
  // Written beside the target, which it replaces when complete.
  platform::TReplacementFile file;
  if (!file.Create(options.Out)) throw TCliError("Cannot write file " + options.Out);
  TOutput out([&file](std::string_view bytes) { return file.Write(bytes.data(), bytes.size()); });
  // The replacement file is committed only after the dump wrote everything.
  if (!dump(out) || !file.Commit()) throw TCliError("Cannot write file " + options.Out);
}

}  // namespace

// Clearing gTypes makes the next LoadedTypes load from these options.
void UseStructureFilesOf(const TDefinitionOptions& options) {
  gOptions = &options;
  gTypes.reset();
}

// The lock is held through the whole load, so concurrent callers wait and load once; a failed load
// leaves gTypes empty and the next call tries again.
const TIDocTypes& LoadedTypes() {
  // Workers of -j ask for them at once; once made they are only read.
  static std::mutex making;
  const std::lock_guard lock(making);
  if (!gTypes) gTypes = LoadTypes(gOptions != nullptr ? *gOptions : TDefinitionOptions{});
  return *gTypes;
}

// Starts the load on another thread; a failure is dropped because the command asks again and then
// gets the error.
TTypesLoadedEarly::TTypesLoadedEarly()
    : loading_(std::async(std::launch::async, [] {
        try {
          (void)LoadedTypes();
        } catch (...) {
          // Asked for again by the command, which then tells why.
        }
      })) {}

// Waits for the load, so the thread never outlives this object.
TTypesLoadedEarly::~TTypesLoadedEarly() {
  if (loading_.valid()) loading_.wait();
}

// Reads with the detected format, then prints a notice for each IDoc type no structure file
// describes and for each note the XML reader gave.
std::unique_ptr<TIDoc> ReadOtherFormat(TIDoc& set, const std::string& path) {
  TXmlReadInfo info;
  const TFileFormat format = DetectFileFormat(path);
  auto doc = ReadAny(set, format, path, path, info);
  for (const std::string& type : info.MissingTypes)
    Notices() << "varnel-cli: " << path << ": no loaded structure file describes " << type
              << ": its segments are shown by element names\n";
  for (const std::string& note : info.Unplaced) Notices() << "varnel-cli: " << path << ", " << note << "\n";
  return doc;
}

// Output defaults to flat and the input format to the detected one; --delimiter with non-flat
// output is refused before the read. Names are written in the internal code page of the definition
// set.
void RunFormatConvert(TDefinitions& defs, const TConvertOptions& options) {
  const TFileFormat to = options.To.empty() ? TFileFormat::Flat : FormatByName(options.To);
  std::optional<TTempFile> spool;
  std::string path = options.In;
  if (options.In == "-") {
    // Standard input is kept in a temporary file: the flat reader reads
    // ordinary files only, and the format is seen from the first bytes.
    spool.emplace("in");
    if (!SpoolStdin(spool->Path())) throw TCliError(std::string("Cannot read standard input: ") + std::strerror(errno));
    path = spool->Path();
  } else {
    CheckInputFile(path);
  }
  const std::string shown = options.In == "-" ? std::string("(standard input)") : options.In;
  const TFileFormat from = options.From.empty() ? DetectFileFormat(path) : FormatByName(options.From);
  if (!options.Delimiter.empty() && to != TFileFormat::Flat)
    throw TCliError("--delimiter applies to flat output only, not to " + std::string(FormatName(to)));
  TXmlReadInfo info;
  const std::unique_ptr<TIDoc> doc = Read(*defs.Set, from, path, shown, info);
  WriteConverted(*doc, to, options, shown, info, defs.Set->CodePage().Internal);
}

// Opens the file once; the format is detected from the open file, which the flat reader then reads
// again, and is passed back through format.
std::unique_ptr<TIDoc> ReadIDocInput(TIDoc& set, const std::string& path, TFileFormat& format, TXmlReadInfo& info) {
  platform::TInputFile file;
  OpenInputFile(path, file);
  format = DetectFileFormat(file);
  return Read(set, format, path, path, info, &file);
}

// Flat output is refused when the XML read left a reason against it; XML output needs a structure
// file for every IDoc type read.
void WriteConverted(TIDoc& doc, TFileFormat to, const TConvertOptions& options, const std::string& shownIn,
                    const TXmlReadInfo& info, uint32_t nameCodePage) {
  switch (to) {
    case TFileFormat::Flat:
      if (const std::string why = WhyNotFlat(info); !why.empty()) throw TCliError(shownIn + ": " + why);
      WriteFlat(doc, options, shownIn);
      break;
    case TFileFormat::Xml:
      if (!info.MissingTypes.empty())
        throw TCliError(shownIn + ": no loaded structure file describes " + info.MissingTypes.front() +
                        ", which IDoc-XML needs to name and nest its segments");
      WriteXml(doc, options);
      break;
    case TFileFormat::Json:
      WriteJson(doc, options, nameCodePage);
      break;
  }
}

}  // namespace varnel::cli
