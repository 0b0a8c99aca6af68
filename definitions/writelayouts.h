#pragma once
// Record layouts for writing a document whose records keep more text than
// their definitions describe: a definition may cover only the leading part of a
// segment (or be of an older, shorter version), and writing its fields alone
// would cut the rest of every such line. The rest is kept as one more field
// after the definition's own, without its trailing blanks.
#include <cstdint>
#include <map>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "sapdef.h"

namespace varnel {

class TWriteLayouts {
 public:
  // `countsCharacters`: texts are UTF-8 and lengths count characters.
  explicit TWriteLayouts(bool countsCharacters) : utf8_(countsCharacters) {}

  // Layout of a record read from `text` with `definition`: its fields at the
  // definition's offsets, then the rest of the text, if any.
  std::shared_ptr<const TRecordLayout> For(const TIDocRecord& definition, std::string_view text);
  // Layout of a record whose text is its fields' padded values one after the
  // other (as the writer joins them), then `restLength` characters of rest.
  std::shared_ptr<const TRecordLayout> Joined(const TIDocRecord& definition, int32_t restLength);

  // The text after the first `fieldsLength` characters of `text`, up to its
  // last character above the blank; its length in characters in `length`.
  [[nodiscard]] std::string_view Rest(std::string_view text, int32_t fieldsLength, int32_t& length) const;

 private:
  std::shared_ptr<const TRecordLayout> WithRest(std::shared_ptr<const TRecordLayout>& base,
                                                const TIDocRecord& definition, int32_t restLength, bool joined);

  bool utf8_;
  std::unordered_map<const TIDocRecord*, std::shared_ptr<const TRecordLayout>> bases_;
  std::unordered_map<const TIDocRecord*, std::shared_ptr<const TRecordLayout>> joinedBases_;
  std::map<std::tuple<const TIDocRecord*, int32_t, bool>, std::shared_ptr<const TRecordLayout>> extended_;
};

}  // namespace varnel
