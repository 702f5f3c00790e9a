/*
 * Tests the Codex settings section on two levels: plain rules fed from case tables, and the
 * section itself over a real view model whose outer edges (secret store, web usage, browser
 * sign-in, app server) are fakes. The fixture's provider factory creates that view model and
 * leaves a plain pointer in m_codex, so a test calls model() or section() before it touches
 * m_codex. Web answers are queued before the action that asks for them and taken one per request;
 * an empty queue answers with an HTTP error. After a change that rebuilds rows, tests call
 * settle() and then ask for the widgets again.
 */
#include "ui/settings/providers/CodexSection.h"

#include "SettingsViewFixture.h"
#include "core/MenuBarColumnState.h"
#include "providers/codex/CodexUsageViewModel.h"
#include "providers/codex/CodexUsageViewModelFixture.h"
#include "providers/codex/SessionFiles.h"
#include "providers/codex/SessionParseResult.h"
#include "support/TableTest.h"
#include "support/TestPaths.h"
#include "ui/popover/ConnectionActionsRow.h"
#include "ui/settings/MenuBarColumnsBlock.h"
#include "ui/settings/MenuBarReadouts.h"
#include "ui/settings/SettingsPickers.h"
#include "ui/settings/accounts/ModelBreakdownEditor.h"
#include "ui/settings/providers/CodexReadoutChoices.h"
#include "ui/settings/providers/CodexTokenFolders.h"

#include <QApplication>
#include <QComboBox>
#include <QCoroTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QMessageBox>
#include <QPalette>
#include <QScrollArea>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>

namespace quillmere::ui::settings {
namespace {

using core::ConnectionDoctorOutcome;
using core::ToolID;
using providers::codex::CodexDisplayMode;
using providers::codex::CodexUsageViewModel;

// ---- The "Reconnected" rule of the sign-in ------------------------------------------------

const base::Instant kCodexSignInAt{1'800'000'000.0};

// One call of the sign-in rule with its expected answer. The reading time is kept as an offset
// from the sign-in, so a row shows directly whether the reading came before or after it.
struct CodexReconnectCase {
    const char* name;
    bool connected;
    bool hasError;
    std::optional<ConnectionDoctorOutcome> outcome;
    std::optional<double> readingAt; // seconds after kCodexSignInAt; none: never read
    bool expected;
};

// Every false row differs from the first row in a single input, so each condition is shown to
// block the report by itself. The time limit is inclusive: a reading at offset 0.0 counts, one at
// -1.0 does not. An earlier NeedsLogin outcome does not block the report, but Repaired does, so
// the same repair is not announced twice.
const CodexReconnectCase kCodexReconnectCases[] = {
    {"NewReadingAfterTheSignIn", true, false, std::nullopt, 4.0, true},
    {"NewReadingAtTheSameInstant", true, false, std::nullopt, 0.0, true},
    {"AfterAFailedCheck", true, false, ConnectionDoctorOutcome::NeedsLogin, 1.0, true},
    {"OnlyAReadingFromBefore", true, false, std::nullopt, -1.0, false},
    {"NeverRead", true, false, std::nullopt, std::nullopt, false},
    {"ErrorLeftBehind", true, true, std::nullopt, 4.0, false},
    {"AlreadyReportedRepaired", true, false, ConnectionDoctorOutcome::Repaired, 4.0, false},
    {"NotConnected", false, false, std::nullopt, 4.0, false},
};

class CodexReconnectRuleTest : public ::quillmere::testing::TableTest<CodexReconnectCase> {};

TABLE_TEST_P(CodexReconnectRuleTest, OnlyANewReadingCountsAsReconnected)
{
    const CodexReconnectCase& c = GetParam();
    // Stays empty when the row has no reading, so "never read" reaches the rule as its own case
    // and not as a very old time. An offset of -1.0 gives 1'799'999'999, one second before the
    // sign-in.
    std::optional<base::Instant> reading;
    if (c.readingAt) {
        reading = base::Instant{kCodexSignInAt.secondsSince1970 + *c.readingAt};
    }
    EXPECT_EQ(CodexSection::signInReconnected(c.connected, c.hasError, c.outcome, reading,
                                              kCodexSignInAt),
              c.expected);
}

INSTANTIATE_TABLE(Cases, CodexReconnectRuleTest, kCodexReconnectCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// ---- Time format and readout options ------------------------------------------------------

struct CodexTimeFormatCase {
    const char* name;
    CodexDisplayMode left;
    std::optional<CodexDisplayMode> right;
    bool expected;
};

// The time format matters as soon as either column shows a reset time. An empty right side stands
// for a single column. In WeeklyAndTimeRight the left readout has no time, and the right one alone
// turns the answer to true.
const CodexTimeFormatCase kCodexTimeFormatCases[] = {
    {"PaceOnly", CodexDisplayMode::PercentageWithRate, std::nullopt, false},
    {"TimeRemainingLeft", CodexDisplayMode::TimeRemaining, std::nullopt, true},
    {"SessionAndTimeLeft", CodexDisplayMode::SessionPercentAndTime, std::nullopt, true},
    {"WeeklyAndTimeRight", CodexDisplayMode::Percentage, CodexDisplayMode::WeeklyPercentAndTime,
     true},
    {"TwoWithoutTimes", CodexDisplayMode::WeeklyPercent, CodexDisplayMode::SessionAndWeekly, false},
    {"CostsOnly", CodexDisplayMode::DailyDollar, CodexDisplayMode::SpendLimit, false},
};

class CodexTimeFormatTest : public ::quillmere::testing::TableTest<CodexTimeFormatCase> {};

TABLE_TEST_P(CodexTimeFormatTest, ShownWhileAColumnShowsAResetTime)
{
    const CodexTimeFormatCase& c = GetParam();
    EXPECT_EQ(CodexReadoutChoices::showsTimeFormat(c.left, c.right), c.expected);
}

INSTANTIATE_TABLE(Cases, CodexTimeFormatTest, kCodexTimeFormatCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(CodexReadoutOptionsTest, AnUnknownTimeFormatShowsTimeLeft)
{
    EXPECT_EQ(CodexReadoutChoices::timeFormatShown(QStringLiteral("clockTime")),
              QStringLiteral("clockTime"));
    EXPECT_EQ(CodexReadoutChoices::timeFormatShown(QStringLiteral("both")), QStringLiteral("both"));
    // Matching is exact, including case: "Both" is not "both" and falls back to the countdown,
    // just as a null string does below.
    EXPECT_EQ(CodexReadoutChoices::timeFormatShown(QStringLiteral("Both")),
              QStringLiteral("countdown"));
    EXPECT_EQ(CodexReadoutChoices::timeFormatShown(QString()), QStringLiteral("countdown"));
}

// Keeps the order of the options, so the comparisons below check the order of the menu as well as
// its contents.
QStringList codexOptionLabels(const QList<SpreadPicker::Option>& options)
{
    QStringList labels;
    for (const SpreadPicker::Option& option : options) {
        labels.append(option.label);
    }
    return labels;
}

TEST(CodexReadoutOptionsTest, AWeeklyOnlyAccountFollowsOrPicksAWeeklyReadout)
{
    // For a weekly-only account the four readouts that need the 5-hour window drop out. The full
    // list below has 11 entries; 7 remain here, and the follow entry in front makes 8.
    EXPECT_EQ(codexOptionLabels(CodexReadoutChoices::accountReadoutOptions(true)),
              (QStringList{"Follow Codex setting", "Time Remaining", "Weekly %", "Weekly % + Time",
                           "Weekly % + Pace", "Daily Cost (est.)", "Monthly Cost (est.)",
                           "Credits / Limit"}));
    // The follow entry carries no readout name. Choosing it therefore means "no own choice", and
    // the per-account test further down checks that the stored entry is then removed.
    EXPECT_EQ(CodexReadoutChoices::accountReadoutOptions(true).first().value, QString());
    EXPECT_EQ(codexOptionLabels(CodexReadoutChoices::readoutOptions(false)),
              (QStringList{"5hr Session %", "5hr % + Pace", "Time Remaining", "5hr % + Time",
                           "Weekly %", "Weekly % + Time", "Weekly % + Pace", "5hr + Weekly",
                           "Daily Cost (est.)", "Monthly Cost (est.)", "Credits / Limit"}));
}

// ---- The section over a real Codex view model ---------------------------------------------

// A settings view whose Codex tool is a real view model over fakes: a memory keyring, a web
// usage service answering from a queue, and a browser sign-in answering as told.
class CodexSectionFixture : public testing::SettingsViewFixture {
protected:
    // Sets the credentials and the factory in the constructor, so both are in place before a test
    // body first calls model().
    CodexSectionFixture()
    {
        m_credentials.accessToken = providers::codex::codexVMToken(QStringLiteral("acct-1"));
        m_credentials.refreshToken = QStringLiteral("refresh-1");
        m_makeProvider = [this](ToolID tool) -> std::unique_ptr<core::ToolProvider> {
            // Tools other than Codex get no provider, which keeps their rows and requests out of
            // these tests.
            if (tool != ToolID::Codex) {
                return nullptr;
            }
            auto codex = std::make_unique<CodexUsageViewModel>(codexEnvironment());
            // Ownership goes to the caller with the return below; m_codex only observes. If the
            // factory runs again, the pointer names the newest view model.
            m_codex = codex.get();
            return codex;
        };
    }

    CodexUsageViewModel::Environment codexEnvironment()
    {
        using providers::codex::CodexWebResult;
        using providers::codex::WebResult;
        CodexUsageViewModel::Environment environment;
        environment.clock = &m_clock;
        environment.preferences = &m_preferences;
        environment.keychain = &m_codexKeychain;
        environment.home = m_home.path();
        environment.hasPrimaryAccount = [] { return true; };
        environment.offlineSince = [] { return std::optional<base::Instant>(); };
        // The app server route fails as if the program were not installed, so the rate limits in
        // these tests come from the web queue below.
        environment.appServer =
            [](std::optional<QString>) -> QCoro::Task<providers::codex::CodexRPCService::Result> {
            co_return providers::codex::CodexRPCService::Result{
                std::nullopt, providers::codex::CodexServiceError::of(
                                  providers::codex::CodexServiceError::Kind::BinaryNotFound)};
        };
        environment.endAppServer = [] {};
        environment.webUsage =
            [this](providers::codex::CodexWebCredentials) -> QCoro::Task<WebResult> {
            // Counted before the answer is chosen, so failed requests count too. The cool-down
            // test compares this number to prove that no request went out.
            ++m_webCalls;
            if (m_webAnswersLater) {
                // A zero wait: the answer comes on a later turn of the event loop, as a real
                // server's does.
                co_await QCoro::sleepFor(std::chrono::milliseconds(0));
            }
            // A request nobody prepared for fails at once and does not hang. The sign-in test uses
            // this on purpose for a reading that goes wrong.
            if (m_webResults.empty()) {
                co_return providers::codex::codexVMWebError(
                    providers::codex::CodexWebServiceError::of(
                        providers::codex::WebKind::HttpError));
            }
            // The answer is copied out first because pop_front destroys the element that front
            // refers to.
            WebResult next = m_webResults.front();
            m_webResults.pop_front();
            co_return next;
        };
        // No cooldown is recorded or reported through the environment, so the CoolingDown outcome
        // seen in a later test must come from the view model's own timing.
        environment.markCooldown = [](base::Instant) {};
        environment.coordinatedCooldown = [] { return std::optional<base::Instant>(); };
        environment.liveRequestActive = [](base::Instant) { return false; };
        environment.parserCacheFolder = m_home.file(QStringLiteral("codex-parser-cache"));
        // The three banked-reset requests answer with default-constructed results, so they finish
        // at once and need no preparation in a test.
        environment.bankedResets.data = [](providers::codex::CodexWebCredentials)
            -> QCoro::Task<CodexWebResult<providers::codex::CodexBankedResetData>> {
            co_return CodexWebResult<providers::codex::CodexBankedResetData>{};
        };
        environment.bankedResets.inventory = [](providers::codex::CodexWebCredentials)
            -> QCoro::Task<CodexWebResult<providers::codex::CodexBankedResetInventory>> {
            co_return CodexWebResult<providers::codex::CodexBankedResetInventory>{};
        };
        environment.bankedResets.announcements = [](bool)
            -> QCoro::Task<CodexWebResult<QList<providers::codex::CodexGlobalResetAnnouncement>>> {
            co_return CodexWebResult<QList<providers::codex::CodexGlobalResetAnnouncement>>{};
        };
        // Reads m_loginResult when the sign-in runs, not when the environment is built, so a test
        // can change the answer after model() has been called.
        environment.browserLogin =
            [this]() -> QCoro::Task<providers::codex::CodexBrowserLoginService::Result> {
            co_return m_loginResult;
        };
        environment.expiryNotifier = &m_expiryNotifier;
        environment.accountName = [] { return std::optional<QString>(); };
        environment.deliver = [](const core::ProviderNotice&, std::function<void(bool)> done) {
            // The callback may be empty, so it is tested before the call. When there is one it
            // hears false straight away, and nothing is left waiting for a delivery.
            if (done) {
                done(false);
            }
        };
        return environment;
    }

    // Builds a section of its own, apart from the one the settings pane makes, and hands it to the
    // test. A test that needs a certain state at the first build, such as a weekly-only plan,
    // calls model() and readLimits() before this.
    std::unique_ptr<CodexSection> section()
    {
        // Has to come first: the factory behind it fills m_codex, which the next line
        // dereferences.
        model();
        auto made = std::make_unique<CodexSection>(view(), *m_codex);
        settle();
        return made;
    }

    // A window at `percent` that resets `resetIn` seconds from now.
    providers::codex::CodexRateLimitWindow codexWindowFromNow(double percent, qint64 minutes,
                                                              double resetIn) const
    {
        providers::codex::CodexRateLimitWindow window;
        window.rawUsedPercent = percent;
        window.windowMinutes = minutes;
        // Counted from the fake clock, so the time left shrinks when a test advances it. A window
        // made before m_clock.advance(600.0) has 600 seconds less to run afterwards.
        window.resetsAt = m_clock.now() + resetIn;
        return window;
    }

    // A 5-hour window at `session` % (none: a weekly-only plan) and the week at 30 %.
    providers::codex::CodexRateLimits codexLimitsNow(std::optional<double> session) const
    {
        providers::codex::CodexRateLimits limits;
        // Leaving the primary window unset is what makes isWeeklyOnly() true in the tests that
        // pass std::nullopt.
        if (session) {
            // 300 minutes is the 5-hour window, with 4980 seconds or 1 h 23 min to go. The week
            // below is 10080 minutes, with 302400 seconds or 3.5 days to go, exactly half of it.
            limits.primary = codexWindowFromNow(*session, 300, 4980.0);
        }
        limits.secondary = codexWindowFromNow(30.0, 10080, 302400.0);
        return limits;
    }

    // One successful web reading of `limits`.
    void readLimits(const providers::codex::CodexRateLimits& limits)
    {
        // The order matters: the credentials are stored and the answer queued before the fetch
        // that uses them. The answer joins the back of the queue, so one left over from an earlier
        // step would be served first and this reading would get the wrong limits.
        QCoro::waitFor(m_codexKeychain.saveCredentials(m_credentials));
        m_webResults.push_back(providers::codex::codexVMWebOk(limits, m_credentials));
        QCoro::waitFor(m_codex->fetchWebRateLimits());
        settle();
    }
    void readLimits() { readLimits(codexLimitsNow(42.0)); }

    // The canonical form of a folder below the temporary home.
    QString homeFolder(const QString& relative) const
    {
        // Only the home part is resolved, because the temporary folder may itself sit behind a
        // link. The relative part is appended as it stands, since canonicalFilePath() returns an
        // empty string for a path that does not exist.
        return QFileInfo(m_home.path()).canonicalFilePath() + QLatin1Char('/') + relative;
    }

    // Declared before the keychain service, which is given this store when it is constructed;
    // members are initialised in the order of their declaration.
    system::MemorySecretStore m_codexSecrets{m_clock};
    providers::codex::CodexKeychainService m_codexKeychain{
        m_codexSecrets, m_home.file(QStringLiteral("codex-legacy.json"))};
    system::RecordingNotificationCenter m_center{m_clock};
    // The notifier asks for the notification centre through a function, and here it always gets
    // the recording one, so no real notification appears.
    providers::codex::CodexBankedResetExpiryNotifier m_expiryNotifier{m_clock,
                                                                      [this] { return &m_center; }};
    providers::codex::CodexWebCredentials m_credentials;
    std::deque<providers::codex::WebResult> m_webResults;
    int m_webCalls = 0;
    bool m_webAnswersLater = false;
    // A sign-in fails with a timeout unless a test sets another result. The failed sign-in test
    // relies on this default.
    providers::codex::CodexBrowserLoginService::Result m_loginResult{
        platform::OAuthError::of(platform::OAuthError::Kind::timeout)};
    // Null until the factory has run, that is, until model() has been called.
    CodexUsageViewModel* m_codex = nullptr;
};

TEST_F(CodexSectionFixture, BeforeAnyConnectionTheSectionEndsWithTheAgentSwitch)
{
    // Written before section(), so the very first build already finds token details switched off.
    m_preferences.setBool(QStringLiteral("QM.codex.showTokenDetails"), false);
    const std::unique_ptr<CodexSection> shown = section();
    EXPECT_EQ(shown->rowTitles(),
              (QStringList{
                  QStringLiteral("Show token details"), QStringLiteral("Show banked resets"),
                  QStringLiteral("Banked reset expiry alerts"),
                  QStringLiteral("Combined token history"), QStringLiteral("Usage notifications"),
                  QStringLiteral("Notify when an agent finishes or needs you")}));
    EXPECT_FALSE(shown->showsRepairRow());
    EXPECT_EQ(shown->breakdownEditor(), nullptr);
}

// Follows two independent conditions. The repair row needs a connection, which the reading brings.
// The breakdown needs token details switched on and at least one model seen. Switching the details
// off again must therefore remove the breakdown and leave the repair row.
TEST_F(CodexSectionFixture, TokenDetailsBringTheBreakdownAndAReadingTheRepairRow)
{
    const std::unique_ptr<CodexSection> shown = section();
    ASSERT_TRUE(m_codex->showTokenDetails());     // on when nothing is stored
    EXPECT_EQ(shown->breakdownEditor(), nullptr); // no model seen yet: an empty row would show
    EXPECT_FALSE(shown->showsRepairRow());
    readLimits();
    EXPECT_TRUE(m_codex->isConnected());
    EXPECT_TRUE(shown->showsRepairRow());
    providers::codex::SessionParseResult parsed;
    parsed.sessionData.modelBreakdown = {{QStringLiteral("gpt-5-codex"), 12},
                                         {QStringLiteral("gpt-5"), 3}};
    // Hands the view model a finished parse result, so the test needs no log files on disk.
    m_codex->applySessionResult(parsed);
    settle();
    ASSERT_NE(shown->breakdownEditor(), nullptr);
    // The summary counts models, not their use: two entries give "2", while their values would add
    // up to 15.
    EXPECT_EQ(shown->breakdownEditor()->summaryText(), QStringLiteral("2"));
    m_codex->setShowTokenDetails(false);
    settle();
    EXPECT_EQ(shown->breakdownEditor(), nullptr);
    EXPECT_TRUE(shown->showsRepairRow());
    // The kept blocks moved into the new rows and still show.
    EXPECT_TRUE(shown->tokenFolders().isVisibleTo(shown.get()));
    EXPECT_TRUE(shown->readoutChoices().isVisibleTo(shown.get()));
}

TEST_F(CodexSectionFixture, TheNotificationSwitchesStartOnAndOffAndStoreTheirKeys)
{
    const std::unique_ptr<CodexSection> shown = section();
    QWidget* usage = anchoredIn(*shown, QStringLiteral("Usage notifications"));
    QWidget* agents =
        anchoredIn(*shown, QStringLiteral("Notify when an agent finishes or needs you"));
    ASSERT_NE(usage, nullptr);
    ASSERT_NE(agents, nullptr);
    auto* usageSwitch = usage->findChild<SettingsSwitch*>();
    auto* agentSwitch = agents->findChild<SettingsSwitch*>();
    EXPECT_TRUE(usageSwitch->isChecked());
    EXPECT_FALSE(agentSwitch->isChecked());
    // Each click flips its switch away from its starting state, so false is stored for the usage
    // key and true for the agent key. A key that was never written would not pass either check.
    usageSwitch->click();
    agentSwitch->click();
    EXPECT_EQ(m_preferences.boolValue(QStringLiteral("codex.notificationsEnabled")), false);
    EXPECT_EQ(m_preferences.boolValue(QStringLiteral("QM.codex.agentAlerts")), true);
    // A change made elsewhere shows at once.
    m_codex->setNotificationsEnabled(true);
    // There is no settle() before this check, so the switch has to follow the view model within
    // the call itself.
    EXPECT_TRUE(usageSwitch->isChecked());
}

TEST_F(CodexSectionFixture, TheBankedExpirySwitchWritesThroughTheViewModel)
{
    const std::unique_ptr<CodexSection> shown = section();
    QWidget* row = anchoredIn(*shown, QStringLiteral("Banked reset expiry alerts"));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->toolTip(), QStringLiteral("Notify me 24 hours before a banked reset expires."));
    // Both the view model and the stored key are checked after this one click, so a switch that
    // wrote to the preferences behind the view model's back would be noticed.
    row->findChild<SettingsSwitch*>()->click();
    EXPECT_FALSE(m_codex->notifyBankedResetExpiry());
    EXPECT_EQ(m_preferences.boolValue(QStringLiteral("QM.codex.notifyBankedResetExpiry")), false);
}

QStringList codexPickerTitles(const CodexReadoutChoices& choices)
{
    QStringList titles;
    for (const SpreadPicker* picker : choices.pickers()) {
        // The first label of a picker is its title.
        const QList<SettingsLabel*> labels = picker->findChildren<SettingsLabel*>();
        // A picker without labels yields an empty title and is not skipped, so the list keeps one
        // entry per picker and a count mismatch still shows.
        titles.append(labels.isEmpty() ? QString() : labels.first()->text());
    }
    return titles;
}

// Walks through one column, two columns, a swap and back to one. The pickers are fetched again
// after each settle(), because a change of columns replaces "Display" by the left and right pair,
// while the choices block itself stays the same object.
TEST_F(CodexSectionFixture, TwoColumnsBringTheLeftAndRightPickers)
{
    const std::unique_ptr<CodexSection> shown = section();
    CodexReadoutChoices& choices = shown->readoutChoices();
    EXPECT_EQ(codexPickerTitles(choices), QStringList{QStringLiteral("Display")});
    EXPECT_EQ(choices.pickers().first()->selection(), QStringLiteral("percentageWithRate"));
    // Two columns need a right readout and none is stored yet, so a partner for the left one is
    // suggested and saved.
    choices.columnsBlock()->tile(2)->click();
    settle();
    EXPECT_EQ(codexPickerTitles(choices),
              (QStringList{QStringLiteral("Left column"), QStringLiteral("Right column")}));
    // The partner of a session readout is the weekly pace.
    EXPECT_EQ(m_preferences.string(QStringLiteral("QM.codex.menuBar.right")),
              QStringLiteral("weeklyPercentWithRate"));
    // Choosing on the left what the right shows swaps the two.
    choices.pickers().first()->choose(QStringLiteral("weeklyPercentWithRate"));
    settle();
    EXPECT_EQ(m_preferences.string(QStringLiteral("QM.codex.displayMode")),
              QStringLiteral("weeklyPercentWithRate"));
    EXPECT_EQ(m_preferences.string(QStringLiteral("QM.codex.menuBar.right")),
              QStringLiteral("percentageWithRate"));
    // Going back to one column keeps the right readout under its own "remembered" key, from which
    // it can be suggested when two columns return.
    choices.columnsBlock()->tile(1)->click();
    settle();
    EXPECT_EQ(codexPickerTitles(choices), QStringList{QStringLiteral("Display")});
    EXPECT_EQ(m_preferences.string(QStringLiteral("QM.codex.menuBar.rightRemembered")),
              QStringLiteral("percentageWithRate"));
}

TEST_F(CodexSectionFixture, AResetTimeReadoutBringsTheTimeFormat)
{
    // Stored before the section exists, so the picker has to cope with an unknown value on its
    // first build.
    m_preferences.setString(QStringLiteral("QM.codex.timeDisplayStyle"),
                            QStringLiteral("sideways"));
    const std::unique_ptr<CodexSection> shown = section();
    CodexReadoutChoices& choices = shown->readoutChoices();
    choices.pickers().first()->choose(QStringLiteral("timeRemaining"));
    settle();
    // The second picker is the time format; it appears only because the chosen readout shows a
    // reset time, and it goes again below when a plain percentage is chosen.
    ASSERT_EQ(choices.pickers().size(), 2);
    SpreadPicker* format = choices.pickers().last();
    EXPECT_EQ(format->selection(), QStringLiteral("countdown")); // unknown text reads as time left
    format->choose(QStringLiteral("both"));
    settle();
    EXPECT_EQ(m_preferences.string(QStringLiteral("QM.codex.timeDisplayStyle")),
              QStringLiteral("both"));
    choices.pickers().first()->choose(QStringLiteral("weeklyPercent"));
    settle();
    EXPECT_EQ(choices.pickers().size(), 1);
}

TEST_F(CodexSectionFixture, AWeeklyOnlyPlanShowsTheWeeklyCounterpartOfASessionReadout)
{
    m_preferences.setString(QStringLiteral("QM.codex.displayMode"), QStringLiteral("percentage"));
    model();
    // The weekly-only reading arrives before section(), so the picker is built for that plan from
    // the start. The stored "percentage" needs a 5-hour window, which this plan lacks, and is
    // shown as "weeklyPercent".
    readLimits(codexLimitsNow(std::nullopt));
    ASSERT_TRUE(m_codex->isWeeklyOnly());
    const std::unique_ptr<CodexSection> shown = section();
    SpreadPicker* left = shown->readoutChoices().pickers().first();
    EXPECT_EQ(left->selection(), QStringLiteral("weeklyPercent"));
    EXPECT_EQ(left->selectedLabel(), QStringLiteral("Weekly %"));
    // The stored choice is kept as it was.
    EXPECT_EQ(m_preferences.string(QStringLiteral("QM.codex.displayMode")),
              QStringLiteral("percentage"));
}

TEST_F(CodexSectionFixture, ARememberedSessionReadoutComesBackAsTheWeekReadsIt)
{
    model();
    readLimits(codexLimitsNow(std::nullopt));
    ASSERT_TRUE(m_codex->isWeeklyOnly());
    // A cost readout on the left leaves the weekly percentage free for the right. The remembered
    // "percentage" is then translated to "weeklyPercent" without clashing with the left column.
    m_codex->setDisplayMode(CodexDisplayMode::DailyDollar);
    m_preferences.setString(QStringLiteral("QM.codex.menuBar.rightRemembered"),
                            QStringLiteral("percentage"));
    // Built once and asked twice. The second answer reflects the removed key and the new left
    // readout, so the suggestion is worked out at each call and not kept from construction.
    const MenuBarReadouts readouts = MenuBarReadouts::codex(*m_codex, m_preferences);
    EXPECT_EQ(readouts.suggestedMenuBarRightColumn(), QStringLiteral("weeklyPercent"));
    // Without a usable remembered readout, a weekly left asks for the cost readout.
    m_preferences.remove(QStringLiteral("QM.codex.menuBar.rightRemembered"));
    m_codex->setDisplayMode(CodexDisplayMode::WeeklyPercent);
    EXPECT_EQ(readouts.suggestedMenuBarRightColumn(), QStringLiteral("dailyDollar"));
}

// ---- Token-history folders ----------------------------------------------------------------

struct CodexFolderCase {
    const char* name;
    QStringList folders;                  // made below the home first
    QList<QPair<QString, QString>> links; // link below the home -> its target below the home
    const char* listed;                   // added before the choice; nullptr: none
    const char* chosen;                   // below the home; nullptr: the dialog is cancelled
    std::optional<QString> sentence;      // the alert's sentence; none: added or cancelled
    QStringList expected;                 // the list after the choice, below the home
};

// The sentences are spelled out here and not taken from the section, so a change of wording shown
// to the user fails the test.
const QString kCodexAutomatic = QStringLiteral("This folder is already included automatically.");
const QString kCodexListed = QStringLiteral("This folder is already included.");
const QString kCodexNotCodex =
    QStringLiteral("Choose a Codex home, sessions, or archived_sessions folder.");
const QString kCodexUnreadable = QStringLiteral("Choose a readable folder.");

// Dots and links are resolved before comparing: mount/x/../sessions is listed as mount/sessions,
// and a link to a listed folder counts as that folder. Names are compared with case, so .CODEX is
// a different folder from .codex and "Sessions" is refused; these rows need a case-sensitive file
// system. Readability is judged before the kind of folder: gone/sessions has a fitting name but
// gets the "readable folder" sentence.
const CodexFolderCase kCodexFolderCases[] = {
    {"Cancelled", {}, {}, nullptr, nullptr, std::nullopt, {}},
    {"SessionsFolderAnywhere",
     {"mount/sessions"},
     {},
     nullptr,
     "mount/sessions",
     std::nullopt,
     {"mount/sessions"}},
    {"CodexHomeWithArchive",
     {"backup/.codex/archived_sessions"},
     {},
     nullptr,
     "backup/.codex",
     std::nullopt,
     {"backup/.codex"}},
    {"DotsAreStandardised",
     {"mount/sessions", "mount/x"},
     {},
     nullptr,
     "mount/x/../sessions",
     std::nullopt,
     {"mount/sessions"}},
    {"OwnHomeThroughADot", {}, {}, nullptr, ".codex/./sessions", kCodexAutomatic, {}},
    {"OwnHome", {}, {}, nullptr, ".codex", kCodexAutomatic, {}},
    {"LinkToOwnArchive",
     {},
     {{"archive-link", ".codex/archived_sessions"}},
     nullptr,
     "archive-link",
     kCodexAutomatic,
     {}},
    {"LinkToAListedFolder",
     {"mount/sessions"},
     {{"mount-link", "mount/sessions"}},
     "mount/sessions",
     "mount-link",
     kCodexListed,
     {"mount/sessions"}},
    {"ListedThroughDots",
     {"mount/sessions", "mount/y"},
     {},
     "mount/sessions",
     "mount/y/../sessions",
     kCodexListed,
     {"mount/sessions"}},
    {"UpperCaseHomeIsAnotherFolder",
     {".CODEX/sessions"},
     {},
     nullptr,
     ".CODEX",
     std::nullopt,
     {".CODEX"}},
    {"UpperCaseNameIsNoSessionsFolder",
     {"mount/Sessions"},
     {},
     nullptr,
     "mount/Sessions",
     kCodexNotCodex,
     {}},
    {"PlainFolder", {"logs"}, {}, nullptr, "logs", kCodexNotCodex, {}},
    {"MissingFolder", {}, {}, nullptr, "gone/sessions", kCodexUnreadable, {}},
    {"DanglingLink",
     {},
     {{"dangling", "nowhere/sessions"}},
     nullptr,
     "dangling",
     kCodexUnreadable,
     {}},
};

// Joins the fixture to the table's parameter, so each row runs with its own temporary home and
// view model.
class CodexTokenFolderTest : public CodexSectionFixture,
                             public ::quillmere::testing::TableRow<CodexFolderCase> {};

TABLE_TEST_P(CodexTokenFolderTest, AChosenFolderIsAddedOrRefusedWithASentence)
{
    const CodexFolderCase& c = GetParam();
    // Both automatic folders exist in every case. The rows that choose them are thus refused for
    // being included already and not for being missing, and the link to the archive has a real
    // target.
    QDir().mkpath(m_home.file(QStringLiteral(".codex/sessions")));
    QDir().mkpath(m_home.file(QStringLiteral(".codex/archived_sessions")));
    for (const QString& folder : c.folders) {
        ASSERT_TRUE(QDir().mkpath(m_home.file(folder)));
    }
    for (const auto& [link, target] : c.links) {
        // QFile::link takes the target first and the new link second, the reverse of the order in
        // the table. The target need not exist, which is how the dangling link is made.
        ASSERT_TRUE(QFile::link(m_home.file(target), m_home.file(link)));
    }
    model();
    if (c.listed) {
        // An empty answer from addSessionFolder means the folder was accepted. Without this check,
        // a refused first folder would make the "already included" rows fail for another reason.
        ASSERT_EQ(m_codex->addSessionFolder(m_home.file(QString::fromUtf8(c.listed))),
                  std::nullopt);
    }
    // Taken after the listed folder was added, so a refusal is measured against a list that
    // already holds it.
    const std::optional<QJsonArray> storedBefore =
        m_preferences.array(providers::codex::SessionFiles::kAdditionalDirectoriesKey);
    CodexTokenFolders folders(*m_codex);
    bool asked = false;
    // Stands in for the folder dialog. An empty result is a cancelled dialog, and the flag proves
    // that addFolder() really asked.
    folders.folderChooser = [&]() -> std::optional<QString> {
        asked = true;
        return c.chosen ? std::optional(m_home.file(QString::fromUtf8(c.chosen))) : std::nullopt;
    };
    folders.addFolder();
    EXPECT_TRUE(asked);
    EXPECT_EQ(folders.folderError(), c.sentence);
    auto* alert = qobject_cast<QMessageBox*>(folders.alert());
    // The alert and the sentence come together or not at all; a cancelled dialog must show
    // neither.
    EXPECT_EQ(alert != nullptr, c.sentence.has_value());
    // Both are tested because a failed EXPECT lets the test run on, and either one would be
    // dereferenced empty below.
    if (alert && c.sentence) {
        EXPECT_EQ(alert->text(), QStringLiteral("Can't add that folder"));
        EXPECT_EQ(alert->informativeText(), *c.sentence);
    }
    QStringList expected;
    for (const QString& relative : c.expected) {
        expected.append(homeFolder(relative));
    }
    EXPECT_EQ(m_codex->additionalSessionDirectories(), expected);
    // Refused and cancelled choices share this branch. An accepted one is read back from the
    // preferences, so the folder must be in the store and not just in the view model's memory.
    if (c.sentence || !c.chosen) {
        // Nothing stored changes.
        EXPECT_EQ(m_preferences.array(providers::codex::SessionFiles::kAdditionalDirectoriesKey),
                  storedBefore);
    } else {
        EXPECT_EQ(providers::codex::SessionFiles::additionalDirectoryURLs(m_preferences), expected);
    }
}

INSTANTIATE_TABLE(Cases, CodexTokenFolderTest, kCodexFolderCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// The same plain folder is refused twice, once per way of closing the alert: Escape, then the OK
// button. If the first close left its sentence behind, the check after reject() would catch it.
TEST_F(CodexSectionFixture, TheAlertClearsTheSentenceHoweverItCloses)
{
    QDir().mkpath(m_home.file(QStringLiteral("logs")));
    model();
    CodexTokenFolders folders(*m_codex);
    folders.folderChooser = [this] { return std::optional(m_home.file(QStringLiteral("logs"))); };
    folders.addFolder();
    auto* alert = qobject_cast<QMessageBox*>(folders.alert());
    ASSERT_NE(alert, nullptr);
    ASSERT_EQ(alert->buttons().size(), 1);
    EXPECT_EQ(alert->buttons().first()->text(), QStringLiteral("OK"));
    alert->reject(); // Escape
    EXPECT_EQ(folders.folderError(), std::nullopt);
    folders.addFolder();
    // Asked for again because the second refusal has its own alert; the earlier pointer belongs to
    // the one already closed.
    alert = qobject_cast<QMessageBox*>(folders.alert());
    ASSERT_NE(alert, nullptr);
    alert->buttons().first()->click();
    EXPECT_EQ(folders.folderError(), std::nullopt);
}

TEST_F(CodexSectionFixture, TheDefaultRowLooksForEitherLogFolder)
{
    EXPECT_FALSE(CodexTokenFolders::isDefaultFolderAvailable(m_home.path()));
    // One of the two folders is enough: sessions is still missing here, yet the default row counts
    // as available.
    QDir().mkpath(m_home.file(QStringLiteral(".codex/archived_sessions")));
    EXPECT_TRUE(CodexTokenFolders::isDefaultFolderAvailable(m_home.path()));
    // An item of any kind counts for the default row; extra folders must be readable folders.
    m_home.write(QStringLiteral("other/.codex/sessions"), "x");
    EXPECT_TRUE(CodexTokenFolders::isDefaultFolderAvailable(m_home.file(QStringLiteral("other"))));
    EXPECT_FALSE(
        CodexTokenFolders::isFolderAvailable(m_home.file(QStringLiteral("other/.codex/sessions"))));
}

TEST_F(CodexSectionFixture, RowsShowHomeRelativePathsAndAGoneFolderCanBeRemoved)
{
    QDir().mkpath(m_home.file(QStringLiteral("mount/sessions")));
    QDir().mkpath(m_home.file(QStringLiteral("share/sessions")));
    model();
    ASSERT_EQ(m_codex->addSessionFolder(m_home.file(QStringLiteral("mount/sessions"))),
              std::nullopt);
    ASSERT_EQ(m_codex->addSessionFolder(m_home.file(QStringLiteral("share/sessions"))),
              std::nullopt);
    // The folder has to exist while it is added, since a missing one is refused. Deleting it
    // afterwards gives a listed folder that is gone, as with an unmounted drive.
    ASSERT_TRUE(QDir(m_home.file(QStringLiteral("share"))).removeRecursively());
    CodexTokenFolders folders(*m_codex);
    using Row = CodexTokenFolders::Row;
    // The temporary home is below the real one only when it is: compare with its own "~" form.
    const QString home = QFileInfo(m_home.path()).canonicalFilePath();
    const QString shown =
        home == QDir::cleanPath(qEnvironmentVariable("HOME")) ? QStringLiteral("~") : home;
    // The first flag says whether the folder is there now, the second whether the row can be
    // removed. The default row has neither here, because this test makes no .codex folder; the
    // deleted share stays listed and removable.
    EXPECT_EQ(folders.rows(),
              (QList<Row>{{QStringLiteral("~/.codex (sessions + archived_sessions)"), false, false},
                          {shown + QStringLiteral("/mount/sessions"), true, true},
                          {shown + QStringLiteral("/share/sessions"), false, true}}));
    // Rows are counted with the default one as 0, so 2 is the second added folder, share/sessions.
    // It must be removable although it no longer exists.
    folders.pressRemove(2);
    EXPECT_EQ(m_codex->additionalSessionDirectories(), QStringList{homeFolder("mount/sessions")});
    EXPECT_EQ(folders.rows().size(), 2);
    folders.pressRemove(0); // the default row has no remove button
    EXPECT_EQ(folders.rows().size(), 2);
}

// ---- The connection row -------------------------------------------------------------------

TEST_F(CodexSectionFixture, ASignInReportsReconnectedOnlyAfterANewReading)
{
    model();
    // The sign-in runs as a coroutine over several turns of the event loop. A QPointer becomes
    // null if the view model is destroyed meanwhile, where a plain pointer would dangle.
    const QPointer<CodexUsageViewModel> guarded(m_codex);
    readLimits();
    ASSERT_TRUE(m_codex->isConnected());
    // Puts the first reading 600 seconds before the sign-in. At the same instant it would count as
    // new, because the rule includes equality.
    m_clock.advance(600.0);
    // Delays the answer to a later turn of the event loop, so a report made without waiting for
    // the reading would see just the old one.
    m_webAnswersLater = true;
    m_loginResult = providers::codex::CodexBrowserLoginService::Result(m_credentials);
    // The sign-in's own reading fails: the reading from before says nothing about it.
    QCoro::waitFor(CodexSection::signInAndReportRepair(guarded));
    EXPECT_TRUE(m_codex->isConnected());
    // Still connected thanks to the old reading, but no outcome is reported: the queue was empty,
    // so the sign-in brought no reading of its own.
    EXPECT_EQ(m_codex->lastDoctorOutcome(), std::nullopt);
    m_clock.advance(600.0);
    // With an answer queued this time, the sign-in gets a reading that is not older than itself,
    // and the outcome becomes Repaired.
    m_webResults.push_back(providers::codex::codexVMWebOk(codexLimitsNow(12.0), m_credentials));
    QCoro::waitFor(CodexSection::signInAndReportRepair(guarded));
    EXPECT_EQ(m_codex->lastDoctorOutcome(), ConnectionDoctorOutcome::Repaired);
}

TEST_F(CodexSectionFixture, AFailedSignInLeavesTheOutcomeAsItWas)
{
    model();
    const QPointer<CodexUsageViewModel> guarded(m_codex);
    readLimits();
    // A known outcome is set first, so the test can tell "left alone" from "cleared" once the
    // sign-in has timed out.
    m_codex->setLastDoctorOutcome(ConnectionDoctorOutcome::NeedsLogin);
    QCoro::waitFor(CodexSection::signInAndReportRepair(guarded));
    EXPECT_TRUE(m_codex->errorMessage().has_value());
    EXPECT_EQ(m_codex->lastDoctorOutcome(), ConnectionDoctorOutcome::NeedsLogin);
}

TEST_F(CodexSectionFixture, ReconnectingTwiceWithinFifteenSecondsCoolsDown)
{
    const std::unique_ptr<CodexSection> shown = section();
    readLimits();
    ASSERT_TRUE(shown->showsRepairRow());
    m_webResults.push_back(providers::codex::codexVMWebOk(codexLimitsNow(12.0), m_credentials));
    // The plain reading just before, at the same clock time, does not count as a check; this first
    // run goes through and reports Healthy.
    QCoro::waitFor(m_codex->runDoctor());
    EXPECT_EQ(m_codex->lastDoctorOutcome(), ConnectionDoctorOutcome::Healthy);
    const int calls = m_webCalls;
    // 14 seconds is just inside the 15-second limit, so the second run is turned away. The equal
    // call count shows that this happens before any web request.
    m_clock.advance(14.0);
    QCoro::waitFor(m_codex->runDoctor());
    EXPECT_EQ(m_codex->lastDoctorOutcome(), ConnectionDoctorOutcome::CoolingDown);
    EXPECT_EQ(m_webCalls, calls);
}

// ---- Per-account readouts -----------------------------------------------------------------

TEST_F(CodexSectionFixture, AnExtraAccountPicksItsOwnReadoutOrFollowsCodex)
{
    // A folder named like this beside .codex is picked up as an extra account. It must exist
    // before rebuildAccounts(), which looks for it, and the section is built after that so that it
    // has a picker for the account.
    QDir().mkpath(m_home.file(QStringLiteral(".codex-work/sessions")));
    model().setEnabledToolIDs({ToolID::Codex});
    model().rebuildAccounts();
    ASSERT_EQ(model().secondaryCodexVMs().size(), 1);
    const QString id = model().secondaryCodexVMs().first()->id();
    const std::unique_ptr<CodexSection> shown = section();
    QList<QComboBox*> pickers = shown->readoutChoices().accountPickers();
    ASSERT_EQ(pickers.size(), 1);
    EXPECT_EQ(pickers.first()->currentText(), QStringLiteral("Follow Codex setting"));
    const int weekly = pickers.first()->findText(QStringLiteral("Weekly %"));
    ASSERT_GE(weekly, 0);
    pickers.first()->setCurrentIndex(weekly);
    // setCurrentIndex() does not emit activated(), which Qt reserves for a choice by the user, so
    // the signal is sent by hand.
    Q_EMIT pickers.first()->activated(weekly);
    settle();
    EXPECT_EQ(model().accountPreferences().codexDisplayModeRaw(id),
              QStringLiteral("weeklyPercent"));
    pickers = shown->readoutChoices().accountPickers();
    ASSERT_EQ(pickers.size(), 1);
    EXPECT_EQ(pickers.first()->currentText(), QStringLiteral("Weekly %"));
    // Index 0 is the follow entry. Choosing it must delete the account's entry from the stored
    // dictionary, and not save an empty value there; both the accessor and the raw dictionary are
    // checked.
    Q_EMIT pickers.first()->activated(0);
    settle();
    EXPECT_EQ(model().accountPreferences().codexDisplayModeRaw(id), std::nullopt);
    EXPECT_FALSE(m_preferences.dictionary(QStringLiteral("QM.accounts.codexDisplayModes"))
                     .value_or(QJsonObject())
                     .contains(id));
}

struct AccountCardCase {
    const char* name;
    QColor ink;      // the window text, the primary colour
    QColor backdrop; // what the card is drawn over
    int fill;        // the grey level inside the card, worked out by hand
};

// Black at 3.5 % over white: 255 x 0.965 = 246; near-white 235 at 3.5 % over black: 8.
const AccountCardCase kAccountCardCases[] = {
    {"Light", QColor(0, 0, 0), QColor(255, 255, 255), 246},
    {"Dark", QColor(235, 235, 235), QColor(0, 0, 0), 8},
};

class AccountCardTest : public CodexSectionFixture,
                        public ::quillmere::testing::TableRow<AccountCardCase> {};

// The row's card is washed with the primary colour, so it follows light and dark.
TABLE_TEST_P(AccountCardTest, IsWashedWithThePrimaryColour)
{
    QDir().mkpath(m_home.file(QStringLiteral(".codex-work/sessions")));
    model().setEnabledToolIDs({ToolID::Codex});
    model().rebuildAccounts();
    const std::unique_ptr<CodexSection> shown = section();
    auto* card = shown->findChild<QWidget*>(QStringLiteral("codexAccountReadoutRow"));
    ASSERT_NE(card, nullptr);
    QPalette palette = card->palette();
    // The colour is changed on the finished card, so the wash has to be read from the palette when
    // painting. A colour fixed at construction would fail the case whose ink differs from it.
    palette.setColor(QPalette::WindowText, GetParam().ink);
    card->setPalette(palette);
    card->resize(300, 60);
    QImage image(card->size(), QImage::Format_RGB32);
    image.fill(GetParam().backdrop);
    // DrawChildren without DrawWindowBackground keeps the widget's background from being painted
    // over the backdrop; with it, the wash would no longer lie on the colour the case expects.
    card->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    // Inside the card, left of the icon: only the wash is there.
    const QColor inside = image.pixelColor(4, 30);
    // One grey level of tolerance allows for rounding in the blend: 235 x 0.035 is 8.2, and the
    // table says 8.
    EXPECT_NEAR(inside.red(), GetParam().fill, 1);
    EXPECT_NEAR(inside.blue(), GetParam().fill, 1);
}

INSTANTIATE_TABLE(Cases, AccountCardTest, kAccountCardCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// Uses the section the settings pane builds for itself, not one from section(), and so checks that
// the Codex pane is wired to it.
TEST_F(CodexSectionFixture, SettingsCodexShowsTheSection)
{
    model().setEnabledToolIDs({ToolID::Codex});
    view().setSelectedPane(SettingsPane::provider(ToolID::Codex));
    settle();
    QScrollArea* scroll = view().paneScroll();
    ASSERT_NE(scroll, nullptr);
    EXPECT_NE(scroll->widget()->findChild<CodexSection*>(), nullptr);
}

// ---- Pictures -----------------------------------------------------------------------------

struct CodexShot {
    const char* name;
    bool dark;
    double fontScale;
};

class CodexSectionRenderTest : public CodexSectionFixture,
                               public ::quillmere::testing::TableRow<CodexShot> {};

// Draws the pane to an image file for looking at; nothing is compared with a stored picture. The
// checks cover that the section and its breakdown are there and that the file was written.
TABLE_TEST_P(CodexSectionRenderTest, RendersThePane)
{
    const CodexShot& shot = GetParam();
    // Font and palette belong to the whole application and would carry over into later tests, so
    // they are saved here and put back at the end.
    const QPalette savedPalette = QApplication::palette();
    const QFont savedFont = QApplication::font();
    QFont font(QStringLiteral("DejaVu Sans"));
    // 10 points at scale 1.0, and 12.5 at the 1.25 of the large picture. Set before the view is
    // made, so the first layout already uses it.
    font.setPointSizeF(10.0 * shot.fontScale);
    QApplication::setFont(font);
    if (shot.dark) {
        QPalette dark;
        dark.setColor(QPalette::Window, QColor(30, 30, 30));
        dark.setColor(QPalette::WindowText, QColor(235, 235, 235));
        dark.setColor(QPalette::Base, QColor(40, 40, 40));
        dark.setColor(QPalette::Text, QColor(235, 235, 235));
        dark.setColor(QPalette::Button, QColor(55, 55, 55));
        dark.setColor(QPalette::ButtonText, QColor(235, 235, 235));
        QApplication::setPalette(dark);
    }
    QDir().mkpath(m_home.file(QStringLiteral(".codex/sessions")));
    QDir().mkpath(m_home.file(QStringLiteral("mount/other-machine/sessions")));
    QDir().mkpath(m_home.file(QStringLiteral("gone/sessions")));
    QDir().mkpath(m_home.file(QStringLiteral(".codex-work/sessions")));
    model().setEnabledToolIDs({ToolID::Codex});
    model().rebuildAccounts();
    ASSERT_EQ(
        m_codex->addSessionFolder(m_home.file(QStringLiteral("mount/other-machine/sessions"))),
        std::nullopt);
    ASSERT_EQ(m_codex->addSessionFolder(m_home.file(QStringLiteral("gone/sessions"))),
              std::nullopt);
    // Leaves one added folder listed but gone, so the picture shows an available and an
    // unavailable row together.
    ASSERT_TRUE(QDir(m_home.file(QStringLiteral("gone"))).removeRecursively());
    // Stopped, and one pass of our own awaited: the parser works in order, so the rescans of
    // the added folders are done too, and no later pass replaces the models given below.
    m_codex->stop();
    QCoro::waitFor(m_codex->refresh());
    settle();
    readLimits(codexLimitsNow(shot.fontScale > 1.0 ? 100.0 : 42.0));
    providers::codex::SessionParseResult parsed;
    parsed.sessionData.modelBreakdown = {{QStringLiteral("gpt-5-codex"), 1204},
                                         {QStringLiteral("gpt-5"), 38}};
    m_codex->applySessionResult(parsed);
    // The large picture gathers the crowded state: two columns, a reset time on the left, which
    // brings the time format picker, and a NeedsLogin outcome. The session window was read as 100
    // % above.
    if (shot.fontScale > 1.0) {
        m_codex->setDisplayMode(CodexDisplayMode::TimeRemaining);
        m_codex->columnState().setRightRaw(QStringLiteral("weeklyPercent"));
        m_codex->setLastDoctorOutcome(ConnectionDoctorOutcome::NeedsLogin);
    }
    view().setSelectedPane(SettingsPane::provider(ToolID::Codex));
    view().show();
    settle();
    QScrollArea* scroll = view().paneScroll();
    ASSERT_NE(scroll, nullptr);
    QWidget* content = scroll->widget();
    auto* shown = content->findChild<CodexSection*>();
    ASSERT_NE(shown, nullptr);
    ASSERT_NE(shown->breakdownEditor(), nullptr);
    // Opened after the pane is shown, and settled before measuring, so the height below includes
    // the expanded editor.
    shown->breakdownEditor()->setExpanded(true);
    settle();
    const int width = scroll->viewport()->width();
    // The content grows to its full height at the viewport's width, so the picture holds the whole
    // pane and not just the part scrolled into view. heightForWidth() gives -1 when a widget has
    // no such height, and the maximum then falls back to the size hint.
    content->resize(width, std::max(content->heightForWidth(width), content->sizeHint().height()));
    settle();
    // The row's name completes the file name, as in settings-provider-codex-dark.png, so names in
    // the table must be unique or one picture would overwrite another.
    EXPECT_TRUE(content->grab().save(quillmere::testing::renderFile(
        QStringLiteral("settings-provider-codex-%1.png").arg(shot.name))));
    view().hide();
    QApplication::setFont(savedFont);
    QApplication::setPalette(savedPalette);
}

const CodexShot kCodexShots[] = {
    {"light", false, 1.0},
    {"dark", true, 1.0},
    {"largeTwoColumns", false, 1.25},
};

INSTANTIATE_TABLE(Shots, CodexSectionRenderTest, kCodexShots,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
} // namespace quillmere::ui::settings
