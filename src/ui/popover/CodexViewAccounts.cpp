/*
 * Puts the primary account's view model or an extra account's behind one interface, so that the
 * Codex view can read either without knowing which it has. One template serves both: most calls go
 * straight to the wrapped object, and where the two kinds differ an `if constexpr` picks the
 * answer at compile time. The wrapper copies no account state, so each read gives what the view
 * model holds at that moment. Changes travel the other way through observeChanges(), which ties
 * the caller's callback to the view model's signals; the callback carries no data, so the caller
 * reads the getters again.
 */
#include "ui/popover/CodexViewAccounts.h"

#include "providers/codex/CodexSessionData.h"
#include "providers/codex/CodexUsageViewModel.h"
#include "providers/secondary/SecondaryCodexAccountVM.h"
#include "ui/kit/CardStyle.h"

#include <QObject>

#include <type_traits>

namespace quillmere::ui::popover {

namespace {

using providers::codex::CodexBankedReset;
using providers::codex::CodexUsageViewModel;
using providers::secondary::SecondaryCodexAccountVM;

// Both account kinds answer the view under the same names; the few answers that differ are
// chosen by kind.
template <typename ViewModel>
class CodexViewAccountOf final : public CodexViewAccount {
    // Tested with `if constexpr`, so the branch not taken is dropped from that instantiation. A
    // member named in one branch need exist only on that kind's view model; a plain `if` would
    // demand both names on both classes.
    static constexpr bool kPrimary = std::is_same_v<ViewModel, CodexUsageViewModel>;

public:
    explicit CodexViewAccountOf(ViewModel& viewModel)
        : m_viewModel(viewModel)
    {
    }

    // The view model itself is handed out, so both classes must convert to this reference type,
    // and the result is good only while the view model lives.
    const providers::codex::CodexUsageDisplayable& displayable() const override
    {
        return m_viewModel;
    }
    const providers::codex::CodexSessionData& sessionData() const override
    {
        if constexpr (kPrimary) {
            return m_viewModel.sessionData();
        } else {
            // An extra account reads no logs for the cards.
            return m_noSessionData;
        }
    }
    std::optional<providers::codex::CodexSpendLimit> activeSpendLimit() const override
    {
        return m_viewModel.activeSpendLimit();
    }
    std::optional<QString> errorMessage() const override { return m_viewModel.errorMessage(); }
    std::optional<base::Instant> lastUpdated() const override { return m_viewModel.lastUpdated(); }
    std::optional<base::Instant> cachedReadingAt() const override
    {
        if constexpr (kPrimary) {
            return m_viewModel.cachedReadingAt();
        } else {
            // An extra account has no app-server hold-off to keep a reading through.
            return std::nullopt;
        }
    }
    std::optional<base::Instant> nextRefreshAt() const override
    {
        return m_viewModel.nextRefreshAt();
    }
    std::optional<base::Instant> lastActivityAt() const override
    {
        return m_viewModel.lastActivityAt();
    }
    // The two kinds answer the same question under different names.
    bool needsSetup() const override
    {
        if constexpr (kPrimary) {
            return m_viewModel.isSetupNeeded();
        } else {
            return m_viewModel.needsSetup();
        }
    }
    bool requiresReconnect() const override { return m_viewModel.requiresReconnect(); }
    bool rpcConnected() const override { return m_viewModel.rpcConnected(); }
    bool webServiceConnected() const override { return m_viewModel.webServiceConnected(); }
    bool hasCLICredentials() const override { return m_viewModel.hasCLICredentials(); }
    // For an extra account, having web credentials is what counts as having stored ones.
    bool hasStoredCredentials() const override
    {
        if constexpr (kPrimary) {
            return m_viewModel.hasStoredCredentials();
        } else {
            return m_viewModel.hasWebCredentials();
        }
    }
    bool isLoggingIn() const override { return m_viewModel.isLoggingIn(); }
    bool isPrimary() const override { return m_viewModel.isPrimary(); }
    bool showRateIndicator() const override { return m_viewModel.showRateIndicator(); }
    bool showTokenDetails() const override { return m_viewModel.showTokenDetails(); }
    bool showBankedResets() const override { return m_viewModel.showBankedResets(); }
    // For an extra account the call has no effect, so showBankedResets() may still differ from
    // `on` afterwards. Read it again rather than assume the change took hold.
    void setShowBankedResets(bool on) override
    {
        // An extra account follows the primary account's setting and keeps none of its own.
        if constexpr (kPrimary) {
            m_viewModel.setShowBankedResets(on);
        }
    }
    bool isIdle() const override { return m_viewModel.isIdle(); }
    bool isUnderRate() const override { return m_viewModel.isUnderRate(); }
    QString sessionRateText() const override { return m_viewModel.sessionRateText(); }
    QString weeklyRateText() const override { return m_viewModel.weeklyRateText(); }
    // The primary account's colour is worked out here from its secondary rate window at the view
    // model's own time, while an extra account supplies a finished colour. A change to the rule in
    // the first branch does not reach the second.
    QColor weeklyRateColor() const override
    {
        if constexpr (kPrimary) {
            return kit::paceColor(
                m_viewModel.rateLimits().secondary.isUnderRate(m_viewModel.now()));
        } else {
            return m_viewModel.weeklyRateColor();
        }
    }
    core::MenuBarDangerLevel displayDangerLevel() const override
    {
        return m_viewModel.displayDangerLevel();
    }
    core::MenuBarDangerLevel spendDangerLevel() const override
    {
        // Fetched once into a local, so the test and the level come from the same reading. Without
        // an active limit the level is Idle.
        const std::optional<providers::codex::CodexSpendLimit> spend =
            m_viewModel.activeSpendLimit();
        return spend ? spend->dangerLevel(m_viewModel.now()) : core::MenuBarDangerLevel::Idle;
    }
    std::optional<core::UsageHistory> sessionHistory() const override
    {
        return m_viewModel.sessionHistory();
    }
    const providers::codex::CodexBankedResetInventory& bankedResetInventory() const override
    {
        return m_viewModel.bankedResetInventory();
    }
    std::optional<QList<providers::codex::CodexBankedResetHistoryEvent>>
    bankedResetHistory() const override
    {
        return m_viewModel.bankedResetHistory();
    }
    QList<providers::codex::CodexGlobalResetAnnouncement> globalResetAnnouncements() const override
    {
        return m_viewModel.globalResetAnnouncements();
    }
    bool isLoadingBankedResets() const override { return m_viewModel.isLoadingBankedResets(); }
    bool isLoadingGlobalResetAnnouncements() const override
    {
        return m_viewModel.isLoadingGlobalResetAnnouncements();
    }
    bool isUsingBankedReset() const override { return m_viewModel.isUsingBankedReset(); }
    std::optional<QString> bankedResetMessage() const override
    {
        return m_viewModel.bankedResetMessage();
    }
    std::optional<QString> globalResetMessage() const override
    {
        return m_viewModel.globalResetMessage();
    }
    // This and the calls below are plain functions that pass on the view model's task, not
    // coroutines, so the running task keeps no reference to this wrapper.
    QCoro::Task<> signInWithChatGPT() override { return m_viewModel.signInWithChatGPT(); }
    QCoro::Task<> importCLICredentials() override { return m_viewModel.importCLICredentials(); }
    QCoro::Task<> loadBankedResets(bool force) override
    {
        return m_viewModel.loadBankedResets(force);
    }
    QCoro::Task<> loadGlobalResetAnnouncements(bool force) override
    {
        return m_viewModel.loadGlobalResetAnnouncements(force);
    }
    QCoro::Task<> useBankedReset(CodexBankedReset reset) override
    {
        return m_viewModel.useBankedReset(std::move(reset));
    }
    // `context` bounds the connections: Qt drops them when it is destroyed, so `onChange` may
    // capture what lives as long as `context` does.
    void observeChanges(QObject* context, std::function<void()> onChange) override
    {
        if constexpr (kPrimary) {
            // A braced list in a range-for needs one element type, so only signals with the same
            // signature fit here. One with other parameters needs a connect() of its own, and a
            // new signal left out of the list would leave the view stale.
            for (const auto signal :
                 {&CodexUsageViewModel::rateLimitsChanged, &CodexUsageViewModel::sessionDataChanged,
                  &CodexUsageViewModel::historiesChanged, &CodexUsageViewModel::errorMessageChanged,
                  &CodexUsageViewModel::lastUpdatedChanged,
                  &CodexUsageViewModel::cachedReadingAtChanged,
                  &CodexUsageViewModel::accountPlanChanged, &CodexUsageViewModel::needsSetupChanged,
                  &CodexUsageViewModel::requiresReconnectChanged,
                  &CodexUsageViewModel::connectionChanged,
                  &CodexUsageViewModel::nextRefreshAtChanged,
                  &CodexUsageViewModel::lastActivityAtChanged,
                  &CodexUsageViewModel::rateUpdateTriggerChanged,
                  &CodexUsageViewModel::resetDisplayEpochChanged,
                  &CodexUsageViewModel::settingsChanged, &CodexUsageViewModel::isLoggingInChanged,
                  &CodexUsageViewModel::bankedResetsChanged,
                  &CodexUsageViewModel::globalResetsChanged}) {
                // Every connection holds its own copy of the callback and nothing is merged: an
                // update that emits three of these signals runs `onChange` three times.
                QObject::connect(&m_viewModel, signal, context, onChange);
            }
        } else {
            // One signal stands for all changes of an extra account.
            QObject::connect(&m_viewModel, &SecondaryCodexAccountVM::usageChanged, context,
                             onChange);
        }
    }

private:
    ViewModel& m_viewModel; // owned by the application
    // A member because sessionData() returns a reference; a temporary made there would be gone
    // before the caller read it.
    const providers::codex::CodexSessionData m_noSessionData;
};

} // namespace

// Callers hold the wrapper by a pointer to this base and destroy it through that.
CodexViewAccount::~CodexViewAccount() = default;

// The overload is chosen by the static type of the argument, which also fixes the template's
// branches.
std::unique_ptr<CodexViewAccount> makeCodexViewAccount(CodexUsageViewModel& viewModel)
{
    return std::make_unique<CodexViewAccountOf<CodexUsageViewModel>>(viewModel);
}

std::unique_ptr<CodexViewAccount> makeCodexViewAccount(SecondaryCodexAccountVM& viewModel)
{
    return std::make_unique<CodexViewAccountOf<SecondaryCodexAccountVM>>(viewModel);
}

} // namespace quillmere::ui::popover
