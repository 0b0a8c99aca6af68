/*
 * Builds and caches the record layouts used to write records whose text runs past the fields of
 * their definition. For gives the definition's own layout, cached per definition address in
 * bases_, and Joined gives a copy whose fields are packed one after another from offset 1, cached
 * in joinedBases_. Either way WithRest appends one unnamed text field for the rest of the line,
 * with each result cached in extended_ by definition, rest length and kind. Rest measures that
 * rest after trailing control characters are cut, in bytes or, for UTF-8 texts, in characters.
 */
#include "writelayouts.h"

#include <algorithm>
#include <tuple>

#include "utf8text.h"

namespace varnel {

std::string_view TWriteLayouts::Rest(std::string_view text, int32_t fieldsLength, int32_t& length) const {
  length = 0;
  const std::string_view trimmed = TrimRightControl(text);
  // A negative fields length skips nothing rather than wrapping to a huge unsigned value.
  const size_t skip = fieldsLength > 0 ? static_cast<size_t>(fieldsLength) : 0;
  if (!utf8_) {
    if (trimmed.size() <= skip) return {};
    length = static_cast<int32_t>(trimmed.size() - skip);
    return trimmed.substr(skip);
  }
  // Here the skip counts characters, so it is turned into a byte offset before the text is cut.
  const size_t start = utf8::BytesOfChars(trimmed, skip);
  if (start >= trimmed.size()) return {};
  const std::string_view rest = trimmed.substr(start);
  length = static_cast<int32_t>(utf8::CountChars(rest));
  return rest;
}

std::shared_ptr<const TRecordLayout> TWriteLayouts::For(const TIDocRecord& definition, std::string_view text) {
  // The reference points into the map, so assigning to it fills the cache for later calls with the
  // same definition object.
  std::shared_ptr<const TRecordLayout>& base = bases_[&definition];
  if (!base) base = TRecordLayout::FromDefinition(definition);
  int32_t restLength = 0;
  (void)Rest(text, base->TotalLength, restLength);
  return WithRest(base, definition, restLength, false);
}

std::shared_ptr<const TRecordLayout> TWriteLayouts::Joined(const TIDocRecord& definition, int32_t restLength) {
  std::shared_ptr<const TRecordLayout>& base = joinedBases_[&definition];
  if (!base) {
    // The layout is copied so that repacking it leaves the cached layout of the definition
    // untouched.
    auto layout = std::make_shared<TRecordLayout>(*TRecordLayout::FromDefinition(definition));
    int32_t next = 1;
    // Offsets run from 1 and negative lengths count as zero: lengths 3 and 5 give offsets 1 and 4,
    // next ends at 9 and TotalLength at 8.
    for (TFieldLayout& field : layout->Fields) {
      field.Offset = next;
      next += std::max(field.Length, 0);
    }
    layout->TotalLength = next - 1;
    layout->Contiguous = true;
    base = std::move(layout);
  }
  return WithRest(base, definition, restLength, true);
}

std::shared_ptr<const TRecordLayout> TWriteLayouts::WithRest(std::shared_ptr<const TRecordLayout>& base,
                                                             const TIDocRecord& definition, int32_t restLength,
                                                             bool joined) {
  // With no rest the base is returned as is and nothing more is cached.
  if (restLength <= 0) return base;
  // The joined flag is part of the key because the two bases for one definition differ in offsets
  // and total length.
  std::shared_ptr<const TRecordLayout>& layout = extended_[std::make_tuple(&definition, restLength, joined)];
  if (!layout) {
    auto extended = std::make_shared<TRecordLayout>(*base);
    // The rest field starts right after the base: a base of total length 8 with a rest of 4 gives
    // offset 9 and a new total of 12.
    extended->Fields.push_back(TFieldLayout{"", base->TotalLength + 1, restLength, 0, fkText});
    extended->TotalLength += restLength;
    layout = std::move(extended);
  }
  return layout;
}

}  // namespace varnel
