// Reads IDoc-XML element by element: a record is made as soon as its
// segment's fields are known (at the first child segment or its end tag), so
// nothing but the open segments is held beside the document. The XML itself
// comes from our own streaming tokenizer (xmltokenizer.h): IDoc-XML has no
// namespaces, no mixed content and no need of a DTD, so a general parser
// would bring only a dependency (and none exists for every platform we build).
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <map>
#include <span>
#include <unordered_map>

#include "filestreams.h"
#include "idocformats.h"
#include "strictconvert.h"
#include "textarena.h"
#include "utf8text.h"
#include "xmlsource.h"
#include "xmltokenizer.h"

namespace varnel {

namespace {

using formats_detail::TStrictConverter;
using formats_detail::TXmlAttribute;

constexpr int32_t kMaxDepth = 64;
constexpr size_t kMaxValue = 64 << 10;
// ReadFile reads in pieces of this size (1 MiB), and ReadText cuts its text the same way, so one
// element or value may reach the tokenizer split across two Feed calls.
constexpr size_t kChunk = size_t{1} << 20;
// The order matters: MakeInfo fills TSegmentInfo::Header in this order, Commit builds its six
// header values in the same order, and CommitNamed's mask 0x3F marks these six as the first fields
// of a named record.
constexpr std::array<std::string_view, 6> kHeaderFields = {"SEGNAM", "MANDT", "DOCNUM", "SEGNUM", "PSGNUM", "HLEVEL"};

// Pads on the left only: Digits(7, 6) gives "000007", while Digits(1234567, 6) gives all seven
// digits, uncut.
std::string Digits(int64_t value, size_t width) {
  std::string text = std::to_string(value);
  if (text.size() < width) text.insert(0, width - text.size(), '0');
  return text;
}

// How a record of one definition is put together.
struct TSegmentInfo {
  std::string Definition;
  // False only for the control record's info built by ControlInfo; data records get a header and
  // the DataRecordLength width.
  bool IsDataRecord = true;
  // Commit pads the raw line up to this many characters, so a record shorter than its width keeps
  // the padding count.
  int32_t Width = DataRecordLength;
  std::shared_ptr<const TRecordLayout> Layout;
  // Keys are SAP names as SapNameOf gives them, so element names are looked up after the same
  // mapping.
  std::unordered_map<std::string, int32_t> Fields;  // by SAP field name
  // Each slot holds the layout index of the kHeaderFields entry at the same position, or -1 when
  // the definition lacks that field or the record is no data record.
  std::array<int32_t, 6> Header{-1, -1, -1, -1, -1, -1};
};

// A frame's kind follows from its parent's kind in Start: the root holds IDOC elements, an IDOC
// holds EDI_DC40 and segments, a segment holds fields and segments, and a field holds only text.
enum class TKind { Root, IDoc, Control, Segment, Field };

struct TFrame {
  TFrame(TKind kind, std::string name, int64_t line) : Kind(kind), Name(std::move(name)), Line(line) {}
  TKind Kind;
  std::string Name;  // the element's name as written
  int64_t Line = 0;
  // Control and segment elements: the record they become.
  const TSegmentInfo* Info = nullptr;  // null for a segment of an unknown type
  // Index into the type's Segments, or -1 when the IDOC's type is unknown; StartSegment compares
  // it with a child's Parent to check the nesting.
  int32_t TypeSegment = -1;
  // Numbered from 1 per IDOC, in the order the segment start tags come, across all levels; a
  // child's PSGNUM is its parent's number.
  int64_t Segnum = 0;
  // Taken from the type's segment, or counted as the parent's level plus one (1 directly under
  // IDOC) when no type is known.
  int32_t Level = 0;
  // Once set, later fields of this frame are put into the made record directly instead of being
  // collected.
  int32_t Record = -1;                                     // its index in the document once made
  std::vector<std::pair<int32_t, std::string>> Values;     // field index, internal text
  std::vector<std::pair<std::string, std::string>> Named;  // fields of a segment of an unknown type
  // Field elements: the element's number (start tags counted from 0), by
  // field index of Values, and beside Named.
  uint32_t Ordinal = 0;
  // Kept in step with Values: each field index with its element number, so OrdinalOf can find
  // where a value came from.
  std::vector<std::pair<int32_t, uint32_t>> Places;
  // One entry per Named entry, in the same order.
  std::vector<uint32_t> NamedOrdinals;
};

// Marks a field value that had no element of its own, such as a derived header field or a layout
// field the XML left out; SourceMapOf turns it into the offset -1.
constexpr uint32_t kNoElement = UINT32_MAX;

// The tokenizer calls StartElement, Text and EndElement; the reader keeps a stack of TFrame for
// the open elements and makes a segment's record either when its first child segment starts or at
// its end tag, whichever comes first.
class TXmlReader final : public formats_detail::TXmlHandler {
 public:
  // info_ points to ownInfo_ when the caller gives none, so the counters and lists can always be
  // written; ownInfo_ is declared before info_, so it exists when info_ takes its address.
  TXmlReader(TIDoc& set, const TIDocTypes& types, const std::string& name, TXmlReadInfo* info)
      : set_(set), types_(types), name_(name), info_(info ? info : &ownInfo_), tokenizer_(*this, name) {
    doc_ = TIDoc::Create();
    TCodePage pages = set.CodePage();
    // IDoc-XML is Unicode: with the default IDoc code page its records are UTF-8.
    if ((pages.External & 0xFFFF) == 0) {
      pages.External = utf8::CodePage;
      // The internal code page becomes UTF-8 only when it too is the default; one set by the
      // caller stays.
      if ((pages.Internal & 0xFFFF) == 0) pages.Internal = utf8::CodePage;
    }
    doc_->CodePage() = pages;
    internal_ = pages.Internal & 0xFFFF;
    external_ = pages.External & 0xFFFF;
    intUtf8_ = internal_ == utf8::CodePage;
    // Element text arrives as UTF-8 and is converted to the internal page; built record lines are
    // then converted to the external page for their raw bytes.
    fromUtf8_ = std::make_unique<TStrictConverter>(utf8::CodePage, internal_);
    toExternal_ = std::make_unique<TStrictConverter>(internal_, external_);
    // Commit stores every record line in this arena, which the document shares, so the string
    // views given to the records live as long as the document does.
    arena_ = std::make_shared<TTextArena>();
    doc_->SetTextStorage(arena_);
    doc_->SetDelimiter("\n");
    doc_->SetUseDelimiter(true);
    doc_->SetFileEnds("", "", "\n");
  }
  TXmlReader(const TXmlReader&) = delete;
  TXmlReader& operator=(const TXmlReader&) = delete;

  std::unique_ptr<TIDoc> ReadFile(const std::string& fileName) {
    platform::TInputFile file;
    if (!file.Open(fileName)) throw EVarnelError("Cannot open file " + fileName + ": " + file.Error());
    std::string buffer(kChunk, '\0');
    // ReadAt returns a negative count on failure and zero at the end; the offset advances by what
    // was read.
    for (int64_t offset = 0;;) {
      const int64_t got = file.ReadAt(buffer.data(), kChunk, offset);
      if (got < 0) throw EVarnelError("Cannot read file " + fileName);
      if (got == 0) break;
      offset += got;
      tokenizer_.Feed(std::string_view(buffer.data(), static_cast<size_t>(got)));
    }
    // The tokenizer is finished before the reader checks its own result, so the last elements are
    // handled first.
    tokenizer_.Finish();
    return Finish();
  }

  std::unique_ptr<TIDoc> ReadText(std::string_view text) {
    while (!text.empty()) {
      const size_t piece = std::min(text.size(), kChunk);
      tokenizer_.Feed(text.substr(0, piece));
      text.remove_prefix(piece);
    }
    tokenizer_.Finish();
    return Finish();
  }

 private:
  // --- the tokenizer's calls
  void StartElement(std::string_view name, std::span<const TXmlAttribute> attributes) override {
    Start(name, attributes);
  }
  void EndElement(std::string_view) override { End(); }

  // The line is the tokenizer's line at the time of the call, not the start line kept in the
  // frame.
  [[noreturn]] void Error(const std::string& what) {
    throw EVarnelError(name_ + ", line " + std::to_string(tokenizer_.Line()) + ": " + what);
  }

  std::unique_ptr<TIDoc> Finish() {
    // A file that parses but holds no IDOC element is refused; StartIDoc counts the IDOCs.
    if (info_->IDocs == 0) throw EVarnelError(name_ + ": no IDOC element; this is not IDoc-XML");
    return std::move(doc_);
  }

  // --- elements
  static bool HasSegmentAttribute(std::span<const TXmlAttribute> attributes) {
    // Only the presence of the attribute counts, not its value.
    return std::any_of(attributes.begin(), attributes.end(),
                       [](const TXmlAttribute& a) { return a.Name == "SEGMENT"; });
  }

  void Start(std::string_view name, std::span<const TXmlAttribute> attrs) {
    if (static_cast<int32_t>(stack_.size()) >= kMaxDepth)
      Error("elements nested deeper than " + std::to_string(kMaxDepth) + " levels (at " + std::string(name) + ")");
    const int64_t line = tokenizer_.Line();
    // Every start tag gets the next number, counting from 0 and including the root, IDOC and
    // segment elements; PlaceXmlElements counts start tags the same way to find each field's
    // bytes.
    const uint32_t ordinal = elements_++;
    if (stack_.empty()) {
      if (rootSeen_) Error("a second root element " + std::string(name));
      rootSeen_ = true;
      // Kept for EndControl, which tries the root's name as the IDoc type when the control record
      // names none.
      info_->RootElement = SapNameOf(name);
      stack_.emplace_back(TKind::Root, std::string(name), line);
      return;
    }
    TFrame& top = stack_.back();
    switch (top.Kind) {
      case TKind::Root:
        if (name != "IDOC")
          Error("unknown element " + std::string(name) + " under the root " + top.Name +
                ": IDoc-XML holds IDOC elements there");
        StartIDoc();
        stack_.emplace_back(TKind::IDoc, std::string(name), line);
        return;
      case TKind::IDoc:
        if (name == ControlRecordName) {
          // controlSeen_ is reset by StartIDoc, so this allows one EDI_DC40 per IDOC.
          if (controlSeen_) Error("a second EDI_DC40 in one IDOC");
          controlSeen_ = true;
          TFrame frame{TKind::Control, std::string(name), line};
          frame.Info = &ControlInfo();
          stack_.push_back(std::move(frame));
          return;
        }
        // A segment directly under IDOC has no parent frame, so its type segment must have Parent
        // -1.
        StartSegment(name, line, nullptr);
        return;
      case TKind::Control:
        stack_.emplace_back(TKind::Field, std::string(name), line);
        stack_.back().Ordinal = ordinal;
        return;
      case TKind::Segment:
        // A child of a segment counts as a segment when it carries a SEGMENT attribute or
        // IsSegmentNotField says so; every other child is a field.
        if (HasSegmentAttribute(attrs) || IsSegmentNotField(top, name)) {
          StartSegment(name, line, &top);
        } else {
          stack_.emplace_back(TKind::Field, std::string(name), line);
          stack_.back().Ordinal = ordinal;
        }
        return;
      case TKind::Field:
        Error("element " + std::string(name) + " inside the field " + top.Name + ", which holds only text");
    }
  }

  // A child without SEGMENT attribute is a segment when the type has one of
  // that name and the parent's definition no such field.
  bool IsSegmentNotField(const TFrame& top, std::string_view name) const {
    // Without a known type, or under a segment of unknown type, only the SEGMENT attribute can
    // make a child a segment.
    if (type_ == nullptr || top.Info == nullptr) return false;
    const std::string sap = SapNameOf(name);
    return top.Info->Fields.find(sap) == top.Info->Fields.end() && type_->FindSegment(sap) >= 0;
  }

  // Field text is appended to value_, so one value may arrive in any number of calls; End clears
  // it.
  void Text(std::string_view text) override {
    TFrame& top = stack_.back();
    if (top.Kind == TKind::Field) {
      if (value_.size() + text.size() > kMaxValue)
        Error("the value of " + top.Name + " is longer than " + std::to_string(kMaxValue) + " bytes");
      value_.append(text);
      return;
    }
    // Between elements only white space may stand; it is dropped.
    for (const char c : text)
      if (!(c == ' ' || c == '\t' || c == '\r' || c == '\n'))
        Error("text outside of a field in " + top.Name + ": IDoc-XML holds values only in field elements");
  }

  void End() {
    // The frame is taken off first, so the handlers below find its owner at stack_.back().
    TFrame frame = std::move(stack_.back());
    stack_.pop_back();
    switch (frame.Kind) {
      case TKind::Field:
        EndField(frame);
        break;
      case TKind::Control:
        EndControl(frame);
        break;
      case TKind::Segment:
        // A segment with child segments got its record when the first child started; only
        // childless segments are made here.
        if (frame.Record < 0) Commit(frame);
        break;
      case TKind::IDoc:
        if (!controlSeen_) Error("an IDOC without EDI_DC40 (control record)");
        break;
      case TKind::Root:
        break;
    }
    value_.clear();
  }

  void StartIDoc() {
    ++info_->IDocs;
    controlSeen_ = false;
    controlDone_ = false;
    segnum_ = 0;
    type_ = nullptr;
    mandt_.clear();
    docnum_.clear();
  }

  void StartSegment(std::string_view name, int64_t line, TFrame* parent) {
    // controlDone_ is set only at the end of EDI_DC40, so every segment comes after a finished
    // control record.
    if (!controlDone_) Error("segment " + std::string(name) + " before the control record EDI_DC40 of its IDOC");
    // The parent's record is made before the child's, so records stand in document order, and the
    // parent's later fields become edits of a made record.
    if (parent != nullptr && parent->Record < 0) Commit(*parent);
    TFrame frame{TKind::Segment, std::string(name), line};
    frame.Segnum = ++segnum_;
    const std::string sap = SapNameOf(name);
    if (type_ != nullptr) {
      const int32_t s = type_->FindSegment(sap);
      if (s < 0) Error("unknown segment " + std::string(name) + ": not a segment of " + type_->Key());
      const TTypeSegment& segment = type_->Segments[static_cast<size_t>(s)];
      const int32_t parentSegment = parent ? parent->TypeSegment : -1;
      // The type's tree decides the nesting: the parent's type segment, or -1 directly under IDOC,
      // must be this segment's Parent.
      if (segment.Parent != parentSegment) {
        const std::string where = parent ? "inside " + parent->Name : std::string("directly in IDOC");
        const std::string belongs = segment.Parent < 0
                                        ? std::string("directly in IDOC")
                                        : "inside " + type_->Segments[static_cast<size_t>(segment.Parent)].SegmentType;
        Error("segment " + std::string(name) + " may not stand " + where + " in " + type_->Key() + ": it belongs " +
              belongs);
      }
      frame.TypeSegment = s;
      frame.Level = segment.Level;
      frame.Info = &SegmentInfo(s);
    } else {
      frame.Level = parent ? parent->Level + 1 : 1;
    }
    stack_.push_back(std::move(frame));
  }

  void EndField(const TFrame& field) {
    TFrame& owner = stack_.back();
    const std::string sap = SapNameOf(field.Name);
    // Trailing control characters are cut before conversion; a value the internal code page cannot
    // hold stops the read.
    const std::string_view utf8 = TrimRightControl(value_);
    std::string_view text;
    if (!fromUtf8_->Convert(utf8, text))
      Error("the value of " + field.Name + " in " + owner.Name + " holds characters that code page " +
            std::to_string(internal_) + " cannot hold");
    // A segment of unknown type keeps fields by element name; when its record already stands (a
    // child segment came first), the field is added to it at once and its place recorded.
    if (owner.Info == nullptr) {
      owner.Named.emplace_back(sap, text);
      owner.NamedOrdinals.push_back(field.Ordinal);
      if (owner.Record >= 0) {
        AddNamedField(doc_->Records(owner.Record), sap, owner.Named.back().second, nullptr);
        PlaceAdded(owner.Record, field.Ordinal);
      }
      return;
    }
    if (owner.Named.empty() == false && owner.Kind == TKind::Segment) {
      // A segment already read by element names takes the rest the same way,
      // also after a child segment made its record (of named fields, not of
      // the layout's places).
      owner.Named.emplace_back(sap, text);
      owner.NamedOrdinals.push_back(field.Ordinal);
      if (owner.Record >= 0) {
        AddNamedField(doc_->Records(owner.Record), sap, owner.Named.back().second, owner.Info);
        PlaceAdded(owner.Record, field.Ordinal);
      }
      return;
    }
    const auto it = owner.Info->Fields.find(sap);
    if (it == owner.Info->Fields.end()) {
      // An unknown field is borne only in a segment whose record is not made yet; in the control
      // record or after a child segment it stops the read.
      if (owner.Kind != TKind::Segment || owner.Record >= 0)
        Error("unknown element " + field.Name + " in " + owner.Name + ": not a field of " + owner.Info->Definition);
      // A field of a newer segment version than the structure file's: the
      // segment is kept by element names, and cannot go to a flat file.
      info_->Unplaced.push_back("line " + std::to_string(tokenizer_.Line()) + ": " + field.Name +
                                " is not a field of " + owner.Info->Definition + " (" + owner.Name +
                                "); a newer version of the segment?");
      // The values collected so far move to Named under their layout names with their element
      // numbers, and Values and Places are emptied, so Commit takes the named path.
      for (const auto& [index, value] : owner.Values) {
        owner.Named.emplace_back(owner.Info->Layout->Fields[static_cast<size_t>(index)].Name, value);
        owner.NamedOrdinals.push_back(OrdinalOf(owner, index));
      }
      owner.Values.clear();
      owner.Places.clear();
      owner.Named.emplace_back(sap, text);
      owner.NamedOrdinals.push_back(field.Ordinal);
      return;
    }
    const int32_t index = it->second;
    // The data record's header follows from the hierarchy and the control record.
    if (owner.Kind == TKind::Segment &&
        std::find(owner.Info->Header.begin(), owner.Info->Header.end(), index) != owner.Info->Header.end())
      return;
    const TFieldLayout& layout = owner.Info->Layout->Fields[static_cast<size_t>(index)];
    // With a UTF-8 internal page the length is counted in characters: "Müller" has 7 bytes but 6
    // characters and fits a field of length 6.
    const size_t chars = intUtf8_ ? utf8::CountChars(text) : text.size();
    if (static_cast<int64_t>(chars) > layout.Length)
      Error("the value of " + field.Name + " in " + owner.Name + " has " + std::to_string(chars) +
            " characters; the field holds " + std::to_string(layout.Length));
    if (owner.Record >= 0) {
      // A field after a child segment: the record stands already, so it is set as an edit.
      doc_->Records(owner.Record).Fields(index).SetValue(text);
      if (info_->KeepSource) places_.push_back({owner.Record, index, field.Ordinal, XmlValueHash(text)});
      return;
    }
    owner.Values.emplace_back(index, text);
    owner.Places.emplace_back(index, field.Ordinal);
  }

  void EndControl(TFrame& frame) {
    const TSegmentInfo& info = *frame.Info;
    // Gives the first collected value of a field, or empty when the definition has no such field
    // or the XML gave no element for it.
    auto valueOf = [&](std::string_view field) -> std::string {
      const auto it = info.Fields.find(std::string(field));
      if (it == info.Fields.end()) return {};
      for (const auto& [index, text] : frame.Values)
        if (index == it->second) return text;
      return {};
    };
    // A control record without TABNAM would not be known as one in a flat file.
    if (valueOf("TABNAM").empty()) {
      const auto it = info.Fields.find("TABNAM");
      // Added only when the definition has TABNAM.
      if (it != info.Fields.end()) frame.Values.emplace_back(it->second, std::string(ControlRecordName));
    }
    mandt_ = valueOf("MANDT");
    docnum_ = valueOf("DOCNUM");
    const std::string idoctyp = valueOf("IDOCTYP");
    const std::string cimtyp = valueOf("CIMTYP");
    // A type found by Find is dropped when its basic type differs from IDOCTYP.
    type_ = types_.Find(idoctyp, cimtyp);
    if (type_ != nullptr && type_->BasicType != idoctyp) type_ = nullptr;
    // The root's name is tried as the type only when IDOCTYP is empty.
    if (type_ == nullptr && idoctyp.empty()) {
      type_ = types_.Find(info_->RootElement, "");
      // The root element named the type: the control record names it too, or
      // the document would be of no type when written again. (slot: the field
      // where a name goes, -1 when there is none or it is too short.)
      auto slot = [&](std::string_view field, const std::string& name) -> int32_t {
        const auto it = info.Fields.find(std::string(field));
        if (it == info.Fields.end()) return -1;
        const int64_t length = info.Layout->Fields[static_cast<size_t>(it->second)].Length;
        // The name is compared in bytes with the field's length: a 30-long field takes a name of
        // up to 30 bytes, a longer one gives -1.
        return static_cast<int64_t>(name.size()) <= length ? it->second : -1;
      };
      if (type_ != nullptr) {
        const bool extension = cimtyp.empty() && !type_->Extension.empty();
        const int32_t basic = slot("IDOCTYP", type_->BasicType);
        const int32_t ext = extension ? slot("CIMTYP", type_->Extension) : -1;
        // The type is dropped when its basic type or extension cannot be written into the control
        // record, or when a given CIMTYP differs from the type's extension.
        if (basic < 0 || (extension && ext < 0) || (!cimtyp.empty() && cimtyp != type_->Extension)) {
          type_ = nullptr;
        } else {
          // (An empty element of the field may stand there already.)
          std::erase_if(frame.Values, [&](const auto& v) { return v.first == basic || (extension && v.first == ext); });
          frame.Values.emplace_back(basic, type_->BasicType);
          if (extension) frame.Values.emplace_back(ext, type_->Extension);
        }
      }
    }
    if (type_ == nullptr) {
      // Each missing name is listed once, CIMTYP first, then IDOCTYP, then the root's name.
      std::string wanted = !cimtyp.empty() ? cimtyp : !idoctyp.empty() ? idoctyp : info_->RootElement;
      if (std::find(info_->MissingTypes.begin(), info_->MissingTypes.end(), wanted) == info_->MissingTypes.end())
        info_->MissingTypes.push_back(wanted);
    }
    // The control record is made before any segment; setting controlDone_ after it lets
    // StartSegment accept segments.
    Commit(frame);
    controlDone_ = true;
  }

  // --- records
  void Commit(TFrame& frame) {
    // Frames of an unknown type, and those switched to element names by EndField, go to
    // CommitNamed.
    if (frame.Info == nullptr || !frame.Named.empty()) {
      CommitNamed(frame);
      return;
    }
    const TSegmentInfo& info = *frame.Info;
    if (frame.Kind == TKind::Segment) {
      // The parent segment is the nearest segment frame below this one on the stack; when a
      // non-segment frame comes first, PSGNUM stays 000000.
      std::string psgnum = Digits(0, 6);
      for (auto it = stack_.rbegin(); it != stack_.rend(); ++it) {
        if (&*it == &frame) continue;
        if (it->Kind == TKind::Segment) {
          psgnum = Digits(it->Segnum, 6);
          break;
        }
        if (it->Kind != TKind::Segment) break;
      }
      // The six values follow the order of kHeaderFields.
      const std::string values[6] = {info.Definition,         mandt_, docnum_,
                                     Digits(frame.Segnum, 6), psgnum, Digits(frame.Level, 2)};
      for (size_t h = 0; h < 6; ++h) {
        if (info.Header[h] < 0) continue;
        std::string_view text;
        // A header value the internal page cannot hold is used unconverted.
        if (!fromUtf8_->Convert(values[h], text)) text = values[h];
        frame.Values.emplace_back(info.Header[h], text);
      }
    }
    // Sorted by layout offset so the line is built left to right.
    std::sort(frame.Values.begin(), frame.Values.end(), [&info](const auto& a, const auto& b) {
      return info.Layout->Fields[static_cast<size_t>(a.first)].Offset <
             info.Layout->Fields[static_cast<size_t>(b.first)].Offset;
    });
    line_.clear();
    int64_t chars = 0;
    for (const auto& [index, text] : frame.Values) {
      const TFieldLayout& f = info.Layout->Fields[static_cast<size_t>(index)];
      // Offsets count from 1: with a first field at 1 holding "AB" (chars 2) and a second at
      // offset 11, at is 10 and 8 spaces are put between them.
      const int64_t at = f.Offset - 1;
      // Also met when one field is given twice with a non-empty first value, as both then claim
      // the same columns.
      if (at < chars)
        Error("the field " + f.Name + " of " + info.Definition +
              " overlaps the field before it; its record cannot be built");
      line_.append(static_cast<size_t>(at - chars), ' ');
      line_ += text;
      chars = at + static_cast<int64_t>(intUtf8_ ? utf8::CountChars(text) : text.size());
    }
    // Trailing spaces are cut and chars lowered with them, so the padding below counts them
    // instead.
    while (!line_.empty() && line_.back() == ' ') {
      line_.pop_back();
      --chars;
    }
    std::string_view raw;
    if (!toExternal_->Convert(line_, raw))
      Error("a value of " + frame.Name + " holds characters that code page " + std::to_string(external_) +
            " cannot hold");
    const std::string_view stored = arena_->Store(line_);
    // The raw text is stored a second time only when the external conversion changes it.
    const std::string_view storedRaw = toExternal_->Same() ? stored : arena_->Store(raw);
    auto record = std::make_unique<TIDocRecord>(info.Definition, info.IsDataRecord, info.Layout, stored);
    // Width 100 with 40 characters written gives 60 padding; a longer line gives 0.
    const int64_t padding = std::max<int64_t>(0, info.Width - chars);
    record->SetRaw(storedRaw, static_cast<int32_t>(padding), TLineEnd::Lf);
    if (intUtf8_) record->SetCountsCharacters(true);
    doc_->AddRecord(std::move(record));
    frame.Record = doc_->Count() - 1;
    if (info_->KeepSource) {
      // A mask of fields that follow from the hierarchy: the header fields of a data segment, none
      // for the control record; only indexes below 64 fit.
      uint64_t derived = 0;
      if (frame.Kind == TKind::Segment)
        for (const int32_t h : info.Header)
          if (h >= 0 && h < 64) derived |= uint64_t{1} << h;
      derived_.push_back(derived);
      const TIDocRecord& made = doc_->Records(frame.Record);
      for (int32_t i = 0; i < made.Count(); ++i) {
        if (i < 64 && (derived >> i & 1) != 0) continue;
        const std::string_view value = TrimRightControl(made.FieldValue(i));
        const uint32_t ordinal = OrdinalOf(frame, i);
        // A field gets a place when it had an element or a value; an empty field without element
        // gets none, so a later save treats it as unchanged while it stays empty and refuses a
        // value for it.
        if (ordinal != kNoElement || !value.empty()) places_.push_back({frame.Record, i, ordinal, XmlValueHash(value)});
      }
    }
  }

  // A linear search of the frame's places; kNoElement when the field had no element.
  static uint32_t OrdinalOf(const TFrame& frame, int32_t index) {
    for (const auto& [field, ordinal] : frame.Places)
      if (field == index) return ordinal;
    return kNoElement;
  }

  // The place of a field just added to a record of element names.
  void PlaceAdded(int32_t record, uint32_t ordinal) {
    // Places are collected only when the caller asked to keep the source.
    if (!info_->KeepSource) return;
    const TIDocRecord& made = doc_->Records(record);
    const int32_t i = made.Count() - 1;
    places_.push_back({record, i, ordinal, XmlValueHash(TrimRightControl(made.FieldValue(i)))});
  }

  // A segment of a type no structure file describes: a record of the element
  // names found, in the order found.
  void CommitNamed(TFrame& frame) {
    // Only the nearest frame below this one decides: PSGNUM is its number when it is a segment,
    // else 000000.
    std::string psgnum = Digits(0, 6);
    for (auto it = stack_.rbegin(); it != stack_.rend(); ++it) {
      if (&*it == &frame) continue;
      if (it->Kind == TKind::Segment) psgnum = Digits(it->Segnum, 6);
      break;
    }
    // A segment switched to names keeps its definition's name; a segment of unknown type takes its
    // element's SAP name.
    const std::string sap = frame.Info ? frame.Info->Definition : SapNameOf(frame.Name);
    std::unique_ptr<TIDocRecord> record;
    try {
      // Fields 1 to 5 take MANDT, DOCNUM, SEGNUM, PSGNUM and HLEVEL; MANDT is cut to 3 characters
      // and DOCNUM to 16.
      record = std::make_unique<TIDocRecord>(sap, true, intUtf8_);
      record->Fields(1).SetValue(mandt_.substr(0, 3));
      record->Fields(2).SetValue(docnum_.substr(0, 16));
      record->Fields(3).SetValue(Digits(frame.Segnum, 6));
      record->Fields(4).SetValue(psgnum);
      record->Fields(5).SetValue(Digits(frame.Level, 2));
      for (const auto& [field, text] : frame.Named) AddNamedField(*record, field, text, frame.Info);
    } catch (const EVarnelError& e) {
      // The record's own error is passed on with the segment's name and the current line.
      Error("segment " + frame.Name + ": " + e.what());
    }
    doc_->AddRecord(std::move(record));
    frame.Record = doc_->Count() - 1;
    if (info_->KeepSource) {
      // The header (SEGNAM ... HLEVEL) comes first, the named fields after it.
      derived_.push_back(0x3F);
      const TIDocRecord& made = doc_->Records(frame.Record);
      // The named fields are the last ones of the record, after its header.
      const int32_t first = made.Count() - static_cast<int32_t>(frame.Named.size());
      for (size_t k = 0; k < frame.Named.size(); ++k) {
        const auto i = first + static_cast<int32_t>(k);
        places_.push_back(
            {frame.Record, i, frame.NamedOrdinals[k], XmlValueHash(TrimRightControl(made.FieldValue(i)))});
      }
    }
  }

  // A field by its element name; as wide as the definition says where it knows
  // the field, else as its value.
  void AddNamedField(TIDocRecord& record, const std::string& field, const std::string& text, const TSegmentInfo* info) {
    // The width is at least 1 and at least the definition's length where it knows the field: "AB"
    // for a field of length 10 gets 10, an empty unknown field gets 1.
    const size_t chars = intUtf8_ ? utf8::CountChars(text) : text.size();
    int64_t width = static_cast<int64_t>(std::max<size_t>(chars, 1));
    if (info != nullptr) {
      const auto it = info->Fields.find(field);
      if (it != info->Fields.end())
        width = std::max<int64_t>(width, info->Layout->Fields[static_cast<size_t>(it->second)].Length);
    }
    auto made = std::make_unique<TIDocField>(field, static_cast<int32_t>(width));
    made->SetCountsCharacters(intUtf8_);
    made->SetValue(text);
    record.AddField(std::move(made));
  }

  TSegmentInfo MakeInfo(std::string_view definitionName, bool isData) {
    TSegmentInfo info;
    TIDocRecord* def = nullptr;
    try {
      // FindDefinition throws when the definition is not loaded; the error is turned into one that
      // says which structure file to load.
      def = &set_.FindDefinition(definitionName);
    } catch (const EVarnelError&) {
      Error("no definition of " + std::string(definitionName) + " is loaded (load the structure file that holds it)");
    }
    info.Definition = def->Name();
    info.IsDataRecord = isData;
    info.Layout = TRecordLayout::FromDefinition(*def);
    // A data record takes the fixed data record length; the control record takes its definition's
    // total length.
    info.Width = isData ? DataRecordLength : def->TotalLength();
    for (int32_t i = 0; i < static_cast<int32_t>(info.Layout->Fields.size()); ++i)
      info.Fields.emplace(info.Layout->Fields[static_cast<size_t>(i)].Name, i);
    if (isData) {
      for (size_t h = 0; h < kHeaderFields.size(); ++h) {
        const auto it = info.Fields.find(std::string(kHeaderFields[h]));
        if (it != info.Fields.end()) info.Header[h] = it->second;
      }
    }
    return info;
  }

  const TSegmentInfo& ControlInfo() {
    // Built once per reader on the first EDI_DC40 and reused by later IDOCs.
    if (!control_) control_ = std::make_unique<TSegmentInfo>(MakeInfo(ControlRecordName, false));
    return *control_;
  }

  const TSegmentInfo& SegmentInfo(int32_t s) {
    // Keyed by type and segment index, so IDOCs of different types in one file keep separate
    // infos; the unique_ptr keeps each info at one address for the frames that point to it.
    auto& slot = segments_[{type_, s}];
    if (!slot) {
      const TTypeSegment& segment = type_->Segments[static_cast<size_t>(s)];
      slot = std::make_unique<TSegmentInfo>(MakeInfo(segment.Definition, true));
      // The name records carry is the structure file's definition name.
      slot->Definition = segment.Definition;
    }
    return *slot;
  }

  TIDoc& set_;
  const TIDocTypes& types_;
  std::string name_;
  TXmlReadInfo ownInfo_;
  TXmlReadInfo* info_;
  std::unique_ptr<TIDoc> doc_;
  std::shared_ptr<TTextArena> arena_;
  uint32_t internal_ = 0;
  uint32_t external_ = 0;
  bool intUtf8_ = false;
  std::unique_ptr<TStrictConverter> fromUtf8_;
  std::unique_ptr<TStrictConverter> toExternal_;
  formats_detail::TXmlTokenizer tokenizer_;
  std::vector<TFrame> stack_;
  // The text of the open field, cleared at every end tag.
  std::string value_;
  // Reused by Commit for each record line.
  std::string line_;
  bool rootSeen_ = false;
  bool controlSeen_ = false;
  bool controlDone_ = false;
  int64_t segnum_ = 0;
  const TIDocType* type_ = nullptr;
  std::string mandt_;
  std::string docnum_;
  std::unique_ptr<TSegmentInfo> control_;
  // What KeepSource collects: element numbers of the values, and per record
  // the fields that follow from the hierarchy.
  struct TPlace {
    int32_t Record;
    int32_t Field;
    uint32_t Ordinal;
    uint64_t Hash;
  };
  // The next element number; Start takes it and counts on.
  uint32_t elements_ = 0;
  std::vector<TPlace> places_;
  // One mask per record in the order records are made, pushed right after each AddRecord, so its
  // index is the record's index.
  std::vector<uint64_t> derived_;

 public:
  [[nodiscard]] const std::vector<TPlace>& Places() const { return places_; }
  // Not const, so SourceMapOf can move the masks out.
  [[nodiscard]] std::vector<uint64_t>& Derived() { return derived_; }
  std::map<std::pair<const TIDocType*, int32_t>, std::unique_ptr<TSegmentInfo>> segments_;
};

}  // namespace

namespace {

// The map of the values' places: the reader counted elements, the bytes give
// where each one's text stands.
std::shared_ptr<TXmlSourceMap> SourceMapOf(TXmlReader& reader, std::string_view bytes) {
  auto map = std::make_shared<TXmlSourceMap>();
  map->DerivedFields = std::move(reader.Derived());
  map->Places.reserve(reader.Places().size());
  for (const auto& place : reader.Places()) {
    TXmlValuePlace p;
    p.Record = place.Record;
    p.Field = place.Field;
    // The element number stands in Offset until PlaceXmlElements turns it into a byte offset.
    p.Offset = place.Ordinal == kNoElement ? -1 : int64_t{place.Ordinal};
    p.Hash = place.Hash;
    map->Places.push_back(p);
  }
  // Sorts the places and sets each one's byte offset and length of text, the file size, hash,
  // encoding, line end and indent.
  formats_detail::PlaceXmlElements(bytes, *map);
  return map;
}

}  // namespace

std::unique_ptr<TIDoc> ReadIDocXml(TIDoc& set, const TIDocTypes& types, const std::string& fileName,
                                   TXmlReadInfo* info) {
  TXmlReader reader(set, types, fileName, info);
  std::unique_ptr<TIDoc> doc = reader.ReadFile(fileName);
  // The file is read again whole, since the tokenizer saw it only in chunks; the map's size and
  // hash come from these bytes.
  if (info != nullptr && info->KeepSource) {
    platform::TInputFile file;
    std::string bytes;
    if (!file.Open(fileName) || !file.ReadAll(bytes))
      throw EVarnelError("Cannot read file " + fileName + ": " + file.Error());
    info->Source = SourceMapOf(reader, bytes);
  }
  return doc;
}

std::unique_ptr<TIDoc> ReadIDocXmlText(TIDoc& set, const TIDocTypes& types, std::string_view text,
                                       const std::string& name, TXmlReadInfo* info) {
  TXmlReader reader(set, types, name, info);
  std::unique_ptr<TIDoc> doc = reader.ReadText(text);
  // The given text serves as the bytes directly, with no second read.
  if (info != nullptr && info->KeepSource) info->Source = SourceMapOf(reader, text);
  return doc;
}

}  // namespace varnel
