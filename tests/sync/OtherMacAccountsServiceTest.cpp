#include "sync/OtherMacAccountsService.h"

#include "accounts/AccountPreferences.h"
#include "accounts/AppAccount.h"
#include "base/Clock.h"
#include "base/Json.h"
#include "base/Preferences.h"
#include "support/TempHome.h"
#include "sync/CooldownCoordination.h"
#include "system/CloudKeyValueStore.h"
#include "widgets/contract/WidgetPayload.h"

#include <QDir>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace quillmere::sync {
namespace {

const base::Instant kNow = base::Instant::fromSecondsSince1970(1'800'000'000);

widgets::WidgetToolSnapshot record(const char* tool, std::optional<QString> slug = std::nullopt)
{
    widgets::WidgetToolSnapshot snapshot;
    snapshot.toolID = QString::fromLatin1(tool);
    snapshot.accountSlug = std::move(slug);
    snapshot.displayName = QStringLiteral("Claude · Work");
    snapshot.compactLabel = QStringLiteral("CL");
    snapshot.isConnected = true;
    snapshot.isUnderRate = true;
    widgets::WidgetUsageWindow window;
    window.id = QStringLiteral("session");
    window.label = QStringLiteral("5h");
    window.usedPercent = 42;
    window.resetAt = kNow + 3600;
    snapshot.windows = QList<widgets::WidgetUsageWindow>{window};
    return snapshot;
}

QJsonObject mirror(const char* machine, const QList<widgets::WidgetToolSnapshot>& tools)
{
    widgets::WidgetPayload payload;
    payload.updatedAt = kNow;
    payload.tools = tools;
    QJsonObject json;
    json.insert(QStringLiteral("machineID"), QString::fromLatin1(machine));
    json.insert(QStringLiteral("machineLabel"), QStringLiteral("Studio"));
    json.insert(QStringLiteral("pushedAt"), kNow.secondsSince1970 - 120);
    json.insert(QStringLiteral("accountKeys"), QJsonObject{{QStringLiteral("claude"), "key-1"}});
    json.insert(QStringLiteral("payload"), *payload.toJson());
    return json;
}

class OtherMacAccountsServiceTest : public ::testing::Test {
protected:
    OtherMacAccountsServiceTest()
        : m_preferences(m_home.file(QStringLiteral("prefs.json")))
        , m_accountPreferences(m_preferences)
    {
    }

    OtherMacAccounts::Account account(const char* id, const char* tool)
    {
        OtherMacAccounts::Account a;
        a.id = QString::fromLatin1(id);
        a.tool.toolID = QString::fromLatin1(tool);
        return a;
    }

    static accounts::AppAccount local(accounts::AccountKind kind, int index, bool primary)
    {
        accounts::AppAccount a;
        a.id = accounts::toRaw(kind) + QString::number(index);
        a.kind = kind;
        a.index = index;
        a.isPrimary = primary;
        return a;
    }

    quillmere::testing::TempHome m_home;
    base::Preferences m_preferences;
    accounts::AccountPreferences m_accountPreferences;
    OtherMacAccountsService m_service;
};

TEST_F(OtherMacAccountsServiceTest, ReadsOtherComputersMirrorsThroughTheSyncFolder)
{
    QDir().mkpath(m_home.file(QStringLiteral("sync")));
    system::CloudKeyValueStore store;
    store.setFolder(m_home.file(QStringLiteral("sync")));
    ASSERT_TRUE(store.setData(QStringLiteral("QM.mirror.v1.macB"),
                              base::json::compact(mirror("macB", {record("claude")}))));
    ASSERT_TRUE(store.setData(QStringLiteral("QM.mirror.v1.self"),
                              base::json::compact(mirror("self", {record("codex")}))));
    ASSERT_TRUE(store.setData(QStringLiteral("QM.mirror.v1.broken"), QByteArray("{not json")));
    int changes = 0;
    m_service.onAccountsChanged = [&changes] { ++changes; };

    m_service.readMirrors(store, QStringLiteral("self"), kNow);

    ASSERT_EQ(m_service.accounts().size(), 1);
    const OtherMacAccounts::Account& a = m_service.accounts().first();
    EXPECT_EQ(a.id, QStringLiteral("remote:macB:claude"));
    EXPECT_EQ(a.macName, QStringLiteral("Studio"));
    EXPECT_EQ(a.accountKey, QStringLiteral("key-1"));
    EXPECT_EQ(a.measuredAt, kNow - 120);
    ASSERT_EQ(a.cards.size(), 1);
    EXPECT_EQ(a.cards.first().usedPercent, 42.0);
    EXPECT_EQ(changes, 1);
    ASSERT_EQ(m_service.sightings().size(), 1);

    m_service.readMirrors(store, QStringLiteral("self"), kNow + 60);
    EXPECT_EQ(changes, 1); // nothing changed
}

// Two computers share one sync folder: `m_store` is this computer's view of it, `m_peer` the
// other computer's, which writes its records there.
class OtherMacMirrorWiringTest : public ::testing::Test {
protected:
    OtherMacMirrorWiringTest()
        : m_preferences(m_home.file(QStringLiteral("prefs.json")))
        , m_service(OtherMacAccountsService::Environment{&m_store, &m_preferences, &m_clock})
    {
        const QString folder = m_home.file(QStringLiteral("sync"));
        QDir().mkpath(folder);
        m_peer.setFolder(folder);
        m_store.setFolder(folder);
        m_ownID = fallbackMachineID(m_preferences);
    }

    void publish(const QString& machine, const char* tool)
    {
        const QByteArray data =
            base::json::compact(mirror(machine.toLatin1().constData(), {record(tool)}));
        ASSERT_TRUE(m_peer.setData(OtherMacAccountsService::kMirrorPrefix + machine, data));
    }

    QStringList accountIDs() const
    {
        QStringList ids;
        for (const OtherMacAccounts::Account& account : m_service.accounts()) {
            ids.append(account.id);
        }
        return ids;
    }

    quillmere::testing::TempHome m_home;
    base::Preferences m_preferences;
    base::ManualClock m_clock{kNow};
    system::CloudKeyValueStore m_peer;
    system::CloudKeyValueStore m_store;
    OtherMacAccountsService m_service;
    QString m_ownID;
};

TEST_F(OtherMacMirrorWiringTest, AnotherComputersRecordAppearsAfterAChangeNoticeOursNever)
{
    publish(m_ownID, "codex");
    m_service.start();
    EXPECT_TRUE(m_service.isActive());
    EXPECT_TRUE(accountIDs().isEmpty());

    publish(QStringLiteral("macB"), "claude");
    int changes = 0;
    m_service.onAccountsChanged = [&changes] { ++changes; };
    ASSERT_TRUE(m_store.synchronize()); // reports both new keys as changed elsewhere

    EXPECT_EQ(accountIDs(), QStringList{QStringLiteral("remote:macB:claude")});
    EXPECT_EQ(changes, 1);
}

TEST_F(OtherMacMirrorWiringTest, RecordsPresentAtStartAreReadAtOnce)
{
    publish(QStringLiteral("macB"), "claude");
    m_store.synchronize();
    m_service.start();
    EXPECT_EQ(accountIDs(), QStringList{QStringLiteral("remote:macB:claude")});
}

TEST_F(OtherMacMirrorWiringTest, SwitchedOffOrWithoutAFolderItForgetsTheAccounts)
{
    publish(QStringLiteral("macB"), "claude");
    m_store.synchronize();
    m_service.start();
    ASSERT_FALSE(accountIDs().isEmpty());

    m_preferences.setBool(OtherMacAccountsService::kEnabledKey, false);
    m_service.updateActivation();
    EXPECT_FALSE(m_service.isActive());
    EXPECT_TRUE(accountIDs().isEmpty());
    publish(QStringLiteral("macC"), "claude");
    m_store.synchronize();
    EXPECT_TRUE(accountIDs().isEmpty());

    m_preferences.setBool(OtherMacAccountsService::kEnabledKey, true);
    m_service.updateActivation();
    EXPECT_EQ(accountIDs().size(), 2);

    m_store.setFolder(QString());
    EXPECT_FALSE(m_service.isActive());
    EXPECT_TRUE(accountIDs().isEmpty());
}

TEST_F(OtherMacAccountsServiceTest, MirrorWithoutMachineIsRefused)
{
    QJsonObject json = mirror("macB", {record("claude")});
    json.remove(QStringLiteral("machineID"));
    EXPECT_TRUE(OtherMacAccountsService::accountsFromMirror(json).isEmpty());
}

TEST_F(OtherMacAccountsServiceTest, OnlyClaudeAndCodexHaveAccountLists)
{
    m_service.setAccounts({account("remote:1", "claude"), account("remote:2", "cursor"),
                           account("remote:3", "codex")},
                          kNow);
    EXPECT_EQ(m_service.accountsForTool(core::ToolID::Claude).size(), 1);
    EXPECT_EQ(m_service.accountsForTool(core::ToolID::Codex).size(), 1);
    EXPECT_TRUE(m_service.accountsForTool(core::ToolID::Cursor).isEmpty());
    EXPECT_FALSE(m_service.standInAccount(core::ToolID::Cursor));
    m_service.setAbsentLocal({QStringLiteral("cursor"), QStringLiteral("claude")});
    EXPECT_EQ(m_service.standInAccount(core::ToolID::Cursor)->id, QStringLiteral("remote:2"));
    EXPECT_FALSE(m_service.standInAccount(core::ToolID::Claude));
}

TEST_F(OtherMacAccountsServiceTest, DropsThePrimaryOnlyWhileAbsentAndReported)
{
    const QList<accounts::AppAccount> list = {local(accounts::AccountKind::Claude, 1, true),
                                              local(accounts::AccountKind::Claude, 2, false)};
    const QString claude = QStringLiteral("claude");
    m_service.setAbsentLocal({claude});
    EXPECT_EQ(m_service.dropPrimaryWhenAbsent(list, claude).size(), 2); // none reported
    m_service.setAccounts({account("remote:1", "claude")}, kNow);
    EXPECT_EQ(m_service.dropPrimaryWhenAbsent(list, claude).size(), 1);
    m_service.setAbsentLocal({});
    EXPECT_EQ(m_service.dropPrimaryWhenAbsent(list, claude).size(), 2);
}

TEST_F(OtherMacAccountsServiceTest, LabelsContinuePastTheHighestLocalIndex)
{
    const QList<accounts::AppAccount> locals = {local(accounts::AccountKind::Claude, 1, true),
                                                local(accounts::AccountKind::Claude, 2, false)};
    m_accountPreferences.setCustomLabel(QStringLiteral("CL3"), QStringLiteral("remote:old"));
    m_service.setAccounts({account("remote:old", "claude"), account("remote:new", "claude")}, kNow);
    const auto labels =
        m_service.accountLabels(QStringLiteral("claude"), m_accountPreferences, locals);
    EXPECT_EQ(labels.value(QStringLiteral("remote:old")), QStringLiteral("CL3"));
    EXPECT_EQ(labels.value(QStringLiteral("remote:new")), QStringLiteral("CL4"));
    EXPECT_TRUE(
        m_service.accountLabels(QStringLiteral("cursor"), m_accountPreferences, locals).isEmpty());
    EXPECT_EQ(m_service.labelsInUse(QStringLiteral("remote:new"), m_accountPreferences, locals),
              QStringList{QStringLiteral("CL3")});
}

} // namespace
} // namespace quillmere::sync
