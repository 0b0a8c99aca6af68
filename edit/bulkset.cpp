/*
 * Streams a flat file through a record sink that sets fields one IDoc at a time. Each record's
 * bytes and line end are appended to the current IDoc's buffer, and a record that gets changes
 * also keeps its rewritten bytes together with the byte range of its original. When a control
 * record arrives, or when SetFieldsStreamed ends the read, the gathered IDoc is written out with
 * those ranges replaced if the assigner says it meets the conditions, and as read otherwise.
 * Output collects in out_ and goes to the write callback once it reaches 1 MiB. Begin must precede
 * Take, since it makes the assigner and byte writer that Take uses.
 */
#include "bulkset.h"

#include "filestreams.h"
#include "streamread.h"
#include "utf8text.h"

namespace varnel {

namespace {

class TSetSink : public TRecordSink {
 public:
  TSetSink(const std::vector<TFieldSelector>& assignments, const std::vector<TFieldSelector>& conditions,
           bool clearDocnum, const std::function<void(std::string_view)>& write)
      : assignments_(assignments), conditions_(conditions), clearDocnum_(clearDocnum), write_(write) {}

  void Begin(const TIDoc& doc) override {
    // Only the low 16 bits of the internal code page are compared with the UTF-8 page.
    utf8_ = (doc.CodePage().Internal & 0xFFFF) == utf8::CodePage;
    assigner_ = std::make_unique<TFieldAssigner>(assignments_, conditions_, clearDocnum_, doc.CodePage());
    bytes_ = std::make_unique<TRecordBytes>(doc.CodePage().Internal, doc.CodePage().External);
    idoc_.clear();
    changed_.clear();
    assigner_->BeginIDoc();
  }

  void Take(const TIDocRecord& record, int64_t index) override {
    // A control record closes the IDoc gathered so far before its own bytes begin the next one.
    if (!record.IsDataRecord()) EndIDoc();
    const size_t start = idoc_.size();
    bytes_->Append(record, idoc_);
    if (record.LineEnd() != TLineEnd::Fixed) idoc_.append(LineEndText(record.LineEnd()));
    changes_.clear();
    // The record index is narrowed to 32 bits for the assigner.
    assigner_->Record(record, static_cast<int32_t>(index), changes_);
    if (changes_.empty()) return;
    // The record as it is written with its fields set, made while its texts live.
    TIDocRecord copy(record.Name(), record.IsDataRecord(), TRecordLayout::FromDefinition(record), record.SourceText());
    // Positions count characters of UTF-8 text, as in the records read.
    if (utf8_) copy.SetCountsCharacters(true);
    copy.SetRaw(record.RawText(), record.RawPadding(), record.LineEnd());
    for (const TFieldChange& change : changes_) copy.SetFieldValue(change.Field, change.Value);
    // Start and End span the original bytes including the line end, so EndIDoc can splice the
    // changed bytes in their place.
    TChanged changed{start, idoc_.size(), {}, static_cast<int64_t>(changes_.size())};
    bytes_->Append(copy, changed.Bytes);
    if (record.LineEnd() != TLineEnd::Fixed) changed.Bytes.append(LineEndText(record.LineEnd()));
    changed_.push_back(std::move(changed));
  }

  void EndIDoc() {
    // Changes take effect only when the whole IDoc meets the conditions; otherwise the IDoc is
    // written exactly as read.
    if (assigner_->IDocMeets() && !changed_.empty()) {
      size_t at = 0;
      for (const TChanged& c : changed_) {
        out_.append(idoc_, at, c.Start - at);
        out_ += c.Bytes;
        at = c.End;
        // Each changed record adds the number of changes made to it.
        result.Fields += c.Fields;
      }
      out_.append(idoc_, at, std::string::npos);
      ++result.IDocs;
    } else if (idoc_.size() >= kDirect) {
      // A large IDoc without changes goes out as it is, without another copy.
      Flush();
      write_(idoc_);
    } else {
      out_ += idoc_;
    }
    idoc_.clear();
    changed_.clear();
    // The assigner is reset so that conditions are judged afresh for the next IDoc.
    assigner_->BeginIDoc();
    // The buffer is handed on once it holds at least 1 MiB.
    if (out_.size() >= (1u << 20)) Flush();
  }

  [[nodiscard]] bool Begun() const { return assigner_ != nullptr; }

  void Flush() {
    if (!out_.empty()) write_(out_);
    out_.clear();
  }

  TBulkSetResult result;

 private:
  // Unchanged IDocs of this many bytes or more bypass out_.
  static constexpr size_t kDirect = 64 * 1024;
  struct TChanged {
    size_t Start;
    size_t End;
    std::string Bytes;
    int64_t Fields;
  };
  const std::vector<TFieldSelector>& assignments_;
  const std::vector<TFieldSelector>& conditions_;
  bool clearDocnum_;
  // Held by reference, so the callback must outlive the sink; SetFieldsStreamed keeps both alive
  // for the one call.
  const std::function<void(std::string_view)>& write_;
  std::unique_ptr<TFieldAssigner> assigner_;
  bool utf8_ = false;
  std::unique_ptr<TRecordBytes> bytes_;
  std::vector<TFieldChange> changes_;
  std::vector<TChanged> changed_;
  std::string idoc_;
  std::string out_;
};

// A UTF-8 byte-order mark at the start of the file: what the reader keeps before the first record.
std::string LeadingOf(const std::string& path) {
  platform::TInputFile file;
  char head[3];
  // A file that cannot be opened or is shorter than three bytes has no mark.
  if (!file.Open(path) || file.ReadAt(head, 3, 0) != 3) return {};
  const std::string_view bom = "\xEF\xBB\xBF";
  return std::string_view(head, 3) == bom ? std::string(bom) : std::string();
}

}  // namespace

TBulkSetResult SetFieldsStreamed(TIDoc& set, const std::string& inPath, const std::vector<TFieldSelector>& assignments,
                                 const std::vector<TFieldSelector>& conditions, bool clearDocnum,
                                 const std::function<void(std::string_view)>& write, std::unique_ptr<TIDoc>& doc) {
  const std::string leading = LeadingOf(inPath);
  if (!leading.empty()) write(leading);
  TSetSink sink(assignments, conditions, clearDocnum, write);
  doc = ReadFlatOnce(set, inPath, sink);
  // When no record reached the sink, as with an empty file, Begin is called here so that EndIDoc
  // has an assigner.
  if (!sink.Begun()) sink.Begin(*doc);
  sink.EndIDoc();
  sink.Flush();
  write(doc->Trailing());
  // The BOM was written before reading, so the output is exact only if the reader kept the same
  // leading bytes.
  sink.result.Exact = doc->Leading() == leading;
  return sink.result;
}

}  // namespace varnel
