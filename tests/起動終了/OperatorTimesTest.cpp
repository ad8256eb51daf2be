// What the operator sets on the panel against what the scheduler then does: the
// typed times through the countdown, the reloads and the power-off; the timer
// stop; the absence toggle and the timed runs of the class it brings.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "Panel.h"
#include "PanelText.h"
#include "SchedulerTestKit.h"

namespace zetrin::scheduler {
namespace {

using testing::At;
using testing::ClockedShell;
using testing::KitPlatform;
using testing::RecordingOperator;
using testing::SettingsFolder;
using testing::VirtualTimer;

// Sends panel input through PanelLogic to a real SchedulerModule and checks the outcome on a
// virtual clock. Office loads the settings, works out the day plan and sets the tick to 1000 ms
// before a test begins; the test then types or presses something and lets VirtualTimer move the
// time on. RecordingPanel stands for the widgets: it stores the texts it is given and hands the
// day class text back when asked. Outcomes are read from the module, the recorded tooltips and
// messages, the power calls and the settings file.
class RecordingPanel : public PanelView {
 public:
  void SetEndTimeText(const QString& text) override { end = text; }
  void SetNextStartText(const QString& text) override { start = text; }
  QString DayClassText() const override { return day_class; }
  void SetDayClassText(const QString& text) override { day_class = text; }
  void SetAbsenceToggleEnabled(bool) override {}
  void SetWakeCheckText(const QString&) override {}
  void KeepTimeBox(TimeBox box, const QString&) override { kept.push_back(box); }
  std::vector<TimeBox> kept;
  bool DayListVisible() const override { return false; }
  void RefillDayListToday() override {}
  void ShowDayListBeside() override {}
  QString end, start, day_class;
};

// Monday and Tuesday 8:30-17:30.
const QStringList kWeek = {"[起動終了時刻]", "0-0-0=8:30", "1-0-0=17:30", "0-1-0=8:30", "1-1-0=17:30",
                           "[休日不在]", "優先=0"};

struct Office {
  explicit Office(const QDateTime& now, const QStringList& lines = kWeek) : folder(lines) {
    // The clock comes first, since LoadSettings takes the working day from it, and ComputeDayPlan
    // in turn needs the loaded tables.
    platform.clock.SetNow(now);
    platform.shell_override = &shell;
    m.LoadSettings();
    m.ComputeDayPlan();
    m.SetTimer1Interval(1000);
  }
  // Counts the messages that contain the text, one per message however often it occurs there.
  int Told(const QString& part) const {
    int n = 0;
    for (const QString& text : platform.messages.shown) n += text.contains(part) ? 1 : 0;
    return n;
  }
  KitPlatform platform;
  ClockedShell shell{platform.clock};
  RecordingOperator op;
  SettingsFolder folder;
  SchedulerModule m{platform, op, folder.Path()};
  RecordingPanel view;
  PanelLogic panel{m, view};
  VirtualTimer timer{platform.clock, m, op};
};

TEST(OperatorTimes, ATypedNextStartIsWhatTheEveningPowerOffRecords) {
  Office o(At(2027, 1, 4, 17, 0, 0));
  o.panel.ChangeNextStart(QStringLiteral("7:00"));  // an early meeting tomorrow
  o.timer.RunUntil(At(2027, 1, 4, 17, 31, 0));
  ASSERT_EQ(o.platform.power.calls, 1);
  EXPECT_EQ(o.folder.Read("次回起動", "時刻"), "7:00");
  ASSERT_EQ(o.platform.clock.set_time_calls.size(), 1u);
  EXPECT_EQ(o.platform.clock.set_time_calls[0],
            Shutdown::ShiftedTimeOfDay(At(2027, 1, 4, 17, 30, 10), TimeOfDay(7, 0)));
}

TEST(OperatorTimes, ANextStartTypedBeforeTonightsEndIsForTheDayAfter) {
  // 16:00 typed at 15:00: the PC goes off at 17:30, so tomorrow at 16:00.
  Office o(At(2027, 1, 4, 15, 0, 0));
  o.panel.ChangeNextStart(QStringLiteral("16:00"));
  // Passing 16:00 today must neither use up the typed start nor move it: it stays marked as edited
  // and stays on the 5th.
  o.timer.RunUntil(At(2027, 1, 4, 16, 30, 0));
  EXPECT_EQ(o.m.NextStartEdited, 1);
  EXPECT_EQ(o.m.NextStartAt(), At(2027, 1, 5, 16, 0));
  EXPECT_TRUE(o.op.tooltips.back().contains("起動:16:00（入力）")) << o.op.tooltips.back().toStdString();
  o.timer.RunUntil(At(2027, 1, 4, 17, 31, 0));
  ASSERT_EQ(o.platform.power.calls, 1);
  EXPECT_EQ(o.folder.Read("次回起動", "時刻"), "16:00");
}

TEST(OperatorTimes, ATypedEndOutlivesReopeningThePanelAndTheAbsenceToggle) {
  Office o(At(2027, 1, 4, 17, 0, 0));
  o.panel.ChangeEndTime(QStringLiteral("19:00"));  // working late
  o.panel.Load();                                  // the panel closed and opened again
  EXPECT_EQ(o.m.TodayEnd, TimeOfDay(19, 0));
  EXPECT_EQ(o.view.end, "19:00");
  EXPECT_TRUE(o.op.tooltips.back().contains("終了:19:00（入力）")) << o.op.tooltips.back().toStdString();
  // The file has no times for class 8, so on the absence day the end can come from the operator's
  // entry alone; the second press returns to Monday.
  o.panel.ToggleAbsence();  // today an absence day: still the operator's end
  o.panel.ToggleAbsence();
  EXPECT_EQ(o.m.TodayEnd, TimeOfDay(19, 0));

  // Goes past the planned 17:30 but stops short of the typed 19:00.
  o.timer.RunUntil(At(2027, 1, 4, 18, 59, 0));
  EXPECT_EQ(o.op.countdowns_shown, 0);  // no power-off at 17:30 while the operator works
  o.timer.RunUntil(At(2027, 1, 4, 19, 1, 0));
  EXPECT_EQ(o.op.countdowns_shown, 1);
  EXPECT_EQ(o.platform.power.calls, 1);
}

TEST(OperatorTimes, AnEndTypedAfterACancelWins) {
  Office o(At(2027, 1, 4, 17, 29, 55));
  // The cancel hides the window while the countdown still counts as running, and the entry is made
  // in that gap. The panel's end text is empty until then, so the time is typed once.
  o.timer.on_step = [&] {
    if (o.op.countdown_visible) o.m.OnCountdownCancel();
    // In the ten seconds after the cancel the operator types tonight's end.
    if (o.m.CountdownRunning() && !o.op.countdown_visible && o.view.end.isEmpty())
      o.panel.ChangeEndTime(QStringLiteral("19:00"));
  };
  // Runs past the end of that gap, where finishing the cancelled countdown could overwrite the new
  // end.
  o.timer.RunUntil(At(2027, 1, 4, 17, 31, 0));
  EXPECT_EQ(o.op.countdowns_shown, 1);
  EXPECT_EQ(o.view.end, "19:00");
  EXPECT_EQ(o.m.TodayEndAt(), At(2027, 1, 4, 19, 0));
}

TEST(OperatorTimes, ReloadDropsTheTypedTimesAndSaysSo) {
  Office o(At(2027, 1, 4, 15, 0, 0));
  o.panel.ChangeEndTime(QStringLiteral("19:00"));
  o.panel.ChangeNextStart(QStringLiteral("7:00"));
  // Goes back to the file's 17:30 and 8:30, clears the edited mark and tells the operator once.
  o.panel.Reload();
  EXPECT_EQ(o.m.TodayEnd, TimeOfDay(17, 30));
  EXPECT_EQ(o.m.NextStart, TimeOfDay(8, 30));
  EXPECT_EQ(o.m.NextStartEdited, 0);
  EXPECT_EQ(o.Told(kOperatorTimesDroppedMessage), 1);
  o.panel.Reload();  // nothing typed: nothing to say
  EXPECT_EQ(o.Told(kOperatorTimesDroppedMessage), 1);
}

// The typed 13:00 equals the start of Monday's second period. Once that period is running, the
// next start is Tuesday 8:30, so the entry is spent and the shutdown must record 8:30.
TEST(OperatorTimes, ANextStartThePlanLeftIsNotKeptByTheManualShutdown) {
  // Two periods; at 9:00 the operator typed 13:00 for after lunch.
  Office o(At(2027, 1, 4, 9, 0, 0),
           {"[起動終了時刻]", "0-0-0=8:30", "1-0-0=12:00", "0-0-1=13:00", "1-0-1=17:30", "0-1-0=8:30",
            "1-1-0=17:30", "[休日不在]", "優先=0"});
  o.panel.ChangeNextStart(QStringLiteral("13:00"));
  // Cancelling at 12:00 keeps the PC on, so the clock can run into the second period.
  o.timer.on_step = [&] {
    if (o.op.countdown_visible) o.m.OnCountdownCancel();
  };
  o.timer.RunUntil(At(2027, 1, 4, 14, 0, 0));
  ASSERT_EQ(o.op.countdowns_shown, 1);  // the 12:00 countdown, cancelled
  EXPECT_EQ(o.m.NextStartEdited, 0);
  o.m.ManualShutdown();
  EXPECT_EQ(o.folder.Read("次回起動", "時刻"), "8:30");
}

// Besides unreadable text, a value is refused when it would make the end and the next start the
// same time of day, as with 17:30 for the start or 8:30 for the end. A refusal also leaves the
// edited marks and the tooltip as they were.
TEST(OperatorTimes, ARefusedTextKeepsItsBoxAndChangesNothing) {
  using Box = PanelView::TimeBox;
  const struct {
    const char* name;
    Box box;
    const char* typed;
    const char* told;
  } rows[] = {
      {"end: not a time", Box::kEnd, "19時", "は時刻として読み取れません"},
      {"end: out of range", Box::kEnd, "25:00", "は時刻として読み取れません"},
      {"next start: not a time", Box::kNextStart, "abc", "は時刻として読み取れません"},
      {"next start equal to the end", Box::kNextStart, "17:30", "次回起動時刻が終了時刻 17:30 と同じです"},
      {"end equal to the next start", Box::kEnd, "8:30", "終了時刻が次回起動時刻 8:30 と同じです"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Office o(At(2027, 1, 4, 15, 0, 0));
    const QString tooltip = o.op.tooltips.back();
    if (row.box == Box::kEnd) {
      o.panel.ChangeEndTime(QString::fromUtf8(row.typed));
    } else {
      o.panel.ChangeNextStart(QString::fromUtf8(row.typed));
    }
    EXPECT_EQ(o.Told(QString::fromUtf8(row.told)), 1);
    // Compares the whole list, so a second call or the wrong box fails too.
    EXPECT_EQ(o.view.kept, std::vector<Box>{row.box});
    EXPECT_EQ(o.m.TodayEndAt(), At(2027, 1, 4, 17, 30));
    EXPECT_EQ(o.m.NextStartAt(), At(2027, 1, 5, 8, 30));
    EXPECT_EQ(o.m.NextStartEdited, 0);
    EXPECT_FALSE(o.m.OperatorEndSet());
    EXPECT_EQ(o.op.tooltips.back(), tooltip);
  }
}

TEST(TimerStop, DuringTheCountdownItCancelsAndTheTooltipSaysStoppedUntilTheRestart) {
  Office o(At(2027, 1, 4, 17, 29, 55));
  // Stops the timer at the first step that shows the countdown; the check of TimerStopped keeps it
  // from being pressed again.
  o.timer.on_step = [&] {
    if (o.op.countdown_visible && o.m.TimerStopped == 0) o.panel.StopTimer();
  };
  // Well past 17:30:10, when a countdown left alone would have switched the PC off.
  o.timer.RunUntil(At(2027, 1, 4, 17, 32, 0));
  EXPECT_EQ(o.op.countdowns_shown, 1);
  EXPECT_EQ(o.platform.power.calls, 0);
  EXPECT_EQ(o.m.TimerStopped, 1);
  EXPECT_EQ(o.op.interval, 0);
  EXPECT_EQ(o.op.tooltips.back(), kTimerStoppedTooltip);
  EXPECT_EQ(o.view.end, kTimerStoppedText);
  EXPECT_EQ(o.Told(kTimerStoppedMessage), 1);
  // Still stopped after the day plan is worked out again.
  o.m.ComputeDayPlan();
  EXPECT_EQ(o.op.tooltips.back(), kTimerStoppedTooltip);

  o.panel.Reload();
  EXPECT_EQ(o.m.TimerStopped, 0);
  EXPECT_EQ(o.op.interval, 1000);
  EXPECT_NE(o.op.tooltips.back(), kTimerStoppedTooltip);
}

// Today (Wednesday 2027/1/6) among later absence dates, one of them after a gap.
const QStringList kAbsences = {"[休日不在]", "優先=0", "; the office's own notes", "[不在]",
                               "登録日1=2027/1/6", "登録日2=2027/1/20", "登録日4=2027/2/3", "[次回起動]",
                               "時刻=8:30"};

TEST(AbsenceToggle, BackToNormalKeepsTheLaterDatesWithoutAGap) {
  Office o(At(2027, 1, 6, 10, 0, 0), kAbsences);
  ASSERT_EQ(o.m.DayClasses[1], 8);
  // Takes today's date out and renumbers the rest: entries 1, 2 and 4 become 1 and 2.
  o.panel.ToggleAbsence();
  EXPECT_EQ(o.m.DayClasses[1], 2);  // Wednesday again
  EXPECT_EQ(o.folder.Read("不在", "登録日1"), "2027/1/20");
  EXPECT_EQ(o.folder.Read("不在", "登録日2"), "2027/2/3");
  EXPECT_EQ(o.folder.Read("不在", "登録日3"), "");
  EXPECT_EQ(o.folder.Read("次回起動", "時刻"), "8:30");
  // The later dates still count.
  o.platform.clock.SetNow(At(2027, 2, 3, 10, 0, 0));
  o.m.LoadSettings();
  EXPECT_EQ(o.m.DayClasses[1], 8);
  // And back to absent: today at the first free number.
  o.platform.clock.SetNow(At(2027, 1, 6, 10, 5, 0));
  // The module still holds the classes of 3 February, so it must load again before the toggle can
  // act on the 6th.
  o.m.LoadSettings();
  o.panel.ToggleAbsence();
  EXPECT_EQ(o.folder.Read("不在", "登録日3"), "2027/1/6");
  EXPECT_EQ(o.m.DayClasses[1], 8);
}

TEST(AbsenceToggle, AFileThatCannotBeWrittenIsToldAndKeepsTheList) {
  Office o(At(2027, 1, 6, 10, 0, 0), kAbsences);
  QFile before(o.folder.File());
  ASSERT_TRUE(before.open(QIODevice::ReadOnly));
  const QByteArray bytes = before.readAll();
  // Another writer that hangs with the lock held.
  const int held = ::open(QFile::encodeName(o.folder.Path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  o.panel.ToggleAbsence();
  ::close(held);
  EXPECT_EQ(o.Told("不在の切り替えを設定ファイルに保存できませんでした。"), 1);
  const HistoryEvent* failed = o.platform.history.Last("settings-write-failed");
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(failed->Value("ZETRIN_SECTION"), "不在");
  QFile after(o.folder.File());
  ASSERT_TRUE(after.open(QIODevice::ReadOnly));
  EXPECT_EQ(after.readAll(), bytes);
  // Still absent in memory as well, in step with the file, where the removal was not saved.
  EXPECT_EQ(o.m.DayClasses[1], 8);
}

// Both classes use entry number 0: Wednesday's at 10:00 starts program 0, the absence day's at
// 11:00 starts program 1. A record of finished entries by number alone would skip the second.
TEST(TimedRuns, AnEntryOfTheNewClassRunsAfterTheToggleThoughItsNumberRanBefore) {
  Office o(At(2027, 1, 6, 9, 59, 58),
           {"[起動終了時刻]", "0-2-0=8:30", "1-2-0=17:30", "0-8-0=8:30", "1-8-0=17:30", "[時刻指定プログラム]",
            "パス0=/opt/a.exe", "パス1=/opt/b.exe", "[時刻指定プログラム実行予定]", "開始時刻2-0=10:00",
            "番号2-0=0", "開始時刻8-0=11:00", "番号8-0=1", "[休日不在]", "優先=0"});
  o.timer.RunUntil(At(2027, 1, 6, 10, 30, 0));
  o.panel.ToggleAbsence();  // the rest of the day is an absence day
  ASSERT_EQ(o.m.DayClasses[1], 8);
  o.timer.RunUntil(At(2027, 1, 6, 11, 0, 10));
  std::vector<QString> started;
  for (const auto& c : o.shell.calls)
    if (c.what == "start") started.push_back(c.path);
  EXPECT_EQ(started, (std::vector<QString>{"/opt/a.exe", "/opt/b.exe"}));
  // Back to normal: entry 0 of Wednesday has run today and stays done.
  o.panel.ToggleAbsence();
  // Puts the clock back to the entry's own time; a third start would mean that the toggle had
  // cleared the record of finished runs.
  o.platform.clock.SetNow(At(2027, 1, 6, 10, 0, 0));
  o.timer.RunSeconds(3);
  EXPECT_EQ(o.shell.Count("start"), 2);
}

}  // namespace
}  // namespace zetrin::scheduler
