// The note of the clock shift that the power-off leaves in the settings file,
// on both power-off paths, and what becomes of it when the shift is undone.

#include <gtest/gtest.h>

#include "SchedulerTestKit.h"

namespace zetrin::scheduler {
namespace {

using testing::At;
using testing::KitPlatform;
using testing::RecordingOperator;
using testing::SettingsFolder;

const QStringList kOfficeWeek = {"[起動終了時刻]", "0-0-0=8:30", "1-0-0=17:30", "0-1-0=8:30", "1-1-0=17:30",
                                 "[休日不在]",     "優先=0",     "[次回起動]",  "時刻=7:00"};

// What the settings file holds at the moment the power-off is asked for.
class NoteProbe : public PowerService {
 public:
  explicit NoteProbe(const SettingsFolder& folder) : folder_(folder) {}
  Status PowerOff() override {
    ++calls;
    seconds = folder_.Read("次回起動", "ずらし秒数");
    moment = folder_.Read("次回起動", "ずらし日時");
    next_start = folder_.Read("次回起動", "時刻");
    return refuse ? Status::Fail(QStringLiteral("拒否")) : Status::Ok();
  }
  int calls = 0;
  bool refuse = false;
  QString seconds, moment, next_start;

 private:
  const SettingsFolder& folder_;
};

TEST(ShiftNote, WrittenWithTheNextStartBeforeEveryPowerOff) {
  const struct {
    const char* name;
    bool manual;
    QDateTime now;
    const char* seconds;
    const char* moment;
    const char* next_start;
  } rows[] = {
      // Monday's 17:30 countdown: shifted to 9:00:10 at 17:30:10 for 8:30.
      {"countdown at the end", false, At(2027, 1, 4, 17, 30, 0), "-30600", "2027/1/4 17:30:10", "8:30"},
      // Operator's shutdown at 15:00 with 10:00 typed on the panel: shifted to 5:00.
      {"manual shutdown", true, At(2027, 1, 4, 15, 0, 0), "-36000", "2027/1/4 15:00:00", "10:00"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    KitPlatform platform;
    platform.clock.SetNow(row.now);
    RecordingOperator op;
    SettingsFolder folder(kOfficeWeek);
    NoteProbe probe(folder);
    platform.power_override = &probe;
    SchedulerModule m(platform, op, folder.Path());
    m.LoadSettings();
    m.ComputeDayPlan();
    m.SetTimer1Interval(1000);
    if (row.manual) {
      m.NextStartEdited = 1;
      m.SetNextStart(TimeOfDay(10, 0));
      m.ManualShutdown();
    } else {
      m.SetTodayEnd(TimeOfDay(17, 30));
      m.TickSecond();
    }
    ASSERT_EQ(probe.calls, 1);
    EXPECT_EQ(probe.seconds, row.seconds);
    EXPECT_EQ(probe.moment, row.moment);
    EXPECT_EQ(probe.next_start, row.next_start);
    EXPECT_EQ(op.ended, 1);
  }
}

TEST(ShiftNote, AShiftPutBackLeavesNoNote) {
  KitPlatform platform;
  platform.clock.SetNow(At(2027, 1, 4, 15, 0, 0));
  RecordingOperator op;
  // A note left by an earlier day must not outlive this shift either.
  SettingsFolder folder(kOfficeWeek + QStringList{"ずらし秒数=-30600", "ずらし日時=2027/1/1 17:30:10"});
  NoteProbe probe(folder);
  probe.refuse = true;
  platform.power_override = &probe;
  SchedulerModule m(platform, op, folder.Path());
  m.LoadSettings();
  m.SetTimer1Interval(1000);

  m.ManualShutdown();
  QCoreApplication::processEvents();

  ASSERT_EQ(probe.calls, 1);
  // This shift's note was written first (8:30 is 17.5 h away: shifted to 6:30).
  EXPECT_EQ(probe.seconds, "-30600");
  EXPECT_EQ(probe.moment, "2027/1/4 15:00:00");
  EXPECT_EQ(platform.clock.LocalNow(), At(2027, 1, 4, 15, 0, 0));
  EXPECT_EQ(folder.Read("次回起動", "ずらし秒数"), "");
  EXPECT_EQ(folder.Read("次回起動", "ずらし日時"), "");
  EXPECT_EQ(folder.Read("次回起動", "時刻"), "8:30");
}

TEST(ShiftNote, ARefusedShiftWritesNoNote) {
  KitPlatform platform;
  platform.clock.SetNow(At(2027, 1, 4, 15, 0, 0));
  platform.clock.refuse_set = true;
  RecordingOperator op;
  SettingsFolder folder(kOfficeWeek);
  SchedulerModule m(platform, op, folder.Path());
  m.LoadSettings();
  m.SetTimer1Interval(1000);
  m.ManualShutdown();
  QCoreApplication::processEvents();
  EXPECT_EQ(platform.power.calls, 0);
  EXPECT_EQ(folder.Read("次回起動", "ずらし秒数"), "");
  EXPECT_EQ(folder.Read("次回起動", "ずらし日時"), "");
}

}  // namespace
}  // namespace zetrin::scheduler
