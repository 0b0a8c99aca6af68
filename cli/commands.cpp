#include "commands.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <nlohmann/json.hpp>

#include "codepage.h"
#include "cpfuncs.h"
#include "definitionset.h"
#include "fileservices.h"
#include "filestreams.h"
#include "formatcmds.h"
#include "idocformats.h"
#include "inifile.h"
#include "parallel.h"
#include "sapfuncs.h"
#include "textout.h"
#include "utf8text.h"

namespace varnel::cli {

namespace {

using ordered_json = nlohmann::ordered_json;

uint32_t CheckedCodePage(int64_t number, const std::string& origin) {
  if (number != 0 && (number < 0 || number > 0xFFFF || !platform::IsValidCodePage(static_cast<uint32_t>(number)))) {
    throw TCliError("Code page " + std::to_string(number) + " (" + origin + ") is not available");
  }
  return static_cast<uint32_t>(number);
}

// Why `path`, which exists, is not an ordinary file; empty when it is one or
// does not exist.
std::string NotAFile(const std::string& path) {
  struct stat st {};
  if (path.empty() || stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return {};
  return S_ISDIR(st.st_mode) ? "it is a folder, not a file" : "it is not an ordinary file";
}

// A file that exists but cannot be opened for reading: the reason, else empty.
std::string Unreadable(const std::string& path) {
  platform::TInputFile file;
  return file.Open(path) || file.NotAFile() ? std::string() : file.Error();
}

// The text of a control record field as the tree's caption uses it.
std::string_view CaptionPart(const TIDocRecord& record, std::string_view fieldName) {
  const int32_t index = record.IndexOfField(fieldName);
  if (index < 0) Raise(msg::FieldNotFound, record.Name(), fieldName);
  return TrimControl(record.FieldValue(index));
}

// The caption of the record's node in the IDoc tree: the segment name, or for
// the control record "EDI_DC40 [basic type.message type(.extension)]".
std::string Caption(const TIDocRecord& record) {
  if (record.Name() != ControlRecordName) return record.Name();
  const std::string_view extension = CaptionPart(record, "CIMTYP");
  std::string caption = record.Name() + " [";
  caption.append(CaptionPart(record, "IDOCTYP"));
  caption += '.';
  caption.append(CaptionPart(record, "MESTYP"));
  if (!extension.empty()) {
    caption += '.';
    caption.append(extension);
  }
  caption += ']';
  return caption;
}

// The blanks that fill a record read from `doc` to its width.
int32_t RecordWidthPadding(const TIDocRecord& record, const TIDoc& doc) {
  const bool fileUtf8 = (doc.CodePage().External & 0xFFFF) == utf8::CodePage;
  return WidthPadding(record.IsDataRecord(), record.TotalLength(), record.RawText(), fileUtf8);
}

// Whether the records of a flat file are blank-filled to their width: the
// first record read from the file tells.
bool FillsWidth(const TIDoc& doc) {
  for (int32_t r = 0; r < doc.Count(); ++r) {
    const TIDocRecord& record = doc.Records(r);
    if (!record.HasRaw()) continue;
    return record.RawPadding() > 0 && record.RawPadding() == RecordWidthPadding(record, doc);
  }
  return false;
}

// The JSON of a record's name and fields up to each value, made once per
// definition: every record of a definition has the same names and widths.
struct TRecordShape {
  int32_t Count = -1;
  bool IsDataRecord = false;
  std::string Open;      // {"name":N,"data_record":B,"caption":
  std::string NameJson;  // the caption of a data record
  std::vector<std::string> FieldOpen;
};

class TShapeCache {
 public:
  explicit TShapeCache(TTextDecoder& decoder) : decoder_(decoder) {}

  const TRecordShape& For(const TIDocRecord& record) {
    // Records built field by field (IDoc-XML of an unknown type) differ under one name.
    if (!record.HasRaw()) {
      Build(scratch_, record);
      return scratch_;
    }
    TRecordShape& shape = shapes_[record.Name()];
    if (shape.Count != record.Count() || shape.IsDataRecord != record.IsDataRecord()) Build(shape, record);
    return shape;
  }

 private:
  void Build(TRecordShape& shape, const TIDocRecord& record) {
    shape.Count = record.Count();
    shape.IsDataRecord = record.IsDataRecord();
    shape.NameJson.clear();
    AppendJsonString(shape.NameJson, decoder_.Decode(record.Name()));
    shape.Open =
        "{\"name\":" + shape.NameJson + ",\"data_record\":" + (shape.IsDataRecord ? "true" : "false") + ",\"caption\":";
    shape.FieldOpen.clear();
    for (int32_t i = 0; i < shape.Count; ++i) {
      std::string open = i ? ",{\"name\":" : "{\"name\":";
      AppendJsonString(open, decoder_.Decode(record.FieldName(i)));
      open += ",\"index\":" + std::to_string(i) + ",\"kind\":" + std::to_string(int(record.FieldKind(i))) +
              ",\"length\":" + std::to_string(record.FieldLength(i)) +
              ",\"offset\":" + std::to_string(record.FieldOffset(i)) +
              ",\"decimals\":" + std::to_string(record.FieldDecimals(i)) + ",\"value\":";
      shape.FieldOpen.push_back(std::move(open));
    }
  }

  TTextDecoder& decoder_;
  std::unordered_map<std::string, TRecordShape> shapes_;
  TRecordShape scratch_;
};

void DumpJson(TIDoc& set, const std::vector<std::string>& files, TOutput& out) {
  TJsonDumper dumper(out, set.CodePage().Internal);
  for (const std::string& file : files) {
    const TInputDefinitions scope(set);
    const std::unique_ptr<TIDoc> doc = ReadDocument(set, file);
    dumper.Document(file, *doc);
  }
  dumper.End();
}

void DumpText(TIDoc& set, const std::vector<std::string>& files, TOutput& out) {
  TTextDecoder decoder(set.CodePage().Internal);
  for (const std::string& file : files) {
    const TInputDefinitions scope(set);
    const std::unique_ptr<TIDoc> doc = ReadDocument(set, file);
    TTextDecoder values(doc->CodePage().Internal);
    out.Raw(file);
    out.Raw("  (delimiter " + DelimiterName(doc->Delimiter()) + ", " + std::to_string(doc->Count()) + " records)\n");
    try {
      for (int32_t r = 0; r < doc->Count(); ++r) {
        const TIDocRecord& record = doc->Records(r);
        out.Raw("  ");
        out.Raw(values.Decode(Caption(record)));
        out.Raw('\n');
        size_t width = 0;
        for (int32_t i = 0; i < record.Count(); ++i) width = std::max(width, record.FieldName(i).size());
        for (int32_t i = 0; i < record.Count(); ++i) {
          const std::string& name = record.FieldName(i);
          const std::string_view value = record.FieldValue(i);
          out.Raw("    ");
          out.Raw(decoder.Decode(name));
          if (!value.empty()) {
            out.Raw(std::string(width - name.size() + 2, ' '));
            out.Raw(values.Decode(value));
          }
          out.Raw('\n');
        }
      }
    } catch (const EVarnelError& e) {
      throw TCliError(file + ": " + e.what());
    }
  }
}

void FinishOutput(TOutput& out) {
  if (!out.Finish()) throw TCliError(std::string("Cannot write to standard output: ") + std::strerror(errno));
}

}  // namespace

struct TJsonDumper::TShapes {
  explicit TShapes(uint32_t codePage) : decoder(codePage), shapes(decoder) {}
  TTextDecoder decoder;
  TShapeCache shapes;
};

TJsonDumper::TJsonDumper(TOutput& out, uint32_t nameCodePage, bool framed)
    : out_(out), shapes_(std::make_unique<TShapes>(nameCodePage)) {
  if (!framed) return;
  out_.Raw("{\"format\":");
  out_.JsonString(JsonFormatVersion);
  out_.Raw(",\"documents\":[");
}

TJsonDumper::~TJsonDumper() = default;

void TJsonDumper::Document(const std::string& file, const TIDoc& doc) {
  // A file found to be UTF-8 holds its values in UTF-8.
  TTextDecoder values(doc.CodePage().Internal);
  Header(file, doc);
  // Padding and line ends are told per record only where they differ from
  // the document's: records filled to their width or not, ending in the delimiter.
  const bool fillWidth = FillsWidth(doc);
  out_.Raw(fillWidth ? ",\"fill\":\"width\"" : ",\"fill\":\"none\"");
  try {
    RecordBytes(doc, fillWidth, values);
    Records(doc, values);
  } catch (const EVarnelError& e) {
    throw TCliError(file + ": " + e.what());
  }
  out_.Raw("]}");
}

void TJsonDumper::Header(const std::string& file, const TIDoc& doc) {
  out_.Raw(count_++ ? ",\n{\"file\":" : "\n{\"file\":");
  out_.JsonString(SanitizeUtf8(file));
  out_.Raw(",\"delimiter\":");
  out_.JsonString(doc.Delimiter());
  out_.Raw(",\"code_page\":{\"internal\":");
  out_.Integer(doc.CodePage().Internal);
  out_.Raw(",\"external\":");
  out_.Integer(doc.CodePage().External);
  out_.Raw("},\"leading\":");
  out_.JsonString(HexOf(doc.Leading()));
  out_.Raw(",\"trailing\":");
  out_.JsonString(HexOf(doc.Trailing()));
}

// One entry per record (before the records, so that a reader has it when a
// record closes); records with nothing beyond the document's ways get an
// empty entry.
void TJsonDumper::RecordBytes(const TIDoc& doc, bool fillWidth, TTextDecoder& values) {
  const TLineEnd lineEnd = LineEndOf(doc.Delimiter());
  out_.Raw(",\"record_bytes\":[");
  for (int32_t r = 0; r < doc.Count(); ++r) {
    const TIDocRecord& record = doc.Records(r);
    out_.Raw(r ? ",{" : "{");
    if (record.HasRaw()) {
      const TJsonRecordExtras extras = JsonRecordExtras(record, doc.CodePage());
      const char* comma = "";
      if (record.RawPadding() != (fillWidth ? RecordWidthPadding(record, doc) : 0)) {
        out_.Raw("\"padding\":");
        out_.Integer(record.RawPadding());
        comma = ",";
      }
      if (record.LineEnd() != lineEnd) {
        out_.Raw(comma);
        out_.Raw("\"line_end\":\"");
        out_.Raw(LineEndName(record.LineEnd()));
        out_.Raw('"');
        comma = ",";
      }
      if (extras.NeedsRaw) {
        out_.Raw(comma);
        out_.Raw("\"raw\":");
        out_.JsonString(HexOf(record.RawText()));
      } else if (!extras.Rest.empty()) {
        out_.Raw(comma);
        out_.Raw("\"rest\":");
        out_.JsonString(values.Decode(extras.Rest));
      }
    }
    out_.Raw('}');
  }
}

void TJsonDumper::Records(const TIDoc& doc, TTextDecoder& values) {
  out_.Raw("],\"records\":[");
  for (int32_t r = 0; r < doc.Count(); ++r) {
    const TIDocRecord& record = doc.Records(r);
    const TRecordShape& shape = shapes_->shapes.For(record);
    out_.Raw(r ? ",\n" : "\n");
    out_.Raw(shape.Open);
    if (record.Name() == ControlRecordName) {
      out_.JsonString(values.Decode(Caption(record)));
    } else {
      out_.Raw(shape.NameJson);
    }
    out_.Raw(",\"fields\":[");
    for (int32_t i = 0; i < shape.Count; ++i) {
      out_.Raw(shape.FieldOpen[i]);
      out_.JsonString(values.Decode(record.FieldValue(i)));
      out_.Raw('}');
    }
    out_.Raw("]}");
  }
}

void TJsonDumper::End() { out_.Raw("\n]}\n"); }

// An input file must exist and open; the model itself reads an unopenable
// file as an empty document, which a script would take for a real result.
void CheckInputFile(const std::string& path) {
  if (const std::string why = NotAFile(path); !why.empty()) throw TCliError("Cannot read " + path + ": " + why);
  if (!platform::FileExists(path)) throw TCliError("File not found: " + path);
  if (const std::string why = Unreadable(path); !why.empty()) throw TCliError("Cannot open file " + path + ": " + why);
}

void OpenInputFile(const std::string& path, platform::TInputFile& file) {
  if (file.Open(path)) return;
  // Told as the checks one by one tell it.
  CheckInputFile(path);
  throw TCliError("Cannot open file " + path + ": " + file.Error());
}

// Reads a file as the Read command does; the document keeps the file's own
// delimiter.
std::unique_ptr<TIDoc> ReadDocument(TIDoc& set, const std::string& path) {
  platform::TInputFile file;
  OpenInputFile(path, file);
  if (DetectFileFormat(file) != TFileFormat::Flat) return ReadOtherFormat(set, path);
  return ReadFlatDocument(set, path, nullptr, &file);
}

std::unique_ptr<TIDoc> ReadFlatDocument(TIDoc& set, const std::string& path, TRecordSink* counter,
                                        platform::TInputFile* file) {
  std::unique_ptr<TIDoc> doc;
  try {
    if (file) {
      doc = counter ? set.ReadIDocFile(*file, *counter, false) : set.ReadIDocFile(*file);
    } else {
      doc = counter ? set.ReadIDocFile(path, *counter, false) : set.ReadIDocFile(path);
    }
  } catch (const EVarnelError& e) {
    throw TCliError(path + ": " + e.what());
  }
  NoticeUnlikeIDoc(path, *doc);
  return doc;
}

void NoticeUnlikeIDoc(const std::string& shown, const TIDoc& doc) {
  if (doc.LacksControlRecord()) Notices() << "varnel-cli: " << shown << ": " << NoControlRecordNotice << "\n";
  NoticeCutShort(shown, doc);
}

void NoticeCutShort(const std::string& shown, const TIDoc& doc) {
  if (const std::string notice = CutShortNotice(doc); !notice.empty())
    Notices() << "varnel-cli: " << shown << ": " << notice << "\n";
}

void RequireIDoc(const std::string& shown, const TIDoc& doc) {
  if (doc.Count() == 0) throw TCliError(shown + ": not an IDoc file: no records");
  if (doc.LacksControlRecord() || doc.Records(0).Name() != ControlRecordName)
    throw TCliError(shown + ": not an IDoc file: no control record at the start");
}

std::unique_ptr<TIDoc> ReadIDocInput(TIDoc& set, const std::string& path) {
  TFileFormat format = TFileFormat::Flat;
  TXmlReadInfo info;
  return ReadIDocInput(set, path, format, info);
}

TDefinitions LoadDefinitions(const TDefinitionOptions& options) {
  std::string settingsPath = platform::SettingsFilePath();
  if (!options.Settings.empty()) {
    if (const std::string why = NotAFile(options.Settings); !why.empty())
      throw TCliError("Cannot read settings file " + options.Settings + ": " + why);
    if (!platform::FileExists(options.Settings)) throw TCliError("Settings file not found: " + options.Settings);
    // The model reads a settings file it cannot open as empty; one named on
    // purpose must be read.
    if (const std::string why = Unreadable(options.Settings); !why.empty())
      throw TCliError("Cannot open settings file " + options.Settings + ": " + why);
    settingsPath = options.Settings;
  }
  for (const std::string& par : options.ParFiles) {
    if (LocateStructureFile(par).empty()) {
      if (const std::string why = NotAFile(par); !why.empty())
        throw TCliError("Cannot read structure file " + par + ": " + why);
      throw TCliError("Structure file not found: " + par);
    }
  }
  const platform::TIniFile ini(settingsPath);
  TDefinitions defs;
  TDefinitionSetHooks hooks;
  hooks.SetIndicator = [&defs](const std::string& caption, const std::string&) { defs.Indicator = caption; };
  // A structure file named with --par is meant to be one: the command does not
  // go on without its definitions. Files of the settings' list are only told.
  hooks.NoDefinitions = [named = !options.ParFiles.empty()](const std::string& path) {
    if (named) throw TCliError(path + ": not a structure file: no segment or control record definition found in it");
    Notices() << "varnel-cli: " << path << ": no segment or control record definition found in this structure file\n";
  };
  if (options.ParFiles.empty()) {
    BuildDefinitionSet(defs.Set, ini, hooks);
  } else {
    BuildDefinitionSet(defs.Set, ini, options.ParFiles, hooks);
  }
  TCodePage& codePage = defs.Set->CodePage();
  codePage.Internal = options.InternalCodePage
                          ? CheckedCodePage(*options.InternalCodePage, "--internal-cp")
                          : CheckedCodePage(codePage.Internal, "CodePage.Input in " + settingsPath);
  codePage.External = options.ExternalCodePage
                          ? CheckedCodePage(*options.ExternalCodePage, "--external-cp")
                          : CheckedCodePage(codePage.External, "CodePage.Output in " + settingsPath);
  return defs;
}

void RunDump(TDefinitions& defs, const std::vector<std::string>& files, bool asText, int jobs) {
  // Every file is checked before the first line is written.
  CheckEach(files, jobs, CheckInputFile);
  TOutput out(stdout);
  if (jobs > 1 && files.size() > 1) {
    // Each file's JSON is a part of the list, made by a dumper of its own.
    if (!asText) TJsonDumper(out, defs.Set->CodePage().Internal);
    FinishOutput(out);
    RunInOrder(files.size(), jobs, defs, [&](size_t index, TOutput& fileOut, TDefinitions& own) {
      if (asText) return DumpText(*own.Set, {files[index]}, fileOut);
      TJsonDumper dumper(fileOut, own.Set->CodePage().Internal, false);
      dumper.SetDocumentIndex(static_cast<int64_t>(index));
      dumper.Document(files[index], *ReadDocument(*own.Set, files[index]));
    });
    if (!asText) TJsonDumper(out, defs.Set->CodePage().Internal, false).End();
  } else if (asText) {
    DumpText(*defs.Set, files, out);
  } else {
    DumpJson(*defs.Set, files, out);
  }
  FinishOutput(out);
}

void RunDefs(TDefinitions& defs) {
  TTextDecoder decoder(defs.Set->CodePage().Internal);
  auto text = [&decoder](std::string_view s) { return std::string(decoder.Decode(s)); };
  ordered_json definitions = ordered_json::array();
  for (int32_t r = 0; r < defs.Set->Count(); ++r) {
    const TIDocRecord& def = defs.Set->Records(r);
    ordered_json fields = ordered_json::array();
    for (int32_t i = 0; i < def.Count(); ++i) {
      const TIDocField& field = def.Fields(i);
      fields.push_back({{"name", text(field.Name())},
                        {"offset", field.Offset()},
                        {"length", field.Length()},
                        {"kind", int(field.Kind())},
                        {"decimals", field.Decimals()},
                        {"description", text(field.Description())}});
    }
    definitions.push_back(
        {{"name", text(def.Name())}, {"data_record", def.IsDataRecord()}, {"fields", std::move(fields)}});
  }
  const ordered_json result = {{"indicator", defs.Indicator}, {"definitions", std::move(definitions)}};
  TOutput out(stdout);
  out.Raw(result.dump(2, ' ', false, ordered_json::error_handler_t::replace));
  out.Raw('\n');
  FinishOutput(out);
}

std::string DelimiterByName(const std::string& name) {
  static const std::pair<const char*, const char*> kDelimiters[] = {
      {"none", ""}, {"cr", "\r"}, {"lf", "\n"}, {"crlf", "\r\n"}, {"lfcr", "\n\r"}};
  for (const auto& [key, text] : kDelimiters) {
    if (name == key) return text;
  }
  throw TCliError("Unknown delimiter " + name + " (none, cr, lf, crlf or lfcr)");
}

void RunConvert(TDefinitions& defs, const std::string& inFile, const std::string& outFile,
                const std::string& delimiterName) {
  // Every record is written back as it was read; only its delimiter changes,
  // and in the file's own code page.
  const std::unique_ptr<TIDoc> doc = ReadIDocInput(*defs.Set, inFile);
  const std::string delimiter = delimiterName.empty() ? doc->Delimiter() : DelimiterByName(delimiterName);
  doc->SetDelimiter(delimiter);
  doc->SetUseDelimiter(!delimiter.empty());
  if (delimiter.empty()) {
    // Without delimiters a record is known only by its width: text beyond it
    // would shift every later record.
    if (const TRecordWidthError error = doc->FirstRecordBeyondWidth(); error.Record >= 0) {
      throw TCliError(inFile + ": record " + std::to_string(error.Record + 1) + " (" +
                      doc->Records(error.Record).Name() + ") holds text beyond position " +
                      std::to_string(error.Width) +
                      ", which a file without delimiters cannot keep; choose a delimiter");
    }
  }
  if (!doc->WriteIDocFile(outFile)) throw TCliError("Cannot write file " + outFile);
}

namespace {

// The segments of a document in order of first appearance with their counts,
// and its number of IDocs. A file of random bytes gives every record a name of
// its own, so nothing here copies names: they are views of the records' and
// definitions' names.
struct TSegmentCounts {
  std::vector<std::pair<const std::string*, int64_t>> Segments;
  int64_t IDocs = 0;
  int64_t Records = 0;
};

// Counts the records it takes as a file is read, so that no document of the
// whole file is kept: the names it keeps live in the read's definitions and
// in the document returned.
class TSegmentCounter : public TRecordSink {
 public:
  void Begin(const TIDoc& /*doc*/) override {
    counts_ = {};
    segmentIndex_.clear();
    byAddress_.fill({});
  }
  void Take(const TIDocRecord& record, int64_t /*index*/) override { Count(record.Name()); }

  void Count(const std::string& name) {
    ++counts_.Records;
    if (name == ControlRecordName) ++counts_.IDocs;
    // Records of one definition share their name's storage: most are counted
    // by its address, without hashing the name.
    auto& known = byAddress_[(reinterpret_cast<uintptr_t>(&name) >> 4) % byAddress_.size()];
    if (known.first != &name) {
      const auto [it, added] = segmentIndex_.try_emplace(name, counts_.Segments.size());
      if (added) counts_.Segments.emplace_back(&name, 0);
      known = {&name, it->second};
    }
    ++counts_.Segments[known.second].second;
  }
  [[nodiscard]] const TSegmentCounts& Counts() const { return counts_; }

 private:
  TSegmentCounts counts_;
  std::unordered_map<std::string_view, size_t> segmentIndex_;
  std::array<std::pair<const std::string*, size_t>, 256> byAddress_{};
};

// Names that decode alike share a key: its place is the first one's, its
// count the last one's, as assigning by key gave them. -1 for a segment that
// is not the first of its key.
std::vector<int64_t> CountsByKey(const TSegmentCounts& counts, TTextDecoder& decoder) {
  const auto& segments = counts.Segments;
  std::vector<int64_t> keyCount(segments.size(), -1);
  std::unordered_multimap<size_t, size_t> keyAt;  // hash of the UTF-8 key -> segment
  std::string utf8;
  for (size_t i = 0; i < segments.size(); ++i) {
    utf8 = decoder.Decode(*segments[i].first);
    const size_t hash = std::hash<std::string_view>{}(utf8);
    size_t first = i;
    for (auto [at, last] = keyAt.equal_range(hash); at != last; ++at) {
      if (decoder.Decode(*segments[at->second].first) == utf8) {
        first = at->second;
        break;
      }
    }
    if (first == i) keyAt.emplace(hash, i);
    keyCount[first] = segments[i].second;
  }
  return keyCount;
}

// The definitions the set made up for names that no definition matched, from
// `builtCount` on. Records of a made-up definition mostly share its name's
// storage: known by address, else by text.
class TAutoDefined {
 public:
  TAutoDefined(const TIDoc& set, int32_t builtCount) {
    for (int32_t d = builtCount; d < set.Count(); ++d) {
      const std::string& name = set.RecordName(d);
      names_.push_back(name);
      at_.insert(&name);
    }
    std::sort(names_.begin(), names_.end());
  }
  [[nodiscard]] bool Contains(const std::string* name) const {
    return at_.count(name) > 0 || std::binary_search(names_.begin(), names_.end(), *name);
  }

 private:
  std::vector<std::string_view> names_;
  std::unordered_set<const std::string*> at_;
};

void StatsOf(TIDoc& set, const std::string& file, int32_t builtCount, TTextDecoder& decoder, TOutput& out);

// The stats of one file as one line of JSON, written as it is made.
void WriteStats(TOutput& out, const std::string& file, const TIDoc& doc, const TSegmentCounts& counts,
                const TAutoDefined& autoDefined, TTextDecoder& decoder) {
  // A text as the JSON library writes it, keys too.
  auto json = [](std::string_view text) {
    return ordered_json(std::string(text)).dump(-1, ' ', false, ordered_json::error_handler_t::replace);
  };
  const std::vector<int64_t> keyCount = CountsByKey(counts, decoder);
  out.Raw("{\"file\":" + json(SanitizeUtf8(file)));
  out.Raw(",\"bytes\":" + std::to_string(std::filesystem::file_size(file)));
  out.Raw(",\"delimiter\":" + json(doc.Delimiter()));
  out.Raw(",\"idocs\":" + std::to_string(counts.IDocs));
  out.Raw(",\"records\":" + std::to_string(counts.Records));
  out.Raw(",\"segments\":{");
  bool firstOut = true;
  for (size_t i = 0; i < counts.Segments.size(); ++i) {
    if (keyCount[i] < 0) continue;
    if (!firstOut) out.Raw(',');
    firstOut = false;
    // Decoded text is UTF-8, which this writer escapes as the library does.
    out.JsonString(decoder.Decode(*counts.Segments[i].first));
    out.Raw(':');
    out.Integer(keyCount[i]);
  }
  out.Raw("},\"auto_defined\":[");
  firstOut = true;
  for (const auto& [name, count] : counts.Segments) {
    if (!autoDefined.Contains(name)) continue;
    if (!firstOut) out.Raw(',');
    firstOut = false;
    out.JsonString(decoder.Decode(*name));
  }
  // Multi-byte UTF-8 and nothing that is not UTF-8: the file wants the IDoc
  // code page UTF-8 (65001).
  out.Raw(std::string("],\"utf8\":") + (doc.LooksLikeUtf8() ? "true" : "false") + "}\n");
}

}  // namespace

void RunStats(TDefinitions& defs, const std::vector<std::string>& files, int jobs) {
  CheckEach(files, jobs, CheckInputFile);
  // Definitions from here on were made up for names that no definition matched
  // (the same count in every worker's set, loaded alike; each file's are dropped after it).
  const int32_t builtCount = defs.Set->Count();
  if (jobs > 1 && files.size() > 1) {
    RunInOrder(files.size(), jobs, defs, [&](size_t index, TOutput& out, TDefinitions& own) {
      TTextDecoder decoder(own.Set->CodePage().Internal);
      StatsOf(*own.Set, files[index], builtCount, decoder, out);
    });
    return;
  }
  TTextDecoder decoder(defs.Set->CodePage().Internal);
  TOutput out(stdout);
  for (const std::string& file : files) StatsOf(*defs.Set, file, builtCount, decoder, out);
  FinishOutput(out);
}

namespace {

void StatsOf(TIDoc& set, const std::string& file, int32_t builtCount, TTextDecoder& decoder, TOutput& out) {
  {
    const TInputDefinitions scope(set);
    // A flat file is counted as it is read; nothing of its records is kept.
    TSegmentCounter counter;
    std::unique_ptr<TIDoc> doc;
    platform::TInputFile input;
    OpenInputFile(file, input);
    if (DetectFileFormat(input) == TFileFormat::Flat) {
      doc = ReadFlatDocument(set, file, &counter, &input);
    } else {
      doc = ReadOtherFormat(set, file);
      counter.Begin(*doc);
      for (int32_t r = 0; r < doc->Count(); ++r) counter.Count(doc->Records(r).Name());
    }
    WriteStats(out, file, *doc, counter.Counts(), TAutoDefined(set, builtCount), decoder);
  }
}

}  // namespace

void RunCodePages() {
  std::vector<TCodePageEntry> list;
  FillCodePageList(list);
  TOutput out(stdout);
  for (const TCodePageEntry& entry : list) {
    out.Raw(entry.Text);
    out.Raw('\n');
  }
  FinishOutput(out);
}

}  // namespace varnel::cli
