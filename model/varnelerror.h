#pragma once
// The one exception class of the system, and the helper that fills the
// system's message patterns ("Field %s contents too long: [%s]") verbatim.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace varnel {

class EVarnelError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Fills %s and %d placeholders of `pattern` with `args`, in order; "%%" is a
// percent sign. Missing arguments leave the placeholder empty.
[[nodiscard]] std::string FormatPattern(std::string_view pattern, const std::vector<std::string>& args);

namespace detail {
inline std::string ToArg(std::string_view s) { return std::string(s); }
inline std::string ToArg(const char* s) { return std::string(s); }
inline std::string ToArg(const std::string& s) { return s; }
template <typename T>
requires std::is_integral_v<T> std::string ToArg(T v) { return std::to_string(v); }
}  // namespace detail

template <typename... A>
[[nodiscard]] std::string Format(std::string_view pattern, const A&... args) {
  return FormatPattern(pattern, std::vector<std::string>{detail::ToArg(args)...});
}

// Throws EVarnelError with the filled pattern.
template <typename... A>
[[noreturn]] void Raise(std::string_view pattern, const A&... args) {
  throw EVarnelError(Format(pattern, args...));
}

// The message patterns, as the user sees them.
namespace msg {
inline constexpr std::string_view FieldTooLong = "Field %s contents too long: [%s]";
inline constexpr std::string_view FieldConversion = "Field %s %s";
inline constexpr std::string_view FieldNotFound = "Field %s->%s not found";
inline constexpr std::string_view SegmentNotFound = "Segment %s not found";
inline constexpr std::string_view ParsingError = "Parsing Error. File %s line %s (%d)\r%s";
}  // namespace msg

}  // namespace varnel
