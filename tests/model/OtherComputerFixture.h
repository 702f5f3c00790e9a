#pragma once

#include "AppViewModelFixture.h"
#include "base/Instant.h"
#include "base/Preferences.h"
#include "sync/MirrorEnvelope.h"
#include "sync/OtherMacAccountsService.h"
#include "system/CloudKeyValueStore.h"
#include "system/MachineIdentity.h"
#include "widgets/contract/WidgetPayload.h"

#include <QDir>
#include <QMap>
#include <QString>

#include <gtest/gtest.h>

namespace quillmere::app::testing {

// Two computers share one sync folder: A, "Studio", publishes its mirror envelope; B, the
// computer of the model under test, reads it through its own other-computers service. B's
// daily-history sync is off, so an account's days come from A's dashboard.
class OtherComputerFixture : public AppViewModelFixture {
protected:
    OtherComputerFixture()
        : m_preferencesA(m_home.file(QStringLiteral("a.json")))
        , m_serviceB(
              sync::OtherMacAccountsService::Environment{&m_storeB, &m_preferences, &m_clock})
    {
        const QString folder = m_home.file(QStringLiteral("sync"));
        QDir().mkpath(folder);
        m_storeA.setFolder(folder);
        m_storeB.setFolder(folder);
        m_serviceB.isDailySyncActive = [] { return false; };
        m_otherMacsOverride = &m_serviceB;
        sync::MirrorEnvelope::forgetLastPrune();
    }

    // A publishes `payload` now, its records keyed to the account keys `keys` (record key to
    // account key), and B's store learns of it.
    void publishA(const widgets::WidgetPayload& payload, const QMap<QString, QString>& keys)
    {
        sync::MirrorEnvelope envelope;
        envelope.machineID = sync::mirrorMachineID(m_preferencesA);
        envelope.machineLabel = QStringLiteral("Studio");
        envelope.pushedAt = m_clock.now();
        envelope.providerOrder = keys.keys();
        envelope.accountKeys = keys;
        envelope.payload = payload;
        ASSERT_TRUE(sync::MirrorEnvelope::publish(m_storeA, envelope, m_clock.now()));
        m_storeB.synchronize();
    }

    // B starts, waits out the 150 s warm-up and runs a publish pass of its own, in which it
    // tracks no account itself.
    void startB()
    {
        m_serviceB.start();
        m_clock.advance(sync::OtherMacAccountsService::kWarmUp);
        const widgets::WidgetPayload own;
        const sync::OtherMacAccountsService::LocalPass pass{own, {}, {}, QStringLiteral("Laptop")};
        m_serviceB.refresh(pass, m_clock.now());
    }

    base::Preferences m_preferencesA;
    system::CloudKeyValueStore m_storeA;
    system::CloudKeyValueStore m_storeB;
    sync::OtherMacAccountsService m_serviceB;
};

} // namespace quillmere::app::testing
