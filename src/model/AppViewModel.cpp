/*
 * Owns the tool providers and decides which of them run, from the enabled tools and the accounts
 * found. The constructor picks the services, loads the stored settings and connects signals, but
 * providers first run in start(), which hands over to startProviders. Later changes come in as
 * preference changes and system broadcasts, and startOrStop decides for each provider whether it
 * runs. Reading changes from the providers and from the other Macs' accounts meet in
 * noteReadingChanged, which joins bursts into one readingsChanged signal.
 */
#include "model/AppViewModel.h"

#include "accounts/AccountDiscoveryService.h"
#include "accounts/AccountPreferences.h"
#include "accounts/AppAccount.h"
#include "agents/AgentAlerts.h"
#include "agents/ClaudeAgentActivityMonitor.h"
#include "base/Broadcasts.h"
#include "base/Clock.h"
#include "base/Logging.h"
#include "base/Observed.h"
#include "base/Preferences.h"
#include "core/ToolProvider.h"
#include "platform/SystemEventCoordinator.h"
#include "providers/codex/CodexAgentActivityMonitor.h"
#include "providers/cursor/CursorAccountStore.h"
#include "providers/cursor/CursorSignInService.h"
#include "providers/secondary/SecondaryAccountViewModel.h"
#include "providers/secondary/SecondaryCodexAccountVM.h"
#include "sync/OtherMacAccountsService.h"

#include <QByteArrayView>
#include <QLoggingCategory>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace quillmere::app {

Q_DECLARE_LOGGING_CATEGORY(lcApp)

using core::ToolID;
using core::ToolProvider;

namespace {

const QString kMockMultiAccount = QStringLiteral("QM.debug.mockMultiAccount");
const QString kCountdownWhenMaxed = QStringLiteral("QM.menuBarCountdownWhenMaxed");
const QString kShowAgentActivity = QStringLiteral("QM.claude.showAgentActivity");
// Least seconds between two refreshes that recheckProvidersNeedingSetup asks of the same tool.
constexpr double kWaitingAskSpacing = 60.0;

} // namespace

// A null service in `environment` falls back to the shared one. The services are held by
// reference, so those passed in must outlive this object. Members are initialised in the order
// they are declared, so m_preferences and m_clock must be declared before m_codexAgentActivity,
// which is built from them.
AppViewModel::AppViewModel(std::vector<std::unique_ptr<ToolProvider>> providers,
                           Environment environment, QObject* parent)
    : QObject(parent)
    , m_preferences(environment.preferences ? *environment.preferences
                                            : base::Preferences::shared())
    , m_clock(environment.clock ? *environment.clock : base::Clock::system())
    , m_otherMacs(environment.otherMacs ? *environment.otherMacs
                                        : sync::OtherMacAccountsService::shared())
    , m_tokenSync(environment.tokenSync)
    , m_codexDisplayMode(std::move(environment.codexDisplayMode))
    , m_codexRightColumn(std::move(environment.codexRightColumn))
    , m_makeExtraClaude(std::move(environment.makeExtraClaude))
    , m_makeExtraCodex(std::move(environment.makeExtraCodex))
    , m_discovery(environment.discovery ? *environment.discovery
                                        : accounts::AccountDiscoveryService::shared())
    , m_accountPreferences(environment.accountPreferences ? *environment.accountPreferences
                                                          : accounts::AccountPreferences::shared())
    , m_agentActivity(environment.agentActivity ? *environment.agentActivity
                                                : agents::ClaudeAgentActivityMonitor::shared())
    , m_startSystemEvents(environment.startSystemEvents
                              ? std::move(environment.startSystemEvents)
                              : [] { platform::SystemEventCoordinator::shared().start(); })
    , m_startWidgetPublisher(std::move(environment.startWidgetPublisher))
    , m_publishWidgets(std::move(environment.publishWidgets))
    , m_codexAgentActivity(
          new providers::codex::CodexAgentActivityMonitor(m_preferences, m_clock, this))
    , m_providers(std::move(providers))
    , m_cursorAccounts(environment.cursorAccounts ? *environment.cursorAccounts
                                                  : providers::cursor::CursorAccountStore::shared())
    , m_cursorSignIn(environment.cursorSignIn ? *environment.cursorSignIn
                                              : providers::cursor::CursorSignInService::shared())
    , m_makeExtraCursor(std::move(environment.makeExtraCursor))
{
    connect(m_codexAgentActivity,
            &providers::codex::CodexAgentActivityMonitor::workingByConfigDirChanged, this,
            &AppViewModel::agentActivityChanged);
    // Codex turns raise the same agent alerts as Claude's.
    m_codexAgentActivity->codexPhase = [](QByteArrayView tail) -> std::optional<QString> {
        // The monitor deals in raw texts, so the phase is turned into its text here; a tail
        // without a known phase gives nullopt.
        const std::optional<agents::AgentAlerts::Phase> phase =
            agents::AgentAlerts::codexPhase(tail);
        return phase ? std::optional(agents::AgentAlerts::toRaw(*phase)) : std::nullopt;
    };
    m_codexAgentActivity->postAlert = [](const QString& kind, const QString& sessionId,
                                         const QString& body) {
        using Kind = agents::AgentAlerts::Kind;
        // Maps the text back to its kind by comparing it with each kind's raw form; a text that
        // matches none posts nothing.
        for (const Kind known : {Kind::finished, Kind::permission, Kind::question}) {
            if (agents::AgentAlerts::toRaw(known) == kind) {
                agents::AgentAlerts::post(known, agents::AgentAlerts::Agent::codex, sessionId,
                                          body);
            }
        }
    };
    // Fixes the order that allProviders and configuredProviders return, whatever order the caller
    // passed. Of two providers with the same tool, the one passed first stays first and is the one
    // provider() finds.
    std::stable_sort(m_providers.begin(), m_providers.end(),
                     [](const auto& a, const auto& b) { return a->toolID() < b->toolID(); });
    for (const std::unique_ptr<ToolProvider>& provider : m_providers) {
        connect(&provider->changes(), &core::ToolProviderChanges::changed, this,
                &AppViewModel::noteReadingChanged);
    }
    m_useMockSecondaryData = m_preferences.boolValue(kMockMultiAccount).value_or(false);
    // The loaders store their results directly: no change handler runs while constructing.
    m_enabledToolIDs = loadEnabledTools();
    m_mutedToolIDs = loadMutedTools();
    m_mutedUntil = loadMuteDates();
    m_menuBarEnabledToolIDs = loadMenuBarTools();
    m_toolOrder = loadToolOrder();
    createMeterColumns();
    installCursorAccounts();
    connect(&m_agentActivity, &agents::ClaudeAgentActivityMonitor::workingByConfigDirChanged, this,
            &AppViewModel::agentActivityChanged);
    connect(&m_otherMacs, &sync::OtherMacAccountsService::accountsChanged, this,
            &AppViewModel::noteReadingChanged);
    // The demo mode follows its preference while the program runs, wherever it is changed.
    connect(&m_preferences, &base::Preferences::changed, this, [this](const QString& key) {
        if (key != kMockMultiAccount) {
            return;
        }
        const bool on = m_preferences.boolValue(kMockMultiAccount).value_or(false);
        // setUseMockSecondaryData writes this same preference. It has stored the mode by then, so
        // the change it causes ends here instead of calling it again.
        if (on != m_useMockSecondaryData) {
            setUseMockSecondaryData(on);
        }
    });
}

// Defined here because destroying the providers held in m_providers needs the complete
// ToolProvider type.
AppViewModel::~AppViewModel() = default;

// Three providers changing in one turn of the event loop give one readingsChanged: the first call
// queues it, and the others find the flag set. With `this` as the timer's context, nothing is
// emitted after destruction.
void AppViewModel::noteReadingChanged()
{
    if (m_readingsChangeQueued) {
        return;
    }
    m_readingsChangeQueued = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the signal, so a change that a listener causes queues another one instead
        // of being lost.
        m_readingsChangeQueued = false;
        Q_EMIT readingsChanged();
    });
}

// On unless the preference says otherwise.
bool AppViewModel::menuBarCountdownWhenMaxed(const base::Preferences& preferences)
{
    return preferences.boolValue(kCountdownWhenMaxed).value_or(true);
}

void AppViewModel::setSelectedToolID(ToolID tool)
{
    // assignIfChanged tells whether the value differed, so choosing the selected tool again emits
    // nothing.
    if (base::assignIfChanged(m_selectedToolID, tool)) {
        Q_EMIT selectedToolIDChanged();
    }
}

void AppViewModel::setHomeSelected(bool selected)
{
    if (base::assignIfChanged(m_isHomeSelected, selected)) {
        Q_EMIT isHomeSelectedChanged();
    }
}

void AppViewModel::setSelectedAccountID(ToolID tool, const std::optional<QString>& accountID)
{
    // value() gives an empty text for a tool with no entry, so the contains() test is needed to
    // tell "none selected" from a stored empty id.
    if (m_selectedAccountID.value(tool) == accountID.value_or(QString()) &&
        m_selectedAccountID.contains(tool) == accountID.has_value()) {
        return;
    }
    if (accountID) {
        m_selectedAccountID.insert(tool, *accountID);
    } else {
        m_selectedAccountID.remove(tool);
    }
    Q_EMIT selectedAccountIDChanged();
}

void AppViewModel::setUseMockSecondaryData(bool on)
{
    // Stored before the write, so the preference's change finds the mode already set.
    const bool differs = base::assignIfChanged(m_useMockSecondaryData, on);
    m_preferences.setBool(kMockMultiAccount, on);
    // Applied even when the mode did not change, so a repeated call with `on` refreshes the extra
    // accounts again. Switching off asks for no refresh here.
    const auto apply = [on](providers::secondary::SecondaryAccountViewModel* viewModel) {
        viewModel->setUseMockData(on);
        if (on) {
            viewModel->refresh(); // runs on by itself
        }
    };
    for (auto* viewModel : m_secondaryClaudeVMs) {
        apply(viewModel);
    }
    for (auto* viewModel : m_secondaryCodexVMs) {
        apply(viewModel);
    }
    // Emitted last, so listeners find the extra accounts' view models already switched.
    if (differs) {
        Q_EMIT useMockSecondaryDataChanged();
    }
}

// --- Start and lifecycle ---

void AppViewModel::start()
{
    // A second run would connect every broadcast again and so handle each event twice.
    if (m_started) {
        return;
    }
    m_started = true;
    Q_EMIT startedChanged();
    m_startSystemEvents();
    base::Broadcasts& broadcasts = base::Broadcasts::instance();
    // Queued: the refresh never runs inside the poster's call stack.
    connect(
        &broadcasts, &base::Broadcasts::systemDidWake, this,
        [this] { refreshAfterSystemEvent(QStringLiteral("wake")); }, Qt::QueuedConnection);
    connect(
        &broadcasts, &base::Broadcasts::networkDidBecomeAvailable, this,
        [this] { refreshAfterSystemEvent(QStringLiteral("network")); }, Qt::QueuedConnection);
    connect(&broadcasts, &base::Broadcasts::settingsDidChange, this,
            &AppViewModel::applySyncedToolSettings, Qt::QueuedConnection);
    // The agent display switch, wherever it is changed from. The agent-alert switches refresh
    // the monitors themselves, once per change.
    connect(&m_preferences, &base::Preferences::changed, this, [this](const QString& key) {
        if (key == kShowAgentActivity) {
            updateAgentActivityMonitors();
        }
    });
    // The first enabled tool in the stored order becomes the selected one; with none enabled the
    // selection stays as it was.
    const QList<ToolProvider*> enabled = orderedEnabledProviders();
    if (!enabled.isEmpty()) {
        setSelectedToolID(enabled.first()->toolID());
    }
    // Optional hook, run after the selection is set and before any provider starts.
    if (m_startWidgetPublisher) {
        m_startWidgetPublisher(*this);
    }
    startProviders();
}

void AppViewModel::publishWidgets()
{
    if (m_publishWidgets) {
        m_publishWidgets();
    }
}

void AppViewModel::startProviders()
{
    // Goes through the disabled providers too, since startOrStop calls stop() on those.
    for (const auto& provider : m_providers) {
        startOrStop(*provider);
    }
    if (m_enabledToolIDs.contains(ToolID::Claude)) {
        m_agentActivity.watch(claudeConfigDirs());
    }
    if (m_enabledToolIDs.contains(ToolID::Codex)) {
        m_codexAgentActivity->update(codexConfigDirs());
    }
    rebuildAccounts();
}

// Folders of all the Claude accounts that discovery lists, not just the primary one.
QStringList AppViewModel::claudeConfigDirs() const
{
    QStringList folders;
    for (const accounts::AppAccount& account : m_discovery.claudeAccounts()) {
        folders.append(account.configDir);
    }
    return folders;
}

void AppViewModel::updateAgentActivityMonitors()
{
    // A disabled tool's monitor is given an empty list rather than left out, so that it too hears
    // of the change. At start, by contrast, a disabled tool's monitor is not called at all.
    m_agentActivity.refreshEnabled(m_enabledToolIDs.contains(ToolID::Claude) ? claudeConfigDirs()
                                                                             : QStringList());
    m_codexAgentActivity->settingsChanged(
        m_enabledToolIDs.contains(ToolID::Codex) ? codexConfigDirs() : QStringList());
}

// Being enabled is not enough: Claude or Codex without a primary account is stopped even while
// switched on.
void AppViewModel::startOrStop(ToolProvider& provider)
{
    const ToolID tool = provider.toolID();
    if (m_enabledToolIDs.contains(tool) && hasPrimaryAccount(tool)) {
        provider.start();
    } else {
        provider.stop();
    }
}

// Discovery is asked about Claude and Codex only. For the other tools the answer is fixed, so the
// enabled switch alone decides whether they run.
bool AppViewModel::hasPrimaryAccount(ToolID tool) const
{
    switch (tool) {
    case ToolID::Claude:
        return m_discovery.hasPrimaryAccount(accounts::AccountKind::Claude);
    case ToolID::Codex:
        return m_discovery.hasPrimaryAccount(accounts::AccountKind::Codex);
    default:
        return true;
    }
}

// Decides anew after the accounts may have changed. The other tools need no second look, as
// hasPrimaryAccount is constantly true for them.
void AppViewModel::reconcilePrimaryAccountTools()
{
    for (const ToolID tool : {ToolID::Claude, ToolID::Codex}) {
        if (ToolProvider* p = provider(tool)) {
            startOrStop(*p);
        }
    }
}

void AppViewModel::refreshAfterSystemEvent(const QString& event)
{
    base::consoleLine(QStringLiteral("AppViewModel"),
                      QStringLiteral("System event '") + event +
                          QStringLiteral("': refreshing simple tools"));
    // The other tools' view models follow the same broadcasts themselves.
    for (const ToolID tool :
         {ToolID::Cursor, ToolID::Copilot, ToolID::Gemini, ToolID::Antigravity, ToolID::OpenCode}) {
        // Null when no provider was passed in for the tool.
        ToolProvider* p = provider(tool);
        if (p && m_enabledToolIDs.contains(tool) && hasPrimaryAccount(tool)) {
            p->refresh(); // runs on by itself; its outcome is the view model's own
        }
    }
}

// Refreshes the enabled providers that still need setup, spaced per tool so that frequent calls
// cost little. After a refresh at 0 s, a call at 45 s is skipped and one at 60 s goes through. A
// skipped call leaves the stored time alone, so calling often does not push the next refresh back.
void AppViewModel::recheckProvidersNeedingSetup(base::Instant now)
{
    for (const auto& p : m_providers) {
        const ToolID tool = p->toolID();
        if (!p->needsSetup() || !m_enabledToolIDs.contains(tool) || !hasPrimaryAccount(tool)) {
            continue;
        }
        const auto asked = m_lastWaitingAsk.constFind(tool);
        if (asked != m_lastWaitingAsk.constEnd() && now - *asked < kWaitingAskSpacing) {
            continue;
        }
        // Set whatever the refresh brings, so a failing one waits out the spacing too.
        m_lastWaitingAsk.insert(tool, now);
        p->refresh();
    }
}

// --- Providers ---

QList<ToolProvider*> AppViewModel::allProviders() const
{
    // The pointers are borrowed: m_providers keeps ownership, and callers must not delete them or
    // keep them beyond this object.
    QList<ToolProvider*> list;
    for (const auto& p : m_providers) {
        list.append(p.get());
    }
    return list;
}

// Null when no provider has this tool, which callers must check.
ToolProvider* AppViewModel::provider(ToolID tool) const
{
    const auto it = std::find_if(m_providers.begin(), m_providers.end(),
                                 [tool](const auto& p) { return p->toolID() == tool; });
    return it == m_providers.end() ? nullptr : it->get();
}

// Goes by isConfigured alone, so a provider whose tool is switched off can be in the list.
QList<ToolProvider*> AppViewModel::configuredProviders() const
{
    QList<ToolProvider*> list;
    for (const auto& p : m_providers) {
        if (p->isConfigured()) {
            list.append(p.get());
        }
    }
    return list;
}

// Follows m_toolOrder, so an enabled tool missing from that order is left out, as is one without a
// provider. start() takes its first selection from the head of this list.
QList<ToolProvider*> AppViewModel::orderedEnabledProviders() const
{
    QList<ToolProvider*> list;
    for (const ToolID tool : m_toolOrder) {
        if (m_enabledToolIDs.contains(tool)) {
            if (ToolProvider* p = provider(tool)) {
                list.append(p);
            }
        }
    }
    return list;
}

// Keeps disabled tools, unlike orderedEnabledProviders, and drops only those without a provider.
// m_toolOrder itself is not changed.
QList<ToolID> AppViewModel::resolvedToolOrder() const
{
    QList<ToolID> order;
    std::copy_if(m_toolOrder.begin(), m_toolOrder.end(), std::back_inserter(order),
                 [this](ToolID tool) { return provider(tool) != nullptr; });
    return order;
}

} // namespace quillmere::app
