#pragma once

// What the scheduler's tests share: an operator that records what the module asks
// of its windows, settings files written as the editor writes them (CP932, CRLF),
// and a Timer1 that runs on the virtual clock.

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <ostream>
#include <vector>

#include "FakePlatform.h"
#include "Module.h"
#include "ProfileFile.h"
#include "SchedulerOperator.h"

// Readable failures for Qt texts.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }
inline void PrintTo(const QDateTime& t, std::ostream* os) {
  *os << t.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")).toStdString();
}

namespace zetrin::scheduler::testing {

class RecordingOperator : public SchedulerOperator {
 public:
  void ShowCountdown() override {
    ++countdowns_shown;
    countdown_visible = true;
  }
  void SetCountdownLabel(const QString& text) override { labels.push_back(text); }
  void CloseCountdown() override { countdown_visible = false; }
  void ShowTrayIcon(const QString& tooltip) override {
    tray_visible = true;
    tooltips.push_back(tooltip);
  }
  void RemoveTrayIcon() override {
    tray_visible = false;
    ++tray_removals;
  }
  void SetTimerInterval(int interval_ms) override { interval = interval_ms; }
  int TimerInterval() const override { return interval; }
  void EndProgram() override { ++ended; }

  int countdowns_shown = 0;
  bool countdown_visible = false;
  std::vector<QString> labels;
  bool tray_visible = false;
  int tray_removals = 0;
  std::vector<QString> tooltips;
  int interval = 0;
  int ended = 0;
};

// FakePlatform with its shell and power replaceable, for probes that look at the
// module's state at the moment of a call.
class KitPlatform : public zetrin::testing::FakePlatform {
 public:
  ShellService& Shell() override { return shell_override ? *shell_override : shell; }
  PowerService& Power() override { return power_override ? *power_override : power; }
  ShellService* shell_override = nullptr;
  PowerService* power_override = nullptr;
};

// The fake shell, with the virtual time of every call beside it.
class ClockedShell : public zetrin::testing::FakeShell {
 public:
  explicit ClockedShell(ClockService& clock) : clock_(clock) {}
  std::unique_ptr<ProcessHandle> Start(const QString& program, const QStringList& args,
                                       Status* status) override {
    times.push_back(clock_.LocalNow());
    return FakeShell::Start(program, args, status);
  }
  Status OpenAndWait(const QString& path) override {
    times.push_back(clock_.LocalNow());
    const Status s = FakeShell::OpenAndWait(path);
    returned.push_back(clock_.LocalNow());
    return s;
  }
  void ToggleDesktop() override {
    times.push_back(clock_.LocalNow());
    FakeShell::ToggleDesktop();
  }
  Status OpenWorkbook(const QString& path, bool visible) override {
    times.push_back(clock_.LocalNow());
    return FakeShell::OpenWorkbook(path, visible);
  }
  int Count(const QString& what) const {
    int n = 0;
    for (const auto& c : calls) n += c.what == what ? 1 : 0;
    return n;
  }
  std::vector<QDateTime> times;     // parallel to calls
  std::vector<QDateTime> returned;  // when each OpenAndWait returned

 private:
  ClockService& clock_;
};

// A folder with a settings file in it, written from UTF-8 lines.
class SettingsFolder {
 public:
  SettingsFolder() = default;
  explicit SettingsFolder(const QStringList& lines) { Write(lines); }

  QString Path() const { return dir_.path(); }
  QString File() const { return QDir(dir_.path()).filePath(QStringLiteral("Zetrin設定.ini")); }
  void Write(const QStringList& lines) const {
    QFile f(File());
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(EncodeCp932(lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")));
  }
  QString Read(const QString& section, const QString& key) const {
    return ReadProfileString(File(), section, key);
  }

 private:
  QTemporaryDir dir_;
};

// Timer1 on the virtual clock: while the module's interval is 1000 ms, every
// virtual second calls TickSecond, also while the module is inside a wait.
class VirtualTimer {
 public:
  VirtualTimer(zetrin::testing::FakeClock& clock, SchedulerModule& module, RecordingOperator& op)
      : clock_(clock), module_(module), op_(op) {
    next_ms_ = clock_.MonotonicMs() + 1000;
    clock_.on_advance = [this] { Fire(); };
  }
  ~VirtualTimer() { clock_.on_advance = nullptr; }

  // Moves the virtual clock forward in whole seconds (ticks fire on the way).
  void RunSeconds(int seconds) {
    for (int i = 0; i < seconds && !module_.ProgramEnded; ++i) Step();
  }
  int Ticks() const { return ticks_; }
  // Until the virtual clock reads local (ticks fire on the way).
  void RunUntil(const QDateTime& local) {
    while (clock_.LocalNow() < local && !module_.ProgramEnded) Step();
  }
  std::function<void()> after_tick;
  // Runs after every move of the virtual clock, also inside the module's waits.
  std::function<void()> on_step;

 private:
  // One second of the program's life: the ticks that fall due, then whatever the
  // event loop would deliver between them (queued calls, message boxes).
  void Step() {
    clock_.Advance(1000);
    QCoreApplication::processEvents();
  }
  void Fire() {
    if (on_step) on_step();
    while (clock_.MonotonicMs() >= next_ms_) {
      next_ms_ += 1000;
      if (op_.interval != 1000 || module_.ProgramEnded) continue;
      ++ticks_;
      module_.TickSecond();
      if (after_tick) after_tick();
    }
  }
  zetrin::testing::FakeClock& clock_;
  SchedulerModule& module_;
  RecordingOperator& op_;
  std::int64_t next_ms_;
  int ticks_ = 0;
};

// A scheduler on the fakes with its settings folder, the clock at now and the
// shell noting the virtual time of every call.
struct ModuleOnFakes {
  ModuleOnFakes(const QStringList& lines, const QDateTime& now) : folder(lines) {
    platform.clock.SetNow(now);
    platform.shell_override = &shell;
  }
  KitPlatform platform;
  ClockedShell shell{platform.clock};
  RecordingOperator op;
  SettingsFolder folder;
  SchedulerModule m{platform, op, folder.Path()};

  // The module as it stands after start-up, without the start-up itself.
  void Ready() {
    m.LoadSettings();
    m.ComputeDayPlan();
    m.SetTimer1Interval(1000);
  }
  // The programs started, in order, and how often one of them was.
  std::vector<QString> Started() const {
    std::vector<QString> r;
    for (const auto& c : shell.calls)
      if (c.what == "start") r.push_back(c.path);
    return r;
  }
  int Runs(const QString& path) const {
    int n = 0;
    for (const QString& started : Started()) n += started == path ? 1 : 0;
    return n;
  }
};

// A settings file's image from UTF-8 lines, as the editor writes it.
inline ProfileImage ImageOf(const QStringList& lines) {
  return ProfileImage::FromBytes(EncodeCp932(lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")));
}

inline QDateTime At(int y, int mo, int d, int h, int mi, int s = 0) {
  return QDateTime(QDate(y, mo, d), QTime(h, mi, s));
}

}  // namespace zetrin::scheduler::testing
