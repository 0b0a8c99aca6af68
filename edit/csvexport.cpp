/*
 * Writes IDocs as UTF-8 CSV in a long layout, a segment layout and a type table. Each layout
 * object is both the TCsvExport and the TRecordSink a reader feeds: Sink or Document sets the file
 * cell, Begin resets the per-document state, and Take appends the rows of one record to the
 * TCsvOut buffer, which flushes at 1 MiB. Per-definition work such as field indices and quoted
 * names is kept in TShapeCache, keyed by the address of the records' shared name and rebuilt when
 * name, field count or control flag no longer match. Texts are decoded from the document's
 * internal code page through TUtf8Text before AppendCsvField quotes them.
 */
#include "csvexport.h"

#include <unordered_map>

#include "codepage.h"
#include "fieldselect.h"
#include "utf8text.h"
#include "varnelerror.h"

namespace varnel {

namespace {

constexpr std::string_view kRowEnd = "\r\n";
constexpr int32_t kHeaderFields = 6;  // SEGNAM MANDT DOCNUM SEGNUM PSGNUM HLEVEL

// Text of the internal code page as UTF-8; ASCII passes through.
class TUtf8Text {
 public:
  void Use(uint32_t codePage) {
    const uint32_t page = platform::ResolveCodePage(codePage);
    // Nothing is rebuilt when the page is unchanged and either a converter exists or the page is
    // UTF-8, which needs none.
    if (page == page_ && (converter_ || page == utf8::CodePage)) return;
    page_ = page;
    converter_.reset();
    if (page != utf8::CodePage) converter_ = std::make_unique<platform::CodePageConverter>(page, utf8::CodePage);
  }
  std::string_view Decode(std::string_view text) {
    // The converted text lives in out_ only until the next Decode, so each result is used before
    // decoding again.
    if (!converter_ || utf8::IsAscii(text)) return text;
    out_.clear();
    converter_->Convert(text, out_);
    return out_;
  }

 private:
  uint32_t page_ = 0;
  std::unique_ptr<platform::CodePageConverter> converter_;
  std::string out_;
};

std::string CsvField(std::string_view utf8) {
  std::string out;
  AppendCsvField(out, utf8);
  return out;
}

std::string_view FieldTextAt(const TIDocRecord& record, int32_t index) {
  // An index of -1, which a missing field gives, or any other out-of-range index yields an empty
  // cell.
  return index < 0 || index >= record.Count() ? std::string_view() : TrimControl(record.FieldValue(index));
}

// What every record of one definition shares, made once: found by the
// address of the records' shared name, checked by the name itself.
template <typename TShape>
class TShapeCache {
 public:
  template <typename Build>
  TShape& For(const TIDocRecord& record, Build build) {
    // The address alone may later belong to another definition, so the checks below rebuild the
    // shape in that case.
    TShape& shape = shapes_[&record.Name()];
    if (!shape.Made || shape.Name != record.Name() || shape.Count != record.Count() ||
        shape.Control != !record.IsDataRecord()) {
      // The shape is reset before building so that no vectors from an earlier definition remain.
      shape = TShape();
      shape.Made = true;
      shape.Name = record.Name();
      shape.Count = record.Count();
      shape.Control = !record.IsDataRecord();
      build(shape);
    }
    return shape;
  }
  void Clear() { shapes_.clear(); }

 private:
  std::unordered_map<const std::string*, TShape> shapes_;
};

struct TShapeBase {
  bool Made = false;
  std::string Name;
  int32_t Count = 0;
  bool Control = false;
};

// What both layouts do alike: each file's name starts its rows, and a whole
// document is taken record by record as a read hands them on.
class TRowsExport : public TCsvExport, public TRecordSink {
 public:
  explicit TRowsExport(TCsvWrite write) : out_(std::move(write)) {}
  TRecordSink& Sink(const std::string& file) override {
    // The cell keeps its trailing comma so each row can start with it directly.
    file_ = CsvField(file) + ",";
    return *this;
  }
  void Document(const std::string& file, const TIDoc& doc, const TIDocProgressEvent& onProgress = {}) override {
    Sink(file);
    Begin(doc);
    if (!onProgress) {
      for (int32_t r = 0; r < doc.Count(); ++r) Take(doc.Records(r), r);
      return;
    }
    // The first call announces doc.Count() units, then one call is made before each record is
    // taken.
    onProgress(-1, doc.Count());
    for (int32_t r = 0; r < doc.Count(); ++r) {
      onProgress(1, -1);
      Take(doc.Records(r), r);
    }
  }
  bool Finish() override { return out_.Finish(); }

 protected:
  TCsvOut out_;
  std::string file_;  // the file's name as a CSV cell, with its comma
};

// --- long layout

struct TLongShape : TShapeBase {
  int32_t Docnum = -1, Segnum = -1, Psgnum = -1, Hlevel = -1;
  std::string SegmentAndDefinition;     // "SEGMENT,DEFINITION,"
  std::vector<std::string> FieldNames;  // "FIELD,"
};

class TLongExport : public TRowsExport {
 public:
  explicit TLongExport(TCsvWrite write) : TRowsExport(std::move(write)) {
    out_.Buffer() += "file,docnum,record,segnum,psgnum,hlevel,segment,definition,field,value";
    out_.Buffer() += kRowEnd;
  }


  void Begin(const TIDoc& doc) override {
    text_.Use(doc.CodePage().Internal);
    docnum_.clear();
    shapes_.Clear();
  }

  void Take(const TIDocRecord& record, int64_t index) override {
    const TLongShape& shape = shapes_.For(record, [&](TLongShape& s) { Build(s, record); });
    // A control record sets the DOCNUM cell used by the rows of the data records after it.
    if (shape.Control) docnum_ = CsvField(text_.Decode(FieldTextAt(record, shape.Docnum)));
    std::string& out = out_.Buffer();
    // The columns before the field's, shared by the record's rows.
    prefix_ = file_;
    // A data record seen before any control record, or after one with a blank DOCNUM, takes its
    // own DOCNUM.
    if (!shape.Control && docnum_.empty()) {
      AppendCsvField(prefix_, text_.Decode(FieldTextAt(record, shape.Docnum)));
    } else {
      prefix_ += docnum_;
    }
    prefix_ += ',';
    // Record numbers count from 1.
    prefix_ += std::to_string(index + 1);
    // Control records leave the SEGNUM, PSGNUM and HLEVEL cells empty.
    for (const int32_t header : {shape.Segnum, shape.Psgnum, shape.Hlevel}) {
      prefix_ += ',';
      if (!shape.Control) AppendCsvField(prefix_, text_.Decode(FieldTextAt(record, header)));
    }
    prefix_ += ',';
    prefix_ += shape.SegmentAndDefinition;
    for (int32_t i = 0; i < shape.Count; ++i) {
      const std::string_view value = TrimControl(record.FieldValue(i));
      // Blank fields give no row, so a record with only blank fields writes nothing.
      if (value.empty()) continue;
      out += prefix_;
      out += shape.FieldNames[static_cast<size_t>(i)];
      AppendCsvField(out, text_.Decode(CanonicalValue(record.FieldKind(i), value, scratch_)));
      out += kRowEnd;
    }
    out_.Rows();
  }

 private:
  void Build(TLongShape& s, const TIDocRecord& record) {
    // Control records look up DOCNUM only; their other header indices stay at -1.
    s.Docnum = record.IndexOfField("DOCNUM");
    if (!s.Control) {
      s.Segnum = record.IndexOfField("SEGNUM");
      s.Psgnum = record.IndexOfField("PSGNUM");
      s.Hlevel = record.IndexOfField("HLEVEL");
    }
    // Segment type and definition name are quoted once here, each followed by its comma.
    s.SegmentAndDefinition = CsvField(text_.Decode(SegmentTypeName(record.Name(), s.Control))) + "," +
                             CsvField(text_.Decode(record.Name())) + ",";
    for (int32_t i = 0; i < s.Count; ++i) s.FieldNames.push_back(CsvField(text_.Decode(record.FieldName(i))) + ",");
  }

  TUtf8Text text_;
  TShapeCache<TLongShape> shapes_;
  std::string docnum_;
  std::string prefix_;
  std::string scratch_;
};

// --- segment layout

struct TSegmentShape : TShapeBase {
  int32_t Docnum = -1, Segnum = -1;
  int32_t TypeSegment = -1;  // in the export's IDoc type
  bool Chosen = false;
  std::vector<int32_t> Columns;  // field index per column, -1 for none
};

class TSegmentExport : public TRowsExport {
 public:
  TSegmentExport(TCsvWrite write, const std::string& segment, const TIDocTypes& types, TIDoc& set)
      : TRowsExport(std::move(write)), segment_(segment) {
    // The first type that holds the segment wins; the loop stops once type_ is set.
    for (int32_t t = 0; t < types.Count() && type_ == nullptr; ++t) {
      const int32_t found = types.Types(t).FindSegment(segment);
      if (found >= 0) {
        type_ = &types.Types(t);
        chosen_ = found;
      }
    }
    std::string header = "file,docnum,segnum";
    if (type_ != nullptr) {
      const TTypeSegment& chosen = type_->Segments[static_cast<size_t>(chosen_)];
      // Walking up the parents and inserting at the front leaves chain_ ordered from the top: a
      // chosen segment with parent 2 whose parent is 0 gives 0, 2.
      for (int32_t p = chosen.Parent; p >= 0; p = type_->Segments[static_cast<size_t>(p)].Parent)
        chain_.insert(chain_.begin(), p);
      for (const int32_t p : chain_) {
        const TTypeSegment& parent = type_->Segments[static_cast<size_t>(p)];
        header += ',';
        header += CsvField(parent.SegmentType + ".SEGNUM");
        // A qualified ancestor with fields also gets a column for its first field.
        if (parent.Qualified && !parent.Fields.empty()) {
          header += ',';
          header += CsvField(parent.SegmentType + "." + parent.Fields.front().Name);
        }
      }
      for (const TTypeField& field : chosen.Fields) columns_.push_back(field.Name);
    } else {
      const TIDocRecord* definition = FindDefinition(set, segment);
      if (definition == nullptr)
        throw EVarnelError("Segment " + segment + " is in no IDoc type of the structure files and has no definition");
      // Without a type the columns are the definition's fields after the six header fields.
      for (int32_t i = kHeaderFields; i < definition->Count(); ++i) columns_.push_back(definition->FieldName(i));
    }
    for (const std::string& column : columns_) {
      header += ',';
      header += CsvField(column);
    }
    out_.Buffer() += header;
    out_.Buffer() += kRowEnd;
    // One remembered SEGNUM and qualifier per segment of the type; both stay empty without a type.
    lastSegnum_.resize(type_ ? type_->Segments.size() : 0);
    lastQualifier_.resize(lastSegnum_.size());
  }


  void Begin(const TIDoc& doc) override {
    text_.Use(doc.CodePage().Internal);
    shapes_.Clear();
    NewIDoc();
  }

  void Take(const TIDocRecord& record, int64_t /*index*/) override {
    const TSegmentShape& shape = shapes_.For(record, [&](TSegmentShape& s) { Build(s, record); });
    if (shape.Control) {
      // A control record starts a new IDoc, forgetting the DOCNUM and every remembered ancestor.
      NewIDoc();
      docnum_ = CsvField(text_.Decode(FieldTextAt(record, shape.Docnum)));
      return;
    }
    const std::string_view segnum = FieldTextAt(record, shape.Segnum);
    if (shape.TypeSegment >= 0) {
      const size_t s = static_cast<size_t>(shape.TypeSegment);
      // Every data record found in the type records its SEGNUM, so a later row of the chosen
      // segment sees its latest ancestors.
      lastSegnum_[s] = segnum;
      // The qualifier is the first field after the six header fields.
      if (type_->Segments[s].Qualified) lastQualifier_[s] = FieldTextAt(record, kHeaderFields);
    }
    // Only records of the chosen segment write rows.
    if (!shape.Chosen) return;
    std::string& out = out_.Buffer();
    out += file_;
    if (docnum_.empty()) {
      AppendCsvField(out, text_.Decode(FieldTextAt(record, shape.Docnum)));
    } else {
      out += docnum_;
    }
    out += ',';
    AppendCsvField(out, text_.Decode(segnum));
    for (const int32_t p : chain_) {
      const size_t s = static_cast<size_t>(p);
      out += ',';
      AppendCsvField(out, text_.Decode(lastSegnum_[s]));
      if (type_->Segments[s].Qualified && !type_->Segments[s].Fields.empty()) {
        out += ',';
        AppendCsvField(out, text_.Decode(lastQualifier_[s]));
      }
    }
    for (const int32_t field : shape.Columns) {
      out += ',';
      // A column the record's definition lacks stays empty.
      if (field >= 0) {
        const std::string_view value = TrimControl(record.FieldValue(field));
        AppendCsvField(out, text_.Decode(CanonicalValue(record.FieldKind(field), value, scratch_)));
      }
    }
    out += kRowEnd;
    out_.Rows();
  }

 private:
  static const TIDocRecord* FindDefinition(TIDoc& set, const std::string& segment) {
    std::vector<std::string> names{segment};
    // A name whose second character is 1 is also tried with 2 there, so E1ABC also tries E2ABC.
    if (segment.size() > 2 && segment[1] == '1') names.push_back(segment.substr(0, 1) + "2" + segment.substr(2));
    for (const std::string& name : names) {
      for (int32_t d = 0; d < set.Count(); ++d) {
        if (set.Records(d).IsDataRecord() && SegmentMatches(name, set.RecordName(d), false)) return &set.Records(d);
      }
    }
    return nullptr;
  }

  void NewIDoc() {
    docnum_.clear();
    for (std::string& s : lastSegnum_) s.clear();
    for (std::string& s : lastQualifier_) s.clear();
  }

  void Build(TSegmentShape& s, const TIDocRecord& record) {
    s.Docnum = record.IndexOfField("DOCNUM");
    if (s.Control) return;
    s.Segnum = record.IndexOfField("SEGNUM");
    if (type_ != nullptr) {
      s.TypeSegment = type_->FindSegment(record.Name());
      // Matching is by position in the type, so only the one chosen segment writes rows.
      s.Chosen = s.TypeSegment == chosen_;
    } else {
      s.Chosen = SegmentMatches(segment_, record.Name(), false);
    }
    if (!s.Chosen) return;
    // Columns are resolved by name once per definition, -1 where the definition lacks the field.
    for (const std::string& column : columns_) s.Columns.push_back(record.IndexOfField(column));
  }

  std::string segment_;
  const TIDocType* type_ = nullptr;
  int32_t chosen_ = -1;
  std::vector<int32_t> chain_;
  std::vector<std::string> columns_;
  std::vector<std::string> lastSegnum_;
  std::vector<std::string> lastQualifier_;
  TUtf8Text text_;
  TShapeCache<TSegmentShape> shapes_;
  std::string docnum_;
  std::string scratch_;
};

}  // namespace

void AppendCsvField(std::string& out, std::string_view utf8) {
  // A leading or trailing blank forces quotes; the loop stops at the first comma, quote, CR or LF.
  bool quote = !utf8.empty() && (utf8.front() == ' ' || utf8.back() == ' ');
  for (size_t i = 0; i < utf8.size() && !quote; ++i) {
    const char c = utf8[i];
    quote = c == ',' || c == '"' || c == '\r' || c == '\n';
  }
  if (!quote) {
    out.append(utf8);
    return;
  }
  out += '"';
  for (const char c : utf8) {
    // Quotes are doubled: a"b is written as "a""b".
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

std::unique_ptr<TCsvExport> MakeLongCsvExport(TCsvWrite write) {
  return std::make_unique<TLongExport>(std::move(write));
}

std::unique_ptr<TCsvExport> MakeSegmentCsvExport(TCsvWrite write, const std::string& segment, const TIDocTypes& types,
                                                 TIDoc& set) {
  return std::make_unique<TSegmentExport>(std::move(write), segment, types, set);
}

namespace {

// Structure files hold their texts in the code page they were written in:
// text that is not UTF-8 is taken as Windows-1252.
std::string_view TypeText(std::string_view text, std::string& scratch) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  for (size_t i = 0; i < text.size();) {
    // A length of 0 marks a byte that starts no valid sequence; one such byte converts the whole
    // text from Windows-1252.
    const size_t length = utf8::SequenceLength(p + i, text.size() - i);
    if (length == 0) {
      scratch.clear();
      platform::CodePageConverter(1252, utf8::CodePage).Convert(text, scratch);
      // The converted text lives in scratch until the next call.
      return scratch;
    }
    i += length;
  }
  return text;
}

}  // namespace

bool WriteTypeCsv(const TIDocTypes& types, TCsvWrite write) {
  std::string scratch;
  TCsvOut out(std::move(write));
  std::string& b = out.Buffer();
  b += "idoc_type,path,segment,definition,field,offset,length,kind,min,max,mandatory,description";
  b += kRowEnd;
  for (int32_t t = 0; t < types.Count(); ++t) {
    const TIDocType& type = types.Types(t);
    for (const TTypeSegment& segment : type.Segments) {
      std::string path = segment.SegmentType;
      for (int32_t p = segment.Parent; p >= 0; p = type.Segments[static_cast<size_t>(p)].Parent)
        path = type.Segments[static_cast<size_t>(p)].SegmentType + "/" + path;
      std::string prefix;
      for (const std::string& column : {type.Key(), path, segment.SegmentType, segment.Definition}) {
        AppendCsvField(prefix, column);
        prefix += ',';
      }
      // A group's head occurs as often as its group does.
      const bool item = segment.Item >= 0 && static_cast<size_t>(segment.Item) < type.Items.size();
      const TTypeItem* counts = item ? &type.Items[static_cast<size_t>(segment.Item)] : nullptr;
      const std::string occurrences = std::to_string(counts ? counts->LoopMin : segment.LoopMin) + "," +
                                      std::to_string(counts ? counts->LoopMax : segment.LoopMax) + "," +
                                      ((counts ? counts->Mandatory : segment.Mandatory) ? "true" : "false") + ",";
      for (const TTypeField& field : segment.Fields) {
        b += prefix;
        AppendCsvField(b, field.Name);
        b += ',';
        b += std::to_string(field.First);
        b += ',';
        b += std::to_string(field.Length);
        b += ',';
        AppendCsvField(b, field.Type);
        b += ",";
        b += occurrences;
        AppendCsvField(b, TypeText(field.Text, scratch));
        b += kRowEnd;
      }
      // The buffer is checked for flushing once per segment.
      out.Rows();
    }
  }
  return out.Finish();
}

}  // namespace varnel
