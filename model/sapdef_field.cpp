// Fields: value text, typed views and typed setters.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "sapdef.h"
#include "utf8text.h"

namespace varnel {

// Number format shared by the parsing and writing code below: ParseDecimal accepts only this
// decimal separator, and SetAsFloat writes it.
const TFormatSettings IDocFormatSettings{'.', 0};

namespace {

// 24 * 60 * 60 * 1000 milliseconds, the unit that the time fraction of a TDateTime is scaled by.
constexpr int64_t kMSecsPerDay = 86400000;
// Days from 30 December 1899 back to 1 January 1970.
constexpr int64_t kUnixDateDelta = 25569;

// Days since 1 January 1970 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Treats January and February as months 13 and 14 of the year before, so that a leap day falls
  // at the end of the counted year.
  y -= m <= 2;
  // Splits the year into 400-year eras, each 146097 days long; for negative years the division is
  // floored.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  // Day of the year counted from 1 March. The (153 * m + 2) / 5 term gives the month lengths 31,
  // 30, 31, 30, 31, … without a table.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // The shifted epoch constant makes the count 0 at 1 January 1970, as DaysFromCivil(1970, 1, 1)
  // gives.
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int& year, int& month, int& day) {
  // The inverse of DaysFromCivil, using the same March-based eras: CivilFromDays(0) gives 1970, 1,
  // 1.
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  // Year of the era; the three corrections skip the leap days every 4, 100 and 400 years, so that
  // the last day of a leap year does not roll over.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  year = static_cast<int>(y + (m <= 2));
  month = static_cast<int>(m);
  day = static_cast<int>(d);
}

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// A whole number as the date and time parts are read: leading blanks, an
// optional sign and digits, nothing after; anything else counts as 0.
int PartToInt(std::string_view s) {
  // Examples: "12" gives 12, " -7" gives -7, "12a" gives 0, and a part of only blanks gives 0.
  size_t i = 0;
  while (i < s.size() && IsBlankOrControl(static_cast<unsigned char>(s[i]))) ++i;
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
  // A sign with no digits after it counts as 0, like an empty part.
  if (i >= s.size()) return 0;
  int v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return 0;
    v = v * 10 + (s[i] - '0');
  }
  return neg ? -v : v;
}

// A part that starts past the end is empty, and substr shortens a part that runs past the end. A
// short value therefore yields zeros instead of an out-of-range error.
std::string_view Part(std::string_view s, size_t from, size_t count) {
  if (from >= s.size()) return {};
  return s.substr(from, count);
}

// Reads a decimal number: optional sign, digits with at most one ".", an
// optional exponent. False for anything else.
bool ParseDecimal(std::string_view s, double& result) {
  // The text is first checked by hand so that strtod never accepts anything broader. "1.5e3", "1."
  // and ".5" pass; "1e", "1,5" and "" fail.
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  size_t digits = 0;
  bool dot = false;
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (c >= '0' && c <= '9') {
      ++digits;
    } else if (c == IDocFormatSettings.DecimalSeparator && !dot) {
      dot = true;
    } else {
      break;
    }
  }
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t expDigits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++expDigits;
    if (expDigits == 0) return false;
  }
  if (i != s.size()) return false;
  // strtod needs a terminating null, which a string_view does not promise, so the text is copied
  // first.
  std::string copy(s);
  char* end = nullptr;
  result = std::strtod(copy.c_str(), &end);
  return end == copy.c_str() + copy.size();
}

}  // namespace

bool TryEncodeDate(int year, int month, int day, TDateTime& result) {
  static constexpr int kDays[2][12] = {{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
                                       {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31}};
  // Years 1 to 9999 only. The table rejects day 31 of 30-day months and day 29 of February outside
  // leap years.
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return false;
  if (day > kDays[IsLeap(year) ? 1 : 0][month - 1]) return false;
  // For example, 1970, 1, 1 gives 0 days, plus the delta, which makes 25569.0.
  result = static_cast<double>(DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) +
                               kUnixDateDelta);
  return true;
}

bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& result) {
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || msec < 0 || msec > 999)
    return false;
  // A time is only the fraction of a day. 12:00:00.000 gives 43200000 / 86400000 = 0.5.
  result = static_cast<double>(((hour * 60 + minute) * 60 + second) * 1000 + msec) / kMSecsPerDay;
  return true;
}

void DecodeDate(TDateTime value, int& year, int& month, int& day) {
  // Non-finite values and values outside this range give 0, 0, 0. SetAsDate then writes
  // "00000000".
  if (!std::isfinite(value) || value < -700000.0 || value > 3000000.0) {
    year = month = day = 0;
    return;
  }
  // trunc drops the time of day toward zero before the day count is converted.
  CivilFromDays(static_cast<int64_t>(std::trunc(value)) - kUnixDateDelta, year, month, day);
}

void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& msec) {
  // Only the distance from the whole day counts, so a negative value reads its fraction as a
  // positive time.
  double frac = std::isfinite(value) ? std::fabs(value - std::trunc(value)) : 0.0;
  int64_t ms = std::llround(frac * kMSecsPerDay);
  // A fraction that rounds up to a whole day would give hour 24, so it is held at 23:59:59.999.
  if (ms >= kMSecsPerDay) ms = kMSecsPerDay - 1;
  msec = static_cast<int>(ms % 1000);
  ms /= 1000;
  second = static_cast<int>(ms % 60);
  ms /= 60;
  minute = static_cast<int>(ms % 60);
  hour = static_cast<int>(ms / 60);
}

namespace fieldtext {

TDateTime AsDate(std::string_view padded) {
  std::string_view t = TrimControl(padded);
  // The all-zero date is checked on the trimmed text. The parts below are read from the untrimmed
  // text at fixed offsets (year 0–3, month 4–5, day 6–7).
  if (t.empty() || t == "00000000") return NullDateTime;
  TDateTime result;
  if (!TryEncodeDate(PartToInt(Part(padded, 0, 4)), PartToInt(Part(padded, 4, 2)), PartToInt(Part(padded, 6, 2)),
                     result))
    return NullDateTime;
  return result;
}

TDateTime AsTime(std::string_view padded) {
  // Reads hhmmss from offsets 0, 2 and 4. For example, "123045" gives 12:30:45, and blank seconds
  // read as 0.
  if (TrimControl(padded).empty()) return NullDateTime;
  TDateTime result;
  if (!TryEncodeTime(PartToInt(Part(padded, 0, 2)), PartToInt(Part(padded, 2, 2)), PartToInt(Part(padded, 4, 2)), 0,
                     result))
    return NullDateTime;
  return result;
}

double AsFloat(std::string_view fieldName, std::string_view padded) {
  std::string_view t = TrimControl(padded);
  if (t.empty()) return 0.0;
  double v = 0.0;
  // SAP writes negative numbers with the minus after the digits.
  if (t.size() > 1 && t.back() == '-' && t.front() != '-' && t.front() != '+' &&
      ParseDecimal(TrimControl(t.substr(0, t.size() - 1)), v)) {
    // For example, "12.50-" gives -12.5. A text with a sign at both ends falls through to the
    // normal parse, which rejects it.
    return -v;
  }
  if (!ParseDecimal(t, v)) {
    Raise(msg::FieldConversion, fieldName, "'" + std::string(t) + "' is not a valid floating point value");
  }
  return v;
}

int64_t AsInteger(std::string_view fieldName, std::string_view padded) {
  // Examples: "7.9" gives 7 and "-7.9" gives -7; "1e30" parses as a double and gives the int64
  // maximum.
  double v = std::trunc(AsFloat(fieldName, padded));
  // Values beyond the 64-bit range saturate instead of overflowing.
  if (!(v > -9.2e18)) return std::numeric_limits<int64_t>::min();
  if (!(v < 9.2e18)) return std::numeric_limits<int64_t>::max();
  return static_cast<int64_t>(v);
}

bool IsValid(TIDocFieldKind kind, std::string_view padded) {
  const std::string_view t = TrimControl(padded);
  // A blank value is valid for every kind. For dates, "00000000" is also valid, although AsDate
  // reads it as NullDateTime.
  if (t.empty()) return true;
  switch (kind) {
    case fkInteger:
    case fkDecimal: {
      double v = 0.0;
      if (ParseDecimal(t, v)) return true;
      return t.size() > 1 && t.back() == '-' && t.front() != '-' && t.front() != '+' &&
             ParseDecimal(TrimControl(t.substr(0, t.size() - 1)), v);
    }
    case fkDate:
      return t == "00000000" || AsDate(padded) != NullDateTime;
    case fkTime:
      return AsTime(padded) != NullDateTime;
    default:
      return true;
  }
}

// Formats `number` (the digits typed, with "." as the point) in the layout of `read`, the value as
// it stood. It returns false when the result is longer than `length`; `out` is filled either way.
bool FormatNumberLike(std::string_view read, std::string_view number, int32_t length, int32_t decimals,
                      std::string& out) {
  out.clear();
  if (number.empty()) return true;
  // The number typed: sign, whole digits without leading zeros, fraction digits.
  const bool negative = number.front() == '-';
  if (negative) number.remove_prefix(1);
  const size_t point = number.find('.');
  std::string_view whole = number.substr(0, point);
  const std::string_view fraction = point == std::string_view::npos ? std::string_view() : number.substr(point + 1);
  while (whole.size() > 1 && whole.front() == '0') whole.remove_prefix(1);
  if (whole.empty()) whole = "0";
  // Zero in any spelling, such as "-0.00", is written without a sign.
  const bool isZero = whole == "0" && fraction.find_first_not_of('0') == std::string_view::npos;

  // The layout of the value read: where it stands, its sign, zero fill, decimals.
  const std::string_view right = TrimRightControl(read);
  const std::string_view core = TrimControl(read);
  // Count of leading blanks in the read value, used at the end to keep a right-aligned value's
  // right edge.
  const size_t lead = right.size() - core.size();
  std::string_view digits = core;
  const bool trailingMinus = !digits.empty() && digits.back() == '-' && digits.size() > 1;
  if (trailingMinus) digits.remove_suffix(1);
  if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) digits.remove_prefix(1);
  const size_t readPoint = digits.find('.');
  const std::string_view readWhole = digits.substr(0, readPoint);
  const bool readHasPoint = readPoint != std::string_view::npos;
  const size_t readDecimals = readHasPoint ? digits.size() - readPoint - 1 : 0;

  size_t places = fraction.size();
  size_t wholeWidth = whole.size();
  bool signAfter = trailingMinus;
  if (core.empty()) {
    // No layout to follow: zero-filled to the field's width, as the typed setters write.
    places = std::max(places, static_cast<size_t>(std::max(decimals, 0)));
    // Example: blank read, number "3.5", length 8, decimals 3. This gives places 3, room 8 - 4 =
    // 4, and text "0003.500".
    const int64_t room = int64_t{length} - (negative && !isZero ? 1 : 0) - (places > 0 ? int64_t(places) + 1 : 0);
    wholeWidth = std::max<size_t>(whole.size(), static_cast<size_t>(std::max<int64_t>(room, 0)));
  } else {
    // A read value with more decimals keeps them, so "1.250" typed over with "2" becomes "2.000".
    if (readHasPoint) places = std::max(places, readDecimals);
    // A zero-filled value keeps its length, the sign counted.
    if (readWhole.size() > 1 && readWhole.front() == '0') {
      // Example: read "0012", number "7". The room is 4, so the result is "0007".
      const int64_t room =
          int64_t(core.size()) - (negative && !isZero ? 1 : 0) - (places > 0 ? int64_t(places) + 1 : 0);
      wholeWidth = std::max<size_t>(whole.size(), static_cast<size_t>(std::max<int64_t>(room, 0)));
    }
  }
  std::string text;
  if (negative && !isZero && !signAfter) text += '-';
  // Example: read "   5", number "-12". The text is "-12", and one blank in front makes it end in
  // column 4, like the "5" did.
  text.append(wholeWidth - whole.size(), '0');
  text.append(whole);
  if (places > 0) {
    text += '.';
    text.append(fraction);
    text.append(places - fraction.size(), '0');
  }
  if (negative && !isZero && signAfter) text += '-';
  // A value that stood right-aligned ends where it ended.
  if (lead > 0 && core.size() + lead >= text.size()) out.assign(core.size() + lead - text.size(), ' ');
  out += text;
  // A negative length allows nothing but an empty result.
  return out.size() <= static_cast<size_t>(std::max(length, 0));
}

}  // namespace fieldtext

// The name is stored without trailing control characters.
TIDocField::TIDocField(std::string_view name, int32_t length, TIDocFieldKind kind, int32_t decimals)
    : length_(length), decimals_(decimals), kind_(kind), name_(TrimRightControl(name)) {}

void TIDocField::SetValue(std::string_view text) {
  // With UTF-8 on, the length limit counts characters, not bytes. ASCII text skips the count.
  const size_t size = utf8_ && !utf8::IsAscii(text) ? utf8::CountChars(text) : text.size();
  if (size > static_cast<size_t>(length_ > 0 ? length_ : 0)) Raise(msg::FieldTooLong, name_, text);
  // Trailing fill is not stored; PaddedValue adds it back up to the field's length.
  value_ = TrimRightControl(text);
}

std::string TIDocField::PaddedValue() const {
  std::string out = value_;
  const size_t size = utf8_ && !utf8::IsAscii(out) ? utf8::CountChars(out) : out.size();
  if (length_ > 0 && size < static_cast<size_t>(length_)) out.append(static_cast<size_t>(length_) - size, ' ');
  return out;
}

namespace {
// A date or a time is read from the first eight bytes of the padded value:
// the value with no more of its blank fill than reaches them, not the fill
// to the field's whole width.
constexpr size_t kDateTimeBytes = 8;
// The value itself when it holds eight bytes, else a copy on the stack with
// its fill; it is read where it stands, not copied to the heap first.
class TPaddedHead {
 public:
  // The view points into `value` when no copy is needed, so the string must outlive this object.
  TPaddedHead(const std::string& value, int32_t length, bool utf8) : view_(value) {
    if (value.size() >= kDateTimeBytes) return;
    size_t n = value.size();
    std::memcpy(head_, value.data(), n);
    const size_t size = utf8 && !utf8::IsAscii(value) ? utf8::CountChars(value) : n;
    if (length > 0 && size < static_cast<size_t>(length)) {
      // The fill never exceeds the field's length. For example, value "1230" with length 6 becomes
      // "1230  ", which AsTime reads as 12:30:00.
      const size_t fill = std::min(static_cast<size_t>(length) - size, kDateTimeBytes - n);
      std::memset(head_ + n, ' ', fill);
      n += fill;
    }
    view_ = {head_, n};
  }
  // Copying is removed because the view may point at this object's own head_ buffer.
  TPaddedHead(const TPaddedHead&) = delete;
  TPaddedHead& operator=(const TPaddedHead&) = delete;
  [[nodiscard]] std::string_view View() const { return view_; }

 private:
  char head_[kDateTimeBytes] = {};
  std::string_view view_;
};
}  // namespace

TDateTime TIDocField::AsDate() const { return fieldtext::AsDate(TPaddedHead(value_, length_, utf8_).View()); }
TDateTime TIDocField::AsTime() const { return fieldtext::AsTime(TPaddedHead(value_, length_, utf8_).View()); }
// Numbers are read trimmed, so the blank fill is left off.
double TIDocField::AsFloat() const { return fieldtext::AsFloat(name_, value_); }
int64_t TIDocField::AsInteger() const { return fieldtext::AsInteger(name_, value_); }

void TIDocField::SetAsDate(TDateTime value) {
  int y, m, d;
  DecodeDate(value, y, m, d);
  char buf[32];
  // Always eight digits, yyyymmdd.
  std::snprintf(buf, sizeof buf, "%04d%02d%02d", y, m, d);
  SetValue(buf);
}

void TIDocField::SetAsTime(TDateTime value) {
  int h, n, s, ms;
  DecodeTime(value, h, n, s, ms);
  char buf[32];
  // Six digits, hhmmss; the milliseconds from DecodeTime are not written.
  std::snprintf(buf, sizeof buf, "%02d%02d%02d", h, n, s);
  SetValue(buf);
}

void TIDocField::SetAsFloat(double value) {
  const int signReserve = value < 0 ? 1 : 0;
  const int places = decimals_ > 0 ? decimals_ : 0;
  // Digits left for the whole part after the decimals, the point and a minus sign. For example,
  // length 7, decimals 2 and value -3.456 give 3.
  int intDigits = decimals_ > 0 ? length_ - decimals_ - 1 - signReserve : length_ - signReserve;
  if (intDigits < 0) intDigits = 0;
  // Digits of the magnitude rounded half away from zero to `places` decimals.
  char buf[400];
  double mag = std::fabs(value);
  // Infinity and NaN have no digits to write, so they go to Raise as too long.
  if (!std::isfinite(mag)) {
    Raise(msg::FieldTooLong, name_, std::to_string(value));
  }
  // 400 bytes hold the largest finite double's whole digits plus at most 60 decimals.
  std::snprintf(buf, sizeof buf, "%.*f", places > 60 ? 60 : places, mag);
  std::string digits(buf);
  std::string intPart = digits.substr(0, digits.find('.'));
  std::string fracPart = places > 0 ? digits.substr(digits.find('.') + 1) : std::string();
  // With no room for whole digits, 0.5 in length 3 with decimals 2 is written as ".50". A value
  // too wide for the field is left to SetValue's length check.
  if (intPart == "0" && intDigits == 0) intPart.clear();
  if (static_cast<int>(intPart.size()) < intDigits)
    intPart.insert(0, static_cast<size_t>(intDigits) - intPart.size(), '0');
  std::string text;
  if (value < 0) text += '-';
  text += intPart;
  if (places > 0) {
    text += IDocFormatSettings.DecimalSeparator;
    text += fracPart;
  }
  SetValue(text);
}

void TIDocField::SetAsInteger(int64_t value) {
  // The magnitude is taken in uint64_t, so the minimum int64 does not overflow when negated.
  std::string digits = std::to_string(value < 0 ? -(value + 1) + uint64_t{1} : static_cast<uint64_t>(value));
  // Zero-filled to the field's width; for example, 42 in length 4 becomes "0042".
  if (length_ > 0 && static_cast<int32_t>(digits.size()) < length_)
    digits.insert(0, static_cast<size_t>(length_) - digits.size(), '0');
  if (value < 0) digits.insert(0, 1, '-');
  SetValue(digits.substr(0, length_ > 0 ? static_cast<size_t>(length_) : 0));
}

void TIDocField::Assign(const TPersistent& source) {
  // A source that is not a TIDocField leaves this field unchanged.
  const auto* src = dynamic_cast<const TIDocField*>(&source);
  if (src == nullptr) return;
  SetName(src->name_);
  // The UTF-8 flag and the length are set before SetValue, so the copied value is measured the way
  // the source counted it and against the new length.
  utf8_ = utf8_ || src->utf8_;
  offset_ = src->offset_;
  length_ = src->length_;
  SetValue(src->PaddedValue());
  decimals_ = src->decimals_;
  description_ = src->description_;
  kind_ = src->kind_;
}

}  // namespace varnel
