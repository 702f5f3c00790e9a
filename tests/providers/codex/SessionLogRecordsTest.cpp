#include "providers/codex/SessionLogRecords.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace quillmere::providers::codex {
namespace {

CachedFile sessionRecordsEntry()
{
    CodexTokenUsage usage;
    usage.input = 120;
    usage.cachedInput = 20;
    usage.output = 30;
    usage.reasoningOutput = 5;
    usage.fastTokens = 150;
    usage.premiumCost = 0.25;
    FileParseResult result;
    result.tokens = usage;
    result.rateLimits = CodexRateLimits::fromWindows(
        CodexRateLimitWindow{12.5, 300, base::Instant::fromSecondsSince1970(1'780'000'000)},
        CodexRateLimitWindow{});
    result.planType = QStringLiteral("pro");
    result.latestTimestamp = base::Instant::fromSecondsSince1970(1'779'990'000.5);
    result.namedLimits = QList<LoggedNamedLimit>{
        {CodexNamedLimit{QStringLiteral("GPT Reserve"), QStringLiteral("gpt-reserve"),
                         CodexRateLimitWindow{5.0, 300, std::nullopt}, CodexRateLimitWindow{}},
         std::nullopt}};
    result.lastTurnModel = QStringLiteral("gpt-5");
    result.lastServiceTier = CodexServiceTier::Fast;
    result.sessionDays = CodexDayUsage{{base::Instant::fromSecondsSince1970(1'779'926'400), usage},
                                       {base::Instant::fromSecondsSince1970(1'780'012'800), usage}};
    result.sessionMeta = CodexSessionMeta{QStringLiteral("id-1"), QStringLiteral("/w"),
                                          QStringLiteral("Fix it"), std::nullopt, std::nullopt};
    result.restartDay = base::Instant::fromSecondsSince1970(1'780'012'800);
    result.restartDayTokens = usage;
    return CachedFile{base::Instant::fromSecondsSince1970(1'779'999'999.123456), 4096, result,
                      CodexModelCounts{{QStringLiteral("gpt-5"), 3}}, 4000,
                      // an inode above 2^63
                      66306, 18446744073709551000ULL,
                      base::Instant::fromSecondsSince1970(1'780'000'000.25)};
}

TEST(SessionLogRecordsTest, RoundTripsThroughTheCacheDocument)
{
    SessionCacheFile file;
    file.entries.insert(QStringLiteral("rollout-a.jsonl"), sessionRecordsEntry());
    const std::optional<QByteArray> bytes = file.encode();
    ASSERT_TRUE(bytes);
    EXPECT_TRUE(bytes->contains("\"schemaVersion\":5"));
    EXPECT_EQ(SessionCacheFile::decode(*bytes), file);
}

TEST(SessionLogRecordsTest, TwoSessionDaysEncodeAsFourElements)
{
    const QJsonObject json = sessionRecordsEntry().result.toJson();
    EXPECT_EQ(json.value(QStringLiteral("sessionDays")).toArray().size(), 4);
}

TEST(SessionLogRecordsTest, AnEntryWithoutParsedBytesRefusesTheWholeDocument)
{
    QJsonObject entry = sessionRecordsEntry().toJson();
    entry.remove(QStringLiteral("parsedBytes"));
    const QJsonObject document{
        {QStringLiteral("schemaVersion"), 5},
        {QStringLiteral("entries"),
         QJsonObject{{QStringLiteral("a"), entry},
                     {QStringLiteral("b"), sessionRecordsEntry().toJson()}}}};
    EXPECT_FALSE(SessionCacheFile::decode(QJsonDocument(document).toJson()));
    EXPECT_FALSE(SessionCacheFile::decode("not json"));
}

TEST(SessionLogRecordsTest, EffectiveDaysStartAtTheRestart)
{
    CodexTokenUsage before;
    before.input = 5000;
    CodexTokenUsage after;
    after.input = 1200;
    FileParseResult result;
    const base::Instant day1 = base::Instant::fromSecondsSince1970(1'779'926'400);
    const base::Instant day2 = base::Instant::fromSecondsSince1970(1'780'012'800);
    result.sessionDays = CodexDayUsage{{day1, before}, {day2, before}};
    result.restartDay = day1;
    result.restartDayTokens = after;
    EXPECT_EQ(result.effectiveDays(), (CodexDayUsage{{day1, after}, {day2, before}}));
    result.restartDay.reset();
    EXPECT_EQ(result.effectiveDays(), *result.sessionDays);
}

} // namespace
} // namespace quillmere::providers::codex
