#pragma once

#include <QLatin1StringView>
#include <QString>

namespace quillmere::base {

// For the whole-program tests only: set to a number of seconds, this environment variable caps
// the waits that ask shortenedForTests() (the sync folder's look, the first uploads of settings
// and token records, the poll of Claude's transcripts), so that a run waiting on them takes
// seconds. Nothing else sets it.
inline constexpr QLatin1StringView kShortenedWaitsVariable{"QUILLMERE_TEST_WAIT_SECONDS"};
// A value below this leaves a wait as it is: a timer must not spin.
inline constexpr double kShortestWaitForTests = 0.1;

// `seconds`, or the shorter wait kShortenedWaitsVariable holds. The variable is read once, at
// the first call; unset, the waits are exactly the program's own. Thread-safe.
double shortenedForTests(double seconds);
// The rule for a given `value` of the variable: `seconds` unless `value` is a number from
// kShortestWaitForTests up to below `seconds`. Only ever shorter, so a setting left in an
// environment cannot make the program slower, nor busy.
double shortenedForTests(double seconds, const QString& value);

} // namespace quillmere::base
