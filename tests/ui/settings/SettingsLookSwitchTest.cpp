#include "OfflineClaude.h"
#include "ProviderPaneFixture.h"
#include "core/ProviderUsageSnapshot.h"
#include "model/SettingsKeys.h"
#include "providers/claude/ClaudeUsageViewModel.h"
#include "providers/claude/pool/UsagePoolSummary.h"
#include "providers/codex/CodexKeychainService.h"
#include "providers/codex/CodexUsageViewModel.h"
#include "providers/codex/CodexUsageViewModelFixture.h"
#include "providers/cursor/CursorAccountStore.h"
#include "providers/keys/APIKeyStore.h"
#include "providers/typesafe/TypeSafeSessionAccount.h"
#include "support/Looks.h"
#include "support/TableTest.h"
#include "support/TestPaths.h"
#include "system/MemorySecretStore.h"
#include "ui/settings/SettingsPane.h"
#include "ui/settings/accounts/UsagePoolPane.h"

#include <QApplication>
#include <QCoroTask>
#include <QImage>
#include <QPalette>
#include <QScrollArea>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace quillmere::ui::settings {
namespace {

using core::ToolID;
using quillmere::testing::lookPalette;

// How the pane comes to be drawn in a look other than the one it was built in.
enum class Flow {
    SwitchedToDark,  // open in the light look on a light desktop, then Dark chosen
    SwitchedToLight, // open in the dark look on a dark desktop, then Light chosen
    OpenedDark,      // Dark chosen on a light desktop, then the pane opened
    OpenedLight,     // Light chosen on a dark desktop, then the pane opened
};

// What a pane shows beyond the fixture's accounts, key and sign-in.
enum class State {
    Plain,
    KeyFromEnvironment, // Kimi's key from its environment variable, none saved
    ManualProxy,        // the manual proxy's fields, not filled in
    PoolWithReadings,   // three subscriptions with readings, one left out of the pool
};

struct LookSwitchCase {
    std::string name;
    SettingsPane pane;
    State state;
    Flow flow;
};

struct NamedPane {
    const char* name;
    SettingsPane pane;
    State state = State::Plain;
};

const NamedPane kPanes[] = {
    {"General", SettingsPane::of(SettingsPane::Kind::General)},
    {"Pacing", SettingsPane::of(SettingsPane::Kind::Pacing)},
    {"Order", SettingsPane::of(SettingsPane::Kind::ProvidersOrder)},
    {"Claude", SettingsPane::provider(ToolID::Claude)},
    {"Codex", SettingsPane::provider(ToolID::Codex)},
    {"Cursor", SettingsPane::provider(ToolID::Cursor)},
    {"Kimi", SettingsPane::provider(ToolID::Kimi)},
    {"KimiKeyFromEnvironment", SettingsPane::provider(ToolID::Kimi), State::KeyFromEnvironment},
    {"TypeSafe", SettingsPane::provider(ToolID::TypeSafe)},
    {"MultiAccount", SettingsPane::of(SettingsPane::Kind::MultiAccount)},
    {"UsagePool", SettingsPane::of(SettingsPane::Kind::UsagePool)},
    {"UsagePoolWithReadings", SettingsPane::of(SettingsPane::Kind::UsagePool),
     State::PoolWithReadings},
    {"Activity", SettingsPane::of(SettingsPane::Kind::Community)},
    {"Account", SettingsPane::of(SettingsPane::Kind::Account)},
    {"Network", SettingsPane::of(SettingsPane::Kind::Network)},
    {"NetworkManualProxy", SettingsPane::of(SettingsPane::Kind::Network), State::ManualProxy},
    {"Agents", SettingsPane::of(SettingsPane::Kind::Agents)},
    {"Updates", SettingsPane::of(SettingsPane::Kind::Updates)},
    {"About", SettingsPane::of(SettingsPane::Kind::About)},
    {"Notifications", SettingsPane::of(SettingsPane::Kind::Notifications)},
};

std::vector<LookSwitchCase> lookSwitchCases()
{
    const std::pair<Flow, const char*> flows[] = {
        {Flow::SwitchedToDark, "SwitchedToDark"},
        {Flow::SwitchedToLight, "SwitchedToLight"},
        {Flow::OpenedDark, "OpenedDarkOnALightDesktop"},
        {Flow::OpenedLight, "OpenedLightOnADarkDesktop"},
    };
    std::vector<LookSwitchCase> cases;
    for (const NamedPane& pane : kPanes) {
        for (const auto& [flow, flowName] : flows) {
            cases.push_back({std::string(pane.name) + flowName, pane.pane, pane.state, flow});
        }
    }
    return cases;
}

const std::vector<LookSwitchCase> kLookSwitchCases = lookSwitchCases();

// A pane on screen while the user switches the window between light and dark, or one opened in
// a look the desktop does not have, draws as the same pane built where everything has that
// look: every colour it took from the palette follows the window's. Claude, Codex and Cursor
// are their real view models, Kimi and TypeSafe generic ones with a key and an account.
class SettingsLookSwitchTest : public testing::ProviderPaneFixture,
                               public ::quillmere::testing::TableRow<LookSwitchCase> {
protected:
    SettingsLookSwitchTest()
    {
        core::ProviderUsageSnapshot snapshot;
        snapshot.meters = {testing::paneMeter(QStringLiteral("weekly"), QStringLiteral("Weekly"))};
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

    ~SettingsLookSwitchTest() override
    {
        closeWindow();
        QApplication::setPalette(m_savedPalette);
    }

    // Codex without its program or the network, its expiry notices kept to this test.
    providers::codex::CodexUsageViewModel::Environment codexEnvironment()
    {
        providers::codex::CodexUsageViewModel::Environment environment =
            providers::codex::offlineCodexEnvironment(m_clock, m_preferences, m_codexKeychain,
                                                      m_home.path());
        environment.expiryNotifier = &m_extraCodexNotifier;
        environment.deliver = [](const core::ProviderNotice&, std::function<void(bool)>) {};
        return environment;
    }

    void populate()
    {
        writeAccountFolders();
        if (GetParam().state == State::KeyFromEnvironment) {
            m_kimiKey.emplace("MOONSHOT_API_KEY", QByteArray("sk-env"));
        } else {
            m_kimiKey.emplace("MOONSHOT_API_KEY", std::nullopt);
            ASSERT_TRUE(QCoro::waitFor(providers::keys::APIKeyStore::save(
                QStringLiteral("sk-kimi-1"), QStringLiteral("kimi"))));
        }
        if (GetParam().state == State::ManualProxy) {
            SettingsKeys::proxyMode.write(m_preferences, QStringLiteral("manual"));
        }
        ASSERT_TRUE(QCoro::waitFor(providers::typesafe::TypeSafeSessionAccount::upsert(
            m_preferences, QStringLiteral("user-1"), QStringLiteral("Account 1"),
            QStringLiteral("session=1"), m_clock.now())));
        model().setEnabledToolIDs(
            {ToolID::Claude, ToolID::Codex, ToolID::Cursor, ToolID::Kimi, ToolID::TypeSafe});
        model().rebuildAccounts();
        fetch(ToolID::Kimi);
        fetch(ToolID::TypeSafe);
    }

    void chooseLook(bool dark)
    {
        m_preferences.setInteger(QStringLiteral("QM.appearanceMode"), dark ? 2 : 1);
        settle();
    }

    // The settings window on a desktop of the `desktop` look, with the look `chosen` chosen,
    // showing the row's pane.
    void openWindow(bool desktop, bool chosen)
    {
        QApplication::setPalette(lookPalette(desktop));
        chooseLook(chosen);
        m_window = std::make_unique<QWidget>();
        m_window->setAutoFillBackground(true);
        m_window->setFixedSize(SettingsWindowController::kWidth, SettingsWindowController::kHeight);
        view().setParent(m_window.get());
        view().setGeometry(m_window->rect());
        m_window->show();
        settle();
        view().setSelectedPane(GetParam().pane);
        settle();
        if (GetParam().state == State::PoolWithReadings) {
            showPoolReadings();
        }
    }

    // Subscriptions a, b and c with readings, a left out; the pane is drawn again with them.
    void showPoolReadings()
    {
        auto* pool = view().findChild<UsagePoolPane*>();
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

    void closeWindow()
    {
        if (m_view) {
            m_view->setParent(nullptr); // the fixture owns the view
            m_view.reset();
        }
        m_window.reset();
        settle();
    }

    // The pane's whole content as if the window were tall; the window when it does not scroll.
    QWidget& wholePane()
    {
        QScrollArea* scroll = view().paneScroll();
        if (!scroll) {
            return *m_window;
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
            QStringLiteral("settings-look-%1%2.png")
                .arg(QString::fromStdString(GetParam().name), what))));
    }

    const QPalette m_savedPalette = QApplication::palette();
    providers::cursor::CursorAccountStore m_cursorStore{m_preferences};
    testing::OfflineClaude m_offlineClaude{m_clock, m_preferences, m_home.path(), m_desktop};
    system::MemorySecretStore m_codexSecrets{m_clock};
    providers::codex::CodexKeychainService m_codexKeychain{
        m_codexSecrets, m_home.file(QStringLiteral("codex-legacy.json"))};
    std::optional<testing::PaneEnvironmentVariable> m_kimiKey;
    std::unique_ptr<QWidget> m_window;
};

TABLE_TEST_P(SettingsLookSwitchTest, DrawsAsIfBuiltInTheNewLook)
{
    const LookSwitchCase& row = GetParam();
    const bool dark = row.flow == Flow::SwitchedToDark || row.flow == Flow::OpenedDark;
    const bool switched = row.flow == Flow::SwitchedToDark || row.flow == Flow::SwitchedToLight;
    populate();
    // The reference: the desktop and the window both in the end look, so nothing on screen can
    // have been built in the other.
    openWindow(dark, dark);
    const QImage expectedWindow = m_window->grab().toImage();
    const QImage expectedPane = wholePane().grab().toImage();
    closeWindow();

    openWindow(!dark, switched ? !dark : dark);
    if (switched) {
        chooseLook(dark);
    }
    const QImage drawnWindow = m_window->grab().toImage();
    QWidget& pane = wholePane();
    const QImage drawnPane = pane.grab().toImage();
    save(drawnWindow, QString());
    save(drawnPane, QStringLiteral("-whole"));
    ASSERT_EQ(drawnWindow.size(), expectedWindow.size());
    ASSERT_EQ(drawnPane.size(), expectedPane.size());
    std::set<std::string> wrong =
        quillmere::testing::differingWidgets(*m_window, drawnWindow, expectedWindow);
    wrong.merge(quillmere::testing::differingWidgets(pane, drawnPane, expectedPane));
    if (!wrong.empty()) {
        save(expectedPane, QStringLiteral("-whole-expected"));
        save(quillmere::testing::markDifferences(drawnPane, expectedPane),
             QStringLiteral("-whole-differences"));
    }
    std::string list;
    for (const std::string& entry : wrong) {
        list += "\n  " + entry;
    }
    EXPECT_TRUE(wrong.empty()) << "drawn in the other look:" << list;
}

INSTANTIATE_TABLE(Cases, SettingsLookSwitchTest, kLookSwitchCases,
                  [](const auto& testCase) { return testCase.param.name; });

} // namespace
} // namespace quillmere::ui::settings
