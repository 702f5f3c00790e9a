/*
 * Holds the tool providers and the user's choices about them: which tools are enabled, which show
 * in the menu bar, and in what order. The constructor loads those choices from the preferences;
 * start() then connects the system broadcasts, the publisher and the token exporter, and starts
 * the providers last. A change of the enabled set is stored at once but starts or stops providers
 * only after start(). Settings that arrive by sync are given the same setters as changes made in
 * the app, so both take the same path.
 */
#include "app/AppViewModel.h"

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
#include "core/MenuBarColumnState.h"
#include "core/SyncedSettings.h"
#include "core/ToolProvider.h"
#include "platform/SystemEventCoordinator.h"
#include "providers/claude/ClaudeUsageViewModel.h"
#include "providers/codex/CodexAgentActivityMonitor.h"
#include "providers/codex/CodexUsageViewModel.h"
#include "providers/cursor/CursorAccountStore.h"
#include "providers/cursor/CursorSignInService.h"
#include "providers/secondary/SecondaryAccountViewModel.h"
#include "providers/secondary/SecondaryCodexAccountVM.h"
#include "sync/DirectFetchExporter.h"
#include "sync/OtherMacAccountsService.h"
#include "widgets/publisher/WidgetSnapshotPublisher.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <utility>

namespace quillmere::app {

Q_DECLARE_LOGGING_CATEGORY(lcApp)
Q_LOGGING_CATEGORY(lcMenuBarVisibility, "quillmere.app.MenuBarVisibility")

using core::ToolID;
using core::ToolProvider;

namespace {

const QString kEnabledTools = QStringLiteral("QM.enabledTools");
// The tools this preference store has already met. loadEnabledTools() compares it with the
// supported tools to switch a new tool on once, without bringing back one the user switched off.
const QString kIntroducedTools = QStringLiteral("QM.introducedTools");
const QString kMenuBarEnabledTools = QStringLiteral("QM.menuBarEnabledTools");
const QString kMutedTools = QStringLiteral("QM.menuBar.mutedUntilReset");
const QString kMuteDates = QStringLiteral("QM.menuBar.mutedUntilResetDates");
const QString kToolOrder = QStringLiteral("QM.toolOrder");
const QString kMockMultiAccount = QStringLiteral("QM.debug.mockMultiAccount");
const QString kCountdownWhenMaxed = QStringLiteral("QM.menuBarCountdownWhenMaxed");
const QString kShowAgentActivity = QStringLiteral("QM.claude.showAgentActivity");
const QString kClaudeAgentAlerts = QStringLiteral("QM.claude.agentAlerts");
// The least gap between two refreshes of one waiting provider in recheckProvidersNeedingSetup().
constexpr double kWaitingAskSpacing = 60.0;

// The tools a stored list names; nullopt unless it is an array of strings only.
std::optional<QList<ToolID>> toolList(const std::optional<QJsonArray>& array)
{
    if (!array) {
        return std::nullopt;
    }
    QList<ToolID> tools;
    for (const QJsonValue& value : *array) {
        if (!value.isString()) {
            return std::nullopt;
        }
        // An unknown name is skipped, while a value that is not a string voids the whole list. A
        // list of unknown names alone therefore gives an empty list, not nullopt, and callers
        // treat the two differently.
        if (const std::optional<ToolID> tool = core::toolIDFromRaw(value.toString())) {
            tools.append(*tool);
        }
    }
    return tools;
}

QSet<ToolID> toSet(const QList<ToolID>& tools)
{
    return QSet<ToolID>(tools.begin(), tools.end());
}

// What a fresh store starts with: opt-in tools stay off until they are chosen.
QSet<ToolID> defaultTools()
{
    return core::supportedToolSet() - core::optInToolSet();
}

// Walks allToolIDs() instead of the set, whose iteration order is not defined, so that equal sets
// are stored as equal arrays.
QJsonArray rawValues(const QSet<ToolID>& tools)
{
    QJsonArray array;
    for (const ToolID tool : core::allToolIDs()) {
        if (tools.contains(tool)) {
            array.append(core::toRaw(tool));
        }
    }
    return array;
}

void startProgramPublisher(AppViewModel& model)
{
    widgets::publisher::WidgetSnapshotPublisher::shared().start(model);
}

} // namespace

// Collaborators that the environment leaves null fall back to the shared instances.
// m_codexAgentActivity is built from m_preferences, so m_preferences has to be declared before it
// in the class.
AppViewModel::AppViewModel(std::vector<std::unique_ptr<ToolProvider>> providers,
                           Environment environment, QObject* parent)
    : QObject(parent)
    , m_preferences(environment.preferences ? *environment.preferences
                                            : base::Preferences::shared())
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
    , m_startWidgetPublisher(environment.startWidgetPublisher
                                 ? std::move(environment.startWidgetPublisher)
                                 : startProgramPublisher)
    , m_codexAgentActivity(new providers::codex::CodexAgentActivityMonitor(
          m_preferences, environment.clock ? *environment.clock : base::Clock::system(), this))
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
    m_codexAgentActivity->codexPhase =
        [](const QList<QByteArray>& lines) -> std::optional<QString> {
        QStringList texts;
        texts.reserve(lines.size());
        for (const QByteArray& line : lines) {
            texts.append(QString::fromUtf8(line));
        }
        const std::optional<agents::AgentAlerts::Phase> phase =
            agents::AgentAlerts::codexPhase(texts);
        return phase ? std::optional(agents::AgentAlerts::toRaw(*phase)) : std::nullopt;
    };
    // The monitor names the kind as text, so it is matched against the raw values of the known
    // kinds; a text that matches none of them posts nothing.
    m_codexAgentActivity->postAlert = [](const QString& kind, const QString& sessionId,
                                         const QString& body) {
        using Kind = agents::AgentAlerts::Kind;
        for (const Kind known : {Kind::finished, Kind::permission, Kind::question}) {
            if (agents::AgentAlerts::toRaw(known) == kind) {
                agents::AgentAlerts::post(known, agents::AgentAlerts::Agent::codex, sessionId,
                                          body);
            }
        }
    };
    // Puts the providers in ToolID order whatever order they were handed over in. allProviders(),
    // configuredProviders() and the fallback in setToolEnabled() follow it, not the user's tool
    // order.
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
    // Runs after loadEnabledTools(), because its fallbacks read the stored enabled set, which that
    // call may just have written or extended.
    m_menuBarEnabledToolIDs = loadMenuBarTools();
    m_toolOrder = loadToolOrder();
    createMeterColumns();
    installCursorAccounts();
    connect(&m_agentActivity, &agents::ClaudeAgentActivityMonitor::workingByConfigDirChanged, this,
            &AppViewModel::agentActivityChanged);
    connect(&m_otherMacs, &sync::OtherMacAccountsService::accountsChanged, this,
            &AppViewModel::noteReadingChanged);
}

AppViewModel::~AppViewModel() = default;

// Joins a burst of changes into one signal: the first call queues a zero timer, and calls before
// it fires return at once. Three providers that change in the same pass of the event loop give one
// readingsChanged().
void AppViewModel::noteReadingChanged()
{
    if (m_readingsChangeQueued) {
        return;
    }
    m_readingsChangeQueued = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the signal, so that a change made by one of its receivers queues another
        // signal and is not lost.
        m_readingsChangeQueued = false;
        Q_EMIT readingsChanged();
    });
}

bool AppViewModel::menuBarCountdownWhenMaxed(const base::Preferences& preferences)
{
    // A setting that was never stored counts as on.
    return preferences.boolValue(kCountdownWhenMaxed).value_or(true);
}

void AppViewModel::setSelectedToolID(ToolID tool)
{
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
    // value() gives an empty string for a missing tool, so the text alone cannot tell "no account
    // chosen" from an empty ID; contains() settles that.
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

// The preference is written and the secondary view models are told even when the value is the
// same. The signal comes last and just for a real change, so its receivers find the view models
// already switched.
void AppViewModel::setUseMockSecondaryData(bool on)
{
    m_preferences.setBool(kMockMultiAccount, on);
    const bool differs = base::assignIfChanged(m_useMockSecondaryData, on);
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
    if (differs) {
        Q_EMIT useMockSecondaryDataChanged();
    }
}

// --- Start and lifecycle ---

void AppViewModel::start()
{
    if (m_started) {
        return;
    }
    // Set before the signal and the steps below: a second start() returns at once, and a change of
    // the enabled set made from here on reaches the providers.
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
    // The agent toggles of the settings, wherever they are changed from.
    connect(&m_preferences, &base::Preferences::changed, this, [this](const QString& key) {
        // Other keys are ignored; these two decide whether the monitors have work to do.
        if (key == kShowAgentActivity || key == kClaudeAgentAlerts) {
            updateAgentActivityMonitors();
        }
    });
    const QList<ToolProvider*> enabled = orderedEnabledProviders();
    // The first enabled provider in the user's order is selected; with none, the selection stays
    // as it was.
    if (!enabled.isEmpty()) {
        setSelectedToolID(enabled.first()->toolID());
    }
    m_startWidgetPublisher(*this);
    // The exporter is a shared object that may outlive this one. Its callbacks hold a QPointer,
    // which turns null on destruction, so a late call gets nullptr instead of reaching a dead
    // object.
    QPointer<AppViewModel> self(this);
    sync::DirectFetchExporter::shared().start(sync::DirectTokenSources{
        [self]() -> providers::claude::KeychainService* {
            providers::claude::ClaudeUsageViewModel* claude =
                self ? self->claudeViewModel() : nullptr;
            return claude ? &claude->keychain() : nullptr;
        },
        [self]() -> providers::codex::CodexKeychainService* {
            // The cast gives null when there is no Codex provider or it is of another type, and
            // the exporter is then told there is no keychain.
            auto* codex = self ? dynamic_cast<providers::codex::CodexUsageViewModel*>(
                                     self->provider(ToolID::Codex))
                               : nullptr;
            return codex ? &codex->keychain() : nullptr;
        },
    });
    startProviders();
}

void AppViewModel::startProviders()
{
    // Goes through disabled tools as well; startOrStop() calls stop() on those.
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
    // A tool that is switched off hands over an empty folder list, so its monitor is told the new
    // state without being given folders to watch.
    m_agentActivity.refreshEnabled(m_enabledToolIDs.contains(ToolID::Claude) ? claudeConfigDirs()
                                                                             : QStringList());
    m_codexAgentActivity->settingsChanged(
        m_enabledToolIDs.contains(ToolID::Codex) ? codexConfigDirs() : QStringList());
}

// Starting and stopping goes through here, which keeps one rule: a provider runs while its tool is
// enabled and has a primary account. The callers do not check the present state, so start() on a
// running provider and stop() on a stopped one have to be harmless.
void AppViewModel::startOrStop(ToolProvider& provider)
{
    const ToolID tool = provider.toolID();
    if (m_enabledToolIDs.contains(tool) && hasPrimaryAccount(tool)) {
        provider.start();
    } else {
        provider.stop();
    }
}

// Account discovery decides for Claude and Codex alone; for other tools, being enabled is enough.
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

// Applies the rule of startOrStop() again for the two tools whose primary account can appear or
// vanish while the enabled set stays the same.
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
        // A tool may have no provider here, and a disabled one must not be refreshed behind the
        // user's back.
        ToolProvider* p = provider(tool);
        if (p && m_enabledToolIDs.contains(tool) && hasPrimaryAccount(tool)) {
            p->refresh(); // runs on by itself; its outcome is the view model's own
        }
    }
}

// Asks waiting providers again, so that a tool set up in the meantime is noticed. A tool that is
// disabled or has no primary account is passed over and keeps its old time stamp.
void AppViewModel::recheckProvidersNeedingSetup(base::Instant now)
{
    for (const auto& p : m_providers) {
        const ToolID tool = p->toolID();
        if (!p->needsSetup() || !m_enabledToolIDs.contains(tool) || !hasPrimaryAccount(tool)) {
            continue;
        }
        const auto asked = m_lastWaitingAsk.constFind(tool);
        // The gap is kept per tool: after an ask at 100, a call at 159 skips the tool and one at
        // 160 refreshes it.
        if (asked != m_lastWaitingAsk.constEnd() && now - *asked < kWaitingAskSpacing) {
            continue;
        }
        // Stamped before the refresh, so the gap runs from the ask, whatever its outcome.
        m_lastWaitingAsk.insert(tool, now);
        p->refresh();
    }
}

// --- Providers and tool sets ---

QList<ToolProvider*> AppViewModel::allProviders() const
{
    QList<ToolProvider*> list;
    for (const auto& p : m_providers) {
        list.append(p.get());
    }
    return list;
}

// Null when no provider was handed in for the tool; a supported tool does not have to have one.
ToolProvider* AppViewModel::provider(ToolID tool) const
{
    const auto it = std::find_if(m_providers.begin(), m_providers.end(),
                                 [tool](const auto& p) { return p->toolID() == tool; });
    return it == m_providers.end() ? nullptr : it->get();
}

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

// Follows the user's order. An enabled tool without a provider is left out, so the list can be
// shorter than the enabled set, or empty.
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

// m_toolOrder without the tools that have no provider. storedOrder() adds the supported tools
// whether or not they have one, so the two lists can differ; setToolOrder() expects an order of
// this shorter list.
QList<ToolID> AppViewModel::resolvedToolOrder() const
{
    QList<ToolID> order;
    std::copy_if(m_toolOrder.begin(), m_toolOrder.end(), std::back_inserter(order),
                 [this](ToolID tool) { return provider(tool) != nullptr; });
    return order;
}

// Keeps "nothing usable stored" (nullopt) apart from "stored as empty", since the loaders choose
// different fallbacks for them.
std::optional<QSet<ToolID>> AppViewModel::storedToolSet(const QString& key) const
{
    const std::optional<QList<ToolID>> tools = toolList(m_preferences.array(key));
    return tools ? std::optional<QSet<ToolID>>(toSet(*tools)) : std::nullopt;
}

void AppViewModel::writeToolSet(const QString& key, const QSet<ToolID>& tools)
{
    m_preferences.setArray(key, rawValues(tools));
}

// Loads the enabled tools and adds those that became supported since the last run. With A and B
// stored, A, B and C introduced, and D and the opt-in E newly supported, the result is A, B and D.
// C stays off because it was introduced before, and E because it is opt-in.
QSet<ToolID> AppViewModel::loadEnabledTools()
{
    const std::optional<QJsonArray> storedArray = m_preferences.array(kEnabledTools);
    const std::optional<QList<ToolID>> stored = toolList(storedArray);
    const QSet<ToolID> introduced = storedToolSet(kIntroducedTools).value_or(QSet<ToolID>());
    const bool storedEmpty = !storedArray || storedArray->isEmpty();
    // An empty list counts as a first run only while no tool was introduced. After that it is kept
    // as it is, so a store with everything switched off does not jump back to the defaults.
    if (!stored || (storedEmpty && introduced.isEmpty())) {
        writeToolSet(kIntroducedTools, core::supportedToolSet());
        writeToolSet(kEnabledTools, defaultTools());
        // A menu-bar choice that is already stored outlives this reset of the enabled set.
        if (!m_preferences.contains(kMenuBarEnabledTools)) {
            writeToolSet(kMenuBarEnabledTools, core::supportedToolSet());
        }
        return defaultTools();
    }
    QSet<ToolID> result = toSet(*stored);
    const QSet<ToolID> newTools = core::supportedToolSet() - introduced;
    if (!newTools.isEmpty()) {
        result |= newTools - core::optInToolSet();
        // Opt-in tools are recorded too; otherwise they would count as new at the next start.
        writeToolSet(kIntroducedTools, introduced | newTools);
        writeToolSet(kEnabledTools, result);
    }
    return result;
}

// Tries three sources in turn: the stored menu-bar set, then the stored enabled list, then the
// supported tools. The result is written back when it did not come from a usable menu-bar set, so
// the next start finds one.
QSet<ToolID> AppViewModel::loadMenuBarTools()
{
    if (const std::optional<QSet<ToolID>> stored = storedToolSet(kMenuBarEnabledTools)) {
        const QSet<ToolID> result = nonEmptyMenuBarTools(*stored);
        if (stored->isEmpty()) {
            writeToolSet(kMenuBarEnabledTools, result);
        }
        return result;
    }
    const std::optional<QJsonArray> enabled = m_preferences.array(kEnabledTools);
    const std::optional<QList<ToolID>> enabledTools = toolList(enabled);
    // enabledTools has a value only if the array exists, so this test also covers the use of
    // *enabled below.
    if (enabledTools && !enabled->isEmpty()) {
        // Copied exactly as stored, names of unknown tools included.
        m_preferences.setArray(kMenuBarEnabledTools, *enabled);
        return toSet(*enabledTools);
    }
    writeToolSet(kMenuBarEnabledTools, core::supportedToolSet());
    return core::supportedToolSet();
}

QSet<ToolID> AppViewModel::loadMutedTools() const
{
    return storedToolSet(kMutedTools).value_or(QSet<ToolID>());
}

QHash<ToolID, base::Instant> AppViewModel::loadMuteDates() const
{
    const QJsonObject stored = m_preferences.dictionary(kMuteDates).value_or(QJsonObject());
    QHash<ToolID, base::Instant> dates;
    for (auto it = stored.begin(); it != stored.end(); ++it) {
        // One value that is not a number drops the dates as a whole, while a number under an
        // unknown tool name is merely skipped.
        if (!it.value().isDouble()) {
            return {};
        }
        if (const std::optional<ToolID> tool = core::toolIDFromRaw(it.key())) {
            dates.insert(*tool, base::Instant::fromSecondsSince1970(it.value().toDouble()));
        }
    }
    return dates;
}

// Repairs a stored order: the first mention of a tool counts, and supported tools it lacks go to
// the end. With A, B and C supported, a stored B, A, B becomes B, A, C.
std::optional<QList<ToolID>> AppViewModel::storedOrder() const
{
    const std::optional<QList<ToolID>> stored = toolList(m_preferences.array(kToolOrder));
    if (!stored) {
        return std::nullopt;
    }
    QList<ToolID> order;
    for (const ToolID tool : *stored) {
        if (!order.contains(tool)) {
            order.append(tool);
        }
    }
    // Checked before the missing tools are added; afterwards an order that named no known tool
    // would look like a real choice.
    if (order.isEmpty()) {
        return std::nullopt;
    }
    for (const ToolID tool : core::supportedToolIDs()) {
        if (!order.contains(tool)) {
            order.append(tool);
        }
    }
    return order;
}

QList<ToolID> AppViewModel::loadToolOrder() const
{
    return storedOrder().value_or(core::supportedToolIDs());
}

QSet<ToolID> AppViewModel::nonEmptyMenuBarTools(const QSet<ToolID>& tools) const
{
    if (!tools.isEmpty()) {
        return tools;
    }
    const QSet<ToolID> restored = fallbackMenuBarTools();
    qCInfo(lcMenuBarVisibility).noquote()
        << QStringLiteral("menu-bar visibility was empty; restored %1 provider(s)")
               .arg(restored.size());
    return restored;
}

// Must not come back empty: saveMenuBarTools() passes the result through the setter, which calls
// saveMenuBarTools() again, and a second empty set would keep that going. The supported tools
// stand in when no enabled set is stored.
QSet<ToolID> AppViewModel::fallbackMenuBarTools() const
{
    const QSet<ToolID> enabled = storedToolSet(kEnabledTools).value_or(QSet<ToolID>());
    return enabled.isEmpty() ? core::supportedToolSet() : enabled;
}

void AppViewModel::setEnabledToolIDs(const QSet<ToolID>& tools)
{
    // The old set is kept for enabledToolsDidChange(), which works out from it which providers to
    // touch. That call follows even when the sets are equal, so the stored value is written again.
    const QSet<ToolID> old = m_enabledToolIDs;
    m_enabledToolIDs = tools;
    if (old != tools) {
        Q_EMIT enabledToolIDsChanged();
    }
    enabledToolsDidChange(old);
}

void AppViewModel::enabledToolsDidChange(const QSet<ToolID>& old)
{
    writeToolSet(kEnabledTools, m_enabledToolIDs);
    // The selected tool was switched off, so the first enabled provider takes its place; with none
    // left, the selection stays.
    if (!m_enabledToolIDs.contains(m_selectedToolID)) {
        const QList<ToolProvider*> enabled = orderedEnabledProviders();
        if (!enabled.isEmpty()) {
            setSelectedToolID(enabled.first()->toolID());
        }
    }
    // Before start() the set is only stored; startProviders() reads it later.
    if (!m_started) {
        return;
    }
    // The tools in just one of the two sets: going from A and B to B and C gives A and C, and B
    // runs on undisturbed.
    const QSet<ToolID> changed = (old - m_enabledToolIDs) | (m_enabledToolIDs - old);
    if (changed.isEmpty()) {
        return;
    }
    for (const auto& p : m_providers) {
        if (changed.contains(p->toolID())) {
            startOrStop(*p);
        }
    }
    // The accounts are rebuilt for these three tools alone, and after their providers were started
    // or stopped.
    if (changed.contains(ToolID::Claude) || changed.contains(ToolID::Codex) ||
        changed.contains(ToolID::Cursor)) {
        rebuildAccounts();
    }
    widgets::publisher::WidgetSnapshotPublisher::shared().publish(true);
}

void AppViewModel::setToolEnabled(ToolID tool, bool enabled)
{
    QSet<ToolID> tools = m_enabledToolIDs;
    if (enabled) {
        tools.insert(tool);
    } else {
        tools.remove(tool);
        // Switching off the last tool puts the first configured provider back. That may be the
        // same tool, so the switch then has no effect. With no provider configured, the set does
        // become empty.
        const QList<ToolProvider*> configured = configuredProviders();
        if (tools.isEmpty() && !configured.isEmpty()) {
            tools.insert(configured.first()->toolID());
        }
    }
    setEnabledToolIDs(tools);
}

void AppViewModel::setMenuBarEnabledToolIDs(const QSet<ToolID>& tools)
{
    if (base::assignIfChanged(m_menuBarEnabledToolIDs, tools)) {
        Q_EMIT menuBarEnabledToolIDsChanged();
    }
    // Saves even an unchanged set, so that the store matches what is held here.
    saveMenuBarTools();
}

void AppViewModel::saveMenuBarTools()
{
    if (m_menuBarEnabledToolIDs.isEmpty()) {
        // An empty menu-bar set is not stored. The setter takes the restored set, signals it and
        // calls back here, and that inner call does the writing; hence the return.
        setMenuBarEnabledToolIDs(nonEmptyMenuBarTools(m_menuBarEnabledToolIDs));
        return;
    }
    writeToolSet(kMenuBarEnabledTools, m_menuBarEnabledToolIDs);
}

void AppViewModel::setMenuBarEnabled(ToolID tool, bool enabled)
{
    if (enabled) {
        m_menuBarEnabledToolIDs.insert(tool);
    } else {
        m_menuBarEnabledToolIDs.remove(tool);
    }
    // Signals without comparing. When the last tool is removed, receivers first see the empty set
    // and then, from saveMenuBarTools(), the restored one.
    Q_EMIT menuBarEnabledToolIDsChanged();
    saveMenuBarTools();
}

// Takes the full order, including tools without a provider; a reordering made on the visible list
// goes through setToolOrder() first.
void AppViewModel::setToolOrderSaving(const QList<ToolID>& order)
{
    if (base::assignIfChanged(m_toolOrder, order)) {
        Q_EMIT toolOrderChanged();
    }
    QJsonArray array;
    for (const ToolID tool : m_toolOrder) {
        array.append(core::toRaw(tool));
    }
    m_preferences.setArray(kToolOrder, array);
}

void AppViewModel::setToolOrder(const QList<ToolID>& order)
{
    const QList<ToolID> resolved = resolvedToolOrder();
    // Accepts nothing but a rearrangement of the present list. Comparing the sizes as well as the
    // sets rejects an order that names a tool twice, such as A, A, B for A, B.
    if (order.size() != resolved.size() || toSet(order) != toSet(resolved)) {
        return;
    }
    // Tools without a provider keep their places and the others are filled in around them: with A,
    // X, B held and X lacking a provider, the order B, A gives B, X, A. The check above ensures
    // `next` stays within `order`.
    QList<ToolID> reordered = m_toolOrder;
    qsizetype next = 0;
    for (ToolID& slot : reordered) {
        if (resolved.contains(slot)) {
            slot = order[next++];
        }
    }
    if (reordered != m_toolOrder) {
        setToolOrderSaving(reordered);
    }
}

void AppViewModel::applySyncedToolSettings(const QSet<QString>& keys)
{
    for (core::MenuBarColumnState* state : std::as_const(m_meterColumnStates)) {
        state->handleSettingsDidChange(keys);
    }
    const core::SyncedSettings synced(m_preferences, keys);
    // The order comes before the enabled set, because setEnabledToolIDs() may choose a new
    // selected tool by it. The menu-bar set comes last, because its fallback reads the stored
    // enabled set.
    synced.value(
        kToolOrder, m_toolOrder,
        [this] { return m_preferences.array(kToolOrder) ? storedOrder() : std::nullopt; },
        std::bind_front(&AppViewModel::setToolOrderSaving, this));
    synced.value(
        kEnabledTools, m_enabledToolIDs, [this] { return storedToolSet(kEnabledTools); },
        std::bind_front(&AppViewModel::setEnabledToolIDs, this));
    synced.value(
        kMenuBarEnabledTools, m_menuBarEnabledToolIDs,
        [this] { return storedToolSet(kMenuBarEnabledTools); },
        std::bind_front(&AppViewModel::setMenuBarEnabledToolIDs, this));
}

// --- Tool lists ---

QList<ToolID> AppViewModel::enabledToolsInOrder() const
{
    QList<ToolID> tools;
    for (const ToolID tool : resolvedToolOrder()) {
        if (m_enabledToolIDs.contains(tool)) {
            tools.append(tool);
        }
    }
    return tools;
}

QList<ToolID> AppViewModel::orderedDisabledTools() const
{
    QList<ToolID> tools;
    for (const ToolID tool : resolvedToolOrder()) {
        if (!m_enabledToolIDs.contains(tool)) {
            tools.append(tool);
        }
    }
    return tools;
}

QList<ToolID> AppViewModel::visibleTools() const
{
    QList<ToolID> tools;
    for (const ToolProvider* p : orderedEnabledProviders()) {
        tools.append(p->toolID());
    }
    // Never empty: Claude stands in when no enabled tool has a provider, even if Claude itself is
    // switched off.
    return tools.isEmpty() ? QList<ToolID>{ToolID::Claude} : tools;
}

QList<ToolProvider*> AppViewModel::orderedMenuBarProviders() const
{
    QList<ToolProvider*> list;
    for (const ToolID tool : m_toolOrder) {
        if (!m_enabledToolIDs.contains(tool) || !m_menuBarEnabledToolIDs.contains(tool)) {
            continue;
        }
        ToolProvider* p = provider(tool);
        // A provider that needs reconnecting stays listed without a usable reading, so that the
        // user can see the trouble.
        if (p && (p->hasUsableReading() || p->needsReconnect())) {
            list.append(p);
        }
    }
    return list;
}

bool AppViewModel::showsOrderAndVisibility() const
{
    const qsizetype enabled = enabledToolsInOrder().size();
    // A single enabled tool leaves nothing to arrange, unless there is a disabled one that could
    // be switched on.
    return enabled >= 2 || (enabled == 1 && !orderedDisabledTools().isEmpty());
}

bool AppViewModel::offersOrderAndVisibility() const
{
    const QList<ToolID> order = resolvedToolOrder();
    QList<ToolID> enabled;
    for (const ToolID tool : order) {
        if (m_enabledToolIDs.contains(tool)) {
            enabled.append(tool);
        }
    }
    // With one tool enabled the answer depends on the checks below; with none it is no, with two
    // or more yes.
    if (enabled.size() != 1) {
        return enabled.size() >= 2;
    }
    const ToolID only = enabled.front();
    const bool othersOff = order.size() > 1;
    const qsizetype accounts = only == ToolID::Claude  ? m_discovery.claudeAccounts().size()
                               : only == ToolID::Codex ? m_discovery.codexAccounts().size()
                                                       : 0;
    // A lone tool with no others to switch on still qualifies if it has two or more discovered
    // accounts, or if the menu bar would show no provider. Accounts are counted for Claude and
    // Codex; another tool has 0 here.
    return othersOff || accounts >= 2 || orderedMenuBarProviders().isEmpty();
}

std::optional<core::visibility::Provider> AppViewModel::visibility(ToolID tool) const
{
    const ToolProvider* p = provider(tool);
    if (!p) {
        return std::nullopt;
    }
    // Extra accounts stand in for a usable reading of the tool's own provider.
    return core::visibility::Provider{tool, m_enabledToolIDs.contains(tool), p->isConfigured(),
                                      p->hasUsableReading() || hasExtraAccounts(tool)};
}

QList<ToolID> AppViewModel::notSetUpTools() const
{
    QList<core::visibility::Provider> kept;
    for (const ToolID tool : m_toolOrder) {
        if (m_enabledToolIDs.contains(tool)) {
            if (const auto record = visibility(tool)) {
                kept.append(*record);
            }
        }
    }
    QList<ToolID> missing;
    for (const auto& record : kept) {
        if (!record.isDetected && !record.isConnected) {
            missing.append(record.id);
        }
    }
    // Names the missing tools only while some enabled tool is set up: one missing out of three
    // gives that one, three out of three give an empty list. No enabled tools give an empty list
    // too.
    return missing.size() < kept.size() ? missing : QList<ToolID>();
}

} // namespace quillmere::app
