/*
 * Keeps field values in an ordered map keyed by (record << 32) | field, so each record's values
 * form one contiguous key range. Set replaces or removes a single entry, and CopyRecord clears the
 * target record's range and then refills it from the source record.
 */
#include "fieldedits.h"

#include <vector>

namespace varnel {

std::optional<std::string> TFieldEdits::Set(uint32_t record, uint32_t field, std::optional<std::string> value) {
  const uint64_t key = Key(record, field);
  std::optional<std::string> before;
  const auto it = values_.find(key);
  if (it != values_.end()) {
    // The old value is moved out before it is overwritten or erased.
    before = std::move(it->second);
    if (value) {
      it->second = std::move(*value);
    } else {
      values_.erase(it);
    }
  } else if (value) {
    values_.emplace(key, std::move(*value));
  }
  return before;
}

void TFieldEdits::CopyRecord(uint32_t from, uint32_t to) {
  // When both records are the same, the erase below would lose the values, so nothing is done.
  if (from == to) return;
  auto end = values_.lower_bound(Key(to, 0));
  const auto first = end;
  while (end != values_.end() && (end->first >> 32) == to) ++end;
  values_.erase(first, end);
  std::vector<std::pair<uint32_t, std::string>> copies;
  ForRecord(from, [&copies](uint32_t field, const std::string& value) { copies.emplace_back(field, value); });
  for (auto& [field, value] : copies) values_.emplace(Key(to, field), std::move(value));
}

}  // namespace varnel
