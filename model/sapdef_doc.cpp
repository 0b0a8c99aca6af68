// Documents and definition sets: record list and definition lookups.
#include "codepage.h"
#include "sapdef.h"
#include "textarena.h"

namespace varnel {

namespace {

char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

TIDoc::TIDoc() = default;
TIDoc::~TIDoc() {
  onReadProgress_ = nullptr;
  onWriteProgress_ = nullptr;
  records_.clear();
}

std::string_view LineEndText(TLineEnd end) {
  switch (end) {
    case TLineEnd::CrLf: return "\r\n";
    case TLineEnd::Lf: return "\n";
    case TLineEnd::Cr: return "\r";
    default: return {};
  }
}

TLineEnd LineEndOf(std::string_view delimiter) {
  if (delimiter == "\r\n") return TLineEnd::CrLf;
  if (delimiter == "\n") return TLineEnd::Lf;
  if (delimiter == "\r") return TLineEnd::Cr;
  return delimiter.empty() ? TLineEnd::Fixed : TLineEnd::None;
}

void TIDoc::SetFileEnds(std::string_view leading, std::string_view trailing, std::string_view sourceDelimiter) {
  leading_ = leading;
  trailing_ = trailing;
  sourceDelimiter_ = sourceDelimiter;
}

std::unique_ptr<TIDoc> TIDoc::Create() { return std::make_unique<TIDoc>(); }

std::unique_ptr<TIDoc> TIDoc::CreateDefinitionSet() {
  auto set = std::make_unique<TIDoc>();
  set->isDefinitionSet_ = true;
  return set;
}

TIDocRecord& TIDoc::AddRecord(std::unique_ptr<TIDocRecord> record) {
  if (Count() == capacity_) capacity_ += GrowBy;
  record->owner_ = this;
  record->sortedLookup_ = isDefinitionSet_;
  if (isDefinitionSet_) nameIndex_.emplace(record->Name(), Count());
  if ((codePage_.Internal & 0xFFFF) == 65001) record->SetCountsCharacters(true);
  records_.push_back(std::move(record));
  return *records_.back();
}

void TIDoc::Clear() {
  records_.clear();
  nameIndex_.clear();
  nameIndexStale_ = false;
  capacity_ = 0;
}

namespace {

// The first record, in order of registration, whose name begins with `prefix`;
// a blank prefix matches nothing.
TIDocRecord* FindByPrefix(std::vector<std::unique_ptr<TIDocRecord>>& records, std::string_view prefix) {
  if (TrimControl(prefix).empty()) return nullptr;
  for (auto& r : records) {
    const std::string& name = r->Name();
    if (name.size() >= prefix.size() && std::string_view(name).substr(0, prefix.size()) == prefix) return r.get();
  }
  return nullptr;
}

// The same through a definition set's sorted names: the names that begin with
// `prefix` stand together from its lower bound on.
TIDocRecord* FindByPrefix(std::vector<std::unique_ptr<TIDocRecord>>& records,
                          const std::multimap<std::string, int32_t, std::less<>>& index, std::string_view prefix) {
  if (TrimControl(prefix).empty()) return nullptr;
  int32_t first = -1;
  for (auto it = index.lower_bound(prefix); it != index.end(); ++it) {
    if (it->first.size() < prefix.size() || std::string_view(it->first).substr(0, prefix.size()) != prefix) break;
    if (first < 0 || it->second < first) first = it->second;
  }
  return first < 0 ? nullptr : records[static_cast<size_t>(first)].get();
}

}  // namespace

TIDocRecord& TIDoc::FindDefinition(std::string_view segmentName) {
  if (isDefinitionSet_ && nameIndexStale_) {
    nameIndex_.clear();
    for (size_t i = 0; i < records_.size(); ++i) nameIndex_.emplace(records_[i]->Name(), static_cast<int32_t>(i));
    nameIndexStale_ = false;
  }
  auto find = [this](std::string_view prefix) {
    return isDefinitionSet_ ? FindByPrefix(records_, nameIndex_, prefix) : FindByPrefix(records_, prefix);
  };
  TIDocRecord* found = find(segmentName);
  // A segment of another version uses the first definition of its type.
  if (found == nullptr && segmentName.size() > 7) found = find(segmentName.substr(0, segmentName.size() - 3));
  if (found != nullptr) return *found;
  if (!autoDefine_) Raise(msg::SegmentNotFound, segmentName);
  TIDocRecord& def =
      AddRecord(std::make_unique<TIDocRecord>(segmentName, true, (codePage_.Internal & 0xFFFF) == 65001));
  def.AddField(std::make_unique<TIDocField>("SDATA", 1063 - def.TotalLength()));
  return def;
}

int32_t TIDoc::IndexOfName(std::string_view name) const {
  for (size_t i = 0; i < records_.size(); ++i) {
    const std::string& n = records_[i]->Name();
    if (n.size() != name.size()) continue;
    bool same = true;
    for (size_t k = 0; k < n.size() && same; ++k) same = UpperAscii(n[k]) == UpperAscii(name[k]);
    if (same) return static_cast<int32_t>(i);
  }
  return -1;
}

std::u16string CodePageToWide(std::string_view text, uint32_t codePage) {
  if (text.empty()) return {};
  return platform::MultiByteToWide(text, codePage);
}

std::string WideToCodePage(std::u16string_view text, uint32_t codePage) {
  if (text.empty()) return {};
  return platform::WideToMultiByte(text, codePage);
}

}  // namespace varnel
