#pragma once
// Setting fields of a large file one IDoc at a time: the file is read
// record by record and written as it goes, each record as it was read but
// for the fields set. Only one IDoc is held. Qt-free.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fieldselect.h"

namespace varnel {

struct TBulkSetResult {
  int64_t Fields = 0;  // fields set
  int64_t IDocs = 0;   // IDocs with a field set
  // False when the file's leading bytes were not what was written before its
  // first record: the output is then wrong and the caller writes it another way.
  bool Exact = true;
};

// Reads the flat file `inPath` against `set` and hands its bytes to `write`,
// with the changes of `assignments` in the IDocs that meet every condition
// (and DOCNUM blanked with `clearDocnum`). Each record keeps its bytes and
// line end but for the positions of its set fields. Throws EVarnelError for
// a value that does not fit (see PlanChanges) and as the reader throws;
// `write` returning false stops nothing but is remembered by the caller.
[[nodiscard]] TBulkSetResult SetFieldsStreamed(TIDoc& set, const std::string& inPath,
                                               const std::vector<TFieldSelector>& assignments,
                                               const std::vector<TFieldSelector>& conditions, bool clearDocnum,
                                               const std::function<void(std::string_view)>& write,
                                               std::unique_ptr<TIDoc>& doc);

}  // namespace varnel
