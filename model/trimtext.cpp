// Values without their blank fill: run over every value read, shown or
// searched, so a fuzzing build leaves them out of its coverage feedback too
// (see fuzz/coverage_ignore.txt).
#include <cstdint>
#include <cstring>

#include "sapdef.h"

namespace varnel {

std::string_view TrimRightControl(std::string_view text) {
  size_t n = text.size();
  // Eight bytes at a time while none of them is above the blank: a value
  // cut from a padded field ends in as many blanks as the field is long.
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  while (n >= 8) {
    uint64_t word;
    std::memcpy(&word, text.data() + n - 8, 8);
    // A byte above 0x20 has its high bit set, or sets it when 0x5F is added
    // to its low seven bits (which carries into no other byte).
    if ((((word & (kOnes * 0x7F)) + kOnes * 0x5F) | word) & (kOnes * 0x80)) break;
    n -= 8;
  }
  while (n > 0 && IsBlankOrControl(static_cast<unsigned char>(text[n - 1]))) --n;
  return text.substr(0, n);
}

std::string_view TrimRightBlanks(std::string_view text) {
  size_t n = text.size();
  // Eight blanks at a time: a padded record ends in hundreds of them.
  constexpr uint64_t kEightBlanks = 0x2020202020202020ULL;
  while (n >= 8) {
    uint64_t word;
    std::memcpy(&word, text.data() + n - 8, 8);
    if (word != kEightBlanks) break;
    n -= 8;
  }
  while (n > 0 && text[n - 1] == ' ') --n;
  return text.substr(0, n);
}

std::string_view TrimControl(std::string_view text) {
  text = TrimRightControl(text);
  size_t i = 0;
  while (i < text.size() && IsBlankOrControl(static_cast<unsigned char>(text[i]))) ++i;
  return text.substr(i);
}

}  // namespace varnel
