#pragma once

// What waits for the scheduler to be free: boxes told while a shutdown is under
// way (shown once it is over, so that a box nobody closes never holds up a
// countdown or the tick), actions asked for before the start-up is over, and
// reload requests that come during the start-up, a countdown or a power-off
// (one reload then answers them all). Everything runs from the event loop.

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

namespace zetrin::scheduler {

class WaitingRequests {
 public:
  struct Hooks {
    std::function<bool()> ended;           // the program has ended: nothing runs any more
    std::function<bool()> starting_up;     // the start-up is still under way
    std::function<bool()> shutdown_busy;   // a countdown, shift or power-off is under way
    std::function<void(const QString&)> show;  // the message box
    std::function<void()> reload;          // loads the settings again
    std::function<void(const QString&)> notify;  // the notification, which holds nothing up
  };
  explicit WaitingRequests(Hooks hooks) : hooks_(std::move(hooks)), context_(std::make_unique<QObject>()) {}
  WaitingRequests(const WaitingRequests&) = delete;
  WaitingRequests& operator=(const WaitingRequests&) = delete;

  // Shows the box from the event loop once no shutdown is under way.
  void Tell(const QString& text);
  // A refused shutdown: as Tell, but while the box of an earlier refusal is still
  // open, a notification instead, so that a long evening of refusals with nobody
  // there never piles up boxes inside one another.
  void TellRefusal(const QString& text);
  // Runs action now, or once the start-up is over when it is still under way.
  void WhenStarted(std::function<void()> action);
  // A reload now when nothing is under way, else once that is over; answer(true)
  // once reloaded, answer(false) when the program ended instead.
  void RequestReload(std::function<void(bool)> answer);
  // A stretch of the start-up or a shutdown is over: what waited for it goes on.
  void AfterBusy();

 private:
  bool Busy() const { return hooks_.starting_up() || hooks_.shutdown_busy(); }
  void FlushTold();
  void RunPendingReloads();

  Hooks hooks_;
  struct Told {
    QString text;
    bool refusal = false;
  };
  std::vector<Told> told_;
  bool refusal_box_open_ = false;
  std::vector<std::function<void()>> after_startup_;
  std::vector<std::function<void(bool)>> pending_reloads_;
  // Owns the queued calls, so none outlives the scheduler.
  std::unique_ptr<QObject> context_;
};

}  // namespace zetrin::scheduler
