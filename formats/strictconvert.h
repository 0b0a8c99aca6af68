#pragma once
// Code page conversion for the format readers, which must not turn a
// character into '?' without a word. Internal to formats/.
#include <algorithm>
#include <memory>
#include <string>
#include <string_view>

#include "codepage.h"

namespace varnel::formats_detail {

inline bool IsAscii(std::string_view text) {
  for (const char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// Converts between code pages and tells when a character had no place in the
// target (the converter writes '?' for it).
class TStrictConverter {
 public:
  TStrictConverter(uint32_t from, uint32_t to) : same_(from == to) {
    if (same_) return;
    converter_ = std::make_unique<platform::CodePageConverter>(from, to);
    std::string probe;
    static constexpr std::string_view kAscii =
        " !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~";
    converter_->Convert(kAscii, probe);
    asciiSame_ = probe == kAscii;
  }
  // The text in the target code page; false when a character was lost.
  bool Convert(std::string_view text, std::string_view& result) {
    if (same_ || (asciiSame_ && IsAscii(text))) {
      result = text;
      return true;
    }
    out_.clear();
    converter_->Convert(text, out_);
    result = out_;
    return std::count(out_.begin(), out_.end(), '?') == std::count(text.begin(), text.end(), '?');
  }
  [[nodiscard]] bool Same() const { return same_; }

 private:
  bool same_;
  bool asciiSame_ = false;
  std::unique_ptr<platform::CodePageConverter> converter_;
  std::string out_;
};

}  // namespace varnel::formats_detail
