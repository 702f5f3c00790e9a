/*
 * Presents the main Codex account's view model through the CodexViewAccount interface, so that
 * code such as codexCards can work on an account without knowing the view model. Nearly all calls
 * go straight to the model and nothing is cached, so each answer is the model's state at that
 * moment. A few answers are formed here: the weekly rate colour, the spend danger level and the
 * absent session history. A view reads the getters, and registers through observeChanges to learn
 * when to read them again.
 */
#include "ui/popover/CodexPrimaryViewAccount.h"

#include "providers/codex/CodexUsageViewModel.h"
#include "ui/kit/CardStyle.h"

#include <QObject>

namespace quillmere::ui::popover {

using providers::codex::CodexBankedReset;
using providers::codex::CodexUsageViewModel;

// The interface's destructor is defined in this source, so other classes derived from
// CodexViewAccount need it linked in as well.
CodexViewAccount::~CodexViewAccount() = default;

// Only a reference is kept: the view model must outlive this object.
CodexPrimaryViewAccount::CodexPrimaryViewAccount(CodexUsageViewModel& viewModel)
    : m_viewModel(viewModel)
{
}

const providers::codex::CodexUsageDisplayable& CodexPrimaryViewAccount::displayable() const
{
    // The view model itself serves as the displayable, so the returned reference follows its later
    // changes and is valid only as long as the model is.
    return m_viewModel;
}

const providers::codex::CodexSessionData& CodexPrimaryViewAccount::sessionData() const
{
    return m_viewModel.sessionData();
}

std::optional<providers::codex::CodexSpendLimit> CodexPrimaryViewAccount::activeSpendLimit() const
{
    return m_viewModel.activeSpendLimit();
}

std::optional<QString> CodexPrimaryViewAccount::errorMessage() const
{
    return m_viewModel.errorMessage();
}

std::optional<base::Instant> CodexPrimaryViewAccount::lastUpdated() const
{
    return m_viewModel.lastUpdated();
}

std::optional<base::Instant> CodexPrimaryViewAccount::nextRefreshAt() const
{
    return m_viewModel.nextRefreshAt();
}

std::optional<base::Instant> CodexPrimaryViewAccount::lastActivityAt() const
{
    return m_viewModel.lastActivityAt();
}

bool CodexPrimaryViewAccount::needsSetup() const
{
    return m_viewModel.needsSetup();
}

bool CodexPrimaryViewAccount::requiresReconnect() const
{
    return m_viewModel.requiresReconnect();
}

bool CodexPrimaryViewAccount::rpcConnected() const
{
    return m_viewModel.rpcConnected();
}

bool CodexPrimaryViewAccount::webServiceConnected() const
{
    return m_viewModel.webServiceConnected();
}

bool CodexPrimaryViewAccount::hasCLICredentials() const
{
    return m_viewModel.hasCLICredentials();
}

bool CodexPrimaryViewAccount::hasStoredCredentials() const
{
    return m_viewModel.hasStoredCredentials();
}

bool CodexPrimaryViewAccount::isLoggingIn() const
{
    return m_viewModel.isLoggingIn();
}

bool CodexPrimaryViewAccount::showRateIndicator() const
{
    return m_viewModel.showRateIndicator();
}

bool CodexPrimaryViewAccount::showTokenDetails() const
{
    return m_viewModel.showTokenDetails();
}

bool CodexPrimaryViewAccount::showBankedResets() const
{
    return m_viewModel.showBankedResets();
}

void CodexPrimaryViewAccount::setShowBankedResets(bool on)
{
    m_viewModel.setShowBankedResets(on);
}

bool CodexPrimaryViewAccount::isIdle() const
{
    return m_viewModel.isIdle();
}

bool CodexPrimaryViewAccount::isUnderRate() const
{
    return m_viewModel.isUnderRate();
}

QString CodexPrimaryViewAccount::sessionRateText() const
{
    return m_viewModel.sessionRateText();
}

QString CodexPrimaryViewAccount::weeklyRateText() const
{
    return m_viewModel.weeklyRateText();
}

// Weighs the long window against the model's own clock rather than a time passed in by the caller.
// The matching text comes ready-made from the model through weeklyRateText.
QColor CodexPrimaryViewAccount::weeklyRateColor() const
{
    return kit::paceColor(m_viewModel.rateLimits().secondary.isUnderRate(m_viewModel.now()));
}

core::MenuBarDangerLevel CodexPrimaryViewAccount::displayDangerLevel() const
{
    return m_viewModel.displayDangerLevel();
}

core::MenuBarDangerLevel CodexPrimaryViewAccount::spendDangerLevel() const
{
    const std::optional<providers::codex::CodexSpendLimit> spend = m_viewModel.activeSpendLimit();
    // Without an active spend limit the level is Idle, so callers need no separate test for the
    // limit.
    return spend ? spend->dangerLevel(m_viewModel.now()) : core::MenuBarDangerLevel::Idle;
}

std::optional<providers::claude::UsageHistory> CodexPrimaryViewAccount::sessionHistory() const
{
    // With no history given, codexPaceChartAvailable is false for this account: codexCards adds no
    // Pace card and leaves Week vs Usual without a merge target.
    return std::nullopt;
}

const providers::codex::CodexBankedResetInventory&
CodexPrimaryViewAccount::bankedResetInventory() const
{
    return m_viewModel.bankedResetInventory();
}

std::optional<QList<providers::codex::CodexBankedResetHistoryEvent>>
CodexPrimaryViewAccount::bankedResetHistory() const
{
    return m_viewModel.bankedResetHistory();
}

QList<providers::codex::CodexGlobalResetAnnouncement>
CodexPrimaryViewAccount::globalResetAnnouncements() const
{
    return m_viewModel.globalResetAnnouncements();
}

bool CodexPrimaryViewAccount::isLoadingBankedResets() const
{
    return m_viewModel.isLoadingBankedResets();
}

bool CodexPrimaryViewAccount::isLoadingGlobalResetAnnouncements() const
{
    return m_viewModel.isLoadingGlobalResetAnnouncements();
}

bool CodexPrimaryViewAccount::isUsingBankedReset() const
{
    return m_viewModel.isUsingBankedReset();
}

std::optional<QString> CodexPrimaryViewAccount::bankedResetMessage() const
{
    return m_viewModel.bankedResetMessage();
}

std::optional<QString> CodexPrimaryViewAccount::globalResetMessage() const
{
    return m_viewModel.globalResetMessage();
}

// Hands back the model's task without awaiting it. This function and the four task functions below
// are no coroutines themselves, so the work runs in the model and the caller decides how to await
// it.
QCoro::Task<> CodexPrimaryViewAccount::signInWithChatGPT()
{
    return m_viewModel.signInWithChatGPT();
}

QCoro::Task<> CodexPrimaryViewAccount::importCLICredentials()
{
    return m_viewModel.importCLICredentials();
}

QCoro::Task<> CodexPrimaryViewAccount::loadBankedResets(bool force)
{
    return m_viewModel.loadBankedResets(force);
}

QCoro::Task<> CodexPrimaryViewAccount::loadGlobalResetAnnouncements(bool force)
{
    return m_viewModel.loadGlobalResetAnnouncements(force);
}

QCoro::Task<> CodexPrimaryViewAccount::useBankedReset(CodexBankedReset reset)
{
    return m_viewModel.useBankedReset(std::move(reset));
}

// Connects one callback to each listed signal. Nothing is merged: if an update emits three of
// them, onChange runs three times, so it should be cheap or collect its calls. Qt drops the
// connections when `context` is destroyed, which makes the context's lifetime the bound for
// whatever onChange captures. A second call adds a second set of connections.
void CodexPrimaryViewAccount::observeChanges(QObject* context, std::function<void()> onChange)
{
    // The braced list needs a single pointer type, so the signals must share one signature. A
    // model signal that is not listed here does not reach the views through this function.
    for (const auto signal :
         {&CodexUsageViewModel::rateLimitsChanged, &CodexUsageViewModel::sessionDataChanged,
          &CodexUsageViewModel::historiesChanged, &CodexUsageViewModel::errorMessageChanged,
          &CodexUsageViewModel::lastUpdatedChanged, &CodexUsageViewModel::accountPlanChanged,
          &CodexUsageViewModel::needsSetupChanged, &CodexUsageViewModel::requiresReconnectChanged,
          &CodexUsageViewModel::connectionChanged, &CodexUsageViewModel::nextRefreshAtChanged,
          &CodexUsageViewModel::lastActivityAtChanged,
          &CodexUsageViewModel::rateUpdateTriggerChanged, &CodexUsageViewModel::settingsChanged,
          &CodexUsageViewModel::isLoggingInChanged, &CodexUsageViewModel::bankedResetsChanged,
          &CodexUsageViewModel::globalResetsChanged}) {
        QObject::connect(&m_viewModel, signal, context, onChange);
    }
}

} // namespace quillmere::ui::popover
