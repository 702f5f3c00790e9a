#pragma once

#include "base/Instant.h"
#include "core/ToolID.h"
#include "sync/MirrorEnvelope.h"
#include "sync/OtherMacAccounts.h"
#include "system/CloudKeyValueStore.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

namespace quillmere::base {
class Clock;
class Preferences;
} // namespace quillmere::base
namespace quillmere::history {
struct DailyUsageEntry;
}
namespace quillmere::accounts {
class AccountPreferences;
struct AppAccount;
} // namespace quillmere::accounts

namespace quillmere::sync {

class SyncFolderActivation;

// The accounts the user's other computers publish into the sync folder as mirror envelopes
// (MirrorEnvelope). While on, reads the envelopes, learns from every widget publish pass which
// accounts this computer tracks itself, has OtherMacAccounts::evaluate pick the accounts worth
// showing and keeps their order through the sightings (stored in the preferences). Stamps a
// reader key so the other computers know somebody reads their envelopes: once a day, and again
// at once when the sync folder no longer holds it (a folder made again). Lives on the main
// thread; `shared()` is the program's one.
class OtherMacAccountsService : public QObject {
    Q_OBJECT

public:
    static inline const QString kEnabledKey = QStringLiteral("QM.pro.otherMacAccountsEnabled");
    static inline const QString kSightingsKey = QStringLiteral("QM.otherMacAccounts.sightings");
    static inline const QString kReaderStampKey =
        QStringLiteral("QM.otherMacAccounts.readerStampedAt");
    static constexpr double kWarmUp = 150.0;
    static constexpr double kReaderStampSpacing = 86400.0;
    static constexpr double kVisibleAge = 86400.0;
    static constexpr double kStaleAge = 900.0;
    static constexpr int kSightingsLimit = 32;

    // Where the service reads the other computers' records; a null entry stands for the
    // program's own object (the shared store and preferences, the system clock), looked up
    // when the service starts. What is given must outlive the service.
    struct Environment {
        system::CloudKeyValueStore* store = nullptr;
        base::Preferences* preferences = nullptr;
        base::Clock* clock = nullptr;
    };

    // What one widget publish pass tells about this computer.
    struct LocalPass {
        const widgets::WidgetPayload& payload;
        // Records the tools connected here and gives the raw ids of those this computer lacks;
        // asked only by a pass the service acts on. Empty: none lacking.
        std::function<QSet<QString>()> absentTools;
        QMap<QString, QString> accountKeys; // this computer's account key by record key
        QString machineLabel;               // this computer's name
    };

    explicit OtherMacAccountsService(QObject* parent = nullptr);
    explicit OtherMacAccountsService(Environment environment, QObject* parent = nullptr);
    static OtherMacAccountsService& shared();

    // Whether the daily-history sync runs; unset, the program's shared service answers.
    std::function<bool()> isDailySyncActive;
    // Called after `accounts` changed; the launch installs the model's reconcile here.
    std::function<void()> onAccountsChanged;

    // Once per service: loads the sightings, follows the sync folder (another folder, or none,
    // is another identity) and then updates the activation. Further calls only update the
    // activation.
    void start();
    // Every widget publish pass; while on and from 150 s after the start: stamps the reader key,
    // asks for the absent tools, takes this computer's own accounts and re-evaluates when they
    // changed, else republishes at `now`. Earlier passes and passes while off ask nothing.
    void refresh(const LocalPass& pass, base::Instant now);
    // On while kEnabledKey holds (an unset key counts as on) and a sync folder is chosen. On
    // activation this computer stamps its reader key and reads the envelopes; accounts follow
    // at the next publish pass. Off, it forgets them and removes its reader stamp. While the
    // folder is gone the accounts read before stay; the stamp waits until it is back.
    void updateActivation();
    bool isActive() const;
    // On, with the sync folder gone: the accounts shown are from before it went.
    bool isFolderAway() const;
    const QList<OtherMacAccounts::Account>& accounts() const { return m_accounts; }
    // Ids of the published accounts that are signed out there or measured 900 s ago or more.
    const QSet<QString>& staleIDs() const { return m_staleIDs; }
    const QList<OtherMacAccounts::Sighting>& sightings() const { return m_sightings; }
    const QSet<QString>& absentLocal() const { return m_absentLocal; }
    bool hasAccounts() const { return !m_accounts.isEmpty(); }
    // The notes of the last evaluation, one per decision.
    const QStringList& lastNotes() const { return m_lastNotes; }

    // Replaces the published accounts as they stand; new ids are sighted now, in order.
    void setAccounts(const QList<OtherMacAccounts::Account>& accounts, base::Instant now);
    void setAbsentLocal(const QSet<QString>& tools);

    // The entries of `keys` whose record key is in `limitedTo`.
    static QMap<QString, QString> accountKeys(const QMap<QString, QString>& keys,
                                              const QSet<QString>& limitedTo);

    // The account with `id`; nullopt when none.
    std::optional<OtherMacAccounts::Account> account(const QString& id) const;
    // The accounts of Claude or Codex in order; empty for every other tool.
    QList<OtherMacAccounts::Account> accountsForTool(core::ToolID tool) const;
    // For a tool other than Claude and Codex that is absent here: its first remote account.
    std::optional<OtherMacAccounts::Account> standInAccount(core::ToolID tool) const;
    // The envelope of the computer that measured `account`; nullopt while off or when it holds
    // no readable envelope.
    std::optional<MirrorEnvelope> envelope(const OtherMacAccounts::Account& account) const;
    // What the account's computer published for it in its envelope: the dashboard and the
    // sparkline under the record's key; each nullopt while off or when absent.
    struct MirrorReading {
        std::optional<widgets::WidgetDashboard> dashboard;
        std::optional<QList<widgets::SparklinePoint>> sparkline;
    };
    MirrorReading mirrorReading(const OtherMacAccounts::Account& account) const;
    // The day-by-day history of `account`: the synced daily history, else its dashboard's days
    // in its computer's envelope from the first day with usage on, oldest first; nullopt while
    // off, without an envelope or dashboard, or when no day has usage.
    std::optional<QList<history::DailyUsageEntry>>
    dailyEntries(const OtherMacAccounts::Account& account) const;
    // The newest other computer's daily-history record naming the account's key; nullopt while
    // off, without an account key, while the daily-history sync is off, or when none serves.
    std::optional<QList<history::DailyUsageEntry>>
    syncedDailyEntries(const OtherMacAccounts::Account& account) const;

    // Without the primary accounts while `tool` is absent here and some computer reports it.
    QList<accounts::AppAccount> dropPrimaryWhenAbsent(const QList<accounts::AppAccount>& list,
                                                      const QString& tool) const;
    // The labels of the remote accounts of `tool` ("claude" or "codex"; else empty), numbered
    // past the highest index of `localAccounts` (this computer's accounts of every kind).
    QHash<QString, QString> accountLabels(const QString& tool,
                                          const accounts::AccountPreferences& preferences,
                                          const QList<accounts::AppAccount>& localAccounts) const;
    // The labels of Claude's then Codex's remote accounts, without that of `accountID`.
    QStringList labelsInUse(const QString& accountID,
                            const accounts::AccountPreferences& preferences,
                            const QList<accounts::AppAccount>& localAccounts) const;

Q_SIGNALS:
    void accountsChanged();
    void staleIDsChanged();
    void sightingsChanged();
    void absentLocalChanged();
    void isActiveChanged();
    void isFolderAwayChanged();

private:
    void activate();
    void deactivate();
    // Another computer changed its envelope, or a change named no keys: read them again.
    void rereadEnvelopes();
    void reevaluate(base::Instant now);
    void publishAccounts(base::Instant now);
    void stampReader(base::Instant now);
    void setPublished(const QList<OtherMacAccounts::Account>& accounts);
    void setSightings(const QList<OtherMacAccounts::Sighting>& sightings);

    Environment m_environment;
    base::Instant m_createdAt;
    SyncFolderActivation* m_activation = nullptr; // child of this, made by start()
    QList<MirrorEnvelope> m_envelopes;
    QList<OtherMacAccounts::Account> m_evaluated;
    QStringList m_lastNotes;
    OtherMacAccounts::Local m_local;
    bool m_hasLocal = false;
    QString m_machineLabel;
    QList<OtherMacAccounts::Account> m_accounts;
    QSet<QString> m_staleIDs;
    QList<OtherMacAccounts::Sighting> m_sightings;
    QSet<QString> m_absentLocal;
};

} // namespace quillmere::sync
