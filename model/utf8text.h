#pragma once
// Character positions in UTF-8 text, for files and values whose code page is
// UTF-8: a character is one valid UTF-8 sequence or one byte that starts none
// (which the conversion turns into U+FFFD).
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace varnel::utf8 {

inline constexpr uint32_t CodePage = 65001;

// What a byte starts: the length of its sequence (1 for ASCII, 0 for a byte
// that starts none) and the range the second byte must lie in, which keeps
// out overlong forms, surrogates and values beyond U+10FFFF.
struct TLead {
  uint8_t length;
  uint8_t lo;
  uint8_t hi;
};
inline constexpr std::array<TLead, 256> kLeads = [] {
  std::array<TLead, 256> leads{};
  for (unsigned c = 0; c < 0x80; ++c) leads[c] = {1, 0, 0};
  for (unsigned c = 0xC2; c <= 0xDF; ++c) leads[c] = {2, 0x80, 0xBF};
  for (unsigned c = 0xE0; c <= 0xEF; ++c) leads[c] = {3, 0x80, 0xBF};
  leads[0xE0].lo = 0xA0;
  leads[0xED].hi = 0x9F;  // no surrogates
  for (unsigned c = 0xF0; c <= 0xF4; ++c) leads[c] = {4, 0x80, 0xBF};
  leads[0xF0].lo = 0x90;
  leads[0xF4].hi = 0x8F;
  return leads;
}();

// Length of the valid sequence at `p` (1 to 4), or 0 when the byte starts none.
[[nodiscard]] inline size_t SequenceLength(const unsigned char* p, size_t avail) {
  const TLead lead = kLeads[p[0]];
  if (lead.length <= 1) return lead.length;
  if (avail < lead.length || static_cast<uint8_t>(p[1] - lead.lo) > lead.hi - lead.lo) return 0;
  if (lead.length >= 3 && ((p[2] & 0xC0) != 0x80 || (lead.length == 4 && (p[3] & 0xC0) != 0x80))) return 0;
  return lead.length;
}

// Bytes taken by the first `chars` characters of `s` (all of `s` when it holds
// fewer); `found` receives the number of characters counted.
//
// Every byte is at most one character, so the next `chars - counted` bytes
// are walked without checking the count, and the count is the bytes walked
// less the bytes that continued a sequence. It runs over every record of a
// UTF-8 file and every value read from one.
[[nodiscard]] size_t BytesOfChars(std::string_view s, size_t chars, size_t* found = nullptr);

[[nodiscard]] inline size_t CountChars(std::string_view s) {
  size_t n = 0;
  (void)BytesOfChars(s, s.size(), &n);
  return n;
}

// Whether `s` holds no byte above 0x7F. Eight bytes at a time: it runs once
// over every record of a file (out of line, like the walks below).
[[nodiscard]] bool IsAscii(std::string_view s);

// The `count` characters from character `from` (both 0-based) of `s`.
[[nodiscard]] inline std::string_view Chars(std::string_view s, size_t from, size_t count) {
  const size_t start = BytesOfChars(s, from);
  const std::string_view rest = s.substr(start);
  return rest.substr(0, BytesOfChars(rest, count));
}

// Slices of one text taken in the order of their positions: each count goes
// on from where the slice before it ended instead of from the start of the
// text, so the fields of a record are cut in one walk over it.
class TCharCursor {
 public:
  explicit TCharCursor(std::string_view text) : text_(text) {}

  // As Chars(text, from, count).
  [[nodiscard]] std::string_view Chars(size_t from, size_t count) {
    if (from < chars_) {
      chars_ = 0;
      bytes_ = 0;
    }
    size_t found = 0;
    bytes_ += BytesOfChars(text_.substr(bytes_), from - chars_, &found);
    chars_ += found;
    const std::string_view rest = text_.substr(bytes_);
    const size_t bytes = BytesOfChars(rest, count, &found);
    bytes_ += bytes;
    chars_ += found;
    return rest.substr(0, bytes);
  }

 private:
  std::string_view text_;
  size_t chars_ = 0;  // characters before bytes_
  size_t bytes_ = 0;
};

// What the bytes hold: sequences of more than one byte, and bytes that start none.
struct TScan {
  bool MultiByte = false;
  bool Invalid = false;
};
void Scan(std::string_view s, TScan& scan);

}  // namespace varnel::utf8
