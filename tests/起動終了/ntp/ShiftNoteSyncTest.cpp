// The note of the last clock shift at the next start: both servers silent, the
// true time worked out from the note; the guards that keep a wrong note from
// being used; and the note dropped once the clock is right.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "NtpTestKit.h"
#include "ProfileFile.h"

namespace zetrin::testing {
namespace {

using scheduler::ClockSync;

const QString kPageFromNote = QStringLiteral(
    "2つのNTPサーバーがいずれもタイムアウトになりました。\n\n"
    "10秒後に前回ずらした時刻を元に戻してプログラムを続行します。\n"
    "プログラムを終了する場合は下のボタンを押してください。");
const QString kPageBothSilent = QStringLiteral(
    "2つのNTPサーバーがいずれもタイムアウトになりました。\n\n10秒後にプログラムを終了します。");
const QString kLogFromNote =
    QStringLiteral("      サーバー1、2ともタイムアウトしたので、前回ずらした時刻を元に戻して続行しました。\r\n");
const QString kLogBothSilent =
    QStringLiteral("      サーバー1、2ともタイムアウトしたので、プログラムを終了しました。\r\n");

QDateTime At(int y, int mo, int d, int h, int mi, int s = 0) { return QDateTime(QDate(y, mo, d), QTime(h, mi, s)); }

class ShiftNoteSync : public ::testing::Test {
 protected:
  ShiftNoteSync() {
    h.platform.ntp.local = 0;
    s1 = &h.AddServer(kLoopback1);
    s2 = &h.AddServer(kLoopback2);
    s1->SetDefaultReply({std::nullopt});
    s2->SetDefaultReply({std::nullopt});
  }
  QString SettingsFile() const { return QDir(dir.path()).filePath(QStringLiteral("Zetrin設定.ini")); }
  // Wednesday's 17:30 power-off moved the clock to 9:00:10 for Thursday's 8:30.
  void WriteSettings(const QString& seconds = QStringLiteral("-30600"),
                     const QString& moment = QStringLiteral("2027/1/6 17:30:10")) {
    QString text = QStringLiteral("[NTPサーバー]\r\nサーバー0=127.0.0.1\r\nサーバー1=127.0.0.2\r\n[次回起動]\r\n時刻=8:30\r\n");
    if (!seconds.isNull()) text += QStringLiteral("ずらし秒数=") + seconds + QStringLiteral("\r\n");
    if (!moment.isNull()) text += QStringLiteral("ずらし日時=") + moment + QStringLiteral("\r\n");
    QFile f(SettingsFile());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(EncodeCp932(text));
  }
  QString Read(const char* key) const { return ReadProfileString(SettingsFile(), "次回起動", QString::fromUtf8(key)); }
  QString Log() const {
    QFile f(QDir(dir.path()).filePath(QStringLiteral("NTP_Error.txt")));
    return f.open(QIODevice::ReadOnly) ? DecodeCp932(f.readAll()) : QString();
  }

  QTemporaryDir dir;
  NtpHarness h;
  SntpResponder* s1;
  SntpResponder* s2;
};

struct NoteCase {
  const char* name;
  QString seconds;       // null: no key
  QString moment;        // null: no key
  QDateTime powered_on;  // the clock as the firmware woke the PC (shifted)
  std::optional<QDateTime> truth;  // the time set from the note; nullopt: not used
  int boot_kind;
  bool note_dropped;
  bool complained;  // a line on standard error
};

class NoteCases : public ShiftNoteSync, public ::testing::WithParamInterface<NoteCase> {};

TEST_P(NoteCases, UsedOnlyWhenItCanBeRight) {
  const NoteCase& c = GetParam();
  WriteSettings(c.seconds, c.moment);
  h.platform.clock.SetNow(c.powered_on);
  int ended = 0;
  ClockSync sync(h.platform, h.page, dir.path(), [&] { ++ended; });

  ::testing::internal::CaptureStderr();
  sync.SyncClockAtStartup(30);
  // Only the scheduler's own lines; the exchange's debug lines may come too.
  std::string err;
  {
    const QStringList lines = QString::fromStdString(::testing::internal::GetCapturedStderr()).split('\n');
    for (const QString& line : lines)
      if (line.startsWith(QStringLiteral("Zetrin_121:"))) err += line.toStdString() + '\n';
  }

  EXPECT_EQ(s1->Requests(), 2);
  EXPECT_EQ(s2->Requests(), 2);
  EXPECT_EQ(h.page.shown, 1);
  if (c.truth) {
    ASSERT_EQ(h.platform.clock.set_utc_calls.size(), 1u);
    EXPECT_EQ(h.platform.clock.set_utc_calls[0], c.truth->toUTC());
    EXPECT_EQ(h.page.last_text, kPageFromNote);
    EXPECT_EQ(h.page.last_height, 2595);
    EXPECT_TRUE(h.page.last_with_button);
    EXPECT_EQ(h.page.hidden, 1);
    EXPECT_EQ(ended, 0);
    EXPECT_TRUE(sync.TimeFromRecord);
    // Logged on the corrected clock.
    EXPECT_EQ(Log(), c.truth->toString(QStringLiteral("yyyy/MM/dd H:mm:ss")) + kLogFromNote);
  } else {
    EXPECT_TRUE(h.platform.clock.set_utc_calls.empty());
    EXPECT_EQ(h.page.last_text, kPageBothSilent);
    EXPECT_EQ(ended, 1);
    EXPECT_FALSE(sync.TimeFromRecord);
    EXPECT_TRUE(Log().endsWith(kLogBothSilent)) << Log().toStdString();
  }
  EXPECT_EQ(sync.BootKind, c.boot_kind);
  EXPECT_EQ(Read("ずらし秒数").isEmpty(), c.note_dropped);
  EXPECT_EQ(Read("ずらし日時").isEmpty(), c.note_dropped);
  EXPECT_EQ(Read("時刻"), "8:30");
  EXPECT_EQ(!err.empty(), c.complained) << err;
  if (c.complained) EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

// Switched on at the shifted midnight; the 30 adjust seconds and four silent
// attempts of 10 s each have passed when the note is used.
INSTANTIATE_TEST_SUITE_P(
    Cases, NoteCases,
    ::testing::Values(
        NoteCase{"PlannedStartIsAutomatic", "-30600", "2027/1/6 17:30:10", At(2027, 1, 7, 0, 0, 30),
                 At(2027, 1, 7, 8, 31, 10), 1, true, false},
        NoteCase{"StartByHandIsManual", "-30600", "2027/1/6 17:30:10", At(2027, 1, 7, 1, 30),
                 At(2027, 1, 7, 10, 0, 40), 0, true, false},
        NoteCase{"EightDaysLaterStillTrusted", "-30600", "2027/1/6 17:30:10", At(2027, 1, 14, 0, 0, 30),
                 At(2027, 1, 14, 8, 31, 10), 1, true, false},
        NoteCase{"NoNote", QString(), QString(), At(2027, 1, 7, 0, 0, 30), std::nullopt, 0, true, false},
        NoteCase{"TrueTimeBeforeTheShift", "-30600", "2027/1/6 17:30:10", At(2027, 1, 6, 8, 0),
                 std::nullopt, 0, true, true},
        NoteCase{"MoreThanEightDaysAfter", "-30600", "2027/1/6 17:30:10", At(2027, 1, 15, 0, 0, 30),
                 std::nullopt, 0, true, true},
        NoteCase{"SecondsNotANumber", "-8.5時間", "2027/1/6 17:30:10", At(2027, 1, 7, 0, 0, 30), std::nullopt,
                 0, true, true},
        NoteCase{"SecondsBeyond48Hours", "-172801", "2027/1/6 17:30:10", At(2027, 1, 7, 0, 0, 30),
                 std::nullopt, 0, true, true},
        NoteCase{"MomentNotADateAndTime", "-30600", "2027/1/6", At(2027, 1, 7, 0, 0, 30), std::nullopt, 0, true,
                 true},
        NoteCase{"MomentMissing", "-30600", QString(), At(2027, 1, 7, 0, 0, 30), std::nullopt, 0, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ShiftNoteSync, AnAnsweringServerDropsTheNote) {
  WriteSettings();
  h.platform.clock.SetNow(At(2027, 1, 7, 0, 0, 30));
  s1->SetDefaultReply({AnswerAtLocal(QDate(2027, 1, 7), QTime(8, 30, 35)), 200});
  ClockSync sync(h.platform, h.page, dir.path(), [] {});
  sync.SyncClockAtStartup(30);
  EXPECT_EQ(sync.BootKind, 1);
  EXPECT_FALSE(sync.TimeFromRecord);
  EXPECT_EQ(h.page.shown, 0);
  EXPECT_EQ(Read("ずらし秒数"), "");
  EXPECT_EQ(Read("ずらし日時"), "");
  EXPECT_EQ(Read("時刻"), "8:30");
}

TEST_F(ShiftNoteSync, ARefusedSetIsToldAndTheStartEndsKeepingTheNote) {
  WriteSettings();
  h.platform.clock.SetNow(At(2027, 1, 7, 0, 0, 30));
  h.platform.clock.refuse_set = true;
  int ended = 0;
  ClockSync sync(h.platform, h.page, dir.path(), [&] { ++ended; });
  sync.SyncClockAtStartup(30);
  ASSERT_EQ(h.platform.clock.set_utc_calls.size(), 1u);
  EXPECT_EQ(h.page.last_text, kPageBothSilent);
  ASSERT_EQ(h.platform.messages.shown.size(), 1u);
  EXPECT_EQ(h.platform.messages.shown[0], ClockSync::SetRefusalText(QStringLiteral("refused")));
  EXPECT_EQ(ended, 1);
  // The clock still stands shifted, so the note is still true.
  EXPECT_EQ(Read("ずらし秒数"), "-30600");
}

TEST_F(ShiftNoteSync, UsedOnceOnly) {
  // A second start the same day, the servers still silent: the note was used up,
  // and the clock is not moved again.
  WriteSettings();
  h.platform.clock.SetNow(At(2027, 1, 7, 0, 0, 30));
  {
    ClockSync first(h.platform, h.page, dir.path(), [] {});
    first.SyncClockAtStartup(30);
    ASSERT_TRUE(first.TimeFromRecord);
  }
  int ended = 0;
  ClockSync second(h.platform, h.page, dir.path(), [&] { ++ended; });
  second.SyncClockAtStartup(30);
  EXPECT_EQ(h.platform.clock.set_utc_calls.size(), 1u);
  EXPECT_EQ(ended, 1);
}

}  // namespace
}  // namespace zetrin::testing
