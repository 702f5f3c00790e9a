#include "base/Clock.h"
#include "base/Preferences.h"
#include "platform/LogCapture.h"
#include "providers/claude/ClaudeMenuBarSlots.h"
#include "providers/claude/ClaudeUsageClient.h"
#include "providers/claude/credentials/ClaudeCodePaths.h"
#include "providers/secondary/ExtraClaudeTestEnvironment.h"
#include "providers/secondary/SecondaryAccountViewModel.h"
#include "support/TableTest.h"
#include "support/TempHome.h"
#include "system/MemorySecretStore.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <optional>
#include <string>

namespace quillmere::providers::secondary {
namespace {

using claude::UsageLimits;
using claude::UsageWindow;
using core::MenuBarDangerLevel;

const base::Instant kNow = base::Instant::fromSecondsSince1970(1'800'000'000);
const QColor kOverRate(255, 149, 0);

UsageWindow window(double used, double secondsToReset)
{
    return UsageWindow(used, std::nullopt, (kNow + secondsToReset).toIso8601());
}

UsageLimits limits(std::optional<UsageWindow> session, std::optional<UsageWindow> week)
{
    UsageLimits result;
    result.five_hour = session;
    result.seven_day = week;
    return result;
}

accounts::AppAccount workAccount()
{
    accounts::AppAccount account;
    account.id = QStringLiteral("claude-work-id");
    account.configDir = QStringLiteral("/home/u/.claude-work");
    account.index = 2;
    return account;
}

// Builds accounts over a temporary home, a memory keyring and a client that reaches nothing.
class ExtraClaudeHarness {
public:
    explicit ExtraClaudeHarness(base::Instant now = kNow)
        : m_clock(now)
        , m_preferences(m_home.file(QStringLiteral("prefs.json")))
    {
    }

    std::unique_ptr<SecondaryClaudeAccountVM> make(const accounts::AppAccount& account,
                                                   const QList<accounts::AppAccount>& tracked = {})
    {
        SecondaryClaudeAccountVM::Environment environment = testing::extraClaudeTestEnvironment(
            m_clock, m_preferences, *m_api, m_keychain, m_secrets, m_home.path());
        environment.claudeAccounts = [tracked] { return tracked; };
        return std::make_unique<SecondaryClaudeAccountVM>(account, environment);
    }

    quillmere::testing::TempHome m_home;
    base::ManualClock m_clock;
    base::Preferences m_preferences;
    system::MemorySecretStore m_secrets{m_clock};
    claude::KeychainService m_keychain{m_secrets, m_preferences, m_home.path()};
    std::unique_ptr<claude::UsageAPIService> m_service = std::make_unique<claude::UsageAPIService>(
        m_clock, m_preferences, [] { return nullptr; }, [](base::Instant) {});
    std::unique_ptr<claude::ClaudeUsageClient> m_api = claude::ClaudeUsageClient::over(*m_service);
};

struct ReadingCase {
    const char* name;
    std::optional<UsageLimits> limits;
    MenuBarDangerLevel danger;
    bool withinPace;
    bool weeklyOverRate;
};

constexpr double kSixDays = 6 * 86400.0;

const ReadingCase kReadingCases[] = {
    {"NoLimits", std::nullopt, MenuBarDangerLevel::Normal, true, false},
    {"OnPace", limits(window(10, 3600), window(10, kSixDays)), MenuBarDangerLevel::Normal, true,
     false},
    {"SessionFull", limits(window(100, 3600), window(10, kSixDays)), MenuBarDangerLevel::Alert,
     false, false},
    {"WeekFull", limits(window(10, 3600), window(100, 3600)), MenuBarDangerLevel::Alert, true,
     true},
    // 90 % an hour into the window: the last 10 % go in 400 s, well before the reset.
    {"SessionRunsOutWithinHalfAnHour", limits(window(90, 14400), std::nullopt),
     MenuBarDangerLevel::Alert, false, false},
    // 40 % after 2000 s: the rest goes in 3000 s, before the reset 16000 s away.
    {"SessionRunsOutBeforeItsReset", limits(window(40, 16000), std::nullopt),
     MenuBarDangerLevel::Caution, false, false},
    // 95 % with 96 % of the window gone is within pace.
    {"WithinPaceNearTheEnd", limits(window(95, 720), std::nullopt), MenuBarDangerLevel::Normal,
     true, false},
    {"WeekAheadOfPace", limits(window(10, 3600), window(60, kSixDays)), MenuBarDangerLevel::Normal,
     true, true},
    {"SessionResetPassed", limits(window(100, -60), std::nullopt), MenuBarDangerLevel::Normal, true,
     false},
    // A weekly-only reading: 60 % half a week in is ahead of the week's pace.
    {"WeeklyOnlyAheadOfPace", limits(std::nullopt, window(60, 302400)), MenuBarDangerLevel::Caution,
     false, true},
};

class SecondaryClaudeReadingTest : public ::quillmere::testing::TableTest<ReadingCase> {};

TABLE_TEST_P(SecondaryClaudeReadingTest, DerivesTheWarningsFromItsLimits)
{
    const ReadingCase& c = GetParam();
    ExtraClaudeHarness harness;
    const std::unique_ptr<SecondaryClaudeAccountVM> account = harness.make(workAccount());
    if (c.limits) {
        account->applyUsage(*c.limits);
    }
    const claude::ClaudeUsageDisplayable& shown = *account;
    EXPECT_EQ(shown.dangerLevel(), c.danger);
    EXPECT_EQ(shown.isWithinPace(), c.withinPace);
    EXPECT_EQ(shown.weeklyRateColor() == kOverRate, c.weeklyOverRate);
}

INSTANTIATE_TABLE(Readings, SecondaryClaudeReadingTest, kReadingCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// An extra account's whole percents round halves away from zero; the primary's truncate.
struct SlotTextCase {
    const char* name;
    claude::ClaudeMenuBarSlot slot;
    bool showRemaining;
    const char* text;
};

const SlotTextCase kSlotTextCases[] = {
    {"SessionHalfRoundsUp", claude::ClaudeMenuBarSlot::SessionPercent, false, "43%"},
    {"WeeklyBelowHalfRoundsDown", claude::ClaudeMenuBarSlot::WeeklyPercent, false, "W: 42%"},
    {"ModelSlotHalfRoundsUp", claude::ClaudeMenuBarSlot::SonnetPercentWithRate, false, "S: 43%"},
    {"RemainingHalfRoundsUp", claude::ClaudeMenuBarSlot::SessionPercent, true, "58%"},
    {"RemainingModelSlot", claude::ClaudeMenuBarSlot::SonnetPercentAndTime, true, "S: 58%"},
};

class SecondaryClaudeSlotTextTest : public ::quillmere::testing::TableTest<SlotTextCase> {};

TABLE_TEST_P(SecondaryClaudeSlotTextTest, RoundsHalvesAwayFromZero)
{
    const SlotTextCase& c = GetParam();
    ExtraClaudeHarness harness;
    harness.m_preferences.setBool(QStringLiteral("QM.showRemainingPercentage"), c.showRemaining);
    const std::unique_ptr<SecondaryClaudeAccountVM> account = harness.make(workAccount());
    UsageLimits read = limits(window(42.5, 3600), window(42.4, kSixDays));
    read.seven_day_sonnet = window(42.5, kSixDays);
    account->applyUsage(read);
    EXPECT_EQ(account->menuBarSegment(c.slot).text, QString::fromUtf8(c.text));
}

INSTANTIATE_TABLE(Slots, SecondaryClaudeSlotTextTest, kSlotTextCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(SecondaryClaudeAccountVMTest, AnswersAsAnExtraAccountWithWhatItHolds)
{
    ExtraClaudeHarness harness;
    const std::unique_ptr<SecondaryClaudeAccountVM> account = harness.make(workAccount());
    const UsageLimits read = limits(window(20, 3600), window(30, kSixDays));
    account->applyUsage(read);

    const claude::ClaudeUsageDisplayable& shown = *account;
    EXPECT_FALSE(shown.isPrimary());
    EXPECT_EQ(shown.configDir(), QStringLiteral("/home/u/.claude-work"));
    EXPECT_EQ(shown.accountLabel(), QStringLiteral("CL2"));
    EXPECT_EQ(shown.subscriptionType(), QStringLiteral("unknown"));
    EXPECT_EQ(shown.usageLimits(), read);
    EXPECT_EQ(shown.lastUpdated(), kNow);
    EXPECT_EQ(shown.effectiveLastUpdated(), kNow);
    EXPECT_EQ(shown.nextRefreshAt(), kNow + 120);
    EXPECT_FALSE(shown.errorMessage());
    EXPECT_FALSE(shown.tokenData());
    EXPECT_FALSE(shown.isSetupNeeded());
    EXPECT_FALSE(shown.isLoading());
    EXPECT_FALSE(shown.isLoggingIn());
    // One pace reading in the session series, one day in the daily history.
    EXPECT_EQ(shown.sessionHistory().snapshots.size(), 1);
    EXPECT_EQ(shown.dailyUsageHistory().entries.size(), 1);
    EXPECT_EQ(shown.dataOrigin().kind, sync::DataOrigin::Kind::local);
    EXPECT_FALSE(shown.isMirroringPeer());
    EXPECT_EQ(account->folderKey(), QStringLiteral("claude-work"));
}

TEST(SecondaryClaudeAccountVMTest, TellsObserversOfNewReadingsWhileTheyLive)
{
    ExtraClaudeHarness harness;
    const std::unique_ptr<SecondaryClaudeAccountVM> account = harness.make(workAccount());
    auto context = std::make_unique<QObject>();
    int changes = 0;
    account->observeDisplayChanges(context.get(), [&changes] { ++changes; });

    account->applyUsage(limits(window(20, 3600), std::nullopt));
    EXPECT_GT(changes, 0);
    const int afterReading = changes;
    accounts::AppAccount moved = workAccount();
    moved.index = 3;
    account->setAccount(moved);
    EXPECT_EQ(changes, afterReading + 1);
    EXPECT_EQ(account->accountLabel(), QStringLiteral("CL3"));
    // The histories stay keyed by the folder given at creation.
    EXPECT_EQ(account->folderKey(), QStringLiteral("claude-work"));

    context.reset();
    account->applyUsage(limits(window(30, 3600), std::nullopt));
    EXPECT_EQ(changes, afterReading + 1);
}

// The demo reading of each account: base 17 x (index - 1) + 23, resets staggered by half an hour.
struct MockCase {
    const char* name;
    qint64 index;
    double session, week, opus, sonnet, fable, omelette;
    double resetIn;
};

const MockCase kMockCases[] = {
    {"FirstNumberedAccount", 1, 51, 35, 20, 26, 15, 8, 5400},
    {"FirstExtraAccount", 2, 68, 52, 37, 43, 32, 25, 7200},
    {"SecondExtraAccount", 3, 85, 69, 54, 60, 49, 42, 9000},
    {"FifthExtraAccountCapped", 6, 99, 99, 99, 99, 99, 93, 14400},
    // Numbers below 1 read as 1: no negative reset and no value below the first account's.
    {"NumberBelowOne", -4, 51, 35, 20, 26, 15, 8, 5400},
};

class SecondaryClaudeMockTest : public ::quillmere::testing::TableTest<MockCase> {};

TABLE_TEST_P(SecondaryClaudeMockTest, LoadsItsDemoReadingAtOnce)
{
    const MockCase& c = GetParam();
    ExtraClaudeHarness harness;
    accounts::AppAccount account = workAccount();
    account.index = c.index;
    const std::unique_ptr<SecondaryClaudeAccountVM> model = harness.make(account);
    model->setUseMockData(true);

    const std::optional<UsageLimits>& shown = model->usageLimits();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->five_hour->rawUtilization(), c.session);
    EXPECT_EQ(shown->seven_day->rawUtilization(), c.week);
    EXPECT_EQ(shown->seven_day_opus->rawUtilization(), c.opus);
    EXPECT_EQ(shown->seven_day_sonnet->rawUtilization(), c.sonnet);
    EXPECT_EQ(shown->seven_day_fable->rawUtilization(), c.fable);
    EXPECT_EQ(shown->seven_day_omelette->rawUtilization(), c.omelette);
    EXPECT_FALSE(shown->seven_day_oauth_apps);
    EXPECT_EQ(*shown->five_hour->parsedResetsAtDate(), kNow + c.resetIn);
    // The demo reset keeps its fractional seconds.
    EXPECT_EQ(shown->five_hour->resets_at(), (kNow + c.resetIn).toIso8601WithFraction());
    EXPECT_EQ(model->lastUpdated(), kNow);
    EXPECT_TRUE(model->hasUsage());
}

INSTANTIATE_TABLE(Demo, SecondaryClaudeMockTest, kMockCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// ---- Claude Code's keyring item under a name of no tracked folder ----------------------------

struct KeyringFallbackCase {
    const char* name;
    // Service names holding a sign-in; "own" stands for the work folder's own name, "other"
    // for the other tracked folder's, "default" for the default folder's.
    QStringList items;
    const char* expectedToken; // nullptr: nothing found
};

const KeyringFallbackCase kKeyringFallbackCases[] = {
    {"TheOneUnclaimedItemIsTaken", {QStringLiteral("Claude Code-credentials-0badc0de")}, "tok-0"},
    {"TwoUnclaimedItemsAreNeitherTaken",
     {QStringLiteral("Claude Code-credentials-0badc0de"),
      QStringLiteral("Claude Code-credentials-1badc0de")},
     nullptr},
    {"TheDefaultFoldersItemIsNeverTaken", {QStringLiteral("default")}, nullptr},
    {"AnotherTrackedFoldersItemIsNeverTaken", {QStringLiteral("other")}, nullptr},
    {"OnlyTheOtherFoldersItemsBesideOneUnclaimed",
     {QStringLiteral("other"), QStringLiteral("default"),
      QStringLiteral("Claude Code-credentials-0badc0de")},
     "tok-2"},
    {"ItsOwnNameWinsOverAnUnclaimedItem",
     {QStringLiteral("Claude Code-credentials-0badc0de"), QStringLiteral("own")},
     "tok-1"},
    {"AnotherProgramsServiceIsNoSignIn", {QStringLiteral("Claude Desktop")}, nullptr},
};

class SecondaryClaudeKeyringFallbackTest
    : public ::quillmere::testing::TableTest<KeyringFallbackCase> {};

TABLE_TEST_P(SecondaryClaudeKeyringFallbackTest, TakesOnlyAnItemNoOtherFolderCanClaim)
{
    ExtraClaudeHarness harness;
    const QString home = harness.m_home.path();
    const accounts::AppAccount work = workAccount();
    accounts::AppAccount other;
    other.id = QStringLiteral("claude-other-id");
    other.configDir = home + QStringLiteral("/.claude-other");
    other.index = 3;
    const auto serviceName = [&](const QString& item) {
        if (item == QLatin1String("own")) {
            return claude::ClaudeCodePaths::primaryServiceName(work.configDir, home);
        }
        if (item == QLatin1String("other")) {
            return claude::ClaudeCodePaths::primaryServiceName(other.configDir, home);
        }
        if (item == QLatin1String("default")) {
            return claude::ClaudeCodePaths::primaryServiceName(
                claude::ClaudeCodePaths::defaultFolder(home), home);
        }
        return item;
    };
    const QStringList& items = GetParam().items;
    for (qsizetype i = 0; i < items.size(); ++i) {
        const QByteArray secret = R"({"claudeAiOauth":{"accessToken":"tok-)" +
                                  QByteArray::number(i) + R"(","refreshToken":"r"}})";
        ASSERT_TRUE(QCoro::waitFor(
                        harness.m_secrets.writeSecret(serviceName(items.at(i)),
                                                      claude::ClaudeCodePaths::loginName(), secret))
                        .status);
    }
    const std::unique_ptr<SecondaryClaudeAccountVM> account = harness.make(work, {work, other});
    const std::optional<SecondaryClaudeAccountVM::OAuthCredsOnDisk> found =
        QCoro::waitFor(account->readClaudeCodeCredentials());
    if (GetParam().expectedToken) {
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ(found->accessToken, QString::fromLatin1(GetParam().expectedToken));
    } else {
        EXPECT_FALSE(found.has_value());
    }
}

INSTANTIATE_TABLE(Cases, SecondaryClaudeKeyringFallbackTest, kKeyringFallbackCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(SecondaryClaudeAccountVMTest, AKeyringSignInServesEveryReadForFifteenMinutes)
{
    ExtraClaudeHarness harness;
    const accounts::AppAccount work = workAccount();
    const QString service =
        claude::ClaudeCodePaths::primaryServiceName(work.configDir, harness.m_home.path());
    ASSERT_TRUE(QCoro::waitFor(harness.m_secrets.writeSecret(
                                   service, claude::ClaudeCodePaths::loginName(),
                                   R"({"claudeAiOauth":{"accessToken":"tok","refreshToken":"r"}})"))
                    .status);
    const std::unique_ptr<SecondaryClaudeAccountVM> account = harness.make(work, {work});
    ASSERT_TRUE(QCoro::waitFor(account->readClaudeCodeCredentials()).has_value());
    // Gone from the keyring: the next reads can only come from what the first one kept.
    ASSERT_TRUE(QCoro::waitFor(
                    harness.m_secrets.deleteSecret(service, claude::ClaudeCodePaths::loginName()))
                    .status);
    for (int read = 1; read <= 2; ++read) {
        harness.m_clock.advance(60);
        const std::optional<SecondaryClaudeAccountVM::OAuthCredsOnDisk> found =
            QCoro::waitFor(account->readClaudeCodeCredentials());
        ASSERT_TRUE(found.has_value()) << "read " << read;
        EXPECT_EQ(found->accessToken, QStringLiteral("tok")) << "read " << read;
        EXPECT_EQ(found->refreshToken, QStringLiteral("r")) << "read " << read;
    }
}

// ---- Our stored copy --------------------------------------------------------------------------

using Creds = SecondaryClaudeAccountVM::OAuthCredsOnDisk;

const QString kStoredCopyFile =
    QStringLiteral(".local/share/quillmere/secondary-claude-claude-work.json");
const QString kKeyringService = QStringLiteral("Quillmere");
const QString kKeyringAccount = QStringLiteral("secondary-claude-claude-work");
// What an earlier version kept in the keyring for the folder .claude-work.
const QByteArray kKeyringCopy =
    R"({"accessToken":"kept-access","expiresAt":1800000600000,"refreshToken":"kept-rt"})";

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct stat statusOf(const QString& path)
{
    struct stat status {};
    ::lstat(QFile::encodeName(path).constData(), &status);
    return status;
}

std::optional<QByteArray> keyringCopy(system::MemorySecretStore& secrets)
{
    const system::SecretRead read =
        QCoro::waitFor(secrets.readSecret(kKeyringService, kKeyringAccount));
    EXPECT_TRUE(read.status);
    return read.secret;
}

void plantKeyringCopy(system::MemorySecretStore& secrets)
{
    ASSERT_TRUE(
        QCoro::waitFor(secrets.writeSecret(kKeyringService, kKeyringAccount, kKeyringCopy)).status);
}

struct StoredCopyCase {
    const char* name;
    Creds creds;
    const char* file;
};

// Compact JSON, keys in Qt's sorted order, expiries in milliseconds, absent values left out.
const StoredCopyCase kStoredCopyCases[] = {
    {"EveryField",
     {QStringLiteral("acc"), QStringLiteral("ref"), 1'800'000'000'000, QStringLiteral("max"),
      1'802'592'000'000},
     R"({"accessToken":"acc","expiresAt":1800000000000,"refreshToken":"ref",)"
     R"("refreshTokenExpiresAt":1802592000000,"subscriptionType":"max"})"},
    {"AccessTokenAlone",
     {QStringLiteral("acc"), std::nullopt, std::nullopt, std::nullopt, std::nullopt},
     R"({"accessToken":"acc"})"},
};

class SecondaryClaudeStoredCopyTest : public ::quillmere::testing::TableTest<StoredCopyCase> {};

TABLE_TEST_P(SecondaryClaudeStoredCopyTest, RoundTripsThroughAFileOnlyItsOwnerReads)
{
    const StoredCopyCase& c = GetParam();
    ExtraClaudeHarness harness;
    const std::unique_ptr<SecondaryClaudeAccountVM> account = harness.make(workAccount());
    account->writeStoredCopy(c.creds);
    const QString path = harness.m_home.file(kStoredCopyFile);
    EXPECT_EQ(fileBytes(path), QByteArray(c.file));
    EXPECT_EQ(statusOf(path).st_mode & 07777, 0600u);
    EXPECT_EQ(QCoro::waitFor(account->readStoredCopy()), c.creds);
    EXPECT_FALSE(keyringCopy(harness.m_secrets));
}

INSTANTIATE_TABLE(Cases, SecondaryClaudeStoredCopyTest, kStoredCopyCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// A stored copy found readable by others (left by another program's copy, or a restore from a
// backup) is made owner-only as it is read, not at some later write.
TEST(SecondaryClaudeStoredCopyModeTest, ACopyOthersCanReadIsMadeOwnerOnlyWhenRead)
{
    ExtraClaudeHarness harness;
    const QString path = harness.m_home.write(kStoredCopyFile, R"({"accessToken":"acc"})");
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0644), 0);
    const std::unique_ptr<SecondaryClaudeAccountVM> account = harness.make(workAccount());
    EXPECT_EQ(QCoro::waitFor(account->readStoredCopy()),
              (Creds{QStringLiteral("acc"), {}, {}, {}, {}}));
    EXPECT_EQ(statusOf(path).st_mode & 07777, 0600u);
}

TEST(SecondaryClaudeStoredCopyLinkTest, ALinkInTheFilesPlaceIsNeitherReadNorFollowed)
{
    ExtraClaudeHarness harness;
    const QString target =
        harness.m_home.write(QStringLiteral("elsewhere.json"), R"({"accessToken":"elsewhere"})");
    const QString path = harness.m_home.file(kStoredCopyFile);
    QDir().mkpath(QFileInfo(path).path());
    ASSERT_TRUE(QFile::link(target, path));
    const std::unique_ptr<SecondaryClaudeAccountVM> account = harness.make(workAccount());
    EXPECT_FALSE(QCoro::waitFor(account->readStoredCopy()));

    account->writeStoredCopy(Creds{QStringLiteral("acc"), {}, {}, {}, {}});
    EXPECT_TRUE(S_ISREG(statusOf(path).st_mode));
    EXPECT_EQ(fileBytes(path), QByteArray(R"({"accessToken":"acc"})"));
    EXPECT_EQ(fileBytes(target), QByteArray(R"({"accessToken":"elsewhere"})"));
}

TEST(SecondaryClaudeKeyringCopyTest, MovesToTheFileOnceAndNoOneSignsInAgain)
{
    ExtraClaudeHarness harness;
    plantKeyringCopy(harness.m_secrets);
    const QString path = harness.m_home.file(kStoredCopyFile);
    {
        const std::unique_ptr<SecondaryClaudeAccountVM> account = harness.make(workAccount());
        const auto sources = QCoro::waitFor(account->resolveCredentials());
        ASSERT_TRUE(sources);
        EXPECT_EQ(sources->chosen.accessToken, QStringLiteral("kept-access"));
    }
    EXPECT_EQ(fileBytes(path), kKeyringCopy);
    EXPECT_EQ(statusOf(path).st_mode & 07777, 0600u);
    EXPECT_FALSE(keyringCopy(harness.m_secrets));

    // The next start reads the file and rewrites nothing.
    const ino_t carried = statusOf(path).st_ino;
    const std::unique_ptr<SecondaryClaudeAccountVM> again = harness.make(workAccount());
    const auto sources = QCoro::waitFor(again->resolveCredentials());
    ASSERT_TRUE(sources);
    EXPECT_EQ(sources->chosen.accessToken, QStringLiteral("kept-access"));
    EXPECT_EQ(statusOf(path).st_ino, carried);
    EXPECT_EQ(fileBytes(path), kKeyringCopy);
    EXPECT_FALSE(keyringCopy(harness.m_secrets));
}

TEST(SecondaryClaudeKeyringCopyTest, TheKeyringIsAskedOnceARun)
{
    ExtraClaudeHarness harness;
    const std::unique_ptr<SecondaryClaudeAccountVM> account = harness.make(workAccount());
    EXPECT_FALSE(QCoro::waitFor(account->resolveCredentials()));
    // Only an earlier version writes the item; once the keyring said it has none, it is not
    // asked again on every poll.
    plantKeyringCopy(harness.m_secrets);
    EXPECT_FALSE(QCoro::waitFor(account->resolveCredentials()));
    EXPECT_EQ(keyringCopy(harness.m_secrets), kKeyringCopy);
    EXPECT_FALSE(QFileInfo::exists(harness.m_home.file(kStoredCopyFile)));
}

TEST(SecondaryClaudeKeyringCopyTest, ALockedKeyringIsAskedAgainAtTheNextRead)
{
    ExtraClaudeHarness harness;
    plantKeyringCopy(harness.m_secrets);
    harness.m_secrets.setLocked(true);
    const std::unique_ptr<SecondaryClaudeAccountVM> account = harness.make(workAccount());
    EXPECT_FALSE(QCoro::waitFor(account->resolveCredentials()));

    harness.m_secrets.setLocked(false);
    const auto sources = QCoro::waitFor(account->resolveCredentials());
    ASSERT_TRUE(sources);
    EXPECT_EQ(sources->chosen.accessToken, QStringLiteral("kept-access"));
    EXPECT_EQ(fileBytes(harness.m_home.file(kStoredCopyFile)), kKeyringCopy);
    EXPECT_FALSE(keyringCopy(harness.m_secrets));
}

TEST(SecondaryClaudeKeyringCopyTest, StaysInTheKeyringWhileTheFileCannotBeWritten)
{
    ExtraClaudeHarness harness;
    plantKeyringCopy(harness.m_secrets);
    // A file where the support folder belongs: nothing can be written below it.
    const QString folder =
        harness.m_home.write(QStringLiteral(".local/share/quillmere"), "not a folder");
    const std::unique_ptr<SecondaryClaudeAccountVM> account = harness.make(workAccount());
    const auto kept = QCoro::waitFor(account->resolveCredentials());
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->chosen.accessToken, QStringLiteral("kept-access"));
    EXPECT_EQ(keyringCopy(harness.m_secrets), kKeyringCopy);

    // Once the folder can be made, the next read moves the copy.
    ASSERT_TRUE(QFile::remove(folder));
    const auto moved = QCoro::waitFor(account->resolveCredentials());
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->chosen.accessToken, QStringLiteral("kept-access"));
    EXPECT_EQ(fileBytes(harness.m_home.file(kStoredCopyFile)), kKeyringCopy);
    EXPECT_FALSE(keyringCopy(harness.m_secrets));
}

struct DamagedCopyCase {
    const char* name;
    const char* contents;
    const char* why;
    bool inKeyring; // an earlier version's copy waits in the keyring
};

// A file that holds no sign-in is set aside, never dropped, and said in the log.
const DamagedCopyCase kDamagedCopyCases[] = {
    {"CutShort", R"({"accessToken":"acc)", "is not a JSON object", false},
    {"WithoutAccessToken", R"({"refreshToken":"ref"})", "holds no access token", false},
    {"EmptyAccessToken", R"({"accessToken":""})", "holds no access token", false},
    {"KeyringCopyTakesItsPlace", "garbage", "is not a JSON object", true},
};

class SecondaryClaudeDamagedCopyTest : public ::quillmere::testing::TableTest<DamagedCopyCase> {};

TABLE_TEST_P(SecondaryClaudeDamagedCopyTest, IsKeptAsideWithALogLine)
{
    const DamagedCopyCase& c = GetParam();
    ExtraClaudeHarness harness;
    const QString path = harness.m_home.write(kStoredCopyFile, c.contents);
    if (c.inKeyring) {
        plantKeyringCopy(harness.m_secrets);
    }
    const platform::LogCapture log("quillmere.ClaudeAuth");
    const std::unique_ptr<SecondaryClaudeAccountVM> account = harness.make(workAccount());
    const auto sources = QCoro::waitFor(account->resolveCredentials());

    EXPECT_EQ(
        log.typeOf(QStringLiteral("secondary(claude-work): secondary-claude-claude-work.json ") +
                   QString::fromLatin1(c.why) +
                   QStringLiteral(", so it is not used; kept as "
                                  "secondary-claude-claude-work.json.damaged")),
        QtWarningMsg)
        << log.messages().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(fileBytes(path + QStringLiteral(".damaged")), QByteArray(c.contents));
    if (c.inKeyring) {
        ASSERT_TRUE(sources);
        EXPECT_EQ(sources->chosen.accessToken, QStringLiteral("kept-access"));
        EXPECT_EQ(fileBytes(path), kKeyringCopy);
        EXPECT_FALSE(keyringCopy(harness.m_secrets));
    } else {
        EXPECT_FALSE(sources);
        EXPECT_FALSE(QFileInfo::exists(path));
    }
}

INSTANTIATE_TABLE(Cases, SecondaryClaudeDamagedCopyTest, kDamagedCopyCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
} // namespace quillmere::providers::secondary
