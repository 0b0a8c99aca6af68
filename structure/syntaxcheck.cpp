/*
 * Checks a document of IDoc records against the loaded IDoc types and collects findings IDoc by
 * IDoc. TChecker walks the records in order: a control record closes the open IDoc and starts the
 * next. Each data record is checked for its SEGNUM sequence, its DOCNUM, and its HLEVEL. It is
 * then placed in the type's tree through a stack of open levels, which yields order, missing and
 * repetition findings, and then its PSGNUM, field values and length are checked. TShapes caches
 * field positions per record definition. CheckDocumentInParts runs the same checker over parts cut
 * at control records and merges their results.
 */
#include "syntaxcheck.h"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <unordered_map>

#include "utf8text.h"

namespace varnel {

// A control record is one not read as a data record whose definition name is ControlRecordName.
bool IsControlRecord(const TIDocRecord& record) { return !record.IsDataRecord() && record.Name() == ControlRecordName; }

namespace {

bool AllDigits(std::string_view s) {
  // An empty text is not a number, so a blank field never passes as digits.
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// `value` as a number of digits only; -1 otherwise.
int64_t DigitsValue(std::string_view value) {
  // At most 15 digits keeps the value well inside int64_t. The -1 for anything else can never
  // equal an expected SEGNUM, HLEVEL or PSGNUM, so "00001A" is reported as not matching.
  if (!AllDigits(value) || value.size() > 15) return -1;
  int64_t n = 0;
  for (char c : value) n = n * 10 + (c - '0');
  return n;
}

// Zero-padded to `width`, and longer values stay whole: 7 at width 6 gives 000007.
std::string Digits(int64_t value, size_t width) {
  std::string text = std::to_string(value);
  if (text.size() < width) text.insert(0, width - text.size(), '0');
  return text;
}

// Appended, not "'" + std::string(text): that meets GCC 12's false -Wrestrict at -O3.
std::string Quoted(std::string_view text) { return std::string("'").append(text).append("'"); }


std::string_view FieldText(const TIDocRecord& record, int32_t index) {
  // An absent field (index -1) reads as empty, which the checks treat like a blank one and skip.
  return index < 0 ? std::string_view() : TrimControl(record.FieldValue(index));
}

// The positions of the header fields and of the fields a type segment checks,
// worked out once per definition a record was read with.
struct TShape {
  // Positions in the record definition, -1 when it has no such field; a -1 turns the matching
  // check off.
  int32_t Segnam = -1;
  int32_t Docnum = -1;
  int32_t Segnum = -1;
  int32_t Psgnum = -1;
  int32_t Hlevel = -1;
  struct TChecked {
    // Points into the Fields of the type segment, so the shape is only used while the types it was
    // built from are loaded.
    const TTypeField* Field;
    int32_t Index;  // in the record
  };
  struct TForSegment {
    const TTypeSegment* Segment;
    std::vector<TChecked> Fields;
  };
  std::vector<TForSegment> Segments;

  // Worked out the first time a segment is met with this definition and kept, found again by a
  // linear search over the segment's address. Only fields with fixed values or a DATS, TIMS, NUMC
  // or DEC type are kept, and only those the record definition has.
  const std::vector<TChecked>& CheckedFields(const TIDocRecord& record, const TTypeSegment& segment) {
    for (const TForSegment& s : Segments)
      if (s.Segment == &segment) return s.Fields;
    TForSegment entry{&segment, {}};
    for (const TTypeField& f : segment.Fields) {
      const bool typed = f.Type.starts_with("DATS") || f.Type.starts_with("TIMS") || f.Type.starts_with("NUMC") ||
                         f.Type.starts_with("DEC");
      if (f.Values.empty() && !typed) continue;
      const int32_t index = record.IndexOfField(f.Name);
      if (index >= 0) entry.Fields.push_back({&f, index});
    }
    Segments.push_back(std::move(entry));
    return Segments.back().Fields;
  }
};

class TShapes {
 public:
  // Cached by definition name. Entries of the unordered_map keep their address as others are
  // added, which lets TChecker hold a pointer to one.
  TShape& For(const TIDocRecord& record) {
    auto it = shapes_.find(record.Name());
    if (it != shapes_.end()) return it->second;
    TShape shape;
    shape.Segnam = record.IndexOfField("SEGNAM");
    shape.Docnum = record.IndexOfField("DOCNUM");
    shape.Segnum = record.IndexOfField("SEGNUM");
    shape.Psgnum = record.IndexOfField("PSGNUM");
    shape.Hlevel = record.IndexOfField("HLEVEL");
    return shapes_.emplace(record.Name(), std::move(shape)).first->second;
  }

 private:
  std::unordered_map<std::string, TShape> shapes_;
};

// The name SAP reads: SEGNAM as written (the record's definition may be of another version).
std::string_view SegmentName(const TIDocRecord& record, const TShape& shape) {
  // A blank or absent SEGNAM falls back to the name the record was read with.
  const std::string_view name = FieldText(record, shape.Segnam);
  return name.empty() ? std::string_view(record.Name()) : name;
}

bool ValidDate(std::string_view t) {
  if (t.size() != 8 || !AllDigits(t)) return false;
  // All zeros is accepted before the year test, which would reject year 0.
  if (t == "00000000") return true;  // the initial date
  const int year = std::stoi(std::string(t.substr(0, 4)));
  const int month = std::stoi(std::string(t.substr(4, 2)));
  const int day = std::stoi(std::string(t.substr(6, 2)));
  TDateTime unused;
  // TryEncodeDate decides whether the month and day exist in that year.
  return year > 0 && TryEncodeDate(year, month, day, unused);
}

bool ValidTime(std::string_view t) {
  if (t.size() != 6 || !AllDigits(t)) return false;
  // Hours below 24 and minutes and seconds below 60, so 240000 and 235960 are both rejected.
  return std::stoi(std::string(t.substr(0, 2))) < 24 && std::stoi(std::string(t.substr(2, 2))) < 60 &&
         std::stoi(std::string(t.substr(4, 2))) < 60;
}

// Digits with at most one decimal point and a sign in front or behind.
bool ValidDecimal(std::string_view t) {
  // Only one sign is removed, a leading one first: "12.5-" passes, "-12.5-" fails on its trailing
  // minus, and "+" alone fails for having no digit.
  if (!t.empty() && (t.front() == '-' || t.front() == '+'))
    t.remove_prefix(1);
  else if (!t.empty() && t.back() == '-')
    t.remove_suffix(1);
  bool digit = false;
  bool point = false;
  for (char c : t) {
    if (c >= '0' && c <= '9') {
      digit = true;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  // At least one digit is required, so "." is rejected.
  return digit;
}

// What a value of a typed field must look like; empty when `text` is fine.
std::string TypedValueProblem(const TTypeField& field, std::string_view text) {
  // Only the DEC test trims control characters itself. The other types are tested on the text as
  // passed, so their length and digit tests see every character.
  if (field.Type.starts_with("DATS") && !ValidDate(text)) return "is not a date (YYYYMMDD)";
  if (field.Type.starts_with("TIMS") && !ValidTime(text)) return "is not a time of day (HHMMSS)";
  if (field.Type.starts_with("NUMC") && !AllDigits(text)) return "is not made of digits only (NUMC)";
  if (field.Type.starts_with("DEC") && !ValidDecimal(TrimControl(text))) return "is not a decimal number";
  return {};
}

std::string ListValues(const TTypeField& field) {
  std::string list;
  // At most eight values are listed, with the blank one named "blank" and " ..." marking that more
  // exist.
  const size_t shown = std::min<size_t>(field.Values.size(), 8);
  for (size_t i = 0; i < shown; ++i) {
    if (i) list += ", ";
    list += field.Values[i].Value.empty() ? std::string("blank") : field.Values[i].Value;
  }
  if (field.Values.size() > shown) list += " ...";
  return list;
}

// Checks one document, IDoc by IDoc.
class TChecker {
 public:
  // `doc` holds records from `base` + 1 on of a larger document, which goes
  // on after them unless `ends` (their numbers in the findings count from there).
  TChecker(const TIDoc& doc, const TIDocTypes& types, const TCheckWords& words, const TIDocProgressEvent& onProgress,
           int64_t base = 0, bool ends = true)
      : doc_(doc), types_(types), words_(words), onProgress_(onProgress), base_(base), ends_(ends) {}

  // A data record with no IDoc open starts a group of orphans. The truncation check only looks at
  // the very last record, and only when this part ends the document. Progress gets the total once
  // with step -1, then one step per record.
  TCheckResult Run() {
    if (onProgress_) onProgress_(-1, doc_.Count());
    for (int32_t r = 0; r < doc_.Count(); ++r) {
      if (onProgress_) onProgress_(1, -1);
      const TIDocRecord& record = doc_.Records(r);
      if (IsControlRecord(record)) {
        FinishIDoc();
        StartIDoc(r);
      } else {
        if (idoc_ == nullptr) StartOrphans(r);
        DataRecord(r, record);
      }
      if (r == doc_.Count() - 1 && ends_) CutShort(r, record);
    }
    FinishIDoc();
    return std::move(result_);
  }

 private:
  // An open level of the type's tree: the top, or an occurrence of a group.
  struct TLevel {
    // Index into the type's Items. Cursor is a position among that item's children, or among the
    // top items for -1.
    int32_t Item;         // the group item, -1 for the top
    int64_t HeadNumber;   // the head's SEGNUM in the IDoc, 0 for the top
    int32_t HeadRecord;   // in the document, from 0; the control record for the top
    int32_t Cursor = -1;  // position of the child that occurred last, -1 before the first
    // Counts the occurrences of the child at Cursor in the current run. It restarts at 1 whenever
    // the cursor moves on.
    int64_t Count = 0;    // its occurrences in this level so far
    // Keeps a run of surplus repetitions to a single finding.
    bool ReportedTooMany = false;
  };

  void StartIDoc(int32_t r) {
    const TIDocRecord& control = doc_.Records(r);
    result_.IDocs.emplace_back();
    idoc_ = &result_.IDocs.back();
    idoc_->Record = Number(r);
    idoc_->Docnum = FieldText(control, control.IndexOfField("DOCNUM"));
    idoc_->Idoctyp = FieldText(control, control.IndexOfField("IDOCTYP"));
    idoc_->Cimtyp = FieldText(control, control.IndexOfField("CIMTYP"));
    number_ = 0;
    previous_ = std::string(ControlRecordName);
    type_ = nullptr;
    const std::string_view tabnam = FieldText(control, control.IndexOfField("TABNAM"));
    // Without a control record starting with EDI_DC40, the type is still looked up and the IDoc
    // checked as far as it goes.
    if (!tabnam.starts_with(ControlRecordName)) {
      Add(TFindingCode::Control, r, "TABNAM",
          "TABNAM " + Quoted(tabnam) +
              " is not EDI_DC40: SAP does not take the record for a control record; "
              "write EDI_DC40 in positions 1 to 10");
    }
    if (idoc_->Idoctyp.empty()) {
      Add(TFindingCode::Control, r, "IDOCTYP",
          "IDOCTYP is empty: SAP cannot tell the IDoc's basic type; fill in the basic type (e.g. ORDERS05)");
    } else {
      type_ = types_.Find(idoc_->Idoctyp, idoc_->Cimtyp);
      if (type_ == nullptr) {
        const std::string what = idoc_->Cimtyp.empty() ? "basic type " + idoc_->Idoctyp
                                                       : "extension " + idoc_->Cimtyp + " of " + idoc_->Idoctyp;
        Add(TFindingCode::NoType, r, idoc_->Cimtyp.empty() ? "IDOCTYP" : "CIMTYP",
            "No loaded structure file describes " + what + ": its segments cannot be checked; " +
                Format(words_.LoadStructureFile, idoc_->Cimtyp.empty() ? idoc_->Idoctyp : idoc_->Cimtyp));
      } else if (type_->BasicType != idoc_->Idoctyp) {
        Add(TFindingCode::Control, r, "CIMTYP",
            "CIMTYP " + idoc_->Cimtyp + " extends basic type " + type_->BasicType + ", not IDOCTYP " + idoc_->Idoctyp +
                ": SAP rejects the IDoc (no such extension for the basic type); correct IDOCTYP "
                "or CIMTYP");
        // An extension of another basic type leaves type_ null, so only the checks that need no
        // type run on this IDoc.
        type_ = nullptr;
      }
    }
    docnum_ = idoc_->Docnum;
    levels_.clear();
    // The top level's head number is 0. A top-level segment's PSGNUM must therefore be blank or
    // read as 0, and missing top items are reported at the control record.
    levels_.push_back({-1, 0, r});
    ResetNumbering();
  }

  void ResetNumbering() {
    numbered_ = false;
    blankSegnums_.clear();
  }

  void StartOrphans(int32_t r) {
    result_.IDocs.emplace_back();
    idoc_ = &result_.IDocs.back();
    idoc_->Record = Number(r);
    number_ = 0;
    // With type_ null and no levels, orphans get only the numbering and DOCNUM checks. docnum_ is
    // cleared, so any non-blank DOCNUM among them is reported.
    type_ = nullptr;
    docnum_.clear();
    previous_.clear();
    levels_.clear();
    ResetNumbering();
    Add(TFindingCode::Control, r, "",
        "Data record before any control record: SAP cannot tell which IDoc it belongs to; put an EDI_DC40 "
        "control record in front of it");
  }

  void FinishIDoc() {
    if (idoc_ == nullptr) return;
    // Whatever is missing at the end is missing below its parent's record.
    while (!levels_.empty()) {
      const TLevel& level = levels_.back();
      CloseLevel(level, level.HeadRecord, true);
      levels_.pop_back();
    }
    SumUpNumbering();
    idoc_ = nullptr;
  }

  static bool IsNumbering(const TFinding& finding) {
    return finding.Code == TFindingCode::Segnum || finding.Code == TFindingCode::Psgnum;
  }

  // With another error in the IDoc, its SEGNUM and PSGNUM findings mostly
  // follow from that one: they become one finding at the first of them.
  void SumUpNumbering() {
    // Numbering findings are only summed when some other error exists in the IDoc. Example: an
    // Order error at record 4, and Segnum at 5, Psgnum at 5 and Segnum at 6. These three become
    // one Segnum finding at record 5 that counts 2 records, and Errors drops by 2.
    std::vector<TFinding>& findings = idoc_->Findings;
    const auto first = std::find_if(findings.begin(), findings.end(), IsNumbering);
    if (first == findings.end()) return;
    const bool otherError = std::any_of(findings.begin(), findings.end(), [](const TFinding& f) {
      return f.Severity == TSeverity::Error && !IsNumbering(f);
    });
    if (!otherError) return;
    std::vector<int64_t> records;
    for (const TFinding& f : findings)
      if (IsNumbering(f)) records.push_back(f.Record);
    std::sort(records.begin(), records.end());
    const auto distinct = std::unique(records.begin(), records.end()) - records.begin();
    const int64_t from = records.front();
    TFinding summary = *first;
    summary.Code = TFindingCode::Segnum;
    summary.Severity = SeverityOf(summary.Code);
    summary.Record = from;
    summary.Field.clear();
    summary.Message = "SEGNUM/PSGNUM out of sequence from record " + std::to_string(from) + " (" +
                      std::to_string(distinct) + (distinct == 1 ? " record" : " records") + "): " + words_.Renumber;
    // Deferred blank-SEGNUM findings are added after later ones, so the lowest record need not be
    // the first numbering finding. Its segment and SEGNUM are then read from that record, which is
    // turned back from a document number into an index of doc_.
    if (summary.Record != first->Record) {
      const TIDocRecord& record = doc_.Records(static_cast<int32_t>(from - 1 - base_));
      const TShape& shape = shapes_.For(record);
      summary.Segment = SegmentName(record, shape);
      summary.Segnum = FieldText(record, shape.Segnum);
    }
    const int64_t summed = std::count_if(findings.begin(), findings.end(), IsNumbering);
    findings.erase(std::remove_if(findings.begin(), findings.end(), IsNumbering), findings.end());
    // After the findings of its record and those before: the fault it follows from comes first.
    const auto at =
        std::find_if(findings.begin(), findings.end(), [from](const TFinding& f) { return f.Record > from; });
    findings.insert(at, std::move(summary));
    // Every numbering code is an error by SeverityOf, so the removed findings were all counted in
    // Errors.
    result_.Errors -= summed - 1;
  }

  // The last record of a file without delimiters, ended by the file before
  // its width: what SAP would read of it is not what was sent.
  void CutShort(int32_t r, const TIDocRecord& record) {
    // Only records read from raw text without line ends, cut at a fixed width, can be short.
    if (!record.HasRaw() || record.LineEnd() != TLineEnd::Fixed || idoc_ == nullptr) return;
    // In UTF-8, characters are counted rather than bytes. The padding the reader added counts as
    // read, and data records are measured against DataRecordLength, control records against their
    // own total length.
    const bool utf8 = (doc_.CodePage().External & 0xFFFF) == utf8::CodePage;
    const std::string_view raw = record.RawText();
    const int64_t chars = static_cast<int64_t>(utf8 ? utf8::CountChars(raw) : raw.size()) + record.RawPadding();
    const int64_t width = record.IsDataRecord() ? DataRecordLength : record.TotalLength();
    if (chars >= width) return;
    Add(TFindingCode::Truncated, r, "",
        "The record is cut short: the file ends after " + std::to_string(chars) + " of its " + std::to_string(width) +
            " characters; the rest of the IDoc was lost on the way, send the file again");
  }

  void DataRecord(int32_t r, const TIDocRecord& record) {
    // number_ counts the IDoc's data records, so the first one is expected to have SEGNUM 1.
    ++number_;
    TShape& shape = shapes_.For(record);
    const std::string_view name = SegmentName(record, shape);
    current_ = r;
    // Lets Add reuse this record's shape without another lookup; the map keeps the shape's address
    // stable.
    currentShape_ = &shape;

    const std::string_view segnum = FieldText(record, shape.Segnum);
    // A blank SEGNUM is held back until some record of the IDoc has a number. If none ever does,
    // the blanks are never reported.
    if (shape.Segnum >= 0 && segnum.empty()) {
      // Blank numbers throughout are a writer's way; a blank among numbers is a gap.
      if (numbered_) {
        BlankSegnum(r, number_);
      } else {
        blankSegnums_.emplace_back(r, number_);
      }
    } else if (!segnum.empty()) {
      if (!numbered_) {
        numbered_ = true;
        for (const auto& [blank, number] : blankSegnums_) BlankSegnum(blank, number);
        blankSegnums_.clear();
      }
      if (DigitsValue(segnum) != number_) {
        Add(TFindingCode::Segnum, r, "SEGNUM",
            "SEGNUM " + Quoted(segnum) + " should be " + Digits(number_, 6) +
                ": SAP numbers the data records of an IDoc 1, 2, 3 ...; " + words_.Renumber);
      }
    }
    const std::string_view docnum = FieldText(record, shape.Docnum);
    // A blank DOCNUM is accepted; any other must equal the control record's.
    if (!docnum.empty() && docnum != docnum_) {
      Add(TFindingCode::Docnum, r, "DOCNUM",
          "DOCNUM " + Quoted(docnum) + " differs from the control record's " + Quoted(docnum_) +
              ": SAP files the record under the control record's number; make them equal");
    }
    if (type_ == nullptr) {
      // previous_ names the record before the next one in order findings, even when this one could
      // not be checked.
      previous_ = name;
      return;
    }
    const int32_t s = type_->FindSegment(name);
    if (s < 0) {
      Add(TFindingCode::UnknownSegment, r, "",
          std::string(name) + " is not a segment of " + TypeName() +
              ": SAP rejects the IDoc (syntax error, unknown segment); remove the record or load the structure "
              "file of the extension that defines it");
      previous_ = name;
      return;
    }
    const TTypeSegment& segment = type_->Segments[static_cast<size_t>(s)];
    const std::string_view hlevel = FieldText(record, shape.Hlevel);
    // A blank HLEVEL is skipped; otherwise it must be the segment's level from the structure file.
    if (!hlevel.empty() && DigitsValue(hlevel) != segment.Level) {
      Add(TFindingCode::Hlevel, r, "HLEVEL",
          "HLEVEL " + Quoted(hlevel) + " should be " + Digits(segment.Level, 2) + ", the level of " + segment.Base +
              " in " + TypeName() + "; " + words_.Renumber);
    }
    Place(r, record, shape, name, segment);
    Values(r, record, shape, segment);
    previous_ = name;
  }

  void BlankSegnum(int32_t r, int64_t number) {
    Add(TFindingCode::Segnum, r, "SEGNUM",
        "SEGNUM is blank among numbered records, should be " + Digits(number, 6) +
            ": SAP numbers the data records of an IDoc 1, 2, 3 ...; " + words_.Renumber);
  }

  // Finds the record's place in the tree and moves the open levels there.
  void Place(int32_t r, const TIDocRecord& record, const TShape& shape, std::string_view name,
             const TTypeSegment& segment) {
    // A group head stands for its group: the item is the group, and its parent is the group
    // enclosing it.
    const TTypeItem& item = type_->Items[static_cast<size_t>(segment.Item)];
    size_t depth = levels_.size();
    while (depth > 0 && levels_[depth - 1].Item != item.Parent) --depth;
    if (depth == 0) {
      const TTypeSegment& head =
          type_->Segments[static_cast<size_t>(type_->Items[static_cast<size_t>(item.Parent)].Segment)];
      Add(TFindingCode::Order, r, "",
          std::string(name) + " may not follow " + previous_ + " here: it belongs below " + head.Base + " (group " +
              std::to_string(type_->Items[static_cast<size_t>(item.Parent)].Group) + "); move it there");
      return;
    }
    // A match below open inner levels means those groups ended; a cursor past this item's position
    // means it came too late in its level.
    TLevel& level = levels_[depth - 1];
    if (item.Position < level.Cursor) {
      const TTypeItem& at =
          type_->Items[static_cast<size_t>(type_->ChildrenOf(level.Item)[static_cast<size_t>(level.Cursor)])];
      Add(TFindingCode::Order, r, "",
          std::string(name) + " may not follow " + previous_ + " here: " + segment.Base + " comes before " +
              type_->Segments[static_cast<size_t>(at.Segment)].Base + Where(level) + "; move it up");
      // An out-of-order record is reported and changes nothing: the open levels and cursors stay
      // as they were.
      return;
    }
    // Levels above the matching one end here: their groups are complete.
    while (levels_.size() > depth) {
      CloseLevel(levels_.back(), r, false);
      levels_.pop_back();
    }
    TLevel& open = levels_.back();
    if (item.Position == open.Cursor) {
      ++open.Count;
      // Example: with LoopMax 2, the third occurrence in a run is reported and any further ones
      // are not.
      if (open.Count > item.LoopMax && !open.ReportedTooMany) {
        open.ReportedTooMany = true;
        Add(TFindingCode::TooMany, r, "",
            ItemName(item) + " occurs more than " + std::to_string(item.LoopMax) + " time" +
                (item.LoopMax == 1 ? "" : "s") + Where(open) +
                ": SAP rejects the IDoc (syntax error, too many repetitions); remove the surplus or split the IDoc");
      }
    } else {
      // Moving the cursor forward ends the run of the item at the old cursor. MissingBefore checks
      // that run's count and the mandatory items skipped in between.
      MissingBefore(open, item.Position, r);
      open.Cursor = item.Position;
      open.Count = 1;
      open.ReportedTooMany = false;
    }
    const std::string_view psgnum = FieldText(record, shape.Psgnum);
    // PSGNUM is compared with the enclosing level's head. For a group head this is the group
    // around it, not the group it opens.
    if (!psgnum.empty() && DigitsValue(psgnum) != open.HeadNumber) {
      const std::string parent =
          open.Item < 0 ? std::string("the top level (000000)")
                        : "its parent " + type_->Segments[static_cast<size_t>(segment.Parent)].Base + " (record " +
                              std::to_string(Number(open.HeadRecord)) + ", SEGNUM " + Digits(open.HeadNumber, 6) + ")";
      Add(TFindingCode::Psgnum, r, "PSGNUM",
          "PSGNUM " + Quoted(psgnum) + " should be " + Digits(open.HeadNumber, 6) + ", for " + parent + "; " +
              words_.Renumber);
    }
    // A new level's head number is number_, the record's expected SEGNUM, so children are checked
    // against the sequence SAP would give rather than the number written.
    if (item.Group != 0) levels_.push_back({segment.Item, number_, r});
  }

  // Mandatory items between the level's cursor and `position` did not occur.
  void MissingBefore(const TLevel& level, int32_t position, int32_t r) {
    const std::vector<int32_t>& children = type_->ChildrenOf(level.Item);
    // Leaving the item at the cursor ends its run, so its minimum is checked first.
    if (level.Cursor >= 0) TooFew(level, r, false);
    int32_t next = level.Cursor + 1;
    while (next < position && next < static_cast<int32_t>(children.size())) {
      // NextMandatory jumps straight to the next mandatory sibling. Example: cursor 0, new
      // position 4, and the NextMandatory of 1 is 2: position 2 is reported, and the scan goes on
      // from 3 until the next mandatory one is at 4 or none follows.
      const int32_t m = type_->Items[static_cast<size_t>(children[static_cast<size_t>(next)])].NextMandatory;
      if (m < 0 || m >= position) break;
      ReportMissing(type_->Items[static_cast<size_t>(children[static_cast<size_t>(m)])], level, r, false);
      next = m + 1;
    }
  }

  void CloseLevel(const TLevel& level, int32_t r, bool atEnd) {
    if (type_ == nullptr) return;
    // With Cursor -1, no child of the level occurred, so every mandatory child is reported from
    // position 0.
    if (level.Cursor >= 0) TooFew(level, r, atEnd);
    MissingFrom(level, level.Cursor + 1, r, atEnd);
  }

  void MissingFrom(const TLevel& level, int32_t from, int32_t r, bool atEnd) {
    const std::vector<int32_t>& children = type_->ChildrenOf(level.Item);
    while (from < static_cast<int32_t>(children.size())) {
      const int32_t m = type_->Items[static_cast<size_t>(children[static_cast<size_t>(from)])].NextMandatory;
      if (m < 0) break;
      ReportMissing(type_->Items[static_cast<size_t>(children[static_cast<size_t>(m)])], level, r, atEnd);
      from = m + 1;
    }
  }

  void TooFew(const TLevel& level, int32_t r, bool atEnd) {
    const TTypeItem& item =
        type_->Items[static_cast<size_t>(type_->ChildrenOf(level.Item)[static_cast<size_t>(level.Cursor)])];
    // Only mandatory items are held to LoopMin.
    if (!item.Mandatory || level.Count >= item.LoopMin) return;
    Add(TFindingCode::Missing, r, "",
        ItemName(item) + " occurs " + std::to_string(level.Count) + " time" + (level.Count == 1 ? "" : "s") +
            Where(level) + ", at least " + std::to_string(item.LoopMin) +
            " are required: SAP rejects the IDoc (syntax error, mandatory segment missing); " +
            (atEnd ? "add them" : "add them before this record"));
  }

  void ReportMissing(const TTypeItem& item, const TLevel& level, int32_t r, bool atEnd) {
    Add(TFindingCode::Missing, r, "",
        "Mandatory " + ItemName(item) + " is missing" + Where(level) +
            ": SAP rejects the IDoc (syntax error, mandatory segment missing); " +
            (atEnd ? (level.Item < 0 ? std::string("add it to the IDoc") : "add it below this record")
                   : "add it before this record"));
  }

  std::string ItemName(const TTypeItem& item) const {
    const std::string& base = type_->Segments[static_cast<size_t>(item.Segment)].Base;
    if (item.Group == 0) return "segment " + base;
    return "group " + std::to_string(item.Group) + " (" + base + ")";
  }

  std::string Where(const TLevel& level) const {
    if (level.Item < 0) return " at the top level";
    const TTypeItem& group = type_->Items[static_cast<size_t>(level.Item)];
    return " below " + type_->Segments[static_cast<size_t>(group.Segment)].Base + " of record " +
           std::to_string(Number(level.HeadRecord));
  }

  std::string TypeName() const {
    return type_->Extension.empty() ? "IDoc type " + type_->BasicType
                                    : "IDoc type " + type_->BasicType + "/" + type_->Extension;
  }

  void Values(int32_t r, const TIDocRecord& record, TShape& shape, const TTypeSegment& segment) {
    for (const TShape::TChecked& checked : shape.CheckedFields(record, segment)) {
      const std::string_view text = record.FieldValue(checked.Index);
      // Blank fields pass every value check.
      if (TrimControl(text).empty()) continue;
      const TTypeField& field = *checked.Field;
      // Fixed values take precedence: a field that has them is not also checked against its type.
      // FindValue is given the untrimmed text and ignores its trailing blanks.
      if (!field.Values.empty()) {
        if (field.FindValue(text) == nullptr) {
          Add(TFindingCode::Value, r, field.Name,
              field.Name + " " + Quoted(text) + " is not one of its fixed values (" + ListValues(field) +
                  "): the application in SAP may reject it; use one of them");
        }
      } else if (const std::string problem = TypedValueProblem(field, text); !problem.empty()) {
        Add(TFindingCode::Value, r, field.Name,
            field.Name + " " + Quoted(text) + " " + problem + " as its type " + field.Type +
                " asks: SAP cannot convert it; correct the value");
      }
    }
    // Text past the end of the segment's last field, after trailing control characters are
    // trimmed, is reported. It is counted in characters or bytes as the record counts its
    // positions.
    std::string_view source = TrimRightControl(record.SourceText());
    if (source.empty()) return;
    const size_t length = record.CountsCharacters() ? utf8::CountChars(source) : source.size();
    if (length > static_cast<size_t>(segment.RecordLength())) {
      Add(TFindingCode::TooLong, r, "",
          "The record holds text up to position " + std::to_string(length) + ", beyond the end of " +
              segment.Definition + "'s fields at " + std::to_string(segment.RecordLength()) +
              ": SAP drops it; remove it, or load the structure file of the segment version that has these fields");
    }
  }

  // Only called while an IDoc or a group of orphans is open, since the finding goes into idoc_.
  // The code's severity decides whether Errors or Warnings grows.
  void Add(TFindingCode code, int32_t r, std::string_view field, std::string message) {
    TFinding finding;
    finding.Code = code;
    finding.Severity = SeverityOf(code);
    finding.Record = Number(r);
    const TIDocRecord& record = doc_.Records(r);
    if (IsControlRecord(record)) {
      finding.Segment = std::string(ControlRecordName);
    } else {
      // The current record's shape is cached; findings on other records, like missing items at a
      // head's record, look theirs up.
      const TShape& shape = r == current_ && currentShape_ ? *currentShape_ : shapes_.For(record);
      finding.Segment = SegmentName(record, shape);
      finding.Segnum = FieldText(record, shape.Segnum);
    }
    finding.Field = field;
    finding.Message = std::move(message);
    (finding.Severity == TSeverity::Error ? result_.Errors : result_.Warnings) += 1;
    idoc_->Findings.push_back(std::move(finding));
  }

  // Record `r` of doc_ as the findings number it (from 1 in the whole document).
  [[nodiscard]] int64_t Number(int32_t r) const { return base_ + r + 1; }

  const TIDoc& doc_;
  const TIDocTypes& types_;
  const TCheckWords& words_;
  const TIDocProgressEvent& onProgress_;
  const int64_t base_;
  const bool ends_;
  TCheckResult result_;
  // Whether a data record of the IDoc had a SEGNUM so far, and the records
  // with a blank one before it (record, the number it should have).
  bool numbered_ = false;
  std::vector<std::pair<int32_t, int64_t>> blankSegnums_;
  TIDocFindings* idoc_ = nullptr;
  const TIDocType* type_ = nullptr;
  // The control record's DOCNUM, which every data record of the IDoc is compared with.
  std::string docnum_;
  // Name of the preceding record for order findings; EDI_DC40 right after the control record,
  // empty for orphans.
  std::string previous_;
  int64_t number_ = 0;
  // The open levels, the top first and the innermost group last.
  std::vector<TLevel> levels_;
  TShapes shapes_;
  int32_t current_ = -1;
  TShape* currentShape_ = nullptr;
};

}  // namespace

std::string_view CodeName(TFindingCode code) {
  switch (code) {
    case TFindingCode::NoType:
      return "no-type";
    case TFindingCode::Control:
      return "control";
    case TFindingCode::UnknownSegment:
      return "unknown-segment";
    case TFindingCode::Order:
      return "order";
    case TFindingCode::Missing:
      return "missing";
    case TFindingCode::TooMany:
      return "too-many";
    case TFindingCode::Segnum:
      return "segnum";
    case TFindingCode::Psgnum:
      return "psgnum";
    case TFindingCode::Hlevel:
      return "hlevel";
    case TFindingCode::Docnum:
      return "docnum";
    case TFindingCode::Value:
      return "value";
    case TFindingCode::TooLong:
      return "too-long";
    case TFindingCode::Truncated:
      return "truncated";
  }
  // For values outside the switch.
  return "unknown";
}

// Docnum, Value, TooLong and Truncated findings are warnings; every other code is an error and
// counts in Errors.
TSeverity SeverityOf(TFindingCode code) {
  switch (code) {
    case TFindingCode::Docnum:
    case TFindingCode::Value:
    case TFindingCode::TooLong:
    case TFindingCode::Truncated:
      return TSeverity::Warning;
    default:
      return TSeverity::Error;
  }
}

std::string_view SeverityName(TSeverity severity) { return severity == TSeverity::Error ? "error" : "warning"; }

TCheckResult CheckDocument(const TIDoc& doc, const TIDocTypes& types, const TCheckWords& words,
                           const TIDocProgressEvent& onProgress) {
  return TChecker(doc, types, words, onProgress).Run();
}

int32_t DocumentPartEnd(int32_t first, int32_t count, const std::function<bool(int32_t)>& controlAt,
                        int32_t partRecords) {
  // A part holds at least one record and runs on to the next control record, so an IDoc never
  // spans two parts. Example: first 0, partRecords 1000, count 2500, the next control record at
  // 1003: the part ends at 1003.
  int32_t end = first + std::max(partRecords, 1);
  if (end >= count) return count;
  while (end < count && !controlAt(end)) ++end;
  return end;
}

TIDocProgressEvent UnitsOf(const TIDocProgressEvent& onProgress) {
  if (!onProgress) return {};
  // Drops the announcements of a total (step below 0), so the one total set for the whole work
  // stays.
  return [onProgress](int64_t step, int64_t total) {
    if (step >= 0) onProgress(step, total);
  };
}

TCheckResult CheckDocumentInParts(int32_t count, const std::function<bool(int32_t)>& controlAt,
                                  const TDocumentPart& part, const TIDocTypes& types, const TCheckWords& words,
                                  const TIDocProgressEvent& onProgress, int32_t partRecords) {
  // One run of units for the whole work: each record is built, then checked.
  if (onProgress) onProgress(-1, int64_t{count} * 2);
  const TIDocProgressEvent units = UnitsOf(onProgress);
  TCheckResult result;
  for (int32_t first = 0; first < count;) {
    const int32_t end = DocumentPartEnd(first, count, controlAt, partRecords);
    TCheckResult found;
    {
      const std::unique_ptr<TIDoc> doc = part(first, end - first, units);
      // A part that is missing or holds the wrong number of records is a fault of the caller's
      // part function, not of the document.
      if (!doc || doc->Count() != end - first) throw std::logic_error("a part of the document was not built whole");
      // If a later part does not start at a control record, the results so far are dropped and the
      // whole document is built and checked at once.
      if (first > 0 && !IsControlRecord(doc->Records(0))) {
        // The parts were not cut at control records: the whole at once.
        return CheckDocument(*part(0, count, units), types, words, units);
      }
      // base `first` numbers the findings in the whole document. Only the last part can be cut
      // short at the file's end.
      found = TChecker(*doc, types, words, units, first, end == count).Run();
    }
    result.Errors += found.Errors;
    result.Warnings += found.Warnings;
    // Each part starts at a control record, so its IDocs are complete and are appended as they
    // are.
    for (TIDocFindings& idoc : found.IDocs) result.IDocs.push_back(std::move(idoc));
    first = end;
  }
  return result;
}

}  // namespace varnel
