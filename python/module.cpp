// The `varnel` Python module: IDoc files read by the same core and with the
// same definitions, values and findings as varnel-cli, as records with their
// hierarchy and as one table per segment type. Files are read with the GIL
// released; Python objects are made afterwards, column by column.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <limits>
#include <mutex>
#include <sstream>
#include <unordered_map>

#ifdef __linux__
#include <sys/mman.h>
#endif

#include "commands.h"
#include "fileservices.h"
#include "filestreams.h"
#include "formatcmds.h"
#include "hierarchy.h"
#include "idocformats.h"
#include "inifile.h"
#include "parallel.h"
#include "structurecmds.h"
#include "textout.h"

namespace py = pybind11;

namespace varnel::python {

using cli::TDefinitionOptions;
using cli::TDefinitions;
using cli::TTextDecoder;

namespace {

PyObject* gError = nullptr;

// The header fields of a data record, by their place in its layout.
constexpr int32_t kSegnumField = 3, kPsgnumField = 4, kHlevelField = 5, kHeaderFields = 6;
// Header fields that the key columns of a table stand for.
bool IsKeyField(std::string_view name) {
  return name == "SEGNAM" || name == "DOCNUM" || name == "SEGNUM" || name == "PSGNUM" || name == "HLEVEL";
}

// IDoc-XML and JSON are read with the types of a global the CLI sets; one
// reader at a time uses it.
std::mutex gOtherFormats;
const TDefinitionOptions kNoOptions;

// A read file with what the records and tables need of it: the hierarchy, the
// IDoc type of each IDoc, the table key of each record.
struct TDocData {
  std::string file;
  std::unique_ptr<TIDoc> doc;
  std::shared_ptr<const TIDocTypes> types;
  uint32_t nameCodePage = 0;
  THierarchy hierarchy;
  std::vector<std::string_view> texts;   // per record: the text the hierarchy read
  std::vector<std::string_view> keys;    // per record: segment type, else its name
  std::vector<std::string_view> stypes;  // per record: segment type, empty when unknown
  std::vector<int32_t> idocOf;           // per record
  std::deque<std::string> made;          // texts of records built field by field
  // Python objects made on demand, with the GIL held.
  std::unique_ptr<TTextDecoder> values;
  std::unique_ptr<TTextDecoder> names;
  std::unordered_map<const std::string*, py::tuple> fieldNames;
  std::shared_ptr<class TStrings> strings;
};

std::string_view StableName(const TIDocRecord& record) {
  return record.IsDataRecord() ? std::string_view(record.Name()) : ControlRecordName;
}

// Hierarchy, types and keys of a document just read (no Python objects).
void Arrange(TDocData& data) {
  const TIDoc& doc = *data.doc;
  const auto count = static_cast<size_t>(doc.Count());
  std::vector<TRecordText> records(count);
  data.texts.resize(count);
  for (size_t r = 0; r < count; ++r) {
    const TIDocRecord& record = doc.Records(static_cast<int32_t>(r));
    std::string_view text = record.SourceText();
    if (text.empty() && record.Count() > 0) {
      std::string& own = data.made.emplace_back();
      record.AppendPaddedFields(own);
      text = own;
    }
    data.texts[r] = text;
    records[r] = {StableName(record), text};
  }
  data.hierarchy = BuildHierarchy(records, *data.types);
  data.keys.resize(count);
  data.stypes.resize(count);
  data.idocOf.assign(count, -1);
  const TIDocType* type = nullptr;
  int32_t idoc = -1;
  size_t nextStart = 0;
  for (size_t r = 0; r < count; ++r) {
    if (nextStart < data.hierarchy.IDocStart.size() && data.hierarchy.IDocStart[nextStart] == r) {
      ++idoc;
      ++nextStart;
      type = nullptr;
      if (records[r].Name == ControlRecordName) {
        using namespace controlrecord;
        const std::string_view idoctyp = FieldAt(records[r].Text, IdoctypPos, IdoctypLen);
        type = data.types->Find(idoctyp, FieldAt(records[r].Text, CimtypPos, CimtypLen));
        // An extension of another basic type is not this IDoc's type (as the hierarchy has it).
        if (type && type->BasicType != idoctyp) type = nullptr;
      }
    }
    data.idocOf[r] = idoc;
    if (records[r].Name == ControlRecordName) {
      data.keys[r] = ControlRecordName;
      continue;
    }
    std::string_view segnam = FieldAt(records[r].Text, datarecord::SegnamPos, datarecord::SegnamLen);
    if (segnam.empty()) segnam = records[r].Name;
    const int32_t segment = type ? type->FindSegment(segnam) : -1;
    if (segment >= 0) data.stypes[r] = type->Segments[static_cast<size_t>(segment)].SegmentType;
    data.keys[r] = segment >= 0 ? data.stypes[r] : records[r].Name;
  }
}

[[noreturn]] void Raise(const std::string& message) {
  PyErr_SetString(gError, cli::OneLine(message).c_str());
  throw py::error_already_set();
}

// The definitions and types of one set of structure files; reads files
// against them, one read at a time (a read adds generic definitions to the
// set, dropped again after it: each file is read against the set as loaded).
class TReader {
 public:
  TReader(std::vector<std::string> par, std::optional<int64_t> codePage) {
    options_.ParFiles = std::move(par);
    options_.ExternalCodePage = codePage;
    defs_ = cli::LoadDefinitions(options_);
    types_ = std::make_shared<TIDocTypes>(cli::LoadTypes(options_));
  }

  [[nodiscard]] const TDefinitionOptions& Options() const { return options_; }
  [[nodiscard]] const TIDocTypes& Types() const { return *types_; }
  [[nodiscard]] TIDoc& Set() { return *defs_.Set; }
  std::mutex& Lock() { return lock_; }

  // Reads `path` as varnel-cli dump does; `shown` names the file in the result
  // and in messages. Call with the GIL released and Lock() held.
  std::shared_ptr<TDocData> Read(const std::string& path, const std::string& shown) {
    const cli::TInputDefinitions scope(*defs_.Set);
    auto data = std::make_shared<TDocData>();
    data->file = shown;
    data->types = types_;
    data->nameCodePage = defs_.Set->CodePage().Internal;
    if (DetectFileFormat(path) == TFileFormat::Flat) {
      data->doc = cli::ReadDocument(*defs_.Set, path);
    } else {
      const std::lock_guard other(gOtherFormats);
      cli::UseStructureFilesOf(options_);
      try {
        data->doc = cli::ReadDocument(*defs_.Set, path);
      } catch (...) {
        cli::UseStructureFilesOf(kNoOptions);
        throw;
      }
      cli::UseStructureFilesOf(kNoOptions);
    }
    Arrange(*data);
    return data;
  }

 private:
  TDefinitionOptions options_;
  TDefinitions defs_;
  std::shared_ptr<TIDocTypes> types_;
  std::mutex lock_;
};

// Runs `read` with the GIL released; core and CLI errors become varnel.Error,
// notes on the way (a file that is no IDoc) Python warnings.
template <typename F>
auto Released(F&& read) {
  std::string message;
  std::ostringstream notes;
  bool failed = false;
  decltype(read()) result{};
  {
    py::gil_scoped_release release;
    try {
      const cli::TNoticeCapture capture(notes);
      result = read();
    } catch (const std::exception& e) {
      failed = true;
      message = e.what();
    }
  }
  std::string line;
  std::istringstream lines(notes.str());
  while (std::getline(lines, line)) {
    if (line.rfind("varnel-cli: ", 0) == 0) line.erase(0, 12);
    if (PyErr_WarnEx(PyExc_UserWarning, line.c_str(), 1) < 0) throw py::error_already_set();
  }
  if (failed) Raise(message);
  return result;
}

py::str Utf8(std::string_view text) {
  PyObject* s = PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace");
  if (!s) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(s);
}

// A Python str of UTF-8 text; ASCII is copied as it is.
py::str Text(std::string_view utf8) {
  const bool ascii =
      std::all_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (!ascii) return Utf8(utf8);
  PyObject* s = PyUnicode_New(static_cast<Py_ssize_t>(utf8.size()), 127);
  if (!s) throw py::error_already_set();
  std::memcpy(PyUnicode_DATA(s), utf8.data(), utf8.size());
  return py::reinterpret_steal<py::str>(s);
}

// Whether `a` and `b` hold the same bytes; short values (most of them) are
// compared a word at a time, without a call.
inline bool SameBytes(std::string_view a, std::string_view b) {
  const size_t n = a.size();
  if (n != b.size()) return false;
  if (n > 16) return std::memcmp(a.data(), b.data(), n) == 0;
  const auto word = [](const char* p) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
  };
  if (n >= 8)
    return word(a.data()) == word(b.data()) && word(a.data() + n - 8) == word(b.data() + n - 8);
  for (size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return false;
  return true;
}

// Python strings for values, repeated values shared (by their text as read,
// which lives as long as the document).
class TStrings {
 public:
  explicit TStrings(TTextDecoder& decoder) : decoder_(decoder), empty_(Utf8("")) {}
  PyObject* Get(std::string_view raw) {
    if (raw.empty()) return New(empty_.ptr());
    if (lastObject_ && SameBytes(raw, last_)) return New(lastObject_);
    auto it = seen_.find(raw);
    PyObject* object;
    if (it != seen_.end()) {
      object = it->second.ptr();
    } else {
      py::str made = Text(decoder_.Decode(raw));
      object = made.ptr();
      if (seen_.size() < 8192) seen_.emplace(raw, std::move(made));
      else {
        last_ = raw;
        lastObject_ = nullptr;
        return made.release().ptr();
      }
    }
    last_ = raw;
    lastObject_ = object;
    return New(object);
  }
  void Reset() {
    seen_.clear();
    last_ = {};
    lastObject_ = nullptr;
  }

 private:
  static PyObject* New(PyObject* o) {
    Py_INCREF(o);
    return o;
  }
  TTextDecoder& decoder_;
  py::str empty_;
  std::unordered_map<std::string_view, py::str> seen_;
  std::string_view last_;
  PyObject* lastObject_ = nullptr;
};

// ---------------------------------------------------------------- records

class TRecordView {
 public:
  TRecordView(std::shared_ptr<TDocData> data, int32_t index) : data_(std::move(data)), index_(index) {}

  [[nodiscard]] const TIDocRecord& Record() const { return data_->doc->Records(index_); }
  [[nodiscard]] int32_t Index() const { return index_; }
  [[nodiscard]] py::str Name() const { return Utf8(data_->names->Decode(Record().Name())); }
  [[nodiscard]] py::object Type() const {
    const std::string_view type = data_->stypes[static_cast<size_t>(index_)];
    if (type.empty()) return py::none();
    return Utf8(data_->names->Decode(type));
  }
  [[nodiscard]] py::object Header(int32_t field) const {
    const TIDocRecord& record = Record();
    if (!record.IsDataRecord() || record.Count() < kHeaderFields) return py::none();
    return Utf8(data_->values->Decode(record.FieldValue(field)));
  }
  [[nodiscard]] py::dict Fields() {
    if (fields_) return *fields_;
    const TIDocRecord& record = Record();
    const int32_t count = record.Count();
    const py::tuple& keys = NamesOf(record);
    // Sized once: a record has about a hundred fields.
    auto fields = py::reinterpret_steal<py::dict>(_PyDict_NewPresized(count));
    if (!fields) throw py::error_already_set();
    for (int32_t i = 0; i < count; ++i) {
      PyObject* value = data_->strings->Get(record.FieldValue(i));
      const int failed = PyDict_SetItem(fields.ptr(), PyTuple_GET_ITEM(keys.ptr(), i), value);
      Py_DECREF(value);
      if (failed) throw py::error_already_set();
    }
    fields_ = fields;
    return *fields_;
  }
  [[nodiscard]] py::object Parent() const {
    const int32_t parent = data_->hierarchy.Parent[static_cast<size_t>(index_)];
    if (parent < 0) return py::none();
    return py::cast(TRecordView(data_, parent));
  }
  [[nodiscard]] py::list Children() const {
    py::list children;
    const auto& parents = data_->hierarchy.Parent;
    for (size_t r = static_cast<size_t>(index_) + 1; r < parents.size(); ++r) {
      if (data_->idocOf[r] != data_->idocOf[static_cast<size_t>(index_)]) break;
      if (parents[r] == index_) children.append(TRecordView(data_, static_cast<int32_t>(r)));
    }
    return children;
  }
  [[nodiscard]] bool Equals(const TRecordView& other) const {
    return data_ == other.data_ && index_ == other.index_;
  }
  [[nodiscard]] size_t Hash() const { return std::hash<const void*>{}(data_.get()) ^ static_cast<size_t>(index_); }

 private:
  // The decoded field names of the record's layout, made once per layout.
  py::tuple& NamesOf(const TIDocRecord& record) {
    const std::string* first = record.Count() > 0 ? &record.FieldName(0) : nullptr;
    auto it = data_->fieldNames.find(first);
    if (it != data_->fieldNames.end() && static_cast<int32_t>(it->second.size()) == record.Count()) return it->second;
    py::tuple names(record.Count());
    for (int32_t i = 0; i < record.Count(); ++i)
      PyTuple_SET_ITEM(names.ptr(), i, Utf8(data_->names->Decode(record.FieldName(i))).release().ptr());
    return data_->fieldNames[first] = names;
  }

  std::shared_ptr<TDocData> data_;
  int32_t index_;
  std::optional<py::dict> fields_;
};

struct TIDocView {
  py::object control = py::none();
  py::list records;
  std::string docnum, idoctyp, cimtyp;
};

struct TDocumentView {
  std::string file;
  std::string delimiter;
  py::list idocs;
};

TDocumentView MakeDocument(const std::shared_ptr<TDocData>& data) {
  data->values = std::make_unique<TTextDecoder>(data->doc->CodePage().Internal);
  data->names = std::make_unique<TTextDecoder>(data->nameCodePage);
  data->strings = std::make_shared<TStrings>(*data->values);
  TDocumentView document;
  document.file = data->file;
  document.delimiter = data->doc->Delimiter();
  const auto& starts = data->hierarchy.IDocStart;
  const auto count = static_cast<uint32_t>(data->doc->Count());
  for (size_t i = 0; i < starts.size(); ++i) {
    const uint32_t end = i + 1 < starts.size() ? starts[i + 1] : count;
    TIDocView idoc;
    for (uint32_t r = starts[i]; r < end; ++r) {
      TRecordView view(data, static_cast<int32_t>(r));
      if (r == starts[i] && data->keys[r] == ControlRecordName) {
        using namespace controlrecord;
        const std::string_view text = data->texts[r];
        idoc.docnum = data->values->Decode(FieldAt(text, DocnumPos, DocnumLen));
        idoc.idoctyp = data->values->Decode(FieldAt(text, IdoctypPos, IdoctypLen));
        idoc.cimtyp = data->values->Decode(FieldAt(text, CimtypPos, CimtypLen));
        idoc.control = py::cast(std::move(view));
      } else {
        idoc.records.append(std::move(view));
      }
    }
    document.idocs.append(std::move(idoc));
  }
  return document;
}

// ---------------------------------------------------------------- tables

enum class TColumnKind { Text, Integer, Decimal, Date, Time };

struct TColumnSpec {
  std::string name;
  TColumnKind kind = TColumnKind::Text;
};

TColumnKind KindOf(TIDocFieldKind kind) {
  switch (kind) {
    case fkInteger:
      return TColumnKind::Integer;
    case fkDecimal:
      return TColumnKind::Decimal;
    case fkDate:
      return TColumnKind::Date;
    case fkTime:
      return TColumnKind::Time;
    default:
      return TColumnKind::Text;
  }
}

constexpr std::string_view kControlKey = ControlRecordName;

// The segment type `name` stands for in the loaded types (a definition name,
// a name without version, a segment type), else `name` itself.
std::string SegmentKey(const TIDocTypes& types, const std::string& name) {
  if (name == kControlKey) return name;
  for (int32_t t = 0; t < types.Count(); ++t) {
    const TIDocType& type = types.Types(t);
    if (const int32_t s = type.FindSegment(name); s >= 0) return type.Segments[static_cast<size_t>(s)].SegmentType;
  }
  return name;
}

// The columns of the table of segment type `key`, known before any file is
// read: keys, the segment types above it in the first loaded IDoc type that
// has it, then the fields of its definition.
std::vector<TColumnSpec> ColumnsOf(TReader& reader, const std::string& key) {
  std::vector<TColumnSpec> columns{{"file"}, {"docnum"}};
  std::string definition = key;
  if (key != kControlKey) {
    for (const char* name : {"segnum", "psgnum", "hlevel", "parent_segnum"})
      columns.push_back({name, TColumnKind::Integer});
    const TIDocTypes& types = reader.Types();
    for (int32_t t = 0; t < types.Count(); ++t) {
      const TIDocType& type = types.Types(t);
      int32_t s = type.FindSegment(key);
      if (s < 0) continue;
      definition = type.Segments[static_cast<size_t>(s)].Definition;
      std::vector<std::string> above;
      for (s = type.Segments[static_cast<size_t>(s)].Parent; s >= 0; s = type.Segments[static_cast<size_t>(s)].Parent)
        above.push_back(type.Segments[static_cast<size_t>(s)].SegmentType);
      for (auto it = above.rbegin(); it != above.rend(); ++it) columns.push_back({"segnum_" + *it, TColumnKind::Integer});
      break;
    }
  }
  const bool autoDefine = reader.Set().AutoDefine();
  reader.Set().SetAutoDefine(false);
  try {
    const TIDocRecord& def = reader.Set().FindDefinition(definition);
    TTextDecoder names(reader.Set().CodePage().Internal);
    for (int32_t i = 0; i < def.Count(); ++i) {
      const std::string& name = def.FieldName(i);
      if (key != kControlKey && i < kHeaderFields && IsKeyField(name)) continue;
      columns.push_back({std::string(names.Decode(name)), KindOf(def.FieldKind(i))});
    }
  } catch (const EVarnelError&) {
    // No definition: its records' fields are added as they are met.
  }
  reader.Set().SetAutoDefine(autoDefine);
  return columns;
}

// The rows of one table: records of the document, and where each column's
// value is in them.
struct TTable {
  std::vector<TColumnSpec> columns;
  std::unordered_map<std::string, int32_t> byName;
  std::vector<int32_t> rows;  // record indexes
  int32_t firstField = 0;     // first field column
  // Per record shape (first field name's storage and count): the field of
  // each column (-1 for none; columns added later have none either).
  std::unordered_map<const std::string*, const std::vector<int32_t>*> shapes;
  std::deque<std::vector<int32_t>> shapeStore;
  std::vector<const std::vector<int32_t>*> shapeOf;  // per row
};

// Builds the tables of a document (only `only` when given); no Python objects.
std::deque<std::pair<std::string, TTable>> Tabulate(TReader& reader, TDocData& data, const std::string& only) {
  std::deque<std::pair<std::string, TTable>> tables;
  std::unordered_map<std::string_view, size_t> tableOf;
  TTextDecoder names(data.nameCodePage);
  const TIDoc& doc = *data.doc;
  for (int32_t r = 0; r < doc.Count(); ++r) {
    const std::string_view key = data.keys[static_cast<size_t>(r)];
    if (!only.empty() && key != only) continue;
    auto at = tableOf.find(key);
    if (at == tableOf.end()) {
      TTable table;
      table.columns = ColumnsOf(reader, std::string(key));
      for (size_t c = 0; c < table.columns.size(); ++c)
        table.byName.emplace(table.columns[c].name, static_cast<int32_t>(c));
      // The key columns come first: file, docnum, the record's numbers, those of the segments above.
      while (static_cast<size_t>(table.firstField) < table.columns.size()) {
        const std::string& name = table.columns[static_cast<size_t>(table.firstField)].name;
        if (name != "file" && name != "docnum" && name != "segnum" && name != "psgnum" && name != "hlevel" &&
            name != "parent_segnum" && !name.starts_with("segnum_"))
          break;
        ++table.firstField;
      }
      tables.emplace_back(std::string(key), std::move(table));
      at = tableOf.emplace(key, tables.size() - 1).first;
    }
    TTable& table = tables[at->second].second;
    const TIDocRecord& record = doc.Records(r);
    const int32_t count = record.Count();
    const std::string* first = count > 0 ? &record.FieldName(0) : nullptr;
    auto shape = table.shapes.find(first);
    if (shape == table.shapes.end() || shape->second->back() != count) {
      std::vector<int32_t> map(static_cast<size_t>(count), -1);
      for (int32_t i = 0; i < count; ++i) {
        const std::string& name = record.FieldName(i);
        if (record.IsDataRecord() && i < kHeaderFields && IsKeyField(name)) continue;
        std::string decoded(names.Decode(name));
        auto column = table.byName.find(decoded);
        if (column == table.byName.end()) {
          table.columns.push_back({decoded, KindOf(record.FieldKind(i))});
          column = table.byName.emplace(decoded, static_cast<int32_t>(table.columns.size() - 1)).first;
        }
        map[static_cast<size_t>(i)] = column->second;
      }
      std::vector<int32_t>& fieldOf = table.shapeStore.emplace_back(table.columns.size() + 1, -1);
      for (int32_t i = 0; i < count; ++i)
        if (map[static_cast<size_t>(i)] >= 0) fieldOf[static_cast<size_t>(map[static_cast<size_t>(i)])] = i;
      fieldOf.back() = count;  // the last entry: the shape's field count
      shape = table.shapes.insert_or_assign(first, &fieldOf).first;
    }
    table.rows.push_back(r);
    table.shapeOf.push_back(shape->second);
  }
  return tables;
}

// A text of digits (a sign before or, as SAP writes it, after) as a number.
bool ParseInteger(std::string_view text, int64_t& value) {
  bool negative = false;
  if (!text.empty() && text.back() == '-') {
    negative = true;
    text.remove_suffix(1);
  } else if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  if (text.empty()) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return false;
  if (negative) value = -value;
  return true;
}

bool ParseDecimal(std::string_view text, double& value) {
  bool negative = false;
  if (!text.empty() && text.back() == '-') {
    negative = true;
    text.remove_suffix(1);
  } else if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
  }
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  if (text.empty()) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return false;
  if (negative) value = -value;
  return true;
}

bool Digits(std::string_view text, size_t count) {
  if (text.size() != count) return false;
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}
int Number(std::string_view text) {
  int n = 0;
  for (const char c : text) n = n * 10 + (c - '0');
  return n;
}

constexpr int64_t kNaT = std::numeric_limits<int64_t>::min();
constexpr int64_t kNanosPerSecond = 1000000000;

// Days from 1970-01-01 (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, int m, int d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// "yyyymmdd" as nanoseconds since 1970 (datetime64[ns]); NaT for no date.
int64_t DateNanos(std::string_view text) {
  if (!Digits(text, 8)) return kNaT;
  const int y = Number(text.substr(0, 4)), m = Number(text.substr(4, 2)), d = Number(text.substr(6, 2));
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (y < 1678 || y > 2261 || m < 1 || m > 12 || d < 1 || d > kDays[m - 1]) return kNaT;
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  if (m == 2 && d == 29 && !leap) return kNaT;
  return DaysFromCivil(y, m, d) * 86400 * kNanosPerSecond;
}

// "hhmmss" as nanoseconds since midnight (timedelta64[ns]); NaT for no time.
int64_t TimeNanos(std::string_view text) {
  if (!Digits(text, 6)) return kNaT;
  const int h = Number(text.substr(0, 2)), m = Number(text.substr(2, 2)), s = Number(text.substr(4, 2));
  if (h > 24 || m > 59 || s > 59) return kNaT;
  return (int64_t{h} * 3600 + m * 60 + s) * kNanosPerSecond;
}

const char* KindTag(TColumnKind kind, bool typed) {
  if (!typed) return "str";
  switch (kind) {
    case TColumnKind::Integer:
      return "Int64";
    case TColumnKind::Decimal:
      return "float64";
    case TColumnKind::Date:
      return "datetime64[ns]";
    case TColumnKind::Time:
      return "timedelta64[ns]";
    default:
      return "str";
  }
}

// Asks for large pages for the memory of `array` (not yet touched), where the
// system has them: a table's cells are written once, page after page, and
// each page first touched costs a fault.
void LargePages(const py::array& array) {
#ifdef MADV_HUGEPAGE
  constexpr uintptr_t kLarge = uintptr_t{2} << 20;
  const auto begin = reinterpret_cast<uintptr_t>(array.data());
  const uintptr_t end = begin + static_cast<uintptr_t>(array.nbytes());
  const uintptr_t from = (begin + kLarge - 1) & ~(kLarge - 1);
  if (from + kLarge <= end) (void)madvise(reinterpret_cast<void*>(from), (end - from) & ~(kLarge - 1), MADV_HUGEPAGE);
#else
  (void)array;
#endif
}

// One column of a table, filled cell by cell from the values' texts: Python
// strings (repeated ones shared), or with `typed` numbers, dates and times.
class TColumnOut {
 public:
  // A text column takes its cells from the table's block `cells`, the next
  // `rows` of them from `at` on.
  TColumnOut(size_t rows, TColumnKind kind, bool typed, TTextDecoder& decoder, const py::array& cells, size_t& at)
      : kind_(typed ? kind : TColumnKind::Text), strings_(decoder) {
    const auto n = static_cast<py::ssize_t>(rows);
    switch (kind_) {
      case TColumnKind::Integer:
        values_ = py::array_t<int64_t>(n);
        mask_ = py::array_t<bool>(n);
        integers_ = static_cast<int64_t*>(values_.mutable_data());
        missing_ = static_cast<bool*>(mask_.mutable_data());
        break;
      case TColumnKind::Decimal:
        values_ = py::array_t<double>(n);
        decimals_ = static_cast<double*>(values_.mutable_data());
        break;
      case TColumnKind::Date:
      case TColumnKind::Time:
        values_ = py::array_t<int64_t>(n);
        integers_ = static_cast<int64_t*>(values_.mutable_data());
        break;
      default:
        objects_ = static_cast<PyObject**>(const_cast<void*>(cells.data())) + at;
        at += rows;
        values_ = py::array(cells.dtype(), std::vector<py::ssize_t>{n},
                            std::vector<py::ssize_t>{static_cast<py::ssize_t>(sizeof(PyObject*))}, objects_, cells);
    }
  }

  // Whether the column is made of Python objects (a text column).
  [[nodiscard]] static bool IsText(TColumnKind kind, bool typed) { return !typed || kind == TColumnKind::Text; }

  void Set(size_t row, std::string_view text) {
    switch (kind_) {
      case TColumnKind::Integer:
        missing_[row] = !ParseInteger(text, integers_[row]);
        if (missing_[row]) integers_[row] = 0;
        break;
      case TColumnKind::Decimal:
        if (!ParseDecimal(text, decimals_[row])) decimals_[row] = std::numeric_limits<double>::quiet_NaN();
        break;
      case TColumnKind::Date:
        integers_[row] = DateNanos(text);
        break;
      case TColumnKind::Time:
        integers_[row] = TimeNanos(text);
        break;
      default:
        objects_[row] = strings_.Get(text);
    }
  }

  // A cell of a text column: `object` itself.
  void SetObject(size_t row, const py::handle& object) { objects_[row] = object.inc_ref().ptr(); }

  // The column as the Python side takes it: an array, or (values, mask).
  [[nodiscard]] py::object Result() const {
    if (kind_ == TColumnKind::Integer) return py::make_tuple(values_, mask_);
    return values_;
  }

 private:
  TColumnKind kind_;
  TStrings strings_;
  py::array values_;
  py::array mask_;
  int64_t* integers_ = nullptr;
  bool* missing_ = nullptr;
  double* decimals_ = nullptr;
  PyObject** objects_ = nullptr;
};

// The tables of a document as {key: (names, kinds, columns)}. Field values
// are cut a block of rows at a time, record by record, so that each record's
// text is read once while it is in the cache, then made column by column.
py::dict TablesToPython(TDocData& data, std::deque<std::pair<std::string, TTable>>& tables, bool typed) {
  TTextDecoder values(data.doc->CodePage().Internal);
  const TIDoc& doc = *data.doc;
  const py::str file = Utf8(data.file);
  std::vector<std::string_view> docnums;  // per IDoc
  for (const uint32_t start : data.hierarchy.IDocStart) {
    docnums.push_back(data.keys[start] == ControlRecordName
                          ? FieldAt(data.texts[start], controlrecord::DocnumPos, controlrecord::DocnumLen)
                          : std::string_view());
  }
  const auto header = [&](int32_t r, int32_t field) -> std::string_view {
    const TIDocRecord& record = doc.Records(r);
    if (!record.IsDataRecord() || record.Count() < kHeaderFields) return {};
    return record.FieldValue(field);
  };
  constexpr size_t kBlock = 1024;
  std::vector<std::string_view> block;
  py::dict result;
  for (auto& [key, table] : tables) {
    const size_t rows = table.rows.size();
    const auto columnCount = table.columns.size();
    const auto firstField = static_cast<size_t>(table.firstField);
    std::vector<std::unique_ptr<TColumnOut>> out;
    py::list names, kinds, columns;
    // The text columns of a table are parts of one array: one allocation
    // instead of one per column (large enough for the system's large pages).
    const auto textColumns = static_cast<py::ssize_t>(std::count_if(
        table.columns.begin(), table.columns.end(), [&](const TColumnSpec& spec) { return TColumnOut::IsText(spec.kind, typed); }));
    const py::array cells(py::dtype("O"), std::vector<py::ssize_t>{textColumns, static_cast<py::ssize_t>(rows)});
    LargePages(cells);
    size_t at = 0;
    for (const TColumnSpec& spec : table.columns) {
      names.append(Utf8(spec.name));
      kinds.append(KindTag(spec.kind, typed));
      out.push_back(std::make_unique<TColumnOut>(rows, spec.kind, typed, values, cells, at));
    }
    // The key columns.
    for (size_t c = 0; c < firstField; ++c) {
      const std::string& name = table.columns[c].name;
      TColumnOut& column = *out[c];
      if (name == "file") {
        for (size_t i = 0; i < rows; ++i) column.SetObject(i, file);
        columns.append(column.Result());
        continue;
      }
      int32_t field = -1;
      if (name == "segnum") field = kSegnumField;
      if (name == "psgnum") field = kPsgnumField;
      if (name == "hlevel") field = kHlevelField;
      const std::string_view above = name.starts_with("segnum_") ? std::string_view(name).substr(7) : "";
      for (size_t i = 0; i < rows; ++i) {
        const int32_t r = table.rows[i];
        std::string_view text;
        if (name == "docnum") {
          const int32_t idoc = data.idocOf[static_cast<size_t>(r)];
          if (idoc >= 0) text = docnums[static_cast<size_t>(idoc)];
        } else if (field >= 0) {
          text = header(r, field);
        } else {
          int32_t parent = data.hierarchy.Parent[static_cast<size_t>(r)];
          if (above.empty()) {
            if (parent >= 0) text = header(parent, kSegnumField);
          } else {
            for (; parent >= 0; parent = data.hierarchy.Parent[static_cast<size_t>(parent)]) {
              if (data.keys[static_cast<size_t>(parent)] == above) {
                text = header(parent, kSegnumField);
                break;
              }
            }
          }
        }
        column.Set(i, text);
      }
      columns.append(column.Result());
    }
    // The field columns, a block of rows at a time.
    const size_t fieldColumns = columnCount - firstField;
    block.assign(fieldColumns * kBlock, std::string_view());
    for (size_t start = 0; start < rows; start += kBlock) {
      const size_t end = std::min(rows, start + kBlock);
      for (size_t i = start; i < end; ++i) {
        const TIDocRecord& record = doc.Records(table.rows[i]);
        const std::vector<int32_t>& fieldOf = *table.shapeOf[i];
        for (size_t c = firstField; c < columnCount; ++c) {
          const int32_t field = c + 1 < fieldOf.size() ? fieldOf[c] : -1;
          block[(c - firstField) * kBlock + (i - start)] = field >= 0 ? record.FieldValue(field) : std::string_view();
        }
      }
      for (size_t c = firstField; c < columnCount; ++c) {
        const std::string_view* texts = &block[(c - firstField) * kBlock];
        for (size_t i = start; i < end; ++i) out[c]->Set(i, texts[i - start]);
      }
    }
    for (size_t c = firstField; c < columnCount; ++c) columns.append(out[c]->Result());
    result[Utf8(key)] = py::make_tuple(names, kinds, columns);
  }
  return result;
}

// ---------------------------------------------------------------- file ranges

// Where the first IDoc that starts at or after `offset` starts: a control
// record at the start of a line; the file's size when none does.
int64_t IDocBoundary(platform::TInputFile& file, int64_t offset, int64_t size) {
  if (offset <= 0) return 0;
  if (offset >= size) return size;
  constexpr std::string_view kControl = "EDI_DC";
  std::string window(size_t{1} << 20, '\0');
  for (int64_t at = offset - 1; at < size;) {
    const int64_t n = file.ReadAt(window.data(), window.size(), at);
    if (n <= 0) break;
    const std::string_view text(window.data(), static_cast<size_t>(n));
    for (size_t i = 0; i + kControl.size() < text.size(); ++i) {
      if ((text[i] == '\n' || text[i] == '\r') && text.compare(i + 1, kControl.size(), kControl) == 0) return at + static_cast<int64_t>(i) + 1;
    }
    if (n < static_cast<int64_t>(window.size())) break;
    at += n - static_cast<int64_t>(kControl.size());
  }
  return size;
}

// Whether the file's records end in line ends (which a split needs).
bool HasLineEnds(platform::TInputFile& file) {
  std::string head(2048, '\0');
  const int64_t n = file.ReadAt(head.data(), head.size(), 0);
  return n > 0 && std::string_view(head.data(), static_cast<size_t>(n)).find_first_of("\r\n") != std::string_view::npos;
}

// A scratch copy of part of a file, removed again.
class TPart {
 public:
  TPart() {
    static std::atomic<int> counter{0};
    path_ = (std::filesystem::path(platform::TempFolder()) /
             ("varnel-part-" + std::to_string(platform::NowNanoseconds()) + "-" + std::to_string(++counter)))
                .string();
  }
  ~TPart() {
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }
  TPart(const TPart&) = delete;
  TPart& operator=(const TPart&) = delete;
  [[nodiscard]] const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// Reads the IDocs of `path` that start in [start, end) (end < 0: to the end).
std::shared_ptr<TDocData> ReadRange(TReader& reader, const std::string& path, int64_t start, int64_t end) {
  if (start <= 0 && end < 0) return reader.Read(path, path);
  cli::CheckInputFile(path);
  platform::TInputFile file;
  if (!file.Open(path)) throw cli::TCliError("Cannot open file " + path + ": " + file.Error());
  const auto size = static_cast<int64_t>(std::filesystem::file_size(path));
  // Only flat files with line ends are split; the first part of any other is the whole file.
  if (DetectFileFormat(path) != TFileFormat::Flat || !HasLineEnds(file)) {
    if (start <= 0) return reader.Read(path, path);
    start = end = size;
  }
  const int64_t from = IDocBoundary(file, start, size);
  const int64_t to = end < 0 ? size : IDocBoundary(file, end, size);
  TPart part;
  {
    std::ofstream out(part.Path(), std::ios::binary);
    std::string buffer(size_t{1} << 20, '\0');
    for (int64_t at = from; at < to;) {
      const int64_t n = file.ReadAt(buffer.data(), static_cast<size_t>(std::min<int64_t>(to - at, 1 << 20)), at);
      if (n <= 0) throw cli::TCliError("Cannot read file " + path + ": " + file.Error());
      out.write(buffer.data(), n);
      at += n;
    }
    if (!out) throw cli::TCliError("Cannot write a temporary file " + part.Path());
  }
  try {
    return reader.Read(part.Path(), path);
  } catch (const std::exception& e) {
    std::string what = e.what();
    if (const size_t at = what.find(part.Path()); at != std::string::npos)
      what.replace(at, part.Path().size(), path + " (bytes " + std::to_string(from) + " to " + std::to_string(to) + ")");
    throw cli::TCliError(what);
  }
}

}  // namespace

}  // namespace varnel::python

using namespace varnel;
using namespace varnel::python;

PYBIND11_MODULE(_varnel, m) {
  m.doc() = "Reads SAP IDoc files (flat, IDoc-XML, JSON) with the definitions and checks of varnel-cli.";
  static py::exception<cli::TCliError> error(m, "Error", PyExc_Exception);
  gError = error.ptr();
  error.doc() = "A file or structure file that cannot be read, with the message varnel-cli gives.";

  py::class_<TRecordView>(m, "Record", "One record of an IDoc: the control record or a data record (segment).")
      .def_property_readonly("name", &TRecordView::Name, "The record's name as in the file (EDI_DC40..., E2...).")
      .def_property_readonly("type", &TRecordView::Type,
                             "The segment type (E1...) when the IDoc type's structure file knows it, else None.")
      .def_property_readonly(
          "segnum", [](const TRecordView& r) { return r.Header(3); }, "SEGNUM as in the file; None for a control record.")
      .def_property_readonly(
          "psgnum", [](const TRecordView& r) { return r.Header(4); }, "PSGNUM as in the file; None for a control record.")
      .def_property_readonly(
          "hlevel", [](const TRecordView& r) { return r.Header(5); }, "HLEVEL as in the file; None for a control record.")
      .def_property_readonly("index", &TRecordView::Index, "The record's place in the file, from 0.")
      .def_property_readonly("fields", &TRecordView::Fields,
                             "Field name -> value (str), in the record's order, as varnel-cli dump gives them.")
      .def_property_readonly("parent", &TRecordView::Parent, "The parent segment by the IDoc's hierarchy, or None.")
      .def_property_readonly("children", &TRecordView::Children, "The child segments, in file order.")
      .def("__eq__", &TRecordView::Equals)
      .def("__hash__", &TRecordView::Hash)
      .def("__repr__", [](TRecordView& r) {
        return "<varnel.Record " + std::string(py::str(r.Name())) + " #" + std::to_string(r.Index()) + ">";
      });

  py::class_<TIDocView>(m, "IDoc", "One IDoc: its control record and its data records.")
      .def_readonly("control", &TIDocView::control, "The control record (None for records before any).")
      .def_readonly("records", &TIDocView::records, "The data records, in file order.")
      .def_readonly("docnum", &TIDocView::docnum, "DOCNUM of the control record.")
      .def_readonly("idoctyp", &TIDocView::idoctyp, "The basic type (IDOCTYP).")
      .def_readonly("cimtyp", &TIDocView::cimtyp, "The extension (CIMTYP), empty for none.")
      .def("__repr__", [](const TIDocView& d) { return "<varnel.IDoc " + d.docnum + " " + d.idoctyp + ">"; });

  py::class_<TDocumentView>(m, "Document", "A file read by varnel.read().")
      .def_readonly("file", &TDocumentView::file, "The path read.")
      .def_property_readonly(
          "delimiter", [](const TDocumentView& d) { return py::bytes(d.delimiter); }, "The file's record delimiter.")
      .def_readonly("idocs", &TDocumentView::idocs, "The IDocs, in file order.");

  py::class_<TReader>(m, "_Reader")
      .def(py::init([](std::vector<std::string> par, std::optional<int64_t> codePage) {
             std::unique_ptr<TReader> reader;
             Released([&] {
               reader = std::make_unique<TReader>(std::move(par), codePage);
               return 0;
             });
             return reader;
           }),
           py::arg("par"), py::arg("code_page") = py::none())
      .def(
          "read",
          [](TReader& reader, const std::string& path) {
            auto data = Released([&] {
              const std::lock_guard lock(reader.Lock());
              return reader.Read(path, path);
            });
            return MakeDocument(data);
          },
          py::arg("path"))
      .def(
          "check",
          [](TReader& reader, const std::string& path) {
            const std::string json = Released([&] {
              const std::lock_guard lock(reader.Lock());
              const cli::TInputDefinitions scope(reader.Set());
              return cli::CheckFindingsJson(reader.Set(), reader.Options(), path);
            });
            return json;
          },
          py::arg("path"))
      .def(
          "tables",
          [](TReader& reader, const std::string& path, bool typed, const std::string& only, int64_t start,
             int64_t end) {
            std::deque<std::pair<std::string, TTable>> tables;
            auto data = Released([&] {
              const std::lock_guard lock(reader.Lock());
              auto read = ReadRange(reader, path, start, end);
              tables = Tabulate(reader, *read, only);
              return read;
            });
            return TablesToPython(*data, tables, typed);
          },
          py::arg("path"), py::arg("typed") = false, py::arg("only") = "", py::arg("start") = 0,
          py::arg("end") = -1)
      .def(
          "columns",
          [](TReader& reader, const std::string& segment, bool typed) {
            const std::lock_guard lock(reader.Lock());
            const std::string key = SegmentKey(reader.Types(), segment);
            py::list names, kinds;
            for (const TColumnSpec& spec : ColumnsOf(reader, key)) {
              names.append(spec.name);
              kinds.append(KindTag(spec.kind, typed));
            }
            return py::make_tuple(key, names, kinds);
          },
          py::arg("segment"), py::arg("typed") = false);
}
