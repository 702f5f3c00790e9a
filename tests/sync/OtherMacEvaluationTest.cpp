/*
 * Checks how envelopes mirrored from other computers turn into the accounts shown here, and how
 * sightings of those accounts are kept. The evaluation tests build envelopes with evalRecord and
 * evalEnvelope, run them through evaluateHere and compare the accounts, the notes, which name
 * computers, and the reasons, which do not. Two tables cover the screening of whole envelopes and
 * the comparison of two readings. The sighting tests instead pass made-up accounts and a stored
 * list to recordSightings. Times are offsets from one fixed instant, so a limit can be tested to
 * the second.
 */
#include "support/TableTest.h"
#include "sync/MirrorEnvelope.h"
#include "sync/OtherMacAccounts.h"

#include <gtest/gtest.h>

namespace quillmere::sync {
namespace {

// Within one source file statics are initialised in order of definition, so standing above
// kScreeningCases ensures this is set when the table's envelopes are built from it.
const base::Instant kEvalNow = base::Instant::fromSecondsSince1970(1'800'000'000);

// resetIn counts seconds from kEvalNow. The defaults, 40 percent and 3600 seconds, are the reading
// that the rows of kSameReadingCases are measured against, so changing them shifts those cases
// too.
widgets::WidgetToolSnapshot evalRecord(const char* tool, double percent = 40, double resetIn = 3600)
{
    widgets::WidgetToolSnapshot snapshot;
    snapshot.toolID = QString::fromLatin1(tool);
    snapshot.isConnected = true;
    widgets::WidgetUsageWindow window;
    window.id = QStringLiteral("session");
    window.usedPercent = percent;
    window.resetAt = kEvalNow + resetIn;
    snapshot.windows = QList<widgets::WidgetUsageWindow>{window};
    return snapshot;
}

// age counts seconds back from kEvalNow; a negative one lies ahead, so -3601 gives kEvalNow +
// 3601. No account key or provider order is set; tests that need them add them afterwards.
MirrorEnvelope evalEnvelope(const char* id, const char* label, double age,
                            QList<widgets::WidgetToolSnapshot> tools = {evalRecord("claude")})
{
    MirrorEnvelope envelope;
    envelope.machineID = QString::fromLatin1(id);
    envelope.machineLabel = QString::fromLatin1(label);
    envelope.pushedAt = kEvalNow - age;
    envelope.payload.updatedAt = kEvalNow - age;
    // A record whose id is missing from enabledToolIDs is not shown, so each tool given is
    // enabled. The ids must be read before the list is moved from below.
    for (const widgets::WidgetToolSnapshot& tool : tools) {
        envelope.payload.enabledToolIDs.append(tool.id());
    }
    envelope.payload.tools = std::move(tools);
    return envelope;
}

// Evaluates as the computer with id SELF and label Laptop. The default Local tracks no tool and
// holds no account key, so nothing is hidden for being tracked here.
OtherMacAccounts::Evaluation evaluateHere(const QList<MirrorEnvelope>& envelopes,
                                          const OtherMacAccounts::Local& local = {})
{
    return OtherMacAccounts::evaluate(envelopes, QStringLiteral("SELF"), QStringLiteral("Laptop"),
                                      local, kEvalNow);
}

struct ScreeningCase {
    const char* name;
    MirrorEnvelope envelope;
    QStringList notes;
    QStringList reasons; // without the computers' names
};

// Breaks two rules at once, platform and schema version, so the expected note shows that the
// platform is checked first.
MirrorEnvelope withPlatformAndVersion()
{
    MirrorEnvelope envelope = evalEnvelope("W", "Tower", 10);
    envelope.platform = QStringLiteral("windows");
    envelope.schemaVersion = 2;
    return envelope;
}

MirrorEnvelope newerVersion()
{
    MirrorEnvelope envelope = evalEnvelope("N", "Studio", 10);
    envelope.schemaVersion = 2;
    return envelope;
}

// The two age limits come in pairs one second apart, and the limit itself is already too old:
// 86400 seconds is skipped, noted as 86400 / 3600 = 24h, while 86399 is shown. For our own label
// under another id the limit is 720 seconds.
const ScreeningCase kScreeningCases[] = {
    {"OwnEnvelopeSilently", evalEnvelope("SELF", "Laptop", 10), {}, {}},
    {"APcBeforeTheVersion",
     withPlatformAndVersion(),
     {QStringLiteral("Tower skipped, a PC")},
     {QStringLiteral("a PC")}},
    {"NewerVersion",
     newerVersion(),
     {QStringLiteral("Studio skipped, written by a newer version")},
     {QStringLiteral("written by a newer version")}},
    {"ADayOld",
     evalEnvelope("A", "Studio", 86400),
     {QStringLiteral("Studio skipped, last written 24h ago")},
     {QStringLiteral("last written a day ago or more")}},
    {"JustUnderADay",
     evalEnvelope("A", "Studio", 86399),
     {QStringLiteral("Studio: claude shown")},
     {}},
    {"FarAhead",
     evalEnvelope("A", "Studio", -3601),
     {QStringLiteral("Studio skipped, written in the future")},
     {QStringLiteral("written in the future")}},
    {"OurNameUnderAnotherIdOld",
     evalEnvelope("X", "Laptop", 720),
     {QStringLiteral("Laptop skipped, an earlier id of this Mac")},
     {QStringLiteral("an earlier id of this computer")}},
    {"OurNameUnderAnotherIdRecent",
     evalEnvelope("X", "Laptop", 719),
     {QStringLiteral("Laptop: claude shown")},
     {}},
};

class OtherMacScreeningTest : public ::quillmere::testing::TableTest<ScreeningCase> {};

TABLE_TEST_P(OtherMacScreeningTest, NotesEachDecision)
{
    const ScreeningCase& c = GetParam();
    const OtherMacAccounts::Evaluation result = evaluateHere({c.envelope});
    EXPECT_EQ(result.notes, c.notes);
    EXPECT_EQ(result.reasons, c.reasons);
}

INSTANTIATE_TABLE(Cases, OtherMacScreeningTest, kScreeningCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// Both envelopes are labelled Studio, and A, ten seconds old, is the newer in either call. Their
// tools differ, so the note on claude can come only from B, and equal readings cannot merge the
// two.
TEST(OtherMacEvaluationTest, AnOlderEnvelopeOfTheSameNameIsSkippedAfter720Seconds)
{
    const auto notes = [](double olderAge) {
        return evaluateHere({evalEnvelope("A", "Studio", 10, {evalRecord("codex")}),
                             evalEnvelope("B", "Studio", olderAge)})
            .notes;
    };
    EXPECT_TRUE(notes(719).contains(QStringLiteral("Studio: claude shown")));
    EXPECT_TRUE(notes(720).contains(QStringLiteral("Studio skipped, a newer envelope has the "
                                                   "same name")));
}

// claude is tracked here, but k-there differs from k-here, so it is another account and is shown.
// codex is not in local.ids, yet its key equals that of codex:w. cursor comes without a key and
// gemini has none on this side; a tracked tool whose accounts cannot be compared is hidden.
TEST(OtherMacEvaluationTest, RecordsTrackedHereAreHiddenUnlessTheirAccountsDiffer)
{
    MirrorEnvelope envelope = evalEnvelope(
        "A", "Studio", 10,
        {evalRecord("claude"), evalRecord("codex"), evalRecord("cursor"), evalRecord("gemini")});
    envelope.accountKeys.insert(QStringLiteral("claude"), QStringLiteral("k-there"));
    envelope.accountKeys.insert(QStringLiteral("codex"), QStringLiteral("k-mine"));
    envelope.accountKeys.insert(QStringLiteral("gemini"), QStringLiteral("k-gemini"));
    OtherMacAccounts::Local local;
    local.ids = {QStringLiteral("claude"), QStringLiteral("cursor"), QStringLiteral("gemini")};
    local.keys.insert(QStringLiteral("claude"), QStringLiteral("k-here"));
    local.keys.insert(QStringLiteral("codex:w"), QStringLiteral("k-mine"));

    const OtherMacAccounts::Evaluation result = evaluateHere({envelope}, local);

    // Hidden records are noted ahead of shown ones: claude is first in the payload but last here.
    EXPECT_EQ(result.notes,
              (QStringList{QStringLiteral("Studio: codex hidden, same account as codex:w here"),
                           QStringLiteral("Studio: cursor hidden, cursor is tracked here and that "
                                          "Mac sends no account key"),
                           QStringLiteral("Studio: gemini hidden, gemini is tracked here and its "
                                          "account here is unknown"),
                           QStringLiteral("Studio: claude shown")}));
    EXPECT_EQ(result.reasons,
              (QStringList{QStringLiteral("same account as here"), QStringLiteral("tracked here"),
                           QStringLiteral("tracked here")}));
    ASSERT_EQ(result.accounts.size(), 1);
    EXPECT_EQ(result.accounts.first().id, QStringLiteral("remote:k-there"));
}

// gemini joins the tools but not enabledToolIDs, and leaves neither a note nor a reason. codex and
// cursor are enabled, so they reach the checks that state why a record is hidden.
TEST(OtherMacEvaluationTest, DisabledSignedOutAndEmptyRecordsAreLeftOut)
{
    MirrorEnvelope envelope = evalEnvelope("A", "Studio", 10);
    widgets::WidgetToolSnapshot signedOut = evalRecord("codex");
    signedOut.isConnected = false;
    widgets::WidgetToolSnapshot empty;
    empty.toolID = QStringLiteral("cursor");
    empty.isConnected = true;
    envelope.payload.tools += {signedOut, empty, evalRecord("gemini")};
    envelope.payload.enabledToolIDs += {QStringLiteral("codex"), QStringLiteral("cursor")};

    const OtherMacAccounts::Evaluation result = evaluateHere({envelope});
    EXPECT_EQ(result.notes, (QStringList{QStringLiteral("Studio: codex hidden, signed out there"),
                                         QStringLiteral("Studio: cursor hidden, no reading yet"),
                                         QStringLiteral("Studio: claude shown")}));
    EXPECT_EQ(result.reasons,
              (QStringList{QStringLiteral("signed out there"), QStringLiteral("no reading yet")}));
}

// Equal texts are added up, so three reasons give two items. "signed out there" stays ahead of "no
// reading yet", which alphabetical order would turn round.
TEST(OtherMacEvaluationTest, ReasonsAreCountedInTheOrderFirstMet)
{
    EXPECT_EQ(OtherMacAccounts::reasonCounts({QStringLiteral("signed out there"),
                                              QStringLiteral("no reading yet"),
                                              QStringLiteral("signed out there")}),
              QStringLiteral("2 signed out there, 1 no reading yet"));
    EXPECT_EQ(OtherMacAccounts::reasonCounts({}), QString());
}

TEST(OtherMacEvaluationTest, OfTwoReportsOfOneAccountTheNewerWins)
{
    MirrorEnvelope older = evalEnvelope("A", "Alpha", 300);
    older.accountKeys.insert(QStringLiteral("claude"), QStringLiteral("k"));
    MirrorEnvelope newer = evalEnvelope("B", "Beta", 100);
    newer.accountKeys.insert(QStringLiteral("claude"), QStringLiteral("k"));

    const OtherMacAccounts::Evaluation result = evaluateHere({older, newer});

    ASSERT_EQ(result.accounts.size(), 1);
    EXPECT_EQ(result.accounts.first().macName, QStringLiteral("Beta"));
    EXPECT_EQ(result.notes.first(), QStringLiteral("Alpha: claude hidden, Beta has the same "
                                                   "account"));
}

struct SameReadingCase {
    const char* name;
    double otherPercent;
    double otherReset;
    bool same;
};

// Both limits include their end: 45 - 40 = 5 points and 3720 - 3600 = 120 seconds still match, one
// more of either does not. Each row below the first moves a single value.
const SameReadingCase kSameReadingCases[] = {
    {"Equal", 40, 3600, true},
    {"SessionFivePointsApart", 45, 3600, true},
    {"SessionSixPointsApart", 46, 3600, false},
    {"Resets120SecondsApart", 40, 3720, true},
    {"Resets121SecondsApart", 40, 3721, false},
};

class OtherMacSameReadingTest : public ::quillmere::testing::TableTest<SameReadingCase> {};

TABLE_TEST_P(OtherMacSameReadingTest, ComparesTheWindows)
{
    const SameReadingCase& c = GetParam();
    EXPECT_EQ(OtherMacAccounts::sameReading(evalRecord("codex"),
                                            evalRecord("codex", c.otherPercent, c.otherReset)),
              c.same);
}

INSTANTIATE_TABLE(Cases, OtherMacSameReadingTest, kSameReadingCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// Neither envelope sends an account key, so the readings decide: 43 - 40 = 3 points and 3660 -
// 3600 = 60 seconds are within the limits of kSameReadingCases, and the two count as one account.
TEST(OtherMacEvaluationTest, SameReadingsWithoutAKeyKeepTheLaterReport)
{
    MirrorEnvelope first = evalEnvelope("A", "Alpha", 300, {evalRecord("codex", 40)});
    MirrorEnvelope second = evalEnvelope("B", "Beta", 100, {evalRecord("codex", 43, 3660)});
    const OtherMacAccounts::Evaluation result = evaluateHere({first, second});
    ASSERT_EQ(result.accounts.size(), 1);
    EXPECT_EQ(result.accounts.first().macName, QStringLiteral("Beta"));
    EXPECT_TRUE(result.notes.contains(QStringLiteral("Alpha: codex hidden, same reading as Beta")));
    // Other tools are never merged.
    EXPECT_EQ(evaluateHere({evalEnvelope("A", "Alpha", 300, {evalRecord("cursor")}),
                            evalEnvelope("B", "Beta", 100, {evalRecord("cursor")})})
                  .accounts.size(),
              2);
}

// Zed is passed first and Abe's payload lists claude first, so the expected order can come from
// neither. Names are compared first, then providerOrder puts codex ahead of claude.
TEST(OtherMacEvaluationTest, AccountsAreOrderedByComputerNameThenPosition)
{
    // Zed's Claude reads otherwise, so the two are not one account.
    MirrorEnvelope zed = evalEnvelope("Z", "Zed", 10, {evalRecord("claude", 80)});
    MirrorEnvelope abe = evalEnvelope("A", "Abe", 10, {evalRecord("claude"), evalRecord("codex")});
    abe.providerOrder = {QStringLiteral("codex"), QStringLiteral("claude")};
    QStringList shown;
    // The range is a data member of the temporary Evaluation, which keeps that whole temporary
    // alive until the loop ends.
    for (const OtherMacAccounts::Account& account : evaluateHere({zed, abe}).accounts) {
        shown.append(account.macName + u'/' + account.tool.toolID);
    }
    EXPECT_EQ(shown, (QStringList{QStringLiteral("Abe/codex"), QStringLiteral("Abe/claude"),
                                  QStringLiteral("Zed/claude")}));
}

// Gives one name per account, in evaluation order, so a computer with two accounts appears twice.
// Its callers use cursor records because equal readings of codex would collapse into one entry.
QStringList shownNames(const QList<MirrorEnvelope>& envelopes)
{
    QStringList shown;
    for (const OtherMacAccounts::Account& account : evaluateHere(envelopes).accounts) {
        shown.append(account.macName);
    }
    return shown;
}

TEST(OtherMacEvaluationTest, NumbersInComputerNamesSortByValue)
{
    EXPECT_EQ(shownNames({evalEnvelope("A", "Mac 10", 10, {evalRecord("cursor")}),
                          evalEnvelope("B", "Mac 2", 10, {evalRecord("cursor")})}),
              (QStringList{QStringLiteral("Mac 2"), QStringLiteral("Mac 10")}));
}

TEST(OtherMacEvaluationTest, NamesDifferingOnlyInCaseKeepTheirOrderWhateverTheirPositions)
{
    // The entries come in identity order (A before B); B's record would come first by position,
    // and by code point "Studio" sorts before "studio".
    MirrorEnvelope lower =
        evalEnvelope("A", "studio", 10, {evalRecord("cursor"), evalRecord("gemini")});
    lower.providerOrder = {QStringLiteral("gemini"), QStringLiteral("cursor")};
    // Replaces the ids set by evalEnvelope and so leaves gemini out, while cursor keeps its second
    // place in providerOrder.
    lower.payload.enabledToolIDs = {QStringLiteral("cursor")};
    MirrorEnvelope upper = evalEnvelope("B", "Studio", 10, {evalRecord("cursor")});
    EXPECT_EQ(shownNames({upper, lower}),
              (QStringList{QStringLiteral("studio"), QStringLiteral("Studio")}));
}

TEST(OtherMacEvaluationTest, EachNameDifferingOnlyInCaseKeepsItsEntriesTogether)
{
    // A's entry comes first but sorts last by position; B's name differs from A's and C's only in
    // case. A comparison that let B tie with both would leave B between the two "studio" entries.
    MirrorEnvelope first = evalEnvelope("A", "studio", 10, {evalRecord("cursor")});
    // gemini has no record in this envelope; naming it only moves cursor back one place.
    first.providerOrder = {QStringLiteral("gemini"), QStringLiteral("cursor")};
    const MirrorEnvelope upper = evalEnvelope("B", "Studio", 10, {evalRecord("cursor")});
    const MirrorEnvelope second = evalEnvelope("C", "studio", 10, {evalRecord("cursor")});
    EXPECT_EQ(shownNames({first, upper, second}),
              (QStringList{QStringLiteral("studio"), QStringLiteral("studio"),
                           QStringLiteral("Studio")}));
}

OtherMacAccounts::Account sightedAccount(const char* id)
{
    OtherMacAccounts::Account account;
    account.id = QString::fromLatin1(id);
    account.tool.toolID = QStringLiteral("claude");
    return account;
}

// Nothing is stored yet, so the order passed in is taken over; b before a shows that ids are not
// sorted.
TEST(OtherMacSightingsTest, FirstSightingsFollowTheEvaluationOrder)
{
    const auto update = OtherMacAccounts::recordSightings(
        {sightedAccount("b"), sightedAccount("a")}, {}, kEvalNow, 32);
    ASSERT_EQ(update.sightings.size(), 2);
    EXPECT_EQ(update.sightings.at(0), (OtherMacAccounts::Sighting{"b", "claude", kEvalNow}));
    EXPECT_EQ(update.accounts.at(0).id, QStringLiteral("b"));
}

// At five hours the old stamp stands; at exactly six it is replaced. After each call a present
// account's stamp is therefore less than six hours old.
TEST(OtherMacSightingsTest, PresentAccountsAreRestampedAfterSixHours)
{
    const QList<OtherMacAccounts::Sighting> stored{{"a", "claude", kEvalNow - 5 * 3600},
                                                   {"b", "claude", kEvalNow - 6 * 3600}};
    const auto update = OtherMacAccounts::recordSightings(
        {sightedAccount("a"), sightedAccount("b")}, stored, kEvalNow, 32);
    EXPECT_EQ(update.sightings.at(0).seenAt, kEvalNow - 5 * 3600);
    EXPECT_EQ(update.sightings.at(1).seenAt, kEvalNow);
}

// At 604800 seconds, seven days, an absent account is dropped; one second less and it stays.
// Stored entries keep their order and newcomers go behind them, so "here" precedes "new" although
// it was passed second. "away" holds a place among the sightings but returns no account.
TEST(OtherMacSightingsTest, AbsentAccountsKeepTheirPlaceForAWeek)
{
    const QList<OtherMacAccounts::Sighting> stored{{"old", "claude", kEvalNow - 604800},
                                                   {"away", "claude", kEvalNow - 604799},
                                                   {"here", "claude", kEvalNow}};
    const auto update = OtherMacAccounts::recordSightings(
        {sightedAccount("new"), sightedAccount("here")}, stored, kEvalNow, 32);
    QStringList ids;
    for (const auto& sighting : update.sightings) {
        ids.append(sighting.id);
    }
    EXPECT_EQ(ids, (QStringList{"away", "here", "new"}));
    EXPECT_EQ(update.accounts.at(0).id, QStringLiteral("here"));
}

// The limit is 2 and three accounts are present: both absent ones go, and the list still ends up
// longer than the limit.
TEST(OtherMacSightingsTest, OnlyAbsentAccountsAreTrimmedToTheLimit)
{
    QList<OtherMacAccounts::Sighting> stored;
    stored.append({"gone-late", "claude", kEvalNow - 20});
    stored.append({"gone-early", "claude", kEvalNow - 30});
    const auto update = OtherMacAccounts::recordSightings(
        {sightedAccount("a"), sightedAccount("b"), sightedAccount("c")}, stored, kEvalNow, 2);
    QStringList ids;
    for (const auto& sighting : update.sightings) {
        ids.append(sighting.id);
    }
    EXPECT_EQ(ids, (QStringList{"a", "b", "c"}));
}

TEST(OtherMacSightingsTest, SightingsRoundTripThroughJsonAndRefuseAWrongType)
{
    const QList<OtherMacAccounts::Sighting> sightings{{"a", "claude", kEvalNow}};
    const QJsonArray json = OtherMacAccounts::sightingsToJson(sightings);
    // seenAt is stored against a zero point 978,307,200 seconds after 1970, so 1,800,000,000 is
    // written as 821,692,800.
    EXPECT_EQ(json.first().toObject().value(QStringLiteral("seenAt")).toDouble(),
              1'800'000'000.0 - 978'307'200.0);
    EXPECT_EQ(OtherMacAccounts::sightingsFromJson(json), sightings);
    QJsonArray broken = json;
    // One id that is a number makes the whole array fail, the valid first entry included, instead
    // of being skipped.
    broken.append(QJsonObject{{QStringLiteral("id"), 1}});
    EXPECT_FALSE(OtherMacAccounts::sightingsFromJson(broken));
}

} // namespace
} // namespace quillmere::sync
