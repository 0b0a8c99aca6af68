#pragma once
// Conversion between Windows code page numbers and text, standing in for the
// system's multi-byte services. Backed by glibc iconv through a table from code
// page numbers to iconv names. Qt-free.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace varnel::platform {

// One code page that Varnel knows by number.
struct CodePageInfo {
  uint32_t Number;    // Windows code page identifier, e.g. 1252
  const char* Name;   // display name, e.g. "ANSI - Latin I"
  const char* Iconv;  // iconv name, e.g. "CP1252"
};

// Every code page of the table, in catalogue order (number 0 is never in it).
[[nodiscard]] std::span<const CodePageInfo> KnownCodePages();

// The code page that 0 stands for: 1252, since this platform has no ANSI code page.
[[nodiscard]] uint32_t AnsiCodePage();

// Resolves 0 to the ANSI code page and keeps the low 16 bits, as the reader does.
[[nodiscard]] uint32_t ResolveCodePage(uint32_t codePage);

// True when the table knows the page and iconv can open it.
[[nodiscard]] bool IsValidCodePage(uint32_t codePage);

// True for code pages whose characters may take more than one byte (UTF-8, UTF-7, DBCS).
[[nodiscard]] bool IsMultiByteCodePage(uint32_t codePage);

// Bytes in `codePage` to UTF-16. Stops at the first zero byte (what follows is
// lost). Bytes that Windows maps best-fit are mapped the same way; invalid
// sequences become U+FFFD. Returns empty text for an unknown code page.
[[nodiscard]] std::u16string MultiByteToWide(std::string_view text, uint32_t codePage);

// UTF-16 to bytes in `codePage`; characters without a mapping become '?', one per
// character. Returns empty text for an unknown code page.
[[nodiscard]] std::string WideToMultiByte(std::u16string_view text, uint32_t codePage);

// Converts text between two code pages as MultiByteToWide then WideToMultiByte
// would, but reuses its tables: meant for converting millions of records.
// Not thread-safe; one instance per reader or writer.
class CodePageConverter {
 public:
  CodePageConverter(uint32_t fromCodePage, uint32_t toCodePage);
  ~CodePageConverter();
  CodePageConverter(const CodePageConverter&) = delete;
  CodePageConverter& operator=(const CodePageConverter&) = delete;

  // Appends the converted text to `out`. Same result as the two-step conversion,
  // including the stop at a zero byte and empty text for an unknown page.
  void Convert(std::string_view text, std::string& out);

 private:
  struct Impl;
  Impl* impl_;
};

}  // namespace varnel::platform
