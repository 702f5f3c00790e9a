/*
 * Checks when the rate limits shown carry a date because they are kept from an earlier reading.
 * The tests set m_appServerResult, move the fake clock, let start() or runAppServerFallback() ask,
 * and then look at cachedReadingAt(): empty after a good answer, the time of the kept reading
 * after a failure. Logged limits and the cache file can set the same date.
 */
#include "core/UsageCacheFiles.h"
#include "providers/codex/CodexUsageViewModel.h"
#include "providers/codex/CodexUsageViewModelFixture.h"

#include <QCoroTask>
#include <QDateTime>
#include <QFile>

#include <gtest/gtest.h>

namespace quillmere::providers::codex {
namespace {

const CodexRPCService::Result kAppServerFails{
    std::nullopt, CodexServiceError::of(CodexServiceError::Kind::NotRunning)};

CodexRPCService::Result appServerReads(double session)
{
    return CodexRPCService::Result{
        CodexRPCService::Snapshot{codexVMLimits(session, 3, 3600, 86400), std::nullopt},
        std::nullopt};
}

TEST_F(CodexUsageViewModelTest, AReadingKeptAfterAFailedAppServerIsDatedUntilTheNextGoodOne)
{
    makeSessionsFolder();
    m_appServerResult = appServerReads(12);
    makeModel();
    m_model->start();
    settle();
    EXPECT_EQ(m_model->cachedReadingAt(), std::nullopt);

    m_appServerResult = kAppServerFails;
    // The 900 s between reading and failure tell the two apart: the date must be the start, when
    // 12% was read, not the moment the app server failed.
    m_clock.setNow(base::Instant{kCodexVMStart + 900});
    QCoro::waitFor(m_model->runAppServerFallback());
    EXPECT_EQ(m_model->rateLimits().primary.rawUsedPercent, 12.0);
    EXPECT_EQ(m_model->cachedReadingAt(), base::Instant{kCodexVMStart});

    // Log lines older than the reading leave it; a newer logged limit makes it younger.
    SessionParseResult older;
    older.rateLimits = codexVMLimits(12, 3, 3600, 86400);
    older.latestActivityAt = base::Instant{kCodexVMStart - 60};
    m_model->applySessionResult(older);
    EXPECT_EQ(m_model->cachedReadingAt(), base::Instant{kCodexVMStart});
    SessionParseResult newer = older;
    // This is 100 s ahead of the clock, which stands at start + 900: the log's time is taken as it
    // is, not cut to now.
    newer.latestActivityAt = base::Instant{kCodexVMStart + 1000};
    m_model->applySessionResult(newer);
    EXPECT_EQ(m_model->cachedReadingAt(), base::Instant{kCodexVMStart + 1000});

    m_appServerResult = appServerReads(14);
    m_clock.setNow(base::Instant{kCodexVMStart + 900 + 21600});
    QCoro::waitFor(m_model->runAppServerFallback());
    EXPECT_EQ(m_model->cachedReadingAt(), std::nullopt);
}

TEST_F(CodexUsageViewModelTest, LimitsCachedBeforeTheRunAreDatedByTheirFile)
{
    makeSessionsFolder();
    core::cache::writeCacheFile(codexVMLimits(33, 44, 3600, 86400).toJson(),
                                QStringLiteral("codex-limits"));
    QFile cache(core::cache::cacheFilePath(QStringLiteral("codex-limits")));
    ASSERT_TRUE(cache.open(QIODevice::ReadWrite));
    // An hour before the clock's start, so the expected date can come from the file's modification
    // time but not from start(). QFile::setFileTime() needs the file open.
    const QDateTime written = QDateTime::fromSecsSinceEpoch(qint64(kCodexVMStart) - 3600);
    ASSERT_TRUE(cache.setFileTime(written, QFileDevice::FileModificationTime));
    cache.close();
    m_appServerResult = kAppServerFails;
    makeModel();
    m_model->start();
    settle();
    EXPECT_EQ(m_model->rateLimits().primary.rawUsedPercent, 33.0);
    EXPECT_EQ(m_model->cachedReadingAt(), base::Instant{kCodexVMStart - 3600});
}

TEST_F(CodexUsageViewModelTest, ABusyAppServerKeepsNoReadingAside)
{
    makeSessionsFolder();
    m_appServerResult = appServerReads(12);
    makeModel();
    m_model->start();
    settle();
    // Same 12% and same 900 s as in the first test, but Busy instead of NotRunning leaves the
    // reading undated.
    m_appServerResult = {std::nullopt, CodexServiceError::of(CodexServiceError::Kind::Busy)};
    m_clock.setNow(base::Instant{kCodexVMStart + 900});
    QCoro::waitFor(m_model->runAppServerFallback());
    EXPECT_EQ(m_model->cachedReadingAt(), std::nullopt);
}

} // namespace
} // namespace quillmere::providers::codex
