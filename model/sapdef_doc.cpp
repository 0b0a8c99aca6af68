// Documents and definition sets: record list and definition lookups.
#include <algorithm>
#include <bit>
#include <new>
#include <stdexcept>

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
const std::shared_ptr<const TRecordLayout>& GenericLayout() {
  static const std::shared_ptr<const TRecordLayout> layout = [] {
    TIDocRecord prototype("", true);
    prototype.AddField(std::make_unique<TIDocField>("SDATA", DataRecordLength - prototype.TotalLength()));
    auto made = std::make_shared<TRecordLayout>(*TRecordLayout::FromDefinition(prototype));
    made->Name.clear();
    return std::shared_ptr<const TRecordLayout>(std::move(made));
  }();
  return layout;
}

// Names by their bits, for the question "which is the first name that begins
// with this prefix": a crit-bit tree whose inner nodes each hold the first
// place where the names below it differ and the smallest name number below
// it. A name is a string of 9-bit symbols, 0x100 + byte, then 0 from its end
// on, so that a name and its own prefixes differ. One walk from the root, no
// deeper than the prefix is long, and one comparison answer the question;
// each name costs one node of 16 bytes.
class TPrefixTree {
 public:
  // The smallest number of a name that begins with `prefix`; -1 when none.
  // `nameOf(k)` gives name number k.
  template <class NameOf>
  [[nodiscard]] int32_t First(std::string_view prefix, const NameOf& nameOf) const {
    if (leaves_ == 0) return -1;
    int32_t at = root_;
    while (at >= 0) {
      const Node& n = node(at);
      if ((n.critical >> 4) >= prefix.size()) break;
      at = n.child[Direction(n.critical, prefix)];
    }
    // Every name below `at` agrees with every other on the prefix's length.
    const int32_t first = FirstBelow(at);
    return std::string_view(nameOf(first)).starts_with(prefix) ? first : -1;
  }

  // Adds name number `k`, larger than any number added before; a name
  // already there keeps its smaller number.
  template <class NameOf>
  void Add(int32_t k, std::string_view name, const NameOf& nameOf) {
    if (leaves_++ == 0) {
      root_ = ~k;
      return;
    }
    int32_t at = root_;
    while (at >= 0) {
      const Node& n = node(at);
      at = n.child[Direction(n.critical, name)];
    }
    const std::string_view other = nameOf(~at);
    const size_t common = std::min(name.size(), other.size());
    size_t i =
        static_cast<size_t>(std::mismatch(name.begin(), name.begin() + common, other.begin()).first - name.begin());
    if (i == common && name.size() == other.size()) {
      --leaves_;
      return;
    }
    const uint32_t mine = Symbol(name, i);
    const auto bit = static_cast<uint32_t>(std::bit_width(mine ^ Symbol(other, i)) - 1);
    const uint32_t critical = static_cast<uint32_t>(i) << 4 | (8u - bit);
    int32_t* link = &root_;
    while (*link >= 0) {
      Node& n = node(*link);
      if (n.critical > critical) break;
      link = &n.child[Direction(n.critical, name)];
    }
    const int32_t made = NewNode();
    Node& n = node(made);
    const int32_t side = static_cast<int32_t>((mine >> bit) & 1u);
    n.child[side] = ~k;
    n.child[1 - side] = *link;
    n.critical = critical;
    n.first = std::min(FirstBelow(*link), k);
    *link = made;
  }

  void Clear() {
    blocks_.clear();
    nodes_ = 0;
    leaves_ = 0;
  }

 private:
  struct Node {
    int32_t child[2];   // a node's index, or ~k for name number k
    uint32_t critical;  // byte index << 4 | 8 - bit: ordered by place in the name
    int32_t first;      // the smallest name number below
  };
  // Nodes in blocks that never move: a link into one stays valid while
  // another is added.
  static constexpr int kBlockBits = 12;
  static constexpr int32_t kBlockNodes = int32_t{1} << kBlockBits;

  static uint32_t Symbol(std::string_view name, size_t i) {
    return i < name.size() ? 0x100u | static_cast<unsigned char>(name[i]) : 0u;
  }
  static int32_t Direction(uint32_t critical, std::string_view name) {
    return static_cast<int32_t>((Symbol(name, critical >> 4) >> (8u - (critical & 15u))) & 1u);
  }
  [[nodiscard]] const Node& node(int32_t at) const {
    return blocks_[static_cast<size_t>(at >> kBlockBits)][static_cast<size_t>(at & (kBlockNodes - 1))];
  }
  Node& node(int32_t at) {
    return blocks_[static_cast<size_t>(at >> kBlockBits)][static_cast<size_t>(at & (kBlockNodes - 1))];
  }
  [[nodiscard]] int32_t FirstBelow(int32_t at) const { return at < 0 ? ~at : node(at).first; }
  int32_t NewNode() {
    // Add writes every member of a node it makes: a block is not cleared.
    if ((nodes_ & (kBlockNodes - 1)) == 0) blocks_.push_back(std::make_unique_for_overwrite<Node[]>(kBlockNodes));
    return nodes_++;
  }

  std::vector<std::unique_ptr<Node[]>> blocks_;
  int32_t nodes_ = 0;
  int32_t leaves_ = 0;
  int32_t root_ = 0;
};

// Name number k of a set's generic names, as the prefix tree asks for it.
struct TGenericNameOf {
  const std::shared_ptr<std::deque<std::string>>& names;
  const std::string& operator()(int32_t k) const { return (*names)[static_cast<size_t>(k)]; }
};

}  // namespace

// The generic definitions of a definition set beside their names: where each
// stands in the set, whether it counts characters of UTF-8 text (the code
// page when it was made), and the prefix index of those that still bear the
// name they were made with.
struct TIDoc::GenericDefinitions {
  std::vector<int32_t> at;
  std::vector<bool> utf8;
  TPrefixTree index;
  // The number of the generic definition at `position` (one there must be)
  // in a set of `count` records. Generic definitions mostly follow all the
  // others, which gives a first guess.
  [[nodiscard]] int32_t Number(int32_t position, int32_t count) const {
    const int64_t guess = int64_t{position} - (count - static_cast<int64_t>(at.size()));
    if (guess >= 0 && guess < static_cast<int64_t>(at.size()) && at[static_cast<size_t>(guess)] == position)
      return static_cast<int32_t>(guess);
    return static_cast<int32_t>(std::lower_bound(at.begin(), at.end(), position) - at.begin());
  }
};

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
    case TLineEnd::LfCr:
      return "\n\r";
    default:
      return {};
  }
}

std::string CutShortNotice(const TIDoc& doc) {
  const TCutShortRecord& cut = doc.CutShort();
  if (cut.Record < 0) return {};
  return "Record " + std::to_string(cut.Record + 1) + (cut.Name.empty() ? std::string() : " (" + cut.Name + ")") +
         " is cut short: the file ends after " + std::to_string(cut.Chars) + " of its " + std::to_string(cut.Width) +
         " characters";
}

TLineEnd LineEndOf(std::string_view delimiter) {
  if (delimiter == "\r\n") return TLineEnd::CrLf;
  if (delimiter == "\n") return TLineEnd::Lf;
  if (delimiter == "\r") return TLineEnd::Cr;
  if (delimiter == "\n\r") return TLineEnd::LfCr;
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

std::vector<TRecordPtr> TIDoc::TakeRecords(int32_t first, int32_t count) {
  if (isDefinitionSet_ || first < 0 || count < 0 || first > Count() - count)
    throw std::out_of_range("records to take lie outside the document");
  const auto begin = records_.begin() + first;
  std::vector<TRecordPtr> taken(std::make_move_iterator(begin), std::make_move_iterator(begin + count));
  records_.erase(begin, begin + count);
  for (TRecordPtr& record : taken) record->owner_ = nullptr;
  return taken;
}

void TIDoc::InsertRecords(int32_t at, std::vector<TRecordPtr> records) {
  if (isDefinitionSet_ || at < 0 || at > Count()) throw std::out_of_range("records put outside the document");
  const bool utf8 = (codePage_.Internal & 0xFFFF) == 65001;
  for (TRecordPtr& record : records) {
    record->owner_ = this;
    record->sortedLookup_ = false;
    if (utf8 && !record->CountsCharacters()) record->SetCountsCharacters(true);
  }
  records_.insert(records_.begin() + at, std::make_move_iterator(records.begin()),
                  std::make_move_iterator(records.end()));
  capacity_ = (Count() + GrowBy - 1) / GrowBy * GrowBy;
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
  if (isDefinitionSet_) nameIndex_.emplace(record->Name(), Count());
  if ((codePage_.Internal & 0xFFFF) == 65001) record->SetCountsCharacters(true);
  records_.push_back(std::move(record));
  return *records_.back();
}

const TIDocRecord& TIDoc::GenericShape() {
  static const TIDocRecord shape("", true, GenericLayout(), "");
  return shape;
}

TIDoc::TDefinitionRef TIDoc::AddGenericDefinition(std::string_view segmentName) {
  const bool utf8 = (codePage_.Internal & 0xFFFF) == 65001;
  const size_t chars = utf8 && !utf8::IsAscii(segmentName) ? utf8::CountChars(segmentName) : segmentName.size();
  if (chars > static_cast<size_t>(GenericLayout()->Fields[0].Length)) {
    // SEGNAM cannot hold the name: built field by field, which says so.
    TIDocRecord& def = AddRecord(std::make_unique<TIDocRecord>(segmentName, true, utf8));
    def.AddField(std::make_unique<TIDocField>("SDATA", DataRecordLength - def.TotalLength()));
    return {Count() - 1, &def, -1, nullptr};
  }
  if (!genericNames_) genericNames_ = std::make_shared<std::deque<std::string>>();
  if (!generics_) generics_ = std::make_unique<GenericDefinitions>();
  const std::string& name = genericNames_->emplace_back(segmentName);
  const auto generic = static_cast<int32_t>(genericNames_->size() - 1);
  const int32_t position = Count();
  generics_->at.push_back(position);
  generics_->utf8.push_back(utf8);
  // A blank name matches no prefix, so it is not indexed.
  if (isDefinitionSet_ && !TrimControl(name).empty())
    generics_->index.Add(generic, name, TGenericNameOf{genericNames_});
  if (Count() == capacity_) capacity_ += GrowBy;
  records_.emplace_back();
  if (!isDefinitionSet_) return {position, &MakeGenericRecord(position, generic), generic, &name};
  return {position, nullptr, generic, &name};
}

TIDocRecord& TIDoc::GenericRecord(int32_t position) {
  return MakeGenericRecord(position, generics_->Number(position, Count()));
}

TIDocRecord& TIDoc::MakeGenericRecord(int32_t position, int32_t generic) {
  // The name is the definition's text too: SEGNAM is cut from it.
  const std::string& name = (*genericNames_)[static_cast<size_t>(generic)];
  std::unique_ptr<TIDocRecord, TRecordDelete> def(new (RecordRoom()) TIDocRecord(&name, true, GenericLayout(), name));
  def->pooled_ = true;
  def->generic_ = true;
  def->owner_ = this;
  def->sortedLookup_ = isDefinitionSet_;
  if (generics_->utf8[static_cast<size_t>(generic)]) def->SetCountsCharacters(true);
  auto& slot = records_[static_cast<size_t>(position)];
  slot = std::move(def);
  return *slot;
}

const std::string& TIDoc::RecordName(int32_t index) const {
  const TIDocRecord* record = records_[static_cast<size_t>(index)].get();
  if (record != nullptr) return record->Name();
  return (*genericNames_)[static_cast<size_t>(generics_->Number(index, Count()))];
}

void TIDoc::Clear() {
  records_.clear();
  nameIndex_.clear();
  generics_.reset();
  // Documents read before keep the names their records bear.
  genericNames_.reset();
  nameIndexStale_ = false;
  capacity_ = 0;
}

void TIDoc::Truncate(int32_t count) {
  if (count < 0 || count >= Count()) return;
  records_.resize(static_cast<size_t>(count));
  capacity_ = (count + GrowBy - 1) / GrowBy * GrowBy;
  for (auto it = nameIndex_.begin(); it != nameIndex_.end();)
    it = it->second >= count ? nameIndex_.erase(it) : std::next(it);
  if (!generics_) return;
  std::vector<int32_t>& at = generics_->at;
  const auto keep = static_cast<size_t>(std::lower_bound(at.begin(), at.end(), count) - at.begin());
  if (keep == at.size()) return;
  at.resize(keep);
  generics_->utf8.resize(keep);
  if (keep == 0) {
    generics_.reset();
    genericNames_.reset();
    return;
  }
  if (genericNames_.use_count() == 1) {
    genericNames_->resize(keep);
  } else {
    // Documents hold the names beyond `keep`: the set goes on with a copy of
    // the names it keeps, which its record objects are named by from now on
    // (a generic definition's name is its text too).
    auto names = std::make_shared<std::deque<std::string>>(genericNames_->begin(), genericNames_->begin() + keep);
    for (size_t k = 0; k < keep; ++k) {
      TIDocRecord* record = records_[static_cast<size_t>(at[k])].get();
      if (record == nullptr || record->name_ != &(*genericNames_)[k]) continue;
      record->name_ = &(*names)[k];
      if (record->generic_) record->SetText((*names)[k]);
    }
    genericNames_ = std::move(names);
  }
  nameIndexStale_ = true;
}

void TIDoc::RebuildNameIndex() {
  nameIndex_.clear();
  if (generics_) generics_->index.Clear();
  const TGenericNameOf nameOf{genericNames_};
  size_t generic = 0;
  for (size_t i = 0; i < records_.size(); ++i) {
    const bool isGeneric =
        generics_ && generic < generics_->at.size() && generics_->at[generic] == static_cast<int32_t>(i);
    const TIDocRecord* record = records_[i].get();
    // A generic definition renamed since is indexed as any other.
    if (isGeneric && (record == nullptr || record->name_ == &nameOf(static_cast<int32_t>(generic)))) {
      const std::string& name = nameOf(static_cast<int32_t>(generic));
      if (!TrimControl(name).empty()) generics_->index.Add(static_cast<int32_t>(generic), name, nameOf);
    } else {
      nameIndex_.emplace(record->Name(), static_cast<int32_t>(i));
    }
    if (isGeneric) ++generic;
  }
  nameIndexStale_ = false;
}

namespace {

// The position of the first record, in order of registration, whose name
// begins with `prefix`; a blank prefix matches nothing. -1 when none.
int32_t FindByPrefix(const std::vector<std::unique_ptr<TIDocRecord, TRecordDelete>>& records, std::string_view prefix) {
  if (TrimControl(prefix).empty()) return -1;
  for (size_t i = 0; i < records.size(); ++i) {
    if (std::string_view(records[i]->Name()).starts_with(prefix)) return static_cast<int32_t>(i);
  }
  return -1;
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

TIDoc::TDefinitionRef TIDoc::FindDefinitionRef(std::string_view segmentName) {
  if (isDefinitionSet_ && nameIndexStale_) RebuildNameIndex();
  const TGenericNameOf nameOf{genericNames_};
  // The first definition whose name begins with `prefix`, and its generic
  // number (-1 for any other); position -1 when there is none.
  auto find = [&](std::string_view prefix) -> std::pair<int32_t, int32_t> {
    // Only a set makes generic definitions without their record objects.
    if (!isDefinitionSet_) return {FindByPrefix(records_, prefix), -1};
    if (TrimControl(prefix).empty()) return {-1, -1};
    const int32_t known = FirstByPrefix(nameIndex_, prefix);
    const int32_t generic = generics_ ? generics_->index.First(prefix, nameOf) : -1;
    const int32_t genericAt = generic < 0 ? -1 : generics_->at[static_cast<size_t>(generic)];
    if (genericAt >= 0 && (known < 0 || genericAt < known)) return {genericAt, generic};
    return {known, -1};
  };
  auto found = find(segmentName);
  // A segment of another version uses the first definition of its type.
  if (found.first < 0 && segmentName.size() > 7) found = find(segmentName.substr(0, segmentName.size() - 3));
  if (found.first >= 0) {
    TIDocRecord* record = records_[static_cast<size_t>(found.first)].get();
    return {found.first, record, found.second, found.second < 0 ? nullptr : &nameOf(found.second)};
  }
  if (!autoDefine_) Raise(msg::SegmentNotFound, segmentName);
  return AddGenericDefinition(segmentName);
}

TIDocRecord& TIDoc::FindDefinition(std::string_view segmentName) {
  const TDefinitionRef found = FindDefinitionRef(segmentName);
  return found.record != nullptr ? *found.record : MakeGenericRecord(found.position, found.generic);
}

int32_t TIDoc::IndexOfName(std::string_view name) const {
  size_t generic = 0;
  for (size_t i = 0; i < records_.size(); ++i) {
    const TIDocRecord* record = records_[i].get();
    const std::string* n = record != nullptr ? &record->Name() : nullptr;
    if (n == nullptr) {
      // Generic definitions without record objects stand in order of their numbers.
      while (generics_->at[generic] < static_cast<int32_t>(i)) ++generic;
      n = &(*genericNames_)[generic];
    }
    if (n->size() != name.size()) continue;
    bool same = true;
    for (size_t k = 0; k < n->size() && same; ++k) same = UpperAscii((*n)[k]) == UpperAscii(name[k]);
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
