#pragma once
// Fields of a read document picked by text, as `varnel-cli set`, `extract`
// and `diff --key` take them: an assignment SEGMENT[FIELD=VALUE].FIELD=VALUE
// and a condition SEGMENT.FIELD=VALUE. SEGMENT is EDI_DC40 (the control
// record), a segment type (E1EDKA1) or a definition name (E2EDKA1003 or
// E2EDKA1); the filters in brackets pick instances. Values are given in UTF-8
// and checked against the field (length, kind, code page) before anything
// changes. Qt-free.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fieldchange.h"
#include "sapdef.h"

namespace varnel {

struct TFieldFilter {
  std::string Field;
  std::string Value;  // UTF-8, as given
};

// SEGMENT[FIELD=VALUE]... .FIELD=VALUE as parsed; names upper case.
struct TFieldSelector {
  std::string Text;  // as the user wrote it, for messages
  std::string Segment;
  std::vector<TFieldFilter> Filters;
  std::string Field;
  std::string Value;  // UTF-8, as given
};

// Parse the two forms; throw EVarnelError naming `text` and what is wrong.
// A condition may carry filters too (E1EDKA1[PARVW=AG].PARTN=4711).
[[nodiscard]] TFieldSelector ParseAssignment(std::string_view text);
[[nodiscard]] TFieldSelector ParseCondition(std::string_view text);

// The segment type a record name stands for: E2EDKA1003 and E2EDKA1 give
// E1EDKA1, Z2ABC001 gives Z1ABC, /RB04/YP3_E1EDK01_XML001 (a namespaced
// definition) /RB04/YP3_E1EDK01_XML; a control record's name gives EDI_DC40;
// other names are their own type.
[[nodiscard]] std::string SegmentTypeName(std::string_view recordName, bool isControlRecord);
// Whether `segment` (EDI_DC40, a segment type, a definition name with or
// without version) names records called `recordName`.
[[nodiscard]] bool SegmentMatches(std::string_view segment, std::string_view recordName, bool isControlRecord);

// `text` as a canonical number (-12.5: sign first, no leading zeros, no
// trailing fraction zeros) when it is one (blanks around, SAP's trailing
// minus and leading zeros allowed); false and `out` untouched otherwise.
[[nodiscard]] bool CanonicalNumber(std::string_view text, std::string& out);
// The value of a field of `kind` as analysts get it: numbers canonical,
// anything else (and numbers that are no numbers) as read, trimmed.
[[nodiscard]] std::string_view CanonicalValue(TIDocFieldKind kind, std::string_view value, std::string& scratch);

// The first record of each IDoc of `doc`: a control record starts one;
// records before the first control record form one of their own.
[[nodiscard]] std::vector<int32_t> IDocStarts(const TIDoc& doc);

// Picks records and fields of one document by selectors. Lookups are kept per
// record name, so a document of millions of records is walked quickly.
class TFieldMatcher {
 public:
  // `codePage`: the document's code pages; values given in UTF-8 are turned
  // into the internal one (a character it lacks makes them fit nothing).
  explicit TFieldMatcher(const TCodePage& codePage);
  ~TFieldMatcher();
  TFieldMatcher(const TFieldMatcher&) = delete;
  TFieldMatcher& operator=(const TFieldMatcher&) = delete;

  // Whether `record` is an instance `selector` picks: its segment and every filter.
  [[nodiscard]] bool Picks(const TFieldSelector& selector, const TIDocRecord& record);
  // The index of `name` in `record`, -1 when it has no such field.
  [[nodiscard]] int32_t FieldIndex(const TIDocRecord& record, std::string_view name);
  // Whether the field's value equals `utf8` (trimmed; numbers by value).
  [[nodiscard]] bool ValueEquals(const TIDocRecord& record, int32_t field, std::string_view utf8);
  // Whether records [first, end) of `doc` meet every condition (each met by
  // some record of the range).
  [[nodiscard]] bool Meets(const TIDoc& doc, int32_t first, int32_t end, const std::vector<TFieldSelector>& conditions);
  // `utf8` in the internal code page; false when a character has no place
  // in the internal or the IDoc code page.
  [[nodiscard]] bool ToInternal(std::string_view utf8, std::string& out) const;

 private:
  struct Impl;
  Impl* impl_;
};

// Works out the changes of assignments record by record, for documents read
// in full and for records that pass by as a file is read. Throws
// EVarnelError as PlanChanges does.
class TFieldAssigner {
 public:
  // The selectors must outlive the assigner.
  TFieldAssigner(const std::vector<TFieldSelector>& assignments, const std::vector<TFieldSelector>& conditions,
                 bool clearDocnum, const TCodePage& codePage);
  ~TFieldAssigner();
  TFieldAssigner(const TFieldAssigner&) = delete;
  TFieldAssigner& operator=(const TFieldAssigner&) = delete;
  // An IDoc begins: no condition is met yet.
  void BeginIDoc();
  // Appends the changes of `record` (at `index` in its document) and notes
  // the conditions it meets; the changes count only if the IDoc meets them all.
  void Record(const TIDocRecord& record, int32_t index, std::vector<TFieldChange>& changes);
  [[nodiscard]] bool IDocMeets() const;

 private:
  const std::vector<TFieldSelector>& assignments_;
  const std::vector<TFieldSelector>& conditions_;
  bool clearDocnum_;
  std::unique_ptr<TFieldMatcher> matcher_;
  bool utf8_;  // values count characters of UTF-8 text
  std::vector<std::string> internal_;
  std::vector<bool> met_;
};

// The changes that `assignments` make in the IDocs of `doc` that meet every
// condition, in record order; with `clearDocnum` every DOCNUM of control and
// data records is blanked too. Throws EVarnelError naming the assignment, the
// record (from 1) and the field for a value that does not fit the field
// (too long, not of its kind, a character the code page lacks) or a field
// the picked segment does not have. `onProgress` hears a run of doc.Count()
// units, one for each record; it may stop the planning (ECancelled).
[[nodiscard]] std::vector<TFieldChange> PlanChanges(const TIDoc& doc, const std::vector<TFieldSelector>& assignments,
                                                    const std::vector<TFieldSelector>& conditions, bool clearDocnum,
                                                    const TIDocProgressEvent& onProgress = {});
// Sets the values; only the changed fields' positions differ when written.
void ApplyChanges(TIDoc& doc, const std::vector<TFieldChange>& changes);

}  // namespace varnel
