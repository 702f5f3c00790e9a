#pragma once

namespace quillmere::testing {

// Makes a test program that crashes (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT) print, before it
// dies, the test that was running and a backtrace of the crashing thread to stderr, so a rare
// crash in CI leaves more than ctest's "SegFault". The program still dies of the same signal.
// Does nothing in a sanitizer build, whose runtime reports crashes itself. Call once from main()
// after InitGoogleTest, before any test runs.
void installCrashReport();

} // namespace quillmere::testing
