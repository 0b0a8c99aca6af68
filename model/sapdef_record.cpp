// Records: fields as objects or cut on demand from the record's text.
#include <algorithm>
#include <cstdint>
#include <stdexcept>

#include "sapdef.h"
#include "utf8text.h"

namespace varnel {

namespace {

// Name and width of one header field that the data-record constructor adds to every new data
// record.
struct HeaderField {
  const char* name;
  int32_t length;
};
constexpr HeaderField kHeader[] = {{"SEGNAM", 30}, {"MANDT", 3},  {"DOCNUM", 16},
                                   {"SEGNUM", 6},  {"PSGNUM", 6}, {"HLEVEL", 2}};

// Only the bytes a to z change, so bytes of multibyte UTF-8 characters never compare equal to an
// ASCII letter by accident.
char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Sizes are compared in bytes first, so names of different byte length never match. This is the
// comparison used by the linear lookup in IndexOfField.
bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
  return true;
}

// The `length` characters at 1-based `offset` of `text`; what lies beyond the
// text reads as blanks, so it is simply absent from the view.
std::string_view Slice(std::string_view text, int32_t offset, int32_t length) {
  if (length <= 0) return {};
  // Offsets of 1 or less start at the first character. For example, "ABCDEF" with offset 3 and
  // length 10 gives start 2, and substr clamps the result to "CDEF".
  size_t start = offset > 1 ? static_cast<size_t>(offset - 1) : 0;
  if (start >= text.size()) return {};
  return text.substr(start, static_cast<size_t>(length));
}

// As Slice, counting characters of UTF-8 text.
std::string_view SliceChars(std::string_view text, int32_t offset, int32_t length) {
  if (length <= 0) return {};
  // Uses the same offset rule as Slice, but utf8::Chars counts the start and length in characters
  // instead of bytes.
  return utf8::Chars(text, offset > 1 ? static_cast<size_t>(offset - 1) : 0, static_cast<size_t>(length));
}

int32_t RoundUpCapacity(size_t count) {
  // Rounds the field count up to a whole multiple of GrowBy. A count of zero stays zero, and an
  // exact multiple is unchanged.
  return static_cast<int32_t>((count + TIDocRecord::GrowBy - 1) / TIDocRecord::GrowBy * TIDocRecord::GrowBy);
}

}  // namespace

// Once a record holds this, every accessor reads these field objects instead of the layout.
// nameIndex is only meaningful while hasIndex is true.
struct TIDocRecord::Materialized {
  std::vector<std::unique_ptr<TIDocField>> fields;
  bool hasIndex = false;
  std::vector<int32_t> nameIndex;  // positions sorted by field name, bytewise
};

std::shared_ptr<const TRecordLayout> TRecordLayout::FromDefinition(const TIDocRecord& definition) {
  // A record that has not been materialized and already has a layout shares that layout instead of
  // building a new one.
  if (!definition.fields_ && definition.layout_) return definition.layout_;
  auto layout = std::make_shared<TRecordLayout>();
  const int32_t n = definition.Count();
  layout->Fields.reserve(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    layout->Fields.push_back({definition.FieldName(i), definition.FieldOffset(i), definition.FieldLength(i),
                              definition.FieldDecimals(i), definition.FieldKind(i)});
  }
  layout->TotalLength = definition.TotalLength();
  // Offsets are 1-based, so a field list is contiguous only if the first field starts at 1 and
  // each later field starts where the previous one ends. With lengths 30 and 3, the offsets must
  // be 1 and 31; an offset of 32 clears Contiguous.
  int32_t next = 1;
  for (const TFieldLayout& f : layout->Fields) {
    if (f.Offset != next || f.Length < 0) layout->Contiguous = false;
    next += f.Length;
  }
  layout->Name = definition.Name();
  return layout;
}

TIDocRecord::TIDocRecord(std::string_view name, bool isDataRecord) : TIDocRecord(name, isDataRecord, false) {}

// Without a layout the name is stored in Extra, and name_ points into it, so extra_ must stay
// allocated for the whole life of the record.
TIDocRecord::TIDocRecord(std::string_view name, bool isDataRecord, bool countsCharacters)
    : name_(nullptr), isDataRecord_(isDataRecord), utf8_(countsCharacters), fields_(std::make_unique<Materialized>()) {
  Extras().name = name;
  name_ = &extra_->name;
  if (isDataRecord) {
    for (const HeaderField& h : kHeader) AddField(std::make_unique<TIDocField>(h.name, h.length));
    Fields(0).SetValue(name);
  }
}

TIDocRecord::TIDocRecord(std::string_view name, bool isDataRecord, std::shared_ptr<const TRecordLayout> layout,
                         std::string_view text)
    : name_(nullptr), layout_(std::move(layout)), isDataRecord_(isDataRecord) {
  // When the name equals the layout's name, name_ points at the shared layout string and no Extra
  // is allocated.
  if (name == layout_->Name) {
    name_ = &layout_->Name;
  } else {
    Extras().name = name;
    name_ = &extra_->name;
  }
  // SetText keeps only a pointer to the text, so the caller's text must outlive the record.
  SetText(text);
  capacity_ = RoundUpCapacity(layout_->Fields.size());
}

// name_ takes the caller's string pointer as is, so that string must outlive the record.
TIDocRecord::TIDocRecord(const std::string* name, bool isDataRecord, std::shared_ptr<const TRecordLayout> layout,
                         std::string_view text)
    : name_(name), layout_(std::move(layout)), isDataRecord_(isDataRecord) {
  SetText(text);
  capacity_ = RoundUpCapacity(layout_->Fields.size());
}

void TIDocRecord::SetText(std::string_view text) {
  // The size is stored in 32 bits, so any longer text is refused.
  if (text.size() > UINT32_MAX) throw std::length_error("record text of 4 GiB or more");
  text_ = text.data();
  textSize_ = static_cast<uint32_t>(text.size());
}

TIDocRecord::Extra& TIDocRecord::Extras() const {
  // Created on first use even from const methods, which is how reads and writes can share the
  // pending values.
  if (!extra_) extra_ = std::make_unique<Extra>();
  return *extra_;
}

void TIDocRecord::SetName(std::string_view name) {
  // The name is copied first because it may be a view of the current extra_->name, which the
  // assignment would overwrite.
  std::string copy(name);
  Extras().name = std::move(copy);
  name_ = &extra_->name;
  // A rename invalidates the owner's lookup by record name.
  if (owner_ != nullptr) owner_->nameIndexStale_ = true;
}

void TIDocRecord::SetCountsCharacters(bool flag) {
  utf8_ = flag;
  // asciiText_ selects byte slicing. Bytes and characters coincide when characters are not counted
  // or when the text is pure ASCII.
  asciiText_ = !flag || utf8::IsAscii(Text());
  if (fields_)
    for (auto& f : fields_->fields) f->SetCountsCharacters(flag);
}

TIDocRecord::~TIDocRecord() = default;

void TRecordDelete::operator()(TIDocRecord* record) const {
  if (record == nullptr) return;
  // A pooled record is only destroyed in place; its storage is not freed here.
  if (record->pooled_) {
    record->~TIDocRecord();
  } else {
    delete record;
  }
}

// Builds field objects from the layout and text once, trimming trailing control characters from
// each value. Values set before this call are applied afterwards and then dropped, so nothing is
// stored twice. A record without a layout gets an empty field list.
void TIDocRecord::Materialize() const {
  if (fields_) return;
  auto m = std::make_unique<Materialized>();
  if (layout_) {
    m->fields.reserve(layout_->Fields.size());
    int32_t index = 0;
    const std::string_view text = Text();
    utf8::TCharCursor cursor(text);
    for (const TFieldLayout& f : layout_->Fields) {
      auto field = std::make_unique<TIDocField>(f.Name, f.Length, f.Kind, f.Decimals);
      field->SetOffset(f.Offset);
      field->SetIndex(index++);
      field->SetCountsCharacters(utf8_);
      std::string_view value;
      if (asciiText_) {
        value = Slice(text, f.Offset, f.Length);
      } else if (f.Length > 0) {
        value = cursor.Chars(f.Offset > 1 ? static_cast<size_t>(f.Offset - 1) : 0, static_cast<size_t>(f.Length));
      }
      field->SetValue(TrimRightControl(value));
      m->fields.push_back(std::move(field));
    }
    if (extra_) {
      // The indexes of pending values come from SetFieldValue, so they index this layout's fields.
      for (const auto& [i, value] : extra_->setValues) m->fields[static_cast<size_t>(i)]->SetValue(value);
    }
  }
  if (extra_) extra_->setValues = {};
  fields_ = std::move(m);
}

// Gives the count without materializing the fields.
int32_t TIDocRecord::Count() const {
  if (fields_) return static_cast<int32_t>(fields_->fields.size());
  return layout_ ? static_cast<int32_t>(layout_->Fields.size()) : 0;
}

TIDocField& TIDocRecord::Fields(int32_t index) {
  Materialize();
  return *fields_->fields[static_cast<size_t>(index)];
}

const TIDocField& TIDocRecord::Fields(int32_t index) const {
  Materialize();
  return *fields_->fields[static_cast<size_t>(index)];
}

// Lays the fields end to end from offset 1. For example, lengths 30, 3 and 16 get offsets 1, 31
// and 34.
void TIDocRecord::UpdateOffsets() {
  int32_t offset = 1;
  for (auto& f : fields_->fields) {
    f->SetOffset(offset);
    offset += f->Length();
  }
}

TIDocField& TIDocRecord::AddField(std::unique_ptr<TIDocField> field) {
  Materialize();
  auto& list = fields_->fields;
  // capacity_ grows by GrowBy whenever the list is exactly full.
  if (static_cast<int32_t>(list.size()) == capacity_) capacity_ += GrowBy;
  field->SetIndex(static_cast<int32_t>(list.size()));
  if (utf8_) field->SetCountsCharacters(true);
  list.push_back(std::move(field));
  UpdateOffsets();
  fields_->hasIndex = false;
  fields_->nameIndex.clear();
  return *list.back();
}

// Unlike AddField, the offsets are not recomputed here, so a field of a different length leaves
// the later offsets unchanged.
void TIDocRecord::SetField(int32_t index, std::unique_ptr<TIDocField> field) {
  Materialize();
  field->SetIndex(index);
  if (utf8_) field->SetCountsCharacters(true);
  fields_->fields[static_cast<size_t>(index)] = std::move(field);
  fields_->hasIndex = false;
  fields_->nameIndex.clear();
}

void TIDocRecord::ClearFields() {
  Materialize();
  fields_->fields.clear();
  fields_->hasIndex = false;
  fields_->nameIndex.clear();
  capacity_ = 0;
}

int32_t TIDocRecord::TotalLength() const {
  // Without field objects the layout's precomputed total is used; otherwise the current lengths
  // are summed.
  if (!fields_) return layout_ ? layout_->TotalLength : 0;
  int32_t total = 0;
  for (const auto& f : fields_->fields) total += f->Length();
  return total;
}

// Without sortedLookup_ the search is linear, ignores ASCII case and returns the first match. With
// sortedLookup_ the record is materialized, a bytewise index is built on first use, and the match
// is case-sensitive.
int32_t TIDocRecord::IndexOfField(std::string_view name) const {
  const int32_t n = Count();
  if (!sortedLookup_) {
    for (int32_t i = 0; i < n; ++i)
      if (EqualsIgnoreAsciiCase(FieldName(i), name)) return i;
    return -1;
  }
  Materialize();
  auto& m = *fields_;
  if (!m.hasIndex) {
    m.nameIndex.resize(m.fields.size());
    for (size_t i = 0; i < m.nameIndex.size(); ++i) m.nameIndex[i] = static_cast<int32_t>(i);
    // The stable sort keeps fields of equal name in their original order, so the leftmost match is
    // the lowest position.
    std::stable_sort(m.nameIndex.begin(), m.nameIndex.end(), [&m](int32_t a, int32_t b) {
      return m.fields[static_cast<size_t>(a)]->Name() < m.fields[static_cast<size_t>(b)]->Name();
    });
    m.hasIndex = true;
  }
  int32_t low = 0;
  int32_t high = static_cast<int32_t>(m.nameIndex.size()) - 1;
  int32_t found = -1;
  while (high >= low) {
    const int32_t middle = low + (high - low) / 2;
    const std::string& entry = m.fields[static_cast<size_t>(m.nameIndex[static_cast<size_t>(middle)])]->Name();
    if (std::string_view(entry) < name) {
      low = middle + 1;
    } else {
      // On a match the search keeps going left, so with duplicate names found ends at the first
      // one. For example, names A, B, B, C searched for B yield position 1.
      high = middle - 1;
      if (entry == name) found = m.nameIndex[static_cast<size_t>(middle)];
    }
  }
  return found;
}

TIDocField& TIDocRecord::FieldByName(std::string_view name) {
  const int32_t i = IndexOfField(name);
  // Reports the record's name together with the name that was not found.
  if (i < 0) Raise(msg::FieldNotFound, *name_, name);
  return Fields(i);
}

// Reads the field objects when they exist and the layout otherwise, and never forces
// materialization.
const std::string& TIDocRecord::FieldName(int32_t index) const {
  if (fields_) return fields_->fields[static_cast<size_t>(index)]->Name();
  return layout_->Fields[static_cast<size_t>(index)].Name;
}

int32_t TIDocRecord::FieldOffset(int32_t index) const {
  if (fields_) return fields_->fields[static_cast<size_t>(index)]->Offset();
  return layout_->Fields[static_cast<size_t>(index)].Offset;
}

int32_t TIDocRecord::FieldLength(int32_t index) const {
  if (fields_) return fields_->fields[static_cast<size_t>(index)]->Length();
  return layout_->Fields[static_cast<size_t>(index)].Length;
}

int32_t TIDocRecord::FieldDecimals(int32_t index) const {
  if (fields_) return fields_->fields[static_cast<size_t>(index)]->Decimals();
  return layout_->Fields[static_cast<size_t>(index)].Decimals;
}

TIDocFieldKind TIDocRecord::FieldKind(int32_t index) const {
  if (fields_) return fields_->fields[static_cast<size_t>(index)]->Kind();
  return layout_->Fields[static_cast<size_t>(index)].Kind;
}

// A value set before materialization takes precedence over the text. The view points into Extra or
// the text, so a later set or materialization can invalidate it.
std::string_view TIDocRecord::FieldValue(int32_t index) const {
  if (fields_) return fields_->fields[static_cast<size_t>(index)]->Value();
  if (extra_) {
    for (const auto& [i, value] : extra_->setValues)
      if (i == index) return value;
  }
  return ValueRead(index);
}

void TIDocRecord::SetFieldValue(int32_t index, std::string_view text) {
  if (fields_ || !layout_) {
    Fields(index).SetValue(text);
    return;
  }
  const TFieldLayout& f = layout_->Fields[static_cast<size_t>(index)];
  // Length is measured in characters only when characters are counted and the text is not ASCII;
  // otherwise it is measured in bytes. A zero or negative field length makes any non-empty text
  // too long.
  const size_t size = utf8_ && !utf8::IsAscii(text) ? utf8::CountChars(text) : text.size();
  if (size > static_cast<size_t>(f.Length > 0 ? f.Length : 0)) Raise(msg::FieldTooLong, f.Name, text);
  auto& setValues = Extras().setValues;
  // Setting an index again replaces its pending value instead of adding a second entry.
  for (auto& [i, value] : setValues) {
    if (i == index) {
      value = TrimRightControl(text);
      return;
    }
  }
  setValues.emplace_back(index, std::string(TrimRightControl(text)));
}

// Reads straight from the text and ignores pending values; ChangedFields relies on this to compare
// against the values as read.
std::string_view TIDocRecord::ValueRead(int32_t index) const {
  const TFieldLayout& f = layout_->Fields[static_cast<size_t>(index)];
  return TrimRightControl(asciiText_ ? Slice(Text(), f.Offset, f.Length) : SliceChars(Text(), f.Offset, f.Length));
}

void TIDocRecord::SetRaw(std::string_view raw, int32_t padding, TLineEnd end) {
  if (raw.size() > UINT32_MAX) throw std::length_error("record text of 4 GiB or more");
  // Like SetText, this keeps only a pointer to the raw bytes.
  raw_ = raw.data();
  rawSize_ = static_cast<uint32_t>(raw.size());
  rawPadding_ = padding;
  lineEnd_ = end;
  hasRaw_ = true;
}

// Returns whether the indexes describe edits against the text as read. It returns false when there
// is no layout, or when the field objects differ from the layout in count, offset, length or name.
// Set values equal to the text are not reported. The indexes come out ascending on both paths.
bool TIDocRecord::ChangedFields(std::vector<int32_t>& indexes) const {
  indexes.clear();
  if (!fields_) {
    if (extra_) {
      for (const auto& [i, value] : extra_->setValues)
        if (value != ValueRead(i)) indexes.push_back(i);
      std::sort(indexes.begin(), indexes.end());
    }
    return layout_ != nullptr;
  }
  if (!layout_ || fields_->fields.size() != layout_->Fields.size()) return false;
  for (size_t i = 0; i < layout_->Fields.size(); ++i) {
    const TIDocField& field = *fields_->fields[i];
    const TFieldLayout& read = layout_->Fields[i];
    if (field.Offset() != read.Offset || field.Length() != read.Length || field.Name() != read.Name) return false;
    if (field.Value() != ValueRead(static_cast<int32_t>(i))) indexes.push_back(static_cast<int32_t>(i));
  }
  return true;
}

void TIDocRecord::AppendPaddedFields(std::string& out) const {
  const int32_t n = Count();
  if (!fields_ && (!extra_ || extra_->setValues.empty()) && layout_->Contiguous && asciiText_) {
    // The fields cover the text from its start without gaps, so the line is
    // the text itself, blank-filled, unless a field ends in control
    // characters, which the padded value turns into blanks.
    const size_t total = static_cast<size_t>(layout_->TotalLength);
    const std::string_view covered = Text().substr(0, std::min(total, Text().size()));
    bool plain = true;
    // Any byte below 0x20 forces the slow path; UTF-8 bytes pass because they are read as
    // unsigned.
    for (char c : covered) plain &= static_cast<unsigned char>(c) >= 0x20;
    if (plain) {
      out.append(covered);
      // For example, a total of 63 over 50 bytes of text adds 13 blanks.
      out.append(total - covered.size(), ' ');
      return;
    }
  }
  for (int32_t i = 0; i < n; ++i) {
    const std::string_view value = FieldValue(i);
    const int32_t length = FieldLength(i);
    out.append(value);
    const size_t size = utf8_ ? utf8::CountChars(value) : value.size();
    // A value longer than its field is appended whole, not cut.
    if (length > 0 && size < static_cast<size_t>(length)) out.append(static_cast<size_t>(length) - size, ' ');
  }
}

void TIDocRecord::Assign(const TPersistent& source) {
  const auto* src = dynamic_cast<const TIDocRecord*>(&source);
  // Sources that are not records, and self-assignment, are ignored. Text, raw bytes and the
  // character-counting flag are not copied.
  if (src == nullptr || src == this) return;
  SetName(src->Name());
  isDataRecord_ = src->isDataRecord_;
  ClearFields();
  const int32_t n = src->Count();
  for (int32_t i = 0; i < n; ++i) {
    auto field = std::make_unique<TIDocField>("", 0);
    field->Assign(src->Fields(i));
    AddField(std::move(field));
  }
}

std::unique_ptr<TIDocRecord> TIDocRecord::Copy() const {
  std::unique_ptr<TIDocRecord> copy;
  if (layout_) {
    // The copy shares the layout and points at the same text.
    copy = std::make_unique<TIDocRecord>(Name(), isDataRecord_, layout_, Text());
    if (utf8_) copy->SetCountsCharacters(true);
    if (fields_) {
      // Fields made: their values are the record's, unless they no longer
      // match the layout, when the copy is made field by field.
      std::vector<int32_t> changed;
      // If the fields still match the layout, only the changed values are set on the copy and the
      // rest are read from the shared text. Otherwise the fields are copied one by one.
      if (ChangedFields(changed)) {
        for (const int32_t i : changed) copy->SetFieldValue(i, FieldValue(i));
      } else {
        copy->Assign(*this);
      }
    } else if (extra_) {
      copy->Extras().setValues = extra_->setValues;
    }
  } else {
    // A data-record copy first gets header fields, which Assign then clears before copying the
    // source's fields.
    copy = std::make_unique<TIDocRecord>(Name(), isDataRecord_, utf8_);
    copy->Assign(*this);
  }
  // The copy points at the same raw bytes instead of owning them.
  if (hasRaw_) copy->SetRaw(RawText(), rawPadding_, lineEnd_);
  return copy;
}

}  // namespace varnel
