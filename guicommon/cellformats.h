#pragma once
// The forms in which the tree's value cells show numbers, dates and times in the
// user's locale, and the canonical values of the core that they stand for:
// number text ("-12.5"), dates as yyyymmdd, times as hhmmss. The tree, its
// editors and the save all convert through these, so what a cell shows is what
// a save writes.
#include <QDate>
#include <QLocale>
#include <QString>
#include <QTime>

#include <optional>
#include <string>

#include "sapdef.h"

namespace varnel {

// --- forms
// The locale's short date form with a two-digit year widened to four digits,
// so that a date shown (and later saved) never loses its century.
[[nodiscard]] QString FourDigitYearFormat(QString format);
// A time form without its time zone part (quoted text is kept).
[[nodiscard]] QString TimeWithoutZone(const QString& format);
// The tree's date and time forms in `locale`: its short date form with a
// four-digit year, its long time form (with seconds) without zone.
[[nodiscard]] QString CellDateFormat(const QLocale& locale);
[[nodiscard]] QString CellTimeFormat(const QLocale& locale);

// --- numbers
// A number typed in the locale's form (group separators, the locale's or a
// '.' decimal point, a minus before or after the digits) as an optional '-',
// digits and an optional '.' with digits; nullopt when it is no number. An
// empty or blank text gives an empty result (no value).
[[nodiscard]] std::optional<std::string> CanonicalNumber(const QString& text, const QLocale& locale);
// The number in the cells' form: general format, at most 15 significant
// digits, the locale's decimal separator, no group separators, no "-0".
[[nodiscard]] QString NumberCellText(double value, const QLocale& locale);
// `text` (a cell's number) shown with `decimals` places; a whole number keeps
// every digit, a text that is no number stays as it is.
[[nodiscard]] QString FormatNumber(const QString& text, int decimals, const QLocale& locale);

// --- dates and times
// The date and time of day of a core date-time value.
[[nodiscard]] QDate DateOfValue(TDateTime value);
[[nodiscard]] QTime TimeOfValue(TDateTime value);
// A date or time as a cell shows it in `format`.
[[nodiscard]] QString DateCellText(const QDate& date, const QLocale& locale, const QString& format);
[[nodiscard]] QString TimeCellText(const QTime& time, const QLocale& locale, const QString& format);
// A cell's date text read back: in `format`, else in the locale's short form.
// An invalid date when it is neither.
[[nodiscard]] QDate CellDate(const QString& text, const QLocale& locale, const QString& format);
// A cell's time text read back: in `format`, else the locale's short or long
// form. An invalid time when it is none of them.
[[nodiscard]] QTime CellTime(const QString& text, const QLocale& locale, const QString& format);
// The same as the core's canonical values: "yyyymmdd" / "hhmmss"; an empty
// text gives an empty result (no value), a text that is no date or time nullopt.
[[nodiscard]] std::optional<std::string> CanonicalDate(const QString& text, const QLocale& locale,
                                                       const QString& format);
[[nodiscard]] std::optional<std::string> CanonicalTime(const QString& text, const QLocale& locale,
                                                       const QString& format);

}  // namespace varnel
