/*
 * Indexes the differences between two documents for display and navigation. For each side, marks_
 * maps a record index to its mark (a kind plus the sorted indices of its changed fields), and
 * stops_ lists the places to step through, sorted by record and then field, with -1 standing for a
 * whole record. The constructor builds both from the differences; Mark and FieldDiffers read
 * marks_, and Step searches stops_.
 */
#include "diffmarks.h"

#include <algorithm>
#include <tuple>

namespace varnel {

namespace {

int32_t FieldIndexOf(const TIDoc& doc, int64_t record, const std::string& field) {
  if (record < 0 || record >= doc.Count()) return -1;
  return doc.Records(static_cast<int32_t>(record)).IndexOfField(field);
}

}  // namespace

TDiffMarks::TDiffMarks(const TIDoc& a, const TIDoc& b, std::vector<TDifference> differences)
    : differences_(std::move(differences)) {
  for (size_t i = 0; i < differences_.size(); ++i) {
    const TDifference& d = differences_[i];
    const auto note = [&](TDiffSide side, int64_t record, const TIDoc& doc) {
      if (record < 0) return;
      // The flag is true only for the first difference that reaches this record.
      auto [it, added] = marks_[Index(side)].try_emplace(record);
      TRecordMark& mark = it->second;
      std::vector<TDiffStop>& stops = stops_[Index(side)];
      // A removed or added record is marked as a whole: any field list is dropped.
      if (d.Kind != TDiffKind::Changed) {
        mark.Kind = d.Kind;
        mark.Fields.clear();
        // A record only one side has is one stop, however many fields it holds.
        if (added) stops.push_back({record, -1, i});
        return;
      }
      // A record whose mark is not Changed takes no field stops.
      if (mark.Kind != TDiffKind::Changed) return;
      const int32_t field = FieldIndexOf(doc, record, d.Field);
      // A field the record's definition lacks gives a whole-record stop, and only if this was the
      // record's first difference.
      if (field < 0) {
        if (added) stops.push_back({record, -1, i});
        return;
      }
      // A field already marked gives no second stop.
      if (std::find(mark.Fields.begin(), mark.Fields.end(), field) != mark.Fields.end()) return;
      mark.Fields.push_back(field);
      stops.push_back({record, field, i});
    };
    switch (d.Kind) {
      case TDiffKind::Changed:
        note(TDiffSide::A, d.RecordA, a);
        note(TDiffSide::B, d.RecordB, b);
        break;
      case TDiffKind::Removed:
        note(TDiffSide::A, d.RecordA, a);
        break;
      case TDiffKind::Added:
        note(TDiffSide::B, d.RecordB, b);
        break;
    }
  }
  for (size_t side = 0; side < 2; ++side) {
    // Fields are sorted so FieldDiffers can use a binary search.
    for (auto& [record, mark] : marks_[side]) std::sort(mark.Fields.begin(), mark.Fields.end());
    // Ordering by record then field puts a whole-record stop (field -1) before the field stops of
    // the same record.
    std::sort(stops_[side].begin(), stops_[side].end(), [](const TDiffStop& x, const TDiffStop& y) {
      return std::tie(x.Record, x.Field) < std::tie(y.Record, y.Field);
    });
  }
}

const TRecordMark* TDiffMarks::Mark(TDiffSide side, int64_t record) const {
  const auto& marks = marks_[Index(side)];
  const auto it = marks.find(record);
  return it == marks.end() ? nullptr : &it->second;
}

bool TDiffMarks::FieldDiffers(TDiffSide side, int64_t record, int32_t field) const {
  const TRecordMark* mark = Mark(side, record);
  if (!mark) return false;
  // A whole-record mark makes every field of the record differ.
  if (mark->Kind != TDiffKind::Changed) return true;
  return std::binary_search(mark->Fields.begin(), mark->Fields.end(), field);
}

const TDiffStop* TDiffMarks::Step(TDiffSide side, int64_t record, int32_t field, bool forward) const {
  const std::vector<TDiffStop>& stops = stops_[Index(side)];
  const auto place = std::make_tuple(record, field);
  // The first stop after the place: with stops (3,-1), (3,2), (5,0), going forward from (3,2)
  // gives (5,0), and going back gives (3,-1).
  const auto after = std::upper_bound(stops.begin(), stops.end(), place, [](const auto& p, const TDiffStop& s) {
    return p < std::make_tuple(s.Record, s.Field);
  });
  if (forward) return after == stops.end() ? nullptr : &*after;
  // Before: the last stop strictly before the place.
  auto before = std::lower_bound(stops.begin(), stops.end(), place, [](const TDiffStop& s, const auto& p) {
    return std::make_tuple(s.Record, s.Field) < p;
  });
  return before == stops.begin() ? nullptr : &*std::prev(before);
}

}  // namespace varnel
