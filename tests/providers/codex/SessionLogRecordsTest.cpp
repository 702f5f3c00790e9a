/*
 * Checks the JSON form of cached parse results: what is written, what is read back and what is
 * refused. The tests share one filled entry, so a round trip that loses a field or a bit makes two
 * values unequal. From that entry they remove or replace single JSON keys to see whether an entry,
 * or the document around it, is still accepted. The last test leaves JSON aside and works on the
 * day totals alone.
 */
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
    // One window has values and the other is left at its default, so both kinds go through JSON.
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
    // Two midnights in UTC, 86,400 seconds apart; the restart day below is the second of them.
    result.sessionDays = CodexDayUsage{{base::Instant::fromSecondsSince1970(1'779'926'400), usage},
                                       {base::Instant::fromSecondsSince1970(1'780'012'800), usage}};
    result.sessionMeta = CodexSessionMeta{QStringLiteral("id-1"), QStringLiteral("/w"),
                                          QStringLiteral("Fix it"), std::nullopt, std::nullopt};
    result.restartDay = base::Instant::fromSecondsSince1970(1'780'012'800);
    result.restartDayTokens = usage;
    // A JSON number held as a double keeps 53 bits: the digest would lose its final 1, and the
    // inode, 616 below 2^64, would round up to 2^64 itself. The times carry fractions of a second,
    // which must survive as well.
    return CachedFile{base::Instant::fromSecondsSince1970(1'779'999'999.123456), 4096, result,
                      CodexModelCounts{{QStringLiteral("gpt-5"), 3}}, 4000,
                      // a digest and an inode above 2^63
                      0xF00D'0000'0000'0001ULL, 66306, 18446744073709551000ULL,
                      base::Instant::fromSecondsSince1970(1'780'000'000.25)};
}

TEST(SessionLogRecordsTest, RoundTripsThroughTheCacheDocument)
{
    SessionCacheFile file;
    file.entries.insert(QStringLiteral("rollout-a.jsonl"), sessionRecordsEntry());
    const std::optional<QByteArray> bytes = file.encode();
    ASSERT_TRUE(bytes);
    EXPECT_TRUE(bytes->contains("\"schemaVersion\":5"));
    // decode() gives an optional, so a refused document is empty and compares unequal to the file.
    EXPECT_EQ(SessionCacheFile::decode(*bytes), file);
}

TEST(SessionLogRecordsTest, TwoSessionDaysEncodeAsFourElements)
{
    const QJsonObject json = sessionRecordsEntry().result.toJson();
    // One flat array with two elements for each day, so its size is twice the number of days.
    EXPECT_EQ(json.value(QStringLiteral("sessionDays")).toArray().size(), 4);
}

TEST(SessionLogRecordsTest, AnEntryWithoutParsedBytesRefusesTheWholeDocument)
{
    QJsonObject entry = sessionRecordsEntry().toJson();
    // Entry b stays whole, yet it is refused together with a: a bad entry is not skipped.
    entry.remove(QStringLiteral("parsedBytes"));
    const QJsonObject document{
        {QStringLiteral("schemaVersion"), 5},
        {QStringLiteral("entries"),
         QJsonObject{{QStringLiteral("a"), entry},
                     {QStringLiteral("b"), sessionRecordsEntry().toJson()}}}};
    EXPECT_FALSE(SessionCacheFile::decode(QJsonDocument(document).toJson()));
    EXPECT_FALSE(SessionCacheFile::decode("not json"));
}

// The digest is written as hex digits, every bit kept; an entry written before it was kept has
// none, which reads as 0, and a digest in another form refuses the entry.
TEST(SessionLogRecordsTest, TheDigestIsHexAndMayBeMissing)
{
    const CachedFile entry = sessionRecordsEntry();
    QJsonObject json = entry.toJson();
    EXPECT_EQ(json.value(QStringLiteral("parsedDigest")).toString(),
              QStringLiteral("f00d000000000001"));
    EXPECT_EQ(CachedFile::fromJson(json), entry);
    json.remove(QStringLiteral("parsedDigest"));
    CachedFile older = entry;
    older.parsedDigest = 0;
    EXPECT_EQ(CachedFile::fromJson(json), older);
    // Zero is written by leaving the key out, so an entry without a digest keeps the same JSON
    // when it is read and written again.
    EXPECT_EQ(older.toJson(), json);
    // Upper case, a 0x prefix within the right length of 16, 15 digits, and 2 digits: both the
    // length and the characters are checked.
    for (const char* bad : {"F00D000000000001", "0xf00d0000000001", "f00d00000000001", "12"}) {
        json.insert(QStringLiteral("parsedDigest"), QString::fromLatin1(bad));
        EXPECT_EQ(CachedFile::fromJson(json), std::nullopt) << bad;
    }
    json.insert(QStringLiteral("parsedDigest"), 5);
    EXPECT_EQ(CachedFile::fromJson(json), std::nullopt);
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
    // Day 1 takes the 1,200 of the restart in place of its 5,000; day 2 keeps its own count.
    EXPECT_EQ(result.effectiveDays(), (CodexDayUsage{{day1, after}, {day2, before}}));
    result.restartDay.reset();
    // Without a restart day the restart's tokens are ignored, though they are still set.
    EXPECT_EQ(result.effectiveDays(), *result.sessionDays);
}

} // namespace
} // namespace quillmere::providers::codex
