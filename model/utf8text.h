#pragma once
// Character positions in UTF-8 text, for files and values whose code page is
// UTF-8: a character is one valid UTF-8 sequence or one byte that starts none
// (which the conversion turns into U+FFFD).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace varnel::utf8 {

inline constexpr uint32_t CodePage = 65001;

// Length of the valid sequence at `p` (1 to 4), or 0 when the byte starts none.
[[nodiscard]] inline size_t SequenceLength(const unsigned char* p, size_t avail) {
  const unsigned char c = p[0];
  if (c < 0x80) return 1;
  size_t n;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (avail < n) return 0;
  if (p[1] < lo || p[1] > hi) return 0;
  for (size_t i = 2; i < n; ++i)
    if ((p[i] & 0xC0) != 0x80) return 0;
  return n;
}

// Bytes taken by the first `chars` characters of `s` (all of `s` when it holds
// fewer); `found` receives the number of characters counted.
[[nodiscard]] inline size_t BytesOfChars(std::string_view s, size_t chars, size_t* found = nullptr) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const size_t size = s.size();
  size_t i = 0;
  size_t n = 0;
  while (n < chars && i < size) {
    if (p[i] < 0x80) {
      // Runs of ASCII eight bytes at a time.
      if (chars - n >= 8 && size - i >= 8) {
        uint64_t word;
        std::memcpy(&word, p + i, 8);
        if ((word & 0x8080808080808080ULL) == 0) {
          i += 8;
          n += 8;
          continue;
        }
      }
      ++i;
    } else {
      const size_t len = SequenceLength(p + i, size - i);
      i += len == 0 ? 1 : len;
    }
    ++n;
  }
  if (found) *found = n;
  return i;
}

[[nodiscard]] inline size_t CountChars(std::string_view s) {
  size_t n = 0;
  (void)BytesOfChars(s, s.size(), &n);
  return n;
}

// Eight bytes at a time: it runs once over every record of a file.
[[nodiscard]] inline bool IsAscii(std::string_view s) {
  const char* p = s.data();
  size_t n = s.size();
  uint64_t any = 0;
  for (; n >= 8; p += 8, n -= 8) {
    uint64_t word;
    std::memcpy(&word, p, 8);
    any |= word;
  }
  for (; n > 0; ++p, --n) any |= static_cast<unsigned char>(*p);
  return (any & 0x8080808080808080ULL) == 0;
}

// The `count` characters from character `from` (both 0-based) of `s`.
[[nodiscard]] inline std::string_view Chars(std::string_view s, size_t from, size_t count) {
  const size_t start = BytesOfChars(s, from);
  const std::string_view rest = s.substr(start);
  return rest.substr(0, BytesOfChars(rest, count));
}

// What the bytes hold: sequences of more than one byte, and bytes that start none.
struct TScan {
  bool MultiByte = false;
  bool Invalid = false;
};
inline void Scan(std::string_view s, TScan& scan) {
  if (IsAscii(s)) return;
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  for (size_t i = 0; i < s.size();) {
    if (p[i] < 0x80) {
      ++i;
      continue;
    }
    const size_t len = SequenceLength(p + i, s.size() - i);
    if (len == 0) {
      scan.Invalid = true;
      ++i;
    } else {
      scan.MultiByte = true;
      i += len;
    }
  }
}

}  // namespace varnel::utf8
