#pragma once
// Values given to fields of a document's records, kept apart from the records
// as read: by the record's serial (a number that stays with a record while
// others are put in or taken out) and the field's number in its record.
// Values are held as the edited document takes them, in UTF-8: numbers
// canonical ("-12.5"), dates yyyymmdd, times hhmmss, other kinds as text; an
// empty value is a field emptied. Qt-free; the window's tree shows them.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>

namespace varnel {

class TFieldEdits {
 public:
  [[nodiscard]] bool empty() const { return values_.empty(); }
  [[nodiscard]] size_t size() const { return values_.size(); }

  // The value given to the field; null when it holds the value read.
  [[nodiscard]] const std::string* Find(uint32_t record, uint32_t field) const {
    const auto it = values_.find(Key(record, field));
    return it == values_.end() ? nullptr : &it->second;
  }
  // Gives the field `value`, or with nullopt the value read again; returns
  // what it held before (nullopt: the value read).
  std::optional<std::string> Set(uint32_t record, uint32_t field, std::optional<std::string> value);

  // Calls `visit(field, value)` for the record's values, in field order.
  template <typename Visit>
  void ForRecord(uint32_t record, Visit&& visit) const {
    for (auto it = values_.lower_bound(Key(record, 0)); it != values_.end() && (it->first >> 32) == record; ++it)
      visit(static_cast<uint32_t>(it->first), it->second);
  }
  // Gives record `to` the values of record `from` (a copy of it), and no others.
  void CopyRecord(uint32_t from, uint32_t to);

 private:
  static uint64_t Key(uint32_t record, uint32_t field) { return (uint64_t{record} << 32) | field; }
  // Ordered, so that a record's values are one range.
  std::map<uint64_t, std::string> values_;
};

}  // namespace varnel
