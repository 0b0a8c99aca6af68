// The walks over UTF-8 text that run over every byte of a file or a value:
// out of line, so that a fuzzing build can leave them out of its coverage
// feedback (see fuzz/coverage_ignore.txt).
#include "utf8text.h"

namespace varnel::utf8 {

size_t BytesOfChars(std::string_view s, size_t chars, size_t* found) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const size_t size = s.size();
  size_t i = 0;
  size_t continued = 0;  // bytes after the first of multi-byte sequences
  while (i - continued < chars && i < size) {
    const size_t end = i + std::min(size - i, chars - (i - continued));
    while (i < end) {
      if (p[i] < 0x80) {
        // Runs of ASCII eight bytes at a time. (`end` is never past `size`;
        // the compiler is told so for the eight bytes read.)
        if (end - i >= 8 && size - i >= 8) {
          uint64_t word;
          std::memcpy(&word, p + i, 8);
          if ((word & 0x8080808080808080ULL) == 0) {
            i += 8;
            continue;
          }
        }
        ++i;
      } else if (const size_t len = SequenceLength(p + i, size - i); len > 1) {
        i += len;
        continued += len - 1;
      } else {
        ++i;
      }
    }
  }
  if (found) *found = i - continued;
  return i;
}

bool IsAscii(std::string_view s) {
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

void Scan(std::string_view s, TScan& scan) {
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
