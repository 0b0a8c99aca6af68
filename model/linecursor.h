#pragma once
// Cuts a text into lines that end at CR, LF or CR LF; a break at the very end
// opens no further line. The breaks are found with memchr; where the next LF
// stands is kept, so a text whose lines end in CR alone is not searched to its
// end for every line.
#include <cstddef>
#include <cstring>
#include <string_view>

namespace varnel {

class TLineCursor {
 public:
  explicit TLineCursor(std::string_view text) : text_(text) { nextLf_ = Find('\n', 0, text_.size()); }

  // The next line, without its break, into `line`; false when none is left.
  bool Next(std::string_view& line) {
    const size_t size = text_.size();
    if (at_ >= size) return false;
    if (nextLf_ < at_) nextLf_ = Find('\n', at_, size);
    const size_t end = Find('\r', at_, nextLf_);
    line = text_.substr(at_, end - at_);
    at_ = end;
    if (at_ < size) at_ += (text_[at_] == '\r' && at_ + 1 < size && text_[at_ + 1] == '\n') ? 2 : 1;
    return true;
  }

 private:
  // Where `c` first stands in [from, to); `to` when it does not.
  [[nodiscard]] size_t Find(char c, size_t from, size_t to) const {
    if (from >= to) return to;
    const char* base = text_.data();
    const void* hit = std::memchr(base + from, c, to - from);
    return hit ? static_cast<size_t>(static_cast<const char*>(hit) - base) : to;
  }

  std::string_view text_;
  size_t at_ = 0;
  size_t nextLf_ = 0;
};

}  // namespace varnel
