#include "LookSwitchWindows.h"
#include "core/ProviderUsageSnapshot.h"
#include "core/ToolID.h"
#include "core/UsageCacheFiles.h"
#include "model/SettingsKeys.h"
#include "providers/claude/ClaudeUsageViewModel.h"
#include "providers/claude/limits/UsageLimits.h"
#include "providers/claude/pool/UsagePoolSummary.h"
#include "providers/codex/CodexKeychainService.h"
#include "providers/codex/CodexUsageViewModel.h"
#include "providers/codex/CodexUsageViewModelFixture.h"
#include "providers/cursor/CursorAccountStore.h"
#include "providers/cursor/CursorUsageSummary.h"
#include "providers/cursor/CursorUsageViewModel.h"
#include "providers/keys/APIKeyStore.h"
#include "providers/typesafe/TypeSafeSessionAccount.h"
#include "settings/OfflineClaude.h"
#include "settings/ProviderPaneFixture.h"
#include "support/Looks.h"
#include "support/TableTest.h"
#include "support/TestPaths.h"
#include "system/MemorySecretStore.h"
#include "ui/kit/WindowAppearanceApplier.h"
#include "ui/popover/PopoverWindow.h"
#include "ui/settings/SettingsPane.h"
#include "ui/settings/accounts/UsagePoolPane.h"

#include <QApplication>
#include <QCoroTask>
#include <QImage>
#include <QPalette>
#include <QPointer>
#include <QRect>
#include <QScrollArea>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace quillmere::ui {
namespace {

using core::ToolID;
using quillmere::testing::lookPalette;
using settings::SettingsPane;

// How a view comes to be drawn in a look other than the one it was built in.
enum class Flow {
    SwitchedToDark,  // open in the light look on a light desktop, then Dark chosen
    SwitchedToLight, // open in the dark look on a dark desktop, then Light chosen
    OpenedDark,      // Dark chosen on a light desktop, then the view opened
    OpenedLight,     // Light chosen on a dark desktop, then the view opened
    DesktopToDark,   // the desktop's look followed, and the desktop turned dark
    DesktopToLight,  // the desktop's look followed, and the desktop turned light
};

// What a view shows beyond the fixture's accounts, readings, key and sign-in.
enum class State {
    Plain,
    KeyFromEnvironment, // Kimi's key from its environment variable, none saved
    ManualProxy,        // the manual proxy's fields, not filled in
    PoolWithReadings,   // three subscriptions with readings, one left out of the pool
    WithoutTray,        // no tray on the desktop: the pinned window's footer and note
};

// A window, with the settings pane it shows or the popover's, pinned window's or island's tab
// (none: the overview).
struct Place {
    const char* name;
    LookWindow window;
    std::optional<SettingsPane> pane;
    std::optional<ToolID> tab;
    State state = State::Plain;
};

struct LookSwitchCase {
    std::string name;
    Place place;
    Flow flow;
};

Place pane(const char* name, SettingsPane shown, State state = State::Plain)
{
    return {name, LookWindow::Settings, shown, std::nullopt, state};
}

Place paneOf(const char* name, SettingsPane::Kind kind, State state = State::Plain)
{
    return pane(name, SettingsPane::of(kind), state);
}

Place tabOf(const char* name, LookWindow window, std::optional<ToolID> tab,
            State state = State::Plain)
{
    return {name, window, std::nullopt, tab, state};
}

Place popoverTab(const char* name, std::optional<ToolID> tab)
{
    return tabOf(name, LookWindow::Popover, tab);
}

Place window(const char* name, LookWindow shown)
{
    return tabOf(name, shown, std::nullopt);
}

const Place kPlaces[] = {
    paneOf("General", SettingsPane::Kind::General),
    paneOf("Pacing", SettingsPane::Kind::Pacing),
    paneOf("Order", SettingsPane::Kind::ProvidersOrder),
    pane("Claude", SettingsPane::provider(ToolID::Claude)),
    pane("Codex", SettingsPane::provider(ToolID::Codex)),
    pane("Cursor", SettingsPane::provider(ToolID::Cursor)),
    pane("Kimi", SettingsPane::provider(ToolID::Kimi)),
    pane("KimiKeyFromEnvironment", SettingsPane::provider(ToolID::Kimi), State::KeyFromEnvironment),
    pane("TypeSafe", SettingsPane::provider(ToolID::TypeSafe)),
    paneOf("MultiAccount", SettingsPane::Kind::MultiAccount),
    paneOf("UsagePool", SettingsPane::Kind::UsagePool),
    paneOf("UsagePoolWithReadings", SettingsPane::Kind::UsagePool, State::PoolWithReadings),
    paneOf("Activity", SettingsPane::Kind::Community),
    paneOf("Account", SettingsPane::Kind::Account),
    paneOf("Network", SettingsPane::Kind::Network),
    paneOf("NetworkManualProxy", SettingsPane::Kind::Network, State::ManualProxy),
    paneOf("Agents", SettingsPane::Kind::Agents),
    paneOf("Updates", SettingsPane::Kind::Updates),
    paneOf("About", SettingsPane::Kind::About),
    paneOf("Notifications", SettingsPane::Kind::Notifications),
    popoverTab("PopoverOverview", std::nullopt),
    popoverTab("PopoverClaude", ToolID::Claude),
    popoverTab("PopoverCodex", ToolID::Codex),
    popoverTab("PopoverCursor", ToolID::Cursor),
    popoverTab("PopoverKimi", ToolID::Kimi),
    popoverTab("PopoverTypeSafe", ToolID::TypeSafe),
    tabOf("PinnedOverview", LookWindow::Pinned, std::nullopt),
    tabOf("PinnedCodex", LookWindow::Pinned, ToolID::Codex),
    tabOf("PinnedKimi", LookWindow::Pinned, ToolID::Kimi),
    tabOf("PinnedTypeSafe", LookWindow::Pinned, ToolID::TypeSafe),
    tabOf("PinnedWithoutTray", LookWindow::Pinned, ToolID::Codex, State::WithoutTray),
    tabOf("IslandOverview", LookWindow::Island, std::nullopt),
    tabOf("IslandClaude", LookWindow::Island, ToolID::Claude),
    window("ActivityWindow", LookWindow::Activity),
    window("ActivityYearInReview", LookWindow::YearInReview),
    window("ActivityShareSheet", LookWindow::ShareSheet),
    window("OnboardingWelcome", LookWindow::OnboardingWelcome),
    window("OnboardingTools", LookWindow::OnboardingTools),
    window("OnboardingReview", LookWindow::OnboardingReview),
    window("OnboardingNotifications", LookWindow::OnboardingNotifications),
    window("OnboardingDone", LookWindow::OnboardingDone),
    window("NotificationPermission", LookWindow::NotificationPermission),
    window("WhatsNew", LookWindow::WhatsNew),
};

std::vector<LookSwitchCase> lookSwitchCases()
{
    const std::pair<Flow, const char*> flows[] = {
        {Flow::SwitchedToDark, "SwitchedToDark"},
        {Flow::SwitchedToLight, "SwitchedToLight"},
        {Flow::OpenedDark, "OpenedDarkOnALightDesktop"},
        {Flow::OpenedLight, "OpenedLightOnADarkDesktop"},
        {Flow::DesktopToDark, "FollowingTheDesktopToDark"},
        {Flow::DesktopToLight, "FollowingTheDesktopToLight"},
    };
    std::vector<LookSwitchCase> cases;
    for (const Place& place : kPlaces) {
        for (const auto& [flow, flowName] : flows) {
            cases.push_back({std::string(place.name) + flowName, place, flow});
        }
    }
    return cases;
}

const std::vector<LookSwitchCase> kLookSwitchCases = lookSwitchCases();

// A settings pane, the popover, the pinned window, the island, the Activity window or an
// onboarding window on screen while the user switches between light and dark, or one opened in
// a look the desktop does not have, draws as the same view built where everything has that look:
// every colour it took from the palette follows its window's, and the island and the onboarding
// stay dark. Claude, Codex and Cursor are their real view models with readings, Kimi and TypeSafe
// generic ones with a key and an account.
class LookSwitchTest : public settings::testing::ProviderPaneFixture,
                       public ::quillmere::testing::TableRow<LookSwitchCase> {
protected:
    LookSwitchTest()
    {
        core::ProviderUsageSnapshot snapshot;
        snapshot.meters = {
            settings::testing::paneMeter(QStringLiteral("weekly"), QStringLiteral("Weekly"))};
        realTool(ToolID::Kimi, {snapshot, core::ProviderConnectionState::ok(), false});
        realTool(ToolID::TypeSafe, {snapshot, core::ProviderConnectionState::ok(), false});
        const auto generic = m_makeProvider;
        useCursorViewModel(m_cursorStore);
        const auto cursor = m_makeProvider;
        m_makeProvider = [this, generic,
                          cursor](ToolID tool) -> std::unique_ptr<core::ToolProvider> {
            switch (tool) {
            case ToolID::Claude:
                return std::make_unique<providers::claude::ClaudeUsageViewModel>(
                    m_offlineClaude.environment(true));
            case ToolID::Codex:
                return std::make_unique<providers::codex::CodexUsageViewModel>(codexEnvironment());
            case ToolID::Cursor:
                return cursor(tool);
            default:
                return generic(tool);
            }
        };
    }

    ~LookSwitchTest() override
    {
        close();
        QApplication::setPalette(m_savedPalette);
    }

    // Codex without its program, its web reads answering the week at 30 %, its expiry notices
    // kept to this test.
    providers::codex::CodexUsageViewModel::Environment codexEnvironment()
    {
        namespace codex = providers::codex;
        codex::CodexUsageViewModel::Environment environment =
            codex::offlineCodexEnvironment(m_clock, m_preferences, m_codexKeychain, m_home.path());
        environment.webUsage =
            [this](codex::CodexWebCredentials sent) -> QCoro::Task<codex::WebResult> {
            codex::CodexRateLimits limits;
            limits.secondary.rawUsedPercent = 30;
            limits.secondary.windowMinutes = 10080;
            limits.secondary.resetsAt = m_clock.now() + 4 * 86400.0;
            co_return codex::codexVMWebOk(limits, sent);
        };
        environment.expiryNotifier = &m_extraCodexNotifier;
        environment.deliver = [](const core::ProviderNotice&, std::function<void(bool)>) {};
        return environment;
    }

    void populate()
    {
        writeAccountFolders();
        if (GetParam().place.state == State::KeyFromEnvironment) {
            m_kimiKey.emplace("MOONSHOT_API_KEY", QByteArray("sk-env"));
        } else {
            m_kimiKey.emplace("MOONSHOT_API_KEY", std::nullopt);
            ASSERT_TRUE(QCoro::waitFor(providers::keys::APIKeyStore::save(
                QStringLiteral("sk-kimi-1"), QStringLiteral("kimi"))));
        }
        if (GetParam().place.state == State::ManualProxy) {
            settings::SettingsKeys::proxyMode.write(m_preferences, QStringLiteral("manual"));
        }
        ASSERT_TRUE(QCoro::waitFor(providers::typesafe::TypeSafeSessionAccount::upsert(
            m_preferences, QStringLiteral("user-1"), QStringLiteral("Account 1"),
            QStringLiteral("session=1"), m_clock.now())));
        model().setEnabledToolIDs(
            {ToolID::Claude, ToolID::Codex, ToolID::Cursor, ToolID::Kimi, ToolID::TypeSafe});
        model().rebuildAccounts();
        fetch(ToolID::Kimi);
        fetch(ToolID::TypeSafe);
        readTools();
        const LookWindow shown = GetParam().place.window;
        if (shown == LookWindow::Activity || shown == LookWindow::YearInReview ||
            shown == LookWindow::ShareSheet) {
            windows().storeActivity();
        }
    }

    // Claude's session at 42 % and week at 30 %, Codex's week at 30 %, Cursor's plan a quarter
    // spent.
    void readTools()
    {
        auto* claude = dynamic_cast<providers::claude::ClaudeUsageViewModel*>(
            model().provider(ToolID::Claude));
        ASSERT_NE(claude, nullptr);
        claude->setUsageLimits(providers::claude::UsageLimits::decode(
            QByteArray(R"({"five_hour":{"utilization":42,"resets_at":"2026-06-15T20:07:00Z"},
                           "seven_day":{"utilization":30,"resets_at":"2026-06-19T17:07:00Z"}})")));
        auto* codex =
            dynamic_cast<providers::codex::CodexUsageViewModel*>(model().provider(ToolID::Codex));
        ASSERT_NE(codex, nullptr);
        providers::codex::CodexWebCredentials credentials;
        credentials.accessToken = providers::codex::codexVMToken(QStringLiteral("acct-1"));
        credentials.refreshToken = QStringLiteral("refresh-1");
        ASSERT_TRUE(QCoro::waitFor(m_codexKeychain.saveCredentials(credentials)));
        QCoro::waitFor(codex->fetchWebRateLimits());
        providers::cursor::CursorUsageSummary cursor;
        cursor.planUsage.totalSpend = 500;
        cursor.planUsage.limit = 2000;
        cursor.planUsage.remaining = 1500;
        core::cache::writeCacheFile(*cursor.toJson(), QStringLiteral("cursor-usage"));
        model().cursorVM()->loadCaches();
        settle();
    }

    // Light or dark; none: the desktop's.
    void chooseLook(std::optional<bool> dark)
    {
        m_preferences.setInteger(QStringLiteral("QM.appearanceMode"), dark ? (*dark ? 2 : 1) : 0);
        settleLayouts();
    }

    void turnDesktop(bool dark)
    {
        QApplication::setPalette(lookPalette(dark));
        settleLayouts();
    }

    // Lets the queued work run out: a rebuild for a new look, the layouts it asks for, and the
    // popover's fit to them, each a turn of the event loop after the last.
    static void settleLayouts()
    {
        for (int round = 0; round < 4; ++round) {
            settle();
        }
    }

    // The row's view on a desktop of the `desktop` look, with the look `chosen` chosen.
    void open(bool desktop, std::optional<bool> chosen)
    {
        QApplication::setPalette(lookPalette(desktop));
        chooseLook(chosen);
        switch (GetParam().place.window) {
        case LookWindow::Settings:
            openSettings();
            break;
        case LookWindow::Popover:
            openPopover();
            break;
        default:
            keepWindowsInTheChosenLook();
            m_shown = windows().open(GetParam().place.window, GetParam().place.tab,
                                     GetParam().place.state == State::WithoutTray);
            break;
        }
    }

    void openSettings()
    {
        m_window = std::make_unique<QWidget>();
        m_window->setAutoFillBackground(true);
        m_window->setFixedSize(settings::SettingsWindowController::kWidth,
                               settings::SettingsWindowController::kHeight);
        view().setParent(m_window.get());
        view().setGeometry(m_window->rect());
        m_window->show();
        m_shown = m_window.get();
        settle();
        view().setSelectedPane(GetParam().place.pane);
        settle();
        if (GetParam().place.state == State::PoolWithReadings) {
            showPoolReadings();
        }
    }

    // Every window kept in the chosen look as the program keeps them.
    void keepWindowsInTheChosenLook()
    {
        if (!m_binding) {
            m_binding.emplace(m_preferences);
        }
    }

    LookSwitchWindows& windows()
    {
        if (!m_windows) {
            m_windows.emplace(model(), m_preferences, m_clock, m_desktop, &settle);
        }
        return *m_windows;
    }

    // The popover as the tray opens it.
    void openPopover()
    {
        keepWindowsInTheChosenLook();
        chooseTab(model(), GetParam().place.tab);
        auto shown =
            std::make_unique<popover::PopoverWindow>(model(), m_updater, m_preferences, m_clock);
        shown->showAt(QRect(100, 0, 22, 22));
        m_window = std::move(shown);
        m_shown = m_window.get();
        settleLayouts();
    }

    // Subscriptions a, b and c with readings, a left out; the pane is drawn again with them.
    void showPoolReadings()
    {
        auto* pool = view().findChild<settings::UsagePoolPane*>();
        ASSERT_NE(pool, nullptr);
        const auto offered = [](const char* id, double used) {
            providers::claude::UsagePoolAccountInput input;
            input.id = QString::fromUtf8(id);
            input.title = QString::fromUtf8(id);
            input.providerName = QStringLiteral("Claude");
            input.isConnected = true;
            input.windows = {
                {QStringLiteral("Weekly"), QStringLiteral("Weekly"), used, 50.0, 3600.0}};
            return input;
        };
        const QList<providers::claude::UsagePoolAccountInput> inputs{
            offered("a", 20), offered("b", 40), offered("c", 70)};
        m_accountPreferences.setUsagePoolMember(
            QStringLiteral("a"), false,
            {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
        pool->inputs = [inputs](base::Instant) { return inputs; };
        pool->now = [] { return base::Instant{1'800'000'000.0}; };
        pool->rebuild();
        settle();
    }

    void close()
    {
        if (m_view) {
            m_view->setParent(nullptr); // the fixture owns the view
            m_view.reset();
        }
        m_window.reset();
        if (m_windows) {
            m_windows->close();
        }
        m_shown = nullptr;
        settle();
    }

    // The view's whole content as if its window were tall: the settings pane's or another
    // window's scrolled content, the popover's or the island's tab.
    QWidget& wholeContent()
    {
        const LookWindow shown = GetParam().place.window;
        if (shown == LookWindow::Popover || shown == LookWindow::Island) {
            QWidget* tab = nullptr;
            for (QWidget* body : m_shown->findChildren<QWidget*>(QStringLiteral("tabContent"))) {
                tab = body->isVisible() ? body : tab;
            }
            return tab ? *tab : *m_shown;
        }
        QScrollArea* scroll = shown == LookWindow::Settings ? view().paneScroll()
                                                            : m_shown->findChild<QScrollArea*>();
        if (!scroll) {
            return *m_shown;
        }
        QWidget* content = scroll->widget();
        const int width = scroll->viewport()->width();
        const int height = content->heightForWidth(width) > 0 ? content->heightForWidth(width)
                                                              : content->sizeHint().height();
        content->resize(width, height);
        settle();
        return *content;
    }

    void save(const QImage& image, const QString& what)
    {
        EXPECT_TRUE(image.save(quillmere::testing::renderFile(
            QStringLiteral("look-%1%2.png").arg(QString::fromStdString(GetParam().name), what))));
    }

    const QPalette m_savedPalette = QApplication::palette();
    providers::cursor::CursorAccountStore m_cursorStore{m_preferences};
    settings::testing::OfflineClaude m_offlineClaude{m_clock, m_preferences, m_home.path(),
                                                     m_desktop};
    system::MemorySecretStore m_codexSecrets{m_clock};
    providers::codex::CodexKeychainService m_codexKeychain{
        m_codexSecrets, m_home.file(QStringLiteral("codex-legacy.json"))};
    std::optional<settings::testing::PaneEnvironmentVariable> m_kimiKey;
    std::optional<app::WindowAppearanceBinding> m_binding;
    std::unique_ptr<QWidget> m_window;          // the settings window or the popover
    std::optional<LookSwitchWindows> m_windows; // made with the model
    QPointer<QWidget> m_shown;                  // the window the row draws
};

TABLE_TEST_P(LookSwitchTest, DrawsAsIfBuiltInTheNewLook)
{
    const LookSwitchCase& row = GetParam();
    const bool dark = row.flow == Flow::SwitchedToDark || row.flow == Flow::OpenedDark ||
                      row.flow == Flow::DesktopToDark;
    populate();
    const bool followsDesktop = row.flow == Flow::DesktopToDark || row.flow == Flow::DesktopToLight;
    // The reference: the desktop and the window both in the end look, so nothing on screen can
    // have been built in the other; the same choice made, which the General pane shows.
    open(dark, followsDesktop ? std::nullopt : std::optional(dark));
    ASSERT_NE(m_shown, nullptr);
    const QImage expectedWindow = m_shown->grab().toImage();
    const QImage expectedWhole = wholeContent().grab().toImage();
    close();

    switch (row.flow) {
    case Flow::SwitchedToDark:
    case Flow::SwitchedToLight:
        open(!dark, !dark);
        chooseLook(dark);
        break;
    case Flow::OpenedDark:
    case Flow::OpenedLight:
        open(!dark, dark);
        break;
    case Flow::DesktopToDark:
    case Flow::DesktopToLight:
        open(!dark, std::nullopt);
        turnDesktop(dark);
        break;
    }
    ASSERT_NE(m_shown, nullptr);
    const QImage drawnWindow = m_shown->grab().toImage();
    QWidget& whole = wholeContent();
    const QImage drawnWhole = whole.grab().toImage();
    const bool sameSizes =
        drawnWindow.size() == expectedWindow.size() && drawnWhole.size() == expectedWhole.size();
    std::set<std::string> wrong;
    if (sameSizes) {
        wrong = quillmere::testing::differingWidgets(*m_shown, drawnWindow, expectedWindow);
        wrong.merge(quillmere::testing::differingWidgets(whole, drawnWhole, expectedWhole));
    }
    // The switches while the view is on screen are drawn to be looked at; any row that fails is.
    const bool failed = !sameSizes || !wrong.empty();
    if (failed || row.flow == Flow::SwitchedToDark || row.flow == Flow::SwitchedToLight) {
        save(drawnWindow, QString());
        save(drawnWhole, QStringLiteral("-whole"));
    }
    if (failed) {
        save(expectedWindow, QStringLiteral("-expected"));
        save(quillmere::testing::markDifferences(drawnWindow, expectedWindow),
             QStringLiteral("-differences"));
        save(expectedWhole, QStringLiteral("-whole-expected"));
        save(quillmere::testing::markDifferences(drawnWhole, expectedWhole),
             QStringLiteral("-whole-differences"));
    }
    ASSERT_EQ(drawnWindow.size(), expectedWindow.size());
    ASSERT_EQ(drawnWhole.size(), expectedWhole.size());
    std::string list;
    for (const std::string& entry : wrong) {
        list += "\n  " + entry;
    }
    EXPECT_TRUE(wrong.empty()) << "drawn in the other look:" << list;
}

INSTANTIATE_TABLE(Cases, LookSwitchTest, kLookSwitchCases,
                  [](const auto& testCase) { return testCase.param.name; });

} // namespace
} // namespace quillmere::ui
