/*
 * Checks how the web mirror sends, retries and removes its record. A table feeds errors to the
 * static decide(); the fixture then drives a real WebMirror against a record store that keeps the
 * completion until the test answers it, so states with a request in flight can be examined. Time
 * comes from a manual clock and is passed to saveRecord() and removeRecord(), and one preference
 * remembers whether a record is owed.
 */
#include "sync/WebMirror.h"

#include "base/Clock.h"
#include "base/Preferences.h"
#include "support/TableTest.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

namespace quillmere::sync {
namespace {

using Kind = WebMirror::Decision::Kind;

system::CloudRecordError webError(int code, std::optional<double> retryAfter = std::nullopt)
{
    system::CloudRecordError error;
    error.code = code;
    error.retryAfter = retryAfter;
    error.description = QStringLiteral("code %1").arg(code);
    return error;
}

system::CloudRecordError partial(int itemCode)
{
    // The outer code 2 carries the real cause in itemErrors, and decide() must look there to stop
    // on 25.
    system::CloudRecordError error = webError(2);
    error.itemErrors = {webError(itemCode)};
    return error;
}

struct WebDecisionCase {
    const char* name;
    system::CloudRecordError error;
    bool removal;
    // Failures before this one, so 0 is the first and gives the base wait of 60 seconds.
    int failures;
    // Earlier failures that weren't network ones; the limit counts these plus the present one, so
    // 7 stops and 6 retries.
    int nonNetwork;
    WebMirror::Decision expected;
};

// Waits double from 60 seconds: 4 earlier failures give 60 × 16 = 960, and 5 would give 1920 but
// are cut to 1800. A retryAfter replaces the computed wait under the same cap, so 5000 becomes
// 1800. Codes 3 and 4 set the last flag and keep retrying even after 20 failures.
const WebDecisionCase kWebDecisionCases[] = {
    {"NetworkFirstWaits60", webError(3), false, 0, 0, {Kind::retry, 60, true}},
    {"NetworkFifthWaits960", webError(4), false, 4, 0, {Kind::retry, 960, true}},
    {"NetworkSixthWaits1800", webError(4), false, 5, 0, {Kind::retry, 1800, true}},
    {"NetworkNeverStopsByCount", webError(3), false, 20, 7, {Kind::retry, 1800, true}},
    {"NotAuthenticatedStops", webError(9), false, 0, 0, {Kind::stop, 0, false}},
    {"QuotaInAPartialFailureStops", partial(25), false, 0, 0, {Kind::stop, 0, false}},
    {"UnknownItemOnRemovalIsDone", webError(11), true, 0, 0, {Kind::done, 0, false}},
    {"UnknownItemOnSaveRetries", webError(11), false, 1, 1, {Kind::retry, 120, false}},
    {"EighthOtherFailureStops", webError(7), false, 7, 7, {Kind::stop, 0, false}},
    {"SeventhOtherFailureRetries", webError(7), false, 6, 6, {Kind::retry, 1800, false}},
    {"RetryAfterIsHonoured", webError(7, 30.0), false, 0, 0, {Kind::retry, 30, false}},
    {"RetryAfterIsCapped", webError(7, 5000.0), false, 0, 0, {Kind::retry, 1800, false}},
};

class WebMirrorDecisionTest : public ::quillmere::testing::TableTest<WebDecisionCase> {};

TABLE_TEST_P(WebMirrorDecisionTest, ClassifiesTheFailure)
{
    const WebDecisionCase& c = GetParam();
    EXPECT_EQ(WebMirror::decide(c.error, c.removal, c.failures, c.nonNetwork), c.expected);
}

INSTANTIATE_TABLE(Cases, WebMirrorDecisionTest, kWebDecisionCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// A record database that answers when the test says so.
class HeldRecordStore final : public system::CloudRecordStore {
public:
    bool isAvailable() const override { return available; }
    void save(const system::CloudRecord& record, Completion done) override
    {
        saved.append(record);
        pending = std::move(done);
    }
    void remove(const QString& name, Completion done) override
    {
        removed.append(name);
        pending = std::move(done);
    }
    void answer(const std::optional<system::CloudRecordError>& error)
    {
        // Moved out and cleared before the call, because the completion may start a new request
        // that fills pending again.
        Completion done = std::move(pending);
        pending = nullptr;
        done(error);
    }

    bool available = true;
    QList<system::CloudRecord> saved;
    QStringList removed;
    Completion pending;
};

class WebMirrorTest : public ::testing::Test {
protected:
    WebMirrorTest()
        : m_preferences(m_home.file(QStringLiteral("prefs.json")))
        , m_mirror(WebMirror::Environment{&m_records, &m_preferences, &m_clock})
    {
        m_mirror.setSwitchOn(true);
    }

    void stage(int seconds)
    {
        // The time given here is no due time: what stage(1) queues is sent while the clock still
        // shows the earlier second.
        m_mirror.pendingUpload = WebMirror::Upload{
            "{}", QStringLiteral("MIRROR-ID"), QStringLiteral("Studio"), m_clock.now() + seconds};
    }

    // The mirror is given pointers to the records, preferences and clock, so it is declared last
    // and destroyed first.
    quillmere::testing::TempHome m_home;
    base::Preferences m_preferences;
    base::ManualClock m_clock;
    HeldRecordStore m_records;
    WebMirror m_mirror;
};

TEST_F(WebMirrorTest, WithoutADatabaseNothingIsSentAndNoRecordIsOwed)
{
    m_records.available = false;
    stage(0);
    m_mirror.saveRecord(m_clock.now());
    EXPECT_TRUE(m_records.saved.isEmpty());
    EXPECT_FALSE(m_preferences.boolValue(WebMirror::kHasRecordKey));
    EXPECT_TRUE(m_mirror.pendingUpload);
}

TEST_F(WebMirrorTest, OneRequestAtATimeAndTheRecordNamesThisComputer)
{
    stage(0);
    m_mirror.saveRecord(m_clock.now());
    ASSERT_EQ(m_records.saved.size(), 1);
    EXPECT_EQ(m_records.saved.first().name, QStringLiteral("MIRROR-ID"));
    EXPECT_EQ(m_records.saved.first().type, QStringLiteral("UsageReading"));
    // Set once the request goes out, before any answer.
    EXPECT_EQ(m_preferences.boolValue(WebMirror::kHasRecordKey), true);
    stage(1);
    m_mirror.saveRecord(m_clock.now());
    EXPECT_EQ(m_records.saved.size(), 1); // the second waits
    m_records.answer(std::nullopt);
    m_mirror.saveRecord(m_clock.now());
    EXPECT_EQ(m_records.saved.size(), 2);
}

TEST_F(WebMirrorTest, AFailedSaveWaitsAndIsSentAgain)
{
    stage(0);
    m_mirror.saveRecord(m_clock.now());
    m_records.answer(webError(3));
    EXPECT_EQ(m_mirror.failureCount(), 1);
    EXPECT_EQ(m_mirror.nextAttemptAt(), m_clock.now() + 60);
    ASSERT_TRUE(m_mirror.pendingUpload); // queued again
    // One second short of the 60 sends nothing; the next second reaches nextAttemptAt() exactly,
    // and that is enough.
    m_clock.advance(59);
    m_mirror.saveRecord(m_clock.now());
    EXPECT_EQ(m_records.saved.size(), 1);
    m_clock.advance(1);
    m_mirror.saveRecord(m_clock.now());
    EXPECT_EQ(m_records.saved.size(), 2);
}

TEST_F(WebMirrorTest, AStopHoldsUntilTheSettingChanges)
{
    stage(0);
    m_mirror.saveRecord(m_clock.now());
    m_records.answer(webError(9));
    EXPECT_TRUE(m_mirror.isStopped());
    m_mirror.saveRecord(m_clock.now() + 86400);
    EXPECT_EQ(m_records.saved.size(), 1);
    // The stop kept the upload queued, so after the reset the next call sends it without staging
    // anew.
    m_mirror.resetRetryState();
    m_mirror.saveRecord(m_clock.now());
    EXPECT_EQ(m_records.saved.size(), 2);
}

TEST_F(WebMirrorTest, RemovingAnUnknownRecordEndsTheRemovals)
{
    m_preferences.setBool(WebMirror::kHasRecordKey, true);
    m_mirror.removeRecord(QStringLiteral("MIRROR-ID"), m_clock.now());
    ASSERT_EQ(m_records.removed, QStringList{QStringLiteral("MIRROR-ID")});
    // Code 11 on a removal counts as done: nothing is left to remove, so the preference is
    // cleared.
    m_records.answer(webError(11));
    EXPECT_EQ(m_preferences.boolValue(WebMirror::kHasRecordKey), false);
}

TEST_F(WebMirrorTest, AFailedSaveAfterTheSwitchWentOffIsDropped)
{
    stage(0);
    m_mirror.saveRecord(m_clock.now());
    // Switched off with the save still in flight. The same error would otherwise queue the upload
    // again and raise failureCount() to 1.
    m_mirror.setSwitchOn(false);
    m_records.answer(webError(3));
    EXPECT_FALSE(m_mirror.pendingUpload);
    EXPECT_EQ(m_mirror.failureCount(), 0);
}

} // namespace
} // namespace quillmere::sync
