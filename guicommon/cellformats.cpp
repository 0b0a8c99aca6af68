/*
 * Converts between a value cell's text in a locale and the core's canonical number, date and time
 * strings. The cell forms derive from the locale's own formats. Numbers are read character by
 * character, while dates and times read back through CellDate and CellTime, which try the cell
 * form first and then the locale's forms.
 */
#include "cellformats.h"

#include <algorithm>
#include <cmath>

namespace varnel {

namespace {

// Works on a copy, so the caller's locale keeps its group separator.
QLocale WithoutGroups(QLocale locale) {
  locale.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
  return locale;
}

}  // namespace

// ---------------------------------------------------------------- forms

QString FourDigitYearFormat(QString format) {
  // Only the first "yy" widens, so "dd.MM.yy" becomes "dd.MM.yyyy"; a form that already has "yyyy"
  // stays as it is.
  if (format.contains(QLatin1String("yyyy"))) return format;
  const qsizetype pos = format.indexOf(QLatin1String("yy"));
  if (pos >= 0) format.replace(pos, 2, QLatin1String("yyyy"));
  return format;
}

QString TimeWithoutZone(const QString& format) {
  QString result;
  bool quoted = false;
  for (const QChar c : format) {
    // Quote marks are kept and only toggle the state, so a 't' inside quoted text survives.
    if (c == QLatin1Char('\'')) quoted = !quoted;
    if (!quoted && c == QLatin1Char('t')) continue;
    result += c;
  }
  // simplified() drops the gap the zone leaves: "HH:mm:ss t" becomes "HH:mm:ss".
  return result.simplified();
}

QString CellDateFormat(const QLocale& locale) { return FourDigitYearFormat(locale.dateFormat(QLocale::ShortFormat)); }

QString CellTimeFormat(const QLocale& locale) { return TimeWithoutZone(locale.timeFormat(QLocale::LongFormat)); }

// ---------------------------------------------------------------- numbers

std::optional<std::string> CanonicalNumber(const QString& text, const QLocale& locale) {
  QString t = text.trimmed();
  // Blank means no value, which is kept apart from nullopt, the result for bad text.
  if (t.isEmpty()) return std::string();
  bool negative = false;
  const QString minus = locale.negativeSign();
  if (t.startsWith(QLatin1Char('-')) || t.startsWith(minus)) {
    negative = true;
    t.remove(0, t.startsWith(QLatin1Char('-')) ? 1 : minus.size());
  } else if (t.endsWith(QLatin1Char('-'))) {
    // A trailing minus is checked only when there is no leading one: "12-" gives "-12".
    negative = true;
    t.chop(1);
  } else if (t.startsWith(QLatin1Char('+')) || t.startsWith(locale.positiveSign())) {
    t.remove(0, t.startsWith(QLatin1Char('+')) ? 1 : locale.positiveSign().size());
  }
  const QString point = locale.decimalPoint();
  const QString group = locale.groupSeparator();
  // A '.' counts as the decimal point where the locale has another one and
  // the text holds none of it.
  const bool dotIsPoint = point != QLatin1String(".") && !t.contains(point);
  std::string result = negative ? "-" : "";
  bool seenPoint = false;
  bool digits = false;
  // With ',' as point and '.' as group, "1.234,5" gives "1234.5", but "1.234" has no ',' and gives
  // "1.234".
  for (qsizetype i = 0; i < t.size(); ++i) {
    const QChar c = t.at(i);
    if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
      result += static_cast<char>(c.unicode());
      digits = true;
    } else if (!seenPoint && (t.mid(i, point.size()) == point || (dotIsPoint && c == QLatin1Char('.')))) {
      result += '.';
      seenPoint = true;
      if (c != QLatin1Char('.')) i += point.size() - 1;
    } else if (!seenPoint && !group.isEmpty() && t.mid(i, group.size()) == group) {
      // Group separators are skipped only before the point; one after it falls through and rejects
      // the text.
      i += group.size() - 1;
    } else {
      return std::nullopt;
    }
  }
  if (!digits) return std::nullopt;
  // A trailing point is dropped, so "12." gives "12".
  if (result.back() == '.') result.pop_back();
  return result;
}

QString NumberCellText(double value, const QLocale& locale) {
  if (value == 0.0) value = 0.0;  // no "-0"
  // Fifteen significant digits stay within a double's precision; very large or very small values
  // come out in exponent form.
  QString text = QString::number(value, 'g', 15);
  text.replace(QLatin1Char('.'), locale.decimalPoint());
  return text;
}

QString FormatNumber(const QString& text, int decimals, const QLocale& locale) {
  bool ok = false;
  if (decimals <= 0) {
    // Whole numbers beyond a double's precision keep every digit.
    const qlonglong whole = locale.toLongLong(text, &ok);
    if (ok) return QString::number(whole);
  }
  const double value = locale.toDouble(text, &ok);
  // Unreadable or infinite text comes back unchanged, so the cell still shows what it holds.
  if (!ok || !std::isfinite(value)) return text;
  // Negative decimals count as zero places.
  QString shown = WithoutGroups(locale).toString(value, 'f', std::max(0, decimals));
  // A value that rounds to zero shows without its sign.
  if (shown.startsWith(locale.negativeSign()) &&
      WithoutGroups(locale).toDouble(shown.mid(locale.negativeSign().size())) == 0.0) {
    shown.remove(0, locale.negativeSign().size());
  }
  return shown;
}

// ---------------------------------------------------------------- dates and times

QDate DateOfValue(TDateTime value) { return QDate(1899, 12, 30).addDays(static_cast<qint64>(std::floor(value))); }

QTime TimeOfValue(TDateTime value) {
  // floor keeps the fraction positive for negative values: -0.25 gives 0.75, that is 18:00.
  const double fraction = value - std::floor(value);
  auto msecs = static_cast<int>(std::llround(fraction * 86400000.0));
  // A fraction just under one can round up to a whole day, so it is held at the last millisecond.
  if (msecs >= 86400000) msecs = 86399999;
  return QTime::fromMSecsSinceStartOfDay(msecs);
}

QString DateCellText(const QDate& date, const QLocale& locale, const QString& format) {
  return locale.toString(date, format);
}

QString TimeCellText(const QTime& time, const QLocale& locale, const QString& format) {
  return locale.toString(time, format);
}

QDate CellDate(const QString& text, const QLocale& locale, const QString& format) {
  QDate date = locale.toDate(text, format);
  if (!date.isValid()) date = locale.toDate(text, QLocale::ShortFormat);
  return date;
}

QTime CellTime(const QString& text, const QLocale& locale, const QString& format) {
  QTime time = locale.toTime(text, format);
  if (!time.isValid()) time = locale.toTime(text, QLocale::ShortFormat);
  if (!time.isValid()) time = locale.toTime(text, QLocale::LongFormat);
  return time;
}

std::optional<std::string> CanonicalDate(const QString& text, const QLocale& locale, const QString& format) {
  if (text.isEmpty()) return std::string();
  const QDate date = CellDate(text, locale, format);
  if (!date.isValid()) return std::nullopt;
  // The result does not depend on the locale: a four-digit year and a zero-padded month and day.
  return date.toString(QStringLiteral("yyyyMMdd")).toStdString();
}

std::optional<std::string> CanonicalTime(const QString& text, const QLocale& locale, const QString& format) {
  if (text.isEmpty()) return std::string();
  const QTime time = CellTime(text, locale, format);
  if (!time.isValid()) return std::nullopt;
  // Milliseconds are dropped, so 09:05:07.500 gives "090507".
  return time.toString(QStringLiteral("HHmmss")).toStdString();
}

}  // namespace varnel
