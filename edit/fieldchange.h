#pragma once
// One new value of a field, as bulk changes and the edited document take it.
#include <cstdint>
#include <string>

namespace varnel {

// Record is the record's place in its document (from 0), Field the field's
// index in the record, Value the text in the internal code page: the form the
// file holds, or the canonical form of the field's kind (numbers "-12.5",
// dates yyyymmdd, times hhmmss), which the edited document writes in the form
// of the value read. Empty: no value.
struct TFieldChange {
  int32_t Record = 0;
  int32_t Field = 0;
  std::string Value;
};

}  // namespace varnel
