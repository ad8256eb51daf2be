#include "ClockSync.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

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

std::optional<QDateTime> ClockSync::ExchangeOnce(QHostAddress* from, std::int64_t* arrived) {
  TimeAnswer.clear();
  if (ServerIndex < 0 || ServerIndex > 1) return std::nullopt;
  std::int64_t arrived_ms = 0;
  AnswerProblems[ServerIndex].clear();
  {
    Form2 form2(platform_, host_lookup_);
    TimeAnswer = form2.AskTimeServer(NtpServers[ServerIndex]);
    arrived_ms = form2.AnswerMonotonicMs();
    if (from) *from = form2.ServerAddress();
    if (TimeAnswer.isEmpty() && !form2.LastDropText().isEmpty()) {
      AnswerProblems[ServerIndex] = form2.LastDropText();
      std::fprintf(stderr, "Zetrin_121: server %d sent no usable answer: %s\n", ServerIndex + 1,
                   form2.LastDropReason().toLocal8Bit().constData());
    }
  }  // unloading the form closes the socket
  if (arrived) *arrived = arrived_ms;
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

bool ClockSync::RunAttempt(int server) {
  ServerAnswered[server] = false;
  ServerIndex = server;
  // The answer is only weighed here; the clock is set once, from the answer the
  // sync keeps, so it never stands at one that was not kept.
  Answer answer;
  std::int64_t arrived_ms = 0;
  const std::optional<QDateTime> utc = ExchangeOnce(&answer.from, &arrived_ms);
  if (!utc) return false;
  // The exchange moved a held answer on by the whole seconds it was held.
  answer.utc = *utc;
  const std::int64_t held_ms = platform_.Clock().MonotonicMs() - arrived_ms;
  answer.mono_ms = arrived_ms + (held_ms >= 1000 ? held_ms / 1000 * 1000 : 0);
  answers_[server] = answer;
  AnswerTimes[server] = TimeOfDay::FromQTime(answer.utc.toLocalTime().time());
  return true;
}

bool ClockSync::InWindow(const QDateTime& true_local, std::int64_t mono_ms) {
  if (boot_mono_ms_) {
    // The moment of power-on does not move with a slow firmware or log-on, and
    // the adjust seconds only delayed the sync after it.
    // To the nearest second: the answer's own fraction was dropped.
    const QDateTime power_on = true_local.addMSecs(-(mono_ms - *boot_mono_ms_) + 500);
    const TimeOfDay start = next_start_ ? *next_start_ : TimeOfDay();
    return SecondsForward(start, TimeOfDay::FromQTime(power_on.time())) <= kWindowSeconds;
  }
  return SecondsForward(ExpectedStart, TimeOfDay::FromQTime(true_local.time())) <= kWindowSeconds;
}

bool ClockSync::WindowTest(int server) {
  return ServerAnswered[server] && InWindow(answers_[server].utc.toLocalTime(), answers_[server].mono_ms);
}

bool ClockSync::SameHostAnswered() const {
  return ServerAnswered[0] && ServerAnswered[1] && !answers_[0].from.isNull() &&
         answers_[0].from.isEqual(answers_[1].from, QHostAddress::ConvertV4MappedToIPv4);
}

void ClockSync::KeepTime(const QDateTime& utc, std::int64_t mono_ms, bool set_clock) {
  kept_utc_ = utc;
  kept_mono_ms_ = mono_ms;
  if (!set_clock) return;
  ClockService& clock = platform_.Clock();
  const QDateTime truth = utc.addMSecs(clock.MonotonicMs() - mono_ms);
  const QDateTime before = clock.LocalNow();
  LastSetStatus = clock.SetUtc(truth);
  if (LastSetStatus.ok) {
    ClockStepMs += before.msecsTo(truth);
    ++ClockSets;
    RefusedOffsetMs.reset();
    // The clock is right again: a note of an earlier shift no longer holds.
    forget_record_ = forget_record_ || record_present_;
  } else {
    RefusedOffsetMs = before.msecsTo(truth);
    if (!AnySetRefused) {
      AnySetRefused = true;
      FirstSetRefusal = LastSetStatus.error;
    }
  }
}

void ClockSync::Keep(int server) { KeepTime(answers_[server].utc, answers_[server].mono_ms, true); }

std::optional<QDateTime> ClockSync::TrueNow() {
  if (!kept_utc_) return std::nullopt;
  return kept_utc_->addMSecs(platform_.Clock().MonotonicMs() - kept_mono_ms_).toLocalTime();
}

std::optional<QDateTime> ClockSync::PowerOnAt() {
  const std::optional<QDateTime> now = TrueNow();
  if (!now || !boot_mono_ms_) return std::nullopt;
  return now->addMSecs(-(platform_.Clock().MonotonicMs() - *boot_mono_ms_));
}

void ClockSync::MakeEstimate(const ProfileImage& settings) {
  ClockService& clock = platform_.Clock();
  const QDateTime now = clock.LocalNow();
  estimate_mono_ms_ = clock.MonotonicMs();
  Estimate.reset();
  if (record_) {
    const QDateTime truth = record_->TrueTimeFor(now);
    if (record_->Trusts(truth)) Estimate = truth;
    return;
  }
  // A note that is there but unreadable leaves the clock's shift unknown.
  if (record_present_) return;
  // An unshifted clock is its own estimate, as long as it has not gone back
  // behind the last power-off (a flat battery resets it to some old date).
  const std::optional<ParsedDateTime> off =
      ParseDateTimeText(settings.Value(settings::kNextStart, settings::kPowerOffMomentKey));
  if (!off || !off->date || !off->time) return;
  const TimeOfDay t = *off->time;
  const QDateTime power_off(*off->date, QTime(t.Hour(), t.Minute(), t.Second()));
  if (power_off.isValid() && now > power_off) Estimate = now;
}

void ClockSync::SyncClockAtStartup(int startup_adjust_seconds) {
  quit_requested_ = false;
  LogWritten = false;
  LogWriteFailed = false;
  AnySetRefused = false;
  FirstSetRefusal.clear();
  ClockStepMs = 0;
  ClockSets = 0;
  SetFromNote = false;
  TimeFromRecord = false;
  AnswerProblems = {};
  StartWriteDone = false;
  StartWriteStatus = Status::Ok();
  forget_record_ = false;
  start_written_ = false;
  record_set_refused_ = false;
  SameHost = false;
  RefusedOffsetMs.reset();
  kept_utc_.reset();
  answers_ = {};
  ServerAnswered = {};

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
  next_start_ = ParseTimeOfDay(settings.Value(settings::kNextStart, settings::kTimeKey));
  ExpectedStart = next_start_ ? next_start_->AddSeconds(startup_adjust_seconds) : TimeOfDay();
  MakeEstimate(settings);
  boot_mono_ms_.reset();
  if (const std::optional<std::int64_t> since_boot = platform_.Clock().SinceBootMs())
    boot_mono_ms_ = estimate_mono_ms_ - *since_boot;

  for (const Attempt& attempt : kAttempts) {
    const int other = 1 - attempt.server;
    RunAttempt(attempt.server);
    // An answer far from the estimate is not taken on its own; the other server
    // has its say first.
    if (WindowTest(attempt.server) && AloneIsBelievable(attempt.server)) {
      BootKind = 1;
      Keep(attempt.server);
      if (ServerAnswered[other] && !SameHostAnswered() &&
          std::llabs(Disagreement(other, attempt.server)) > kWindowSeconds)
        TellOffServer(attempt.server, other);
      if (!program_ended_) WriteStartChanges();
      return;
    }
    if (attempt.agreement && AgreementTest(other, attempt.server)) {
      BootKind = WindowTest(other) || WindowTest(attempt.server) ? 1 : 0;
      Keep(attempt.server);
      WriteStartChanges();
      return;
    }
    // One host behind both names has said what it has to say: asking it twice
    // more would only hold up the start.
    if (SameHostAnswered()) break;
  }
  FailureOutcome();
  if (!program_ended_) WriteStartChanges();
}

bool ClockSync::SetFromRecord() {
  ClockService& clock = platform_.Clock();
  const QDateTime before = clock.LocalNow();
  const QDateTime truth = record_->TrueTimeFor(before);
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
  KeepTime(truth.toUTC(), clock.MonotonicMs(), false);
  SetFromNote = true;
  ClockStepMs += before.msecsTo(truth);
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

namespace {

const QString kButtonLine = QStringLiteral("プログラムを終了する場合は下のボタンを押してください。");
const QString kSameHost = QStringLiteral("NTP1と同じサーバー");

QString ServerWord(int server) { return server == 0 ? QStringLiteral("1") : QStringLiteral("2"); }

}  // namespace

void ClockSync::TellOffServer(int kept, int off) {
  const std::int64_t by = Disagreement(off, kept);
  std::array<QString, 2> times = {FormatHMMSS(AnswerTimes[0]), FormatHMMSS(AnswerTimes[1])};
  times[off] += QStringLiteral(" (%1ずれ)").arg(OffsetText(by));
  const QString text = ServerLines(times[0], times[1]) + QStringLiteral("\n\n10秒後にNTP") +
                       ServerWord(kept) + QStringLiteral("の時刻を採用してプログラムを続行します。\n") + kButtonLine;
  const QString message = QStringLiteral("      サーバー%1の時刻が%2ずれていたので、サーバー%3の時刻を採用して続行しました。")
                              .arg(ServerWord(off), OffsetText(by), ServerWord(kept));
  NoticeAndWait(text, true, message);
  if (quit_requested_ || program_ended_) return;
  page_.HidePage();
}

bool ClockSync::GoOnFromEstimate(int far_server) {
  // The page's first lines: what the servers said, the answer that was not
  // believed with how far it lay from the estimate.
  QString head = QStringLiteral("2つのNTPサーバーがいずれもタイムアウトになりました。");
  QString why = QStringLiteral("サーバー1、2ともタイムアウトしたので");
  QString reasons;
  if (far_server >= 0) {
    const QString far_time = FormatHMMSS(AnswerTimes[far_server]) +
                             QStringLiteral(" (%1ずれ)").arg(OffsetText(*FromEstimate(far_server)));
    const QString other = SameHost ? kSameHost : NoAnswerText(1 - far_server);
    head = far_server == 0 ? ServerLines(far_time, other) : ServerLines(other, far_time);
    why = QStringLiteral("サーバー%1の時刻が%2ずれていたので採用せず")
              .arg(ServerWord(far_server), OffsetText(*FromEstimate(far_server)));
  } else if (!AnswerProblems[0].isEmpty() || !AnswerProblems[1].isEmpty()) {
    // Something came, but no time: each server is named with what it sent.
    head = ServerLines(NoAnswerText(0), NoAnswerText(1));
    why = QStringLiteral("サーバー1、2とも時刻が得られなかったので");
    reasons = QStringLiteral("(サーバー1: %1、サーバー2: %2)").arg(NoAnswerText(0), NoAnswerText(1));
  }
  QString how;
  QString done;
  if (record_) {
    if (!SetFromRecord()) return false;
    how = QStringLiteral("前回ずらした時刻を元に戻して");
    done = QStringLiteral("前回ずらした時刻を元に戻して続行しました。");
  } else {
    // The clock was not shifted and has not gone back: it is the best time there is.
    KeepTime(Estimate->toUTC(), estimate_mono_ms_, false);
    how = QStringLiteral("現在の時計のまま");
    done = QStringLiteral("時計を合わせずに続行しました。");
  }
  // Judged on the time just taken, before the notice's ten seconds.
  const bool planned = InWindow(*TrueNow(), platform_.Clock().MonotonicMs());
  NoticeAndWait(head + QStringLiteral("\n\n10秒後に") + how + QStringLiteral("プログラムを続行します。\n") + kButtonLine,
                true, QStringLiteral("      ") + why + QStringLiteral("、") + done + reasons);
  if (quit_requested_ || program_ended_) return true;
  page_.HidePage();
  TimeFromRecord = true;
  if (planned) BootKind = 1;
  return true;
}

void ClockSync::FailureOutcome() {
  // One host behind both names: its second answer is no second opinion.
  SameHost = SameHostAnswered();
  const bool answered1 = ServerAnswered[0];
  const bool answered2 = ServerAnswered[1] && !SameHost;

  const std::optional<int> kept = KeptAnswer({WeightOf(0, answered1), WeightOf(1, answered2)}, false, 1);
  if (answered1 && answered2 && kept) {
    // Two answers that disagree: the one the clock's own estimate supports is kept.
    Keep(*kept);
    TellOffServer(*kept, 1 - *kept);
    return;
  }
  if (answered1 != answered2 && !kept && GoOnFromEstimate(answered1 ? 0 : 1)) return;
  // Both silent: the note of the shift, or an unshifted clock, carries the day.
  // A note that does not fit the clock is said and dropped there.
  if (!answered1 && !answered2 && (record_ || Estimate) && GoOnFromEstimate(-1)) return;

  // A server that sent something unusable is named with what was wrong, not as
  // one that kept silent.
  const QString time1 = answered1 ? FormatHMMSS(AnswerTimes[0]) : NoAnswerText(0);
  const QString time2 = answered2 ? FormatHMMSS(AnswerTimes[1]) : SameHost ? kSameHost : NoAnswerText(1);
  const bool both_silent = !answered1 && !answered2 && AnswerProblems[0].isEmpty() && AnswerProblems[1].isEmpty();
  QString text;
  QString message;
  bool goes_on = false;
  if (both_silent) {
    text = QStringLiteral("2つのNTPサーバーがいずれもタイムアウトになりました。\n\n10秒後にプログラムを終了します。");
    message = QStringLiteral("      サーバー1、2ともタイムアウトしたので、プログラムを終了しました。");
  } else if (!answered1 && !answered2) {
    text = ServerLines(time1, time2) +
           QStringLiteral("\n\n正確な時刻が取得できませんでした。\n10秒後にプログラムを終了します。");
    // For the log line when neither gave a time: what each one did.
    message = QStringLiteral("      サーバー1、2とも時刻が得られなかったので、プログラムを終了しました。") +
              QStringLiteral("(サーバー1: %1、サーバー2: %2)").arg(time1, time2);
  } else if (!kept) {
    text = ServerLines(time1, time2) +
           QStringLiteral("\n\n正確な時刻が取得できませんでした。\n10秒後にプログラムを終了します。\n"
                          "申し訳ありませんがプログラムを再起動してください。");
    message = QStringLiteral("      原因不明でプログラムを終了しました。");
  } else if (SameHost) {
    // Not worth a page and ten seconds every morning: the editor and --check say it
    // where it can be put right, and the history has it.
    Keep(0);
    RecordSameHost();
    return;
  } else {
    goes_on = true;
    const int taken = *kept;
    Keep(taken);
    text = ServerLines(time1, time2) + QStringLiteral("\n\n10秒後にNTP") + ServerWord(taken) +
           QStringLiteral("の時刻を採用してプログラムを続行します。\n") + kButtonLine;
    const int silent = 1 - taken;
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
