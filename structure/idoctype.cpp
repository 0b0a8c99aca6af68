/*
 * Reads IDoc type descriptions, text of BEGIN_IDOC ... END_IDOC blocks holding groups, segments
 * and their fields, into TIDocType objects kept by TIDocTypes. TParser walks the lines once,
 * keeping a stack of open frames (IDoc, group, segment, fields), so each keyword acts on the
 * innermost open block and each END must close the kind of block its BEGIN opened. A finished
 * segment gets its field positions and base name. A finished IDoc type gets its segment parents,
 * mandatory-successor links and lookup indexes before it moves to the result list. Errors travel
 * as TFault and are reported through Raise with file and line; a file that fails adds no type.
 */
#include "idoctype.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "filestreams.h"
#include "linecursor.h"
#include "sapdef.h"

namespace varnel {

namespace {

constexpr std::string_view kStructureError = "Structure error. File %s line %d: %s";
// The data record header (SEGNAM to HLEVEL) takes the first 63 characters.
constexpr int32_t kHeaderLength = 63;

// Carries only the message; the line comes from the parser when the fault is caught.
class TFault : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A path that is not a file is reported with the input file's own message, and other open failures
// are prefixed.
std::string ReadWholeFile(const std::string& fileName) {
  platform::TInputFile file;
  if (!file.Open(fileName))
    throw TFault(file.NotAFile() ? file.Error() : std::string("cannot open the file: ") + file.Error());
  std::string data;
  if (!file.ReadAll(data)) throw TFault(std::string("cannot read the file: ") + file.Error());
  return data;
}

// Empty text is not all digits, so Number rejects a keyword that has no value.
bool AllDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Removes a trailing 3-digit version when what is left is `type` with any
// two-character prefix (E2EDK01005 of E1EDK01, /XY/Z000 of /XY/Z).
std::string BaseName(const std::string& definition, const std::string& type) {
  // Example: definition E2EDK01005 with type E1EDK01 is 10 characters against 7 + 3, and 005 is
  // all digits, so the result is E2EDK01, the definition's own prefix; a definition equal to its
  // type is returned unchanged.
  if (type.empty() || definition.size() != type.size() + 3) return definition;
  if (!AllDigits(std::string_view(definition).substr(type.size()))) return definition;
  return definition.substr(0, type.size());
}

// The kinds of open block, kept innermost last on the frame stack.
enum class TFrame { IDoc, Group, Segment, Fields };

// One parse of one file's text into new types.
class TParser {
 public:
  explicit TParser(const std::string& fileName) : file_(fileName) {}

  // Lines are counted from 1 as they are read, so when a TFault escapes, line_ names the line
  // being processed.
  std::vector<std::unique_ptr<TIDocType>> Run(std::string_view text) {
    TLineCursor lines(text);
    std::string_view line;
    while (lines.Next(line)) {
      ++line_;
      Process(TrimControl(line));
    }
    // One past the last line, so an unclosed block is reported at the end of the file.
    ++line_;
    // type_ is only set between BEGIN_IDOC and its END_IDOC, so a type still open at the end means
    // an unclosed block; the innermost open frame is named.
    if (type_) {
      const Frame& open = frames_.back();
      throw TFault("the file ends inside " + Describe(open) + " of line " + std::to_string(open.line));
    }
    if (inRecords_) throw TFault("the file ends inside BEGIN_RECORD_SECTION");
    return std::move(done_);
  }

  [[nodiscard]] int32_t Line() const { return line_; }

 private:
  struct Frame {
    TFrame kind;
    int32_t index;  // the item of a group, the segment of a segment
    int32_t line;
  };

  // The keyword runs up to the first blank or control character and is upper-cased in ASCII only,
  // so begin_idoc and BEGIN_IDOC are the same; the value is the rest, trimmed.
  void Process(std::string_view line) {
    if (line.empty()) return;
    size_t cut = 0;
    while (cut < line.size() && !IsBlankOrControl(static_cast<unsigned char>(line[cut]))) ++cut;
    // One string for every line's keyword: most fit its first room.
    std::string& keyword = keyword_;
    // keyword_ is reused from line to line, so its buffer is allocated once rather than per line.
    keyword.assign(line.substr(0, cut));
    for (char& c : keyword)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    const std::string_view value = TrimControl(line.substr(cut));

    // Inside a record section, every line up to END_RECORD_SECTION is skipped, even one that would
    // open a type.
    if (inRecords_) {
      if (keyword == "END_RECORD_SECTION") inRecords_ = false;
      return;
    }
    if (!type_) {
      Outside(keyword, value);
      return;
    }
    Inside(keyword, value);
  }

  // The segment section keywords only track nesting; inside the section, a keyword that belongs
  // within an IDoc is an error, while outside it unknown lines are ignored.
  void Outside(const std::string& keyword, std::string_view value) {
    if (keyword == "BEGIN_RECORD_SECTION") {
      inRecords_ = true;
    } else if (keyword == "BEGIN_SEGMENT_SECTION") {
      if (inSection_)
        throw TFault("BEGIN_SEGMENT_SECTION inside the segment section of line " + std::to_string(sectionLine_));
      inSection_ = true;
      sectionLine_ = line_;
    } else if (keyword == "END_SEGMENT_SECTION") {
      if (!inSection_) throw TFault("END_SEGMENT_SECTION without BEGIN_SEGMENT_SECTION");
      inSection_ = false;
    } else if (keyword == "BEGIN_IDOC") {
      if (value.empty()) throw TFault("BEGIN_IDOC without the name of the basic type");
      // The IDoc frame becomes the bottom of the stack, so END_IDOC can close it only once every
      // group and segment within is closed.
      type_ = std::make_unique<TIDocType>();
      type_->BasicType = FirstWord(value);
      type_->File = file_;
      type_->Line = line_;
      frames_.push_back({TFrame::IDoc, -1, line_});
    } else if (inSection_ && (keyword == "BEGIN_GROUP" || keyword == "BEGIN_SEGMENT" || keyword == "EXTENSION" ||
                              (keyword.starts_with("END_") && keyword != "END_FIELDS"))) {
      throw TFault(keyword + " stands outside BEGIN_IDOC ... END_IDOC");
    }
  }

  void Inside(const std::string& keyword, std::string_view value) {
    // A reference into frames_; the branches below that push or pop do not read it afterwards.
    const Frame& top = frames_.back();
    // Most lines of a file describe fields; no other keyword is one of theirs.
    if (top.kind == TFrame::Fields && FieldLine(keyword, value)) return;
    if (keyword == "EXTENSION") {
      if (top.kind != TFrame::IDoc || !type_->Items.empty())
        throw TFault("EXTENSION belongs right after BEGIN_IDOC, before the first group or segment");
      type_->Extension = FirstWord(value);
    } else if (keyword == "BEGIN_GROUP") {
      BeginGroup(keyword, value);
    } else if (keyword == "BEGIN_SEGMENT") {
      BeginSegment(keyword, value);
    } else if (keyword == "LEVEL" || keyword == "STATUS" || keyword == "LOOPMIN" || keyword == "LOOPMAX") {
      // A field keyword outside a Fields frame falls through to the FieldLine call further down,
      // where NAME and the CurrentField checks raise the placement error.
      Attribute(frames_.back(), keyword, value);
    } else if (keyword == "SEGMENTTYPE") {
      CurrentSegment(keyword).SegmentType = FirstWord(value);
    } else if (keyword == "QUALIFIED") {
      CurrentSegment(keyword).Qualified = true;
    } else if (keyword == "BEGIN_FIELDS") {
      // The Fields frame carries the segment's index, so CurrentSegment still finds the segment
      // from inside it.
      if (top.kind != TFrame::Segment) throw TFault("BEGIN_FIELDS outside a segment");
      frames_.push_back({TFrame::Fields, top.index, line_});
    } else if (keyword == "END_FIELDS") {
      Close(TFrame::Fields, keyword);
    } else if (FieldLine(keyword, value)) {
      // a line of the current field
    } else if (keyword == "END_SEGMENT") {
      // The segment is checked and completed only after its frame is closed, when all its fields
      // are known.
      FinishSegment(Close(TFrame::Segment, keyword).index);
    } else if (keyword == "END_GROUP") {
      EndGroup(keyword);
    } else if (keyword == "END_IDOC") {
      // Finish moves the type out and leaves type_ empty, which returns the parser to Outside for
      // the lines that follow.
      Close(TFrame::IDoc, keyword);
      Finish();
    } else if (keyword == "BEGIN_IDOC") {
      throw TFault("BEGIN_IDOC inside IDoc type " + type_->BasicType + " of line " + std::to_string(type_->Line) +
                   ", which lacks its END_IDOC");
    } else if (keyword == "END_SEGMENT_SECTION") {
      throw TFault("END_SEGMENT_SECTION inside " + Describe(top) + " of line " + std::to_string(top.line));
    }
    // Other lines (FIELD_POS, keywords of later releases) carry nothing the type needs.
  }

  void BeginGroup(const std::string& keyword, std::string_view value) {
    ExpectItemPlace(keyword);
    const int64_t number = Number(keyword, value);
    // Groups are numbered from 1, because a Group of 0 marks a segment that heads no group.
    if (number <= 0 || number > 1000000)
      throw TFault("BEGIN_GROUP " + std::string(value) + ": the group number must be 1 or more");
    TTypeItem item;
    item.Group = static_cast<int32_t>(number);
    item.Line = line_;
    AddItem(std::move(item));
    frames_.push_back({TFrame::Group, static_cast<int32_t>(type_->Items.size() - 1), line_});
  }

  // A segment either becomes the head of the group it opens in or gets an item of its own.
  // Example: BEGIN_GROUP 1 then two segments; the first fills the group item's Segment with Group
  // 1, and the second gets a new item whose Parent is the group item.
  void BeginSegment(const std::string& keyword, std::string_view value) {
    ExpectItemPlace(keyword);
    if (value.empty()) throw TFault("BEGIN_SEGMENT without the segment's definition name");
    // Copied, because AddItem and the push at the end read or change frames_.
    const Frame top = frames_.back();
    TTypeSegment segment;
    segment.Definition = FirstWord(value);
    segment.Line = line_;
    type_->Segments.push_back(std::move(segment));
    const int32_t s = static_cast<int32_t>(type_->Segments.size() - 1);
    if (top.kind == TFrame::Group && type_->Items[static_cast<size_t>(top.index)].Segment < 0) {
      // A group's first segment is its head: it stands for the group.
      TTypeItem& group = type_->Items[static_cast<size_t>(top.index)];
      group.Segment = s;
      type_->Segments.back().Group = group.Group;
      type_->Segments.back().Item = top.index;
    } else {
      TTypeItem item;
      item.Segment = s;
      item.Line = line_;
      AddItem(std::move(item));
      type_->Segments.back().Item = static_cast<int32_t>(type_->Items.size() - 1);
    }
    frames_.push_back({TFrame::Segment, s, line_});
  }

  // The lines between BEGIN_FIELDS and END_FIELDS; false for another keyword.
  bool FieldLine(const std::string& keyword, std::string_view value) {
    // NAME starts a new field; every later field keyword fills the last one started.
    if (keyword == "NAME") {
      if (frames_.back().kind != TFrame::Fields) throw TFault("NAME outside BEGIN_FIELDS ... END_FIELDS of a segment");
      TTypeField field;
      field.Name = FirstWord(value);
      CurrentSegment(keyword).Fields.push_back(std::move(field));
    } else if (keyword == "TEXT") {
      // TEXT keeps the whole value with its inner blanks, while TYPE keeps only the first word.
      CurrentField(keyword).Text = value;
    } else if (keyword == "TYPE") {
      CurrentField(keyword).Type = FirstWord(value);
    } else if (keyword == "LENGTH") {
      CurrentField(keyword).Length = Position(keyword, value);
    } else if (keyword == "CHARACTER_FIRST" || keyword == "BYTE_FIRST") {
      CurrentField(keyword).First = Position(keyword, value);
    } else if (keyword == "CHARACTER_LAST" || keyword == "BYTE_LAST") {
      CurrentField(keyword).Last = Position(keyword, value);
    } else if (keyword == "VALUE") {
      // Each VALUE opens an entry whose text a following VALUE_TEXT fills.
      CurrentField(keyword).Values.push_back({std::string(Unquoted(value)), {}});
    } else if (keyword == "VALUE_TEXT") {
      TTypeField& field = CurrentField(keyword);
      if (field.Values.empty()) throw TFault("VALUE_TEXT without a VALUE before it");
      field.Values.back().Text = value;
    } else {
      return false;
    }
    return true;
  }

  // A group with no segment would have no head to stand for it, so it is refused.
  void EndGroup(const std::string& keyword) {
    const Frame group = Close(TFrame::Group, keyword);
    if (type_->Items[static_cast<size_t>(group.index)].Segment < 0)
      throw TFault("group " + std::to_string(type_->Items[static_cast<size_t>(group.index)].Group) + " of line " +
                   std::to_string(group.line) + " holds no segment: its first segment would be its head");
  }

  // Groups and segments open only directly in the IDoc or in a group; anything else means an END
  // is missing.
  void ExpectItemPlace(const std::string& keyword) {
    const Frame& top = frames_.back();
    if (top.kind != TFrame::IDoc && top.kind != TFrame::Group)
      throw TFault(keyword + " inside " + Describe(top) + " of line " + std::to_string(top.line) +
                   ", which lacks its end");
  }

  // Position is the item's place among its siblings, in the type's Top for direct children of the
  // IDoc and otherwise in its group's Children. The third item of a group gets Position 2, while
  // its index in Items counts across the whole type.
  void AddItem(TTypeItem item) {
    const Frame& top = frames_.back();
    const int32_t index = static_cast<int32_t>(type_->Items.size());
    item.Parent = top.kind == TFrame::Group ? top.index : -1;
    std::vector<int32_t>& siblings =
        item.Parent < 0 ? type_->Top : type_->Items[static_cast<size_t>(item.Parent)].Children;
    item.Position = static_cast<int32_t>(siblings.size());
    siblings.push_back(index);
    type_->Items.push_back(std::move(item));
  }

  // The attribute lines fill whichever block is open: after BEGIN_GROUP and before its first
  // segment they set the group item, and inside BEGIN_SEGMENT they set the segment.
  void Attribute(const Frame& top, const std::string& keyword, std::string_view value) {
    int32_t* level = nullptr;
    bool* mandatory = nullptr;
    int64_t* loopMin = nullptr;
    int64_t* loopMax = nullptr;
    if (top.kind == TFrame::Segment) {
      TTypeSegment& s = type_->Segments[static_cast<size_t>(top.index)];
      level = &s.Level;
      mandatory = &s.Mandatory;
      loopMin = &s.LoopMin;
      loopMax = &s.LoopMax;
    } else if (top.kind == TFrame::Group) {
      TTypeItem& g = type_->Items[static_cast<size_t>(top.index)];
      level = &g.Level;
      mandatory = &g.Mandatory;
      loopMin = &g.LoopMin;
      loopMax = &g.LoopMax;
    } else {
      throw TFault(keyword + " belongs to a group or segment, not to " + Describe(top));
    }
    // LEVEL is capped at 99, the most a two-digit HLEVEL can hold.
    if (keyword == "LEVEL") {
      const int64_t n = Number(keyword, value);
      if (n > 99) throw TFault("LEVEL " + std::string(value) + " is more than 99");
      *level = static_cast<int32_t>(n);
    } else if (keyword == "STATUS") {
      const std::string word = FirstWord(value);
      if (word == "MANDATORY") {
        *mandatory = true;
      } else if (word == "OPTIONAL") {
        *mandatory = false;
      } else {
        throw TFault("STATUS " + std::string(value) + " is neither MANDATORY nor OPTIONAL");
      }
    } else if (keyword == "LOOPMIN") {
      *loopMin = Number(keyword, value);
    } else {
      *loopMax = Number(keyword, value);
    }
  }

  // Accepts a Fields frame as well, because that frame carries its segment's index.
  TTypeSegment& CurrentSegment(const std::string& keyword) {
    const Frame& top = frames_.back();
    if (top.kind != TFrame::Segment && top.kind != TFrame::Fields)
      throw TFault(keyword + " outside a segment (BEGIN_SEGMENT ... END_SEGMENT)");
    return type_->Segments[static_cast<size_t>(top.index)];
  }

  TTypeField& CurrentField(const std::string& keyword) {
    if (frames_.back().kind != TFrame::Fields)
      throw TFault(keyword + " outside BEGIN_FIELDS ... END_FIELDS of a segment");
    TTypeSegment& s = CurrentSegment(keyword);
    if (s.Fields.empty()) throw TFault(keyword + " before the first NAME of segment " + s.Definition);
    return s.Fields.back();
  }

  Frame Close(TFrame kind, const std::string& keyword) {
    const Frame top = frames_.back();
    if (top.kind != kind) {
      throw TFault(keyword + " does not close " + Describe(top) + " of line " + std::to_string(top.line) +
                   " (BEGIN and END do not pair up)");
    }
    frames_.pop_back();
    return top;
  }

  // LOOPMAX below LOOPMIN is refused here, once all the segment's attribute lines are in.
  void FinishSegment(int32_t index) {
    TTypeSegment& s = type_->Segments[static_cast<size_t>(index)];
    if (s.LoopMax < s.LoopMin)
      throw TFault("segment " + s.Definition + " has LOOPMAX " + std::to_string(s.LoopMax) + " below LOOPMIN " +
                   std::to_string(s.LoopMin));
    // Positions count from 1, so a field without a first position starts at 64, right after the
    // 63-character header. Example: LENGTH 10 and then LENGTH 5 give 64 to 73 and 74 to 78.
    int32_t next = kHeaderLength + 1;
    for (TTypeField& f : s.Fields) {
      if (f.First == 0) f.First = next;
      if (f.Last == 0) f.Last = f.First + f.Length - 1;
      // Last may be First - 1, a field of length zero.
      if (f.Last < f.First - 1 || f.Last > DataRecordLength)
        throw TFault("field " + f.Name + " of segment " + s.Definition + " lies outside a data record (positions " +
                     std::to_string(f.First) + " to " + std::to_string(f.Last) + ")");
      next = f.Last + 1;
    }
    s.Base = BaseName(s.Definition, s.SegmentType);
    // A group's head stands for the group: its occurrences are the group's.
    if (s.Group != 0) {
      TTypeItem& group = type_->Items[static_cast<size_t>(s.Item)];
      if (group.LoopMax < group.LoopMin)
        throw TFault("group " + std::to_string(group.Group) + " has LOOPMAX below LOOPMIN");
    } else {
      // An item that is not a group takes its segment's status and loop counts, so every item in
      // Items carries its own.
      TTypeItem& item = type_->Items[static_cast<size_t>(s.Item)];
      item.Mandatory = s.Mandatory;
      item.LoopMin = s.LoopMin;
      item.LoopMax = s.LoopMax;
    }
  }

  void Finish() {
    TIDocType& type = *type_;
    for (TTypeSegment& s : type.Segments) {
      const TTypeItem& item = type.Items[static_cast<size_t>(s.Item)];
      // A member's parent is its group's head; a head's, the enclosing group's head.
      if (item.Parent >= 0) s.Parent = type.Items[static_cast<size_t>(item.Parent)].Segment;
    }
    // Walking the siblings from last to first, each item gets the place of the first mandatory
    // sibling at or after it, or -1 where none follows. Example: optional, mandatory, optional
    // give 1, 1, -1.
    auto markMandatory = [&type](const std::vector<int32_t>& siblings) {
      int32_t next = -1;
      for (size_t i = siblings.size(); i-- > 0;) {
        TTypeItem& item = type.Items[static_cast<size_t>(siblings[i])];
        if (item.Mandatory) next = static_cast<int32_t>(i);
        item.NextMandatory = next;
      }
    };
    markMandatory(type.Top);
    for (const TTypeItem& item : type.Items) markMandatory(item.Children);
    // Segments are keyed by segment type, or by definition where there is none; line_ moves to the
    // second occurrence, so the error points there.
    std::unordered_map<std::string, int32_t> seen;
    for (const TTypeSegment& s : type.Segments) {
      const std::string& key = s.SegmentType.empty() ? s.Definition : s.SegmentType;
      const auto [it, added] = seen.emplace(key, s.Line);
      if (!added) {
        line_ = s.Line;
        throw TFault("segment type " + key + " occurs twice in IDoc type " + type.Key() + " (also on line " +
                     std::to_string(it->second) + ")");
      }
    }
    // Indexed only after every segment is complete, because Base is set in FinishSegment.
    type.Index();
    done_.push_back(std::move(type_));
  }

  static std::string Describe(const Frame& frame) {
    switch (frame.kind) {
      case TFrame::IDoc:
        return "BEGIN_IDOC";
      case TFrame::Group:
        return "BEGIN_GROUP";
      case TFrame::Segment:
        return "BEGIN_SEGMENT";
      case TFrame::Fields:
        return "BEGIN_FIELDS";
    }
    return "a section";
  }

  static std::string_view FirstWordView(std::string_view value) {
    size_t cut = 0;
    while (cut < value.size() && !IsBlankOrControl(static_cast<unsigned char>(value[cut]))) ++cut;
    return value.substr(0, cut);
  }
  static std::string FirstWord(std::string_view value) { return std::string(FirstWordView(value)); }

  // More than 12 digits is refused, so the sum below stays far inside int64_t.
  static int64_t Number(const std::string& keyword, std::string_view value) {
    const std::string_view word = FirstWordView(value);
    if (!AllDigits(word) || word.size() > 12)
      throw TFault(keyword + " " + (word.empty() ? std::string("without value") : "'" + std::string(word) + "'") +
                   " is not a number");
    int64_t number = 0;
    for (char c : word) number = number * 10 + (c - '0');
    return number;
  }

  // Bounded by a data record's length, so the field checks in FinishSegment work with values that
  // fit int32_t.
  static int32_t Position(const std::string& keyword, std::string_view value) {
    const int64_t n = Number(keyword, value);
    if (n > DataRecordLength)
      throw TFault(keyword + " " + std::to_string(n) + " lies beyond a data record's " +
                   std::to_string(DataRecordLength) + " characters");
    return static_cast<int32_t>(n);
  }

  // 'x' gives x, '' the blank value; trailing blanks do not count.
  static std::string_view Unquoted(std::string_view value) {
    // Example: 'AB ' gives AB, while a lone quote character is kept as it is.
    if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'') value = value.substr(1, value.size() - 2);
    return TrimRightControl(value);
  }

  std::string file_;
  int32_t line_ = 0;
  bool inRecords_ = false;
  std::string keyword_;
  bool inSection_ = false;
  int32_t sectionLine_ = 0;
  std::unique_ptr<TIDocType> type_;
  std::vector<Frame> frames_;
  std::vector<std::unique_ptr<TIDocType>> done_;
};

}  // namespace

// Only the searched value is trimmed; stored values were already trimmed by Unquoted, so X
// followed by blanks finds X.
const TFixedValue* TTypeField::FindValue(std::string_view value) const {
  value = TrimRightControl(value);
  for (const TFixedValue& v : Values)
    if (v.Value == value) return &v;
  return nullptr;
}

// Never less than the 63-character header; otherwise the largest Last of the fields.
int32_t TTypeSegment::RecordLength() const {
  int32_t end = kHeaderLength;
  for (const TTypeField& f : Fields) end = std::max(end, f.Last);
  return end;
}

// emplace keeps the first segment for a key, so of two segments with the same base the earlier one
// is found.
void TIDocType::Index() {
  byDefinition_.clear();
  byBase_.clear();
  byType_.clear();
  for (size_t i = 0; i < Segments.size(); ++i) {
    const int32_t index = static_cast<int32_t>(i);
    byDefinition_.emplace(Segments[i].Definition, index);
    byBase_.emplace(Segments[i].Base, index);
    if (!Segments[i].SegmentType.empty()) byType_.emplace(Segments[i].SegmentType, index);
  }
}

int32_t TIDocType::FindSegment(std::string_view name) const {
  if (auto it = byDefinition_.find(name); it != byDefinition_.end()) return it->second;
  if (auto it = byBase_.find(name); it != byBase_.end()) return it->second;
  // A name of another version is found by its base: with E2EDK01005 defined, E2EDK01007 loses its
  // last three digits and matches E2EDK01.
  if (name.size() > 3 && AllDigits(name.substr(name.size() - 3))) {
    if (auto it = byBase_.find(name.substr(0, name.size() - 3)); it != byBase_.end()) return it->second;
  }
  if (auto it = byType_.find(name); it != byType_.end()) return it->second;
  return -1;
}

int32_t TIDocTypes::ParseFile(const std::string& fileName) {
  std::string text;
  try {
    text = ReadWholeFile(fileName);
  } catch (const TFault& e) {
    Raise(kStructureError, fileName, 1, e.what());
  }
  return ParseText(text, fileName);
}

// Types are added only after the whole text has parsed, and the count of those added is returned.
int32_t TIDocTypes::ParseText(std::string_view text, const std::string& fileName) {
  TParser parser(fileName);
  try {
    std::vector<std::unique_ptr<TIDocType>> types = parser.Run(text);
    const int32_t count = static_cast<int32_t>(types.size());
    for (auto& type : types) types_.push_back(std::move(type));
    return count;
  } catch (const TFault& e) {
    Raise(kStructureError, fileName, parser.Line(), e.what());
  }
}

// The CIMTYP, when given, is the key; otherwise the IDOCTYP is. The first loaded type whose Key()
// equals it is found.
const TIDocType* TIDocTypes::Find(std::string_view idoctyp, std::string_view cimtyp) const {
  const std::string_view key = cimtyp.empty() ? idoctyp : cimtyp;
  if (key.empty()) return nullptr;
  for (const auto& type : types_)
    if (type->Key() == key) return type.get();
  return nullptr;
}

}  // namespace varnel
