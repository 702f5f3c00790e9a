#pragma once

#include "base/Instant.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace quillmere::base {
class Clock;
}
namespace quillmere::system {
class UserNotificationCenter;
}

namespace quillmere::providers::codex {

struct CodexBankedReset;

// When a banked reset's expiry notice fires: at `scheduledAt`, or at once when absent.
struct CodexBankedResetExpiryNoticeTiming {
    std::optional<base::Instant> scheduledAt;

    bool operator==(const CodexBankedResetExpiryNoticeTiming&) const = default;

    // A day before `expiresAt`; at once when that moment is not after `now`.
    static CodexBankedResetExpiryNoticeTiming of(base::Instant expiresAt, base::Instant now);
};

// Posts a notice a day before each available banked Codex reset expires, one per reset and
// scope, and withdraws notices whose reset is gone, used or moved. What was added is kept in
// "cache-codex-banked-reset-expiry-notifications.json" so a restart repeats nothing; at most
// 128 entries, the latest expiries kept. A pass that has a notice to add first makes sure notices
// may be shown (asking the notification service when nobody has asked yet) and adds nothing when
// not. Main thread; passes may interleave at their awaits and share one ledger.
class CodexBankedResetExpiryNotifier : public QObject {
    Q_OBJECT

public:
    using CenterSource = std::function<system::UserNotificationCenter*()>;
    // Whether notices may be added now, asking once when nobody has been asked yet.
    using Authorization = std::function<QCoro::Task<bool>()>;

    static constexpr qsizetype kMaxLedgerEntries = 128;
    static constexpr double kNoticeLead = 86400.0;

    // Loads the ledger. `clock` must outlive the notifier; `center` gives the notification
    // center of the moment (none: nothing is added or withdrawn); `authorization` empty: notices
    // need no permission.
    CodexBankedResetExpiryNotifier(base::Clock& clock, CenterSource center,
                                   Authorization authorization = {}, QObject* parent = nullptr);
    // Over the system clock and the program's notification center.
    static CodexBankedResetExpiryNotifier& shared();

    // The "QM.codex.notifyBankedResetExpiry" setting; on when absent or not a Boolean.
    static bool isEnabled();
    // "qm.codex.banked-reset-expiry.<scope>.<20 hex digits of the id's SHA-256>".
    static QString notificationID(const QString& scope, const QString& resetID);

    // One pass for one account's scope; `resets` in the service's order. An `accountLabel`
    // other than "Codex" becomes the notices' subtitle.
    QCoro::Task<> schedule(QString scope, QList<CodexBankedReset> resets, bool isEnabled,
                           std::optional<QString> accountLabel, base::Instant now);
    // Off: cancelAll(). On: a pass for every scope in the banked-reset cache, in its order; a
    // missing or unreadable cache does nothing.
    QCoro::Task<> loadCachedInventory(bool enabled);
    // Withdraws every notice the ledger records, pending or shown, and empties it.
    void cancelAll();

    // Notification identifier → the expiry its notice was added for.
    const QHash<QString, base::Instant>& ledger() const { return m_ledger; }

private:
    void loadLedger();
    // Drops the earliest entries beyond kMaxLedgerEntries when `prune`, then writes the file.
    void saveLedger(bool prune);

    base::Clock& m_clock;
    const CenterSource m_center;
    const Authorization m_authorization;
    QHash<QString, base::Instant> m_ledger;
};

// Withdraws the banked-reset expiry notices of the cache `scope` that have not been shown yet and
// forgets the scope's records: a pass of `notifier` (which must outlive the task) with no
// resets, no label and notices on. Never fails; the caller may drop the task. Main thread.
QCoro::Task<> withdrawBankedResetExpiryNotices(CodexBankedResetExpiryNotifier* notifier,
                                               QString scope, base::Instant now);

} // namespace quillmere::providers::codex
