#include "ClockSync.h"

#include <QDir>
#include <QFile>

#include "Form2.h"
#include "NtpPacket.h"
#include "ProfileFile.h"
#include "SettingsNames.h"

namespace zetrin::scheduler {

namespace {

const QString kLabelNtp1 = QStringLiteral("NTP1           ");
const QString kLabelNtp2 = QStringLiteral("NTP2           ");
const QString kTimeout = QStringLiteral("タイムアウト");
const QString kLogFileName = QStringLiteral("NTP_Error.txt");

// Seconds from `from` forward to `to` on the 24-hour circle. Times of day carry
// no date, so a window or a pair of answers that spans midnight is measured the
// short way round: 23:59:50 to 0:00:20 is 30 seconds, not minus a day.
int SecondsForward(TimeOfDay from, TimeOfDay to) {
  return TimeOfDay::FromSeconds(to.Seconds() - from.Seconds()).Seconds();
}

// The attempts in their fixed order: the server asked, and whether the
// agreement test follows (the first attempt has nothing to agree with yet).
struct Attempt {
  int server;
  bool agreement;
};
constexpr Attempt kAttempts[] = {{0, false}, {1, true}, {0, true}, {1, true}};

}  // namespace

ClockSync::ClockSync(Platform& platform, NtpErrorPage& page, QString program_folder,
                     std::function<void()> end_program)
    : platform_(platform),
      page_(page),
      program_folder_(std::move(program_folder)),
      end_program_(std::move(end_program)) {}

void ClockSync::AskTimeServer() {
  TimeAnswer.clear();
  if (ServerIndex < 0 || ServerIndex > 1) return;
  {
    Form2 form2(platform_, host_lookup_);
    TimeAnswer = form2.AskTimeServer(NtpServers[ServerIndex]);
  }  // unloading the form closes the socket
  if (TimeAnswer.isEmpty()) return;
  ServerAnswered[ServerIndex] = true;
  const std::optional<QDateTime> utc = ntp::ParseTimeAnswer(TimeAnswer);
  if (!utc) return;  // cannot happen: the answer was formatted by us
  // The outcome does not hang on the set; a refusal is kept for the operator.
  const QDateTime before = platform_.Clock().LocalNow();
  LastSetStatus = platform_.Clock().SetUtc(*utc);
  if (LastSetStatus.ok) {
    ClockStepMs += utc->toMSecsSinceEpoch() - before.toMSecsSinceEpoch();
    ++ClockSets;
  }
  if (!LastSetStatus.ok && !AnySetRefused) {
    AnySetRefused = true;
    FirstSetRefusal = LastSetStatus.error;
  }
}

bool ClockSync::RunAttempt(int server) {
  ServerAnswered[server] = false;
  ServerIndex = server;
  AskTimeServer();
  if (ServerAnswered[server]) AnswerTimes[server] = platform_.Clock().NowTimeOfDay();
  return ServerAnswered[server];
}

bool ClockSync::WindowTest(int server) const {
  return ServerAnswered[server] && SecondsForward(ExpectedStart, AnswerTimes[server]) <= kWindowSeconds;
}

bool ClockSync::AgreementTest(int earlier, int later) const {
  return ServerAnswered[0] && ServerAnswered[1] &&
         SecondsForward(AnswerTimes[earlier], AnswerTimes[later]) <= kWindowSeconds;
}

void ClockSync::SyncClockAtStartup(int startup_adjust_seconds) {
  quit_requested_ = false;
  LogWritten = false;
  LogWriteFailed = false;
  AnySetRefused = false;
  FirstSetRefusal.clear();
  ClockStepMs = 0;
  ClockSets = 0;

  const ProfileImage settings =
      ProfileImage::ReadFile(QDir(program_folder_).filePath(settings::kFileName));
  for (int i = 0; i < 2; ++i)
    NtpServers[i] = settings.Value(settings::kNtpServers, settings::NtpServerKey(i));
  // A next start that is not a time of day was not written by us; it is taken as
  // no next start rather than stopping the scheduler, so an automatic start then
  // shows as a manual one at worst.
  const std::optional<TimeOfDay> next_start =
      ParseTimeOfDay(settings.Value(settings::kNextStart, settings::kTimeKey));
  ExpectedStart = next_start ? next_start->AddSeconds(startup_adjust_seconds) : TimeOfDay();

  for (const Attempt& attempt : kAttempts) {
    const int other = 1 - attempt.server;
    RunAttempt(attempt.server);
    if (WindowTest(attempt.server)) {
      BootKind = 1;
      return;
    }
    if (attempt.agreement && AgreementTest(other, attempt.server)) {
      BootKind = 0;
      return;
    }
  }
  FailureOutcome();
}

void ClockSync::FailureOutcome() {
  const bool answered1 = ServerAnswered[0];
  const bool answered2 = ServerAnswered[1];
  const QString time1 = answered1 ? FormatHMMSS(AnswerTimes[0]) : kTimeout;
  const QString time2 = answered2 ? FormatHMMSS(AnswerTimes[1]) : kTimeout;

  QString text;
  QString message;
  bool goes_on = false;
  if (!answered1 && !answered2) {
    text = QStringLiteral("2つのNTPサーバーがいずれもタイムアウトになりました。\n\n10秒後にプログラムを終了します。");
    message = QStringLiteral("      サーバー1、2ともタイムアウトしたので、プログラムを終了しました。");
  } else if (answered1 && answered2) {
    text = kLabelNtp1 + time1 + u'\n' + kLabelNtp2 + time2 +
           QStringLiteral("\n\n正確な時刻が取得できませんでした。\n10秒後にプログラムを終了します。\n"
                          "申し訳ありませんがプログラムを再起動してください。");
    message = QStringLiteral("      原因不明でプログラムを終了しました。");
  } else {
    goes_on = true;
    const QString taken = answered1 ? QStringLiteral("NTP1") : QStringLiteral("NTP2");
    text = kLabelNtp1 + time1 + u'\n' + kLabelNtp2 + time2 + QStringLiteral("\n\n10秒後に") + taken +
           QStringLiteral("の時刻を採用してプログラムを続行します。\n"
                          "プログラムを終了する場合は下のボタンを押してください。");
    message = answered1 ? QStringLiteral("      サーバー2はタイムアウトしました。")
                        : QStringLiteral("      サーバー1はタイムアウトしました。");
  }

  page_.ShowPage(text, goes_on ? kPageHeightWithButton : kPageHeightTextOnly, goes_on);
  AppendLog(message);

  // "More than 10 whole seconds": the wait runs one millisecond past them.
  platform_.Clock().WaitUntil(kNoticeWaitMs + 1, [this] { return quit_requested_; });
  if (quit_requested_ || program_ended_) return;  // QuitRequested has ended the program
  if (!goes_on) {
    EndProgram();
    return;
  }
  page_.HidePage();
}

void ClockSync::AppendLog(const QString& message) {
  const QString line =
      platform_.Clock().LocalNow().toString(QStringLiteral("yyyy/MM/dd H:mm:ss")) + message +
      QStringLiteral("\r\n");
  QFile file(QDir(program_folder_).filePath(kLogFileName));
  // A log that cannot be written must not keep the scheduler from starting.
  LogWriteFailed = !file.open(QIODevice::WriteOnly | QIODevice::Append) ||
                   file.write(EncodeCp932(line)) < 0 || !file.flush();
  LogWritten = !LogWriteFailed;
}

void ClockSync::QuitRequested() {
  quit_requested_ = true;
  EndProgram();
}

void ClockSync::EndProgram() {
  if (program_ended_) return;
  program_ended_ = true;
  if (end_program_) end_program_();
}

}  // namespace zetrin::scheduler
