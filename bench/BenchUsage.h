// What the measuring programs read of their own process: CPU time, peak resident memory and
// the anonymous memory it holds now.
#pragma once

#include <malloc.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

// User and system CPU seconds of every thread of the process so far.
inline double benchCpuSeconds()
{
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& time) {
        return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

inline double benchPeakResidentMegabytes()
{
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0; // kilobytes on Linux
}

// Starts the peak that VmHWM tells anew from the resident memory now, so that a step's peak is
// its own and not that of what the measuring program did before; false when /proc cannot.
inline bool benchResetPeak()
{
    std::FILE* refs = std::fopen("/proc/self/clear_refs", "w");
    if (refs == nullptr) {
        return false;
    }
    const bool written = std::fputs("5", refs) >= 0;
    return std::fclose(refs) == 0 && written;
}

// One "Name:" line of /proc/self/status in MiB; -1 when /proc cannot tell.
inline double benchStatusMegabytes(const char* name)
{
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr) {
        return -1.0;
    }
    const std::size_t length = std::strlen(name);
    char line[256];
    double kilobytes = -1.0;
    while (std::fgets(line, sizeof line, status) != nullptr) {
        if (std::strncmp(line, name, length) == 0) {
            kilobytes = std::strtod(line + length, nullptr);
            break;
        }
    }
    std::fclose(status);
    return kilobytes < 0 ? -1.0 : kilobytes / 1024.0;
}

// The process's resident anonymous memory now (RssAnon), in MiB; -1 when /proc cannot tell.
inline double benchAnonymousMegabytes()
{
    return benchStatusMegabytes("RssAnon:");
}

// The process's resident memory now (VmRSS), in MiB: what a peak grows from.
inline double benchResidentMegabytes()
{
    return benchStatusMegabytes("VmRSS:");
}

// What the allocator holds: the bytes of live allocations and the free bytes it keeps, in MiB.
struct BenchHeap {
    double inUseMB = 0.0;
    double freeMB = 0.0;
};

inline BenchHeap benchHeap()
{
    const struct mallinfo2 info = ::mallinfo2();
    const auto megabytes = [](std::size_t bytes) { return static_cast<double>(bytes) / 1048576.0; };
    return {megabytes(info.uordblks + info.hblkhd), megabytes(info.fordblks)};
}
