#include "support/CrashReport.h"

#include "support/Sanitizers.h"

#include <execinfo.h>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <string>

namespace quillmere::testing {

// The sanitizers install their own handlers and report better than we could.
#ifdef QUILLMERE_SANITIZED_BUILD

void installCrashReport()
{
}

#else

namespace {

constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr int kFrameLimit = 64;

// What the program is doing, for the report. Written on the main thread between tests, read by
// the handler on whichever thread crashed: a report racing a change may show a mixed name, and
// the last byte stays the terminating zero whatever happens.
char g_activity[512] = "before the first test";

void setActivity(const std::string& text)
{
    std::strncpy(g_activity, text.c_str(), sizeof g_activity - 1);
}

class ActivityListener : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo& test) override
    {
        setActivity(std::string("in ") + test.test_suite_name() + "." + test.name());
    }
    void OnTestEnd(const ::testing::TestInfo& test) override
    {
        setActivity(std::string("after ") + test.test_suite_name() + "." + test.name());
    }
    void OnTestProgramEnd(const ::testing::UnitTest&) override
    {
        setActivity("after the last test, while the program exits");
    }
};

// Only async-signal-safe calls from here on: write(), prctl(), syscall(), strlen() and
// backtrace(), whose library is loaded before any crash (see installCrashReport()).
void writeText(const char* text)
{
    const ssize_t written = ::write(STDERR_FILENO, text, std::strlen(text));
    static_cast<void>(written); // nothing to do if stderr is gone
}

void writeNumber(long number)
{
    char digits[24];
    char* start = digits + sizeof digits - 1;
    *start = '\0';
    const bool negative = number < 0;
    unsigned long rest =
        negative ? 0UL - static_cast<unsigned long>(number) : static_cast<unsigned long>(number);
    do {
        *--start = static_cast<char>('0' + rest % 10);
        rest /= 10;
    } while (rest != 0);
    if (negative) {
        *--start = '-';
    }
    writeText(start);
}

const char* signalName(int signal)
{
    switch (signal) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGILL:
        return "SIGILL";
    case SIGFPE:
        return "SIGFPE";
    case SIGABRT:
        return "SIGABRT";
    default:
        return "signal";
    }
}

void reportCrash(int signal)
{
    char threadName[17] = {};
    ::prctl(PR_GET_NAME, threadName);
    const long thread = ::syscall(SYS_gettid);
    writeText("\n*** ");
    writeText(signalName(signal));
    writeText(" ");
    writeText(g_activity);
    writeText("\n*** thread ");
    writeNumber(thread);
    writeText(" \"");
    writeText(threadName);
    writeText(thread == ::getpid() ? "\" (the main thread)\n" : "\"\n");
    void* frames[kFrameLimit];
    const int count = ::backtrace(frames, kFrameLimit);
    ::backtrace_symbols_fd(frames, count, STDERR_FILENO);
    writeText("*** addr2line -fCe PROGRAM +OFFSET names a frame the list shows only by offset\n");
    // The handler was reset to the default when it was entered (SA_RESETHAND), and the signal
    // stays blocked until this returns: then the program dies of it as it would have without us.
    ::raise(signal);
}

} // namespace

void installCrashReport()
{
    ::testing::UnitTest::GetInstance()->listeners().Append(new ActivityListener);
    // backtrace() loads its unwinder on first use, which is not safe inside a handler.
    void* frame = nullptr;
    ::backtrace(&frame, 1);
    // A crash from a stack overflow on the main thread still finds stack to report on.
    static char alternateStack[1 << 16];
    stack_t stack = {};
    stack.ss_sp = alternateStack;
    stack.ss_size = sizeof alternateStack;
    ::sigaltstack(&stack, nullptr);
    struct sigaction action = {};
    action.sa_handler = reportCrash;
    action.sa_flags = SA_RESETHAND | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (const int signal : kCrashSignals) {
        ::sigaction(signal, &action, nullptr);
    }
}

#endif

} // namespace quillmere::testing
