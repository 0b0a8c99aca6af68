/*
 * Fills and serves the compact record store. Names are interned into an open-addressed table. The
 * bytes a segment was read from are kept either as a padding count beside its text or in a side
 * list sorted by serial. Field entries view the record text or a copy owned by the store.
 * TRecordStoreBuilder adds segments one record at a time, caches name ids by string address,
 * registers layouts for fields cut later, and needs Finish once all records are in.
 */
#include "recordstore.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>

#include "codepage.h"
#include "varnelerror.h"

namespace varnel {

uint32_t TRecordStore::Intern(std::string_view name) {
  // The table grows before a new name would fill half of it. The first call makes 64 slots; with
  // 31 names, 64 is not below 64, but at 32 names 66 exceeds 64 and the table doubles to 128, with
  // every id placed again.
  if (nameSlots.size() < 2 * (names.size() + 1)) {
    // Twice the slots, every name placed again.
    std::vector<uint32_t> table(std::max<size_t>(64, nameSlots.size() * 2), 0);
    const size_t mask = table.size() - 1;
    for (uint32_t id = 0; id < names.size(); ++id) {
      size_t at = std::hash<std::string_view>{}(names[id]) & mask;
      while (table[at] != 0) at = (at + 1) & mask;
      table[at] = id + 1;
    }
    nameSlots = std::move(table);
  }
  const size_t mask = nameSlots.size() - 1;
  size_t at = std::hash<std::string_view>{}(name)&mask;
  // Linear probing stops at an empty slot, which is where a new name goes; the half-empty rule
  // ensures such a slot exists.
  for (; nameSlots[at] != 0; at = (at + 1) & mask) {
    if (names[nameSlots[at] - 1] == name) return nameSlots[at] - 1;
  }
  const auto id = static_cast<uint32_t>(names.size());
  // Ids share a word with the field kind in TStoredField, so they must fit in 24 bits.
  if (id > kNameMask) throw EVarnelError("Too many different names in one IDoc for the tree");
  const std::string_view stored = nameTexts.Store(name);
  names.push_back(stored);
  nameSlots[at] = id + 1;
  return id;
}

void TRecordStore::SetRaw(TStoredSegment& seg, std::string_view raw, int32_t padding, TLineEnd end) {
  // HasRaw is set and RawAside is cleared first, so a segment given its bytes again starts from
  // the compact form.
  seg.flags = static_cast<uint8_t>((seg.flags | TStoredSegment::kHasRaw) & ~TStoredSegment::kRawAside);
  seg.lineEnd = end;
  // Mostly the bytes read are the text (no code page converted, or none of
  // the record's characters changed by it): the node holds only the fill.
  const bool sameBytes = raw.size() == seg.textLength &&
                         (raw.data() == seg.text || raw.empty() || std::memcmp(raw.data(), seg.text, raw.size()) == 0);
  // The compact form needs identical bytes and a fill that fits the 16-bit rawPadding; a negative
  // or larger padding goes aside as a full int32.
  if (sameBytes && padding >= 0 && padding <= UINT16_MAX) {
    seg.rawPadding = static_cast<uint16_t>(padding);
    return;
  }
  seg.rawPadding = 0;
  seg.flags |= TStoredSegment::kRawAside;
  // The entry holds raw's pointer rather than its bytes, and a length beyond 32 bits is clamped.
  PutRawAside({seg.serial, static_cast<uint32_t>(std::min<size_t>(raw.size(), UINT32_MAX)), raw.data(), padding});
}

void TRecordStore::PutRawAside(const TRawAside& entry) {
  // New serials are the largest: the entry goes at the end, but for a serial
  // given its bytes again.
  if (rawAside.empty() || rawAside.back().serial < entry.serial) {
    rawAside.push_back(entry);
    return;
  }
  // A serial at or below the last one is placed by bisection so that RawAsideOf can keep
  // bisecting; a serial already present is overwritten.
  const auto it = std::lower_bound(rawAside.begin(), rawAside.end(), entry.serial,
                                   [](const TRawAside& e, uint32_t key) { return e.serial < key; });
  if (it != rawAside.end() && it->serial == entry.serial) {
    *it = entry;
  } else {
    rawAside.insert(it, entry);
  }
}

void TRecordStore::CopyRaw(const TStoredSegment& from, TStoredSegment& to) {
  // Only an aside entry is copied here; the compact form lives in the segment's own fields.
  if (!(from.flags & TStoredSegment::kRawAside)) return;
  if (const TRawAside* aside = RawAsideOf(from.serial)) {
    PutRawAside({to.serial, aside->length, aside->raw, aside->padding});
  }
}

const TRecordStore::TRawAside* TRecordStore::RawAsideOf(uint32_t serial) const {
  const auto it = std::lower_bound(rawAside.begin(), rawAside.end(), serial,
                                   [](const TRawAside& entry, uint32_t key) { return entry.serial < key; });
  return it != rawAside.end() && it->serial == serial ? &*it : nullptr;
}

void TRecordStore::SetSegmentRaw(size_t seg, TIDocRecord& record) const {
  const TStoredSegment& s = segments[seg];
  if (!(s.flags & TStoredSegment::kHasRaw)) return;
  if (!(s.flags & TStoredSegment::kRawAside)) {
    record.SetRaw({s.text, s.textLength}, s.rawPadding, s.lineEnd);
  } else if (const TRawAside* aside = RawAsideOf(s.serial)) {
    record.SetRaw({aside->raw, aside->length}, aside->padding, s.lineEnd);
  }
}

TStoredField TRecordStore::FieldEntry(std::string_view recordText, std::string_view value, uint32_t fieldNum,
                                      uint32_t nameId, TIDocFieldKind kind) {
  if (value.size() > 0xFFFF) value = value.substr(0, 0xFFFF);
  // A value already lying inside the record text is viewed in place. Any other value, such as one
  // built field by field, is copied into ownTexts, which is created on first need. Values are
  // first cut to 65535 bytes for the 16-bit length.
  if (!value.empty() && !(value.data() >= recordText.data() &&
                          value.data() + value.size() <= recordText.data() + recordText.size())) {
    if (!ownTexts) ownTexts = std::make_unique<TTextArena>();
    value = ownTexts->Store(value);
  }
  TStoredField entry{};
  entry.value = value.data();
  entry.valueLength = static_cast<uint16_t>(value.size());
  entry.fieldNum = static_cast<uint16_t>(fieldNum);
  // For example, name id 5 with kind 2 gives 0x02000005.
  entry.nameAndKind = nameId | (static_cast<uint32_t>(kind) << 24);
  return entry;
}

std::vector<std::pair<uint32_t, const std::string*>> TRecordStore::UnshownEdits(size_t seg) const {
  std::vector<std::pair<uint32_t, const std::string*>> unshown;
  if (edits.empty()) return unshown;
  const TStoredSegment& s = segments[seg];
  // The fields with an entry have their values there.
  std::vector<bool> shown;
  // A lazy segment has no entries, so every edit of it counts as unshown.
  if (!s.Lazy()) {
    for (uint32_t f = 0; f < s.fieldCount; ++f) {
      const uint16_t number = fields[s.firstField + f].fieldNum;
      // shown is indexed by field number and grows to the largest one met: numbers 0, 3 and 7 give
      // a size of 8.
      if (number >= shown.size()) shown.resize(number + 1U, false);
      shown[number] = true;
    }
  }
  edits.ForRecord(s.serial, [&](uint32_t field, const std::string& edit) {
    if (field >= shown.size() || !shown[field]) unshown.emplace_back(field, &edit);
  });
  return unshown;
}

void TRecordStore::SetFileSource(TIDoc& doc) const {
  doc.CodePage().Internal = codePage;
  doc.CodePage().External = externalCodePage;
  doc.SetFileEnds(leading, trailing, sourceDelimiter);
}

std::string TRecordStore::ToCodePage(const std::string& utf8Text) const {
  // UTF-8 texts are returned as they are. Other values go from UTF-8 (code page 65001) to wide
  // characters and back out in the store's code page.
  if (utf8) return utf8Text;
  return platform::WideToMultiByte(platform::MultiByteToWide(utf8Text, 65001), codePage);
}

// ---------------------------------------------------------------- TRecordStoreBuilder

uint32_t TRecordStoreBuilder::NameId(const std::string& name) {
  // Records of one definition share their name's string: its address finds the
  // id without hashing the text, and the text confirms it (an address may be
  // reused by another name once a record is gone).
  static_assert(kNameCacheSize == size_t{1} << 10, "a slot is the top 10 bits of the address's hash");
  if (nameCache_.empty()) nameCache_.resize(kNameCacheSize);
  const auto address = reinterpret_cast<uintptr_t>(&name);
  // Multiplying by the 64-bit golden-ratio constant and keeping the top 10 bits spreads nearby
  // addresses over the 1024 slots.
  TNameCacheEntry& entry = nameCache_[static_cast<size_t>((uint64_t{address} * 0x9E3779B97F4A7C15ULL) >> 54)];
  // On a miss, or on a reused address whose text differs, the name is interned and takes over the
  // slot.
  if (entry.name != &name || store_.names[entry.id] != name) entry = {&name, store_.Intern(name)};
  return entry.id;
}

// The ids are made once per layout, keyed by the address of its first field name, and later
// records of that layout reuse them. A cached list of a different length is rebuilt. A record
// without fields gives null.
const std::vector<uint32_t>* TRecordStoreBuilder::RecordNames() {
  if (recordNames_ || !record_) return recordNames_;
  const int32_t count = record_->Count();
  if (count <= 0) return nullptr;
  auto [it, added] = layoutNames_.try_emplace(static_cast<const void*>(&record_->FieldName(0)));
  if (added || it->second.size() != static_cast<size_t>(count)) {
    it->second.resize(static_cast<size_t>(count));
    for (int32_t j = 0; j < count; ++j) it->second[static_cast<size_t>(j)] = NameId(record_->FieldName(j));
  }
  recordNames_ = &it->second;
  return recordNames_;
}

void TRecordStoreBuilder::AddSegment(const TIDocRecord& record) {
  record_ = &record;
  recordNames_ = nullptr;  // looked up when fields need them
  // The empty name is interned on first use and serves as each segment's caption until one is set.
  if (emptyId_ == UINT32_MAX) emptyId_ = store_.Intern({});
  TStoredSegment seg{};
  seg.firstField = static_cast<uint32_t>(store_.fields.size());
  seg.fieldCount = 0;
  seg.number = 0;
  seg.captionId = emptyId_;
  seg.nameId = NameId(record.Name());
  const std::string_view text = record.SourceText();
  seg.text = text.data();
  seg.textLength = static_cast<uint32_t>(std::min<size_t>(text.size(), UINT32_MAX));
  // The serial is the segment's place when read; Finish later sets nextSerial past the last one.
  seg.serial = static_cast<uint32_t>(store_.segments.size());
  seg.layoutId = UINT32_MAX;
  if (record.HasRaw()) store_.SetRaw(seg, record.RawText(), record.RawPadding(), record.LineEnd());
  store_.segments.push_back(seg);
}

bool TRecordStoreBuilder::AddFieldsLater(bool showEmpty) {
  // A record with no segment, no fields or no source text is refused, since its values cannot be
  // cut from text.
  if (!record_ || store_.segments.empty() || record_->Count() == 0 || record_->SourceText().empty()) return false;
  const void* key = static_cast<const void*>(&record_->FieldName(0));
  auto [it, added] = layoutIds_.try_emplace(key, static_cast<uint32_t>(store_.layouts.size()));
  if (added) {
    TRecordStore::TLayout layout;
    layout.layout = TRecordLayout::FromDefinition(*record_);
    layout.dataRecord = record_->IsDataRecord();
    const std::vector<uint32_t>* names = RecordNames();
    layout.nameIds = names ? *names : std::vector<uint32_t>();
    store_.layouts.push_back(std::move(layout));
  }
  // A layout whose name list does not match the record's field count is refused, and the segment
  // stays without the lazy flag.
  if (store_.layouts[it->second].nameIds.size() != static_cast<size_t>(record_->Count())) return false;
  // showEmpty is one setting for the whole store, so the last call decides it.
  store_.showEmpty = showEmpty;
  TStoredSegment& seg = store_.segments.back();
  seg.SetLazy(true);
  seg.layoutId = it->second;
  return true;
}

void TRecordStoreBuilder::SetSource(const TIDoc& doc) {
  store_.delimiter = doc.Delimiter();
  store_.externalCodePage = doc.CodePage().External;
  store_.leading = doc.Leading();
  store_.trailing = doc.Trailing();
  store_.sourceDelimiter = doc.SourceDelimiter();
  store_.complete = doc.Complete();
}

void TRecordStoreBuilder::SetSegmentCaption(std::string_view caption) {
  if (store_.segments.empty()) throw EVarnelError("Segment caption without its segment node");
  TStoredSegment& seg = store_.segments.back();
  // Mostly the caption is the record's name itself.
  const bool isName = record_ && caption.data() == record_->Name().data() && caption.size() == record_->Name().size();
  // The kHasNumber bit is kept across the new id, so caption and number may be set in either
  // order.
  seg.captionId = (seg.captionId & TRecordStore::kHasNumber) | (isName ? seg.nameId : store_.Intern(caption));
}

void TRecordStoreBuilder::SetSegmentNumber(int64_t number) {
  if (store_.segments.empty()) throw EVarnelError("Segment number without its segment node");
  TStoredSegment& seg = store_.segments.back();
  seg.number = number;
  seg.captionId |= TRecordStore::kHasNumber;
}

void TRecordStoreBuilder::AddField(int32_t fieldIndex) {
  // RecordNames runs before the index check, so recordNames_ is set wherever it is used below.
  if (!record_ || !RecordNames() || fieldIndex < 0 || static_cast<size_t>(fieldIndex) >= recordNames_->size()) {
    throw EVarnelError("Field node without its segment node");
  }
  if (fieldIndex > 0xFFFF) throw EVarnelError("Too many fields in one record for the tree");
  store_.fields.push_back(store_.FieldEntry(record_->SourceText(), record_->FieldValue(fieldIndex),
                                            static_cast<uint32_t>(fieldIndex),
                                            (*recordNames_)[static_cast<size_t>(fieldIndex)],
                                            record_->FieldKind(fieldIndex)));
  // Entries are pushed right after their segment, so fieldCount extends the range that begins at
  // firstField.
  ++store_.segments.back().fieldCount;
}

void TRecordStoreBuilder::Finish() {
  // Segments made after reading get serials past every read one, which keeps appends to rawAside
  // in order.
  store_.nextSerial = static_cast<uint32_t>(store_.segments.size());
  record_ = nullptr;
  recordNames_ = nullptr;
  layoutNames_.clear();
  layoutIds_.clear();
  nameCache_ = {};
}

}  // namespace varnel
