#pragma once
// Where the differences of two documents lie, record by record on each side:
// what a view marks (a changed field, a segment only one side has) and the
// places it steps through in order. Qt-free.
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "idocdiff.h"
#include "sapdef.h"

namespace varnel {

enum class TDiffSide : uint8_t { A = 0, B = 1 };

// A record that differs: Changed with the fields (indexes in the record) that
// differ, or Added (only B has it) / Removed (only A has it) as a whole.
struct TRecordMark {
  TDiffKind Kind = TDiffKind::Changed;
  std::vector<int32_t> Fields;  // ascending
};

// A place to step to: a field of a record, or the record itself (Field -1);
// Difference is the first difference reported there.
struct TDiffStop {
  int64_t Record = 0;
  int32_t Field = -1;
  size_t Difference = 0;
};

class TDiffMarks {
 public:
  TDiffMarks() = default;
  // The marks of `differences`, as DiffDocuments reported them for `a` and
  // `b` (whose records name the fields).
  TDiffMarks(const TIDoc& a, const TIDoc& b, std::vector<TDifference> differences);

  [[nodiscard]] const std::vector<TDifference>& Differences() const { return differences_; }
  // The mark of `record` on `side`; null when it holds no difference.
  [[nodiscard]] const TRecordMark* Mark(TDiffSide side, int64_t record) const;
  // Whether field `field` of `record` on `side` differs (all fields of a
  // record only that side has do).
  [[nodiscard]] bool FieldDiffers(TDiffSide side, int64_t record, int32_t field) const;
  // The stops of `side` in record order, a record before its fields.
  [[nodiscard]] const std::vector<TDiffStop>& Stops(TDiffSide side) const { return stops_[Index(side)]; }
  // The first stop after (forward) or before the place (record, field) of
  // `side`; field -1 is the record itself, record -1 the place before all.
  // Null when there is none.
  [[nodiscard]] const TDiffStop* Step(TDiffSide side, int64_t record, int32_t field, bool forward) const;

 private:
  static size_t Index(TDiffSide side) { return static_cast<size_t>(side); }
  std::vector<TDifference> differences_;
  std::unordered_map<int64_t, TRecordMark> marks_[2];
  std::vector<TDiffStop> stops_[2];
};

}  // namespace varnel
