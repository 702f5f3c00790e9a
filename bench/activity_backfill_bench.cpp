// Measures the activity backfill's walk, warm: 200,000 empty session files spread over the four
// tools' folders, modified on days across the five-year window, metadata in the page cache.
// Prints the walk time and the peak resident memory as JSON. `activity_backfill_bench [files]`.
#include "activity/ActivityBackfillService.h"
#include "base/Calendar.h"
#include "base/Instant.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>

using namespace quillmere;

namespace {

constexpr int kDefaultFiles = 200'000;
constexpr int kFilesPerFolder = 200;
constexpr double kNow = 1'800'000'000.0;

bool makeBenchFile(const QByteArray& path, double modified)
{
    const int descriptor = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (descriptor < 0) {
        return false;
    }
    ::close(descriptor);
    const struct timespec times[2] = {{static_cast<time_t>(modified), 0},
                                      {static_cast<time_t>(modified), 0}};
    return ::utimensat(AT_FDCWD, path.constData(), times, 0) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const int files = argc > 1 ? std::max(1, std::atoi(argv[1])) : kDefaultFiles;
    QTemporaryDir home;
    const QList<activity::ActivityBackfillService::Source> sources =
        activity::ActivityBackfillService::defaultSources(home.path());
    for (int index = 0; index < files; ++index) {
        const activity::ActivityBackfillService::Source& source =
            sources[static_cast<qsizetype>(index) % sources.size()];
        const QString folder = source.root + QStringLiteral("/p%1").arg(index / kFilesPerFolder);
        if (index % kFilesPerFolder < static_cast<int>(sources.size())) {
            QDir().mkpath(folder);
        }
        const QString extension = source.fileExtensions.value(0, QStringLiteral("json"));
        const QByteArray path =
            QStringLiteral("%1/s%2.%3").arg(folder).arg(index).arg(extension).toUtf8();
        // One file every few minutes back through about five years.
        if (!makeBenchFile(path, kNow - (index % 1800) * 86400.0 - index % 86400)) {
            std::fprintf(stderr, "cannot write %s\n", path.constData());
            return 1;
        }
    }
    const base::Calendar calendar;
    const base::Instant now = base::Instant::fromSecondsSince1970(kNow);
    // The first walk fills the page cache; the second is the warm one measured.
    static_cast<void>(activity::ActivityBackfillService::scan(sources, now, calendar));
    // CPU time as well as wall time: on a busy machine the wall clock counts other work too.
    struct timespec cpuStart = {};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpuStart);
    QElapsedTimer timer;
    timer.start();
    const QList<activity::ActivityDay> days =
        activity::ActivityBackfillService::scan(sources, now, calendar);
    const qint64 elapsed = timer.elapsed();
    struct timespec cpuEnd = {};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpuEnd);
    const double cpuMs = (static_cast<double>(cpuEnd.tv_sec - cpuStart.tv_sec) * 1e3) +
                         (static_cast<double>(cpuEnd.tv_nsec - cpuStart.tv_nsec) / 1e6);
    struct rusage usage = {};
    ::getrusage(RUSAGE_SELF, &usage);
    std::printf("{\"files\":%d,\"days\":%lld,\"warmWalkMs\":%lld,\"warmWalkCpuMs\":%.0f,"
                "\"maxRssKiB\":%ld}\n",
                files, static_cast<long long>(days.size()), static_cast<long long>(elapsed), cpuMs,
                usage.ru_maxrss);
    return 0;
}
