// The entry checks of pages 1 and 2 on page data alone: what each check tells,
// in which order, and which faults hide others.
#include <gtest/gtest.h>

#include <QHostAddress>
#include <functional>
#include <map>
#include <optional>

#include "PageChecks.h"
#include "ServerHosts.h"

namespace zetrin::editor {
namespace {

namespace s = settings;

// A page 1 that passes every check.
Page1 CompletePage1() {
  Page1 p;
  // One start per kind of day is enough: the first check wants at least one filled box on each of
  // them, so a kind left out here would bring its own message into the cases below.
  for (int c = 0; c < s::kDayClassCount; ++c) p.Text1[TimeBoxIndex(0, c, 0)] = QStringLiteral("8:30");
  p.Text2 = {QStringLiteral("ntp1"), QStringLiteral("ntp2")};
  p.Text9 = QStringLiteral("30");
  p.Option1 = {true, false};
  return p;
}

// The texts told, faults and warnings alike, and whether any was a warning.
std::vector<QString> TextsOf(const std::vector<CheckMessage>& told, bool* any_warning = nullptr) {
  std::vector<QString> texts;
  for (const CheckMessage& m : told) {
    texts.push_back(m.text);
    // The flag is only ever raised, so the caller has to start it at false and take a fresh one
    // for each page.
    if (any_warning && m.warning) *any_warning = true;
  }
  return texts;
}

// The empty resolver keeps name lookups out of these tests. Names are compared as written, so the
// ntp1 and ntp2 of CompletePage1 count as two hosts.
const SameHostCheck kAsWritten = [](const QString& a, const QString& b) { return SameServerHost(a, b, {}); };
// The two trailing spaces belong to the text, because whole messages are compared. The cases
// append the kind of day and the period, counted from 1.
const QString kFormat = QStringLiteral("開始時刻終了時刻設定欄に時刻と認識できない形式が含まれています。  ");

// Whole lists are compared, so an extra, missing or reordered message fails its case. In
// TimeBoxIndex the first number is 0 for a start and 1 for an end, the second is the kind of day
// (0 to 6 Monday to Sunday, 7 holidays, 8 absences), the third the period from 0. So (1, 2, 2) is
// the end of Wednesday's third period, told as "水曜 3番目".
TEST(StartPageCheckTest, MessagesInOrderWithTheirSkips) {
  struct Case {
    const char* name;
    std::function<void(Page1&)> change;
    std::vector<QString> messages;
  } cases[] = {
      {"complete", [](Page1&) {}, {}},
      {"empty saturday hides a bad time; later checks still run",
       [](Page1& p) {
         // This was Saturday's only time, so the day is now empty. The "abc" on Wednesday would be
         // a fault by itself, yet the expected list lacks it: the format check stays silent while
         // a day is empty. The three other faults show that the server, adjustment and priority
         // checks do not depend on the timetable.
         p.Text1[TimeBoxIndex(0, 5, 0)].clear();
         p.Text1[TimeBoxIndex(1, 2, 3)] = QStringLiteral("abc");
         p.Text2[1].clear();
         p.Text9.clear();
         p.Option1 = {false, false};
       },
       {"1日1回は起動または終了してください。  土曜 ", "サーバー2を記入してください",
        "起動時調整時間を記入してください", "休日と不在の優先順位を設定してください"}},
      {"two empty days give one message",
       [](Page1& p) {
         // Tuesday and the holidays are both empty, but only the one that comes first is named.
         p.Text1[TimeBoxIndex(0, 1, 0)].clear();
         p.Text1[TimeBoxIndex(0, 7, 0)].clear();
       },
       {"1日1回は起動または終了してください。  火曜 "}},
      {"only the first bad time",
       [](Page1& p) {
         // The faulty boxes are set in the reverse of their page order, so the message for Monday
         // shows that the box order decides, not the order of typing.
         p.Text1[TimeBoxIndex(1, 1, 3)] = QStringLiteral("xyz");
         p.Text1[TimeBoxIndex(0, 0, 0)] = QStringLiteral("abc");
       },
       {kFormat + "月曜 1番目"}},
      {"end box of period 3 on wednesday",
       [](Page1& p) { p.Text1[TimeBoxIndex(1, 2, 2)] = QStringLiteral("25:00"); },
       {kFormat + "水曜 3番目"}},
      {"a box of spaces is not empty",
       [](Page1& p) { p.Text1[TimeBoxIndex(0, 8, 7)] = QStringLiteral(" "); },
       {kFormat + "不在 8番目"}},
      {"an end before its own start",
       [](Page1& p) { p.Text1[TimeBoxIndex(1, 0, 0)] = QStringLiteral("7:30"); },
       {"月曜日の1番目: 終了時刻 7:30 が開始時刻 8:30 より前です (1日の開始時刻 0:00 から数えて)。"}},
      {"overlapping periods, in either order of the boxes",
       [](Page1& p) {
         // The sixth period, 12:00 to 13:00, lies inside the first, 8:30 to 17:30. All periods of
         // a day are compared, not just neighbouring rows, and the lower number is named first.
         p.Text1[TimeBoxIndex(1, 3, 0)] = QStringLiteral("17:30");
         p.Text1[TimeBoxIndex(0, 3, 5)] = QStringLiteral("12:00");
         p.Text1[TimeBoxIndex(1, 3, 5)] = QStringLiteral("13:00");
       },
       {"木曜日の1番目と6番目の起動時間が重なっています。"}},
      {"a night period after the day start is fine",
       [](Page1& p) {
         // Times are ordered by their distance from the day start. From 4:00, 17:30 is minute 810,
         // 22:00 is 1080 and 2:00 is 1320, so the night period ends after it starts and clears the
         // first one.
         p.Text10 = QStringLiteral("4:00");
         p.Text1[TimeBoxIndex(1, 2, 0)] = QStringLiteral("17:30");
         p.Text1[TimeBoxIndex(0, 2, 1)] = QStringLiteral("22:00");
         p.Text1[TimeBoxIndex(1, 2, 1)] = QStringLiteral("2:00");
         p.Text1[TimeBoxIndex(1, 6, 3)] = QStringLiteral("3:00");  // an end alone is allowed
       },
       {}},
      {"the same night with the day starting at midnight",
       [](Page1& p) {
         // Text10 is left empty here, which counts as 0:00. Now 22:00 is minute 1320 and 2:00 only
         // 120, so the same pair is refused. The first period has a start alone and takes no part
         // in the comparison.
         p.Text1[TimeBoxIndex(0, 2, 1)] = QStringLiteral("22:00");
         p.Text1[TimeBoxIndex(1, 2, 1)] = QStringLiteral("2:00");
       },
       {"水曜日の2番目: 終了時刻 2:00 が開始時刻 22:00 より前です (1日の開始時刻 0:00 から数えて)。"}},
      {"every day refused: the first is named",
       [](Page1& p) {
         // An end equal to its start is refused like an earlier one. All nine kinds of day carry
         // the fault, and a single message names Monday.
         for (int c = 0; c < s::kDayClassCount; ++c) p.Text1[TimeBoxIndex(1, c, 0)] = QStringLiteral("8:30");
       },
       {"月曜日の1番目: 終了時刻 8:30 が開始時刻 8:30 より前です (1日の開始時刻 0:00 から数えて)。"}},
      {"both servers",
       [](Page1& p) { p.Text2 = {}; },
       {"サーバー1を記入してください", "サーバー2を記入してください"}},
      {"half-filled program rows",
       [](Page1& p) {
         // Text3 to Text5 hold name, path and delay of the automatic rows, Text6 to Text8 those of
         // the manual ones. Row 4 lacks its delay and row 8 has nothing else. Unlike the timetable
         // faults, these are told once per row, hence the same text twice before the manual one.
         p.Text3[3] = QStringLiteral("a");
         p.Text4[3] = QStringLiteral("/a");
         p.Text5[7] = QStringLiteral("5");
         p.Text7[4] = QStringLiteral("/b");
       },
       {"自動起動時のプログラム記入欄に記入漏れがあります",
        "自動起動時のプログラム記入欄に記入漏れがあります",
        "手動起動時のプログラム記入欄に記入漏れがあります"}},
  };
  for (const Case& c : cases) {
    Page1 page = CompletePage1();
    c.change(page);
    bool any_warning = false;
    EXPECT_EQ(TextsOf(CheckStartPage(page, kAsWritten), &any_warning), c.messages) << c.name;
    // None of these faults may come as a warning. The case with both server boxes empty also shows
    // that two empty names are not told as one host.
    EXPECT_FALSE(any_warning) << c.name;
  }
}

// A minute typed with one digit is refused in a box; the file's reader still
// takes it (a stored "8:9" runs at 8:09).
TEST(StartPageCheckTest, ATimeBoxTakesTwoDigitMinutesOnly) {
  // The two-digit rule covers seconds as well (8:30:05 would pass, 8:30:5 does not), and a date in
  // front does not lift it. With 時 and 分 written out a single digit is taken. An empty text
  // passes, since an empty box is no format fault.
  const struct {
    const char* text;
    bool taken;
  } rows[] = {
      {"", true},          {"8:09", true},       {"８：０９", true},   {"17:30:05", true},
      {"8時9分", true},    {"2027/3/2 8:30", true}, {"8:9", false},     {"８：９", false},
      {"8:30:5", false},   {"2027/3/2 8:5", false}, {"8:", false},      {"abc", false},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(IsTimeBoxText(QString::fromUtf8(row.text)), row.taken) << row.text;
  }
  EXPECT_EQ(ParseTimeOfDay(u"8:9"), TimeOfDay(8, 9));
}

TEST(StartPageCheckTest, ADelayIsWholeSecondsAndTheFaultNamesItsBox) {
  // Full-width digits and surrounding full-width spaces are accepted, and 0 is a valid delay. A
  // control character is shown by its code in the message, because it would be invisible in the
  // quoted text.
  const struct {
    const char* delay;
    const char* told;  // nullptr: passes
  } rows[] = {
      {"　４　", nullptr},
      {"0", nullptr},
      {"99999", "手動実行時プログラム 3行目の遅延「99999」: 遅延は0から32767までの整数の秒数で記入してください"},
      {"1.5", "手動実行時プログラム 3行目の遅延「1.5」: 遅延は0から32767までの整数の秒数で記入してください"},
      {"4\x1A", "手動実行時プログラム 3行目の遅延「4(0x1A)」: 遅延は0から32767までの整数の秒数で記入してください"},
  };
  for (const auto& row : rows) {
    Page1 p = CompletePage1();
    // Name and path are filled so that the row is complete and the delay alone decides. Index 2 is
    // the third row in the message.
    p.Text6[2] = QStringLiteral("日報");
    p.Text7[2] = QStringLiteral("/usr/bin/true");
    p.Text8[2] = QString::fromUtf8(row.delay);
    const std::vector<QString> told = TextsOf(CheckStartPage(p, kAsWritten));
    EXPECT_EQ(told, row.told ? std::vector<QString>{QString::fromUtf8(row.told)} : std::vector<QString>{}) << row.delay;
  }
}

TEST(StartPageCheckTest, AdjustSecondsMustRoundToOneOrMoreAndFitSixteenBits) {
  const QString refused = QStringLiteral("起動時調整時間には1以上の整数値を記入してください");
  const QString too_large = QStringLiteral("起動時調整時間は32767秒以下にしてください");
  // The rounded value is what counts. 0.5 does not reach 1 and is refused, 0.6 does; 32767.4 comes
  // down to the limit and passes, 32768 is above it and gets the other text.
  struct Case {
    QString text;
    QString fault;  // empty: accepted
  } cases[] = {{"0", refused},      {"-5", refused},     {"abc", refused},  {"0.5", refused},
               {"1.5.2", refused},  {"0.6", ""},         {"1", ""},         {"30.4", ""},
               {"４０", ""},        {"32767", ""},       {"32767.4", ""},   {"32768", too_large},
               {"40000", too_large}, {"１００００００", too_large}};
  for (const Case& c : cases) {
    Page1 page = CompletePage1();
    page.Text9 = c.text;
    const std::vector<QString> expected = c.fault.isEmpty() ? std::vector<QString>{} : std::vector<QString>{c.fault};
    EXPECT_EQ(TextsOf(CheckStartPage(page, kAsWritten)), expected) << c.text.toStdString();
  }
}

// Two boxes that reach one host are told, but only as a warning: one server
// sets the clock, only without a second opinion.
TEST(StartPageCheckTest, BothServerBoxesNamingOneHostAreAWarning) {
  const QString warning = QStringLiteral(
      "サーバー1とサーバー2は同じサーバーです。\n時刻を確かめ合えるように、別のサーバーを記入してください。");
  using Addresses = std::map<QString, QList<QHostAddress>>;
  // The second name has two addresses and shares just one with the first. One common address is
  // enough to call them the same host, whatever else a name resolves to.
  const Addresses shared = {{"ntp1", {QHostAddress("192.0.2.7")}},
                            {"ntp2", {QHostAddress("2001:db8::1"), QHostAddress("192.0.2.7")}}};
  const Addresses apart = {{"ntp1", {QHostAddress("192.0.2.7")}}, {"ntp2", {QHostAddress("192.0.2.8")}}};
  const Addresses one_unknown = {{"ntp1", {QHostAddress("192.0.2.7")}}};
  struct Case {
    const char* name;
    QString server1, server2;
    std::optional<Addresses> lookup;  // nullopt: no resolver
    bool told;
  } cases[] = {
      {"same name in other case and with the root dot", "ntp1", " NTP1. ", std::nullopt, true},
      {"one address written two ways", "127.0.0.1", "::ffff:127.0.0.1", std::nullopt, true},
      {"two names, one address in common", "ntp1", "ntp2", shared, true},
      {"two names, two hosts", "ntp1", "ntp2", apart, false},
      {"a name that does not resolve", "ntp1", "ntp2", one_unknown, false},
      {"no resolver compares as written", "ntp1", "ntp2", std::nullopt, false},
  };
  for (const Case& c : cases) {
    // Without a lookup table the resolver stays empty, which SameServerHost must accept and answer
    // from the written names alone.
    HostResolver resolver;
    if (c.lookup) {
      // The table is copied into the lambda, so the resolver does not depend on the case's
      // optional. An unlisted name gives an empty list, and an unresolved name must not count as a
      // match.
      resolver = [map = *c.lookup](const QString& name) {
        const auto it = map.find(name);
        return it == map.end() ? QList<QHostAddress>{} : it->second;
      };
    }
    Page1 page = CompletePage1();
    page.Text2 = {c.server1, c.server2};
    const auto told = CheckStartPage(page, [&](const QString& a, const QString& b) {
      return SameServerHost(a, b, resolver);
    });
    // The size is asserted, not just expected, because told[0] is read below.
    ASSERT_EQ(told.size(), c.told ? 1u : 0u) << c.name;
    if (c.told) {
      EXPECT_EQ(told[0].text, warning) << c.name;
      EXPECT_TRUE(told[0].warning) << c.name;
    }
  }
}

// Page 2's tables with one complete entry: Monday's first, program 1.
struct TimedTables {
  RunTable times, programs;
  ProgramTexts names, paths;
  TimedTables() {
    // One complete entry pointing to one complete program. The program number is stored counted
    // from 0, while the messages count from 1: "0" here is program 1.
    times[RunIndex(0, 0)] = QStringLiteral("9:00");
    programs[RunIndex(0, 0)] = QStringLiteral("0");
    names[0] = QStringLiteral("a");
    paths[0] = QStringLiteral("/a");
  }
  QString Fault() const { return FirstTimedRunFault(times, programs, names, paths); }
};

TEST(TimedRunsCheckTest, FirstHalfFilledEntryOrProgram) {
  struct Case {
    const char* name;
    std::function<void(TimedTables&)> change;
    QString fault;
  } cases[] = {
      {"complete", [](TimedTables&) {}, ""},
      {"sunday entry without a number; programs not looked at",
       [](TimedTables& t) {
         // Three faults at once: Sunday's 13th entry, the first holiday entry and program 5
         // without a name. Only Sunday is told, as entries are checked before programs and in the
         // order of the days.
         t.times[RunIndex(6, 12)] = QStringLiteral("12:00");
         t.times[RunIndex(7, 0)] = QStringLiteral("12:00");
         t.paths[4] = QStringLiteral("/x");
       },
       "日曜日のプログラム設定に記入漏れがあります"},
      {"absence entry with a number only",
       [](TimedTables& t) { t.programs[RunIndex(8, 29)] = QStringLiteral("0"); },
       "不在のプログラム設定に記入漏れがあります"},
      {"entry pointing to a program row that is empty",
       [](TimedTables& t) {
         // The entry itself is complete, so what fails is its target: number 6 is the seventh
         // program row, which has neither name nor path.
         t.times[RunIndex(2, 4)] = QStringLiteral("10:00");
         t.programs[RunIndex(2, 4)] = QStringLiteral("6");
       },
       "水曜日の5番目の予定は7番のプログラムを指していますが、そのプログラムは空です。"},
      {"the program emptied on page 2 itself",
       [](TimedTables& t) {
         t.names[0].clear();
         t.paths[0].clear();
       },
       "月曜日の1番目の予定は1番のプログラムを指していますが、そのプログラムは空です。"},
      {"program 5 with a path and no name",
       [](TimedTables& t) {
         // The only entry is in order, so the check gets as far as the programs. Rows 5 and 10 are
         // both half filled, and the lower one is named.
         t.paths[4] = QStringLiteral("/x");
         t.names[9] = QStringLiteral("y");
       },
       "5番のプログラムに記入漏れがあります"},
  };
  for (const Case& c : cases) {
    TimedTables t;
    c.change(t);
    EXPECT_EQ(t.Fault(), c.fault) << c.name;
  }
}

// Entries at times the timetable has the PC off are named, in order, in one question.
TEST(TimedRunsCheckTest, EntriesWhileThePcIsOffAreNamed) {
  // Monday runs 8:30 to 12:00 and 13:00 to 1:00. Counted from the day start of 4:00, the second
  // period spans minutes 540 to 1260.
  Texts<kTimeBoxCount> timetable;
  timetable[TimeBoxIndex(0, 0, 0)] = QStringLiteral("8:30");
  timetable[TimeBoxIndex(1, 0, 0)] = QStringLiteral("12:00");
  timetable[TimeBoxIndex(0, 0, 1)] = QStringLiteral("13:00");
  timetable[TimeBoxIndex(1, 0, 1)] = QStringLiteral("1:00");  // past midnight
  RunTable times;
  // 0:30 is minute 1230 and still inside the second period, 2:00 is 1320 and outside. 12:00 is
  // exactly the end of the first period and counts as off, so an end does not belong to its
  // period.
  const char* at[] = {"9:00", "12:30", "0:30", "2:00", "7:00", "12:00"};
  for (int e = 0; e < 6; ++e) times[RunIndex(0, e)] = QString::fromUtf8(at[e]);
  const QStringList off = TimedRunsWhilePcOff(times, timetable, DayStartOf(QStringLiteral("4:00")));
  EXPECT_EQ(off, (QStringList{"月曜日の2番目 (12:30)", "月曜日の4番目 (2:00)", "月曜日の5番目 (7:00)",
                              "月曜日の6番目 (12:00)"}));
  const QString q = PcOffQuestion(off);
  // One entry per line, in the order of the list, so that the user can find each on the page.
  EXPECT_TRUE(q.contains("月曜日の2番目 (12:30)\n月曜日の4番目 (2:00)\n月曜日の5番目 (7:00)\n月曜日の6番目 (12:00)"))
      << q.toStdString();
  EXPECT_TRUE(q.startsWith("次の予定は、その日の起動から終了までの間にないため実行されません。"));
}

}  // namespace
}  // namespace zetrin::editor
