#pragma once
// A file's text as its CR LF lines, and lines joined back: the tests change
// or move whole records of a real file this way.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace varnel::test {

using TLines = std::vector<std::string>;

inline TLines CrLfLines(const std::string& text) {
  TLines lines;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find("\r\n", at);
    lines.push_back(text.substr(at, end - at));
    at = end == std::string::npos ? text.size() : end + 2;
  }
  return lines;
}

// Lines [first, end), each ended by CR LF.
inline std::string JoinCrLf(const TLines& lines, size_t first = 0, size_t end = SIZE_MAX) {
  std::string text;
  for (size_t i = first; i < std::min(end, lines.size()); ++i) text += lines[i] + "\r\n";
  return text;
}

}  // namespace varnel::test
