#include "recordstore.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "codepage.h"
#include "varnelerror.h"

namespace varnel {

uint32_t TRecordStore::Intern(std::string_view name) {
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
  for (; nameSlots[at] != 0; at = (at + 1) & mask) {
    if (names[nameSlots[at] - 1] == name) return nameSlots[at] - 1;
  }
  const auto id = static_cast<uint32_t>(names.size());
  if (id > kNameMask) throw EVarnelError("Too many different names in one IDoc for the tree");
  const std::string_view stored = nameTexts.Store(name);
  names.push_back(stored);
  nameSlots[at] = id + 1;
  return id;
}

void TRecordStore::SetRaw(TStoredSegment& seg, std::string_view raw, int32_t padding, TLineEnd end) {
  seg.flags = static_cast<uint8_t>((seg.flags | TStoredSegment::kHasRaw) & ~TStoredSegment::kRawAside);
  seg.lineEnd = end;
  // Mostly the bytes read are the text (no code page converted, or none of
  // the record's characters changed by it): the node holds only the fill.
  const bool sameBytes = raw.size() == seg.textLength &&
                         (raw.data() == seg.text || raw.empty() || std::memcmp(raw.data(), seg.text, raw.size()) == 0);
  if (sameBytes && padding >= 0 && padding <= UINT16_MAX) {
    seg.rawPadding = static_cast<uint16_t>(padding);
    return;
  }
  seg.rawPadding = 0;
  seg.flags |= TStoredSegment::kRawAside;
  PutRawAside({seg.serial, static_cast<uint32_t>(std::min<size_t>(raw.size(), UINT32_MAX)), raw.data(), padding});
}

void TRecordStore::PutRawAside(const TRawAside& entry) {
  // New serials are the largest: the entry goes at the end, but for a serial
  // given its bytes again.
  if (rawAside.empty() || rawAside.back().serial < entry.serial) {
    rawAside.push_back(entry);
    return;
  }
  const auto it = std::lower_bound(rawAside.begin(), rawAside.end(), entry.serial,
                                   [](const TRawAside& e, uint32_t key) { return e.serial < key; });
  if (it != rawAside.end() && it->serial == entry.serial) {
    *it = entry;
  } else {
    rawAside.insert(it, entry);
  }
}

void TRecordStore::CopyRaw(const TStoredSegment& from, TStoredSegment& to) {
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

std::vector<std::pair<uint32_t, const std::string*>> TRecordStore::UnshownEdits(size_t seg) const {
  std::vector<std::pair<uint32_t, const std::string*>> unshown;
  if (edits.empty()) return unshown;
  const TStoredSegment& s = segments[seg];
  // The fields with an entry have their values there.
  std::vector<bool> shown;
  if (!s.Lazy()) {
    for (uint32_t f = 0; f < s.fieldCount; ++f) {
      const uint16_t number = fields[s.firstField + f].fieldNum;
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
  if (utf8) return utf8Text;
  return platform::WideToMultiByte(platform::MultiByteToWide(utf8Text, 65001), codePage);
}

}  // namespace varnel
