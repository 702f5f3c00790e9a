/*
 * Checks how usage snapshots pass between computers through a shared folder, and which of them a
 * reader accepts. The fixture puts two key-value stores on one folder: one plays the other
 * computer and writes, the second feeds the snapshot store under test and is synchronized after a
 * write so that it sees the change. Listing works without the sync switch, while publishing needs
 * it on. Announced tool sets are gathered from the signal, so tests can count the notices as well
 * as read them.
 */
#include "core/UsageSnapshotStore.h"

#include "base/Clock.h"
#include "base/Preferences.h"
#include "platform/LogCapture.h"
#include "support/SaveSteps.h"
#include "support/TableTest.h"
#include "support/TempHome.h"
#include "system/CloudFolderEntries.h"
#include "system/MachineIdentity.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace quillmere::sync {
namespace {

const base::Instant kSnapshotNow = base::Instant::fromSecondsSince1970(1'800'000'000);

// Valid for 1800 s from the measurement. The initialiser is positional, so it has to follow the
// field order of the struct: version 1, an empty JSON object as payload and no account key come
// last.
ToolUsageSnapshot snapshotOf(const char* tool, const char* machine, base::Instant measuredAt)
{
    return ToolUsageSnapshot{QString::fromLatin1(tool), QString::fromLatin1(machine),
                             QStringLiteral("Studio"),  measuredAt,
                             measuredAt + 1800,         1,
                             QByteArray("{}"),          std::nullopt};
}

// Two computers on one sync folder: `m_storeA` writes, the store under test reads `m_storeB`.
class UsageSnapshotStoreTest : public ::testing::Test {
protected:
    // The snapshot store is given pointers to the second store, the preferences and the clock, so
    // these are declared before it and outlive it.
    UsageSnapshotStoreTest()
        : m_preferences(m_home.file(QStringLiteral("prefs.json")))
        , m_snapshots(UsageSnapshotStore::Environment{&m_storeB, &m_preferences, &m_clock})
    {
        const QString folder = m_home.file(QStringLiteral("sync"));
        QDir().mkpath(folder);
        m_storeA.setFolder(folder);
        m_storeB.setFolder(folder);
        listen();
    }

    void listen()
    {
        QObject::connect(&m_snapshots, &UsageSnapshotStore::snapshotsChanged, &m_snapshots,
                         [this](const QSet<QString>& tools) { m_announced.append(tools); });
    }

    void put(const ToolUsageSnapshot& snapshot)
    {
        ASSERT_TRUE(m_storeA.setData(UsageSnapshotStore::kKeyPrefix + snapshot.toolID + u'.' +
                                         snapshot.machineID,
                                     snapshot.encode()));
        // The reader's store learns of the write here, and a snapshot store that is on then
        // announces the tool.
        m_storeB.synchronize();
    }

    void turnOn()
    {
        m_preferences.setBool(UsageSnapshotStore::kEnabledKey, true);
        m_snapshots.refresh();
    }

    quillmere::testing::TempHome m_home;
    base::Preferences m_preferences;
    base::ManualClock m_clock{kSnapshotNow};
    system::CloudKeyValueStore m_storeA;
    system::CloudKeyValueStore m_storeB;
    UsageSnapshotStore m_snapshots;
    QList<QSet<QString>> m_announced;
};

TEST_F(UsageSnapshotStoreTest, OnlyValidSnapshotsOfTheToolAreListed)
{
    // Validity ends 1800 s after the measurement, and that instant is already out: A is good until
    // one second from now, B until now. The name claudex starts with claude, so a bare prefix
    // match on the tool would let it in.
    put(snapshotOf("claude", "A", kSnapshotNow - 1799)); // valid one second more
    put(snapshotOf("claude", "B", kSnapshotNow - 1800)); // valid until now: gone
    put(snapshotOf("claudex", "C", kSnapshotNow));       // another tool with a longer name
    const QList<ToolUsageSnapshot> listed = m_snapshots.snapshots(QStringLiteral("claude"));
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(listed.first().machineID, QStringLiteral("A"));
}

TEST_F(UsageSnapshotStoreTest, TheNewestIsTheFirstOfEquals)
{
    put(snapshotOf("claude", "A", kSnapshotNow - 10));
    put(snapshotOf("claude", "B", kSnapshotNow - 10));
    put(snapshotOf("claude", "C", kSnapshotNow - 20));
    // A and B tie as newest, ten seconds old, and the first one wins.
    EXPECT_EQ(m_snapshots.newestValidSnapshot(QStringLiteral("claude"))->machineID,
              QStringLiteral("A"));
    EXPECT_FALSE(m_snapshots.newestValidSnapshot(QStringLiteral("codex")));
}

TEST_F(UsageSnapshotStoreTest, BadSnapshotsAreSkipped)
{
    // Its validity lies ahead, but a measurement two hours in the future is refused all the same.
    ToolUsageSnapshot future = snapshotOf("claude", "F", kSnapshotNow + 7200);
    put(future);
    ASSERT_TRUE(m_storeA.setData(QStringLiteral("QM.snapshot.claude.X"), "{"));
    // Stored as text rather than data, which the reader skips like the broken JSON above.
    ASSERT_TRUE(m_storeA.setString(QStringLiteral("QM.snapshot.claude.Y"), "text"));
    m_storeB.synchronize();
    EXPECT_TRUE(m_snapshots.snapshots(QStringLiteral("claude")).isEmpty());
}

TEST_F(UsageSnapshotStoreTest, SnapshotsPassedOverAreNotLogged)
{
    // Read on every refresh of the reader: a broken record must not repeat in the log.
    ASSERT_TRUE(m_storeA.setData(QStringLiteral("QM.snapshot.claude.X"), "{"));
    put(snapshotOf("claude", "F", kSnapshotNow + 7200)); // from the future
    ToolUsageSnapshot newer = snapshotOf("claude", "N", kSnapshotNow - 10);
    newer.schemaVersion = 2;
    put(newer);
    m_storeB.synchronize();
    // Opened after the writes, so it holds what the two reads below would log and nothing earlier.
    const platform::LogCapture log("quillmere.sync.Snapshots");
    EXPECT_TRUE(m_snapshots.snapshots(QStringLiteral("claude")).isEmpty());
    EXPECT_FALSE(m_snapshots.newestValidSnapshot(QStringLiteral("claude")));
    EXPECT_TRUE(log.messages().isEmpty());
}

// Another computer's snapshots of forms we do not take; a plain one beside them is taken.
struct HostileSnapshotCase {
    const char* name;
    const char* keyMachine; // the key's part after "QM.snapshot.claude."
    const char* machineID;
    qint64 schemaVersion;
    bool listed;
};

// Dots, dashes and underscores are fine inside a machine name, but two dots as the whole name are
// refused. In that row key and record agree, so comparing the two would not be enough to catch it.
const HostileSnapshotCase kHostileSnapshotCases[] = {
    {"Plain", "A-1_b.2", "A-1_b.2", 1, true},
    {"UnknownVersion", "A", "A", 99, false},
    {"PathInTheKey", "../../../x", "A", 1, false},
    {"PathInTheRecord", "A", "../../../x", 1, false},
    {"DotDot", "..", "..", 1, false},
    {"Empty", "A", "", 1, false},
};

class HostileSnapshotTest : public UsageSnapshotStoreTest,
                            public ::quillmere::testing::TableRow<HostileSnapshotCase> {};

TABLE_TEST_P(HostileSnapshotTest, OnlyPlainSnapshotsOfOurVersionAreListed)
{
    const HostileSnapshotCase& c = GetParam();
    ToolUsageSnapshot snapshot = snapshotOf("claude", c.machineID, kSnapshotNow - 10);
    snapshot.schemaVersion = c.schemaVersion;
    // The store accepts such a key, so turning it away is left to the snapshot reader.
    ASSERT_TRUE(
        m_storeA.setData(QStringLiteral("QM.snapshot.claude.") + QString::fromLatin1(c.keyMachine),
                         snapshot.encode()));
    m_storeB.synchronize();
    EXPECT_EQ(m_snapshots.snapshots(QStringLiteral("claude")).size(), c.listed ? 1 : 0);
}

INSTANTIATE_TABLE(Cases, HostileSnapshotTest, kHostileSnapshotCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

struct SnapshotDecodeCase {
    const char* name;
    const char* key;
    const char* json; // replaces the key's value; nullptr removes the key
    bool decodes;
};

// The first row puts back the value that was there and shows that the editing itself breaks
// nothing. The account key may be absent or null but not a number. In the other rows a missing
// version, a wrong type or invalid Base64 refuses the record.
const SnapshotDecodeCase kSnapshotDecodeCases[] = {
    {"Complete", "toolID", R"("claude")", true},
    {"WithoutAccountKey", "accountKey", nullptr, true},
    {"AccountKeyNull", "accountKey", "null", true}, // an optional key may hold null
    {"WithoutSchemaVersion", "schemaVersion", nullptr, false},
    {"VersionAsText", "schemaVersion", R"("1")", false},
    {"MeasuredAtAsText", "measuredAt", R"("now")", false},
    {"PayloadNotBase64", "payload", R"("***")", false},
    {"MachineAsNumber", "machineID", "5", false},
    {"AccountKeyAsNumber", "accountKey", "5", false},
};

class ToolUsageSnapshotDecodeTest : public ::quillmere::testing::TableTest<SnapshotDecodeCase> {};

TABLE_TEST_P(ToolUsageSnapshotDecodeTest, DecodesOrRefuses)
{
    const SnapshotDecodeCase& c = GetParam();
    ToolUsageSnapshot snapshot = snapshotOf("claude", "A", kSnapshotNow);
    // encode() leaves an absent account key out, so it is set here to give the removing row
    // something to remove.
    snapshot.accountKey = QStringLiteral("key");
    QJsonObject json = QJsonDocument::fromJson(snapshot.encode()).object();
    if (c.json) {
        // QJsonDocument parses an array or object at the top level, so a bare 5 or null is wrapped
        // in brackets and taken out again.
        json.insert(QString::fromLatin1(c.key),
                    QJsonDocument::fromJson(QByteArray("[") + c.json + "]").array().first());
    } else {
        json.remove(QString::fromLatin1(c.key));
    }
    EXPECT_EQ(ToolUsageSnapshot::decode(QJsonDocument(json).toJson()).has_value(), c.decodes);
}

INSTANTIATE_TABLE(Cases, ToolUsageSnapshotDecodeTest, kSnapshotDecodeCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(ToolUsageSnapshotTest, DatesAreSecondsSince2001AndThePayloadBase64)
{
    ToolUsageSnapshot snapshot = snapshotOf("claude", "A", kSnapshotNow);
    const QJsonObject json = QJsonDocument::fromJson(snapshot.encode()).object();
    // This is 821,692,800; the number taken off is the start of 2001 in seconds since 1970.
    EXPECT_EQ(json.value(QStringLiteral("measuredAt")).toDouble(), 1'800'000'000.0 - 978'307'200);
    // Base64 of the two bytes that make an empty JSON object.
    EXPECT_EQ(json.value(QStringLiteral("payload")).toString(), QStringLiteral("e30="));
    EXPECT_FALSE(json.contains(QStringLiteral("accountKey")));
    EXPECT_EQ(ToolUsageSnapshot::decode(snapshot.encode()), snapshot);
}

TEST_F(UsageSnapshotStoreTest, TurningOnAnnouncesEveryToolOnceAndOffNothing)
{
    // turnOn() already refreshes, so the first notice belongs to the change to on. The second
    // refresh finds nothing changed and stays quiet, and so does switching off.
    turnOn();
    ASSERT_EQ(m_announced.size(), 1);
    EXPECT_EQ(m_announced.first().size(), 26);
    m_snapshots.refresh();
    EXPECT_EQ(m_announced.size(), 1);
    m_preferences.setBool(UsageSnapshotStore::kEnabledKey, false);
    m_snapshots.refresh();
    EXPECT_FALSE(m_snapshots.isActive());
    EXPECT_EQ(m_announced.size(), 1);
}

TEST_F(UsageSnapshotStoreTest, ChangeNoticesAnnounceTheToolsOfSnapshotKeys)
{
    turnOn();
    m_announced.clear();
    put(snapshotOf("claude", "A", kSnapshotNow));
    ASSERT_EQ(m_announced.size(), 1);
    EXPECT_EQ(m_announced.first(), QSet<QString>{QStringLiteral("claude")});

    const auto announce = [this](QStringList keys) {
        m_announced.clear();
        // Emitted by hand to choose the keys. The slot runs within the emit, as sender and
        // receiver share a thread, so the list can be read at once.
        Q_EMIT m_storeB.changedExternally(system::CloudKeyValueStore::Change{
            system::CloudKeyValueStore::ChangeReason::ServerChange, std::move(keys)});
        return m_announced;
    };
    EXPECT_TRUE(announce({QStringLiteral("QM.snapshot.claude")}).isEmpty());
    EXPECT_TRUE(announce({QStringLiteral("QM.toolOrder")}).isEmpty());
    // An empty key list does not say what changed, so every tool is announced.
    EXPECT_EQ(announce({}).first().size(), 26);
}

TEST_F(UsageSnapshotStoreTest, PublishingWritesOnlyWhileOn)
{
    EXPECT_FALSE(m_snapshots.publish(QStringLiteral("claude"), "{}", QStringLiteral("k")));
    turnOn();
    ASSERT_TRUE(m_snapshots.publish(QStringLiteral("claude"), "{\"a\":1}", QStringLiteral("k")));
    // publish() uses this same ID, taken from the same preferences, which is how the test can find
    // the key.
    const QString machine = fallbackMachineID(m_preferences);
    const std::optional<ToolUsageSnapshot> written =
        ToolUsageSnapshot::decode(*m_storeB.data(QStringLiteral("QM.snapshot.claude.") + machine));
    ASSERT_TRUE(written);
    EXPECT_EQ(written->machineID, machine);
    EXPECT_EQ(written->measuredAt, kSnapshotNow);
    EXPECT_EQ(written->validUntil, kSnapshotNow + 1800);
    EXPECT_EQ(written->payload, QByteArray("{\"a\":1}"));
    EXPECT_EQ(written->accountKey, QStringLiteral("k"));
    // This computer's own snapshot is listed too: readers compare the machine.
    EXPECT_EQ(m_snapshots.snapshots(QStringLiteral("claude")).size(), 1);
}

class UsageSnapshotSaveNoticeTest
    : public UsageSnapshotStoreTest,
      public ::quillmere::testing::TableRow<::quillmere::testing::SaveNoticeCase> {};

// Every reading publishes again, and the store looks at its folder again in between: a snapshot
// that cannot be written is said once for each cause, as the storage notice says the file, and
// again after a good write.
TABLE_TEST_P(UsageSnapshotSaveNoticeTest, SaysAFailedWriteOncePerCause)
{
    const ::quillmere::testing::SaveNoticeCase& c = GetParam();
    turnOn();
    const QString key = QStringLiteral("QM.snapshot.claude.") + fallbackMachineID(m_preferences);
    // fileNameForKey gives the name the store uses for this key, so the steps act on the very file
    // that publish() writes.
    const QString path = QDir(m_storeB.folder()).filePath(system::cloudfolder::fileNameForKey(key));
    const platform::LogCapture log("quillmere.sync.Snapshots");
    int reading = 0;
    ASSERT_TRUE(::quillmere::testing::takeSaveSteps(path, c.steps, [this, &reading] {
        // Synchronizing before each publish must not make the store forget which failure it has
        // already reported.
        m_storeB.synchronize();
        (void)m_snapshots.publish(QStringLiteral("claude"),
                                  QStringLiteral("{\"n\":%1}").arg(++reading).toUtf8(),
                                  QStringLiteral("k"));
    }));
    const QStringList expected = ::quillmere::testing::blockedSaveLines(
        path, c.said, QStringLiteral("usage snapshot not written: %1"));
    EXPECT_EQ(log.messages(), expected);
}

INSTANTIATE_TABLE(Cases, UsageSnapshotSaveNoticeTest,
                  ::quillmere::testing::kFolderKeptSaveNoticeCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(DataOriginTest, RemoteOriginsCompareLabelAndTime)
{
    // The same label one second later is a different origin, so a newer snapshot from the same
    // computer does not compare equal.
    const DataOrigin a = DataOrigin::remote(QStringLiteral("Studio"), kSnapshotNow);
    EXPECT_EQ(a, DataOrigin::remote(QStringLiteral("Studio"), kSnapshotNow));
    EXPECT_NE(a, DataOrigin::remote(QStringLiteral("Studio"), kSnapshotNow + 1));
    EXPECT_NE(a, DataOrigin::local());
}

} // namespace
} // namespace quillmere::sync
