#pragma once
// Output helpers of varnel-cli: a buffered writer that escapes JSON strings as
// it goes (the output of a large file never exists as a whole), and the
// decoding of model text (internal code page) to UTF-8.
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "codepage.h"

namespace varnel::cli {

// Writes to a C stream through a large buffer. Failed writes are remembered
// and reported by Finish, so a full disk is never reported as success.
class TOutput {
 public:
  explicit TOutput(std::FILE* stream);
  // Output that goes to `sink`, which returns false when it cannot write.
  explicit TOutput(std::function<bool(std::string_view)> sink);
  ~TOutput();
  TOutput(const TOutput&) = delete;
  TOutput& operator=(const TOutput&) = delete;

  void Raw(std::string_view text) {
    buffer_.append(text);
    if (buffer_.size() >= kFlushAt) Flush();
  }
  void Raw(char c) {
    buffer_.push_back(c);
    if (buffer_.size() >= kFlushAt) Flush();
  }
  // `utf8` as a quoted JSON string.
  void JsonString(std::string_view utf8);
  void Integer(int64_t value);
  void Bool(bool value) { Raw(value ? std::string_view("true") : std::string_view("false")); }

  // Writes what is buffered; false when any write failed.
  [[nodiscard]] bool Finish();

 private:
  static constexpr size_t kFlushAt = 1 << 20;
  void Flush();
  std::function<bool(std::string_view)> sink_;

  std::FILE* stream_;
  std::string buffer_;
  bool failed_ = false;
};

// A message as one line: line breaks (the parse error puts its cause after a
// CR) become ": ".
[[nodiscard]] std::string OneLine(std::string_view message);

// Appends `utf8` as a quoted JSON string to `out`.
void AppendJsonString(std::string& out, std::string_view utf8);

// `bytes` with every byte sequence that is not UTF-8 replaced by U+FFFD; for
// file names, which the system gives as bytes.
[[nodiscard]] std::string SanitizeUtf8(std::string_view bytes);

// Decodes text held in a code page (the model's internal one) to UTF-8. Text
// made only of bytes that the code page maps to themselves (ASCII in all but
// the EBCDIC pages) is passed through untouched; zero bytes are kept.
class TTextDecoder {
 public:
  explicit TTextDecoder(uint32_t codePage);

  // The UTF-8 form of `text`; valid until the next call.
  [[nodiscard]] std::string_view Decode(std::string_view text);

 private:
  [[nodiscard]] bool PassesThrough(std::string_view text) const;

  bool asciiIsIdentity_ = false;
  platform::CodePageConverter converter_;
  std::string result_;
};

}  // namespace varnel::cli
