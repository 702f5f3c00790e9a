#pragma once

#include "ui/popover/CodexViewAccount.h"

namespace quillmere::providers::codex {
class CodexUsageViewModel;
}

namespace quillmere::ui::popover {

// The primary Codex account as the Codex view reads it: the readings and operations of its
// view model. Main thread; `viewModel` must
// outlive this object (the application owns both).
class CodexPrimaryViewAccount : public CodexViewAccount {
public:
    explicit CodexPrimaryViewAccount(providers::codex::CodexUsageViewModel& viewModel);

    const providers::codex::CodexUsageDisplayable& displayable() const override;
    const providers::codex::CodexSessionData& sessionData() const override;
    std::optional<providers::codex::CodexSpendLimit> activeSpendLimit() const override;
    std::optional<QString> errorMessage() const override;
    std::optional<base::Instant> lastUpdated() const override;
    std::optional<base::Instant> nextRefreshAt() const override;
    std::optional<base::Instant> lastActivityAt() const override;
    bool needsSetup() const override;
    bool requiresReconnect() const override;
    bool rpcConnected() const override;
    bool webServiceConnected() const override;
    bool hasCLICredentials() const override;
    bool hasStoredCredentials() const override;
    bool isLoggingIn() const override;
    bool isPrimary() const override { return true; }
    bool showRateIndicator() const override;
    bool showTokenDetails() const override;
    bool showBankedResets() const override;
    void setShowBankedResets(bool on) override;
    bool isIdle() const override;
    bool isUnderRate() const override;
    QString sessionRateText() const override;
    QString weeklyRateText() const override;
    QColor weeklyRateColor() const override;
    core::MenuBarDangerLevel displayDangerLevel() const override;
    core::MenuBarDangerLevel spendDangerLevel() const override;
    std::optional<providers::claude::UsageHistory> sessionHistory() const override;
    const providers::codex::CodexBankedResetInventory& bankedResetInventory() const override;
    std::optional<QList<providers::codex::CodexBankedResetHistoryEvent>>
    bankedResetHistory() const override;
    QList<providers::codex::CodexGlobalResetAnnouncement> globalResetAnnouncements() const override;
    bool isLoadingBankedResets() const override;
    bool isLoadingGlobalResetAnnouncements() const override;
    bool isUsingBankedReset() const override;
    std::optional<QString> bankedResetMessage() const override;
    std::optional<QString> globalResetMessage() const override;
    QCoro::Task<> signInWithChatGPT() override;
    QCoro::Task<> importCLICredentials() override;
    QCoro::Task<> loadBankedResets(bool force) override;
    QCoro::Task<> loadGlobalResetAnnouncements(bool force) override;
    QCoro::Task<> useBankedReset(providers::codex::CodexBankedReset reset) override;
    void observeChanges(QObject* context, std::function<void()> onChange) override;

private:
    providers::codex::CodexUsageViewModel& m_viewModel; // owned by the application
};

} // namespace quillmere::ui::popover
