#include "ClockSync.h"

#include <QDir>
#include <QFile>
#include <cstdio>

#include "Form2.h"
#include "NtpPacket.h"
#include "ProfileFile.h"
#include "ProgramFolder.h"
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

std::optional<QDateTime> ClockSync::ExchangeOnce() {
  TimeAnswer.clear();
  if (ServerIndex < 0 || ServerIndex > 1) return std::nullopt;
  std::int64_t arrived_ms = 0;
  AnswerProblems[ServerIndex].clear();
  {
    Form2 form2(platform_, host_lookup_);
    TimeAnswer = form2.AskTimeServer(NtpServers[ServerIndex]);
    arrived_ms = form2.AnswerMonotonicMs();
    if (TimeAnswer.isEmpty() && !form2.LastDropText().isEmpty()) {
      AnswerProblems[ServerIndex] = form2.LastDropText();
      std::fprintf(stderr, "Zetrin_121: server %d sent no usable answer: %s\n", ServerIndex + 1,
                   form2.LastDropReason().toLocal8Bit().constData());
    }
  }  // unloading the form closes the socket
  if (TimeAnswer.isEmpty()) return std::nullopt;
  ServerAnswered[ServerIndex] = true;
  std::optional<QDateTime> utc = ntp::ParseTimeAnswer(TimeAnswer);
  if (!utc) return std::nullopt;  // cannot happen: the answer was formatted by us
  // An exchange that waits inside the running day can be held up after its answer
  // came (a countdown ran in the meantime): the answer is moved on by the whole
  // seconds it was held, so the clock is never set back to a stale time.
  const std::int64_t held_ms = platform_.Clock().MonotonicMs() - arrived_ms;
  if (held_ms >= 1000) *utc = utc->addSecs(held_ms / 1000);
  return utc;
}

void ClockSync::AskTimeServer() {
  const std::optional<QDateTime> utc = ExchangeOnce();
  if (!utc) return;
  // The outcome does not hang on the set; a refusal is kept for the operator.
  const QDateTime before = platform_.Clock().LocalNow();
  LastSetStatus = platform_.Clock().SetUtc(*utc);
  if (LastSetStatus.ok) {
    ClockStepMs += utc->toMSecsSinceEpoch() - before.toMSecsSinceEpoch();
    ++ClockSets;
    // The clock is right again: a note of an earlier shift no longer holds.
    forget_record_ = forget_record_ || record_present_;
  } else if (!AnySetRefused) {
    AnySetRefused = true;
    FirstSetRefusal = LastSetStatus.error;
  }
}

ClockSync::RetryOutcome ClockSync::RetryServers(const std::function<bool()>& hold) {
  RetryOutcome outcome;
  for (int server : {0, 1}) {
    ServerAnswered[server] = false;
    ServerIndex = server;
    const std::optional<QDateTime> utc = ExchangeOnce();
    if (!utc) continue;
    outcome.answered = true;
    if (hold && hold()) {
      outcome.set = Status::Fail(QStringLiteral("held"));
      return outcome;
    }
    const QDateTime before = platform_.Clock().LocalNow();
    outcome.set = platform_.Clock().SetUtc(*utc);
    if (outcome.set.ok) outcome.moved_ms = before.msecsTo(*utc);
    return outcome;
  }
  return outcome;
}

QString ClockSync::SetRefusalText(const QString& reason) {
  return QStringLiteral("時計を合わせることができませんでした。\n%1\n時計は合っていない可能性があります。").arg(reason);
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
  TimeFromRecord = false;
  AnswerProblems = {};
  StartWriteDone = false;
  StartWriteStatus = Status::Ok();
  forget_record_ = false;
  start_written_ = false;
  record_set_refused_ = false;

  const ProfileImage settings =
      ProfileImage::ReadFile(QDir(program_folder_).filePath(settings::kFileName));
  record_present_ = ShiftRecord::Present(settings);
  QString record_problem;
  record_ = ShiftRecord::Read(settings, &record_problem);
  if (!record_problem.isEmpty()) {
    // Not ours, or damaged: of no use, so it goes with the start's write and is
    // reported this once.
    std::fprintf(stderr, "Zetrin_121: the note of the last clock shift is ignored: %s\n",
                 record_problem.toLocal8Bit().constData());
    forget_record_ = true;
  }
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
      WriteStartChanges();
      return;
    }
    if (attempt.agreement && AgreementTest(other, attempt.server)) {
      BootKind = 0;
      WriteStartChanges();
      return;
    }
  }
  FailureOutcome();
  if (!program_ended_) WriteStartChanges();
}

bool ClockSync::SetFromRecord() {
  ClockService& clock = platform_.Clock();
  const QDateTime truth = record_->TrueTimeFor(clock.LocalNow());
  if (!record_->Trusts(truth)) {
    // The clock was reset or set by hand since the shift; the note would make it
    // worse, now and at every later start.
    std::fprintf(stderr, "Zetrin_121: the note of the last clock shift does not fit the clock (it gives %s)\n",
                 truth.toString(Qt::ISODate).toLocal8Bit().constData());
    forget_record_ = true;
    return false;
  }
  LastSetStatus = clock.SetUtc(truth.toUTC());
  if (!LastSetStatus.ok) {
    // The clock still stands shifted, so the note stays true for the next start.
    record_set_refused_ = true;
    if (!AnySetRefused) {
      AnySetRefused = true;
      FirstSetRefusal = LastSetStatus.error;
    }
    return false;
  }
  record_time_ = clock.NowTimeOfDay();
  forget_record_ = true;  // used once: applied again it would shift the clock anew
  return true;
}

void ClockSync::NoticeAndWait(const QString& text, bool with_button, const QString& message) {
  page_.ShowPage(text, with_button ? kPageHeightWithButton : kPageHeightTextOnly, with_button);
  AppendLog(message);
  // "More than 10 whole seconds": the wait runs one millisecond past them.
  platform_.Clock().WaitUntil(kNoticeWaitMs + 1, [this] { return quit_requested_; });
}

void ClockSync::WriteStartChanges() {
  if (start_written_) return;
  start_written_ = true;
  if (!forget_record_ || !record_present_) return;
  ProfileBatch batch;
  ShiftRecord::ForgetIn(batch);
  StartWriteStatus = batch.ApplyTo(QDir(program_folder_).filePath(settings::kFileName));
  StartWriteDone = true;
  if (!StartWriteStatus.ok) {
    std::fprintf(stderr, "Zetrin_121: the note of the last clock shift could not be removed: %s\n",
                 StartWriteStatus.error.toLocal8Bit().constData());
  }
}

QString ClockSync::NoAnswerText(int server) const {
  return AnswerProblems[server].isEmpty() ? kTimeout : AnswerProblems[server];
}

QString ClockSync::ServerLines(const QString& time1, const QString& time2) const {
  return kLabelNtp1 + time1 + u'\n' + kLabelNtp2 + time2;
}

void ClockSync::FailureOutcome() {
  const bool answered1 = ServerAnswered[0];
  const bool answered2 = ServerAnswered[1];
  // A server that sent something unusable is named with what was wrong, not as
  // one that kept silent.
  const QString time1 = answered1 ? FormatHMMSS(AnswerTimes[0]) : NoAnswerText(0);
  const QString time2 = answered2 ? FormatHMMSS(AnswerTimes[1]) : NoAnswerText(1);
  const bool both_silent = !answered1 && !answered2 && AnswerProblems[0].isEmpty() && AnswerProblems[1].isEmpty();
  // For the log line when neither gave a time: what each one did.
  const QString both_reasons = QStringLiteral("(サーバー1: %1、サーバー2: %2)").arg(time1, time2);

  if (!answered1 && !answered2 && record_ && SetFromRecord()) {
    const QString goes_on = QStringLiteral("10秒後に前回ずらした時刻を元に戻してプログラムを続行します。\n"
                                           "プログラムを終了する場合は下のボタンを押してください。");
    if (both_silent)
      NoticeAndWait(QStringLiteral("2つのNTPサーバーがいずれもタイムアウトになりました。\n\n") + goes_on, true,
                    QStringLiteral("      サーバー1、2ともタイムアウトしたので、前回ずらした時刻を元に戻して続行しました。"));
    else
      NoticeAndWait(ServerLines(time1, time2) + QStringLiteral("\n\n") + goes_on, true,
                    QStringLiteral("      サーバー1、2とも時刻が得られなかったので、前回ずらした時刻を元に戻して続行しました。") +
                        both_reasons);
    if (quit_requested_ || program_ended_) return;
    page_.HidePage();
    TimeFromRecord = true;
    if (SecondsForward(ExpectedStart, record_time_) <= kWindowSeconds) BootKind = 1;
    return;
  }

  QString text;
  QString message;
  bool goes_on = false;
  if (both_silent) {
    text = QStringLiteral("2つのNTPサーバーがいずれもタイムアウトになりました。\n\n10秒後にプログラムを終了します。");
    message = QStringLiteral("      サーバー1、2ともタイムアウトしたので、プログラムを終了しました。");
  } else if (!answered1 && !answered2) {
    text = ServerLines(time1, time2) +
           QStringLiteral("\n\n正確な時刻が取得できませんでした。\n10秒後にプログラムを終了します。");
    message = QStringLiteral("      サーバー1、2とも時刻が得られなかったので、プログラムを終了しました。") + both_reasons;
  } else if (answered1 && answered2) {
    text = ServerLines(time1, time2) +
           QStringLiteral("\n\n正確な時刻が取得できませんでした。\n10秒後にプログラムを終了します。\n"
                          "申し訳ありませんがプログラムを再起動してください。");
    message = QStringLiteral("      原因不明でプログラムを終了しました。");
  } else {
    goes_on = true;
    const QString taken = answered1 ? QStringLiteral("NTP1") : QStringLiteral("NTP2");
    text = ServerLines(time1, time2) + QStringLiteral("\n\n10秒後に") + taken +
           QStringLiteral("の時刻を採用してプログラムを続行します。\n"
                          "プログラムを終了する場合は下のボタンを押してください。");
    const int silent = answered1 ? 1 : 0;
    message = AnswerProblems[silent].isEmpty()
                  ? QStringLiteral("      サーバー%1はタイムアウトしました。").arg(silent + 1)
                  : QStringLiteral("      サーバー%1の応答は使えませんでした(%2)。").arg(silent + 1).arg(AnswerProblems[silent]);
  }

  NoticeAndWait(text, goes_on, message);
  if (quit_requested_ || program_ended_) return;  // QuitRequested has ended the program
  if (!goes_on) {
    // The clock could not be put right from the note: said before the end, as a
    // refused set is said at every start.
    if (record_set_refused_) platform_.Messages().Show(kSchedulerTitle, SetRefusalText(FirstSetRefusal));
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
  WriteStartChanges();
  program_ended_ = true;
  if (end_program_) end_program_();
}

}  // namespace zetrin::scheduler
