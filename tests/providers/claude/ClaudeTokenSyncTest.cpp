/*
 * Tests the rules by which computers share Claude token usage: login marks, the account payload,
 * its size-bounded envelope, the filters on reading, and the merge of local and remote figures.
 * Small helpers build instants, token counts and sessions from literals, and dates are written
 * against fixed instants in UTC, so no result depends on the machine's clock. Data goes from a
 * parse result into a payload, through encoded bytes into remote devices, and from there into a
 * combined result. Each stage is tested on its own with hand-built input, and two fixtures give
 * each of their tests a fresh set of data.
 */
#include "providers/claude/credentials/ClaudeTokenSync.h"

#include "platform/LogCapture.h"
#include "support/TableTest.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace quillmere::providers::claude::ClaudeTokenSync {
namespace {

using insights::SessionModelUsage;
using insights::SessionUsage;

// Dereferences the parse result unchecked, so the literal must be a full ISO 8601 instant. The
// trailing Z keeps it in UTC whatever zone the machine is in.
base::Instant at(const char* iso)
{
    return *base::Instant::fromIso8601(QString::fromLatin1(iso));
}

const base::Calendar kUtc = base::Calendar::utc();
// Dates in the tests are chosen by hand against this Monday noon. Moving it changes which of them
// fall inside the week and month windows.
const base::Instant kTokenSyncRulesNow = at("2026-06-15T12:00:00Z");

ClaudeTokenUsage tokens(qint64 input, qint64 output = 0, qint64 cacheCreation = 0,
                        qint64 cacheRead = 0)
{
    ClaudeTokenUsage usage;
    usage.inputTokens = input;
    usage.outputTokens = output;
    usage.cacheCreationTokens = cacheCreation;
    usage.cacheReadTokens = cacheRead;
    return usage;
}

// Needs at least one day, because the first and last keys are read without a check. Each day gets
// the same input count, 100 unless given, and no output, which the merge tests count on when they
// subtract a session.
SessionUsage session(const QString& id, std::map<base::Instant, double> costs, qint64 input = 100)
{
    SessionUsage s;
    s.id = id;
    s.start = costs.begin()->first;
    // The map is sorted by day, so the last key is the latest one; the session ends an hour, 3600
    // seconds, into it.
    s.end = costs.rbegin()->first + 3600;
    for (const auto& [day, cost] : costs) {
        SessionModelUsage usage;
        usage.inputTokens = input;
        usage.cost = cost;
        s.days[day].insert(QStringLiteral("opus"), usage);
    }
    return s;
}

TEST(ClaudeTokenSyncTest, HashesAndAccountKeys)
{
    // Qt's own digest gives the expected value: the first 8 bytes at two hex digits each, hence 16
    // characters.
    const QString expectedHash = QString::fromLatin1(
        QCryptographicHash::hash("abc", QCryptographicHash::Sha256).left(8).toHex());
    EXPECT_EQ(sha256Hex(QStringLiteral("abc")), expectedHash);
    EXPECT_EQ(sha256Hex(QStringLiteral("abc")).size(), 16);

    // A missing organization leaves nothing after the bar, so the hashed text is "u-1|". Ten bytes
    // make 20 hex digits behind the prefix.
    const QString noOrganization =
        QStringLiteral("acct:") +
        QString::fromLatin1(
            QCryptographicHash::hash("u-1|", QCryptographicHash::Sha256).left(10).toHex());
    EXPECT_EQ(accountKey(QStringLiteral("u-1"), std::nullopt, QStringLiteral(".claude")),
              noOrganization);
    // An empty account id counts as none, and an organization alone does not identify an account,
    // so the key falls back to the directory name.
    EXPECT_EQ(accountKey(QStringLiteral(""), QStringLiteral("org"), QStringLiteral(".claude")),
              u"dir:.claude");
    EXPECT_EQ(accountKey(std::nullopt, std::nullopt, QStringLiteral(".claude-work")),
              u"dir:.claude-work");
    // The organization is part of the hashed text, so one user inside and outside an organization
    // has two keys.
    EXPECT_NE(accountKey(QStringLiteral("u-1"), QStringLiteral("o-1"), QStringLiteral("x")),
              noOrganization);
}

TEST(ClaudeTokenSyncTest, DayKeysReadBackLeniently)
{
    // The key drops the time of day, so reading it back gives midnight and not the 23:00 it came
    // from.
    EXPECT_EQ(dayKey(at("2025-03-07T23:00:00Z"), kUtc), u"2025-03-07");
    EXPECT_EQ(dateFromDayKey(u"2025-03-07", kUtc), at("2025-03-07T00:00:00Z"));
    EXPECT_EQ(dateFromDayKey(u"2025-3-7", kUtc), at("2025-03-07T00:00:00Z"));
    // Empty pieces between dashes are skipped, which leaves 2025, 03 and 07.
    EXPECT_EQ(dateFromDayKey(u"2025--03-07-", kUtc), at("2025-03-07T00:00:00Z"));
    EXPECT_FALSE(dateFromDayKey(u"2025-03", kUtc));
    // Month 13 is refused; it does not roll over into January of the next year.
    EXPECT_FALSE(dateFromDayKey(u"2025-13-07", kUtc));
    EXPECT_FALSE(dateFromDayKey(u"yesterday", kUtc));
}

// One object goes through a row of tokens, and each step starts from the state the last one left,
// so the steps cannot be reordered.
TEST(LoginMarksTest, FollowsOneLoginThroughItsTokens)
{
    const QString a = loginMark(QStringLiteral("token-a"));
    const QString b = loginMark(QStringLiteral("token-b"));
    const QString c = loginMark(QStringLiteral("token-c"));
    const QString d = loginMark(QStringLiteral("token-d"));
    EXPECT_EQ(a.size(), 16);

    LoginMarks marks;
    // An empty token changes nothing, even when a login end comes with it.
    marks.noteInUse(QStringLiteral(""), 1000.0);
    EXPECT_EQ(marks, LoginMarks{});

    marks.noteInUse(QStringLiteral("token-a"), 1000.0);
    // An unknown end does not erase a known one: 1000 stays.
    marks.noteInUse(QStringLiteral("token-a"), std::nullopt);
    EXPECT_EQ(marks.inUseLoginEnd, 1000.0);
    // The same token may move the end, and the next token is then compared with 1010, not with
    // 1000.
    marks.noteInUse(QStringLiteral("token-a"), 1010.0);
    EXPECT_EQ(marks.inUseLoginEnd, 1010.0);

    marks.noteInUse(QStringLiteral("token-b"), 1070.0); // exactly 60 s: same login
    EXPECT_EQ(marks.spent, QStringList{a});
    // Each change of token puts the outgoing mark in front. After c the list is b, a; after d it
    // would be c, b, a, and the oldest falls off.
    marks.noteInUse(QStringLiteral("token-c"), 1070.0);
    marks.noteInUse(QStringLiteral("token-d"), 1070.0);
    EXPECT_EQ(marks.spent, (QStringList{c, b})); // newest first, two at most
    // The mark in use leads and the spent ones follow, so another computer that last saw an
    // earlier token can still be matched.
    EXPECT_EQ(marks.published(), (QStringList{d, c, b}));

    // 1131 − 1070 = 61, so the history is cleared and d is not kept as spent either.
    marks.noteInUse(QStringLiteral("token-a"), 1131.0); // 61 s: another login
    EXPECT_TRUE(marks.spent.isEmpty());
    // Without an end nothing ties b to the login of a, so a does not become a spent mark.
    marks.noteInUse(QStringLiteral("token-b"), std::nullopt);
    EXPECT_TRUE(marks.spent.isEmpty());
}

TEST(LoginMarksTest, MintedTokensKeepTheHistory)
{
    LoginMarks marks;
    marks.noteInUse(QStringLiteral("old"), 500.0);
    // Minting itself says that the new token follows the old one, so the end of 500 carries over
    // and no times are compared.
    marks.noteMinted(QStringLiteral("old"), QStringLiteral("new"));
    EXPECT_EQ(marks.spent, QStringList{loginMark(QStringLiteral("old"))});
    EXPECT_EQ(marks.minted, loginMark(QStringLiteral("new")));
    EXPECT_EQ(marks.inUse, loginMark(QStringLiteral("new")));
    EXPECT_EQ(marks.inUseLoginEnd, 500.0);

    // 9999 is far more than 60 seconds from 500, but the token is the one already in use, so the
    // gap does not matter and the history stays.
    marks.noteInUse(QStringLiteral("new"), 9999.0);
    EXPECT_EQ(marks.spent, QStringList{loginMark(QStringLiteral("old"))});

    marks.noteSpent(loginMark(QStringLiteral("x")));
    // A mark already in the list moves to the front and is not added twice: x, old becomes old, x.
    marks.noteSpent(loginMark(QStringLiteral("old")));
    EXPECT_EQ(marks.spent,
              (QStringList{loginMark(QStringLiteral("old")), loginMark(QStringLiteral("x"))}));
}

TEST(LoginMarksTest, UniqueKeysAndSharingDevices)
{
    const QString a = QStringLiteral("a");
    const QString b = QStringLiteral("b");
    // The first occurrence fixes a key's place, and a leading key that the list holds as well is
    // not repeated.
    EXPECT_EQ(orderedUniqueKeys(std::nullopt, {a, b, a}), (QStringList{a, b}));
    EXPECT_EQ(orderedUniqueKeys(a, {a, b}), (QStringList{a, b}));

    RemoteDevice first{QStringLiteral("m1"), QStringLiteral("One"), kTokenSyncRulesNow, {}};
    first.payload.loginMarks = QStringList{a};
    RemoteDevice second{QStringLiteral("m2"), QStringLiteral("Two"), kTokenSyncRulesNow, {}};
    second.payload.loginMarks = QStringList{QStringLiteral("z")};
    // Has no marks at all, while the second device has a list that does not match. Neither counts
    // as sharing the login.
    RemoteDevice third{QStringLiteral("m3"), QStringLiteral("Three"), kTokenSyncRulesNow, {}};
    // One common mark is enough: the first device knows a but not b.
    EXPECT_EQ(devicesSharingLogin({a, b}, {first, second, third}), QList<RemoteDevice>{first});
    EXPECT_TRUE(devicesSharingLogin({}, {first, second}).isEmpty());
}

// GoogleTest builds a new fixture for each test, so what one test adds to the result does not
// reach another. The two dates lie on either side of the limit: 31 days back is still published,
// 32 days back is not.
class PayloadTest : public ::testing::Test {
protected:
    PayloadTest()
    {
        const base::Instant published = at("2026-05-15T00:00:00Z"); // 31 days before today
        const base::Instant tooOld = at("2026-05-14T00:00:00Z");
        result.dailyByModel[published][QStringLiteral("opus")] = tokens(10);
        result.dailyByModel[tooOld][QStringLiteral("opus")] = tokens(20);
        result.dailyModelCounts[published][QStringLiteral("opus")] = 3;
        // Ranked list lacks "hidden"; its recent day still gives a key.
        result.sessionDays[QStringLiteral("hidden")][published] = {};
        result.sessionDays[QStringLiteral("old")][tooOld] = {};
        // "span" crosses the limit and must lose its older day; "ancient" lies wholly before it
        // and must disappear.
        result.sessions.append(session(QStringLiteral("span"), {{tooOld, 1.0}, {published, 2.0}}));
        result.sessions.append(session(QStringLiteral("ancient"), {{tooOld, 1.0}}));
    }

    ParseResult result;
};

TEST_F(PayloadTest, PublishesTheLastMonthOnly)
{
    const AccountPayload payload =
        makeAccountPayload(QStringLiteral("k"), result, kTokenSyncRulesNow, kUtc);
    // An assertion that stops the test, because first() below needs a day to read.
    ASSERT_EQ(payload.days.keys(), QStringList{QStringLiteral("2026-05-15")});
    EXPECT_EQ(payload.days.first().tokens.value(QStringLiteral("opus")), tokens(10));
    EXPECT_EQ(payload.days.first().messages.value(QStringLiteral("opus")), 3);
    // Keys are hashes of the ids in the per-day session map, so "old" is out by its date and
    // "span" has none because it is only in the ranked list.
    EXPECT_EQ(payload.sessionKeys, QStringList{sha256Hex(QStringLiteral("hidden"))});
    ASSERT_EQ(payload.sessions.size(), 1);
    EXPECT_EQ(payload.sessions.first().id, u"span");
    // The older day goes together with its cost of 1.0; the session itself stays for the sake of
    // the newer day.
    EXPECT_EQ(payload.sessions.first().days.size(), 1u);
    // The fixture sets none of these. Unset must stay distinct from empty, both here and in the
    // JSON below.
    EXPECT_FALSE(payload.allTimeSessions);
    EXPECT_FALSE(payload.automation);
    EXPECT_FALSE(payload.automationTemplates);
    EXPECT_FALSE(payload.loginMarks);

    // Parsed as plain JSON, because the envelope's own decoder would not show whether a field was
    // left out or written as null.
    const QJsonObject account =
        QJsonDocument::fromJson(
            *Envelope{1, QStringLiteral("m"), QStringLiteral("Mac"), kTokenSyncRulesNow, {payload}}
                 .encode())
            .object()
            .value(QLatin1String("accounts"))
            .toArray()
            .first()
            .toObject();
    EXPECT_FALSE(account.contains(QLatin1String("allTimeSessions")));
    EXPECT_FALSE(account.contains(QLatin1String("automation")));
    EXPECT_FALSE(account.contains(QLatin1String("automationTemplates")));
    EXPECT_FALSE(account.contains(QLatin1String("loginMarks")));
}

TEST_F(PayloadTest, KeepsTheCostliestTemplatesOfTheWeek)
{
    auto addTemplate = [this](const char* key, double cost, qint64 runs) {
        insights::ClaudeAutomation::Template entry;
        entry.label = QString::fromLatin1(key).toUpper();
        entry.cost[at("2026-06-10T00:00:00Z")] = cost;
        entry.cost[at("2026-06-01T00:00:00Z")] = 100.0; // before the week: ignored
        entry.runs[at("2026-06-10T00:00:00Z")] = runs;
        result.automationTemplates.insert(QString::fromLatin1(key), entry);
    };
    addTemplate("b", 2.0, 1);
    addTemplate("a", 2.0, 1);
    // Nine runs do not earn a place: a template with no cost in the week is left out.
    addTemplate("zero", 0.0, 9);
    // Costs rise from 1.00 to 1.07. With a and b at 2.0 and "zero" there are eleven candidates for
    // eight places, so a, b and 7 down to 2 stay.
    for (int i = 0; i < 8; ++i) {
        // The temporary byte array lives until the call returns, and the lambda has copied the
        // text into strings by then.
        addTemplate(QString::number(i).toLatin1().constData(), 1.0 + i * 0.01, 1);
    }
    const AccountPayload payload =
        makeAccountPayload(QStringLiteral("k"), result, kTokenSyncRulesNow, kUtc);
    ASSERT_TRUE(payload.automationTemplates);
    EXPECT_EQ(payload.automationTemplates->size(), 8);
    EXPECT_TRUE(payload.automationTemplates->contains(QStringLiteral("a")));
    EXPECT_TRUE(payload.automationTemplates->contains(QStringLiteral("b")));
    EXPECT_FALSE(payload.automationTemplates->contains(QStringLiteral("zero")));
    EXPECT_FALSE(payload.automationTemplates->contains(QStringLiteral("0"))); // cheapest out
    EXPECT_FALSE(payload.automationTemplates->contains(QStringLiteral("1")));
    // The 100.0 of June 1 is missing from the published map as well, not just from the ranking.
    EXPECT_EQ(payload.automationTemplates->value(QStringLiteral("a")).cost,
              (QMap<QString, double>{{QStringLiteral("2026-06-10"), 2.0}}));
}

TEST(EnvelopeTest, TrimsSessionsLevelByLevel)
{
    AccountPayload payload;
    payload.accountKey = QStringLiteral("acct:1");
    const base::Instant recent = at("2026-06-12T00:00:00Z");
    // The cost equals the index, and padding to three digits keeps the ids even, so an id tells
    // its cost: s199 is the dearest.
    for (int i = 0; i < 200; ++i) {
        SessionUsage s = session(QStringLiteral("s%1").arg(i, 3, 10, QLatin1Char('0')),
                                 {{recent, static_cast<double>(i)}});
        // Long titles push the full list over the size limit; without that no session would be
        // trimmed.
        s.title = QString(120, QLatin1Char('t'));
        payload.sessions.append(s);
    }
    const std::optional<QByteArray> bytes = encodeEnvelope(
        {payload}, kTokenSyncRulesNow, QStringLiteral("m"), QStringLiteral("Mac"), kUtc);
    ASSERT_TRUE(bytes);
    EXPECT_LE(bytes->size(), kMaximumEnvelopeBytes);
    const std::optional<Envelope> envelope = Envelope::decode(*bytes);
    ASSERT_TRUE(envelope);
    const QList<SessionUsage>& kept = envelope->accounts.first().sessions;
    // Costs 199 down to 80 remain, since 199 − 119 = 80. The count depends on the encoded size of
    // a session, so a change to its fields can move it.
    ASSERT_EQ(kept.size(), 120);
    EXPECT_EQ(kept.first().id, u"s199"); // costliest first
    EXPECT_EQ(kept.last().id, u"s080");
}

TEST(EnvelopeTest, LastLevelDropsSessionKeysAndNothingFitsGivesNothing)
{
    AccountPayload payload;
    payload.accountKey = QStringLiteral("acct:1");
    // A key takes 16 digits, two quotes and a comma, 19 bytes in JSON. 3000 of them need about
    // 57000 bytes, more than the limit of 49152 by themselves.
    for (int i = 0; i < 3000; ++i) {
        payload.sessionKeys.append(sha256Hex(QString::number(i)));
    }
    // Declared outside the block because the log capture ends with it, while the bytes are still
    // needed afterwards.
    std::optional<QByteArray> keyless;
    {
        const platform::LogCapture log("quillmere.ClaudeTokenSync");
        keyless = encodeEnvelope({payload}, kTokenSyncRulesNow, QStringLiteral("m"),
                                 QStringLiteral("Mac"), kUtc);
        // The whole list is compared, so the levels tried before the last one must log nothing
        // here.
        EXPECT_EQ(log.messages(),
                  QStringList{QStringLiteral(
                      "claude tokens: published without session keys to fit 49152 bytes")});
    }
    ASSERT_TRUE(keyless);
    EXPECT_TRUE(Envelope::decode(*keyless)->accounts.first().sessionKeys.isEmpty());

    // Adds 1200 token records, which even the last level keeps. The envelope is then too big
    // without its session keys too, and the caller gets no bytes at all instead of a partial
    // record.
    for (int day = 0; day < 30; ++day) {
        DayRecord& record =
            payload.days[QStringLiteral("2026-06-%1").arg(day, 2, 10, QLatin1Char('0'))];
        for (int model = 0; model < 40; ++model) {
            record.tokens.insert(QStringLiteral("model-%1").arg(model), tokens(model));
        }
    }
    EXPECT_FALSE(encodeEnvelope({payload}, kTokenSyncRulesNow, QStringLiteral("m"),
                                QStringLiteral("Mac"), kUtc));
}

TEST(EnvelopeTest, ReadersSkipForeignVersionsOwnAndStaleRecords)
{
    AccountPayload payload;
    payload.accountKey = QStringLiteral("acct:1");
    payload.loginMarks = QStringList{QStringLiteral("mark")};
    Envelope envelope{
        1, QStringLiteral("other"), QStringLiteral("Ann's Laptop"), kTokenSyncRulesNow, {payload}};
    const QByteArray bytes = *envelope.encode();
    // Writing and reading back must lose nothing, the publication time and the optional login
    // marks included.
    EXPECT_EQ(Envelope::decode(bytes), envelope);

    const QList<RemoteDevice> devices =
        remoteDevices(bytes, QStringLiteral("me"), kTokenSyncRulesNow, kUtc);
    ASSERT_EQ(devices.size(), 1);
    EXPECT_EQ(devices.first().label, u"Ann's Laptop");
    EXPECT_EQ(devices.first().payload, payload);

    // The same bytes read by the computer that wrote them. Its own record is skipped, as it would
    // count the local usage a second time.
    EXPECT_TRUE(remoteDevices(bytes, QStringLiteral("other"), kTokenSyncRulesNow, kUtc).isEmpty());
    // Instants add in seconds, so this reads the record 32 days after it was published.
    EXPECT_TRUE(remoteDevices(bytes, QStringLiteral("me"), kTokenSyncRulesNow + 32 * 86400.0, kUtc)
                    .isEmpty());
    // A record with another schema version is dropped whole, not read in part.
    envelope.schemaVersion = 2;
    EXPECT_TRUE(remoteDevices(*envelope.encode(), QStringLiteral("me"), kTokenSyncRulesNow, kUtc)
                    .isEmpty());

    // Qt's JSON getters return copies, so the changed account has to be put back into the array
    // and the array into the object; otherwise the removal would not show in the bytes.
    QJsonObject json = QJsonDocument::fromJson(bytes).object();
    QJsonArray accounts = json.value(QLatin1String("accounts")).toArray();
    QJsonObject account = accounts.first().toObject();
    account.remove(QLatin1String("days"));
    accounts.replace(0, account);
    json.insert(QLatin1String("accounts"), accounts);
    // Missing days make the decode fail; they are not taken for an empty map.
    EXPECT_FALSE(Envelope::decode(QJsonDocument(json).toJson()));
    EXPECT_FALSE(Envelope::decode("not json"));
}

TEST(ScopeTest, StoredFormsAndValidation)
{
    // A null string, as from a setting that was never written, means all computers.
    EXPECT_EQ(Scope::fromStoredValue(QString()).kind, Scope::Kind::AllMacs);
    EXPECT_EQ(Scope::fromStoredValue(QStringLiteral("all")).storedValue(), u"all");
    EXPECT_EQ(Scope::fromStoredValue(QStringLiteral("local")).storedValue(), u"local");
    // A string other than the two fixed words is taken as a device id and is stored again just as
    // it came.
    const Scope device = Scope::fromStoredValue(QStringLiteral("m-7"));
    EXPECT_EQ(device, (Scope{Scope::Kind::Device, QStringLiteral("m-7")}));
    EXPECT_EQ(device.storedValue(), u"m-7");

    const RemoteDevice present{QStringLiteral("m-7"), QStringLiteral("x"), kTokenSyncRulesNow, {}};
    EXPECT_EQ(device.validated({present}), device);
    // A chosen computer that is no longer listed gives way to the default scope. The local scope
    // does not depend on the list and stays.
    EXPECT_EQ(device.validated({}), Scope{});
    EXPECT_EQ(Scope::fromStoredValue(QStringLiteral("local")).validated({}).kind,
              Scope::Kind::ThisMac);
}

// Both sides hold the session "shared", so plain addition would count it twice. Default member
// initializers run before the constructor body, so the day is already set when the body uses it.
class CombinedTest : public ::testing::Test {
protected:
    CombinedTest()
    {
        local.dailyByModel[day][QStringLiteral("opus")] = tokens(100, 10);
        local.sessionCount = 1;
        SessionUsage shared = session(QStringLiteral("shared"), {{day, 1.0}}, 100);
        local.sessions.append(shared);
        local.sessionDays.insert(shared.id, shared.days);

        AccountPayload payload;
        payload.accountKey = QStringLiteral("acct:1");
        // The other computer counted the shared session (100 input) plus 50 of its own.
        payload.days[QStringLiteral("2026-06-14")].tokens[QStringLiteral("opus")] = tokens(150, 10);
        // This key is not a date and must be skipped; its 999 would stand out in a total that
        // included it.
        payload.days[QStringLiteral("nonsense")].tokens[QStringLiteral("opus")] = tokens(999);
        payload.sessionKeys = {sha256Hex(QStringLiteral("shared")), sha256Hex(QStringLiteral("b"))};
        payload.sessions = {session(QStringLiteral("shared"), {{day, 1.0}}),
                            session(QStringLiteral("b"), {{day, 2.0}})};
        other = RemoteDevice{QStringLiteral("m2"), QStringLiteral("Ann's Studio"),
                             kTokenSyncRulesNow, payload};
    }

    const base::Instant day = at("2026-06-14T00:00:00Z");
    ParseResult local;
    RemoteDevice other;
};

TEST_F(CombinedTest, SharedSessionCountsOnce)
{
    const ParseResult merged = combinedTokenData(local, {other}, Scope{}, kTokenSyncRulesNow, kUtc);
    // 100 here + (150 − 100) there; output 10 − 0 session output stays 10 there.
    EXPECT_EQ(merged.last7ByModel.value(QStringLiteral("opus")).inputTokens, 150);
    EXPECT_EQ(merged.last7ByModel.value(QStringLiteral("opus")).outputTokens, 20);
    // One session here plus two keys there, less the one both have.
    EXPECT_EQ(merged.sessionCount, 2);
    ASSERT_EQ(merged.sessions.size(), 2);
    // The local copy stays without a device name and the remote copy is left out. Session b gets
    // the shortened label, "Ann's Studio" cut to "Studio".
    EXPECT_FALSE(merged.sessions.at(0).device);
    EXPECT_EQ(merged.sessions.at(1).id, u"b");
    EXPECT_EQ(merged.sessions.at(1).device, u"Studio");
    EXPECT_TRUE(merged.sessionDays.isEmpty());
}

TEST_F(CombinedTest, SubtractionNeverGoesBelowZeroAndDropsEmptyDays)
{
    // 40 − 100 would be −60. Held at zero, the other computer adds nothing for that day, and the
    // local 100 and 10 stand alone.
    other.payload.days[QStringLiteral("2026-06-14")].tokens[QStringLiteral("opus")] = tokens(40);
    const ParseResult merged = combinedTokenData(local, {other}, Scope{}, kTokenSyncRulesNow, kUtc);
    EXPECT_EQ(merged.dailyByModel.at(day).value(QStringLiteral("opus")), tokens(100, 10));
    EXPECT_EQ(merged.dailyByModel.size(), 1u);
}

TEST_F(CombinedTest, ScopesPickTheirData)
{
    // Compares the whole result, so the per-day session map, which a merge leaves empty, must
    // still be there.
    EXPECT_EQ(combinedTokenData(local, {other}, Scope::fromStoredValue(QStringLiteral("local")),
                                kTokenSyncRulesNow, kUtc),
              local);
    EXPECT_EQ(combinedTokenData(local, {}, Scope{}, kTokenSyncRulesNow, kUtc), local);
    // The merge takes an unlisted id as it is and falls back to the local data, whereas
    // validated() would have turned it into the default scope.
    EXPECT_EQ(combinedTokenData(local, {other}, Scope::fromStoredValue(QStringLiteral("gone")),
                                kTokenSyncRulesNow, kUtc),
              local);

    const ParseResult theirs = combinedTokenData(
        local, {other}, Scope::fromStoredValue(QStringLiteral("m2")), kTokenSyncRulesNow, kUtc);
    // With one device chosen nothing local is mixed in, so nothing is subtracted: the full 150 and
    // both sessions count.
    EXPECT_EQ(theirs.last7ByModel.value(QStringLiteral("opus")).inputTokens, 150);
    EXPECT_EQ(theirs.sessionCount, 2);
    EXPECT_EQ(theirs.sessions.size(), 2);
    EXPECT_EQ(theirs.sessions.first().device, u"Studio");
}

TEST(WindowedTest, OldDaysStayInTheDailyMapOnly)
{
    std::map<base::Instant, TokensByModel> daily;
    daily[at("2026-04-01T00:00:00Z")][QStringLiteral("opus")] = tokens(7);
    daily[at("2026-06-15T00:00:00Z")][QStringLiteral("opus")] = tokens(3);
    std::map<base::Instant, ModelCounts> counts;
    counts[at("2026-06-15T00:00:00Z")][QStringLiteral("opus")] = 2;
    counts[at("2026-06-15T00:00:00Z")][QStringLiteral("haiku")] = 5;
    const ParseResult result = windowedTokenData(daily, counts, {}, 4, kTokenSyncRulesNow, kUtc);
    EXPECT_EQ(result.todayTokens, tokens(3));
    EXPECT_EQ(result.last30Tokens, tokens(3));
    EXPECT_EQ(result.dailyByModel.size(), 2u);
    // The primary model follows the message counts, 5 against 2, although opus has all the tokens.
    EXPECT_EQ(result.primaryModel, u"haiku");
    EXPECT_EQ(result.sessionCount, 4);
}

struct WindowStartCase {
    const char* name;
    const char* now;
    // Days with outputs 1, 2, 4, ... that tell them apart: each window's first day and the day
    // before it.
    std::vector<const char*> days;
    qint64 today;
    qint64 last7;
    qint64 month;
    qint64 last30;
};

// On June 3 the seven days begin on May 28. The 30 days are 27 of May and 3 of June, so May 5 (32)
// counts and May 4 (64) does not. On July 31 they begin on July 2, so July 1 (16) counts for the
// month only.
const WindowStartCase kWindowStartCases[] = {
    // The 30-day window reaches back into last month.
    {"EarlyInTheMonth",
     "2026-06-03T12:00:00Z",
     {"2026-06-03", "2026-06-01", "2026-05-31", "2026-05-28", "2026-05-27", "2026-05-05",
      "2026-05-04"},
     1,
     1 + 2 + 4 + 8,
     1 + 2,
     1 + 2 + 4 + 8 + 16 + 32},
    // The month starts before the 30-day window.
    {"LateInTheMonth",
     "2026-07-31T12:00:00Z",
     {"2026-07-31", "2026-07-25", "2026-07-24", "2026-07-02", "2026-07-01", "2026-06-30"},
     1,
     1 + 2,
     1 + 2 + 4 + 8 + 16,
     1 + 2 + 4 + 8},
};

class WindowedStartTest : public ::quillmere::testing::TableTest<WindowStartCase> {};

// The days merged from every computer count in each window from its own first day on, whichever
// of the month and the 30 days starts first.
TABLE_TEST_P(WindowedStartTest, EachWindowStartsOnItsFirstDay)
{
    const WindowStartCase& c = GetParam();
    std::map<base::Instant, TokensByModel> daily;
    qint64 output = 1;
    for (const char* day : c.days) {
        // The joined text is a temporary that lives to the end of the statement, long enough for
        // at() to read it.
        daily[at((QByteArray(day) + "T00:00:00Z").constData())][QStringLiteral("opus")] =
            tokens(0, output);
        // Values go by position in the table, so a day inserted in the middle doubles all later
        // ones and changes the expected sums.
        output *= 2;
    }
    const ParseResult result = windowedTokenData(daily, {}, {}, 0, at(c.now), kUtc);
    EXPECT_EQ(result.todayTokens.outputTokens, c.today);
    EXPECT_EQ(result.last7Tokens.outputTokens, c.last7);
    EXPECT_EQ(result.monthTokens.outputTokens, c.month);
    EXPECT_EQ(result.last30Tokens.outputTokens, c.last30);
}

// GoogleTest builds test names from these strings, so they must be unique and hold no spaces or
// dashes.
INSTANTIATE_TABLE(Cases, WindowedStartTest, kWindowStartCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(ShortDeviceLabelTest, DropsShortOwnerNames)
{
    // The owner goes when at most 24 characters stand before a straight or curly apostrophe with
    // s, and some name is left after it. "Exactly twenty-four char" has 24 and goes; the next one
    // has 25 and stays. "Ann's " leaves nothing behind, so it comes back unchanged, final space
    // included.
    const struct {
        const char16_t* name;
        const char16_t* expected;
    } cases[] = {
        {u"Ann's MacBook Pro", u"MacBook Pro"},
        {u"Ann\u2019s  Studio\t", u"Studio"},
        {u"Build Server", u"Build Server"},
        {u"Ann's ", u"Ann's "},
        {u"A very long owner name, longer's Laptop", u"A very long owner name, longer's Laptop"},
        {u"Exactly twenty-four char's Box", u"Box"},
        {u"Exactly twenty-five chars's Box", u"Exactly twenty-five chars's Box"},
    };
    for (const auto& c : cases) {
        // All cases share one test, so the failure message has to name the one that failed.
        EXPECT_EQ(shortDeviceLabel(QString::fromUtf16(c.name)), QString::fromUtf16(c.expected))
            << QString::fromUtf16(c.name).toStdString();
    }
}

} // namespace
} // namespace quillmere::providers::claude::ClaudeTokenSync
