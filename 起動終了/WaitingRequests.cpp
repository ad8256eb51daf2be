/*
 * Holds message texts, start-up actions and reload requests in three lists until the scheduler may
 * handle them. A new entry is tried at once; what has to wait goes on when AfterBusy is called,
 * since nothing here polls the hooks. Each list is swapped empty before its entries run, so an
 * entry added meanwhile forms a new batch and does not disturb the loop.
 */
#include "WaitingRequests.h"

#include <QMetaObject>

namespace zetrin::scheduler {

void WaitingRequests::Tell(const QString& text) {
  told_.push_back({text, false});
  FlushTold();
}

void WaitingRequests::TellRefusal(const QString& text) {
  told_.push_back({text, true});
  FlushTold();
}

void WaitingRequests::FlushTold() {
  if (hooks_.shutdown_busy() || told_.empty() || hooks_.ended()) return;
  std::vector<Told> texts;
  texts.swap(told_);
  QMetaObject::invokeMethod(
      context_.get(),
      [this, texts] {
        for (const Told& told : texts) {
          if (hooks_.ended()) return;
          if (!told.refusal) {
            hooks_.show(told.text);
          } else if (refusal_box_open_) {
            // Reached when show is still waiting on an earlier refusal and the event loop runs a
            // later queued call inside it. With no notify hook set, the text is dropped.
            if (hooks_.notify) hooks_.notify(told.text);
          } else {
            refusal_box_open_ = true;
            hooks_.show(told.text);
            refusal_box_open_ = false;
          }
        }
      },
      Qt::QueuedConnection);
}

void WaitingRequests::WhenStarted(std::function<void()> action) {
  if (hooks_.ended()) return;
  if (!hooks_.starting_up()) {
    action();
    return;
  }
  after_startup_.push_back(std::move(action));
}

void WaitingRequests::RequestReload(std::function<void(bool)> answer) {
  if (hooks_.ended()) {
    answer(false);
    return;
  }
  pending_reloads_.push_back(std::move(answer));
  if (!Busy()) RunPendingReloads();
}

void WaitingRequests::AfterBusy() {
  FlushTold();
  if (hooks_.ended()) return;
  if (!hooks_.starting_up() && !after_startup_.empty()) {
    // Queued ahead of the reload below, so these actions are started first. A second queued call
    // finds the list empty and does nothing.
    QMetaObject::invokeMethod(
        context_.get(),
        [this] {
          std::vector<std::function<void()>> actions;
          actions.swap(after_startup_);
          for (auto& action : actions)
            if (!hooks_.ended()) action();
        },
        Qt::QueuedConnection);
  }
  if (Busy() || pending_reloads_.empty()) return;
  // From the event loop, so that the countdown or power-off that just let go has
  // returned all the way first.
  QMetaObject::invokeMethod(context_.get(), [this] { RunPendingReloads(); }, Qt::QueuedConnection);
}

void WaitingRequests::RunPendingReloads() {
  // Asked again because a shutdown may have begun since this call was queued; the requests then
  // stay listed for the next AfterBusy.
  if (Busy() || pending_reloads_.empty() || hooks_.ended()) return;
  std::vector<std::function<void(bool)>> answers;
  answers.swap(pending_reloads_);
  // One reload answers every request that waited for it.
  hooks_.reload();
  for (auto& answer : answers) answer(!hooks_.ended());
}

}  // namespace zetrin::scheduler
