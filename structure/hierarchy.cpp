// The records of a document arranged by IDoc and parent segment.
#include "hierarchy.h"

#include <unordered_map>

#include "sapdef.h"

namespace varnel {

namespace {

// A field of digits only, as a number; -1 for anything else (blank included).
int64_t DigitsOf(std::string_view text) {
  if (text.empty()) return -1;
  int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

bool IsControl(const TRecordText& record) { return record.Name == ControlRecordName; }

const char* Status(const TTypeSegment& segment) { return segment.Mandatory ? "mandatory" : "optional"; }

}  // namespace

std::string_view FieldAt(std::string_view text, size_t pos, size_t len) {
  if (pos >= text.size()) return {};
  std::string_view field = text.substr(pos, len);
  const size_t first = field.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  const size_t last = field.find_last_not_of(' ');
  return field.substr(first, last - first + 1);
}

namespace {

// What the records of one IDoc read so far tell of the parents of the next:
// records by SEGNUM, the latest record of each segment of the IDoc's type, the
// latest record at each HLEVEL.
class TParentFinder {
 public:
  // Starts an IDoc: of the type its control record names, of none without one.
  void StartIDoc(const TRecordText* control, const TIDocTypes& types) {
    bySegnum_.clear();
    latestAtLevel_.clear();
    type_ = nullptr;
    if (control) {
      using namespace controlrecord;
      const std::string_view idoctyp = FieldAt(control->Text, IdoctypPos, IdoctypLen);
      type_ = types.Find(idoctyp, FieldAt(control->Text, CimtypPos, CimtypLen));
      if (type_ && type_->BasicType != idoctyp) type_ = nullptr;
    }
    latestOfSegment_.assign(type_ ? type_->Segments.size() : 0, -1);
  }

  // The parent of the data record at `row` (-1: none); the record is then one
  // that later records may name as theirs.
  int32_t Take(const TRecordText& record, int32_t row) {
    using namespace datarecord;
    const std::string_view text = record.Text;
    std::string_view segnam = FieldAt(text, SegnamPos, SegnamLen);
    if (segnam.empty()) segnam = record.Name;
    const int32_t segment = type_ ? type_->FindSegment(segnam) : -1;
    const int64_t level = DigitsOf(FieldAt(text, HlevelPos, HlevelLen));
    const int32_t parent = ParentOf(text, segment, level);
    Remember(text, row, segment, level);
    return parent;
  }

 private:
  // What the record says of its parent, else what its IDoc type says, else
  // what its level says.
  int32_t ParentOf(std::string_view text, int32_t segment, int64_t level) const {
    using namespace datarecord;
    const int64_t psgnum = DigitsOf(FieldAt(text, PsgnumPos, PsgnumLen));
    // PSGNUM 000000 puts a segment at the top, unless its type puts it below
    // a segment that came before it: a zero left unnumbered is no parent.
    if (psgnum == 0 && (segment < 0 || !HasParentBefore(segment))) return -1;
    if (psgnum > 0) {
      if (const auto it = bySegnum_.find(psgnum); it != bySegnum_.end()) return it->second;
    }
    if (segment >= 0) {
      const int32_t parentSegment = type_->Segments[static_cast<size_t>(segment)].Parent;
      if (parentSegment < 0) return -1;
      if (latestOfSegment_[static_cast<size_t>(parentSegment)] >= 0)
        return latestOfSegment_[static_cast<size_t>(parentSegment)];
    }
    if (level > 1 && static_cast<size_t>(level - 1) < latestAtLevel_.size())
      return latestAtLevel_[static_cast<size_t>(level - 1)];
    return -1;
  }

  // Whether the type places `segment` below a segment that has a record in
  // the IDoc so far.
  [[nodiscard]] bool HasParentBefore(int32_t segment) const {
    const int32_t parentSegment = type_->Segments[static_cast<size_t>(segment)].Parent;
    return parentSegment >= 0 && latestOfSegment_[static_cast<size_t>(parentSegment)] >= 0;
  }

  void Remember(std::string_view text, int32_t row, int32_t segment, int64_t level) {
    using namespace datarecord;
    if (const int64_t segnum = DigitsOf(FieldAt(text, SegnumPos, SegnumLen)); segnum > 0) bySegnum_[segnum] = row;
    if (segment >= 0) latestOfSegment_[static_cast<size_t>(segment)] = row;
    if (level >= 0 && level < 100) {
      if (latestAtLevel_.size() <= static_cast<size_t>(level))
        latestAtLevel_.resize(static_cast<size_t>(level) + 1, -1);
      latestAtLevel_[static_cast<size_t>(level)] = row;
      // A record ends the runs of the levels below it.
      for (size_t l = static_cast<size_t>(level) + 1; l < latestAtLevel_.size(); ++l) latestAtLevel_[l] = -1;
    }
  }

  std::unordered_map<int64_t, int32_t> bySegnum_;
  std::vector<int32_t> latestOfSegment_;
  std::vector<int32_t> latestAtLevel_;
  const TIDocType* type_ = nullptr;
};

}  // namespace

THierarchy BuildHierarchy(const std::vector<TRecordText>& records, const TIDocTypes& types) {
  THierarchy result;
  result.Parent.assign(records.size(), -1);
  TParentFinder finder;
  for (size_t r = 0; r < records.size(); ++r) {
    const TRecordText& record = records[r];
    const bool control = IsControl(record);
    if (control || r == 0) {
      result.IDocStart.push_back(static_cast<uint32_t>(r));
      finder.StartIDoc(control ? &record : nullptr, types);
      if (control) continue;
    }
    result.Parent[r] = finder.Take(record, static_cast<int32_t>(r));
  }
  return result;
}

std::string IDocCaption(const TRecordText* control) {
  if (!control || !IsControl(*control)) return "(no control record)";
  using namespace controlrecord;
  const std::string_view text = control->Text;
  std::string type(FieldAt(text, IdoctypPos, IdoctypLen));
  if (const std::string_view cimtyp = FieldAt(text, CimtypPos, CimtypLen); !cimtyp.empty()) {
    type += '/';
    type += cimtyp;
  }
  // Blank parts are left out rather than shown as gaps.
  std::string caption;
  for (const std::string_view part :
       {FieldAt(text, DocnumPos, DocnumLen), FieldAt(text, MestypPos, MestypLen), std::string_view(type)}) {
    if (part.empty()) continue;
    if (!caption.empty()) caption += "  ";
    caption += part;
  }
  return caption.empty() ? std::string(ControlRecordName) : caption;
}

int32_t SegmentPosition(const TIDocType& type, int32_t segment) {
  if (segment < 0 || static_cast<size_t>(segment) >= type.Segments.size()) return -1;
  const int32_t item = type.Segments[static_cast<size_t>(segment)].Item;
  return item < 0 ? -1 : type.Items[static_cast<size_t>(item)].Position;
}

std::vector<TInsertChoice> InsertChoices(const TIDocType& type, std::string_view afterName,
                                         std::string_view beforeName) {
  std::vector<TInsertChoice> choices;
  const int32_t after = afterName.empty() ? -1 : type.FindSegment(afterName);
  // The sibling that follows: nothing that must stand after it may come before it.
  const int32_t before = beforeName.empty() ? -1 : SegmentPosition(type, type.FindSegment(beforeName));
  const auto describe = [&type](const TTypeSegment& segment) {
    std::string text = segment.SegmentType + "  (" + segment.Definition + ")  level " + std::to_string(segment.Level) +
                       ", " + Status(segment) + ", at most " + std::to_string(segment.LoopMax);
    if (segment.Parent >= 0) text += ", below " + type.Segments[static_cast<size_t>(segment.Parent)].SegmentType;
    if (segment.Group > 0) text += ", heads group " + std::to_string(segment.Group);
    return text;
  };
  // Siblings from `from` on in the type's order: a segment may be followed by
  // itself again and by those after it, never by those before it.
  const auto add = [&](int32_t parent, bool child, int32_t from) {
    for (size_t s = 0; s < type.Segments.size(); ++s) {
      const TTypeSegment& segment = type.Segments[s];
      const int32_t position = SegmentPosition(type, static_cast<int32_t>(s));
      if (segment.Parent == parent && position >= from && (child || before < 0 || position <= before)) {
        choices.push_back({static_cast<int32_t>(s), child, describe(segment)});
      }
    }
  };
  if (after < 0) {
    add(-1, false, 0);
    return choices;
  }
  add(after, true, 0);
  add(type.Segments[static_cast<size_t>(after)].Parent, false, SegmentPosition(type, after));
  return choices;
}

}  // namespace varnel
