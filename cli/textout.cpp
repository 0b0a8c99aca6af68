/*
 * Implements the buffered writer, JSON string escaping, one-line messages, UTF-8 repair and
 * code-page decoding. TOutput gathers text in one buffer, sends it to its stream or sink whenever
 * the buffer reaches kFlushAt, and keeps any write failure until Finish reports it. TTextDecoder
 * converts text to UTF-8 and runs SanitizeUtf8 over the result.
 */
#include "textout.h"

#include <charconv>

#include "utf8text.h"

namespace varnel::cli {

namespace {

// Control bytes, the quote and the backslash are escaped. Bytes 0x80 and above pass unchanged, so
// UTF-8 sequences reach the output as they are.
bool NeedsEscape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

void AppendEscaped(std::string& out, unsigned char c) {
  static constexpr char kHex[] = "0123456789abcdef";
  switch (c) {
    case '"':
      out += "\\\"";
      break;
    case '\\':
      out += "\\\\";
      break;
    case '\n':
      out += "\\n";
      break;
    case '\r':
      out += "\\r";
      break;
    case '\t':
      out += "\\t";
      break;
    case '\b':
      out += "\\b";
      break;
    case '\f':
      out += "\\f";
      break;
    default:
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 15];
  }
}

}  // namespace

std::string OneLine(std::string_view message) {
  std::string line;
  for (size_t i = 0; i < message.size(); ++i) {
    const char c = message[i];
    // A run of CR and LF bytes of any length becomes a single ": ", so "a\r\nb" gives "a: b". A
    // leading break makes the line start with ": ".
    if (c == '\r' || c == '\n') {
      while (i + 1 < message.size() && (message[i + 1] == '\r' || message[i + 1] == '\n')) ++i;
      line += ": ";
    } else {
      line += c;
    }
  }
  return line;
}

void AppendJsonString(std::string& out, std::string_view utf8) {
  out += '"';
  size_t start = 0;
  for (size_t i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    // Unescaped bytes are not copied one by one: each run between two escaped bytes is appended in
    // a single call.
    if (!NeedsEscape(c)) continue;
    out.append(utf8.substr(start, i - start));
    AppendEscaped(out, c);
    start = i + 1;
  }
  out.append(utf8.substr(start));
  out += '"';
}

std::string SanitizeUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    const size_t length = utf8::SequenceLength(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    // A byte that starts no valid sequence is replaced on its own and the scan resumes at the next
    // byte, so two bad bytes give two replacement characters.
    if (length == 0) {
      out += "\xEF\xBF\xBD";
      bytes.remove_prefix(1);
    } else {
      out.append(bytes.substr(0, length));
      bytes.remove_prefix(length);
    }
  }
  return out;
}

// The extra 64 KiB lets an append that carries the buffer less than that far past kFlushAt fit
// without a reallocation before the flush.
TOutput::TOutput(std::FILE* stream) : stream_(stream) { buffer_.reserve(kFlushAt + (1 << 16)); }

TOutput::TOutput(std::function<bool(std::string_view)> sink) : sink_(std::move(sink)), stream_(nullptr) {
  buffer_.reserve(kFlushAt + (1 << 16));
}

TOutput::~TOutput() { Flush(); }

void TOutput::JsonString(std::string_view utf8) {
  AppendJsonString(buffer_, utf8);
  if (buffer_.size() >= kFlushAt) Flush();
}

void TOutput::Integer(int64_t value) {
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  Raw(std::string_view(digits, static_cast<size_t>(result.ptr - digits)));
}

void TOutput::Flush() {
  if (buffer_.empty()) return;
  if (sink_) {
    // A failure is only recorded. The buffer is still cleared, so later output keeps flowing and
    // Finish returns false.
    if (!sink_(buffer_)) failed_ = true;
  } else if (std::fwrite(buffer_.data(), 1, buffer_.size(), stream_) != buffer_.size()) {
    failed_ = true;
  }
  buffer_.clear();
}

bool TOutput::Finish() {
  Flush();
  if (stream_ && (std::fflush(stream_) != 0 || std::ferror(stream_))) failed_ = true;
  return !failed_;
}

TTextDecoder::TTextDecoder(uint32_t codePage) : converter_(platform::ResolveCodePage(codePage), 65001) {
  std::string ascii;
  // Byte zero is left out of the probe because the conversion stops at a zero byte.
  for (int c = 1; c < 0x80; ++c) ascii += static_cast<char>(c);
  std::string converted;
  converter_.Convert(ascii, converted);
  asciiIsIdentity_ = converted == ascii;
}

bool TTextDecoder::PassesThrough(std::string_view text) const {
  if (!asciiIsIdentity_) return false;
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

std::string_view TTextDecoder::Decode(std::string_view text) {
  // The view returned here points into the caller's text, not into result_.
  if (PassesThrough(text)) return text;
  // The conversion stops at a zero byte; convert the pieces between them.
  std::string converted;
  size_t start = 0;
  while (true) {
    const size_t zero = text.find('\0', start);
    // For "ab\0c" the pieces "ab" and "c" are converted and a zero byte is put back between them.
    // A trailing zero gives an empty last piece.
    converter_.Convert(text.substr(start, zero == std::string_view::npos ? std::string_view::npos : zero - start),
                       converted);
    if (zero == std::string_view::npos) break;
    converted += '\0';
    start = zero + 1;
  }
  // Any bytes in the converter's output that are not UTF-8 become U+FFFD here.
  result_ = SanitizeUtf8(converted);
  return result_;
}

}  // namespace varnel::cli
