#include "ui/settings/system/DiagnosticsReport.h"

#include "accounts/AccountDiscoveryService.h"
#include "accounts/AccountPreferences.h"
#include "base/Clock.h"
#include "base/Preferences.h"
#include "providers/claude/credentials/ClaudeCodePaths.h"
#include "providers/claude/credentials/ClaudeCredentials.h"
#include "providers/claude/credentials/KeychainService.h"
#include "providers/cursor/CursorSessionSource.h"
#include "support/TempHome.h"
#include "system/MemorySecretStore.h"
#include "ui/settings/system/DiagnosticsSources.h"

#include <QCoroTask>
#include <QCoroTimer>
#include <QFile>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <chrono>

namespace quillmere::ui::settings {
namespace {

namespace Diag = Diagnostics;
using base::Instant;
using Diag::ClaudeAccountItems;
using Diag::ClaudeItem;

const Instant kDiagnosticsNow = Instant::fromSecondsSince1970(1'800'000'000);

QJsonObject diagnosticsOAuth(const QString& access, std::optional<qint64> expiresAt,
                             const QString& refresh = QStringLiteral("rt"))
{
    QJsonObject oauth{{QStringLiteral("accessToken"), access}};
    if (expiresAt) {
        oauth.insert(QStringLiteral("expiresAt"), double(*expiresAt));
    }
    if (!refresh.isEmpty()) {
        oauth.insert(QStringLiteral("refreshToken"), refresh);
    }
    return oauth;
}

// ---- Expiry texts
// --------------------------------------------------------------------------------

struct ExpiryCase {
    const char* name;
    std::optional<qint64> value;
    qint64 threshold;
    const char* expected;
};

class DiagnosticsExpiryTest : public ::testing::TestWithParam<ExpiryCase> {};

TEST_P(DiagnosticsExpiryTest, ReadsTheUnitAndRoundsTowardZero)
{
    EXPECT_EQ(Diag::expiryText(GetParam().value, GetParam().threshold, kDiagnosticsNow),
              QString::fromUtf8(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DiagnosticsExpiryTest,
    ::testing::Values(
        ExpiryCase{"None", std::nullopt, Diag::kOwnExpiryThreshold, "no expiry"},
        ExpiryCase{"ExpiredHalfAMinuteAgo", 1'799'999'970'000, Diag::kClaudeCodeExpiryThreshold,
                   "EXPIRED 0m ago"},
        ExpiryCase{"ExpiresNow", 1'800'000'000'000, Diag::kClaudeCodeExpiryThreshold,
                   "EXPIRED 0m ago"},
        ExpiryCase{"InNinetySeconds", 1'800'000'090'000, Diag::kClaudeCodeExpiryThreshold,
                   "expires in 1m"},
        ExpiryCase{"TwoYearsClamped", 1'863'072'000'000, Diag::kClaudeCodeExpiryThreshold,
                   "expires in 525600m"},
        ExpiryCase{"LongExpiredClamped", 1'000'000'000, Diag::kOwnExpiryThreshold,
                   "EXPIRED 525600m ago"},
        // Our own record: 1.8e9 is seconds, 1.8e12 milliseconds.
        ExpiryCase{"OwnSeconds", 1'800'000'600, Diag::kOwnExpiryThreshold, "expires in 10m"},
        ExpiryCase{"OwnMilliseconds", 1'800'000'600'000, Diag::kOwnExpiryThreshold,
                   "expires in 10m"},
        // Claude Code's: 2e10 lies below its threshold, so it is seconds (far future).
        ExpiryCase{"ClaudeCodeTwentyBillionIsSeconds", 20'000'000'000,
                   Diag::kClaudeCodeExpiryThreshold, "expires in 525600m"}),
    [](const ::testing::TestParamInfo<ExpiryCase>& row) { return std::string(row.param.name); });

// ---- The Claude probe
// ----------------------------------------------------------------------------

class DiagnosticsClaudeProbeTest : public ::testing::Test {
protected:
    static ClaudeAccountItems account(const QString& label, bool primary, QList<ClaudeItem> items)
    {
        return ClaudeAccountItems{label + (primary ? QStringLiteral(" (primary)") : QString()),
                                  primary, std::move(items), std::nullopt};
    }
    static QString print(const QString& token) { return Diag::fingerprint(token); }
};

TEST_F(DiagnosticsClaudeProbeTest, TheItemThatExpiresLastWinsWhicheverComesFirst)
{
    const QString a = QStringLiteral("Claude Code-credentials-aaaa1111");
    const QString b = QStringLiteral("Claude Code-credentials-bbbb2222");
    const ClaudeItem early{a, diagnosticsOAuth(QStringLiteral("tok-early"), 1'700'000'000'000)};
    const ClaudeItem late{b, diagnosticsOAuth(QStringLiteral("tok-late"), 1'700'000'600'000)};
    for (const QList<ClaudeItem>& items : {QList<ClaudeItem>{early, late}, {late, early}}) {
        const QString text = Diag::claudeAccountProbe(
            {account(QStringLiteral(".claude-work"), false, items)}, std::nullopt, kDiagnosticsNow);
        EXPECT_TRUE(text.contains(QStringLiteral(": bbbb2222, token ") + print("tok-late")))
            << text.toStdString();
    }
}

TEST_F(DiagnosticsClaudeProbeTest, AnItemWithAnExpiryBeatsOneWithoutInEitherOrder)
{
    const ClaudeItem without{QStringLiteral("first"),
                             diagnosticsOAuth(QStringLiteral("tok-none"), std::nullopt)};
    const ClaudeItem with{QStringLiteral("second"),
                          diagnosticsOAuth(QStringLiteral("tok-exp"), 1'700'000'000'000)};
    EXPECT_TRUE(Diag::claudeAccountProbe({account(QStringLiteral("w"), false, {without, with})},
                                         std::nullopt, kDiagnosticsNow)
                    .contains(print("tok-exp")));
    EXPECT_TRUE(Diag::claudeAccountProbe({account(QStringLiteral("w"), false, {with, without})},
                                         std::nullopt, kDiagnosticsNow)
                    .contains(print("tok-exp")));
}

TEST_F(DiagnosticsClaudeProbeTest, OnlyThePrimaryComparesItsRefreshTokenWithOurs)
{
    const ClaudeItem same{
        QStringLiteral("Claude Code-credentials"),
        diagnosticsOAuth(QStringLiteral("tok-p"), 1'800'003'600'000, QStringLiteral("shared-rt"))};
    const ClaudeItem other{
        QStringLiteral(".credentials.json"),
        diagnosticsOAuth(QStringLiteral("tok-s"), 1'800'003'600'000, QStringLiteral("shared-rt"))};
    const QString text =
        Diag::claudeAccountProbe({account(QStringLiteral(".claude"), true, {same}),
                                  account(QStringLiteral(".claude-work"), false, {other})},
                                 QStringLiteral("shared-rt"), kDiagnosticsNow);
    EXPECT_EQ(text, QStringLiteral("Claude accounts: 2\n"
                                   "  .claude (primary): unsuffixed, token ") +
                        print("tok-p") +
                        QStringLiteral(", expires in 60m, refresh yes, same refresh token as "
                                       "Quillmere: yes\n"
                                       "  .claude-work: .credentials.json, token ") +
                        print("tok-s") + QStringLiteral(", expires in 60m, refresh yes"));
    EXPECT_TRUE(Diag::claudeAccountProbe({account(QStringLiteral(".claude"), true, {same})},
                                         QStringLiteral("another-rt"), kDiagnosticsNow)
                    .endsWith(QStringLiteral("same refresh token as Quillmere: NO")));
}

TEST_F(DiagnosticsClaudeProbeTest, FoldersSharingOneTokenAreNamedOnce)
{
    const ClaudeItem item{QStringLiteral(".credentials.json"),
                          diagnosticsOAuth(QStringLiteral("tok-same"), std::nullopt)};
    const QString text =
        Diag::claudeAccountProbe({account(QStringLiteral(".claude"), true, {item}),
                                  account(QStringLiteral(".claude-work"), false, {item})},
                                 std::nullopt, kDiagnosticsNow);
    EXPECT_EQ(text.count(QStringLiteral("SHARED TOKEN")), 1);
    EXPECT_TRUE(text.endsWith(QStringLiteral("\n  SHARED TOKEN ") + print("tok-same") +
                              QStringLiteral(": .claude (primary), .claude-work")));
}

TEST_F(DiagnosticsClaudeProbeTest, SignedOutAndNoLoginSayWhatWasFound)
{
    const QString hashed = QStringLiteral("Claude Code-credentials-cccc3333");
    const QString text = Diag::claudeAccountProbe(
        {account(QStringLiteral(".claude-a"), false,
                 {ClaudeItem{QStringLiteral(".credentials.json"), std::nullopt},
                  ClaudeItem{hashed, diagnosticsOAuth(QString(), std::nullopt)}}),
         account(QStringLiteral(".claude"), true,
                 {ClaudeItem{QStringLiteral("Claude Code-credentials"),
                             diagnosticsOAuth(QString(), std::nullopt)}}),
         account(QStringLiteral(".claude-b"), false,
                 {ClaudeItem{QStringLiteral(".credentials.json"), std::nullopt},
                  ClaudeItem{hashed, std::nullopt}, ClaudeItem{hashed, std::nullopt}})},
        std::nullopt, kDiagnosticsNow);
    const QStringList lines = text.split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[1], QStringLiteral("  .claude-a: SIGNED OUT. Keyring entry present "
                                       "(Claude Code-credentials-cccc3333) but its token is "
                                       "empty. Run `claude` and /login in this folder."));
    EXPECT_TRUE(lines[2].startsWith(
        QStringLiteral("  .claude (primary): SIGNED OUT. Keyring entry present (unsuffixed)")));
    EXPECT_EQ(lines[3], QStringLiteral("  .claude-b: NO LOGIN (checked 3 service name(s))"));
}

TEST_F(DiagnosticsClaudeProbeTest, OurCopyOfAnExtraAccountFollowsIndented)
{
    ClaudeAccountItems work =
        account(QStringLiteral(".claude-work"), false,
                {ClaudeItem{QStringLiteral(".credentials.json"),
                            diagnosticsOAuth(QStringLiteral("tok-cc"), std::nullopt)}});
    work.storedCopy = diagnosticsOAuth(QStringLiteral("tok-copy"), 1'800'000'600'000, QString());
    const QStringList lines =
        Diag::claudeAccountProbe({work}, std::nullopt, kDiagnosticsNow).split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[2], QStringLiteral("    our copy: token ") + print("tok-copy") +
                            QStringLiteral(", expires in 10m, refresh NO"));
    EXPECT_EQ(Diag::secondaryCopyLine(diagnosticsOAuth(QString(), std::nullopt), kDiagnosticsNow),
              std::nullopt);
}

TEST(DiagnosticsClaudeSectionTest, FormsWithoutAccountsAndAfterATimeOut)
{
    EXPECT_EQ(Diag::claudeAccountsSection(0, false, std::nullopt,
                                          QStringLiteral("Quillmere Claude credential: none"),
                                          QStringLiteral("WB")),
              QStringLiteral("Claude accounts: none discovered\nPrimary ~/.claude: untracked\n"
                             "Quillmere Claude credential: none\nWB"));
    EXPECT_EQ(Diag::claudeAccountsSection(2, true, std::nullopt, QStringLiteral("OWN"),
                                          QStringLiteral("WB")),
              QStringLiteral("Claude accounts: 2 (credential probe timed out)\nOWN\nWB"));
    EXPECT_EQ(Diag::ownClaudeCredentialLine(Diag::OwnCredential{QString(), std::nullopt, {}},
                                            kDiagnosticsNow),
              QStringLiteral("Quillmere Claude credential: none"));
}

// ---- Other lines
// ---------------------------------------------------------------------------------

TEST(DiagnosticsLinesTest, BackgroundCallsAreStuckAfterThirtySeconds)
{
    const Instant now = kDiagnosticsNow;
    EXPECT_EQ(Diag::backgroundCallsLine(now - 30.0, std::nullopt, now),
              QStringLiteral("Background system calls: none stuck"));
    EXPECT_EQ(Diag::backgroundCallsLine(now - 31.0, std::nullopt, now),
              QStringLiteral("Background system calls: not returned: keyring vault 31s"));
    EXPECT_EQ(Diag::backgroundCallsLine(now - 45.5, now - 60.0, now),
              QStringLiteral("Background system calls: not returned: keyring vault 45s, "
                             "process sweep 60s"));
}

TEST(DiagnosticsLinesTest, ActivityCountsActiveDaysInDayOrder)
{
    EXPECT_EQ(Diag::activityLine({}, 0),
              QStringLiteral("Activity: 0 active days, earliest none, backfill pending\n"));
    activity::ActivityDay quiet{QStringLiteral("2025-03-02"), {}};
    activity::ActivityDay busy{QStringLiteral("2025-03-05"), {}};
    activity::ProviderDaySignal signal;
    signal.observedSessions = 2;
    signal.confidence = activity::ProviderDaySignal::Confidence::Strong;
    busy.add(QStringLiteral("claude"), signal);
    EXPECT_EQ(Diag::activityLine({busy, quiet}, 1),
              QStringLiteral("Activity: 1 active days, earliest 2025-03-05, backfill done\n"));
}

TEST(DiagnosticsLinesTest, SpawnWindowIsWrittenInHoursAndMinutes)
{
    Diag::Facts facts;
    facts.now = kDiagnosticsNow;
    facts.spawnsSince = kDiagnosticsNow - 125.0 * 60.0 - 59.0;
    facts.spawnSummary = QStringLiteral("none");
    facts.widgetExtensionLine = QStringLiteral("Widget extension: not running");
    const QStringList lines = Diag::powerSection(facts);
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[0], QStringLiteral("Process cost: not enough uptime to average"));
    EXPECT_EQ(lines[1], QStringLiteral("Kernel cost: not enough uptime"));
    EXPECT_EQ(lines[2], QStringLiteral("Widget extension: not running. Live mode: off"));
    EXPECT_EQ(lines[3], QStringLiteral("Spawns, last 2h 5m: none"));
}

TEST(DiagnosticsLinesTest, FoldersAndCodexSources)
{
    EXPECT_EQ(Diag::accountFoldersLines(std::nullopt, std::nullopt),
              QStringList{QStringLiteral("Account folders: none outside the tracked accounts")});
    EXPECT_EQ(Diag::accountFoldersLines(QStringLiteral("C"), QStringLiteral("X")),
              (QStringList{QStringLiteral("C"), QStringLiteral("X")}));
    EXPECT_EQ(Diag::codexTokenSourcesLine(true, false, 0, 0),
              QStringLiteral("Codex token sources: active yes, archived no, additional 0/0 "
                             "readable"));
}

struct OsCase {
    const char* name;
    std::optional<QByteArray> text;
    const char* expected;
};

class DiagnosticsOsLineTest : public ::testing::TestWithParam<OsCase> {};

TEST_P(DiagnosticsOsLineTest, NamesTheSystemOrSaysItCannot)
{
    EXPECT_EQ(Diag::osLine(GetParam().text), QString::fromUtf8(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DiagnosticsOsLineTest,
    ::testing::Values(
        OsCase{"Quoted", QByteArray("NAME=x\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n"),
               "Linux: Debian GNU/Linux 12 (bookworm)"},
        OsCase{"Bare", QByteArray("PRETTY_NAME=Arch"), "Linux: Arch"},
        OsCase{"Missing", std::nullopt, "Linux: unknown (no /etc/os-release)"},
        OsCase{"NoName", QByteArray("ID=debian\n"), "Linux: unknown (no /etc/os-release)"},
        OsCase{"Garbage", QByteArray("\x01\xff PRETTY_NAME=\"\"\n"),
               "Linux: unknown (no /etc/os-release)"}),
    [](const ::testing::TestParamInfo<OsCase>& row) { return std::string(row.param.name); });

// ---- The widget section
// --------------------------------------------------------------------------

class DiagnosticsWidgetTest : public ::testing::Test {
protected:
    DiagnosticsWidgetTest()
    {
        facts.now = kDiagnosticsNow;
        facts.hasContainer = true;
        facts.appPath = QStringLiteral("/opt/quillmere/quillmere");
        facts.appVersion = QStringLiteral("1.2.0");
        facts.widgetHealthLine = QStringLiteral("Widget health: ok");
    }
    QString firstLine() const { return Diag::widgetSection(facts).first(); }

    Diag::Facts facts;
};

TEST_F(DiagnosticsWidgetTest, PayloadLineForEachState)
{
    facts.payloadUpdatedAt = kDiagnosticsNow - 1799.0;
    facts.payloadToolCount = 3;
    facts.payloadEnabledCount = 2;
    EXPECT_EQ(firstLine(), QStringLiteral("Widget payload: 1799s old, 3 tools, 2 enabled"));
    facts.payloadUpdatedAt = kDiagnosticsNow - 1800.0;
    EXPECT_EQ(firstLine(), QStringLiteral("Widget payload: 1800s old, STALE, 3 tools, 2 enabled"));
    facts.payloadUpdatedAt.reset();
    facts.payloadFilePresent = true;
    EXPECT_EQ(firstLine(),
              QStringLiteral("Widget payload: UNREADABLE (file present, decode failed)"));
    facts.payloadFilePresent = false;
    EXPECT_EQ(firstLine(), QStringLiteral("Widget payload: MISSING (never written)"));
    facts.hasContainer = false;
    EXPECT_EQ(firstLine(), QStringLiteral("Widget payload: NO CONTAINER (App Group unavailable)"));
}

TEST_F(DiagnosticsWidgetTest, ThirdFailedWriteIsReported)
{
    facts.consecutiveWriteFailures = 2;
    EXPECT_FALSE(
        Diag::widgetSection(facts).contains(QStringLiteral("Widget container: WRITES FAILING")));
    facts.consecutiveWriteFailures = 3;
    EXPECT_EQ(Diag::widgetSection(facts).at(1), QStringLiteral("Widget container: WRITES FAILING"));
}

TEST_F(DiagnosticsWidgetTest, SelfReportAgeIsClampedAndVersionsCompared)
{
    widgets::WidgetSelfReport report;
    report.recordedAt = kDiagnosticsNow + 50.0;
    report.bundleVersion = QStringLiteral("1.1.0");
    report.bundlePath = QStringLiteral("/old/quillmere-widgets");
    report.kind = QStringLiteral("dashboard");
    report.payloadReadStatus = QStringLiteral("ok");
    EXPECT_EQ(Diag::widgetSelfReportLines(QStringLiteral("H"), report, QStringLiteral("1.2.0"),
                                          kDiagnosticsNow),
              (QStringList{QStringLiteral("H"),
                           QStringLiteral("Widget self-report: 0s old, dashboard, payload ok, "
                                          "resolved NOTHING"),
                           QStringLiteral("Widget extension: VERSION MISMATCH 1.1.0 (app is "
                                          "1.2.0)"),
                           QStringLiteral("  running from /old/quillmere-widgets")}));
    report.recordedAt = kDiagnosticsNow - 40'000'000.0;
    report.resolvedToolID = QStringLiteral("claude");
    EXPECT_EQ(Diag::widgetSelfReportLines(QStringLiteral("H"), report, QStringLiteral("Unknown"),
                                          kDiagnosticsNow),
              (QStringList{QStringLiteral("H"),
                           QStringLiteral("Widget self-report: 31536000s old, dashboard, payload "
                                          "ok, resolved claude"),
                           QStringLiteral("Widget extension: 1.1.0")}));
    EXPECT_EQ(
        Diag::widgetSelfReportLines(QStringLiteral("H"), std::nullopt, QStringLiteral("1.2.0"),
                                    kDiagnosticsNow),
        (QStringList{QStringLiteral("H"), QStringLiteral("Widget self-report: none on disk")}));
}

// ---- The whole report
// ----------------------------------------------------------------------------

TEST(DiagnosticsGoldenTest, EveryFallbackLineInItsPlace)
{
    Diag::Facts facts;
    facts.now = kDiagnosticsNow;
    facts.appVersion = QStringLiteral("0.1.0");
    facts.appBuild = QStringLiteral("Unknown");
    facts.osLine = QStringLiteral("Linux: Debian GNU/Linux 12 (bookworm)");
    facts.rolloutID = QStringLiteral("R-1");
    facts.spawnsSince = kDiagnosticsNow;
    facts.spawnSummary = QStringLiteral("none");
    facts.widgetExtensionLine = QStringLiteral("Widget extension: not running");
    facts.processGuardText = QStringLiteral("G1\nG2\nG3");
    facts.appPath = QStringLiteral("/usr/bin/quillmere");
    facts.widgetHealthLine = QStringLiteral("Widget health: no widgets placed");
    facts.claudeSection = QStringLiteral("Claude accounts: none discovered\nOWN\nWB");
    facts.cursorLookupLine = QStringLiteral("Cursor sign-in: not looked up on this launch");
    EXPECT_EQ(Diag::report(facts),
              QStringLiteral("App: Quillmere 0.1.0 (Unknown)\n"
                             "Linux: Debian GNU/Linux 12 (bookworm)\n"
                             "Rollout ID: R-1\n"
                             "Providers: none\n"
                             "Provider counts: enabled 0, detected 0, in the tray 0\n"
                             "Process cost: not enough uptime to average\n"
                             "Kernel cost: not enough uptime\n"
                             "Widget extension: not running. Live mode: off\n"
                             "Spawns, last 0h 0m: none\n"
                             "G1\nG2\nG3\n"
                             "Background system calls: none stuck\n"
                             "Activity: 0 active days, earliest none, backfill pending\n"
                             "\n"
                             "Widget payload: NO CONTAINER (App Group unavailable)\n"
                             "App path: /usr/bin/quillmere\n"
                             "Other registered copies: not available on Linux\n"
                             "Widget health: no widgets placed\n"
                             "Widget self-report: none on disk\n"
                             "Claude accounts: none discovered\nOWN\nWB\n"
                             "Account folders: none outside the tracked accounts\n"
                             "Codex token sources: active no, archived no, additional 0/0 "
                             "readable\n"
                             "TypeSafe sign-in, last attempt: none on this computer\n"
                             "Cursor sign-in: not looked up on this launch"));
}

// ---- Gathering from the services
// -----------------------------------------------------------------

// A keyring that never answers, as a locked one behind a prompt may not.
class DiagnosticsHangingSecrets final : public system::SecretStore {
public:
    QCoro::Task<system::SecretRead> readSecret(QString, QString) override
    {
        co_await QCoro::sleepFor(std::chrono::hours(1));
        co_return system::SecretRead{};
    }
    QCoro::Task<system::TaskStatus> writeSecret(QString, QString, QByteArray) override
    {
        co_return system::TaskStatus{};
    }
    QCoro::Task<system::TaskStatus> deleteSecret(QString, QString) override
    {
        co_return system::TaskStatus{};
    }
    QCoro::Task<system::SecretAccounts> accounts(QString) override
    {
        co_return system::SecretAccounts{};
    }
    QCoro::Task<system::SecretDates> itemDates(QString, QString) override
    {
        co_return system::SecretDates{};
    }
};

class DiagnosticsGatherTest : public ::testing::Test {
protected:
    DiagnosticsGatherTest()
        : store(home.file(QStringLiteral("prefs.json")))
        , accountPreferences(store)
        , secrets(clock)
    {
        providers::cursor::CursorSessionSource::forgetLastLookup();
    }

    QString reportWith(system::SecretStore& keyring, std::chrono::milliseconds deadline)
    {
        providers::claude::KeychainService keychain(keyring, store, home.path());
        accounts::AccountDiscoveryService discovery(accountPreferences, home.path());
        DiagnosticsSources sources;
        sources.keychain = &keychain;
        sources.discovery = &discovery;
        sources.preferences = &store;
        sources.clock = &clock;
        sources.home = home.path();
        sources.osReleasePath = home.file(QStringLiteral("os-release"));
        sources.appPath = QStringLiteral("/usr/bin/quillmere");
        sources.probeDeadline = deadline;
        return QCoro::waitFor(Diag::diagnosticsReport(sources));
    }

    static QByteArray credentialsDocument(const QString& access, const QString& refresh)
    {
        const QJsonObject oauth{{QStringLiteral("accessToken"), access},
                                {QStringLiteral("refreshToken"), refresh},
                                {QStringLiteral("expiresAt"), 1'800'003'600'000.0}};
        return QJsonDocument(QJsonObject{{QStringLiteral("claudeAiOauth"), oauth}}).toJson();
    }

    quillmere::testing::TempHome home;
    base::ManualClock clock{kDiagnosticsNow};
    base::Preferences store;
    accounts::AccountPreferences accountPreferences;
    system::MemorySecretStore secrets;
};

TEST_F(DiagnosticsGatherTest, NoSecretEverReachesTheReport)
{
    const QString primaryAccess = QStringLiteral("sk-ant-oat01-PRIMARYACCESS");
    const QString primaryRefresh = QStringLiteral("sk-ant-ort01-PRIMARYREFRESH");
    const QString workAccess = QStringLiteral("sk-ant-oat01-WORKACCESS");
    const QString copyAccess = QStringLiteral("sk-ant-oat01-COPYACCESS");
    const QString ownAccess = QStringLiteral("sk-ant-oat01-OWNACCESS");
    home.write(QStringLiteral(".claude/.credentials.json"),
               credentialsDocument(primaryAccess, primaryRefresh));
    home.write(QStringLiteral(".claude-work/.credentials.json"),
               credentialsDocument(workAccess, QStringLiteral("sk-ant-ort01-WORKREFRESH")));
    const QByteArray copy =
        QJsonDocument(diagnosticsOAuth(copyAccess, std::nullopt, QStringLiteral("sk-copy-rt")))
            .toJson(QJsonDocument::Compact);
    const QString copyPath = home.write(
        QStringLiteral(".local/share/quillmere/secondary-claude-claude-work.json"), copy);
    const QFileDevice::Permissions readableByAll =
        QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
    const QString theirs = home.file(QStringLiteral(".claude-work/.credentials.json"));
    ASSERT_TRUE(QFile::setPermissions(copyPath, readableByAll));
    ASSERT_TRUE(QFile::setPermissions(theirs, readableByAll));
    {
        providers::claude::KeychainService keychain(secrets, store, home.path());
        providers::claude::ClaudeCredentials own;
        own.accessToken = ownAccess;
        own.refreshToken = primaryRefresh;
        own.subscriptionType = QStringLiteral("max");
        own.expiresAt = 1'800'000'600;
        ASSERT_TRUE(QCoro::waitFor(keychain.saveCredentials(own)).status);
    }
    home.write(QStringLiteral("os-release"), "PRETTY_NAME=\"Test OS\"\n");

    const QString text = reportWith(secrets, std::chrono::milliseconds(3000));

    // Our stored copy is made owner-only as the report reads it; Claude Code's file keeps its mode.
    const auto othersMay = [](const QString& path) {
        return QFile::permissions(path) &
               (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther);
    };
    EXPECT_EQ(othersMay(copyPath), QFileDevice::Permissions());
    EXPECT_EQ(othersMay(theirs), QFile::ReadGroup | QFile::ReadOther);
    for (const QString& secret : {primaryAccess, primaryRefresh, workAccess, copyAccess, ownAccess,
                                  QStringLiteral("WORKREFRESH"), QStringLiteral("sk-copy-rt")}) {
        EXPECT_FALSE(text.contains(secret)) << secret.toStdString();
    }
    EXPECT_TRUE(text.contains(QStringLiteral("\nLinux: Test OS\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("  .claude (primary): .credentials.json, token ") +
                              Diag::fingerprint(primaryAccess) +
                              QStringLiteral(", expires in 60m, refresh yes, same refresh "
                                             "token as Quillmere: yes")))
        << text.toStdString();
    EXPECT_TRUE(
        text.contains(QStringLiteral("    our copy: token ") + Diag::fingerprint(copyAccess)))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Quillmere Claude credential: token ") +
                              Diag::fingerprint(ownAccess) +
                              QStringLiteral(", expires in 10m, refresh yes")));
    EXPECT_TRUE(text.endsWith(QStringLiteral("Cursor sign-in: not looked up on this launch")));
}

TEST_F(DiagnosticsGatherTest, AKeyringThatNeverAnswersGivesTheTimedOutSection)
{
    home.write(QStringLiteral(".claude/settings.json"), "{}");
    DiagnosticsHangingSecrets hanging;
    const QString text = reportWith(hanging, std::chrono::milliseconds(0));
    EXPECT_TRUE(
        text.contains(QStringLiteral("\nClaude accounts: 1 (credential probe timed out)\n")))
        << text.toStdString();
}

} // namespace
} // namespace quillmere::ui::settings
