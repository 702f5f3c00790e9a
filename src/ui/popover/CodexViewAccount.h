#pragma once

#include "base/Instant.h"
#include "core/MenuBarDangerLevel.h"
#include "core/UsageHistory.h"
#include "providers/codex/CodexBankedResets.h"
#include "providers/codex/CodexLimitRecords.h"

#include <QColor>
#include <QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

class QObject;

namespace quillmere::providers::codex {
class CodexUsageDisplayable;
struct CodexSessionData;
} // namespace quillmere::providers::codex

namespace quillmere::ui::popover {

// What the Codex popover view reads of one Codex account and the operations its buttons start:
// the account's limits and histories through its displayable, its connection state, settings,
// banked resets and sign-in. One implementation serves the primary account's view model; a
// test gives its own. Main thread.
//
// The asynchronous operations return a task the view drops: progress and outcome come back
// through the flags (isLoggingIn, isLoadingBankedResets, isUsingBankedReset) and the messages.
class CodexViewAccount {
public:
    virtual ~CodexViewAccount();

    virtual const providers::codex::CodexUsageDisplayable& displayable() const = 0;
    virtual const providers::codex::CodexSessionData& sessionData() const = 0;
    // The spend limit while its limit text reads as a positive number.
    virtual std::optional<providers::codex::CodexSpendLimit> activeSpendLimit() const = 0;

    virtual std::optional<QString> errorMessage() const = 0;
    virtual std::optional<base::Instant> lastUpdated() const = 0;
    // When the limits shown were read, while they are an old reading kept after a failure.
    virtual std::optional<base::Instant> cachedReadingAt() const = 0;
    virtual std::optional<base::Instant> nextRefreshAt() const = 0;
    virtual std::optional<base::Instant> lastActivityAt() const = 0;

    virtual bool needsSetup() const = 0;
    virtual bool requiresReconnect() const = 0;
    virtual bool rpcConnected() const = 0;
    virtual bool webServiceConnected() const = 0;
    // "~/.codex/auth.json" is a JSON object with a "tokens" entry.
    virtual bool hasCLICredentials() const = 0;
    virtual bool hasStoredCredentials() const = 0;
    virtual bool isLoggingIn() const = 0;
    virtual bool isPrimary() const = 0;

    virtual bool showRateIndicator() const = 0;
    virtual bool showTokenDetails() const = 0;
    virtual bool showBankedResets() const = 0;
    virtual void setShowBankedResets(bool on) = 0;

    virtual bool isIdle() const = 0;
    virtual bool isUnderRate() const = 0;
    virtual QString sessionRateText() const = 0;
    virtual QString weeklyRateText() const = 0;
    // Green while the weekly window runs under its elapsed share, else orange.
    virtual QColor weeklyRateColor() const = 0;
    virtual core::MenuBarDangerLevel displayDangerLevel() const = 0;
    // The spend limit's colour class.
    virtual core::MenuBarDangerLevel spendDangerLevel() const = 0;
    // Session-window rate snapshots; none while the account keeps no such history.
    virtual std::optional<core::UsageHistory> sessionHistory() const = 0;

    virtual const providers::codex::CodexBankedResetInventory& bankedResetInventory() const = 0;
    virtual std::optional<QList<providers::codex::CodexBankedResetHistoryEvent>>
    bankedResetHistory() const = 0;
    virtual QList<providers::codex::CodexGlobalResetAnnouncement>
    globalResetAnnouncements() const = 0;
    virtual bool isLoadingBankedResets() const = 0;
    virtual bool isLoadingGlobalResetAnnouncements() const = 0;
    virtual bool isUsingBankedReset() const = 0;
    virtual std::optional<QString> bankedResetMessage() const = 0;
    virtual std::optional<QString> globalResetMessage() const = 0;

    virtual QCoro::Task<> signInWithChatGPT() = 0;
    virtual QCoro::Task<> importCLICredentials() = 0;
    virtual QCoro::Task<> loadBankedResets(bool force) = 0;
    virtual QCoro::Task<> loadGlobalResetAnnouncements(bool force) = 0;
    virtual QCoro::Task<> useBankedReset(providers::codex::CodexBankedReset reset) = 0;

    // Calls `onChange` whenever a reading above may have changed, while `context` lives.
    virtual void observeChanges(QObject* context, std::function<void()> onChange) = 0;
};

} // namespace quillmere::ui::popover
