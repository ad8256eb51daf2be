// The true time while the clock stands shifted for the wake, the note of the
// shift the power-off writes, and putting the clock back after a refusal.

#include <gtest/gtest.h>

#include "ClockTrust.h"
#include "FakePlatform.h"
#include "SchedulerTestKit.h"

namespace zetrin::scheduler {
namespace {

using testing::At;
using testing::SettingsFolder;

struct Trust {
  zetrin::testing::FakeClock clock{At(2027, 1, 4, 17, 30, 10)};
  zetrin::testing::FakeHistory history;
  ClockTrust trust{clock, history, 600'000};

  // The wake's shift: at 17:30:10, to 9:00:10 for a start at 8:30.
  void Shift() {
    const QDateTime before = clock.LocalNow();
    const std::int64_t before_ms = clock.MonotonicMs();
    clock.Advance(400);
    ASSERT_TRUE(clock.SetLocalTimeOfDay(TimeOfDay(9, 0, 10)).ok);
    trust.NoteShift(before, before_ms, true);
  }
};

TEST(ClockTrust, TheTrueTimeRunsOnFromWhereTheClockStoodBeforeTheShift) {
  Trust t;
  EXPECT_EQ(t.trust.TrueNow(), At(2027, 1, 4, 17, 30, 10));  // not shifted: the clock itself
  t.Shift();
  ASSERT_TRUE(t.trust.Shifted());
  t.clock.Advance(90'000);
  EXPECT_EQ(t.trust.TrueNow(), At(2027, 1, 4, 17, 31, 40).addMSecs(400));

  // Put back: the clock at the true time, and no longer shifted.
  ASSERT_TRUE(t.trust.PutBack().ok);
  ASSERT_EQ(t.clock.set_utc_calls.size(), 1u);
  EXPECT_EQ(t.clock.set_utc_calls[0], At(2027, 1, 4, 17, 31, 40).addMSecs(400).toUTC());
  EXPECT_FALSE(t.trust.Shifted());
  EXPECT_EQ(t.trust.TrueNow(), t.clock.LocalNow());
}

TEST(ClockTrust, TheNoteGoesWithTheShiftAndIsForgottenWithout) {
  SettingsFolder folder({"[次回起動]", "ずらし秒数=5", "ずらし日時=2027/1/1 17:30:00"});
  Trust t;
  t.Shift();
  ProfileBatch shifted;
  t.trust.WriteNoteInto(shifted);
  ASSERT_TRUE(shifted.ApplyTo(folder.File()).ok);
  EXPECT_EQ(folder.Read("次回起動", "ずらし秒数"), "-30600");  // 9:00:10 against 17:30:10
  EXPECT_EQ(folder.Read("次回起動", "ずらし日時"), "2027/1/4 17:30:10");

  // A refused shift leaves nothing to note: the file's note goes.
  t.trust.NoteShift(t.clock.LocalNow(), t.clock.MonotonicMs(), false);
  ProfileBatch unshifted;
  t.trust.WriteNoteInto(unshifted);
  ASSERT_TRUE(unshifted.ApplyTo(folder.File()).ok);
  EXPECT_EQ(folder.Read("次回起動", "ずらし秒数"), "");
  EXPECT_EQ(folder.Read("次回起動", "ずらし日時"), "");

  ASSERT_TRUE(shifted.ApplyTo(folder.File()).ok);
  ClockTrust::ForgetNote(folder.File());
  EXPECT_EQ(folder.Read("次回起動", "ずらし秒数"), "");
}

}  // namespace
}  // namespace zetrin::scheduler
