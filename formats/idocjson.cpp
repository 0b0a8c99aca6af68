// The JSON of the dump, read back with nlohmann's SAX interface: records are
// made one by one as their objects close, so no tree of the whole input is held.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "idocformats.h"
#include "strictconvert.h"
#include "textarena.h"
#include "utf8text.h"

namespace varnel {

namespace {

using formats_detail::TStrictConverter;

// In UTF-8 a character may take several bytes, so the count comes from utf8::CountChars; in any
// other code page each byte is one character. For example, "Ä" in UTF-8 counts as one although it
// is two bytes.
size_t CharsOf(std::string_view text, bool utf8) { return utf8 ? utf8::CountChars(text) : text.size(); }

// Accepts digits in either case and returns -1 for anything else, so callers can reject a pair by
// checking for a negative result.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// An odd length or any non-hex character makes this return false; `out` is cleared first but may
// then hold the bytes decoded before the fault. An empty string gives empty bytes and true. For
// example, "4A" gives the single byte 4*16+10 = 74.
bool Unhex(std::string_view hex, std::string& out) {
  out.clear();
  if (hex.size() % 2 != 0) return false;
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int hi = HexDigit(hex[i]);
    const int lo = HexDigit(hex[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out += static_cast<char>(hi * 16 + lo);
  }
  return true;
}

}  // namespace

// Fixed and any other value fall to "fixed"; LineEndOfName maps these names back by trying each
// value in turn.
std::string_view LineEndName(TLineEnd end) {
  switch (end) {
    case TLineEnd::CrLf:
      return "crlf";
    case TLineEnd::Lf:
      return "lf";
    case TLineEnd::Cr:
      return "cr";
    case TLineEnd::LfCr:
      return "lfcr";
    case TLineEnd::None:
      return "none";
    default:
      return "fixed";
  }
}

// The width is counted in characters when the file is UTF-8, and the result never goes below zero.
// For example, a data record whose bytes hold 1000 characters gets 1063-1000 = 63 blanks, and one
// with 1100 characters gets 0.
int32_t WidthPadding(bool dataRecord, int32_t totalLength, std::string_view raw, bool fileUtf8) {
  const int64_t width = dataRecord ? DataRecordLength : totalLength;
  return static_cast<int32_t>(std::max<int64_t>(0, width - static_cast<int64_t>(CharsOf(raw, fileUtf8))));
}

// Two lowercase digits per byte, high nibble first, so Unhex reads the result back: byte 0xA5
// becomes "a5".
std::string HexOf(std::string_view bytes) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

// Rebuilds the line the fields alone would give and compares it with the record's text, ignoring
// trailing blanks. Text beyond the last field goes into Rest. NeedsRaw is set when the fields
// cannot reproduce the text, or when the text does not convert back to the exact bytes read.
TJsonRecordExtras JsonRecordExtras(const TIDocRecord& record, const TCodePage& pages) {
  TJsonRecordExtras extras;
  // A record built field by field is given back by its fields alone.
  if (!record.HasRaw()) return extras;
  const bool utf8 = record.CountsCharacters();
  const std::string_view text = record.SourceText();
  // The text the fields give, placed at their positions.
  std::string line;
  size_t chars = 0;
  size_t end = 0;
  for (int32_t i = 0; i < record.Count(); ++i) {
    const int32_t offset = record.FieldOffset(i);
    const int32_t length = record.FieldLength(i);
    // A field must start at position 1 or later, have no negative length, and not start before the
    // end of the previous field. Otherwise the fields cannot be laid out in order and only the raw
    // bytes give the record back.
    if (offset < 1 || length < 0 || static_cast<size_t>(offset - 1) < end) {
      extras.NeedsRaw = true;
      return extras;
    }
    const std::string_view value = record.FieldValue(i);
    line.append(static_cast<size_t>(offset - 1) - chars, ' ');
    line += value;
    // `chars` is the width actually written so far, while `end` is the width the layout reserves.
    // The two differ when a value is shorter than its field.
    chars = static_cast<size_t>(offset - 1) + CharsOf(value, utf8);
    end = static_cast<size_t>(offset - 1 + length);
  }
  // Turns the character position `end` into a byte position in the text. For a single-byte page
  // this is the same number, capped at the text's size.
  const size_t beyond = utf8 ? utf8::BytesOfChars(text, end) : std::min(end, text.size());
  if (beyond < text.size()) {
    extras.Rest = std::string(text.substr(beyond));
    line.append(end - chars, ' ');
    line += extras.Rest;
  }
  if (TrimRightBlanks(line) != TrimRightBlanks(text)) {
    extras.NeedsRaw = true;
    return extras;
  }
  // The text must also convert back to the bytes read.
  TStrictConverter toExternal(pages.Internal & 0xFFFF, pages.External & 0xFFFF);
  std::string_view raw;
  // A conversion failure or different bytes both mean that only the raw bytes give the record
  // back.
  if (!toExternal.Convert(TrimRightBlanks(text), raw) || raw != record.RawText()) extras.NeedsRaw = true;
  return extras;
}

namespace {

// One entry per open JSON object or array on the reader's stack; Skip marks any value the reader
// does not know, and everything inside it.
enum class TCtx { Top, Documents, Document, CodePage, Records, Record, Fields, Field, Bytes, Byte, Skip };

// The numbers are kept as JSON gives them, of any size; LayoutOf checks their range before using
// them.
struct TJsonField {
  std::string Name;
  std::string Value;  // UTF-8 as in the JSON
  int64_t Offset = 0;
  int64_t Length = 0;
  int64_t Kind = 0;
  int64_t Decimals = 0;
};

// A SAX handler: key_ holds the last key seen, and each scalar value is routed by the current
// context (Ctx()) together with that key. Documents and records are built as their objects close.
class TJsonReader : public nlohmann::json_sax<nlohmann::json> {
 public:
  explicit TJsonReader(std::string name) : name_(std::move(name)) {}

  // Throws unless a top-level "documents" array was seen, so a JSON file of some other kind is
  // rejected even when it parses.
  std::vector<std::unique_ptr<TIDoc>> Take() {
    if (!sawDocuments_) throw EVarnelError(name_ + ": no \"documents\" array; this is not the JSON of varnel-cli dump");
    return std::move(docs_);
  }

  // --- SAX
  bool null() override { return true; }
  // Only "data_record" directly inside a record object is read; every other boolean is ignored.
  bool boolean(bool value) override {
    if (Ctx() == TCtx::Record && key_ == "data_record") record_.DataRecord = value;
    return true;
  }
  bool number_integer(number_integer_t value) override { return Number(value); }
  // Values above INT64_MAX saturate rather than wrap to negative.
  bool number_unsigned(number_unsigned_t value) override {
    return Number(value > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(value));
  }
  // A fraction or an exponent stands where only whole numbers belong: taken
  // by its whole part, saturated to the 64-bit range (NaN as 0).
  bool number_float(number_float_t value, const string_t&) override {
    // NaN is the only value unequal to itself. The bounds of ±9.2e18 stay just inside the 64-bit
    // range, so the cast below cannot overflow.
    if (!(value == value)) return Number(0);
    if (value >= 9.2e18) return Number(INT64_MAX);
    if (value <= -9.2e18) return Number(INT64_MIN);
    return Number(static_cast<int64_t>(value));
  }
  bool binary(binary_t&) override { return true; }

  bool string(string_t& value) override {
    switch (Ctx()) {
      case TCtx::Top:
        // Only the prefix is checked, so any version after "varnel-idoc-json/" is accepted.
        if (key_ == "format" && !value.starts_with("varnel-idoc-json/"))
          throw EVarnelError(name_ + ": the format " + value + " is not one this program reads (" +
                             std::string(JsonFormatVersion) + ")");
        break;
      case TCtx::Document:
        if (key_ == "file")
          file_ = value;
        else if (key_ == "delimiter")
          delimiter_ = value;
        else if (key_ == "leading")
          Hex(value, leading_, "leading");
        else if (key_ == "trailing")
          Hex(value, trailing_, "trailing");
        else if (key_ == "fill")
          fillWidth_ = value == "width";
        break;
      case TCtx::Byte:
      case TCtx::Record:
        // An entry of "record_bytes" (Byte) takes the same keys as a record except "name". Its
        // values reach a record through the merge in start_object.
        if (key_ == "name" && Ctx() == TCtx::Record)
          record_.Name = value;
        else if (key_ == "line_end")
          record_.LineEnd = value;
        else if (key_ == "rest")
          record_.Rest = value, record_.HasRest = true;
        else if (key_ == "raw")
          Hex(value, record_.Raw, "raw"), record_.HasRaw = true;
        break;
      case TCtx::Field:
        if (key_ == "name")
          field_.Name = value;
        else if (key_ == "value")
          field_.Value = value;
        break;
      default:
        break;
    }
    return true;
  }

  bool key(string_t& value) override {
    key_ = value;
    return true;
  }

  // The first object opens the top level. An object under "documents" starts a document, and any
  // unknown object is pushed as Skip.
  bool start_object(std::size_t) override {
    const TCtx parent = Ctx();
    TCtx next = TCtx::Skip;
    if (parent == TCtx::Top && stack_.empty() && !topOpen_) {
      topOpen_ = true;
      stack_.push_back(TCtx::Top);
      return true;
    }
    if (parent == TCtx::Documents) {
      next = TCtx::Document;
      StartDocument();
    } else if (parent == TCtx::Document && key_ == "code_page") {
      next = TCtx::CodePage;
    } else if (parent == TCtx::Bytes) {
      next = TCtx::Byte;
      record_ = {};
    } else if (parent == TCtx::Records) {
      next = TCtx::Record;
      const size_t index = static_cast<size_t>(doc_->Count());
      // Record N (counted from 0 as doc_->Count()) starts from the N-th "record_bytes" entry
      // already read, so its raw bytes, rest and padding carry over. Keys in the record object
      // then overwrite them. Entries are only merged if "record_bytes" came earlier in the
      // document.
      record_ = index < bytes_.size() ? std::move(bytes_[index]) : TRecordIn{};
    } else if (parent == TCtx::Fields) {
      next = TCtx::Field;
      field_ = {};
    }
    stack_.push_back(next);
    return true;
  }

  // The context is popped before the finish calls, so inside them Ctx() is the parent. This is why
  // FinishRecord sets inRecord_ for Where().
  bool end_object() override {
    const TCtx ctx = Ctx();
    stack_.pop_back();
    if (ctx == TCtx::Field) record_.Fields.push_back(std::move(field_));
    if (ctx == TCtx::Record) FinishRecord();
    if (ctx == TCtx::Byte) bytes_.push_back(std::move(record_));
    // Closing "code_page" rebuilds the converters, and SetCodePages throws if records were already
    // made with the old ones.
    if (ctx == TCtx::CodePage) SetCodePages();
    if (ctx == TCtx::Document) FinishDocument();
    return true;
  }

  bool start_array(std::size_t) override {
    const TCtx parent = Ctx();
    TCtx next = TCtx::Skip;
    // "documents" counts only directly inside the top object (stack size 1), not as a key nested
    // deeper.
    if (parent == TCtx::Top && key_ == "documents" && stack_.size() == 1) {
      next = TCtx::Documents;
      sawDocuments_ = true;
    } else if (parent == TCtx::Document && key_ == "records") {
      next = TCtx::Records;
    } else if (parent == TCtx::Document && key_ == "record_bytes") {
      next = TCtx::Bytes;
      // A new "record_bytes" array replaces any earlier entries of the same document.
      bytes_.clear();
    } else if (parent == TCtx::Record && key_ == "fields") {
      next = TCtx::Fields;
    }
    stack_.push_back(next);
    return true;
  }

  bool end_array() override {
    stack_.pop_back();
    return true;
  }

  // Throws instead of returning false, so sax_parse is left by the exception. The library's
  // message is cut to start at "syntax error" when that phrase is present.
  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) override {
    std::string what = ex.what();
    if (const size_t colon = what.find("syntax error"); colon != std::string::npos) what = what.substr(colon);
    throw EVarnelError(name_ + ": not valid JSON at byte " + std::to_string(position) + ": " + what);
  }

 private:
  // One record object as read, or one entry of "record_bytes"; Padding -1 means it was not given.
  struct TRecordIn {
    std::string Name;
    bool DataRecord = false;
    int64_t Padding = -1;  // -1: as the document's fill says
    std::string LineEnd;
    std::string Rest;
    bool HasRest = false;
    std::string Raw;
    bool HasRaw = false;
    std::vector<TJsonField> Fields;
  };

  // An empty stack is the top level. Any Skip below the current entry wins, so nothing read inside
  // an unknown value is taken.
  TCtx Ctx() const {
    if (stack_.empty()) return TCtx::Top;
    // Anything inside a skipped value is skipped too.
    for (const TCtx c : stack_)
      if (c == TCtx::Skip) return TCtx::Skip;
    return stack_.back();
  }

  bool Number(int64_t value) {
    const TCtx ctx = Ctx();
    if (ctx == TCtx::CodePage) {
      if (key_ == "internal") internalPage_ = value;
      if (key_ == "external") externalPage_ = value;
    } else if ((ctx == TCtx::Record || ctx == TCtx::Byte) && key_ == "padding") {
      record_.Padding = value;
    } else if (ctx == TCtx::Field) {
      if (key_ == "offset")
        field_.Offset = value;
      else if (key_ == "length")
        field_.Length = value;
      else if (key_ == "kind")
        field_.Kind = value;
      else if (key_ == "decimals")
        field_.Decimals = value;
    }
    return true;
  }

  void Hex(const std::string& value, std::string& out, const char* what) {
    if (!Unhex(value, out))
      throw EVarnelError(Where() + ": \"" + what + "\" is not a string of hexadecimal byte values");
  }

  std::string Where() const {
    // The current document and record are not yet stored, hence +1 on both counts for the numbers
    // from 1.
    std::string where = name_ + ": document " + std::to_string(docs_.size() + 1);
    if (Ctx() == TCtx::Record || Ctx() == TCtx::Field || Ctx() == TCtx::Fields || inRecord_)
      where += ", record " + std::to_string(doc_ ? doc_->Count() + 1 : 1);
    return where;
  }

  // Resets all per-document state. Calling SetCodePages with pages 0 and 0 gives converters even
  // when the document has no "code_page". The layout cache is per document.
  void StartDocument() {
    doc_ = TIDoc::Create();
    arena_ = std::make_shared<TTextArena>();
    doc_->SetTextStorage(arena_);
    file_.clear();
    delimiter_ = "\r\n";
    leading_.clear();
    trailing_.clear();
    internalPage_ = 0;
    externalPage_ = 0;
    fillWidth_ = false;
    bytes_.clear();
    SetCodePages();
    layouts_.clear();
  }

  void SetCodePages() {
    // Converters change with the pages, so records converted before this point would not match the
    // new pages.
    if (doc_->Count() > 0) throw EVarnelError(Where() + ": \"code_page\" must stand before \"records\"");
    auto valid = [&](int64_t page) {
      // Page 0 is always allowed without asking the platform; any other page must lie within 16
      // bits and be available on the platform.
      if (page < 0 || page > 0xFFFF || (page != 0 && !platform::IsValidCodePage(static_cast<uint32_t>(page))))
        throw EVarnelError(Where() + ": code page " + std::to_string(page) + " is not available");
      return static_cast<uint32_t>(page);
    };
    doc_->CodePage().Internal = valid(internalPage_);
    doc_->CodePage().External = valid(externalPage_);
    const uint32_t internal = doc_->CodePage().Internal & 0xFFFF;
    const uint32_t external = doc_->CodePage().External & 0xFFFF;
    intUtf8_ = internal == utf8::CodePage;
    // fromUtf8_ brings JSON strings into the internal page; toExternal_ and fromExternal_ go
    // between the internal page and the file's page.
    fromUtf8_ = std::make_unique<TStrictConverter>(utf8::CodePage, internal);
    toExternal_ = std::make_unique<TStrictConverter>(internal, external);
    fromExternal_ = std::make_unique<TStrictConverter>(external, internal);
  }

  void FinishDocument() {
    doc_->SetFileEnds(leading_, trailing_, delimiter_);
    doc_->SetDelimiter(delimiter_);
    doc_->SetUseDelimiter(!delimiter_.empty());
    docs_.push_back(std::move(doc_));
  }

  // Records with the same name, kind and field geometry share one cached layout. The key holds the
  // resolved offset, length, kind and decimals of each field.
  std::shared_ptr<const TRecordLayout> LayoutOf(const TRecordIn& in) {
    std::string key = in.Name;
    key += in.DataRecord ? '\1' : '\0';
    int64_t next = 1;
    for (const TJsonField& f : in.Fields) {
      // Checked before any sum: JSON numbers may be as large as they like.
      if (f.Length < 0 || f.Length > 1 << 20 || f.Offset < 0 || f.Offset > 1 << 20)
        throw EVarnelError(Where() + ", field " + f.Name + ": offset or length out of range");
      key += f.Name;
      key += '\0';
      key += std::to_string(f.Offset ? f.Offset : next) + ',' + std::to_string(f.Length) + ',' +
             std::to_string(f.Kind) + ',' + std::to_string(f.Decimals) + ';';
      // Offset 0 means the field follows the previous one. For example, lengths 10 and 5 with no
      // offsets place the fields at 1 and 11, and `next` ends at 16.
      next = (f.Offset ? f.Offset : next) + f.Length;
    }
    auto it = layouts_.find(key);
    if (it != layouts_.end()) return it->second;
    auto layout = std::make_shared<TRecordLayout>();
    next = 1;
    for (const TJsonField& f : in.Fields) {
      if (f.Length < 0 || f.Length > 1 << 20 || f.Offset < 0 || f.Offset > 1 << 20)
        throw EVarnelError(Where() + ", field " + f.Name + ": offset or length out of range");
      const int64_t offset = f.Offset ? f.Offset : next;
      layout->Fields.push_back({f.Name, static_cast<int32_t>(offset), static_cast<int32_t>(f.Length),
                                static_cast<int32_t>(f.Decimals), static_cast<TIDocFieldKind>(f.Kind & 0xFF)});
      // A gap or an overlap between fields marks the layout as not contiguous. TotalLength is the
      // sum of the lengths, not the end position.
      if (offset != next) layout->Contiguous = false;
      layout->TotalLength += static_cast<int32_t>(f.Length);
      next = offset + f.Length;
    }
    return layouts_.emplace(std::move(key), std::move(layout)).first->second;
  }

  TLineEnd LineEndOfName(const std::string& name) {
    // With no "line_end", the record takes the line end that the document's delimiter stands for.
    if (name.empty()) return LineEndOf(delimiter_);
    for (const TLineEnd end :
         {TLineEnd::CrLf, TLineEnd::Lf, TLineEnd::Cr, TLineEnd::LfCr, TLineEnd::None, TLineEnd::Fixed})
      if (LineEndName(end) == name) return end;
    throw EVarnelError(Where() + ": unknown line_end " + name + " (crlf, lf, cr, lfcr, none or fixed)");
  }

  // The order matters. ConvertValues fills values_, which RecordBytes and ApplyEdits both read.
  // RecordBytes returns a view that the next conversion invalidates, so it is copied into the
  // arena at once.
  void FinishRecord() {
    inRecord_ = true;
    TRecordIn& in = record_;
    if (in.Name.empty()) throw EVarnelError(Where() + ": a record without \"name\"");
    const std::string name = InternalName(in);
    ConvertValues(in);
    const auto layout = LayoutOf(in);
    const std::string_view storedRaw = arena_->Store(RecordBytes(in, *layout));
    // When toExternal_ reports Same(), the stored bytes serve as the text. Otherwise the internal
    // text left in line_ by RecordBytes is stored separately.
    const std::string_view text = toExternal_->Same() ? storedRaw : arena_->Store(TrimRightBlanks(line_));
    auto record = std::make_unique<TIDocRecord>(name, in.DataRecord, layout, text);
    if (in.Padding < -1 || in.Padding > 1 << 20) throw EVarnelError(Where() + ": padding out of range");
    int64_t padding = in.Padding;
    // Without an explicit padding, "fill": "width" pads to the full width counted in the file's
    // page. For example, a data record of 500 characters gets 563 blanks; without "fill" it gets
    // none.
    if (padding < 0)
      padding = fillWidth_ ? WidthPadding(in.DataRecord, layout->TotalLength, storedRaw,
                                          (doc_->CodePage().External & 0xFFFF) == utf8::CodePage)
                           : 0;
    record->SetRaw(storedRaw, static_cast<int32_t>(padding), LineEndOfName(in.LineEnd));
    // With a UTF-8 internal page, field positions count characters, not bytes.
    if (intUtf8_) record->SetCountsCharacters(true);
    ApplyEdits(doc_->AddRecord(std::move(record)));
    inRecord_ = false;
  }

  // The record's name in the internal code page.
  std::string InternalName(const TRecordIn& in) {
    std::string_view converted;
    if (!fromUtf8_->Convert(in.Name, converted))
      throw EVarnelError(Where() + ": the name " + in.Name + " does not fit the code page");
    return std::string(converted);
  }

  // The values in the internal code page, into values_.
  void ConvertValues(const TRecordIn& in) {
    values_.resize(in.Fields.size());
    for (size_t i = 0; i < in.Fields.size(); ++i) {
      std::string_view converted;
      if (!fromUtf8_->Convert(in.Fields[i].Value, converted))
        throw EVarnelError(Where() + ", field " + in.Fields[i].Name + ": the value holds characters that code page " +
                           std::to_string(doc_->CodePage().Internal) + " cannot hold");
      values_[i].assign(converted);
    }
  }

  // The record's bytes in the file's code page: its "raw" bytes, or else its
  // fields at their positions and the text beyond them. line_ receives the
  // text in the internal code page. Valid until the next conversion.
  std::string_view RecordBytes(const TRecordIn& in, const TRecordLayout& layout) {
    std::string_view raw;
    if (in.HasRaw) {
      raw = in.Raw;
      std::string_view converted;
      fromExternal_->Convert(raw, converted);
      line_.assign(converted);
      return raw;
    }
    line_.clear();
    size_t chars = 0;
    size_t end = 0;
    for (size_t i = 0; i < layout.Fields.size(); ++i) {
      const TFieldLayout& f = layout.Fields[i];
      const size_t at = static_cast<size_t>(f.Offset - 1);
      // Trailing control characters are cut from values. ApplyEdits cuts them the same way, so
      // both sides compare equal.
      const std::string_view value = TrimRightControl(values_[i]);
      end = std::max(end, at + static_cast<size_t>(f.Length));
      const size_t width = CharsOf(value, intUtf8_);
      // A value that does not fit is left to ApplyEdits, which tells.
      if (at < chars || width > static_cast<size_t>(f.Length)) continue;
      line_.append(at - chars, ' ');
      line_ += value;
      chars = at + width;
    }
    if (in.HasRest && !in.Rest.empty()) {
      std::string_view rest;
      if (!fromUtf8_->Convert(in.Rest, rest))
        throw EVarnelError(Where() + ": \"rest\" holds characters that the code page cannot hold");
      line_.append(end > chars ? end - chars : 0, ' ');
      line_ += rest;
    }
    // Trailing blanks are dropped before conversion; padding restores the width.
    line_.resize(TrimRightBlanks(line_).size());
    if (!toExternal_->Convert(line_, raw))
      throw EVarnelError(Where() + ": a value holds characters that code page " +
                         std::to_string(doc_->CodePage().External) + " cannot hold");
    return raw;
  }

  // Values that differ from the record's bytes: edits made to the JSON.
  void ApplyEdits(TIDocRecord& added) {
    for (size_t i = 0; i < values_.size(); ++i) {
      const std::string_view value = TrimRightControl(values_[i]);
      if (value == added.FieldValue(static_cast<int32_t>(i))) continue;
      try {
        added.Fields(static_cast<int32_t>(i)).SetValue(value);
      } catch (const EVarnelError& e) {
        throw EVarnelError(name_ + ": document " + std::to_string(docs_.size() + 1) + ", record " +
                           std::to_string(doc_->Count()) + ": " + e.what());
      }
    }
  }

  std::string name_;
  // Contexts of the open objects and arrays, innermost last.
  std::vector<TCtx> stack_;
  bool topOpen_ = false;
  bool sawDocuments_ = false;
  // True only while FinishRecord runs, when the record's own context is already popped.
  bool inRecord_ = false;
  std::string key_;
  std::vector<std::unique_ptr<TIDoc>> docs_;
  std::unique_ptr<TIDoc> doc_;
  std::shared_ptr<TTextArena> arena_;
  std::string file_;
  std::string delimiter_;
  std::string leading_;
  std::string trailing_;
  bool fillWidth_ = false;
  int64_t internalPage_ = 0;
  int64_t externalPage_ = 0;
  bool intUtf8_ = false;
  std::unique_ptr<TStrictConverter> fromUtf8_;
  std::unique_ptr<TStrictConverter> toExternal_;
  std::unique_ptr<TStrictConverter> fromExternal_;
  // The record being read; it is moved out at each close and started afresh for the next.
  TRecordIn record_;
  std::vector<TRecordIn> bytes_;  // "record_bytes" of the document, by record
  TJsonField field_;
  // Values of the current record in the internal code page, reused from record to record.
  std::vector<std::string> values_;
  std::string line_;
  // Cache for LayoutOf, keyed by name, record kind and field geometry.
  std::unordered_map<std::string, std::shared_ptr<const TRecordLayout>> layouts_;
};

}  // namespace

std::vector<std::unique_ptr<TIDoc>> ReadIDocJson(const std::string& fileName) {
  std::FILE* file = std::fopen(fileName.c_str(), "rb");
  if (file == nullptr) throw EVarnelError("Cannot open file " + fileName + ": " + std::strerror(errno));
  // Closes the file on every way out, including exceptions thrown by the reader from inside
  // sax_parse.
  struct Closer {
    std::FILE* f;
    ~Closer() { std::fclose(f); }
  } closer{file};
  TJsonReader reader(fileName);
  nlohmann::json::sax_parse(file, &reader);
  return reader.Take();
}

// The same reader over text in memory; `name` appears in every message in place of a file name.
std::vector<std::unique_ptr<TIDoc>> ReadIDocJsonText(std::string_view text, const std::string& name) {
  TJsonReader reader(name);
  nlohmann::json::sax_parse(text.begin(), text.end(), &reader);
  return reader.Take();
}

}  // namespace varnel
