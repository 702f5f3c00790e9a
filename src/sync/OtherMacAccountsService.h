#pragma once

#include "base/Instant.h"
#include "core/ToolID.h"
#include "sync/OtherMacAccounts.h"
#include "system/CloudKeyValueStore.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

namespace quillmere::base {
class Clock;
class Preferences;
} // namespace quillmere::base
namespace quillmere::app {
class AppViewModel;
}
namespace quillmere::widgets {
struct WidgetPayload;
}
namespace quillmere::accounts {
class AccountPreferences;
struct AppAccount;
} // namespace quillmere::accounts

namespace quillmere::sync {

// The accounts the user's other computers publish into the sync folder, one mirror record per
// computer under "QM.mirror.v1.<machine id>". Keeps them in record order, remembers when each
// was first sighted, and holds the set of tools never connected on this computer (the
// application model computes it). Lives on the main thread; `shared()` is the program's one.
class OtherMacAccountsService : public QObject {
    Q_OBJECT

public:
    static inline const QString kMirrorPrefix = QStringLiteral("QM.mirror.v1.");

    static inline const QString kEnabledKey = QStringLiteral("QM.pro.otherMacAccountsEnabled");

    // Where the service reads the other computers' records; a null entry stands for the
    // program's own object (the shared store and preferences, the system clock), looked up
    // when the service starts. What is given must outlive the service.
    struct Environment {
        system::CloudKeyValueStore* store = nullptr;
        base::Preferences* preferences = nullptr;
        base::Clock* clock = nullptr;
    };

    explicit OtherMacAccountsService(QObject* parent = nullptr);
    explicit OtherMacAccountsService(Environment environment, QObject* parent = nullptr);
    static OtherMacAccountsService& shared();

    // Called after `accounts` changed; the launch installs the model's reconcile here.
    std::function<void()> onAccountsChanged;

    // Once per service: follows the sync folder (another folder, or none, is another identity)
    // and then updates the activation. Further calls only update the activation.
    void start();
    // Every widget publish pass: stamps this computer's reader key and records its accounts.
    // Only the call is here yet: nothing is recorded.
    void refresh(const widgets::WidgetPayload& /*payload*/, base::Instant /*now*/,
                 const app::AppViewModel& /*model*/, const QList<QString>& /*toolOrder*/)
    {
    }
    // On while kEnabledKey holds (an unset key counts as on) and a sync folder is in use. On
    // activation this computer reads the other computers' records at once and again whenever
    // the store reports a changed record; off, it forgets their accounts.
    void updateActivation();
    bool isActive() const { return m_isActive; }
    void setActive(bool active);
    const QList<OtherMacAccounts::Account>& accounts() const { return m_accounts; }
    // Replaces the accounts; new ids are sighted now, in the given order.
    void setAccounts(const QList<OtherMacAccounts::Account>& accounts, base::Instant now);
    const QList<OtherMacAccounts::Sighting>& sightings() const { return m_sightings; }
    const QSet<QString>& absentLocal() const { return m_absentLocal; }
    void setAbsentLocal(const QSet<QString>& tools);
    bool hasAccounts() const { return !m_accounts.isEmpty(); }

    // Reads every other computer's mirror record in `store` (skipping `ownMachineID`) and
    // takes its accounts; a record that does not decode is skipped with a log line.
    void readMirrors(const system::CloudKeyValueStore& store, const QString& ownMachineID,
                     base::Instant now);
    // The accounts of one decoded mirror record; empty when `json` is not one.
    static QList<OtherMacAccounts::Account> accountsFromMirror(const QJsonObject& json);

    // The account with `id`; nullopt when none.
    std::optional<OtherMacAccounts::Account> account(const QString& id) const;
    // The accounts of Claude or Codex in order; empty for every other tool.
    QList<OtherMacAccounts::Account> accountsForTool(core::ToolID tool) const;
    // For a tool other than Claude and Codex that is absent here: its first remote account.
    std::optional<OtherMacAccounts::Account> standInAccount(core::ToolID tool) const;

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
    void absentLocalChanged();
    void isActiveChanged();

private:
    void activate();
    void deactivate();
    void handleIdentityChange();
    void handleStoreChange(const system::CloudKeyValueStore::Change& change);
    void readStore();

    Environment m_environment;
    bool m_started = false;
    QMetaObject::Connection m_storeObserver; // held while active
    bool m_isActive = false;
    QList<OtherMacAccounts::Account> m_accounts;
    QList<OtherMacAccounts::Sighting> m_sightings;
    QSet<QString> m_absentLocal;
};

} // namespace quillmere::sync
