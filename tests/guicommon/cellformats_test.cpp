// The cells' number, date and time forms and the canonical values they stand
// for, in locales whose separators and date orders differ.
#include <gtest/gtest.h>

#include <QDate>
#include <QLocale>
#include <QTime>

#include <optional>
#include <string>

#include "cellformats.h"

namespace varnel {
namespace {

const QLocale kGerman(QLocale::German, QLocale::Germany);
const QLocale kEnglish(QLocale::English, QLocale::UnitedStates);
const QLocale kFrench(QLocale::French, QLocale::France);

std::string Shown(const std::optional<std::string>& value) { return value ? *value : "<none>"; }

TEST(CellFormats, TypedNumbersBecomeCanonical) {
  struct Case {
    const char* name;
    const QLocale& locale;
    QString text;
    const char* canonical;  // "<none>": no number
  };
  // Worked case: German "1.234,5" drops the group dot and turns the comma into a point, giving
  // "1234.5". English "1.234,5" fails because a group sign follows the decimal point. "007.50"
  // keeps its zeros, so the text is normalised rather than reparsed as a double.
  const Case cases[] = {
      {"locale's decimal comma", kGerman, QStringLiteral("7,25"), "7.25"},
      {"groups and comma", kGerman, QStringLiteral("1.234,5"), "1234.5"},
      {"dot without the locale's comma is a point", kGerman, QStringLiteral("1.234"), "1.234"},
      {"english groups", kEnglish, QStringLiteral("1,234.5"), "1234.5"},
      {"minus before", kGerman, QStringLiteral("-3,25"), "-3.25"},
      {"minus after", kGerman, QStringLiteral("3,25-"), "-3.25"},
      {"plus", kEnglish, QStringLiteral("+7"), "7"},
      {"blanks around", kEnglish, QStringLiteral("  42 "), "42"},
      {"point without decimals", kGerman, QStringLiteral("12,"), "12"},
      {"leading zeros kept", kEnglish, QStringLiteral("007.50"), "007.50"},
      {"empty is no value", kGerman, QString(), ""},
      {"blank is no value", kGerman, QStringLiteral("   "), ""},
      {"letters", kGerman, QStringLiteral("12a"), "<none>"},
      {"two points", kGerman, QStringLiteral("1,2,3"), "<none>"},
      {"group after the point", kEnglish, QStringLiteral("1.234,5"), "<none>"},
      {"sign only", kEnglish, QStringLiteral("-"), "<none>"},
      {"point only", kGerman, QStringLiteral(","), "<none>"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Shown(CanonicalNumber(c.text, c.locale)), c.canonical) << c.name;
  }
}

TEST(CellFormats, NumbersShownInACellReadBackToTheirValue) {
  // -0.0, 0.1 + 0.2 (not exactly 0.3) and a fifteen-digit whole number test the sign, the rounding
  // to fifteen significant digits and large magnitudes. EXPECT_DOUBLE_EQ allows a few units in the
  // last place, so the shown "0.3" still reads back equal to 0.1 + 0.2.
  const double values[] = {0.0, -0.0, 1.0, -3.25, 1234.5, 0.1 + 0.2, -987654.125, 123456789012345.0};
  for (const QLocale& locale : {kGerman, kEnglish, kFrench}) {
    for (const double value : values) {
      const QString text = NumberCellText(value, locale);
      const std::optional<std::string> canonical = CanonicalNumber(text, locale);
      ASSERT_TRUE(canonical) << text.toStdString() << " in " << locale.name().toStdString();
      // The canonical string always uses a point, so it parses the same whatever locale the cell
      // text was shown in.
      EXPECT_DOUBLE_EQ(std::stod(*canonical), value) << text.toStdString();
    }
  }
  // No "-0", no groups, at most 15 significant digits.
  EXPECT_EQ(NumberCellText(-0.0, kGerman), QStringLiteral("0"));
  EXPECT_EQ(NumberCellText(1234.5, kGerman), QStringLiteral("1234,5"));
  EXPECT_EQ(NumberCellText(0.1 + 0.2, kEnglish), QStringLiteral("0.3"));
}

TEST(CellFormats, NumbersAreShownWithTheFieldsDecimals) {
  struct Case {
    const char* name;
    QString text;
    int decimals;
    QString shown;
  };
  // Every case is read with the German locale and rounded to the given places, for example "2,345"
  // to one place gives "2,3". The eighteen-digit case has more digits than a double holds, so the
  // whole digits must pass through unchanged. Text that is no number comes back as typed.
  const Case cases[] = {
      {"padded to the places", QStringLiteral("7,25"), 3, QStringLiteral("7,250")},
      {"rounded", QStringLiteral("2,345"), 1, QStringLiteral("2,3")},
      {"rounds to zero without sign", QStringLiteral("-0,0001"), 2, QStringLiteral("0,00")},
      {"negative kept", QStringLiteral("-3,25"), 2, QStringLiteral("-3,25")},
      {"whole number keeps every digit", QStringLiteral("123456789012345678"), 0, QStringLiteral("123456789012345678")},
      {"no groups in the result", QStringLiteral("1.234,5"), 1, QStringLiteral("1234,5")},
      {"no number stays", QStringLiteral("12AB"), 2, QStringLiteral("12AB")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatNumber(c.text, c.decimals, kGerman), c.shown) << c.name;
  }
}

TEST(CellFormats, DateAndTimeFormsKeepTheCenturyAndDropTheZone) {
  // Only a two-digit "yy" widens to "yyyy". A form without any year is left alone. TimeWithoutZone
  // removes the zone letter and its blank but keeps quoted text and AP.
  EXPECT_EQ(FourDigitYearFormat(QStringLiteral("M/d/yy")), QStringLiteral("M/d/yyyy"));
  EXPECT_EQ(FourDigitYearFormat(QStringLiteral("dd.MM.yyyy")), QStringLiteral("dd.MM.yyyy"));
  EXPECT_EQ(FourDigitYearFormat(QStringLiteral("dd.MM.")), QStringLiteral("dd.MM."));
  EXPECT_EQ(TimeWithoutZone(QStringLiteral("HH:mm:ss t")), QStringLiteral("HH:mm:ss"));
  EXPECT_EQ(TimeWithoutZone(QStringLiteral("h:mm:ss 'at' t AP")), QStringLiteral("h:mm:ss 'at' AP"));
  // The forms a cell uses must hold the full year and the seconds and no zone letter, so that
  // showing and reading back loses nothing.
  for (const QLocale& locale : {kGerman, kEnglish, kFrench}) {
    EXPECT_TRUE(CellDateFormat(locale).contains(QLatin1String("yyyy"))) << locale.name().toStdString();
    EXPECT_TRUE(CellTimeFormat(locale).contains(QLatin1String("ss"))) << locale.name().toStdString();
    EXPECT_FALSE(CellTimeFormat(locale).contains(QLatin1Char('t'))) << locale.name().toStdString();
  }
}

TEST(CellFormats, DatesShownInACellReadBackToTheirValue) {
  // The dates lie on both sides of a century turn and include a leap day, so only a four-digit
  // year makes each of them come back unchanged.
  const QDate dates[] = {QDate(1999, 12, 31), QDate(2000, 1, 1), QDate(2024, 2, 29), QDate(1905, 6, 7),
                         QDate(2099, 11, 30)};
  for (const QLocale& locale : {kGerman, kEnglish, kFrench}) {
    const QString format = CellDateFormat(locale);
    for (const QDate& date : dates) {
      const QString text = DateCellText(date, locale, format);
      EXPECT_EQ(Shown(CanonicalDate(text, locale, format)), date.toString(QStringLiteral("yyyyMMdd")).toStdString())
          << text.toStdString() << " in " << locale.name().toStdString();
    }
  }
}

TEST(CellFormats, TimesShownInACellReadBackToTheirValue) {
  // 7:05:09 checks that single-digit parts are padded in HHmmss.
  const QTime times[] = {QTime(0, 0, 0), QTime(12, 0, 1), QTime(23, 59, 58), QTime(7, 5, 9)};
  for (const QLocale& locale : {kGerman, kEnglish, kFrench}) {
    const QString format = CellTimeFormat(locale);
    for (const QTime& time : times) {
      const QString text = TimeCellText(time, locale, format);
      EXPECT_EQ(Shown(CanonicalTime(text, locale, format)), time.toString(QStringLiteral("HHmmss")).toStdString())
          << text.toStdString() << " in " << locale.name().toStdString();
    }
  }
}

TEST(CellFormats, DateAndTimeTextsThatAreNoneOrOtherForms) {
  const QString date = CellDateFormat(kGerman);
  const QString time = CellTimeFormat(kGerman);
  struct Case {
    const char* name;
    bool isDate;
    QString text;
    const char* canonical;
  };
  // The German short form's "99" reads as 1999, while "0099" in the long form is taken literally
  // as year 99. A time without seconds reads them as 00.
  const Case cases[] = {
      {"no value", true, QString(), ""},
      {"short form's two-digit year", true, QStringLiteral("31.12.99"), "19991231"},
      {"no such day", true, QStringLiteral("31.02.2023"), "<none>"},
      {"no date at all", true, QStringLiteral("morgen"), "<none>"},
      {"year as read", true, QStringLiteral("01.01.0099"), "00990101"},
      {"no value", false, QString(), ""},
      {"short form without seconds", false, QStringLiteral("23:59"), "235900"},
      {"no such hour", false, QStringLiteral("25:00:00"), "<none>"},
      {"no time at all", false, QStringLiteral("mittags"), "<none>"},
  };
  for (const Case& c : cases) {
    const std::optional<std::string> canonical =
        c.isDate ? CanonicalDate(c.text, kGerman, date) : CanonicalTime(c.text, kGerman, time);
    EXPECT_EQ(Shown(canonical), c.canonical) << c.name;
  }
}

TEST(CellFormats, CoreDateTimeValuesAsDatesAndTimes) {
  // Day counts start at 1899-12-30. The fraction of 36526.75 is dropped, giving 2000-01-01. -1.25
  // rounds down to day -2, giving 1899-12-28.
  EXPECT_EQ(DateOfValue(0.0), QDate(1899, 12, 30));
  EXPECT_EQ(DateOfValue(36526.75), QDate(2000, 1, 1));
  EXPECT_EQ(DateOfValue(-1.25), QDate(1899, 12, 28));
  EXPECT_EQ(TimeOfValue(0.5), QTime(12, 0, 0));
  // 86399/86400 of a day is 23:59:59. 0.9999999999 falls short of midnight by well under a
  // millisecond, yet it gives 23:59:59.999 rather than the next day.
  EXPECT_EQ(TimeOfValue(36526.0 + 86399.0 / 86400.0), QTime(23, 59, 59));
  // Just short of the next day stays within the day.
  EXPECT_EQ(TimeOfValue(0.9999999999), QTime(23, 59, 59, 999));
}

}  // namespace
}  // namespace varnel
