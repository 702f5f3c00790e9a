#pragma once

#include "base/Instant.h"
#include "core/ActiveProviderTracker.h"
#include "core/MenuBarDangerLevel.h"
#include "core/MenuBarSegment.h"
#include "core/ProviderVisibility.h"
#include "core/ToolID.h"
#include "history/DailyUsageHistory.h"
#include "providers/claude/ClaudeMenuBarSlots.h"
#include "sync/OtherMacAccounts.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quillmere::agents {
class ClaudeAgentActivityMonitor;
}
namespace quillmere::base {
class Clock;
class Preferences;
} // namespace quillmere::base
namespace quillmere::core {
class MenuBarColumnState;
class MenuBarColumnsProvider;
class ProviderUsageViewModel;
class ToolProvider;
} // namespace quillmere::core
namespace quillmere::accounts {
class AccountDiscoveryService;
class AccountPreferences;
struct AppAccount;
} // namespace quillmere::accounts
namespace quillmere::insights {
struct BestToolNowAccount;
}
namespace quillmere::providers::claude {
struct ClaudePoolAccount;
struct UsagePoolAccountInput;
struct ParseResult;
class ClaudeTokenSyncService;
class ClaudeUsageViewModel;
} // namespace quillmere::providers::claude
namespace quillmere::providers::codex {
class CodexAgentActivityMonitor;
class CodexUsageViewModel;
enum class CodexDisplayMode;
} // namespace quillmere::providers::codex
namespace quillmere::providers::antigravity {
class AntigravityUsageViewModel;
}
namespace quillmere::providers::copilot {
class CopilotUsageViewModel;
}
namespace quillmere::providers::gemini {
class GeminiUsageViewModel;
}
namespace quillmere::providers::opencode {
class OpenCodeUsageViewModel;
}
namespace quillmere::sync {
class OtherMacAccountsService;
}
namespace quillmere::ui::menubar {
struct ComboReading;
struct DescribedComboReading;
struct MenuBarRing;
struct MenuBarRingGroup;
class ProviderMeterColumns;
} // namespace quillmere::ui::menubar
namespace quillmere::widgets {
struct WidgetUsageWindow;
}
namespace quillmere::providers::secondary {
class SecondaryClaudeAccountVM;
class SecondaryCodexAccountVM;
} // namespace quillmere::providers::secondary
namespace quillmere::providers::cursor {
class CursorAccountStore;
class CursorSignInService;
class CursorUsageViewModel;
} // namespace quillmere::providers::cursor

namespace quillmere::app {

class AppViewModel;

// The one-line status of the menu bar.
struct MenuBarStatus {
    QString text;
    std::optional<core::ToolID> toolID;
    core::MenuBarDangerLevel level = core::MenuBarDangerLevel::Idle;
    bool isEmpty = false; // no tool is described

    bool operator==(const MenuBarStatus&) const = default;
};

// What the application model works with; tests pass their own. Every pointer outlives the model.
struct AppViewModelEnvironment {
    base::Preferences* preferences = nullptr;                   // default: the shared store
    accounts::AccountDiscoveryService* discovery = nullptr;     // default: the shared one
    accounts::AccountPreferences* accountPreferences = nullptr; // default: the shared one
    // Starts the wake and network broadcasts. Default: the program's SystemEventCoordinator.
    std::function<void()> startSystemEvents;
    // Starts the widget publisher on the model, whose passes also run process-wide chores on
    // worker threads (the child-process sweep, token sync). The publisher reads the model, so
    // the program hands its own in from above. None: no publisher.
    std::function<void(AppViewModel&)> startWidgetPublisher;
    // Asks the publisher for a forced pass, when accounts or tools change. None: no pass.
    std::function<void()> publishWidgets;
    // Accounts seen on other computers and their shared token ledgers. Default: shared ones.
    sync::OtherMacAccountsService* otherMacs = nullptr;
    providers::claude::ClaudeTokenSyncService* tokenSync = nullptr;
    // The Codex view model's stored display mode and right column in effect; none without one.
    std::function<std::optional<providers::codex::CodexDisplayMode>()> codexDisplayMode;
    std::function<std::optional<providers::codex::CodexDisplayMode>()> codexRightColumn;
    agents::ClaudeAgentActivityMonitor* agentActivity = nullptr; // default: the shared one
    // The clock of the model, its Codex agent-activity monitor and the views over it, so all
    // of them date their days alike. Default: the system clock.
    base::Clock* clock = nullptr;
    // Makes the view model of one extra Claude account, owned by `parent`. Default: one over
    // the program's services.
    std::function<providers::secondary::SecondaryClaudeAccountVM*(const accounts::AppAccount&,
                                                                  QObject* parent)>
        makeExtraClaude;
    // The same for one extra Codex account.
    std::function<providers::secondary::SecondaryCodexAccountVM*(const accounts::AppAccount&,
                                                                 QObject* parent)>
        makeExtraCodex;
    // The added Cursor accounts and the sign-in that adds one. Default: the shared ones.
    providers::cursor::CursorAccountStore* cursorAccounts = nullptr;
    providers::cursor::CursorSignInService* cursorSignIn = nullptr;
    // Makes the view model of one added Cursor account, owned by `parent`. Default: one over the
    // program's services.
    std::function<providers::cursor::CursorUsageViewModel*(const accounts::AppAccount&,
                                                           QObject* parent)>
        makeExtraCursor;
};

// The application's model: it owns every tool's view model for the whole run, starts and
// stops them as tools are switched on and off, keeps the user's tool sets and order in the
// "QM." preferences, keeps one view model per extra Claude Code and Codex account, and computes
// on demand what the menu bar shows. Construction starts nothing; start() does. Main thread.
class AppViewModel : public QObject {
    Q_OBJECT

public:
    using Environment = AppViewModelEnvironment;

    // Takes the tool view models (any order; kept in tool order) and loads the tool sets.
    explicit AppViewModel(std::vector<std::unique_ptr<core::ToolProvider>> providers,
                          Environment environment = {}, QObject* parent = nullptr);
    ~AppViewModel() override;

    // True while "QM.menuBarCountdownWhenMaxed" is unset, else its value.
    static bool menuBarCountdownWhenMaxed(const base::Preferences& preferences);

    // Observed state.
    bool isStarted() const { return m_started; }
    core::ToolID selectedToolID() const { return m_selectedToolID; }
    void setSelectedToolID(core::ToolID tool);
    bool isHomeSelected() const { return m_isHomeSelected; }
    void setHomeSelected(bool selected);
    const QSet<core::ToolID>& enabledToolIDs() const { return m_enabledToolIDs; }
    void setEnabledToolIDs(const QSet<core::ToolID>& tools);
    const QSet<core::ToolID>& menuBarEnabledToolIDs() const { return m_menuBarEnabledToolIDs; }
    void setMenuBarEnabledToolIDs(const QSet<core::ToolID>& tools);
    const QSet<core::ToolID>& mutedToolIDs() const { return m_mutedToolIDs; }
    const QHash<core::ToolID, base::Instant>& mutedUntil() const { return m_mutedUntil; }
    const QList<core::ToolID>& toolOrder() const { return m_toolOrder; }
    const QHash<core::ToolID, QString>& selectedAccountID() const { return m_selectedAccountID; }
    void setSelectedAccountID(core::ToolID tool, const std::optional<QString>& accountID);
    // The extra Claude account the Claude tab shows; none for the primary or the combined view.
    providers::secondary::SecondaryClaudeAccountVM* selectedSecondaryClaudeVM() const;
    const QList<providers::secondary::SecondaryClaudeAccountVM*>& secondaryClaudeVMs() const
    {
        return m_secondaryClaudeVMs;
    }
    const QList<providers::secondary::SecondaryCodexAccountVM*>& secondaryCodexVMs() const
    {
        return m_secondaryCodexVMs;
    }
    // One view model per added Cursor account that the main account does not already show.
    const QList<providers::cursor::CursorUsageViewModel*>& secondaryCursorVMs() const
    {
        return m_secondaryCursorVMs;
    }
    // The added Cursor accounts the model follows.
    providers::cursor::CursorAccountStore& cursorAccounts() const { return m_cursorAccounts; }
    // The browser sign-in that adds Cursor accounts or signs them in again.
    providers::cursor::CursorSignInService& cursorSignIn() const { return m_cursorSignIn; }
    // The Cursor account the Cursor tab shows: the selected added one, else the main one.
    providers::cursor::CursorUsageViewModel* selectedCursorVM() const;
    // Brings secondaryCursorVMs() in step with the account store and the main session's user.
    void syncCursorAccounts();
    // Signs a further Cursor account in through the browser (its address copied instead with
    // `copyLink`) and adds it. nullopt when added or cancelled, else the sentence to show.
    QCoro::Task<std::optional<QString>> addCursorAccount(bool copyLink);
    // The demo mode of the extra Claude and Codex accounts. It follows "QM.debug.mockMultiAccount"
    // whenever the preference changes, here or in another process; setting it stores it there.
    bool useMockSecondaryData() const { return m_useMockSecondaryData; }
    void setUseMockSecondaryData(bool on);
    accounts::AccountDiscoveryService& accountDiscovery() const { return m_discovery; }
    // The stores the model reads; the home overview reads them too.
    base::Preferences& preferences() const { return m_preferences; }
    accounts::AccountPreferences& accountPreferences() const { return m_accountPreferences; }
    // The Claude Code sessions working per Claude folder, for the menu bar's agent dot.
    agents::ClaudeAgentActivityMonitor& agentActivity() const { return m_agentActivity; }
    // One ring group per distinct tool or account of the menu-bar segments, in their order:
    // Claude's windows as rings, one "Usage" ring for the pool and every other tool.
    // Inactive tools keep their groups.
    QList<ui::menubar::MenuBarRingGroup> menuBarRingGroups(base::Instant now) const;
    // Ultra-compact readings (AppViewModelRings.cpp).
    // The name a segment goes by, in its ring group, the tray's tool tip and the glyph row's help
    // text: "Usage Pool"; for an account on another computer its title with its age; for an
    // extra account its title; else the tool's title.
    QString ringGroupName(const core::MenuBarSegment& segment, base::Instant now) const;
    // The name a combined reading speaks: an extra account's title, else the tool's.
    QString comboName(core::ToolID tool, const std::optional<QString>& accountID) const;

    // Start and lifecycle.
    void start();
    void startProviders();
    // Re-feeds both agent-activity monitors with their tools' account folders (none while a
    // tool is off); each weighs them against its own settings. Called when accounts or an
    // agent-activity switch change.
    void updateAgentActivityMonitors();
    // The environment's clock; views over the model read the time from it.
    base::Clock& clock() const { return m_clock; }
    // Follows the running Codex agent turns; lives as long as this object.
    providers::codex::CodexAgentActivityMonitor& codexAgentActivity() const
    {
        return *m_codexAgentActivity;
    }
    bool hasPrimaryAccount(core::ToolID tool) const;
    void reconcilePrimaryAccountTools();
    void refreshAfterSystemEvent(const QString& event);
    void recheckProvidersNeedingSetup(base::Instant now);
    // "quillmere://tool/<tool>[:<account>]" selects that tool (and account) and asks for the
    // popover; any other address is ignored.
    void handleURL(const QUrl& url);

    // Providers and tool sets.
    QList<core::ToolProvider*> allProviders() const;
    core::ToolProvider* provider(core::ToolID tool) const;
    // The rich tools' own view models (the primary account's for Claude, Codex and Cursor),
    // owned by the model; null when the program has none for the tool
    // (AppViewModelToolViewModels.cpp).
    providers::claude::ClaudeUsageViewModel* claudeVM() const;
    providers::codex::CodexUsageViewModel* codexVM() const;
    providers::cursor::CursorUsageViewModel* cursorVM() const;
    providers::copilot::CopilotUsageViewModel* copilotVM() const;
    providers::gemini::GeminiUsageViewModel* geminiVM() const;
    providers::antigravity::AntigravityUsageViewModel* antigravityVM() const;
    providers::opencode::OpenCodeUsageViewModel* openCodeVM() const;
    QList<core::ToolProvider*> configuredProviders() const;
    QList<core::ToolProvider*> orderedEnabledProviders() const;
    QList<core::ToolID> resolvedToolOrder() const;
    void setToolEnabled(core::ToolID tool, bool enabled);
    void setMenuBarEnabled(core::ToolID tool, bool enabled);
    void setToolOrder(const QList<core::ToolID>& order);
    // Re-reads the tool sets whose preference `keys` another computer changed.
    void applySyncedToolSettings(const QSet<QString>& keys);
    QSet<core::ToolID> fallbackMenuBarTools() const;

    // Tool lists.
    QList<core::ToolID> enabledToolsInOrder() const;
    QList<core::ToolID> orderedDisabledTools() const;
    QList<core::ToolID> visibleTools() const;
    QList<core::ToolProvider*> orderedMenuBarProviders() const;
    bool showsOrderAndVisibility() const;
    // Whether the order-and-visibility settings have anything to arrange: true once any tool of
    // the resolved order is on, since the others can then be shown or hidden beside it.
    bool offersOrderAndVisibility() const;
    std::optional<core::visibility::Provider> visibility(core::ToolID tool) const;
    QList<core::ToolID> notSetUpTools() const;

    // Accounts.
    void rebuildAccounts();
    // Re-checks the account selections after the accounts seen on other computers changed.
    void otherMacAccountsDidChange();
    QList<accounts::AppAccount> localAccounts(core::ToolID tool) const;

    // The Claude account pool (AppViewModelPool.cpp).
    // Daily peaks (day key -> percent) of accounts seen on other computers, by account id.
    using RemoteDays = QHash<QString, QMap<QString, double>>;
    // Every Claude account as one pool: this computer's primary account, its extra accounts,
    // then the accounts seen on other computers; accounts without limits are left out.
    QList<providers::claude::ClaudePoolAccount>
    claudePoolAccounts(base::Instant now, const RemoteDays& remoteDays) const;
    // This computer's token data: the primary account's, then each extra account's.
    QList<providers::claude::ParseResult> localClaudeTokenData() const;
    // All Claude token data, this computer's and that shared by others, merged; none when no
    // account has any.
    std::optional<providers::claude::ParseResult> combinedClaudeTokenData(base::Instant now) const;
    // Whether the combined Claude tab shows the pooled view: it is selected, switched on and
    // more than one Claude account exists.
    bool showsAggregateClaude() const;

    // Inputs of the usage pool, the best-tool-now ranking and the daily-history sync
    // (AppViewModelInputs.cpp).
    // The pool's accounts whether the tool is on or not: the primary one, then the extras.
    QList<providers::claude::UsagePoolAccountInput> usagePoolInputs(base::Instant now) const;
    // The pool's members: every input until the user chose members, then only the chosen ones.
    QList<providers::claude::UsagePoolAccountInput> usagePoolMemberInputs(base::Instant now) const;
    // The ranking's accounts of the enabled tools, named as the best-tool line shows them.
    QList<insights::BestToolNowAccount> bestToolNowAccounts(base::Instant now) const;
    // The account tag of each local Claude and Codex history, by history key. Claude folders
    // whose key is not known yet are tagged pending and handed to the token sync to resolve;
    // a Codex account is tagged once its sign-in names its account scope.
    QMap<QString, history::DailyUsageHistory::AccountTag> dailyHistoryAccountTags() const;
    // The history keys of this computer's Claude and Codex accounts, primary and extra: the
    // daily-history sync keeps other computers' account histories out of the local files.
    QSet<QString> dailyHistoryAccountSlots() const;

    // Accounts on other computers (AppViewModelRemote.cpp).
    sync::OtherMacAccountsService& otherMacs() const { return m_otherMacs; }
    // The slot a pill follows for an account kind position (0 Claude, 1 Codex, 2 Cursor).
    providers::claude::ClaudeMenuBarSlot menuBarSlotForPill(int kindPosition) const;
    sync::OtherMacAccounts::Pill otherMacPill(const sync::OtherMacAccounts::Account& account,
                                              base::Instant now) const;
    // Claude's or Codex's remote accounts while the tool is enabled; empty for other tools.
    QList<sync::OtherMacAccounts::Account> otherMacAccounts(core::ToolID tool) const;
    // Other computers stand in for `tool`: it is absent here and has remote accounts.
    bool hasOtherMacAccounts(core::ToolID tool) const;
    // The account standing in for an enabled tool other than Claude and Codex.
    std::optional<sync::OtherMacAccounts::Account> otherMacAccount(core::ToolID tool) const;
    bool hasVisibleOtherMacAccounts(core::ToolID tool, bool freshOnly, base::Instant now) const;
    // The accounts the combined Claude view holds.
    int claudeAccountCount() const;
    std::optional<sync::OtherMacAccounts::Account> selectedOtherMacAccount(core::ToolID tool) const;
    // The remote account a tool page shows, and whether it plays the primary account's part.
    std::optional<QPair<sync::OtherMacAccounts::Account, bool>>
    shownOtherMacAccount(core::ToolID tool) const;
    // Records the tools connected here in "QM.otherMacAccounts.connectedHere" and answers the
    // raw values of the tools absent here.
    QSet<QString> publishConnectedTools();
    // Repairs the combined-view and "remote:" selections after accounts came or went.
    void reconcileAccountSelections();
    // This computer's accounts of every kind, as the account lists show them.
    QList<accounts::AppAccount> allLocalAccounts() const;
    QHash<QString, QString> otherMacAccountLabels(const QString& toolRaw) const;
    QString otherMacAccountLabel(const sync::OtherMacAccounts::Account& account) const;
    // "Claude · Work (Studio)"; with the age: "Claude · Work (Studio, 5m ago)".
    QString otherMacAccountTitle(const sync::OtherMacAccounts::Account& account) const;
    QString otherMacAccountTitleWithAge(const sync::OtherMacAccounts::Account& account,
                                        base::Instant now) const;
    // Menu-bar segments of Claude's or Codex's visible remote accounts, left before right.
    QList<core::MenuBarSegment> otherMacSegments(core::ToolID tool, base::Instant now) const;
    // The segment of a tool whose only reading comes from another computer.
    core::MenuBarSegment otherMacStandInSegment(const sync::OtherMacAccounts::Account& account,
                                                base::Instant now) const;
    // (whether the percent follows the weekly window, percent).
    QPair<bool, double> otherMacHeadline(const sync::OtherMacAccounts::Account& account,
                                         base::Instant now) const;
    QList<ui::menubar::MenuBarRing> otherMacRings(const sync::OtherMacAccounts::Account& account,
                                                  base::Instant now) const;
    QStringList otherMacLabelsInUse(const QString& accountID) const;
    // (label, merged token data) per Claude account of other computers, in account order.
    QList<QPair<QString, std::optional<providers::claude::ParseResult>>>
    otherMacClaudeTokenData(base::Instant now) const;
    // Whether the token sync holds other computers' records of the account's key: its tokens
    // then come from there, not from its computer's mirror.
    bool hasSyncedClaudeTokens(const sync::OtherMacAccounts::Account& account) const;

    // Popover.
    // The popover's tab tools: enabled, configured and in the menu bar, in the user's order.
    QList<core::ToolID> menuBarVisibleTools() const;
    // For an enabled tool: leaves the overview, selects the tool and selects `accountID` (none:
    // the default account). A tool that is not enabled is ignored.
    void select(core::ToolID tool, const std::optional<QString>& accountID);
    // The tag colour of the account the tool shows now, none when it has none.
    std::optional<accounts::AccountTagColor> accountTagColor(core::ToolID tool) const
    {
        return selectedAccountTint(tool);
    }

    // Right-hand menu-bar columns: the object answering a tool's column questions (none for
    // Copilot and for tools without a column state), and the commit of settings previews.
    core::MenuBarColumnsProvider* columnsProvider(core::ToolID tool) const;
    void commitColumnPreviews();

    // Selection (AppViewModelSelection.cpp).
    // "<tool>[:<account folder>]": selects the tool, enabled or not, and the extra account whose
    // folder has that name (dots at either end ignored), else the primary account. An unknown
    // tool changes nothing.
    void selectTool(const QString& path);
    // The id of the extra account of `tool` whose folder is named `folderName`; none when none.
    std::optional<QString> accountSelection(core::ToolID tool, const QString& folderName) const;
    std::optional<accounts::AccountTagColor> selectedAccountTint(core::ToolID tool) const;
    // The generic view model of a snapshot-based tool; null for the seven rich tools.
    core::ProviderUsageViewModel* simpleProviderViewModel(core::ToolID tool) const;

    // Menu bar.
    core::ToolProvider* menuBarProvider(core::ToolID tool) const;
    QList<core::ToolProvider*> menuBarProviders() const;
    QList<core::MenuBarSegment> menuBarSegments(bool hideInactive) const;
    // The segments the tray and the island show: menuBarSegments() without muted tools, and
    // without inactive ones while "QM.menuBarHideInactive" is on; the pool's segment stays.
    QList<core::MenuBarSegment> visibleMenuBarSegments() const;
    // The pool's "ALL" segment: none unless it is switched on for the tray, two or more
    // members remain and they give combined figures.
    std::optional<core::MenuBarSegment> usagePoolSegment(base::Instant now) const;
    // Each visible extra Claude account's left-slot segment, each followed by its right-slot
    // one when the Claude view model shows a right slot.
    QList<core::MenuBarSegment> extraClaudeSegments(bool countdownSwitch) const;
    QList<core::MenuBarSegment> extraCodexSegments(bool countdownSwitch) const;
    QList<core::MenuBarSegment> extraCursorSegments(bool countdownSwitch) const;
    // Whether an extra account of this computer that is not hidden has a view model.
    bool hasVisibleExtraAccount(core::ToolID tool) const;
    // Whether the tool has extra accounts of this computer (Claude, Codex and Cursor).
    bool hasExtraAccounts(core::ToolID tool) const;
    // The same, or for Claude and Codex a visible account on another computer (only fresh ones
    // while `hideInactive`): the main segment then gives way to the accounts' own.
    bool hasExtraAccounts(core::ToolID tool, bool hideInactive, base::Instant now) const;
    bool isPrimaryMissing(core::ToolID tool) const;
    bool isUltraCompactMenuBar() const;
    std::optional<accounts::AccountTagColor> segmentTint(const accounts::AppAccount* account,
                                                         core::ToolID tool) const;
    static QString menuBarDeltaText(double points);
    // Agent sessions working in the account's folder; 0 without an account or for a tool
    // without an agent monitor.
    int workingAgentCount(const accounts::AppAccount* account, core::ToolID tool) const;
    // "Claude · Work" when the primary account has a name, else the tool's name.
    QString statusTitle(core::ToolID tool) const;

    // Mutes and status line.
    void mute(core::ToolID tool);
    void mute(core::ToolID tool, base::Instant until);
    void unmute(core::ToolID tool);
    void expireResetMutes(base::Instant now);
    bool isMuteOver(core::ToolID tool, base::Instant now) const;
    QList<core::ToolProvider*> providersAtLimit() const;
    QList<core::ToolProvider*> statusCandidates() const;
    core::ToolProvider* statusProvider() const;
    core::MenuBarDangerLevel statusLevel(const core::ToolProvider& provider) const;
    // Whether an agent session of the tool's primary account is working.
    bool isAgentWorking(const core::ToolProvider& provider) const;
    MenuBarStatus menuBarStatusText() const;
    QString menuBarEmptyStatusText() const;
    // What the rise tracker is fed on each publish pass: the status candidates, then the extra
    // Claude and Codex accounts, then Claude's and Codex's accounts on other computers. Hidden
    // accounts and muted tools are included.
    QList<activity::ActiveProviderTracker::Reading> activityReadings(base::Instant now) const;
    // An account on another computer as one reading: its session window, else its weekly one
    // (then on the weekly scale), else its first row; 0 without rows.
    static activity::ActiveProviderTracker::Reading
    otherMacActivityReading(const sync::OtherMacAccounts::Account& account, base::Instant now);

    // Ultra-compact label and snapshot tools' columns (AppViewModelUltraCompact.cpp).
    // The usage windows of one of this computer's tool accounts (none: the primary one), in
    // the widget payload's form; the widget publisher supplies them. None: no windows.
    using UsageWindowSource = std::function<std::optional<QList<widgets::WidgetUsageWindow>>(
        core::ToolID, const std::optional<QString>&)>;
    void setUsageWindowSource(UsageWindowSource source);
    // The combined reading of a tool account and its description; none while the account has
    // no usage windows. Other computers' accounts ("remote:") read the windows they shared.
    std::optional<ui::menubar::DescribedComboReading>
    comboReading(core::ToolID tool, const std::optional<QString>& account,
                 core::MenuBarDangerLevel level, base::Instant now) const;
    // The tool the single ultra-compact glyph stands for: the status line's tool and text.
    // No pertinentMenuBarSegments(): the ultra-compact "pertinent" scope draws this line alone.
    MenuBarStatus pertinentMenuBarStatus() const { return menuBarStatusText(); }
    // The right-column choices of the snapshot tools, made with the model; children.
    const QHash<core::ToolID, core::MenuBarColumnState*>& meterColumnStates() const
    {
        return m_meterColumnStates;
    }

Q_SIGNALS:
    void startedChanged();
    void selectedToolIDChanged();
    void isHomeSelectedChanged();
    void enabledToolIDsChanged();
    void menuBarEnabledToolIDsChanged();
    void mutedToolIDsChanged();
    void mutedUntilChanged();
    void toolOrderChanged();
    void selectedAccountIDChanged();
    void secondaryAccountsChanged();
    // An agent started or stopped working somewhere: the menu bar's markers change.
    void agentActivityChanged();
    // A reading of a tool or account changed (any tool's ToolProvider::changes(), an extra
    // account's usage, a right-column choice, the accounts seen on other computers). However
    // many arrive together, it is emitted once, at the next turn of the event loop.
    void readingsChanged();
    void useMockSecondaryDataChanged();
    // A URL asked for the popover (the tray shows it once the popover exists).
    void popoverRequested();

private:
    QSet<core::ToolID> loadEnabledTools();
    QSet<core::ToolID> loadMenuBarTools();
    QSet<core::ToolID> loadMutedTools() const;
    QHash<core::ToolID, base::Instant> loadMuteDates() const;
    QList<core::ToolID> loadToolOrder() const;
    QSet<core::ToolID> nonEmptyMenuBarTools(const QSet<core::ToolID>& tools) const;
    std::optional<QSet<core::ToolID>> storedToolSet(const QString& key) const;
    std::optional<QList<core::ToolID>> storedOrder() const;
    void writeToolSet(const QString& key, const QSet<core::ToolID>& tools);

    // A forced widget pass, when the program gave a publisher.
    void publishWidgets();
    void enabledToolsDidChange(const QSet<core::ToolID>& old);
    void saveMenuBarTools();
    void saveMutedTools();
    void saveMuteDates();
    void setToolOrderSaving(const QList<core::ToolID>& order);
    void startOrStop(core::ToolProvider& provider);

    template <typename ViewModel>
    void rebuildExtraAccounts(core::ToolID tool, const QList<accounts::AppAccount>& wanted,
                              QList<ViewModel*>& viewModels);
    void repairMissingPrimarySelection(core::ToolID tool);
    const accounts::AppAccount* primaryAccount(core::ToolID tool) const;
    // The token sync given at construction, else the program's one.
    providers::claude::ClaudeTokenSyncService& claudeTokenSync() const;
    // The folders of this computer's Claude accounts, in discovery order.
    QStringList claudeConfigDirs() const;
    // The config folders of this computer's Codex accounts, in the account list's order.
    QStringList codexConfigDirs() const;
    // The best-tool ranking's Claude accounts, the primary one first.
    QList<insights::BestToolNowAccount> claudeBestToolNowAccounts(base::Instant now) const;
    QList<insights::BestToolNowAccount> codexBestToolNowAccounts(base::Instant now) const;
    // The tool's own segment, its reading taken from its left column where it gives one; none
    // when other computers' or extra accounts stand for the primary account.
    std::optional<core::MenuBarSegment> mainSegment(const core::ToolProvider& provider,
                                                    bool countdownSwitch, bool hideInactive,
                                                    base::Instant now) const;
    // The main segment, then the tool's right column when it has one.
    QList<core::MenuBarSegment> toolSegments(const core::ToolProvider& provider,
                                             bool countdownSwitch, bool hideInactive,
                                             base::Instant now) const;
    // Whether the primary account's segment carries its short label: other accounts of the
    // tool exist here or, for Claude and Codex, on other computers.
    bool hasBadgedExtras(core::ToolID tool) const;
    QList<ui::menubar::MenuBarRing> segmentRings(const core::MenuBarSegment& segment,
                                                 base::Instant now) const;

    void createMeterColumns();
    // Queues one readingsChanged() for the next turn of the event loop.
    void noteReadingChanged();
    // Lists the Cursor accounts of the store in the discovery and follows the main session's
    // user (AppViewModelCursor.cpp).
    void installCursorAccounts();
    core::MenuBarColumnsProvider* meterColumns(core::ToolID tool) const;

    base::Preferences& m_preferences;
    base::Clock& m_clock;
    sync::OtherMacAccountsService& m_otherMacs;
    providers::claude::ClaudeTokenSyncService* m_tokenSync; // null: the shared one, when asked
    std::function<std::optional<providers::codex::CodexDisplayMode>()> m_codexDisplayMode;
    std::function<std::optional<providers::codex::CodexDisplayMode>()> m_codexRightColumn;
    decltype(AppViewModelEnvironment::makeExtraClaude) m_makeExtraClaude;
    decltype(AppViewModelEnvironment::makeExtraCodex) m_makeExtraCodex;
    accounts::AccountDiscoveryService& m_discovery;
    accounts::AccountPreferences& m_accountPreferences;
    agents::ClaudeAgentActivityMonitor& m_agentActivity; // process-wide, outlives the model
    std::function<void()> m_startSystemEvents;
    std::function<void(AppViewModel&)> m_startWidgetPublisher;
    std::function<void()> m_publishWidgets;
    providers::codex::CodexAgentActivityMonitor* m_codexAgentActivity; // child of this
    std::vector<std::unique_ptr<core::ToolProvider>> m_providers;      // in tool order

    QList<providers::secondary::SecondaryClaudeAccountVM*> m_secondaryClaudeVMs; // children
    QList<providers::secondary::SecondaryCodexAccountVM*> m_secondaryCodexVMs;   // children
    QList<providers::cursor::CursorUsageViewModel*> m_secondaryCursorVMs;        // children
    providers::cursor::CursorAccountStore& m_cursorAccounts; // the program's, outlives the model
    providers::cursor::CursorSignInService& m_cursorSignIn;  // the program's, outlives the model
    decltype(AppViewModelEnvironment::makeExtraCursor) m_makeExtraCursor;
    QHash<core::ToolID, QString> m_selectedAccountID;
    bool m_useMockSecondaryData = false;
    core::ToolID m_selectedToolID = core::ToolID::Claude;
    bool m_isHomeSelected = false;
    QSet<core::ToolID> m_enabledToolIDs;
    QHash<core::ToolID, base::Instant> m_lastWaitingAsk;
    QSet<core::ToolID> m_mutedToolIDs;
    QHash<core::ToolID, base::Instant> m_mutedUntil;
    QSet<core::ToolID> m_menuBarEnabledToolIDs;
    QList<core::ToolID> m_toolOrder;
    bool m_started = false;
    bool m_readingsChangeQueued = false;
    UsageWindowSource m_usageWindows;
    QHash<core::ToolID, core::MenuBarColumnState*> m_meterColumnStates; // children
    QHash<core::ToolID, std::shared_ptr<ui::menubar::ProviderMeterColumns>> m_meterColumns;
};

} // namespace quillmere::app
