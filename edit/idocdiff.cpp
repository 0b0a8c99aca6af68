/*
 * Compares the IDocs of two files field by field and reports each difference through a callback.
 * TPairing cuts file A into IDocs and matches each IDoc of B to one of them, in order or by
 * DOCNUM. It hands each pair to TIDocDiffer and ends by comparing A's unmatched IDocs against an
 * empty one. TIDocDiffer builds a parent-child tree for each side, pairs children level by level
 * by segment type and key, emits a Changed, Added or Removed per field, and counts what it emits.
 * DiffDocuments feeds B from a document held in memory; DiffWithFile feeds it through TDiffSink,
 * which holds one IDoc of B at a time and keeps the differences until the read ends.
 */
#include "idocdiff.h"

#include <algorithm>
#include <deque>
#include <unordered_map>
#include <unordered_set>

#include "fieldselect.h"
#include "hierarchy.h"
#include "streamread.h"
#include "utf8text.h"

namespace varnel {

const char* DiffKindName(TDiffKind kind) {
  switch (kind) {
    case TDiffKind::Added:
      return "added";
    case TDiffKind::Removed:
      return "removed";
    default:
      return "changed";
  }
}

namespace {

// The first field after a data record's header: the qualifier of a qualified segment.
constexpr int32_t kQualifierField = 6;

// Gives the trimmed value of the named field; a field the record lacks gives an empty view, so it
// reads the same as a blank one.
std::string_view FieldText(const TIDocRecord& record, std::string_view name) {
  const int32_t index = record.IndexOfField(name);
  return index < 0 ? std::string_view() : TrimControl(record.FieldValue(index));
}

// One side of an IDoc as the pairing sees it.
struct TSide {
  const TDiffIDoc* IDoc = nullptr;
  std::vector<std::string> Texts;              // for records built field by field, which have no text
  std::vector<std::vector<int32_t>> Children;  // of each record; the last entry: the top
  const TIDocRecord& Record(int32_t i) const { return *IDoc->Records[static_cast<size_t>(i)]; }
};

}  // namespace

// Holds the state of one comparison. Compare resets the count, label, type and both sides on each
// call, so one Impl serves every pair in turn.
struct TIDocDiffer::Impl {
  const TIDocTypes& types;
  TDiffOptions options;
  TDiffReport report;
  std::unordered_set<std::string> ignore;
  const TIDocType* type = nullptr;
  std::string label;
  int64_t count = 0;
  TSide a;
  TSide b;

  Impl(const TIDocTypes& t, TDiffOptions o, TDiffReport r) : types(t), options(std::move(o)), report(std::move(r)) {
    // Names are stored upper case and Ignored upper-cases the field name as well, so ignoring
    // docnum also skips DOCNUM.
    for (std::string name : options.Ignore) {
      for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      ignore.insert(name);
    }
  }

  bool Ignored(const std::string& fieldName) const {
    if (ignore.empty()) return false;
    std::string upper = fieldName;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return ignore.count(upper) > 0;
  }

  void Emit(TDiffKind kind, const TSide* sa, int32_t ra, const TSide* sb, int32_t rb, const std::string& path,
            std::string_view field, std::string_view va, std::string_view vb) {
    TDifference d;
    d.Kind = kind;
    d.IDoc = label;
    // Record positions within the IDoc (from 0) become positions in the file by adding First; a
    // side that is not given reports -1.
    d.RecordA = sa ? sa->IDoc->First + ra : -1;
    d.RecordB = sb ? sb->IDoc->First + rb : -1;
    d.Segment = path;
    d.Field = field;
    d.A = va;
    d.B = vb;
    ++count;
    report(d);
  }

  // BuildHierarchy works on record texts. A record built field by field has none, so its fields
  // are padded into side.Texts to stand in for it.
  void BuildTree(TSide& side) {
    const std::vector<const TIDocRecord*>& records = side.IDoc->Records;
    std::vector<TRecordText> texts;
    texts.reserve(records.size());
    side.Texts.clear();
    for (const TIDocRecord* record : records) {
      std::string_view text = record->SourceText();
      if (text.empty()) {
        side.Texts.emplace_back();
        record->AppendPaddedFields(side.Texts.back());
      }
      texts.push_back({record->IsDataRecord() ? std::string_view(record->Name()) : ControlRecordName, text});
    }
    // Texts made above are in place now: the vector no longer grows.
    size_t made = 0;
    for (size_t i = 0; i < records.size(); ++i) {
      // The n-th record without text gets the n-th made string, since both loops walk the records
      // in the same order.
      if (texts[i].Text.empty() && made < side.Texts.size()) texts[i].Text = side.Texts[made++];
    }
    const THierarchy hierarchy = BuildHierarchy(texts, types);
    // There is one list per record and a last one for the top; a record whose parent is below 0,
    // or lies beyond what the hierarchy covered, is hung at the top.
    side.Children.assign(records.size() + 1, {});
    for (size_t i = 0; i < records.size(); ++i) {
      const int32_t parent = i < hierarchy.Parent.size() ? hierarchy.Parent[i] : -1;
      side.Children[parent < 0 ? records.size() : static_cast<size_t>(parent)].push_back(static_cast<int32_t>(i));
    }
  }

  // The pairing key of a record: its segment type, and the values of its key
  // fields; `shown` gets the path element's key part.
  std::string Key(const TIDocRecord& record, std::string& shown) {
    // Only the first entry of options.Keys whose segment matches counts. For example, a key
    // E1EDKA1 with field PARVW turns record E2EDKA1003 with PARVW AG into the key E1EDKA1, \x01,
    // AG, and `shown` into [PARVW=AG].
    const bool control = !record.IsDataRecord();
    std::string key = SegmentTypeName(record.Name(), control);
    shown.clear();
    if (control) return key;
    for (const TDiffKey& k : options.Keys) {
      if (!SegmentMatches(k.Segment, record.Name(), false)) continue;
      for (const std::string& field : k.Fields) {
        const std::string_view value = FieldText(record, field);
        key += '\x01';
        key.append(value);
        shown += shown.empty() ? "[" : ",";
        shown += field + "=" + std::string(value);
      }
      if (!shown.empty()) shown += ']';
      return key;
    }
    // Without a matching key, a segment the IDoc type marks qualified is keyed by field 6. With no
    // known type, or too few fields, the key is the segment type alone, and such children pair in
    // record order.
    if (type != nullptr && record.Count() > kQualifierField) {
      const int32_t segment = type->FindSegment(record.Name());
      if (segment >= 0 && type->Segments[static_cast<size_t>(segment)].Qualified) {
        const std::string_view value = TrimControl(record.FieldValue(kQualifierField));
        key += '\x01';
        key.append(value);
        shown = "[" + record.FieldName(kQualifierField) + "=" + std::string(value) + "]";
      }
    }
    return key;
  }

  void CompareFields(int32_t ra, int32_t rb, const std::string& path) {
    const TIDocRecord& x = a.Record(ra);
    const TIDocRecord& y = b.Record(rb);
    // When both records have the same field count and B has the same name at index i, the lookup
    // by name is skipped.
    const bool sameShape = x.Count() == y.Count();
    for (int32_t i = 0; i < x.Count(); ++i) {
      const std::string& name = x.FieldName(i);
      const int32_t j = sameShape && y.FieldName(i) == name ? i : y.IndexOfField(name);
      const std::string_view va = TrimControl(x.FieldValue(i));
      // A field that B lacks is compared with an empty value, so a non-blank value in A shows as
      // changed to blank.
      const std::string_view vb = j >= 0 ? TrimControl(y.FieldValue(j)) : std::string_view();
      if (va != vb && !Ignored(name)) Emit(TDiffKind::Changed, &a, ra, &b, rb, path, name, va, vb);
    }
    // The second pass finds fields that only B has; it is not needed when both records carry the
    // same names in the same order.
    if (sameShape) {
      bool same = true;
      for (int32_t i = 0; i < x.Count() && same; ++i) same = x.FieldName(i) == y.FieldName(i);
      if (same) return;
    }
    for (int32_t j = 0; j < y.Count(); ++j) {
      const std::string& name = y.FieldName(j);
      if (x.IndexOfField(name) >= 0) continue;
      const std::string_view vb = TrimControl(y.FieldValue(j));
      if (!vb.empty() && !Ignored(name)) Emit(TDiffKind::Changed, &a, ra, &b, rb, path, name, {}, vb);
    }
  }

  // A segment and everything below it, on one side only.
  void OneSide(TSide& side, int32_t r, const std::string& path, bool isA) {
    const TIDocRecord& record = side.Record(r);
    // Every non-blank, non-ignored field of the segment is reported once, with the other side's
    // value left empty.
    for (int32_t i = 0; i < record.Count(); ++i) {
      const std::string_view value = TrimControl(record.FieldValue(i));
      if (value.empty() || Ignored(record.FieldName(i))) continue;
      if (isA) {
        Emit(TDiffKind::Removed, &a, r, nullptr, 0, path, record.FieldName(i), value, {});
      } else {
        Emit(TDiffKind::Added, nullptr, 0, &b, r, path, record.FieldName(i), {}, value);
      }
    }
    // Passing null for the other side makes Describe return an empty list for it, so every child
    // below is reported one-sided too.
    PairChildren(isA ? &side.Children[static_cast<size_t>(r)] : nullptr,
                 isA ? nullptr : &side.Children[static_cast<size_t>(r)], path);
  }

  struct TChild {
    int32_t Record;
    std::string Key;
    std::string Shown;
    int32_t Occurrence = 0;  // among the children of its key, from 1
    int32_t Partner = -1;    // index in the other side's list
  };

  std::vector<TChild> Describe(const TSide& side, const std::vector<int32_t>* children) {
    std::vector<TChild> list;
    if (children == nullptr) return list;
    std::unordered_map<std::string, int32_t> seen;
    for (const int32_t r : *children) {
      TChild c{r, {}, {}};
      c.Key = Key(side.Record(r), c.Shown);
      // For example, children keyed AG, WE, AG get the occurrences 1, 1, 2.
      c.Occurrence = ++seen[c.Key];
      list.push_back(std::move(c));
    }
    return list;
  }

  std::string Path(const std::string& parent, const TIDocRecord& record, const TChild& child, bool several) {
    // A path element is the segment type, its shown key, and "(n)" only when the key occurs more
    // than once on either side, so a lone E1EDK01 stays unnumbered.
    std::string path = parent.empty() ? parent : parent + "/";
    path += SegmentTypeName(record.Name(), !record.IsDataRecord());
    path += child.Shown;
    if (several) path += "(" + std::to_string(child.Occurrence) + ")";
    return path;
  }

  void PairChildren(const std::vector<int32_t>* childrenA, const std::vector<int32_t>* childrenB,
                    const std::string& parentPath) {
    std::vector<TChild> la = Describe(a, childrenA);
    std::vector<TChild> lb = Describe(b, childrenB);
    // Children of one key pair in order: the n-th with the n-th.
    std::unordered_map<std::string, std::deque<int32_t>> waiting;
    std::unordered_map<std::string, int32_t> most;
    for (size_t i = 0; i < la.size(); ++i) {
      waiting[la[i].Key].push_back(static_cast<int32_t>(i));
      most[la[i].Key] = std::max(most[la[i].Key], la[i].Occurrence);
    }
    for (size_t j = 0; j < lb.size(); ++j) {
      most[lb[j].Key] = std::max(most[lb[j].Key], lb[j].Occurrence);
      // Each child of B takes the earliest unpaired child of A with the same key. If A has two
      // children keyed AG and B has one, the first pair up and the second is reported removed
      // under ...[PARVW=AG](2).
      auto it = waiting.find(lb[j].Key);
      if (it == waiting.end() || it->second.empty()) continue;
      la[static_cast<size_t>(it->second.front())].Partner = static_cast<int32_t>(j);
      lb[j].Partner = it->second.front();
      it->second.pop_front();
    }
    // Reports follow A's child order, paired or removed, each followed by its subtree; B's
    // unpaired children come after all of them.
    for (const TChild& c : la) {
      const TIDocRecord& record = a.Record(c.Record);
      const std::string path = Path(parentPath, record, c, most[c.Key] > 1);
      if (c.Partner < 0) {
        OneSide(a, c.Record, path, true);
        continue;
      }
      const int32_t rb = lb[static_cast<size_t>(c.Partner)].Record;
      CompareFields(c.Record, rb, path);
      // Paired segments recurse into their own children, so pairing never crosses parents.
      PairChildren(&a.Children[static_cast<size_t>(c.Record)], &b.Children[static_cast<size_t>(rb)], path);
    }
    for (const TChild& c : lb) {
      if (c.Partner >= 0) continue;
      OneSide(b, c.Record, Path(parentPath, b.Record(c.Record), c, most[c.Key] > 1), false);
    }
  }
};

TIDocDiffer::TIDocDiffer(const TIDocTypes& types, TDiffOptions options, TDiffReport report)
    : impl_(std::make_unique<Impl>(types, std::move(options), std::move(report))) {}
TIDocDiffer::~TIDocDiffer() = default;

namespace {

const TIDocRecord* ControlOf(const TDiffIDoc& idoc) {
  // An IDoc's control record is its first record when that is not a data record; records gathered
  // before any control record have none.
  if (idoc.Records.empty() || idoc.Records.front()->IsDataRecord()) return nullptr;
  return idoc.Records.front();
}

// Whether the records hold their text as read, no value set since.
bool AsRead(const TIDocRecord& record, std::vector<int32_t>& changed) {
  return record.ChangedFields(changed) && changed.empty();
}

// Whether both IDocs are the same records with the same texts: most IDocs of
// two files compared are, and need no pairing.
bool SameBytes(const TDiffIDoc& a, const TDiffIDoc& b) {
  // Every record must be unchanged since it was read and have non-empty source text equal to the
  // other side's, with the same name and kind at the same place. Records built field by field
  // never pass and go through pairing instead.
  if (a.Records.size() != b.Records.size()) return false;
  std::vector<int32_t> changed;
  for (size_t i = 0; i < a.Records.size(); ++i) {
    if (!AsRead(*a.Records[i], changed) || !AsRead(*b.Records[i], changed)) return false;
    const TIDocRecord& x = *a.Records[i];
    const TIDocRecord& y = *b.Records[i];
    if (x.SourceText().empty() || x.SourceText() != y.SourceText() || x.Name() != y.Name() ||
        x.IsDataRecord() != y.IsDataRecord())
      return false;
  }
  return true;
}

}  // namespace

int64_t TIDocDiffer::Compare(const TDiffIDoc& a, const TDiffIDoc& b, int64_t position) {
  // Identical IDocs report nothing and skip building the trees.
  if (SameBytes(a, b)) return 0;
  Impl& d = *impl_;
  d.count = 0;
  // The control record, DOCNUM and IDoc type come from A, else from B, so an IDoc that only B has
  // is still labelled and typed; a blank DOCNUM at position 4 gives the label #5.
  const TIDocRecord* control = ControlOf(a) ? ControlOf(a) : ControlOf(b);
  std::string_view docnum = control ? FieldText(*control, "DOCNUM") : std::string_view();
  d.label = docnum.empty() ? "#" + std::to_string(position + 1) : std::string(docnum);
  // When no type is found, type stays null, and qualified segments then pair in record order.
  d.type = control ? d.types.Find(FieldText(*control, "IDOCTYP"), FieldText(*control, "CIMTYP")) : nullptr;
  d.a.IDoc = &a;
  d.b.IDoc = &b;
  d.BuildTree(d.a);
  d.BuildTree(d.b);
  // Pairing starts at the top list, the last entry of Children, with an empty parent path.
  d.PairChildren(&d.a.Children.back(), &d.b.Children.back(), std::string());
  return d.count;
}

// --- pairing IDocs

namespace {

// Gives blank for an IDoc without a control record, so by DOCNUM such IDocs pair with B's IDocs
// whose DOCNUM is blank, in order.
std::string DocnumOf(const TDiffIDoc& idoc) {
  const TIDocRecord* control = ControlOf(idoc);
  return control ? std::string(FieldText(*control, "DOCNUM")) : std::string();
}

// The IDocs of A waiting for their partners from B, which come one at a time.
class TPairing {
 public:
  TPairing(const TIDoc& a, const TIDocTypes& types, const TDiffOptions& options, const TDiffReport& report,
           const TIDocProgressEvent* onProgress = nullptr)
      : differ_(types, options, report), byDocnum_(options.ByDocnum), onProgress_(onProgress) {
    // The IDocs hold pointers to the records of `a`.
    const std::vector<int32_t> starts = IDocStarts(a);
    idocs_.resize(starts.size());
    for (size_t i = 0; i < starts.size(); ++i) {
      const int32_t end = i + 1 < starts.size() ? starts[i + 1] : a.Count();
      idocs_[i].First = starts[i];
      for (int32_t r = starts[i]; r < end; ++r) idocs_[i].Records.push_back(&a.Records(r));
      // IDocs with the same DOCNUM queue in file order, so duplicate DOCNUMs pair first with
      // first.
      if (byDocnum_) byDocnumIndex_[DocnumOf(idocs_[i])].push_back(i);
    }
    used_.assign(idocs_.size(), false);
  }

  void Take(const TDiffIDoc& b) {
    // SIZE_MAX marks no partner: by DOCNUM when no IDoc of that number is left, in order when A
    // has run out.
    size_t partner = SIZE_MAX;
    if (byDocnum_) {
      auto it = byDocnumIndex_.find(DocnumOf(b));
      if (it != byDocnumIndex_.end() && !it->second.empty()) {
        partner = it->second.front();
        it->second.pop_front();
      }
    } else if (next_ < idocs_.size()) {
      partner = next_++;
    }
    if (partner == SIZE_MAX) {
      Report(b.Records.size());
      // An IDoc that only B has is compared against an empty one, so its fields come out as added.
      // It is numbered by its place among B's IDocs, while a paired IDoc is numbered by A's.
      count_ += differ_.Compare(empty_, b, static_cast<int64_t>(bCount_++));
      return;
    }
    used_[partner] = true;
    // Progress is told before the comparison, so a listener that throws stops the run before this
    // pair's differences are reported.
    Report(idocs_[partner].Records.size() + b.Records.size());
    count_ += differ_.Compare(idocs_[partner], b, static_cast<int64_t>(partner));
    ++bCount_;
  }

  int64_t Finish() {
    // A's unpaired IDocs are reported as removed, after every IDoc of B, in A's order.
    for (size_t i = 0; i < idocs_.size(); ++i) {
      if (used_[i]) continue;
      Report(idocs_[i].Records.size());
      count_ += differ_.Compare(idocs_[i], empty_, static_cast<int64_t>(i));
    }
    return count_;
  }

 private:
  TIDocDiffer differ_;
  bool byDocnum_;
  std::vector<TDiffIDoc> idocs_;
  std::vector<bool> used_;
  std::unordered_map<std::string, std::deque<size_t>> byDocnumIndex_;
  size_t next_ = 0;
  size_t bCount_ = 0;
  int64_t count_ = 0;
  TDiffIDoc empty_;
  const TIDocProgressEvent* onProgress_;

  // One unit for each record of the IDocs about to be compared, told one by
  // one as the other loops tell theirs, so that a listener that looks at
  // every so many reports looks as often in a file of large IDocs.
  void Report(size_t records) const {
    if (onProgress_ == nullptr || !*onProgress_) return;
    for (size_t i = 0; i < records; ++i) (*onProgress_)(1, -1);
  }
};

// Takes B's records as they are read and hands each IDoc to the pairing once
// it is complete; the report waits for the end of the read.
class TDiffSink : public TRecordSink {
 public:
  TDiffSink(const TIDoc& a, const TIDocTypes& types, const TDiffOptions& options)
      : a_(a), types_(types), options_(options) {}

  void Begin(const TIDoc& doc) override {
    // Begin resets everything, so a read that starts again, as for a file found to be UTF-8, drops
    // what an earlier pass collected.
    utf8_ = (doc.CodePage().Internal & 0xFFFF) == utf8::CodePage;
    Reset();
  }

  void Reset() {
    found_.clear();
    // The pairing's differences are only gathered here; Finish passes them to the caller's report.
    pairing_ = std::make_unique<TPairing>(a_, types_, options_, [this](const TDifference& d) { found_.push_back(d); });
    pending_.clear();
    text_.clear();
  }

  void Take(const TIDocRecord& record, int64_t index) override {
    // A control record opens a new IDoc, so the IDoc gathered so far is handed on first. Records
    // before the first control record form one IDoc, as in IDocStarts.
    if (!record.IsDataRecord() && !pending_.empty()) Flush();
    TPending p;
    p.Name = record.Name();
    p.IsData = record.IsDataRecord();
    p.Layout = TRecordLayout::FromDefinition(record);
    // Texts go into one buffer and are kept as offsets, not views, because the buffer may move as
    // it grows.
    p.Offset = text_.size();
    p.Index = index;
    const std::string_view text = record.SourceText();
    text_.append(text);
    p.Size = text.size();
    pending_.push_back(std::move(p));
  }

  int64_t Finish(const TDiffReport& report) {
    // When no Begin was heard, a pairing is still made, so every IDoc of A is reported as removed.
    if (!pairing_) Reset();
    if (!pending_.empty()) Flush();
    const int64_t count = pairing_->Finish();
    // Differences go out only once the leftovers of A are compared, so B's IDocs come first and
    // A's unpaired IDocs last.
    for (const TDifference& d : found_) report(d);
    return count;
  }

 private:
  struct TPending {
    std::string Name;
    bool IsData = true;
    std::shared_ptr<const TRecordLayout> Layout;
    size_t Offset = 0;
    size_t Size = 0;
    int64_t Index = 0;
  };

  void Flush() {
    // The rebuilt records are owned here and live until Flush ends, past the comparison done
    // inside Take.
    std::vector<std::unique_ptr<TIDocRecord>> records;
    TDiffIDoc idoc;
    idoc.First = pending_.front().Index;
    for (const TPending& p : pending_) {
      const std::string_view text(text_.data() + p.Offset, p.Size);
      auto record = std::make_unique<TIDocRecord>(p.Name, p.IsData, p.Layout, text);
      // Positions count characters of UTF-8 text, as in the records read.
      if (utf8_) record->SetCountsCharacters(true);
      idoc.Records.push_back(record.get());
      records.push_back(std::move(record));
    }
    pairing_->Take(idoc);
    pending_.clear();
    text_.clear();
  }

  const TIDoc& a_;
  const TIDocTypes& types_;
  const TDiffOptions& options_;
  std::unique_ptr<TPairing> pairing_;
  bool utf8_ = false;
  std::vector<TDifference> found_;
  std::vector<TPending> pending_;
  std::string text_;
};

}  // namespace

int64_t DiffDocuments(const TIDoc& a, const TIDoc& b, const TIDocTypes& types, const TDiffOptions& options,
                      const TDiffReport& report, const TIDocProgressEvent& onProgress) {
  // The first call announces the length of the run; after that each record adds one unit as its
  // IDoc is compared.
  if (onProgress) onProgress(-1, static_cast<int64_t>(a.Count()) + b.Count());
  TPairing pairing(a, types, options, report, &onProgress);
  const std::vector<int32_t> starts = IDocStarts(b);
  for (size_t i = 0; i < starts.size(); ++i) {
    const int32_t end = i + 1 < starts.size() ? starts[i + 1] : b.Count();
    TDiffIDoc idoc;
    idoc.First = starts[i];
    for (int32_t r = starts[i]; r < end; ++r) idoc.Records.push_back(&b.Records(r));
    pairing.Take(idoc);
  }
  return pairing.Finish();
}

int64_t DiffWithFile(const TIDoc& a, TIDoc& set, const std::string& bPath, const TIDocTypes& types,
                     const TDiffOptions& options, const TDiffReport& report, std::unique_ptr<TIDoc>& bDoc) {
  TDiffSink sink(a, types, options);
  // The sink compares each IDoc of B as the read completes it; the differences are reported only
  // after the read returns.
  bDoc = ReadFlatOnce(set, bPath, sink);
  return sink.Finish(report);
}

}  // namespace varnel
