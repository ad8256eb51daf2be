/*
 * Checks the reading and printing of times and dates. The two parsing tests walk tables that pair
 * a text with the value it must come to, and mark a refused text by a value no good parse gives: a
 * negative count of seconds, or an invalid QDate. The printing and wrap-around tests compare
 * single values directly. The tests share no state, so they can run in any order.
 */
#include "TimeText.h"

#include <gtest/gtest.h>

namespace zetrin {
namespace {

// The name only labels a failure. Seconds count from midnight, so 17:05:09 is 61200 + 300 + 9 =
// 61509.
struct TimeCase {
  const char* name;
  const char* text;
  int expected_seconds;  // -1: refused
};

// The 12-hour rows fix three rules. Twelve counts as zero before the half day is added, so 午前12:00
// is 0, and 午後12:15 and 午後0:15 both give 44100. The Japanese mark stands before the time and AM or
// PM after it; the other way round is refused. An hour past 12 with a mark is refused too.
TEST(TimeText, ParsesTimesOfDayAndRefusesTheRest) {
  const TimeCase cases[] = {
      {"h:mm", "8:30", 8 * 3600 + 30 * 60},
      {"hh:mm", "08:30", 8 * 3600 + 30 * 60},
      {"h:mm:ss", "17:05:09", 17 * 3600 + 5 * 60 + 9},
      {"midnight", "0:00", 0},
      {"last second", "23:59:59", 86399},
      {"spaces around", "  9:00 ", 9 * 3600},
      {"full-width digits and colon", "１７：３０", 17 * 3600 + 30 * 60},
      {"ideographic space", "\u30008:30", 8 * 3600 + 30 * 60},
      {"date with time", "2010/4/5 8:30:05", 8 * 3600 + 30 * 60 + 5},
      {"date alone is midnight", "2010/4/5", 0},
      {"hour 24", "24:00", -1},
      {"minute 60", "8:60", -1},
      {"text", "abc", -1},
      {"lone number", "830", -1},
      {"empty", "", -1},
      {"trailing garbage", "8:30x", -1},
      {"negative", "-1:00", -1},
      {"hours and minutes in kanji", "17時30分", 17 * 3600 + 30 * 60},
      {"with seconds", "8時05分09秒", 8 * 3600 + 5 * 60 + 9},
      {"kanji in full-width digits", "１７時３０分", 17 * 3600 + 30 * 60},
      {"kanji without minutes", "17時", -1},
      {"午後 before", "午後5:30", 17 * 3600 + 30 * 60},
      {"午後 with kanji and a space", "午後 5時30分", 17 * 3600 + 30 * 60},
      {"午前 12 is midnight", "午前12:00", 0},
      {"午後 12 is noon", "午後12:15", 12 * 3600 + 15 * 60},
      {"午後 0 is noon", "午後0:15", 12 * 3600 + 15 * 60},
      {"PM after", "5:30 PM", 17 * 3600 + 30 * 60},
      {"am in lower case, no space", "9:00am", 9 * 3600},
      {"12 AM is midnight", "12:00:05 AM", 5},
      {"PM on an hour past 12", "13:00 PM", -1},
      {"午後 after the time", "5:30午後", -1},
      {"PM before the time", "PM 5:30", -1},
      {"date with a 午後 time", "2010/4/5 午後5:30", 17 * 3600 + 30 * 60},
      {"one-digit minute", "8:3", 8 * 3600 + 3 * 60},
      {"one-digit second", "08:30:5", 8 * 3600 + 30 * 60 + 5},
      {"line end around", "\t8:30\r\n", 8 * 3600 + 30 * 60},
      {"colon at the end", "8:30:", -1},
      {"no hour", ":30", -1},
      {"double colon", "8::30", -1},
      {"three-digit hour", "123:30", -1},
      {"three-digit minute", "8:300", -1},
      {"three-digit second", "8:30:000", -1},
      {"second 60", "8:30:60", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto t = ParseTimeOfDay(QString::fromUtf8(c.text));
    // Zero cannot mark a refusal, since midnight is a real result of 0 seconds.
    if (c.expected_seconds < 0) {
      EXPECT_FALSE(t.has_value());
    } else {
      // ASSERT rather than EXPECT, because the next line dereferences t. A good time that is
      // refused therefore ends the test at this row.
      ASSERT_TRUE(t.has_value());
      EXPECT_EQ(t->Seconds(), c.expected_seconds);
    }
  }
}

// Both separators must be the same, the year has four digits, and a time behind the date is
// checked as well: 2027/1/2 25:00 is refused although its date is good.
TEST(TimeText, ParsesDatesAndRefusesImpossibleOnes) {
  struct DateCase {
    const char* text;
    QDate expected;  // invalid: refused
  } cases[] = {
      {"2010/5/3", QDate(2010, 5, 3)},      {"2027/01/28", QDate(2027, 1, 28)},
      {"2027-1-2", QDate(2027, 1, 2)},      {"2027/1/2 9:00", QDate(2027, 1, 2)},
      {"２０２７／１／２", QDate(2027, 1, 2)}, {"2027/2/30", QDate()},
      {"2027/13/1", QDate()},               {"2027/1-2", QDate()},
      {"8:30", QDate()},                    {"27/1/2", QDate()},
      // What the date lists of a hand-edited file may hold.
      {" 2027/1/2\t", QDate(2027, 1, 2)},   {"\u30002027/1/2\u3000", QDate(2027, 1, 2)},
      {"２０２７-１-２", QDate(2027, 1, 2)}, {"2027/1/2  午後5:30", QDate(2027, 1, 2)},
      {"2027/1/2 25:00", QDate()},          {"2027/1/2x", QDate()},
      {"0999/1/2", QDate()},                {"10000/1/2", QDate()},
      {"2027/001/2", QDate()},              {"2028/2/29", QDate(2028, 2, 29)},
      {"2027/2/29", QDate()},               {"2027/0/1", QDate()},
      {"2027.1.2", QDate()},                {"", QDate()},
      {"2027/1/2 ", QDate(2027, 1, 2)},     {"2027/1/2 8:30 PM", QDate(2027, 1, 2)},
      {"２０２７年１月２日", QDate()},       {"2027/1/2\r", QDate(2027, 1, 2)},
      {"2027/1/2/", QDate()},               {"2027-1/2", QDate()},
      {"2027//2", QDate()},                 {"2027/1/", QDate()},
      {"2027/1/123", QDate()},              {"20270/1/2", QDate()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto d = ParseDate(QString::fromUtf8(c.text));
    // A refusal becomes the invalid QDate of the table, so one comparison serves both kinds of
    // row.
    EXPECT_EQ(d.value_or(QDate()), c.expected);
  }
}

// Seconds are cut off, not rounded: 17:05:59 prints as 17:05. Minutes and seconds keep two digits
// in all forms.
TEST(TimeText, FormatsWithoutLeadingZerosWhereTheFileHasNone) {
  EXPECT_EQ(FormatHMM(TimeOfDay(8, 30)), "8:30");
  EXPECT_EQ(FormatHMM(TimeOfDay(17, 5, 59)), "17:05");
  EXPECT_EQ(FormatHMM(TimeOfDay(0, 0)), "0:00");
  EXPECT_EQ(FormatHMMSS(TimeOfDay(9, 0, 10)), "9:00:10");
  EXPECT_EQ(FormatHHMMSS(TimeOfDay(9, 0, 10)), "09:00:10");
  EXPECT_EQ(FormatDate(QDate(2027, 1, 2)), "2027/1/2");
}

TEST(TimeText, TimeOfDayWrapsAroundMidnight) {
  EXPECT_EQ(TimeOfDay(23, 59, 55).AddSeconds(10), TimeOfDay(0, 0, 5));
  EXPECT_EQ(TimeOfDay(0, 0, 0).AddSeconds(-3590), TimeOfDay(23, 0, 10));
  // 5184000 is 60 whole days. The C++ remainder of a negative number is not positive, so this
  // fails if FromSeconds takes a bare % 86400.
  EXPECT_EQ(TimeOfDay::FromSeconds(-5184000 + 32410).Seconds(), 32410);
}

}  // namespace
}  // namespace zetrin
