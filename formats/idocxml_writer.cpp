// Writes a document as IDoc-XML, record by record: segments open and close as
// the type's hierarchy says, so nothing but the open segments is held.
#include <algorithm>
#include <array>
#include <memory>

#include "codepage.h"
#include "idocformats.h"
#include "utf8text.h"

namespace varnel {

namespace {

// Segment drops only a leading run of fields that match these names in this order. A record whose
// fields begin SEGNAM, MANDT, DOCNUM and then something else gives first = 3, and its fields from
// index 3 on are written.
constexpr std::array<std::string_view, 6> kHeaderFields = {"SEGNAM", "MANDT", "DOCNUM", "SEGNUM", "PSGNUM", "HLEVEL"};
// Run flushes once the buffered output reaches 1 << 20 = 1,048,576 bytes, checked after each
// record, so the buffer holds at most this much plus one record's output before it goes to the
// sink.
constexpr size_t kFlushAt = size_t{1} << 20;

// r counts from 0 and messages count from 1: r = 0 for a record named E1X gives "record 1 (E1X)".
std::string RecordTag(int32_t r, const TIDocRecord& record) {
  return "record " + std::to_string(r + 1) + " (" + record.Name() + ")";
}

bool IsAscii(std::string_view text) {
  for (const char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

class TXmlWriter {
 public:
  // Only the low 16 bits of the document's internal code page are kept and compared with the UTF-8
  // code page. A converter is built only when they differ, so the bytes of UTF-8 documents pass
  // through unconverted.
  TXmlWriter(const TIDoc& doc, const TIDocTypes& types, const TTextSink& sink, const std::string& lineEnd,
             const std::string& indent)
      : doc_(doc),
        types_(types),
        sink_(sink),
        internal_(doc.CodePage().Internal & 0xFFFF),
        lineEnd_(lineEnd),
        indent_(indent) {
    if (internal_ != utf8::CodePage) toUtf8_ = std::make_unique<platform::CodePageConverter>(internal_, utf8::CodePage);
  }

  // Each control record opens a new IDOC element and every other record becomes a segment of the
  // current one. The first control record also opens the root, so a null type_ after the loop
  // means none was seen. The last IDOC and the root are closed at the end and whatever is still
  // buffered is flushed.
  void Run() {
    for (int32_t r = 0; r < doc_.Count(); ++r) {
      const TIDocRecord& record = doc_.Records(r);
      // A record counts as the control record only when it is not a data record and carries
      // ControlRecordName; a data record of that name is handled as a segment.
      if (!record.IsDataRecord() && record.Name() == ControlRecordName) {
        Control(r, record);
      } else {
        Segment(r, record);
      }
      if (out_.size() >= kFlushAt) Flush();
    }
    if (type_ == nullptr)
      throw EVarnelError("The document holds no IDoc (no control record): nothing to write as IDoc-XML");
    CloseIDoc();
    out_ += "</";
    out_ += root_;
    out_ += ">\n";
    Flush();
  }

 private:
  // A field the record lacks yields an empty view, which the callers treat like an empty value.
  std::string_view Value(const TIDocRecord& record, std::string_view name) {
    const int32_t i = record.IndexOfField(name);
    return i < 0 ? std::string_view() : TrimControl(record.FieldValue(i));
  }

  // The type is looked up by IDOCTYP and CIMTYP and kept only when its basic type equals IDOCTYP.
  // The first control record writes the XML declaration and a root element named after the type's
  // key. Each later one closes the IDOC before it and must have the same key, since all IDocs
  // share one root.
  void Control(int32_t r, const TIDocRecord& record) {
    const std::string idoctyp(Value(record, "IDOCTYP"));
    const std::string cimtyp(Value(record, "CIMTYP"));
    const TIDocType* type = types_.Find(idoctyp, cimtyp);
    if (type != nullptr && type->BasicType != idoctyp) type = nullptr;
    // wanted serves only the message: the extension when CIMTYP is set, the basic type otherwise.
    const std::string wanted = cimtyp.empty() ? idoctyp : cimtyp;
    if (type == nullptr)
      throw EVarnelError(RecordTag(r, record) + ": no loaded structure file (.par) describes the IDoc type " +
                         (wanted.empty() ? std::string("(IDOCTYP is empty)") : wanted) +
                         ", which IDoc-XML needs to name and nest its segments");
    if (type_ == nullptr) {
      root_ = XmlNameOf(type->Key());
      out_ += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<";
      out_ += root_;
      out_ += ">\n";
    } else {
      CloseIDoc();
      if (type->Key() != type_->Key())
        throw EVarnelError(RecordTag(r, record) + ": an IDoc of " + type->Key() + " in a file of " + type_->Key() +
                           " IDocs; IDoc-XML holds IDocs of one type under its root");
    }
    type_ = type;
    Indent(1);
    out_ += "<IDOC BEGIN=\"1\">\n";
    Indent(2);
    out_ += '<';
    out_ += ControlRecordName;
    out_ += " SEGMENT=\"1\">\n";
    // The control record's fields are written from index 0 at depth 3, inside root (0), IDOC (1)
    // and the control element (2).
    Fields(r, record, 0, 3);
    Indent(2);
    out_ += "</";
    out_ += ControlRecordName;
    out_ += ">\n";
  }

  // SEGNAM names the segment, with the record's own name as the fallback when it is empty. The
  // name must be a segment of the current type, and open segments are closed until the innermost
  // one is its parent. A segment with Parent -1 never matches, so it closes all of them and
  // becomes top-level.
  void Segment(int32_t r, const TIDocRecord& record) {
    if (type_ == nullptr) throw EVarnelError(RecordTag(r, record) + ": a data record before any control record");
    const std::string_view segnam = Value(record, "SEGNAM");
    const std::string_view name = segnam.empty() ? std::string_view(record.Name()) : segnam;
    const int32_t s = type_->FindSegment(name);
    if (s < 0)
      throw EVarnelError(RecordTag(r, record) + ": " + std::string(name) + " is not a segment of " + type_->Key());
    const TTypeSegment& segment = type_->Segments[static_cast<size_t>(s)];
    while (!open_.empty() && open_.back() != segment.Parent) CloseSegment();
    // A parent index of 0 or more with nothing left open means the parent was not among the open
    // segments.
    if (segment.Parent >= 0 && open_.empty())
      throw EVarnelError(RecordTag(r, record) + ": " + segment.SegmentType + " stands where no " +
                         type_->Segments[static_cast<size_t>(segment.Parent)].SegmentType +
                         " is open above it; its IDoc does not follow the type's hierarchy (check finds where)");
    CheckNothingBeyond(r, record);
    // Depth counts root and IDOC: a top-level segment (nothing open) sits at 2, its children at 3.
    const size_t depth = open_.size() + 2;
    Indent(depth);
    out_ += '<';
    out_ += XmlNameOf(segment.SegmentType);
    out_ += " SEGMENT=\"1\">\n";
    // The index goes on the stack after the start tag, so CloseSegment later writes the end tag at
    // the same depth.
    open_.push_back(s);
    // The header (SEGNAM ... HLEVEL) follows from the hierarchy and the control record.
    int32_t first = 0;
    while (first < record.Count() && first < static_cast<int32_t>(kHeaderFields.size()) &&
           record.FieldName(first) == kHeaderFields[static_cast<size_t>(first)])
      ++first;
    Fields(r, record, first, depth + 1);
  }

  // Text beyond the last field would be lost on the way.
  void CheckNothingBeyond(int32_t r, const TIDocRecord& record) {
    const std::string_view text = TrimRightControl(record.SourceText());
    // Nothing to compare when the trimmed text is empty or the record has no fields.
    if (text.empty() || record.Count() == 0) return;
    int32_t end = 0;
    for (int32_t i = 0; i < record.Count(); ++i) end = std::max(end, record.FieldOffset(i) + record.FieldLength(i) - 1);
    const size_t chars = record.CountsCharacters() ? utf8::CountChars(text) : text.size();
    if (static_cast<int64_t>(chars) > end)
      throw EVarnelError(RecordTag(r, record) + ": holds text beyond its last field (position " + std::to_string(end) +
                         "), which IDoc-XML cannot carry");
  }

  // A value that is empty after right trimming gets no element at all, so empty fields vanish from
  // the output.
  void Fields(int32_t r, const TIDocRecord& record, int32_t first, size_t depth) {
    for (int32_t i = first; i < record.Count(); ++i) {
      const std::string_view value = TrimRightControl(record.FieldValue(i));
      if (value.empty()) continue;
      const std::string& fieldName = record.FieldName(i);
      const std::string& tag = TagOf(fieldName);
      Indent(depth);
      out_ += '<';
      out_ += tag;
      out_ += '>';
      Escaped(r, record, fieldName, value);
      out_ += "</";
      out_ += tag;
      out_ += ">\n";
    }
  }

  // The XML name of each field name is computed once and cached. The returned reference stays
  // valid across later insertions, since unordered_map rehashing does not move its elements.
  const std::string& TagOf(const std::string& fieldName) {
    auto it = tags_.find(fieldName);
    if (it == tags_.end()) it = tags_.emplace(fieldName, XmlNameOf(fieldName)).first;
    return it->second;
  }

  // Pure ASCII goes straight to escaping. Other text is first converted to UTF-8 into the reused
  // utf8_ buffer when the internal code page differs. Then BytesOfChars over the whole size must
  // come back as the full size, and SequenceLength must find a sequence at each step; otherwise
  // the value throws.
  void Escaped(int32_t r, const TIDocRecord& record, const std::string& field, std::string_view value) {
    std::string_view text = value;
    if (!IsAscii(value)) {
      if (toUtf8_) {
        utf8_.clear();
        toUtf8_->Convert(value, utf8_);
        text = utf8_;
      }
      size_t found = 0;
      const size_t bytes = utf8::BytesOfChars(text, text.size(), &found);
      // Every byte must belong to a UTF-8 sequence.
      size_t i = 0;
      bool valid = bytes == text.size();
      while (valid && i < text.size()) {
        const size_t n = utf8::SequenceLength(reinterpret_cast<const unsigned char*>(text.data()) + i, text.size() - i);
        if (n == 0) valid = false;
        i += n == 0 ? 1 : n;
      }
      if (!valid)
        throw EVarnelError(RecordTag(r, record) + ", field " + field +
                           ": the value holds bytes that are not UTF-8 text, which IDoc-XML cannot carry");
    }
    // '&', '<' and '>' become entities. CR, LF and tab become character references, so XML
    // line-end normalization cannot alter them. Any other byte below 0x20 throws, and bytes from
    // 0x20 up are copied.
    for (const char ch : text) {
      const auto c = static_cast<unsigned char>(ch);
      switch (c) {
        case '&':
          out_ += "&amp;";
          break;
        case '<':
          out_ += "&lt;";
          break;
        case '>':
          out_ += "&gt;";
          break;
        case '\r':
          out_ += "&#13;";
          break;
        case '\n':
          out_ += "&#10;";
          break;
        case '\t':
          out_ += "&#9;";
          break;
        default:
          if (c < 0x20) {
            static const char kHex[] = "0123456789ABCDEF";
            // The byte is shown as two hex digits, e.g. 0x1B as "0x1B".
            throw EVarnelError(RecordTag(r, record) + ", field " + field + ": the control character 0x" + kHex[c >> 4] +
                               kHex[c & 15] + " cannot stand in XML");
          }
          out_ += ch;
      }
    }
  }

  // After the pop, open_.size() + 2 is the depth the segment's start tag was written at.
  void CloseSegment() {
    const TTypeSegment& segment = type_->Segments[static_cast<size_t>(open_.back())];
    open_.pop_back();
    Indent(open_.size() + 2);
    out_ += "</";
    out_ += XmlNameOf(segment.SegmentType);
    out_ += ">\n";
  }

  // Closes any segments still open, innermost first, then the IDOC.
  void CloseIDoc() {
    while (!open_.empty()) CloseSegment();
    Indent(1);
    out_ += "</IDOC>\n";
  }

  void Indent(size_t depth) {
    for (size_t i = 0; i < depth; ++i) out_ += indent_;
  }

  // Values carry their line ends as references: every LF in the output ends a line.
  void Flush() {
    if (lineEnd_ != "\n") {
      std::string converted;
      converted.reserve(out_.size() + out_.size() / 16);
      for (const char c : out_) {
        if (c == '\n') {
          converted += lineEnd_;
        } else {
          converted += c;
        }
      }
      out_.swap(converted);
    }
    if (!sink_(out_)) throw EVarnelError("Cannot write the IDoc-XML output");
    out_.clear();
  }

  const TIDoc& doc_;
  const TIDocTypes& types_;
  const TTextSink& sink_;
  uint32_t internal_;
  std::string lineEnd_;
  std::string indent_;
  std::unique_ptr<platform::CodePageConverter> toUtf8_;
  // Null until the first control record. Segment refuses data records while it is null, and Run
  // uses it to tell that no control record came.
  const TIDocType* type_ = nullptr;
  std::string root_;
  // Indices into type_->Segments of the open segments, outermost first; the back is the innermost.
  std::vector<int32_t> open_;
  std::string out_;
  std::string utf8_;
  std::unordered_map<std::string, std::string> tags_;
};

}  // namespace

void WriteIDocXml(const TIDoc& doc, const TIDocTypes& types, const TTextSink& sink, const std::string& lineEnd,
                  const std::string& indent) {
  TXmlWriter(doc, types, sink, lineEnd, indent).Run();
}

// Commit runs only when WriteIDocXml returned without throwing, so a failed write never commits
// the target.
void WriteIDocXml(const TIDoc& doc, const TIDocTypes& types, const std::string& fileName, const std::string& lineEnd,
                  const std::string& indent) {
  TOutputFile file(fileName);
  WriteIDocXml(
      doc, types, [&file](std::string_view bytes) { return file.Write(bytes); }, lineEnd, indent);
  file.Commit();
}

}  // namespace varnel
