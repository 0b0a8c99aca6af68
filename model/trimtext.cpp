// Values without their blank fill: run over every value read, shown or
// searched, so a fuzzing build leaves them out of its coverage feedback too
// (see fuzz/coverage_ignore.txt).
#include <cstdint>
#include <cstring>

#include "sapdef.h"

namespace varnel {

namespace {
// `text` without the trailing bytes that `trimmed` takes, eight at a time
// while `allTrimmed` says that all eight of them are such bytes.
template <class Word, class Byte>
std::string_view TrimRightBy(std::string_view text, Word allTrimmed, Byte trimmed) {
  size_t n = text.size();
  while (n >= 8) {
    uint64_t word;
    std::memcpy(&word, text.data() + n - 8, 8);
    if (!allTrimmed(word)) break;
    n -= 8;
  }
  while (n > 0 && trimmed(static_cast<unsigned char>(text[n - 1]))) --n;
  return text.substr(0, n);
}
}  // namespace

std::string_view TrimRightControl(std::string_view text) {
  // A value cut from a padded field ends in as many blanks as the field is long.
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  return TrimRightBy(
      text,
      // A byte above 0x20 has its high bit set, or sets it when 0x5F is added
      // to its low seven bits (which carries into no other byte).
      [](uint64_t word) { return ((((word & (kOnes * 0x7F)) + kOnes * 0x5F) | word) & (kOnes * 0x80)) == 0; },
      IsBlankOrControl);
}

std::string_view TrimRightBlanks(std::string_view text) {
  // A padded record ends in hundreds of blanks.
  constexpr uint64_t kEightBlanks = 0x2020202020202020ULL;
  return TrimRightBy(
      text, [](uint64_t word) { return word == kEightBlanks; }, [](unsigned char c) { return c == ' '; });
}

std::string_view TrimControl(std::string_view text) {
  text = TrimRightControl(text);
  size_t i = 0;
  while (i < text.size() && IsBlankOrControl(static_cast<unsigned char>(text[i]))) ++i;
  return text.substr(i);
}

}  // namespace varnel
