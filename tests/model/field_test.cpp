// Field values, typed views and typed setters.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "sapdef.h"

namespace varnel {
namespace {

// Builds the day serial for a calendar date through TryEncodeDate; a rejected date records a test
// failure and returns 0, which is also the serial of 30 December 1899 (see the check near the end
// of DateViews).
TDateTime Date(int y, int m, int d) {
  TDateTime t = 0;
  EXPECT_TRUE(TryEncodeDate(y, m, d, t));
  return t;
}

// The constructor right-trims the name ("MATNR   " gives "MATNR"), but SetName stores its argument
// as given, with blanks on both sides kept.
TEST(FieldTest, NameIsRightTrimmedOnCreateOnly) {
  TIDocField f("MATNR   ", 18);
  EXPECT_EQ(f.Name(), "MATNR");
  f.SetName(" MATNR ");
  EXPECT_EQ(f.Name(), " MATNR ");
}

// Values lose their trailing bytes at or below the blank, eight at a time
// where they can: a byte above the blank stops the trim wherever it stands.
TEST(FieldTest, TrimRightControlStopsAtTheLastByteAboveTheBlank) {
  // Eight bytes, each at or below the blank: blank, tab, CR, LF, 0x1F, blank, NUL, blank. The NUL
  // is appended separately because a string literal ends at it.
  const std::string controls = std::string(" \t\r\n\x1F ", 6) + std::string(1, '\0') + " ";
  // The sizes sit on both sides of multiples of eight, so the trim is tested in whole eight-byte
  // steps, in leftover bytes, and in both mixed.
  for (size_t size : {0u, 1u, 7u, 8u, 9u, 16u, 17u, 33u}) {
    std::string padded;
    for (size_t i = 0; i < size; ++i) padded += controls[i % controls.size()];
    EXPECT_EQ(TrimRightControl(padded), "") << size;
    // TrimControl cuts only at the ends, so control bytes between two printable bytes stay in
    // place.
    EXPECT_EQ(TrimControl("x" + padded + "y"), "x" + padded + "y") << size;
    for (size_t at = 0; at < size; ++at) {
      for (const char above : {'\x21', 'A', '\x7F', '\x80', '\xA0', '\xFF'}) {
        std::string text = padded;
        // The substituted byte includes values from 0x80 up. These must count as above the blank
        // even where char is signed, so the trim must compare them as unsigned.
        text[at] = above;
        EXPECT_EQ(TrimRightControl(text).size(), at + 1) << size << " at " << at << " byte " << int{above};
        // Every other byte is a control byte, so trimming both ends leaves only the substituted
        // byte.
        EXPECT_EQ(TrimControl(text), std::string(1, above)) << size << " at " << at;
      }
    }
  }
}

// Records lose their trailing blanks only, eight at a time where they can:
// any other byte, a control character too, stops the trim where it stands.
TEST(FieldTest, TrimRightBlanksStopsAtTheLastByteThatIsNoBlank) {
  for (size_t size : {0u, 1u, 7u, 8u, 9u, 16u, 17u, 33u}) {
    const std::string blanks(size, ' ');
    EXPECT_EQ(TrimRightBlanks(blanks), "") << size;
    EXPECT_EQ(TrimRightBlanks("x" + blanks), "x") << size;
    for (size_t at = 0; at < size; ++at) {
      // NUL, tab, CR and 0x1F stop this trim, unlike TrimRightControl: only the blank itself is
      // cut.
      for (const char other : {'\0', '\t', '\r', '\x1F', '\x21', 'A', '\xA0', '\xFF'}) {
        std::string text = blanks;
        text[at] = other;
        EXPECT_EQ(TrimRightBlanks(text).size(), at + 1) << size << " at " << at << " byte " << int{other};
      }
    }
  }
}

// The length check runs on the raw text: "AB  " is four bytes for a three-byte field and is
// rejected, though it would trim to two. After the throw the old value "ABC" is still there.
TEST(FieldTest, SetValueChecksLengthBeforeTrimming) {
  TIDocField f("X", 3);
  f.SetValue("ABC");
  EXPECT_EQ(f.Value(), "ABC");
  try {
    f.SetValue("AB  ");
    FAIL() << "no error";
  } catch (const EVarnelError& e) {
    EXPECT_STREQ(e.what(), "Field X contents too long: [AB  ]");
  }
  EXPECT_EQ(f.Value(), "ABC");
  f.SetValue("");
  EXPECT_EQ(f.Value(), "");

  TIDocField g("Y", 5);
  // The trailing CR, LF and tab are cut from the stored value. PaddedValue fills it back to the
  // length of 5 with blanks.
  g.SetValue(std::string("A\r\n\t", 4));
  EXPECT_EQ(g.Value(), "A");
  EXPECT_EQ(g.PaddedValue(), "A    ");
}

// A date reads as NullDateTime when its text is empty, all zeros, not digits, or not a real date:
// 2014 has no 29 February. Year 1 and year 9999 both still read.
TEST(FieldTest, DateViews) {
  struct Case {
    const char* text;
    bool isNull;
    int y, m, d;
  } cases[] = {
      {"20120229", false, 2012, 2, 29}, {"20140229", true, 0, 0, 0},
      {"00000000", true, 0, 0, 0},      {"", true, 0, 0, 0},
      {"2014AB01", true, 0, 0, 0},      {"99991231", false, 9999, 12, 31},
      {"00010101", false, 1, 1, 1},     {"18991230", false, 1899, 12, 30},
  };
  for (const Case& c : cases) {
    TIDocField f("D", 8, fkDate);
    f.SetValue(c.text);
    if (c.isNull) {
      EXPECT_EQ(f.AsDate(), NullDateTime) << c.text;
    } else {
      EXPECT_EQ(f.AsDate(), Date(c.y, c.m, c.d)) << c.text;
      // Writing the view back gives the same text.
      TIDocField g("D", 8, fkDate);
      // Writing a date and reading it back must give the eight digits it came from.
      g.SetAsDate(f.AsDate());
      EXPECT_EQ(g.Value(), c.text);
    }
  }
  EXPECT_EQ(Date(1899, 12, 30), 0.0);
  // 2014-01-01 is day 41640 after 1899-12-30, and 31 + 28 more days gives 41699.
  EXPECT_EQ(Date(2014, 3, 1), 41699.0);
}

TEST(FieldTest, TimeViews) {
  TIDocField f("T", 6, fkTime);
  // Hour 24 is out of range, so "240000" reads as null rather than as a whole day.
  f.SetValue("240000");
  EXPECT_EQ(f.AsTime(), NullDateTime);
  f.SetValue("235959");
  // A time is a fraction of a day: 86399 seconds / 86400.
  EXPECT_NEAR(f.AsTime(), (23 * 3600 + 59 * 60 + 59) / 86400.0, 1e-12);
  f.SetValue("000000");
  EXPECT_EQ(f.AsTime(), 0.0);
  f.SetValue("");
  EXPECT_EQ(f.AsTime(), NullDateTime);
  TDateTime t;
  ASSERT_TRUE(TryEncodeTime(7, 5, 9, 0, t));
  f.SetAsTime(t);
  EXPECT_EQ(f.Value(), "070509");
  // A date formats to eight characters, which do not fit a six-character field, so the setter
  // throws.
  EXPECT_THROW(f.SetAsDate(Date(2014, 3, 1)), EVarnelError);  // eight characters in six
}

// The typed views read a value as its blank-filled form reads: a blank
// inside a date or time part makes that part 0, wherever the value ends.
TEST(FieldTest, TypedViewsReadTheValueAsPadded) {
  struct Case {
    int32_t length;
    bool utf8;
    const char* text;
  } cases[] = {
      {8, false, "2024011"}, {8, false, "202401"}, {10, false, "20240115"}, {1000, false, "2024011"},
      {30, false, " 2024011"}, {6, false, "23595"},  {6, false, "2359"},     {3, false, "235"},
      {40, true, "2024\xC3\xA4" "1"}, {7, true, "\xC3\xA4"}, {12, false, "12.5-"},     {40, false, " 17 "},
      {9, false, "  "},
  };
  // Each view of the field must equal the free fieldtext function applied to PaddedValue,
  // including UTF-8 fields, where the length counts characters.
  for (const Case& c : cases) {
    TIDocField f("F", c.length, fkText);
    f.SetCountsCharacters(c.utf8);
    f.SetValue(c.text);
    const std::string padded = f.PaddedValue();
    EXPECT_EQ(f.AsDate(), fieldtext::AsDate(padded)) << c.text << " in " << c.length;
    EXPECT_EQ(f.AsTime(), fieldtext::AsTime(padded)) << c.text << " in " << c.length;
    // A number, or the error that says why the text is none.
    const auto number = [](const auto& read) {
      try {
        return std::to_string(read());
      } catch (const EVarnelError& e) {
        return std::string(e.what());
      }
    };
    EXPECT_EQ(number([&] { return f.AsFloat(); }), number([&] { return fieldtext::AsFloat("F", padded); })) << c.text;
    EXPECT_EQ(number([&] { return f.AsInteger(); }), number([&] { return fieldtext::AsInteger("F", padded); }))
        << c.text;
  }
}

// A trailing minus negates ("12.50-" is -12.5); empty text reads as 0. AsInteger drops the
// fraction toward zero (-12.9 gives -12). A comma, a second point, a lone point, a bare exponent
// or two signs throws.
TEST(FieldTest, NumberViews) {
  struct Case {
    const char* text;
    bool fails;
    double value;
    int64_t whole;
  } cases[] = {
      {"  12.50", false, 12.5, 12},  {"12,50", true, 0, 0},
      {"12.50-", false, -12.5, -12}, {"", false, 0, 0},
      {"000123", false, 123, 123},   {"12.9", false, 12.9, 12},
      {"-12.9", false, -12.9, -12},  {"1.5E3", false, 1500, 1500},
      {"1.2.3", true, 0, 0},         {".", true, 0, 0},
      {"+7", false, 7, 7},           {"1e", true, 0, 0},
      {"-1.5-", true, 0, 0},
  };
  for (const Case& c : cases) {
    TIDocField f("N", 10, fkDecimal, 2);
    f.SetValue(c.text);
    if (c.fails) {
      try {
        (void)f.AsFloat();
        ADD_FAILURE() << "no error for " << c.text;
      } catch (const EVarnelError& e) {
        // rfind with start 0 matches only at the front, so the message must begin with "Field N ".
        EXPECT_EQ(std::string(e.what()).rfind("Field N ", 0), 0u) << e.what();
        EXPECT_NE(std::string(e.what()).find(TrimControl(c.text)), std::string::npos) << e.what();
      }
      EXPECT_THROW((void)f.AsInteger(), EVarnelError);
    } else {
      EXPECT_DOUBLE_EQ(f.AsFloat(), c.value) << c.text;
      EXPECT_EQ(f.AsInteger(), c.whole) << c.text;
    }
  }
}

// The value is zero-filled to the full length with the decimals given, and a minus takes the first
// place ("-0000000012.500" is still 15 characters). A value needing more places throws and leaves
// the field empty: 123456.789 needs "123456.79", nine characters for eight.
TEST(FieldTest, SetAsFloatFillsTheWidth) {
  struct Case {
    int length, decimals;
    double value;
    const char* expected;  // nullptr: too long
  } cases[] = {
      {15, 3, 12.5, "00000000012.500"}, {15, 3, -12.5, "-0000000012.500"}, {5, 0, 42, "00042"},
      {8, 2, 123456.789, nullptr},      {6, 2, 1.006, "001.01"},           {3, 2, 0.5, ".50"},
      {17, 3, 0, "0000000000000.000"},
  };
  for (const Case& c : cases) {
    TIDocField f("BTGEW", c.length, fkDecimal, c.decimals);
    if (c.expected == nullptr) {
      EXPECT_THROW(f.SetAsFloat(c.value), EVarnelError);
      EXPECT_EQ(f.Value(), "");
    } else {
      f.SetAsFloat(c.value);
      EXPECT_EQ(f.Value(), c.expected) << c.value;
      // The tolerance covers rounding to the field's decimals, e.g. 1.006 stored as "001.01".
      EXPECT_NEAR(f.AsFloat(), c.value, 0.01);
    }
  }
}

// Unlike SetAsFloat, an integer too wide is cut to its leading digits: 1234567 in six places gives
// "123456", with no error.
TEST(FieldTest, SetAsIntegerPadsAndCuts) {
  TIDocField f("I", 6, fkInteger);
  f.SetAsInteger(7);
  EXPECT_EQ(f.Value(), "000007");
  f.SetAsInteger(1234567);
  EXPECT_EQ(f.Value(), "123456");
}

// Assign takes name, offset, length, value, kind, decimals and description from the source, but
// dst keeps its own index of 2.
TEST(FieldTest, AssignCopiesAllButIndex) {
  TIDocField src("SRC", 8, fkDecimal, 2);
  src.SetOffset(64);
  src.SetIndex(6);
  src.SetDescription("WEIGHT");
  src.SetValue("12.5");
  TIDocField dst("", 0);
  dst.SetIndex(2);
  dst.Assign(src);
  EXPECT_EQ(dst.Name(), "SRC");
  EXPECT_EQ(dst.Offset(), 64);
  EXPECT_EQ(dst.Length(), 8);
  EXPECT_EQ(dst.Value(), "12.5");
  EXPECT_EQ(dst.Decimals(), 2);
  EXPECT_EQ(dst.Description(), "WEIGHT");
  EXPECT_EQ(dst.Kind(), fkDecimal);
  EXPECT_EQ(dst.Index(), 2);

  TIDocRecord other("X", false);
  // The argument is a record, not a field, so Assign leaves dst as it was.
  dst.Assign(other);  // another class: nothing changes
  EXPECT_EQ(dst.Name(), "SRC");
}

}  // namespace
}  // namespace varnel

namespace varnel {
namespace {

// An edited number is written in the form of the value read from its field.
TEST(FieldTest, EditedNumbersKeepTheFormOfTheValueRead) {
  struct Case {
    const char* read;
    const char* number;  // as typed, canonical
    int32_t length;
    int32_t decimals;
    const char* written;  // nullptr: does not fit
  };
  // "-0" is written as "00000", with no sign's place.
  const Case cases[] = {
      {"1250.500", "1300.25", 15, 3, "1300.250"},                // left-aligned, its decimals kept
      {"0000000001250.500", "1.6", 17, 3, "0000000000001.600"},  // zero-filled, same length
      {"-0000000000.400", "1.6", 15, 3, "00000000001.600"},      // the sign's place becomes a digit
      {"00000000001.600", "-0.4", 15, 3, "-0000000000.400"},
      {"12.50-", "-3", 15, 3, "3.00-"},  // SAP's trailing minus
      {"12.50-", "7.5", 15, 3, "7.50"},
      {"     12.5", "130.75", 15, 3, "   130.75"},  // right-aligned ends where it ended
      {"", "-0.4", 15, 3, "-0000000000.400"},       // blank: the zero-filled form
      {"", "42", 6, 0, "000042"},
      {"17", "1234567", 6, 0, nullptr},
      {"5", "", 6, 0, ""},  // emptied
      {"00100", "-0", 5, 0, "00000"},
  };
  for (const Case& c : cases) {
    std::string out;
    // Returns whether the number fits the length; out is checked only when it does.
    const bool fits = fieldtext::FormatNumberLike(c.read, c.number, c.length, c.decimals, out);
    EXPECT_EQ(fits, c.written != nullptr) << c.read << " <- " << c.number;
    if (c.written) {
      EXPECT_EQ(out, c.written) << c.read << " <- " << c.number;
    }
  }
}

}  // namespace
}  // namespace varnel
