#pragma once

// Setting the clock from two NTP servers at start-up, and telling from the
// answers whether the PC was switched on by the firmware at the planned time
// (automatic start) or by hand (manual start).

#include <QHostAddress>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>

#include "Platform.h"
#include "ShiftRecord.h"
#include "Status.h"
#include "TimeText.h"

namespace zetrin::scheduler {

class HostLookup;

// The error page (Form6) as the clock sync sees it; Form6 implements it, tests fake it.
class NtpErrorPage {
 public:
  virtual ~NtpErrorPage() = default;
  // Shown without waiting; with_button shows "プログラムの終了" below the text.
  virtual void ShowPage(const QString& label_text, int height_twips, bool with_button) = 0;
  virtual void HidePage() = 0;
};

class ClockSync {
 public:
  static constexpr int kAnswerWaitMs = 10'000;
  static constexpr int kNoticeWaitMs = 10'000;
  static constexpr int kWindowSeconds = 60;
  static constexpr int kPageHeightTextOnly = 1800;
  static constexpr int kPageHeightWithButton = 2595;
  // Two answers further apart than the window disagree; of two that disagree the
  // one this close to the clock's own estimate is kept.
  static constexpr int kKeepSeconds = 5 * 60;
  // An answer further than this from the estimate is not believed on its own.
  static constexpr int kAloneSeconds = 12 * 3600;

  // end_program ends the program at once; in tests it only records, and the
  // caller returns right after it.
  ClockSync(Platform& platform, NtpErrorPage& page, QString program_folder,
            std::function<void()> end_program);

  // Reads the NTP servers and the recorded next start from the settings file in
  // program_folder, runs up to four exchanges and leaves BootKind, or shows the
  // error page and possibly ends the program.
  void SyncClockAtStartup(int startup_adjust_seconds);
  // One exchange with NtpServers[ServerIndex].
  void AskTimeServer();
  // Form6's "プログラムの終了": ends the program at once.
  void QuitRequested();
  // The name lookups of the exchanges; null (the default) is the system resolver.
  void SetHostLookup(HostLookup* lookup) { host_lookup_ = lookup; }
  bool ProgramEnded() const { return program_ended_; }

  // What one later round of asking the servers again came to.
  struct RetryOutcome {
    bool answered = false;  // a server answered (server 2 is asked only when server 1 did not)
    Status set;             // the clock set from that answer
    std::int64_t moved_ms = 0;  // how far the set moved the clock, beyond the time that passed
  };
  // Asks server 1, and server 2 as well unless server 1's answer lies within
  // kKeepSeconds of the true time as the start took it; weighs what came as the
  // start does (KeptAnswer) and sets the clock from the answer kept. An answer
  // not kept is recorded in the history and leaves the clock alone. hold() is
  // asked before the set: when it holds (the program is ending) nothing is set.
  RetryOutcome RetryServers(const std::function<bool()>& hold);

  // One answer as it is weighed: whether it came, and how far it lies from the
  // clock's own estimate (seconds; nullopt without an estimate).
  struct Weight {
    bool answered = false;
    std::optional<std::int64_t> from_estimate;
  };
  // Which server's answer to keep, at the start and at every later round alike:
  // two that agree are kept (the later-asked one, `later`); of two that
  // disagree, the one within kKeepSeconds of the estimate; one alone, unless it
  // lies more than kAloneSeconds from the estimate. One host behind both names is
  // one answer. nullopt: none is believed.
  static std::optional<int> KeptAnswer(const std::array<Weight, 2>& answers, bool agree, int later);

  // How the start set the clock, for its history: "set" (from a server), "note"
  // (put right from the note of the last shift), "refused" or "none".
  QString ClockSetWord() const;
  // The same in the operator's words, with the step: "時計の補正 +0.3 秒".
  QString ClockSetText() const;
  // A step of the clock for the operator: to a tenth of a second under a minute,
  // in days, hours, minutes and seconds above; never a signed zero.
  static QString StepText(std::int64_t ms);

  // The box text for a refused clock set.
  static QString SetRefusalText(const QString& reason);
  // A signed span for the operator: "+1時間", "-2分30秒", "+1日".
  static QString OffsetText(std::int64_t seconds);

  // The true time now as the sync took it (the answer it kept, or the estimate it
  // went on from); nullopt when it took none.
  std::optional<QDateTime> TrueNow();
  // When the PC was switched on, by that true time; nullopt where the time since
  // boot cannot be read or no time was taken.
  std::optional<QDateTime> PowerOnAt();
  // The clock's own estimate of the true time when the sync began: the clock,
  // put right from the note of the shift when it was shifted. nullopt when it is
  // not to be trusted (before the last power-off, a bad note).
  std::optional<QDateTime> Estimate;
  // The estimate carried to another moment of the monotonic clock.
  std::optional<QDateTime> EstimateAt(std::int64_t mono_ms) const {
    if (!Estimate) return std::nullopt;
    return Estimate->addMSecs(mono_ms - estimate_mono_ms_);
  }
  // The two servers' names reached the same host: it counted as one server.
  bool SameHost = false;
  // The kept time could not be set: how far the clock is off (true minus clock, ms).
  std::optional<std::int64_t> RefusedOffsetMs;

  std::array<QString, 2> NtpServers;
  int ServerIndex = 0;
  std::array<bool, 2> ServerAnswered{};
  std::array<TimeOfDay, 2> AnswerTimes{};
  // For a server whose latest exchange got no answer: why what it sent was not
  // taken, in the operator's words (empty when nothing came at all).
  std::array<QString, 2> AnswerProblems;
  int BootKind = 0;
  TimeOfDay ExpectedStart;
  QString TimeAnswer;

  // What the latest clock set returned. The outcome of the sync does not depend
  // on it (the tests read the clock whatever it holds), but the scheduler can
  // tell the operator that the clock could not be set.
  Status LastSetStatus;
  // Whether any set during this sync was refused, and the first refusal's text.
  bool AnySetRefused = false;
  QString FirstSetRefusal;
  // How far the sets of this sync moved the clock in all (true time minus the
  // clock before each set, summed, in ms), and how many sets were taken.
  std::int64_t ClockStepMs = 0;
  int ClockSets = 0;
  // The clock was put right from the note of the last shift (its step is in ClockStepMs).
  bool SetFromNote = false;
  // Whether the last SyncClockAtStartup appended a line to NTP_Error.txt, and
  // whether that append failed (the sync carries on either way).
  bool LogWritten = false;
  bool LogWriteFailed = false;
  // The start took the true time from the note of the last shift, not from a
  // server: the servers are to be asked again later.
  bool TimeFromRecord = false;
  // The one write the start makes to the settings file (the shift note dropped),
  // and how it went; not written when there was nothing to drop.
  bool StartWriteDone = false;
  Status StartWriteStatus;

 private:
  // One server's latest answer in this sync.
  struct Answer {
    QDateTime utc;             // the server's time as it came
    std::int64_t mono_ms = 0;  // when it came
    QHostAddress from;
  };

  // One exchange; the UTC time to set from its answer, or nullopt.
  std::optional<QDateTime> ExchangeOnce(QHostAddress* from = nullptr, std::int64_t* arrived_ms = nullptr);
  bool RunAttempt(int server);
  bool WindowTest(int server);
  bool InWindow(const QDateTime& true_local, std::int64_t mono_ms);
  bool AgreementTest(int earlier, int later) const;
  bool SameHostAnswered() const;
  // Seconds from the estimate to the server's answer, at the moment it came.
  std::optional<std::int64_t> FromEstimate(int server) const;
  bool AloneIsBelievable(int server) const;
  Weight WeightOf(int server, bool counted) const;
  // The answer of one host behind both names, recorded once for this start.
  void RecordSameHost();
  // Seconds by which server `off` disagrees with the kept server at the same moment.
  std::int64_t Disagreement(int off, int kept) const;
  // Sets the clock from the server's answer, moved on by the time since it came.
  void Keep(int server);
  void KeepTime(const QDateTime& utc, std::int64_t mono_ms, bool set_clock);
  void MakeEstimate(const ProfileImage& settings);
  void TellOffServer(int kept, int off);
  bool GoOnFromEstimate(int far_server);
  void FailureOutcome();
  QString NoAnswerText(int server) const;
  QString ServerLines(const QString& time1, const QString& time2) const;
  void AppendLog(const QString& message);
  void EndProgram();
  bool SetFromRecord();
  void NoticeAndWait(const QString& text, bool with_button, const QString& message);
  void WriteStartChanges();

  Platform& platform_;
  HostLookup* host_lookup_ = nullptr;
  NtpErrorPage& page_;
  QString program_folder_;
  std::function<void()> end_program_;
  bool program_ended_ = false;
  bool quit_requested_ = false;
  std::optional<ShiftRecord> record_;
  bool record_set_refused_ = false;
  bool record_present_ = false;  // keys of a note are in the file, good or bad
  bool forget_record_ = false;
  bool start_written_ = false;
  std::array<Answer, 2> answers_{};
  std::optional<TimeOfDay> next_start_;
  std::int64_t estimate_mono_ms_ = 0;     // when Estimate was read
  std::optional<std::int64_t> boot_mono_ms_;  // the monotonic reading at power-on
  std::optional<QDateTime> kept_utc_;
  std::int64_t kept_mono_ms_ = 0;
};

}  // namespace zetrin::scheduler
