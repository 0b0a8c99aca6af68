// Documents and definition sets: record list and definition lookups.
#include <algorithm>
#include <new>

#include "codepage.h"
#include "filestreams.h"
#include "sapdef.h"
#include "textarena.h"
#include "utf8text.h"

namespace varnel {

namespace {

char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The fields every generic definition has: the data record header and SDATA
// up to a data record's width, as a definition built field by field gets them.
std::shared_ptr<const TRecordLayout> GenericLayout() {
  static const std::shared_ptr<const TRecordLayout> layout = [] {
    TIDocRecord prototype("", true);
    prototype.AddField(std::make_unique<TIDocField>("SDATA", DataRecordLength - prototype.TotalLength()));
    auto made = std::make_shared<TRecordLayout>(*TRecordLayout::FromDefinition(prototype));
    made->Name.clear();
    return std::shared_ptr<const TRecordLayout>(std::move(made));
  }();
  return layout;
}

}  // namespace

// Blocks of records made by the reader: a file of short records holds
// millions, which one heap allocation each makes slow and larger.
struct TIDoc::RecordBlocks {
  static constexpr size_t kFirst = size_t{64} << 10;
  static constexpr size_t kLargest = size_t{64} << 20;
  std::vector<std::pair<char*, size_t>> blocks;
  char* cur = nullptr;
  size_t left = 0;

  RecordBlocks() = default;
  RecordBlocks(const RecordBlocks&) = delete;
  RecordBlocks& operator=(const RecordBlocks&) = delete;
  ~RecordBlocks() {
    for (const auto& [data, size] : blocks) platform::FreeBlock(data, size);
  }
  void* Allocate(size_t size) {
    if (size > left) {
      const size_t next = blocks.empty() ? kFirst : std::min(blocks.back().second * 2, kLargest);
      const size_t blockSize = std::max(next, size);
      char* p = platform::AllocateBlock(blockSize);
      blocks.emplace_back(p, blockSize);
      cur = p;
      left = blockSize;
    }
    void* result = cur;
    cur += size;
    left -= size;
    return result;
  }
};

TIDoc::TIDoc() = default;
TIDoc::~TIDoc() {
  onReadProgress_ = nullptr;
  onWriteProgress_ = nullptr;
  records_.clear();
}

std::string DelimiterName(std::string_view delimiter) {
  if (delimiter.empty()) return std::string(DelimiterNames[0].Shown);
  std::string shown;
  for (const char c : delimiter) {
    if (c == '\r') {
      shown += "<CR>";
    } else if (c == '\n') {
      shown += "<LF>";
    } else {
      shown += c;
    }
  }
  return shown;
}

std::string_view LineEndText(TLineEnd end) {
  switch (end) {
    case TLineEnd::CrLf:
      return "\r\n";
    case TLineEnd::Lf:
      return "\n";
    case TLineEnd::Cr:
      return "\r";
    default:
      return {};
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
  record->pooled_ = false;
  return AppendRecord(record.release());
}

void* TIDoc::RecordRoom() {
  if (!recordBlocks_) recordBlocks_ = std::make_unique<RecordBlocks>();
  return recordBlocks_->Allocate(sizeof(TIDocRecord));
}

TIDocRecord& TIDoc::AppendRecord(TIDocRecord* made) {
  std::unique_ptr<TIDocRecord, TRecordDelete> record(made);
  if (Count() == capacity_) capacity_ += GrowBy;
  record->owner_ = this;
  record->sortedLookup_ = isDefinitionSet_;
  if (isDefinitionSet_) {
    if (record->generic_) {
      IndexGeneric(record->Name(), Count());
    } else {
      nameIndex_.emplace(record->Name(), Count());
    }
  }
  if ((codePage_.Internal & 0xFFFF) == 65001) record->SetCountsCharacters(true);
  records_.push_back(std::move(record));
  return *records_.back();
}

TIDocRecord& TIDoc::AddGenericDefinition(std::string_view segmentName) {
  const bool utf8 = (codePage_.Internal & 0xFFFF) == 65001;
  const size_t chars = utf8 && !utf8::IsAscii(segmentName) ? utf8::CountChars(segmentName) : segmentName.size();
  if (chars > static_cast<size_t>(GenericLayout()->Fields[0].Length)) {
    // SEGNAM cannot hold the name: built field by field, which says so.
    TIDocRecord& def = AddRecord(std::make_unique<TIDocRecord>(segmentName, true, utf8));
    def.AddField(std::make_unique<TIDocField>("SDATA", DataRecordLength - def.TotalLength()));
    return def;
  }
  if (!genericNames_) genericNames_ = std::make_shared<std::deque<std::string>>();
  // The name is the definition's text too: SEGNAM is cut from it.
  const std::string& name = genericNames_->emplace_back(segmentName);
  std::unique_ptr<TIDocRecord, TRecordDelete> def(new (RecordRoom()) TIDocRecord(&name, true, GenericLayout(), name));
  def->pooled_ = true;
  def->generic_ = true;
  return AppendRecord(def.release());
}

void TIDoc::IndexGeneric(std::string_view name, int32_t position) {
  genericIndex_.emplace(name, position);
  if (name.empty()) return;
  if (genericFirst_.empty()) genericFirst_.assign(256 + 65536, -1);
  // Positions only grow: the first one noted for a prefix stays the first.
  int32_t& one = genericFirst_[static_cast<unsigned char>(name[0])];
  if (one < 0) one = position;
  if (name.size() < 2) return;
  int32_t& two = genericFirst_[256 + (static_cast<size_t>(static_cast<unsigned char>(name[0])) << 8) +
                               static_cast<unsigned char>(name[1])];
  if (two < 0) two = position;
}

void TIDoc::Clear() {
  records_.clear();
  nameIndex_.clear();
  genericIndex_.clear();
  genericFirst_.clear();
  nameIndexStale_ = false;
  capacity_ = 0;
}

namespace {

// The first record, in order of registration, whose name begins with `prefix`;
// a blank prefix matches nothing.
TIDocRecord* FindByPrefix(std::vector<std::unique_ptr<TIDocRecord, TRecordDelete>>& records, std::string_view prefix) {
  if (TrimControl(prefix).empty()) return nullptr;
  for (auto& r : records) {
    const std::string& name = r->Name();
    if (name.size() >= prefix.size() && std::string_view(name).substr(0, prefix.size()) == prefix) return r.get();
  }
  return nullptr;
}

// The same through a definition set's sorted names: the names that begin with
// `prefix` stand together from its lower bound on. -1 when there is none.
int32_t FirstByPrefix(const std::multimap<std::string_view, int32_t>& index, std::string_view prefix) {
  int32_t first = -1;
  for (auto it = index.lower_bound(prefix); it != index.end(); ++it) {
    if (!it->first.starts_with(prefix)) break;
    if (first < 0 || it->second < first) first = it->second;
  }
  return first;
}

}  // namespace

TIDocRecord& TIDoc::FindDefinition(std::string_view segmentName) {
  if (isDefinitionSet_ && nameIndexStale_) {
    nameIndex_.clear();
    genericIndex_.clear();
    genericFirst_.clear();
    for (size_t i = 0; i < records_.size(); ++i) {
      if (records_[i]->generic_) {
        IndexGeneric(records_[i]->Name(), static_cast<int32_t>(i));
      } else {
        nameIndex_.emplace(records_[i]->Name(), static_cast<int32_t>(i));
      }
    }
    nameIndexStale_ = false;
  }
  auto find = [this](std::string_view prefix) -> TIDocRecord* {
    if (!isDefinitionSet_) return FindByPrefix(records_, prefix);
    if (TrimControl(prefix).empty()) return nullptr;
    const int32_t known = FirstByPrefix(nameIndex_, prefix);
    int32_t generic;
    if (prefix.size() > 2 || genericFirst_.empty()) {
      generic = FirstByPrefix(genericIndex_, prefix);
    } else {
      const auto first = static_cast<unsigned char>(prefix[0]);
      generic = genericFirst_[prefix.size() == 1 ? first
                                                 : 256 + (size_t{first} << 8) + static_cast<unsigned char>(prefix[1])];
    }
    const int32_t first = known < 0 ? generic : generic < 0 ? known : std::min(known, generic);
    return first < 0 ? nullptr : records_[static_cast<size_t>(first)].get();
  };
  TIDocRecord* found = find(segmentName);
  // A segment of another version uses the first definition of its type.
  if (found == nullptr && segmentName.size() > 7) found = find(segmentName.substr(0, segmentName.size() - 3));
  if (found != nullptr) return *found;
  if (!autoDefine_) Raise(msg::SegmentNotFound, segmentName);
  return AddGenericDefinition(segmentName);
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
