#include "formatcmds.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>

#include "fileservices.h"
#include "inifile.h"
#include "sapfuncs.h"

namespace varnel::cli {

namespace {

const TDefinitionOptions* gOptions = nullptr;
std::optional<TIDocTypes> gTypes;

// A file in the temporary folder that is removed again.
class TTempFile {
 public:
  explicit TTempFile(const std::string& what) {
    std::string pattern = (std::filesystem::path(platform::TempFolder()) / ("varnel-" + what + "-XXXXXX")).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    fd_ = mkstemp(name.data());
    if (fd_ < 0) throw TCliError("Cannot create a temporary file in " + platform::TempFolder() + ": " + std::strerror(errno));
    path_ = name.data();
  }
  ~TTempFile() {
    if (fd_ >= 0) close(fd_);
    unlink(path_.c_str());
  }
  TTempFile(const TTempFile&) = delete;
  TTempFile& operator=(const TTempFile&) = delete;
  [[nodiscard]] const std::string& Path() const { return path_; }
  [[nodiscard]] int Fd() const { return fd_; }

 private:
  std::string path_;
  int fd_ = -1;
};

bool WriteAll(int fd, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Copies one file descriptor to another; false when a read or write failed.
bool Copy(int from, int to) {
  std::vector<char> buffer(size_t{1} << 20);
  for (;;) {
    const ssize_t n = read(from, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    if (!WriteAll(to, std::string_view(buffer.data(), static_cast<size_t>(n)))) return false;
  }
}

TFileFormat FormatByName(const std::string& name) {
  if (name == "flat") return TFileFormat::Flat;
  if (name == "xml") return TFileFormat::Xml;
  if (name == "json") return TFileFormat::Json;
  throw TCliError("Unknown format " + name + " (flat, xml or json)");
}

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

std::unique_ptr<TIDoc> Read(TIDoc& set, TFileFormat format, const std::string& path, const std::string& shown,
                            TXmlReadInfo& info) {
  switch (format) {
    case TFileFormat::Xml:
      try {
        return ReadIDocXml(set, LoadedTypes(), path, &info);
      } catch (const EVarnelError& e) {
        std::string what = e.what();
        if (shown != path && what.starts_with(path)) what = shown + what.substr(path.size());
        throw TCliError(what);
      }
    case TFileFormat::Json:
      return ReadJsonDocument(path, shown);
    default:
      try {
        return set.ReadIDocFile(path);
      } catch (const EVarnelError& e) {
        throw TCliError(shown + ": " + e.what());
      }
  }
}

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
    doc.SetUseDelimiter(!doc.Delimiter().empty());
  }
  if (options.Out != "-") {
    if (!doc.WriteIDocFile(options.Out)) throw TCliError("Cannot write file " + options.Out);
    return;
  }
  TTempFile temp("out");
  if (!doc.WriteIDocFile(temp.Path())) throw TCliError("Cannot write a temporary file " + temp.Path());
  const int fd = open(temp.Path().c_str(), O_RDONLY | O_CLOEXEC);
  const bool ok = fd >= 0 && Copy(fd, STDOUT_FILENO);
  if (fd >= 0) close(fd);
  if (!ok) throw TCliError(std::string("Cannot write to standard output: ") + std::strerror(errno));
}

void WriteXml(const TIDoc& doc, const TConvertOptions& options) {
  try {
    if (options.Out == "-") {
      std::fflush(stdout);
      WriteIDocXml(doc, LoadedTypes(), [](std::string_view bytes) { return WriteAll(STDOUT_FILENO, bytes); });
    } else {
      WriteIDocXml(doc, LoadedTypes(), options.Out);
    }
  } catch (const EVarnelError& e) {
    throw TCliError(options.In + ": " + e.what());
  }
}

void WriteJson(const TIDoc& doc, const TConvertOptions& options, uint32_t nameCodePage) {
  auto dump = [&](std::FILE* stream) {
    TOutput out(stream);
    TJsonDumper dumper(out, nameCodePage);
    dumper.Document(options.In, doc);
    dumper.End();
    return out.Finish();
  };
  if (options.Out == "-") {
    if (!dump(stdout)) throw TCliError(std::string("Cannot write to standard output: ") + std::strerror(errno));
    return;
  }
  // Written beside the target and renamed over it when complete.
  const std::string temp = options.Out + ".varnel-json";
  std::FILE* stream = std::fopen(temp.c_str(), "wb");
  if (stream == nullptr) throw TCliError("Cannot write file " + options.Out + ": " + std::strerror(errno));
  bool ok = dump(stream);
  ok = std::fclose(stream) == 0 && ok;
  if (!ok || std::rename(temp.c_str(), options.Out.c_str()) != 0) {
    std::remove(temp.c_str());
    throw TCliError("Cannot write file " + options.Out);
  }
}

}  // namespace

void UseStructureFilesOf(const TDefinitionOptions& options) {
  gOptions = &options;
  gTypes.reset();
}

const TIDocTypes& LoadedTypes() {
  if (gTypes) return *gTypes;
  gTypes.emplace();
  std::vector<std::string> files;
  if (gOptions != nullptr) files = gOptions->ParFiles;
  if (files.empty()) {
    const std::string settings =
        gOptions == nullptr || gOptions->Settings.empty() ? platform::SettingsFilePath() : gOptions->Settings;
    ReadStructureFileList(platform::TIniFile(settings), files);
  }
  for (const std::string& entry : files) {
    const std::string path = LocateStructureFile(entry);
    if (!path.empty()) gTypes->ParseFile(path);
  }
  return *gTypes;
}

std::unique_ptr<TIDoc> ReadOtherFormat(TIDoc& set, const std::string& path) {
  TXmlReadInfo info;
  const TFileFormat format = DetectFileFormat(path);
  auto doc = Read(set, format, path, path, info);
  for (const std::string& type : info.MissingTypes)
    std::fprintf(stderr, "varnel-cli: %s: no loaded structure file describes %s: its segments are shown by element names\n",
                 path.c_str(), type.c_str());
  for (const std::string& note : info.Unplaced) std::fprintf(stderr, "varnel-cli: %s, %s\n", path.c_str(), note.c_str());
  return doc;
}

void RunFormatConvert(TDefinitions& defs, const TConvertOptions& options) {
  const TFileFormat to = options.To.empty() ? TFileFormat::Flat : FormatByName(options.To);
  std::optional<TTempFile> spool;
  std::string path = options.In;
  if (options.In == "-") {
    // Standard input is kept in a temporary file: the flat reader reads
    // ordinary files only, and the format is seen from the first bytes.
    spool.emplace("in");
    if (!Copy(STDIN_FILENO, spool->Fd())) throw TCliError(std::string("Cannot read standard input: ") + std::strerror(errno));
    path = spool->Path();
  } else {
    CheckInputFile(path);
  }
  const std::string shown = options.In == "-" ? std::string("(standard input)") : options.In;
  const TFileFormat from = options.From.empty() ? DetectFileFormat(path) : FormatByName(options.From);
  // A flat file to a flat file says which delimiter, as convert always asked.
  if (options.To.empty() && options.From.empty() && options.Delimiter.empty() && from == TFileFormat::Flat)
    throw TCliError("--delimiter is required to convert a flat file to a flat file (see varnel-cli convert --help)");
  if (!options.Delimiter.empty() && to != TFileFormat::Flat)
    throw TCliError("--delimiter applies to flat output only, not to " + std::string(FormatName(to)));
  TXmlReadInfo info;
  const std::unique_ptr<TIDoc> doc = Read(*defs.Set, from, path, shown, info);
  switch (to) {
    case TFileFormat::Flat:
      if (const std::string why = WhyNotFlat(info); !why.empty()) throw TCliError(shown + ": " + why);
      WriteFlat(*doc, options, shown);
      break;
    case TFileFormat::Xml:
      if (!info.MissingTypes.empty())
        throw TCliError(shown + ": no loaded structure file describes " + info.MissingTypes.front() +
                        ", which IDoc-XML needs to name and nest its segments");
      WriteXml(*doc, options);
      break;
    case TFileFormat::Json:
      WriteJson(*doc, options, defs.Set->CodePage().Internal);
      break;
  }
}

}  // namespace varnel::cli
