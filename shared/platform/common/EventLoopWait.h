#pragma once

#include <cstdint>
#include <functional>

namespace zetrin::platform {

// CLOCK_MONOTONIC in milliseconds: elapsed time that setting the wall clock does not move.
std::int64_t MonotonicNowMs();

// Runs the calling thread's event loop until done() is true or timeout_ms of
// monotonic time have passed. The thread sleeps in the event dispatcher between
// events (a precise timer wakes it at the deadline), so a wait costs no processor
// time; done() is asked before the first sleep and after every batch of events.
bool WaitInEventLoop(std::int64_t timeout_ms, const std::function<bool()>& done);

}  // namespace zetrin::platform
