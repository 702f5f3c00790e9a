#pragma once

namespace quillmere::testing {

// How long a test waits for what comes on its own: a reply on the loopback, a file event,
// another thread's or program's work, a daemon's start. It only stops a broken test from
// hanging and is never a wait for time: a passing test goes on the moment the event comes. A
// sanitizer build on a loaded machine can take many seconds for what takes milliseconds alone.
// A test that shows something does not happen waits on a clock of its own instead.
inline constexpr int kPatienceMs = 60'000;

} // namespace quillmere::testing
