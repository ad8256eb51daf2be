// An office's week typed into the editor's pages as a user would (times, a lunch
// break, a night period with the day start at 4:00, a short Saturday, a Sunday
// without a start, run marks stored with 確定 for three programs, a holiday and an
// absence date), saved by the pages' own buttons, and then read by the scheduler:
// the classes of the days, the next end and start it plans, and the programs its
// automatic start runs are the ones the pages showed.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "EditorModule.h"
#include "FakePlatform.h"
#include "SchedulerTestKit.h"

namespace zetrin {
namespace {

namespace s = settings;
using editor::EditorModule;
using editor::TimeBoxIndex;
using scheduler::SchedulerModule;
using scheduler::testing::At;
using scheduler::testing::RecordingOperator;

enum Day { kMon, kTue, kWed, kThu, kFri, kSat, kSun, kHoliday, kAbsence };

const QString kReport = QStringLiteral("/opt/office/日報.exe");
const QString kBackup = QStringLiteral("/opt/office/backup.exe");
const QString kCheck = QStringLiteral("/opt/office/点検.exe");
const QString kUnused = QStringLiteral("/opt/office/unused.exe");

// Types the week and saves it through pages 1, 2 and 3 (the editor's today is
// Wednesday 2027/1/6). Returns what the editor told on the way.
std::vector<QString> TypeAndSaveTheWeek(const QString& folder) {
  testing::FakePlatform platform;
  EditorModule m(platform, folder);
  m.Form1Load();
  editor::Page1& p = m.page1;
  const auto period = [&](int day, int n, const char* start, const char* end) {
    p.Text1[TimeBoxIndex(0, day, n)] = QString::fromUtf8(start);
    p.Text1[TimeBoxIndex(1, day, n)] = QString::fromUtf8(end);
  };
  for (int day = kMon; day <= kFri; ++day) {
    period(day, 0, "8:30", "12:00");
    period(day, 1, "13:00", "17:30");
  }
  period(kThu, 2, "22:00", "2:00");  // a night period, after midnight up to the day start
  period(kSat, 0, "9:00", "12:00");
  period(kSun, 0, "", "18:00");      // no start: a PC started by hand goes off at 18:00
  period(kHoliday, 0, "9:00", "9:10");
  period(kAbsence, 0, "9:00", "9:10");
  p.Text10 = QStringLiteral("4:00");
  m.Text10Change();
  p.Text2 = {QStringLiteral("ntp1.example"), QStringLiteral("ntp2.example")};
  p.Text9 = QStringLiteral("30");
  p.Option1 = {true, false};
  const QString names[] = {QStringLiteral("日報"), QStringLiteral("バックアップ"), QStringLiteral("点検"),
                           QStringLiteral("未使用")};
  const QString paths[] = {kReport, kBackup, kCheck, kUnused};
  for (int i = 0; i < 4; ++i) {
    p.Text3[i] = names[i];
    p.Text4[i] = paths[i];
    p.Text5[i] = QStringLiteral("0");
    m.AutoRowEdited(i);
  }
  const auto mark = [&](int program, std::vector<std::pair<int, int>> boxes) {
    m.Text3Click(program);
    for (auto [day, n] : boxes) m.Text1DoubleClick(TimeBoxIndex(0, day, n));
    m.Command9Click();  // 確定
  };
  mark(0, {{kMon, 0}, {kTue, 0}, {kWed, 0}, {kThu, 0}, {kFri, 0}});
  mark(1, {{kMon, 1}, {kWed, 1}, {kFri, 1}, {kThu, 2}});
  mark(2, {{kSat, 0}, {kHoliday, 0}});
  m.Command2Click();  // 次へ: the checks, then page 1 is saved
  EXPECT_FALSE(m.Ended());
  m.Form2Load();
  m.Page2Command5Click();  // 次へ
  m.Form3Load();
  m.Page3Option1Click(0);  // 祝日
  m.page3.Text1 = QStringLiteral("2027/1/11");
  m.Page3Command1Click();
  m.Page3Option1Click(1);  // 不在
  m.page3.Text1 = QStringLiteral("2027/1/13");
  m.Page3Command1Click();
  m.Page3Command4Click();  // 設定終了
  EXPECT_TRUE(m.Ended());
  return platform.messages.shown;
}

class TimetableRoundTrip : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    const std::vector<QString> told = TypeAndSaveTheWeek(dir_.path());
    ASSERT_TRUE(told.empty()) << told.front().toStdString();
  }
  QTemporaryDir dir_;
};

TEST_F(TimetableRoundTrip, TheSchedulerPlansTheWeekThePagesShowed) {
  // 2027/1/4 is a Monday; 1/11 the holiday, 1/13 the absence.
  const struct {
    const char* name;
    QDateTime now;
    int day_class;
    QDateTime end;
    QDateTime start;
  } rows[] = {
      {"a morning: the end before lunch, the start after it", At(2027, 1, 6, 9, 0), kWed,
       At(2027, 1, 6, 12, 0), At(2027, 1, 6, 13, 0)},
      {"the lunch break: the afternoon's start and end", At(2027, 1, 6, 12, 30), kWed,
       At(2027, 1, 6, 17, 30), At(2027, 1, 6, 13, 0)},
      {"Thursday's evening end: the night period next", At(2027, 1, 7, 17, 30), kThu,
       At(2027, 1, 8, 2, 0), At(2027, 1, 7, 22, 0)},
      {"the night period: its end after midnight", At(2027, 1, 7, 23, 0), kThu, At(2027, 1, 8, 2, 0),
       At(2027, 1, 8, 8, 30)},
      {"1:00 on Friday is still Thursday's working day", At(2027, 1, 8, 1, 0), kThu,
       At(2027, 1, 8, 2, 0), At(2027, 1, 8, 8, 30)},
      {"Friday's end: the short Saturday", At(2027, 1, 8, 17, 30), kFri, At(2027, 1, 9, 12, 0),
       At(2027, 1, 9, 9, 0)},
      {"Saturday's end: Sunday has no start, the holiday Monday starts next", At(2027, 1, 9, 12, 0),
       kSat, At(2027, 1, 10, 18, 0), At(2027, 1, 11, 9, 0)},
      {"the holiday runs its own times", At(2027, 1, 11, 9, 0), kHoliday, At(2027, 1, 11, 9, 10),
       At(2027, 1, 12, 8, 30)},
      {"the day before the absence: its short morning next", At(2027, 1, 12, 17, 30), kTue,
       At(2027, 1, 13, 9, 10), At(2027, 1, 13, 9, 0)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    testing::FakePlatform platform;
    platform.clock.SetNow(row.now);
    RecordingOperator op;
    SchedulerModule m(platform, op, dir_.path());
    m.LoadSettings();
    m.ComputeDayPlan();
    EXPECT_EQ(m.SettingsLoaded, 1);
    EXPECT_EQ(m.DayClasses[1], row.day_class);
    EXPECT_EQ(m.TodayEndAt(), row.end);
    EXPECT_EQ(m.NextStartAt(), row.start);
    EXPECT_EQ(m.DayBoundary.Seconds(), 4 * 3600);
    EXPECT_TRUE(platform.messages.shown.empty()) << platform.messages.shown.front().toStdString();
  }
}

TEST_F(TimetableRoundTrip, TheAutomaticStartRunsTheMarkedPrograms) {
  const struct {
    const char* name;
    QDateTime at;
    int period;
    QStringList started;
  } rows[] = {
      {"weekday morning", At(2027, 1, 6, 8, 30), 0, {kReport}},
      {"Wednesday afternoon", At(2027, 1, 6, 13, 0), 1, {kBackup}},
      {"Thursday afternoon: the backup is not marked", At(2027, 1, 7, 13, 0), 1, {}},
      {"Thursday's night period", At(2027, 1, 7, 22, 0), 2, {kBackup}},
      {"Saturday", At(2027, 1, 9, 9, 0), 0, {kCheck}},
      {"the holiday Monday: the holiday's marks, not Monday's", At(2027, 1, 11, 9, 0), 0, {kCheck}},
      {"the absence Wednesday", At(2027, 1, 13, 9, 0), 0, {}},
      {"an ordinary Monday after it", At(2027, 1, 18, 8, 30), 0, {kReport}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    testing::FakePlatform platform;
    platform.clock.SetNow(row.at);
    RecordingOperator op;
    SchedulerModule m(platform, op, dir_.path());
    m.LoadSettings();
    m.StartPeriod = row.period;
    m.RunAutoStartPrograms();
    QStringList started;
    for (const auto& call : platform.shell.calls) started << call.what + ' ' + call.path;
    QStringList want;
    for (const QString& path : row.started) want << QStringLiteral("start ") + path;
    EXPECT_EQ(started, want);
  }
}

}  // namespace
}  // namespace zetrin
