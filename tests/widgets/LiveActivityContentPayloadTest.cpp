/*
 * Checks the content payload of a live activity: its change signature, its JSON form, its reset
 * times and its equality and hash. Small builders make accounts and windows with fixed names and
 * colours, and liveContent() wraps a list of accounts into a payload, so a case spells out just
 * the figures it is about. One table pins the signature text, and another tells which JSON an
 * account accepts. The other tests build a payload, change or encode it, and compare the result
 * with the original or with exact text.
 */
#include "widgets/contract/LiveActivityContentPayload.h"

#include "support/TableTest.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace quillmere::widgets {
namespace {

base::Instant liveAt(double seconds)
{
    return base::Instant::fromSecondsSince1970(seconds);
}

// Takes the reset as plain epoch seconds, where an empty optional means no known reset. The window
// label and window length stay unset, so a test that needs them fills them in afterwards.
LiveProviderSnapshot liveAccount(const QString& id, double percent,
                                 std::optional<double> resetEpoch, qint64 danger,
                                 std::optional<LiveWindowSnapshot> secondary = std::nullopt)
{
    LiveProviderSnapshot snapshot;
    snapshot.id = id;
    // The part before the first colon: "codex:work" gives "codex", and an id without a colon gives
    // itself.
    snapshot.toolID = id.section(QLatin1Char(':'), 0, 0);
    snapshot.displayName = QStringLiteral("Name");
    snapshot.percent = percent;
    snapshot.resetAtEpoch = resetEpoch;
    snapshot.dangerLevel = danger;
    snapshot.brandHex = QStringLiteral("D97757");
    snapshot.secondary = std::move(secondary);
    return snapshot;
}

// Reset time and length keep their defaults; a test that needs them sets them or uses the full
// constructor.
LiveWindowSnapshot liveWeek(double percent)
{
    LiveWindowSnapshot window;
    window.label = QStringLiteral("Week");
    window.percent = percent;
    return window;
}

LiveActivityContentPayload liveContent(const QList<LiveProviderSnapshot>& all)
{
    // The first account doubles as the primary one, so the list must not be empty.
    return LiveActivityContentPayload{all.first(), all};
}

QString liveCompactText(const QJsonObject& json)
{
    // QJsonObject keeps its keys sorted, so the expected texts list them alphabetically, whatever
    // order toJson() sets them in.
    return QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Compact));
}

// --- The change signature ---------------------------------------------------------------------

struct LiveSignatureCase {
    const char* name;
    LiveActivityContentPayload content;
    // Per account: id, rounded percent, reset minute, danger level and secondary window, joined by
    // colons, with "-" for an absent reset or window. Accounts are joined by "|", and "#" leads to
    // the primary account's id. So 45.5 percent, a reset at 690 s, level 2 and a week at 12.4 give
    // "claude:46:11:2:Week=12#claude".
    const char* expected;
};

constexpr double kLiveNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kLiveInfinity = std::numeric_limits<double>::infinity();

// Minutes are the seconds divided by 60 with the fraction cut toward zero: 719.9 gives 11, 720
// gives 12, and -90 gives -1, not -2. Percents round with halves away from zero, so -2.5 gives -3.
// NaN, infinity and values too large for 64 bits count as 0; a reset at 1e300 therefore reads "0",
// while "-" stays reserved for an absent one.
const LiveSignatureCase kLiveSignatureCases[] = {
    {"ResetMinuteAndSecondaryWindow",
     liveContent({liveAccount(QStringLiteral("claude"), 45.5, 690.0, 2, liveWeek(12.4))}),
     "claude:46:11:2:Week=12#claude"},
    {"NoResetNoSecondary", liveContent({liveAccount(QStringLiteral("claude"), 45.5, {}, 2)}),
     "claude:46:-:2:-#claude"},
    {"HalfRoundsUp", liveContent({liveAccount(QStringLiteral("claude"), 99.5, {}, 0)}),
     "claude:100:-:0:-#claude"},
    {"BelowHalfRoundsDown", liveContent({liveAccount(QStringLiteral("claude"), 12.49, {}, 0)}),
     "claude:12:-:0:-#claude"},
    {"NegativeHalfRoundsAwayFromZero",
     liveContent({liveAccount(QStringLiteral("claude"), -2.5, {}, 0)}), "claude:-3:-:0:-#claude"},
    {"LastSecondOfAMinute", liveContent({liveAccount(QStringLiteral("claude"), 1, 719.9, 0)}),
     "claude:1:11:0:-#claude"},
    {"FirstSecondOfTheNextMinute",
     liveContent({liveAccount(QStringLiteral("claude"), 1, 720.0, 0)}), "claude:1:12:0:-#claude"},
    {"MinuteBeforeTheEpochDropsTowardZero",
     liveContent({liveAccount(QStringLiteral("claude"), 1, -90.0, 0)}), "claude:1:-1:0:-#claude"},
    {"TwoAccountsInOrderThenPrimary",
     liveContent({liveAccount(QStringLiteral("codex:work"), 80, {}, 3),
                  liveAccount(QStringLiteral("claude"), 50, 600.0, 3, liveWeek(0))}),
     "codex:work:80:-:3:-|claude:50:10:3:Week=0#codex:work"},
    {"PercentNotANumberCountsAsZero",
     liveContent({liveAccount(QStringLiteral("claude"), kLiveNaN, {}, 1, liveWeek(kLiveInfinity))}),
     "claude:0:-:1:Week=0#claude"},
    {"ResetBeyond64BitsCountsAsZero",
     liveContent({liveAccount(QStringLiteral("claude"), 1e300, 1e300, 1)}),
     "claude:0:0:1:-#claude"},
};

class LiveSignatureTest : public ::quillmere::testing::TableTest<LiveSignatureCase> {};

TABLE_TEST_P(LiveSignatureTest, ReadsAsWorkedOut)
{
    // As a std::string the text is compared with the literal by content and printed readably on
    // failure.
    EXPECT_EQ(GetParam().content.glanceableSignature().toStdString(), GetParam().expected);
}

INSTANTIATE_TABLE(Cases, LiveSignatureTest, kLiveSignatureCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(LiveSignatureChangeTest, NamesColoursAndWindowShapesAreNoChange)
{
    LiveWindowSnapshot week = liveWeek(12.4);
    const LiveActivityContentPayload before =
        liveContent({liveAccount(QStringLiteral("claude"), 45.5, 690.0, 2, week)});
    LiveActivityContentPayload after = before;
    // The non-const first() detaches the list from the one shared with before, which keeps its old
    // values. The primary copy in after is not edited, so the figures in the signature have to
    // come from the list.
    LiveProviderSnapshot& changed = after.all.first();
    changed.displayName = QStringLiteral("Claude · Work");
    changed.brandHex = QStringLiteral("000000");
    changed.windowLabel = QStringLiteral("5h");
    changed.windowSeconds = 18000.0;
    // Valid because the account was built with a secondary window; the optional is not checked
    // here.
    changed.secondary->resetAtEpoch = 9000.0;
    changed.secondary->durationSeconds = 604800.0;
    changed.percent = 45.9;       // still 46
    changed.resetAtEpoch = 719.0; // still minute 11
    EXPECT_EQ(after.glanceableSignature(), before.glanceableSignature());
    changed.percent = 46.5; // 47
    EXPECT_NE(after.glanceableSignature(), before.glanceableSignature());
}

// --- Coding -----------------------------------------------------------------------------------

TEST(LiveActivityCodingTest, AbsentOptionalFieldsAreLeftOut)
{
    const LiveActivityContentPayload content =
        liveContent({liveAccount(QStringLiteral("claude"), 45.5, {}, 2)});
    // Neither reset, secondary nor window keys appear, not even as null. The account shows up
    // twice, once in the list and once as the primary.
    EXPECT_EQ(
        liveCompactText(content.toJson()).toStdString(),
        R"({"all":[{"brandHex":"D97757","dangerLevel":2,"displayName":"Name","id":"claude",)"
        R"("percent":45.5,"toolID":"claude"}],"primary":{"brandHex":"D97757","dangerLevel":2,)"
        R"("displayName":"Name","id":"claude","percent":45.5,"toolID":"claude"}})");
}

TEST(LiveActivityCodingTest, EveryFieldIsWrittenUnderItsName)
{
    LiveProviderSnapshot snapshot = liveAccount(QStringLiteral("codex:work"), 80, 690.0, 3);
    snapshot.windowLabel = QStringLiteral("5h");
    snapshot.windowSeconds = 18000.0;
    // This constructor takes the reset as an instant, while the JSON holds it as epoch seconds,
    // here 1200.
    snapshot.secondary = LiveWindowSnapshot(QStringLiteral("Week"), 12.5, liveAt(1200), 604800.0);
    const LiveActivityContentPayload content = liveContent({snapshot});
    const QJsonObject primary = content.toJson().value(QLatin1String("primary")).toObject();
    EXPECT_EQ(liveCompactText(primary).toStdString(),
              R"({"brandHex":"D97757","dangerLevel":3,"displayName":"Name","id":"codex:work",)"
              R"("percent":80,"resetAtEpoch":690,"secondary":{"durationSeconds":604800,)"
              R"("label":"Week","percent":12.5,"resetAtEpoch":1200},"toolID":"codex",)"
              R"("windowLabel":"5h","windowSeconds":18000})");
}

TEST(LiveActivityCodingTest, RoundTripsThroughJson)
{
    // The fractions 80.25, 690.5 and 100.75 are exact in binary, so equality after the trip needs
    // no tolerance. The second account and the missing window length send absent fields through as
    // well.
    LiveProviderSnapshot first = liveAccount(QStringLiteral("codex:work"), 80.25, 690.5, 3);
    first.windowLabel = QStringLiteral("5h");
    first.windowSeconds = 18000.0;
    first.secondary = LiveWindowSnapshot(QStringLiteral("Week"), 0, liveAt(100.75), {});
    const LiveActivityContentPayload content =
        liveContent({first, liveAccount(QStringLiteral("claude"), 3, {}, 0)});
    // fromJson() gives an optional, so the check fails both when the JSON is refused and when a
    // field comes back changed.
    EXPECT_EQ(LiveActivityContentPayload::fromJson(content.toJson()), content);
}

TEST(LiveActivityCodingTest, NonFiniteNumbersAreCleanedSoTheContentStaysJson)
{
    LiveProviderSnapshot snapshot =
        liveAccount(QStringLiteral("claude"), kLiveNaN, kLiveInfinity, 1);
    snapshot.secondary = liveWeek(kLiveNaN);
    const QJsonObject json = liveContent({snapshot}).toJson();
    const QJsonObject primary = json.value(QLatin1String("primary")).toObject();
    // The fallback of -1 tells a missing or non-numeric percent from a real 0. Percent is required
    // for decoding, so NaN is written as 0, whereas the optional reset is dropped altogether.
    EXPECT_EQ(primary.value(QLatin1String("percent")).toDouble(-1), 0.0);
    EXPECT_FALSE(primary.contains(QLatin1String("resetAtEpoch")));
    EXPECT_EQ(primary.value(QLatin1String("secondary"))
                  .toObject()
                  .value(QLatin1String("percent"))
                  .toDouble(-1),
              0.0);
}

struct LiveDecodeCase {
    const char* name;
    const char* json;
    bool decodes;
};

// A null optional counts as absent, but one of the wrong type refuses the whole account, as does a
// secondary window without its label. The danger level must be a whole number, so 2.5 is refused
// and not rounded.
const LiveDecodeCase kLiveDecodeCases[] = {
    {"RequiredOnly",
     R"({"id":"claude","toolID":"claude","displayName":"C","percent":1,"dangerLevel":0,)"
     R"("brandHex":"FFFFFF"})",
     true},
    {"NullOptionalIsAbsent",
     R"({"id":"claude","toolID":"claude","displayName":"C","percent":1,"dangerLevel":0,)"
     R"("brandHex":"FFFFFF","resetAtEpoch":null,"secondary":null})",
     true},
    {"IdMissing",
     R"({"toolID":"claude","displayName":"C","percent":1,"dangerLevel":0,"brandHex":"FFFFFF"})",
     false},
    {"DangerLevelMissing",
     R"({"id":"claude","toolID":"claude","displayName":"C","percent":1,"brandHex":"FFFFFF"})",
     false},
    {"DangerLevelFraction",
     R"({"id":"claude","toolID":"claude","displayName":"C","percent":1,"dangerLevel":2.5,)"
     R"("brandHex":"FFFFFF"})",
     false},
    {"PercentAsText",
     R"({"id":"claude","toolID":"claude","displayName":"C","percent":"1","dangerLevel":0,)"
     R"("brandHex":"FFFFFF"})",
     false},
    {"ResetAsText",
     R"({"id":"claude","toolID":"claude","displayName":"C","percent":1,"dangerLevel":0,)"
     R"("brandHex":"FFFFFF","resetAtEpoch":"690"})",
     false},
    {"SecondaryWithoutLabel",
     R"({"id":"claude","toolID":"claude","displayName":"C","percent":1,"dangerLevel":0,)"
     R"("brandHex":"FFFFFF","secondary":{"percent":3}})",
     false},
};

class LiveProviderDecodeTest : public ::quillmere::testing::TableTest<LiveDecodeCase> {};

TABLE_TEST_P(LiveProviderDecodeTest, DecodesOrRefuses)
{
    const QJsonObject json = QJsonDocument::fromJson(GetParam().json).object();
    EXPECT_EQ(LiveProviderSnapshot::fromJson(json).has_value(), GetParam().decodes);
}

INSTANTIATE_TABLE(Cases, LiveProviderDecodeTest, kLiveDecodeCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(LiveActivityCodingTest, AContentWithoutItsListIsRefused)
{
    const QJsonObject primary =
        liveContent({liveAccount(QStringLiteral("claude"), 1, {}, 0)}).toJson();
    QJsonObject json = primary;
    // The primary account is still there, yet the payload is refused: no list is made up from the
    // primary.
    json.remove(QLatin1String("all"));
    EXPECT_EQ(LiveActivityContentPayload::fromJson(json), std::nullopt);
}

// --- Reset times and identity -----------------------------------------------------------------

TEST(LiveResetTimeTest, ReadsAndWritesTheEpochSeconds)
{
    LiveWindowSnapshot window(QStringLiteral("Week"), 5, liveAt(690.5), 604800.0);
    EXPECT_EQ(window.resetAtEpoch, 690.5);
    EXPECT_EQ(window.resetAt(), liveAt(690.5));
    window.setResetAt(liveAt(1000));
    EXPECT_EQ(window.resetAtEpoch, 1000.0);
    // An empty optional clears the stored seconds, and resetAt() then gives an empty optional, not
    // the epoch.
    window.setResetAt(std::nullopt);
    EXPECT_EQ(window.resetAtEpoch, std::nullopt);
    EXPECT_EQ(window.resetAt(), std::nullopt);

    LiveProviderSnapshot snapshot(QStringLiteral("claude"), QStringLiteral("claude"),
                                  QStringLiteral("Claude"), 5, liveAt(60), 1,
                                  QStringLiteral("D97757"), {}, {}, {});
    EXPECT_EQ(snapshot.resetAtEpoch, 60.0);
    snapshot.setResetAt(std::nullopt);
    EXPECT_EQ(snapshot.resetAt(), std::nullopt);
}

TEST(LiveIdentityTest, EqualRecordsHashAlikeAndAnyFieldTellsThemApart)
{
    const LiveProviderSnapshot a = liveAccount(QStringLiteral("claude"), 0.0, {}, 1);
    // 0.0 and -0.0 compare equal though their bits differ, so a hash taken from the raw bits would
    // break the rule that equal values hash alike. The payload that holds the account has to keep
    // that rule too.
    LiveProviderSnapshot b = liveAccount(QStringLiteral("claude"), -0.0, {}, 1);
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    EXPECT_EQ(qHash(liveContent({a})), qHash(liveContent({b})));
    b.brandHex = QStringLiteral("000000");
    EXPECT_NE(a, b);
    EXPECT_NE(qHash(a), qHash(b));
    b = a;
    // A reset at the epoch itself is a real time, so it must not be mistaken for no reset.
    b.resetAtEpoch = 0.0;
    EXPECT_NE(a, b); // absent equals only absent
}

} // namespace
} // namespace quillmere::widgets
