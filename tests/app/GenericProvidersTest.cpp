/*
 * Checks the environment shared by the tool providers and the providers built from it. The first
 * tests drive that environment directly: offline time comes from the event coordinator, and
 * notices travel through the diagnostics to a recording center that the tests read back. The later
 * tests pass the environment to makeToolProviders, after pointing it at preferences in a temporary
 * home, then look a tool up by its ID and check its view model type, its console page or whether
 * it counts as configured. One test also runs the reset notifier over Claude's readings.
 */
#include "app/GenericProviders.h"

#include "accounts/AccountPreferences.h"
#include "base/Clock.h"
#include "base/Preferences.h"
#include "core/ToolProvider.h"
#include "platform/LogCapture.h"
#include "platform/PowerBudget.h"
#include "platform/SystemEventCoordinator.h"
#include "providers/antigravity/AntigravityUsageViewModel.h"
#include "providers/claude/ClaudeUsageViewModel.h"
#include "providers/claude/limits/UsageLimits.h"
#include "providers/common/ProviderResetNotifier.h"
#include "providers/copilot/CopilotUsageViewModel.h"
#include "providers/gemini/GeminiUsageViewModel.h"
#include "support/PostingDiagnostics.h"
#include "support/TableTest.h"
#include "support/TempHome.h"
#include "system/NotificationDiagnosticsService.h"
#include "system/RecordingNotificationCenter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

namespace quillmere::app {
namespace {

// Holds a real coordinator, power budget and diagnostics service around a manual clock and a
// recording notification center, so time stands still unless a test moves it and no notice needs a
// desktop.
class GenericProviderEnvironmentTest : public ::testing::Test {
protected:
    GenericProviderEnvironmentTest()
        : m_clock(base::Instant::fromSecondsSince1970(1'800'000'000))
        , m_events(m_clock)
        , m_budget(m_clock)
        , m_notices(m_clock)
        , m_diagnostics(quillmere::testing::diagnosticsPostingTo(m_notices))
        , m_environment(genericProviderEnvironment(m_events, m_budget, *m_diagnostics))
    {
    }

    // Delivers a notice and returns what the callback learned, if it was called.
    std::optional<bool> deliver(const core::ProviderNotice& notice)
    {
        // Three outcomes stay apart: true for delivered, false for refused, empty when the
        // callback has not run by the time deliver returns. The callback writes to this local by
        // reference, so it has to run before the return.
        std::optional<bool> delivered;
        m_environment.deliver(notice, [&delivered](bool ok) { delivered = ok; });
        return delivered;
    }

    // The order of these members matters: they are built from top to bottom and destroyed in
    // reverse. The clock comes first because the next three take it, and the environment last
    // because it is made from the events, the budget and the diagnostics.
    base::ManualClock m_clock;
    platform::SystemEventCoordinator m_events;
    platform::PowerBudget m_budget;
    system::RecordingNotificationCenter m_notices;
    std::unique_ptr<system::NotificationDiagnosticsService> m_diagnostics;
    core::ProviderUsageEnvironment m_environment;
};

TEST_F(GenericProviderEnvironmentTest, OfflineSinceFollowsTheCoordinator)
{
    EXPECT_EQ(m_environment.offlineSince(), std::nullopt);
    m_events.handlePathUpdate(false);
    // The clock has not moved since the path went down, so the start of the offline time equals
    // the present instant.
    EXPECT_EQ(m_environment.offlineSince(), m_clock.now());
    m_events.handlePathUpdate(true);
    // Coming back online clears the time instead of keeping the last one.
    EXPECT_EQ(m_environment.offlineSince(), std::nullopt);
}

TEST_F(GenericProviderEnvironmentTest, NoticeReachesTheNotificationCenter)
{
    const core::ProviderNotice notice{QStringLiteral("qm.devin.threshold.70"),
                                      QStringLiteral("Devin at 70%"),
                                      QStringLiteral("Resets in 3 days"), true};
    // Comparing the optional with true also fails when it is empty, so this checks that the
    // callback ran and that it reported success.
    EXPECT_EQ(deliver(notice), true);
    // Asserted, not merely expected, because first() on the next line needs a list that isn't
    // empty.
    ASSERT_EQ(m_notices.deliveredNotifications().size(), 1);
    const system::NotificationRequest shown = m_notices.deliveredNotifications().first();
    EXPECT_EQ(shown.identifier, notice.identifier);
    EXPECT_EQ(shown.title, notice.title);
    EXPECT_EQ(shown.body, notice.body);
}

struct NoticeSoundCase {
    const char* name;
    bool playsSound;
};

const NoticeSoundCase kNoticeSoundCases[] = {
    {"UsageLevelRings", true},
    {"RoomToSpareIsSilent", false},
};

// Joins the environment fixture with a table row, so each case gets a fresh center with no notices
// from the case before.
class NoticeSoundTest : public GenericProviderEnvironmentTest,
                        public ::quillmere::testing::TableRow<NoticeSoundCase> {};

// The notice's sound choice reaches the center, which tells the desktop.
TABLE_TEST_P(NoticeSoundTest, TheCenterHearsTheSoundChoice)
{
    core::ProviderNotice notice{QStringLiteral("qm.devin.underuse"),
                                QStringLiteral("Devin: you have room to spare"), QString(), true};
    // Set by name after construction, so the row decides the sound whatever the initialiser gave.
    notice.playsSound = GetParam().playsSound;
    ASSERT_EQ(deliver(notice), true);
    ASSERT_EQ(m_notices.deliveredNotifications().size(), 1);
    EXPECT_EQ(m_notices.deliveredNotifications().first().playsSound, GetParam().playsSound);
}

INSTANTIATE_TABLE(Cases, NoticeSoundTest, kNoticeSoundCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// Notices go through the notification diagnostics, which log what the desktop refused.
TEST_F(GenericProviderEnvironmentTest, RefusedNoticeIsReportedUndeliveredAndLogged)
{
    // The capture has to exist before the delivery, or the refusal would be logged with nobody
    // listening.
    const platform::LogCapture log("quillmere.notifications");
    m_notices.failWith(QStringLiteral("The desktop shows no notifications."));
    // Expects false, not an empty optional: a refusal must still reach the callback.
    EXPECT_EQ(deliver({QStringLiteral("qm.devin.threshold.90"), QStringLiteral("Devin at 90%"),
                       QString(), true}),
              false);
    EXPECT_TRUE(m_notices.deliveredNotifications().isEmpty());
    const QStringList lines = log.messages();
    // Looks for the refusal's text inside the lines, so a line may carry other words around it and
    // other lines may be logged too.
    EXPECT_TRUE(std::any_of(lines.cbegin(), lines.cend(), [](const QString& line) {
        return line.contains(QStringLiteral("The desktop shows no notifications."));
    }));
}

// A reply with the session window at `percent`, resetting an hour from now.
providers::claude::UsageLimits claudeLimits(double percent)
{
    // Taken from the system clock and not from m_clock, so the reset lies an hour ahead of real
    // time whatever the fixture's clock says.
    const QString reset = (base::Clock::system().now() + 3600).toIso8601();
    // The first arg fills %1 and the second %2: claudeLimits(40) yields a five_hour object with
    // utilization 40 and the reset time. The result is dereferenced at once, so the text must stay
    // something decode accepts.
    return *providers::claude::UsageLimits::decode(
        QStringLiteral(R"({"five_hour":{"utilization":%1,"resets_at":"%2"}})")
            .arg(percent)
            .arg(reset)
            .toUtf8());
}

// Claude's resets are judged by the publish passes over every tool, not by its own readings.
TEST_F(GenericProviderEnvironmentTest, ClaudeLeavesTheResetNotifierToThePublishPass)
{
    const quillmere::testing::TempHome home;
    base::Preferences preferences(home.file(QStringLiteral("preferences.json")));
    accounts::AccountPreferences accountPreferences(preferences);
    // A second diagnostics service for the notifier, posting to the same center as the fixture's,
    // so notices from either route would show up in m_notices.
    const auto diagnostics = quillmere::testing::diagnosticsPostingTo(m_notices);
    providers::ProviderResetNotifier::Environment environment;
    environment.preferences = &preferences;
    environment.accountPreferences = &accountPreferences;
    environment.diagnostics = diagnostics.get();
    environment.clock = &m_clock;
    // The environment carries plain pointers to the locals above, which are declared earlier and
    // so outlive the notifier.
    providers::ProviderResetNotifier notifier(environment);
    m_environment.preferences = &preferences;

    // The notifier is handed over here as well, which gives the checks below their point: a
    // provider that used it on its own readings would post too early.
    const std::vector<std::unique_ptr<core::ToolProvider>> providers =
        makeToolProviders(m_environment, &notifier);
    // Relies on Claude being the first provider in the list; with another one in front the cast
    // gives null and the next line stops the test.
    auto* claude = dynamic_cast<providers::claude::ClaudeUsageViewModel*>(providers.front().get());
    ASSERT_NE(claude, nullptr);
    claude->applyLimits(claudeLimits(100));
    // The first pass sees the window at 100 % and posts nothing; it gives the second pass a
    // reading to compare with.
    notifier.observeProviders({claude});
    EXPECT_TRUE(m_notices.deliveredNotifications().isEmpty());
    claude->applyLimits(claudeLimits(40));
    // The drop from 100 to 40 has been applied but no pass has run since, so a notice here would
    // have come from Claude's own reading.
    EXPECT_TRUE(m_notices.deliveredNotifications().isEmpty());
    // The second pass sees 40 after 100 and posts the single notice. Without the pass at 100 there
    // would be no used-up window to come back from.
    notifier.observeProviders({claude});
    ASSERT_EQ(m_notices.deliveredNotifications().size(), 1);
    EXPECT_EQ(m_notices.deliveredNotifications().first().title,
              QStringLiteral("Claude is available again"));
}

// Returns the first provider with this ID, or null when there is none. The vector keeps ownership,
// so the pointer must not be used after it is gone.
core::ToolProvider*
genericProviderOf(const std::vector<std::unique_ptr<core::ToolProvider>>& providers,
                  core::ToolID tool)
{
    for (const auto& provider : providers) {
        if (provider->toolID() == tool) {
            return provider.get();
        }
    }
    return nullptr;
}

struct ConsoleCase {
    const char* name;
    core::ToolID tool;
    const char* page;
};

// One row per generic tool: every card's "Open", "Get your API key" and "View plans" lead here.
const ConsoleCase kConsoleCases[] = {
    {"Devin", core::ToolID::Devin, "https://app.devin.ai/settings/plans"},
    {"Grok", core::ToolID::Grok, "https://grok.com"},
    {"GrokBot", core::ToolID::GrokBot, "https://cursor.com/dashboard/usage"},
    {"OpenRouter", core::ToolID::OpenRouter, "https://openrouter.ai/keys"},
    {"Zai", core::ToolID::Zai, "https://z.ai/manage-apikey/apikey-list"},
    {"Kimi", core::ToolID::Kimi, "https://platform.moonshot.ai/console"},
    {"Qwen", core::ToolID::Qwen, "https://modelstudio.console.alibabacloud.com"},
    {"DeepSeek", core::ToolID::DeepSeek, "https://platform.deepseek.com/usage"},
    {"Synthetic", core::ToolID::Synthetic, "https://synthetic.new"},
    {"Fireworks", core::ToolID::Fireworks, "https://app.fireworks.ai"},
    {"TypeSafe", core::ToolID::TypeSafe, "https://console.typesafe.ai/usage"},
    {"CommandCode", core::ToolID::CommandCode, "https://commandcode.ai"},
    {"Mistral", core::ToolID::Mistral, "https://console.mistral.ai/"},
    {"Hyper", core::ToolID::Hyper, "https://hyper.charm.sh"},
    {"MuseCode", core::ToolID::MuseCode, "https://developers.musecode.meta.com/products/muse-code"},
    {"Venice", core::ToolID::Venice, "https://venice.ai/settings/api"},
    {"Nous", core::ToolID::Nous, "https://portal.nousresearch.com/manage-subscription"},
    {"AnthropicAPI", core::ToolID::AnthropicAPI,
     "https://console.anthropic.com/settings/admin-keys"},
    {"OpenAIAPI", core::ToolID::OpenAIAPI,
     "https://platform.openai.com/settings/organization/admin-keys"},
};

// Builds the whole provider list anew for each row, with its own home and preferences, so one
// tool's case leaves nothing behind for the next.
class GenericConsoleTest : public GenericProviderEnvironmentTest,
                           public ::quillmere::testing::TableRow<ConsoleCase> {};

TABLE_TEST_P(GenericConsoleTest, OpeningTheDashboardOpensTheConsolePage)
{
    const ConsoleCase& c = GetParam();
    const quillmere::testing::TempHome home;
    base::Preferences preferences(home.file(QStringLiteral("preferences.json")));
    m_environment.preferences = &preferences;
    QList<QUrl> opened;
    // Collects the addresses in a list in place of opening a browser. It is set before the
    // providers are made, since they get their environment at that point.
    m_environment.openUrl = [&opened](const QUrl& url) { opened.append(url); };
    const std::vector<std::unique_ptr<core::ToolProvider>> providers =
        makeToolProviders(m_environment);
    core::ToolProvider* provider = nullptr;
    for (const auto& candidate : providers) {
        if (candidate->toolID() == c.tool) {
            provider = candidate.get();
        }
    }
    ASSERT_NE(provider, nullptr);
    provider->openDashboard();
    EXPECT_EQ(opened, QList<QUrl>{QUrl(QString::fromLatin1(c.page))});
}

INSTANTIATE_TABLE(Cases, GenericConsoleTest, kConsoleCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(GenericProviderEnvironmentTest, CursorAndGeminiReadTheirOwnFiles)
{
    // A fresh home for the providers to look in, declared before them so that it is still there
    // while they are in use.
    const quillmere::testing::TempHome home;
    base::Preferences preferences(home.file(QStringLiteral("preferences.json")));
    m_environment.preferences = &preferences;
    const std::vector<std::unique_ptr<core::ToolProvider>> providers =
        makeToolProviders(m_environment);
    const auto find = [&providers](core::ToolID tool) {
        return genericProviderOf(providers, tool);
    };
    core::ToolProvider* cursor = find(core::ToolID::Cursor);
    core::ToolProvider* gemini = find(core::ToolID::Gemini);
    ASSERT_NE(cursor, nullptr);
    ASSERT_NE(gemini, nullptr);
    EXPECT_NE(dynamic_cast<providers::gemini::GeminiUsageViewModel*>(gemini), nullptr);
    // Neither tool has left anything in the empty home yet.
    EXPECT_FALSE(cursor->isConfigured());
    // Checked before the files exist, so that the later true can only come from the writes in
    // between.
    EXPECT_FALSE(gemini->isConfigured());
    // The providers already exist when these files appear, so isConfigured has to notice them
    // without a rebuild. An empty JSON object is enough: the file counts here, not a usable login
    // in it.
    home.write(QStringLiteral(".gemini/settings.json"), "{}");
    home.write(QStringLiteral(".cursor/auth.json"), "{}");
    EXPECT_TRUE(cursor->isConfigured());
    EXPECT_TRUE(gemini->isConfigured());
}

TEST_F(GenericProviderEnvironmentTest, OpenCodeGrokAndNousReadTheirOwnFiles)
{
    const quillmere::testing::TempHome home;
    base::Preferences preferences(home.file(QStringLiteral("preferences.json")));
    m_environment.preferences = &preferences;
    // Written before the providers are made, unlike the Grok and Nous files below, so this test
    // covers a file found at the start as well as files that turn up later.
    home.write(QStringLiteral(".local/share/opencode/account.json"), "{}");
    const std::vector<std::unique_ptr<core::ToolProvider>> providers =
        makeToolProviders(m_environment);
    const auto find = [&providers](core::ToolID tool) {
        return genericProviderOf(providers, tool);
    };
    core::ToolProvider* opencode = find(core::ToolID::OpenCode);
    ASSERT_NE(opencode, nullptr);
    EXPECT_TRUE(opencode->isConfigured());
    core::ToolProvider* grok = find(core::ToolID::Grok);
    core::ToolProvider* nous = find(core::ToolID::Nous);
    ASSERT_NE(grok, nullptr);
    ASSERT_NE(nous, nullptr);
    EXPECT_FALSE(grok->isConfigured());
    EXPECT_FALSE(nous->isConfigured());
    home.write(QStringLiteral(".grok/auth.json"), "{}");
    // Nous is recognised by a file in the .hermes folder, not by one under its own name.
    home.write(QStringLiteral(".hermes/shared/nous_auth.json"), "{}");
    EXPECT_TRUE(grok->isConfigured());
    EXPECT_TRUE(nous->isConfigured());
}

TEST_F(GenericProviderEnvironmentTest, CopilotHasItsOwnViewModel)
{
    const quillmere::testing::TempHome home;
    base::Preferences preferences(home.file(QStringLiteral("preferences.json")));
    m_environment.preferences = &preferences;
    const std::vector<std::unique_ptr<core::ToolProvider>> providers =
        makeToolProviders(m_environment);
    // Counts the matches instead of stopping at the first, so a second Copilot entry, such as a
    // generic one beside its own view model, would fail the test.
    int copilots = 0;
    for (const auto& provider : providers) {
        if (provider->toolID() == core::ToolID::Copilot) {
            ++copilots;
            EXPECT_NE(dynamic_cast<providers::copilot::CopilotUsageViewModel*>(provider.get()),
                      nullptr);
            // Nothing of the GitHub command line in the empty home.
            EXPECT_FALSE(provider->isConfigured());
        }
    }
    EXPECT_EQ(copilots, 1);
}

TEST_F(GenericProviderEnvironmentTest, AntigravityHasItsOwnViewModel)
{
    const quillmere::testing::TempHome home;
    base::Preferences preferences(home.file(QStringLiteral("preferences.json")));
    m_environment.preferences = &preferences;
    const std::vector<std::unique_ptr<core::ToolProvider>> providers =
        makeToolProviders(m_environment);
    core::ToolProvider* antigravity = genericProviderOf(providers, core::ToolID::Antigravity);
    ASSERT_NE(antigravity, nullptr);
    EXPECT_NE(dynamic_cast<providers::antigravity::AntigravityUsageViewModel*>(antigravity),
              nullptr);
    // The home is still empty, so this is the state before the write below.
    EXPECT_FALSE(antigravity->isConfigured());
    // An empty file is enough, because writing it also creates the brain folder. It lies under
    // .gemini, yet here it marks Antigravity as configured.
    home.write(QStringLiteral(".gemini/antigravity-cli/brain/.keep"), "");
    EXPECT_TRUE(antigravity->isConfigured());
}

} // namespace
} // namespace quillmere::app
