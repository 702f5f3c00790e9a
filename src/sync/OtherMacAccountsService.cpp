#include "sync/OtherMacAccountsService.h"

#include "accounts/AccountPreferences.h"
#include "accounts/AppAccount.h"
#include "base/Clock.h"
#include "base/Json.h"
#include "base/Observed.h"
#include "base/Preferences.h"
#include "sync/CooldownCoordination.h"
#include "system/CloudKeyValueStore.h"
#include "widgets/contract/WidgetPayload.h"

#include <QJsonObject>
#include <QLoggingCategory>

#include <algorithm>

Q_LOGGING_CATEGORY(lcOtherMacs, "quillmere.sync.OtherMacs")

namespace quillmere::sync {

using Account = OtherMacAccounts::Account;

namespace {

const QString kRemotePrefix = QStringLiteral("remote:");

QList<OtherMacAccounts::Limit> rowsOf(const widgets::WidgetToolSnapshot& tool)
{
    QList<OtherMacAccounts::Limit> rows;
    for (const widgets::WidgetUsageWindow& window :
         tool.windows.value_or(QList<widgets::WidgetUsageWindow>())) {
        OtherMacAccounts::Limit row;
        row.id = window.id;
        row.title = window.label;
        row.usedPercent = window.usedPercent;
        row.resetAt = window.resetAt;
        row.overRate = !tool.isUnderRate;
        rows.append(row);
    }
    return rows;
}

} // namespace

OtherMacAccountsService::OtherMacAccountsService(QObject* parent)
    : OtherMacAccountsService(Environment{}, parent)
{
}

OtherMacAccountsService::OtherMacAccountsService(Environment environment, QObject* parent)
    : QObject(parent)
    , m_environment(environment)
{
}

OtherMacAccountsService& OtherMacAccountsService::shared()
{
    static OtherMacAccountsService service;
    return service;
}

void OtherMacAccountsService::start()
{
    if (!m_started) {
        m_started = true;
        // Looked up only now, so a service that is never started touches no shared object.
        if (!m_environment.store) {
            m_environment.store = &system::CloudKeyValueStore::shared();
        }
        if (!m_environment.preferences) {
            m_environment.preferences = &base::Preferences::shared();
        }
        if (!m_environment.clock) {
            m_environment.clock = &base::Clock::system();
        }
        connect(m_environment.store, &system::CloudKeyValueStore::availableChanged, this,
                &OtherMacAccountsService::handleIdentityChange);
    }
    updateActivation();
}

void OtherMacAccountsService::updateActivation()
{
    if (!m_started) {
        return;
    }
    const bool on = m_environment.preferences->boolValue(kEnabledKey).value_or(true) &&
                    m_environment.store->isAvailable();
    if (on && !m_isActive) {
        activate();
    } else if (!on && m_isActive) {
        deactivate();
    }
}

void OtherMacAccountsService::activate()
{
    setActive(true);
    m_storeObserver = connect(m_environment.store, &system::CloudKeyValueStore::changedExternally,
                              this, &OtherMacAccountsService::handleStoreChange);
    readStore();
}

void OtherMacAccountsService::deactivate()
{
    setActive(false);
    disconnect(m_storeObserver);
    setAbsentLocal({});
    setAccounts({}, m_environment.clock->now());
}

void OtherMacAccountsService::handleIdentityChange()
{
    // Another sync folder, or none, is another identity: start over from its records.
    if (m_isActive) {
        deactivate();
    }
    updateActivation();
}

void OtherMacAccountsService::handleStoreChange(const system::CloudKeyValueStore::Change& change)
{
    if (!m_isActive) {
        return;
    }
    if (change.reason == system::CloudKeyValueStore::ChangeReason::AccountChange) {
        // The old folder's records may vanish unannounced: nothing of them may stay.
        handleIdentityChange();
        return;
    }
    // A change that names keys but no mirror record leaves the accounts as they are.
    const QStringList& changedKeys = change.changedKeys;
    const bool mirrorChanged =
        changedKeys.isEmpty() ||
        std::any_of(changedKeys.begin(), changedKeys.end(),
                    [](const QString& key) { return key.startsWith(kMirrorPrefix); });
    if (mirrorChanged) {
        readStore();
    }
}

void OtherMacAccountsService::readStore()
{
    // The same identifier this computer's token records carry, so its own mirror is skipped.
    readMirrors(*m_environment.store, fallbackMachineID(*m_environment.preferences),
                m_environment.clock->now());
}

void OtherMacAccountsService::setActive(bool active)
{
    if (base::assignIfChanged(m_isActive, active)) {
        Q_EMIT isActiveChanged();
    }
}

void OtherMacAccountsService::setAccounts(const QList<Account>& accounts, base::Instant now)
{
    for (const Account& account : accounts) {
        const bool sighted =
            std::any_of(m_sightings.begin(), m_sightings.end(),
                        [&account](const auto& sighting) { return sighting.id == account.id; });
        if (!sighted) {
            OtherMacAccounts::Sighting sighting;
            sighting.id = account.id;
            sighting.toolID = account.tool.toolID;
            sighting.seenAt = now;
            m_sightings.append(sighting);
        }
    }
    if (m_accounts == accounts) {
        return;
    }
    m_accounts = accounts;
    Q_EMIT accountsChanged();
    if (onAccountsChanged) {
        onAccountsChanged();
    }
}

void OtherMacAccountsService::setAbsentLocal(const QSet<QString>& tools)
{
    if (base::assignIfChanged(m_absentLocal, tools)) {
        Q_EMIT absentLocalChanged();
    }
}

QList<Account> OtherMacAccountsService::accountsFromMirror(const QJsonObject& json)
{
    base::json::JsonReader reader(json);
    const QString machineID = reader.requiredString(QLatin1StringView("machineID"));
    const QString machineLabel = reader.requiredString(QLatin1StringView("machineLabel"));
    const base::Instant pushedAt = reader.requiredInstant1970(QLatin1StringView("pushedAt"));
    const QJsonObject payloadJson = reader.requiredObject(QLatin1StringView("payload"));
    const QJsonObject accountKeys =
        reader.optionalObject(QLatin1StringView("accountKeys")).value_or(QJsonObject());
    if (!reader.ok() || machineID.isEmpty()) {
        return {};
    }
    const widgets::WidgetPayload payload = widgets::WidgetPayload::fromJson(payloadJson);
    QList<Account> accounts;
    for (const widgets::WidgetToolSnapshot& tool : payload.tools) {
        const QString recordID = tool.id();
        Account account;
        account.id = kRemotePrefix + machineID + QLatin1Char(':') + recordID;
        account.tool = tool;
        account.machineID = machineID;
        account.macName = machineLabel;
        account.measuredAt = pushedAt;
        if (const QJsonValue key = accountKeys.value(recordID); key.isString()) {
            account.accountKey = key.toString();
        }
        account.cards = rowsOf(tool);
        account.isConnected = tool.isConnected;
        const auto dashboard = payload.dashboards.constFind(recordID);
        if (dashboard != payload.dashboards.constEnd()) {
            if (!dashboard->subscriptionType.isEmpty()) {
                account.plan = dashboard->subscriptionType;
            }
            account.planID = dashboard->planID;
            account.planTier = dashboard->planTier;
            if (dashboard->lastUpdated) {
                account.measuredAt = *dashboard->lastUpdated;
            }
        }
        accounts.append(account);
    }
    return accounts;
}

void OtherMacAccountsService::readMirrors(const system::CloudKeyValueStore& store,
                                          const QString& ownMachineID, base::Instant now)
{
    QList<Account> accounts;
    const QMap<QString, system::CloudValue> values = store.dictionaryRepresentation();
    for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
        if (!it.key().startsWith(kMirrorPrefix) ||
            it.key().mid(kMirrorPrefix.size()) == ownMachineID) {
            continue;
        }
        const std::optional<QByteArray> data = store.data(it.key());
        const std::optional<QJsonObject> json =
            data ? base::json::parseObject(*data) : store.dictionary(it.key());
        const QList<Account> read = json ? accountsFromMirror(*json) : QList<Account>();
        if (read.isEmpty() && json) {
            qCWarning(lcOtherMacs) << "Skipping a mirror record that does not decode:" << it.key();
        }
        accounts.append(read);
    }
    setAccounts(accounts, now);
}

std::optional<Account> OtherMacAccountsService::account(const QString& id) const
{
    for (const Account& account : m_accounts) {
        if (account.id == id) {
            return account;
        }
    }
    return std::nullopt;
}

QList<Account> OtherMacAccountsService::accountsForTool(core::ToolID tool) const
{
    if (tool != core::ToolID::Claude && tool != core::ToolID::Codex) {
        return {};
    }
    const QString raw = core::toRaw(tool);
    QList<Account> list;
    for (const Account& account : m_accounts) {
        if (account.tool.toolID == raw) {
            list.append(account);
        }
    }
    return list;
}

std::optional<Account> OtherMacAccountsService::standInAccount(core::ToolID tool) const
{
    const QString raw = core::toRaw(tool);
    if (tool == core::ToolID::Claude || tool == core::ToolID::Codex ||
        !m_absentLocal.contains(raw)) {
        return std::nullopt;
    }
    for (const Account& account : m_accounts) {
        if (account.tool.toolID == raw) {
            return account;
        }
    }
    return std::nullopt;
}

QList<accounts::AppAccount>
OtherMacAccountsService::dropPrimaryWhenAbsent(const QList<accounts::AppAccount>& list,
                                               const QString& tool) const
{
    const bool reported = std::any_of(m_accounts.begin(), m_accounts.end(),
                                      [&tool](const Account& a) { return a.tool.toolID == tool; });
    if (!m_absentLocal.contains(tool) || !reported) {
        return list;
    }
    QList<accounts::AppAccount> kept = list;
    kept.removeIf([](const accounts::AppAccount& account) { return account.isPrimary; });
    return kept;
}

QHash<QString, QString>
OtherMacAccountsService::accountLabels(const QString& tool,
                                       const accounts::AccountPreferences& preferences,
                                       const QList<accounts::AppAccount>& localAccounts) const
{
    const std::optional<accounts::AccountKind> kind = accounts::accountKindFromRaw(tool);
    if (!kind || *kind == accounts::AccountKind::Cursor) {
        return {};
    }
    QList<Account> remote;
    for (const Account& account : m_accounts) {
        if (account.tool.toolID == tool) {
            remote.append(account);
        }
    }
    QStringList sighted;
    for (const OtherMacAccounts::Sighting& sighting : m_sightings) {
        if (sighting.toolID == tool) {
            sighted.append(sighting.id);
        }
    }
    QHash<QString, QString> custom;
    const auto addCustom = [&](const QString& id) {
        if (const std::optional<QString> label = preferences.customLabel(id)) {
            custom.insert(id, *label);
        }
    };
    for (const QString& id : sighted) {
        addCustom(id);
    }
    for (const Account& account : remote) {
        addCustom(account.id);
    }
    QStringList used;
    const auto addOtherTool = [&](const QString& id, const QString& toolID) {
        if (toolID != tool) {
            if (const std::optional<QString> label = preferences.customLabel(id)) {
                used.append(*label);
            }
        }
    };
    for (const OtherMacAccounts::Sighting& sighting : m_sightings) {
        addOtherTool(sighting.id, sighting.toolID);
    }
    for (const Account& account : m_accounts) {
        addOtherTool(account.id, account.tool.toolID);
    }
    int highest = 0;
    QList<accounts::AppAccount> shown;
    for (const auto k : {accounts::AccountKind::Claude, accounts::AccountKind::Codex,
                         accounts::AccountKind::Cursor}) {
        QList<accounts::AppAccount> ofKind;
        for (const accounts::AppAccount& account : localAccounts) {
            if (account.kind == k) {
                ofKind.append(account);
            }
        }
        if (k != accounts::AccountKind::Cursor) {
            ofKind = dropPrimaryWhenAbsent(ofKind, accounts::toRaw(k));
        }
        for (const accounts::AppAccount& account : ofKind) {
            used.append(preferences.shortLabel(account));
            if (k == *kind) {
                highest = std::max(highest, static_cast<int>(account.index));
            }
        }
    }
    const QString prefix =
        *kind == accounts::AccountKind::Claude ? QStringLiteral("CL") : QStringLiteral("CX");
    return OtherMacAccounts::assignLabels(remote, prefix, highest, used, custom, sighted);
}

QStringList
OtherMacAccountsService::labelsInUse(const QString& accountID,
                                     const accounts::AccountPreferences& preferences,
                                     const QList<accounts::AppAccount>& localAccounts) const
{
    QStringList labels;
    for (const QString& tool : {QStringLiteral("claude"), QStringLiteral("codex")}) {
        const QHash<QString, QString> byID = accountLabels(tool, preferences, localAccounts);
        for (auto it = byID.constBegin(); it != byID.constEnd(); ++it) {
            if (it.key() != accountID) {
                labels.append(it.value());
            }
        }
    }
    return labels;
}

} // namespace quillmere::sync
