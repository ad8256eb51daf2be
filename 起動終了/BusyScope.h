#pragma once

// Marks a stretch of work as under way for as long as the scope lives; once it
// is over, after() runs (what was told meanwhile is shown, waiting requests go on).

#include <functional>
#include <utility>

namespace zetrin::scheduler {

class BusyScope {
 public:
  BusyScope(bool& flag, std::function<void()> after) : flag_(flag), after_(std::move(after)) { flag_ = true; }
  ~BusyScope() {
    flag_ = false;
    if (after_) after_();
  }
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;

 private:
  bool& flag_;
  std::function<void()> after_;
};

}  // namespace zetrin::scheduler
