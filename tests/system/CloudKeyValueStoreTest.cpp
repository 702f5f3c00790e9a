#include "system/CloudKeyValueStore.h"

#include "base/StorageNotice.h"
#include "platform/LogCapture.h"
#include "support/ReadOnlyFolder.h"
#include "support/TableTest.h"
#include "system/CloudEntryLimits.h"
#include "system/CloudFolderEntries.h"
#include "system/EventWait.h"

#include <QByteArrayView>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <optional>

namespace quillmere::system {
namespace {

using testing::waitUntil;
using Change = CloudKeyValueStore::Change;
using Reason = CloudKeyValueStore::ChangeReason;

// Records what a store announces.
struct Announcements {
    explicit Announcements(CloudKeyValueStore& store)
    {
        QObject::connect(&store, &CloudKeyValueStore::changedExternally, &store,
                         [this](const Change& change) { changes.append(change); });
    }

    QStringList keys() const
    {
        QStringList all;
        for (const Change& change : changes) {
            all.append(change.changedKeys);
        }
        return all;
    }

    QList<Change> changes;
};

class CloudKeyValueStoreTest : public ::testing::Test {
protected:
    CloudKeyValueStoreTest()
    {
        QDir(root.path()).mkdir(QStringLiteral("sync"));
        here.setFolder(syncFolder());
        there.setFolder(syncFolder());
    }

    QString syncFolder() const { return root.path() + QStringLiteral("/sync"); }
    QStringList filesInSync() const
    {
        return QDir(syncFolder()).entryList(QDir::Files | QDir::Hidden);
    }

    QTemporaryDir root;
    CloudKeyValueStore here;
    CloudKeyValueStore there;
    Announcements hereHeard{here};
    Announcements thereHeard{there};
};

TEST_F(CloudKeyValueStoreTest, IsAvailableOnceAWritableFolderIsChosen)
{
    CloudKeyValueStore store;
    EXPECT_FALSE(store.isAvailable());
    const base::Status refused = store.setBool(QStringLiteral("QM.flag"), true);
    EXPECT_FALSE(refused);
    EXPECT_TRUE(refused.message().contains(QStringLiteral("No sync folder is chosen")));

    store.setFolder(syncFolder());
    EXPECT_TRUE(store.isAvailable());
    store.setFolder(root.path() + QStringLiteral("/missing"));
    EXPECT_FALSE(store.isAvailable());
}

// A write the sync folder refuses is said in the notice as the sync folder, not as an entry's
// file name; choosing another folder leaves nothing of it to say.
TEST_F(CloudKeyValueStoreTest, AFailedWriteNamesTheSyncFolderUntilAnotherIsChosen)
{
    // A folder where the entry's file belongs: the write cannot put the file in its place.
    const QString entry = cloudfolder::fileNameForKey(QStringLiteral("QM.flag"));
    ASSERT_TRUE(QDir(syncFolder()).mkdir(entry));
    EXPECT_FALSE(here.setBool(QStringLiteral("QM.flag"), true));
    const std::optional<QString> said = base::StorageNotice::shared().sentence();
    ASSERT_TRUE(said);
    EXPECT_TRUE(said->contains(QStringLiteral("could not save to the sync folder \u201c%1\u201d")
                                   .arg(QDir::toNativeSeparators(syncFolder()))))
        << said->toStdString();
    EXPECT_FALSE(said->contains(entry)) << said->toStdString();

    QDir(root.path()).mkdir(QStringLiteral("other"));
    here.setFolder(root.path() + QStringLiteral("/other"));
    // The notice is the process's: other tests' unsaved files may stand on it, never this one.
    EXPECT_FALSE(base::StorageNotice::shared().reason(syncFolder() + QLatin1Char('/') + entry));
    EXPECT_FALSE(base::StorageNotice::shared().sentence().value_or(QString()).contains(
        QDir::toNativeSeparators(syncFolder())));
}

// A writer that tries at every turn says a failed write once per cause: refused while its file
// stays listed for the failure, or failing again for it after a look, a write is no news; one
// refused with nothing listed (no folder chosen) always is.
TEST_F(CloudKeyValueStoreTest, AnAttemptTellsWhetherItsFailureIsNews)
{
    const QString key = QStringLiteral("QM.record");
    const QString entry = cloudfolder::fileNameForKey(key);
    ASSERT_TRUE(QDir(syncFolder()).mkdir(entry));
    CloudKeyValueStore none;
    QList<bool> news;
    const auto attempt = [&key, &news](CloudKeyValueStore& store) {
        const base::StorageNotice::Attempt tried =
            store.attemptSetData(key, QByteArray::number(news.size()));
        EXPECT_FALSE(tried.status);
        news.append(tried.isNewFailure);
    };
    attempt(here); // the file cannot be put in place
    attempt(here); // refused: the folder is unusable until the next look
    here.synchronize();
    attempt(here); // the file cannot be put in place again
    attempt(none);
    attempt(none);
    EXPECT_EQ(news, (QList<bool>{true, false, false, true, true}));
    ASSERT_TRUE(QDir(syncFolder()).rmdir(entry));
    here.synchronize();
    const base::StorageNotice::Attempt written = here.attemptSetData(key, "good");
    EXPECT_TRUE(written.status);
    EXPECT_FALSE(written.isNewFailure);
}

TEST_F(CloudKeyValueStoreTest, AnotherStoreSeesTheChangeWithItsKeyButNotItsOwn)
{
    ASSERT_TRUE(here.setString(QStringLiteral("QM.coord.livePushToken"), QStringLiteral("abc")));
    ASSERT_TRUE(waitUntil([&] { return !thereHeard.changes.isEmpty(); }));
    EXPECT_EQ(thereHeard.changes.first().reason, Reason::ServerChange);
    EXPECT_EQ(thereHeard.keys(), QStringList{QStringLiteral("QM.coord.livePushToken")});
    EXPECT_EQ(there.string(QStringLiteral("QM.coord.livePushToken")), QStringLiteral("abc"));

    // The other way round; by the time `here` hears it, it would have heard its own write.
    ASSERT_TRUE(there.setDouble(QStringLiteral("QM.coord.phoneSeenAt"), 1.8e9));
    ASSERT_TRUE(waitUntil([&] { return !hereHeard.changes.isEmpty(); }));
    EXPECT_EQ(hereHeard.keys(), QStringList{QStringLiteral("QM.coord.phoneSeenAt")});
    EXPECT_EQ(here.doubleValue(QStringLiteral("QM.coord.phoneSeenAt")), 1.8e9);
    EXPECT_EQ(thereHeard.keys(), QStringList{QStringLiteral("QM.coord.livePushToken")});
}

TEST_F(CloudKeyValueStoreTest, AnotherStoreSeesARemoval)
{
    ASSERT_TRUE(here.setBool(QStringLiteral("QM.directfetch.req.claude"), true));
    ASSERT_TRUE(waitUntil(
        [&] { return there.boolValue(QStringLiteral("QM.directfetch.req.claude")).has_value(); }));
    thereHeard.changes.clear();

    ASSERT_TRUE(here.remove(QStringLiteral("QM.directfetch.req.claude")));

    ASSERT_TRUE(waitUntil([&] { return !thereHeard.changes.isEmpty(); }));
    EXPECT_EQ(thereHeard.keys(), QStringList{QStringLiteral("QM.directfetch.req.claude")});
    EXPECT_FALSE(there.boolValue(QStringLiteral("QM.directfetch.req.claude")));
    EXPECT_TRUE(filesInSync().isEmpty());
}

struct ValueCase {
    const char* name;
    CloudValue value;
};

const ValueCase kValueCases[] = {
    {"Bool", CloudValue(true)},
    {"Integer", CloudValue(qint64{-9'000'000'000})},
    {"Double", CloudValue(0.1)},
    {"String", CloudValue(QStringLiteral("Grüße · 🚀"))},
    {"Data", CloudValue(QByteArray("\x00\xff\x10 binary", 10))},
    {"Date", CloudValue(base::Instant::fromSecondsSince1970(1'765'000'000.25))},
    {"Array", CloudValue(QJsonArray{1, QStringLiteral("two")})},
    {"Dictionary", CloudValue(QJsonObject{{QStringLiteral("a"), true}})},
};

class CloudValueRoundTripTest : public ::quillmere::testing::TableTest<ValueCase> {};

TABLE_TEST_P(CloudValueRoundTripTest, ReadsBackThroughTheFolder)
{
    QTemporaryDir folder;
    CloudKeyValueStore writer;
    writer.setFolder(folder.path());
    ASSERT_TRUE(writer.setValue(QStringLiteral("QM.value"), GetParam().value));

    CloudKeyValueStore reader;
    reader.setFolder(folder.path());
    EXPECT_EQ(reader.value(QStringLiteral("QM.value")), GetParam().value);
}

INSTANTIATE_TABLE(Kinds, CloudValueRoundTripTest, kValueCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(CloudKeyValueStoreTest, ReadsAKeyOfAnotherKindAsAbsentButConvertsNumbers)
{
    ASSERT_TRUE(here.setString(QStringLiteral("QM.text"), QStringLiteral("1")));
    ASSERT_TRUE(here.setInteger(QStringLiteral("QM.whole"), 3));
    ASSERT_TRUE(here.setDouble(QStringLiteral("QM.half"), 2.5));

    EXPECT_FALSE(here.integer(QStringLiteral("QM.text")));
    EXPECT_FALSE(here.boolValue(QStringLiteral("QM.whole")));
    EXPECT_EQ(here.doubleValue(QStringLiteral("QM.whole")), 3.0);
    EXPECT_FALSE(here.integer(QStringLiteral("QM.half")));
}

struct RefusalCase {
    const char* name;
    QString key;
    CloudValue value;
    const char* sentence;
    bool isQuota;
};

const RefusalCase kRefusalCases[] = {
    {"EmptyKey", QString(), CloudValue(true), "cannot be empty", false},
    {"KeyOver64Bytes", QString(65, QLatin1Char('k')), CloudValue(true), "longer than 64 bytes",
     false},
    {"KeyOver64BytesInUtf8", QString(33, QChar(0x00e9)), CloudValue(true), "longer than 64 bytes",
     false},
    {"NotFinite", QStringLiteral("QM.n"), CloudValue(std::numeric_limits<double>::infinity()),
     "not a finite number", false},
    {"OverTheByteQuota", QStringLiteral("QM.big"), CloudValue(QByteArray(983040, 'x')),
     "past its limit of 983040 bytes", true},
};

class CloudKeyValueStoreRefusalTest : public ::quillmere::testing::TableTest<RefusalCase> {};

TABLE_TEST_P(CloudKeyValueStoreRefusalTest, RefusesWithASentenceAndStoresNothing)
{
    const RefusalCase& c = GetParam();
    QTemporaryDir folder;
    CloudKeyValueStore store;
    store.setFolder(folder.path());
    Announcements heard(store);

    const base::Status status = store.setValue(c.key, c.value);

    EXPECT_FALSE(status);
    EXPECT_TRUE(status.message().contains(QLatin1StringView(c.sentence)))
        << status.message().toStdString();
    EXPECT_TRUE(store.dictionaryRepresentation().isEmpty());
    EXPECT_TRUE(QDir(folder.path()).isEmpty());
    QCoreApplication::processEvents();
    EXPECT_EQ(!heard.changes.isEmpty(), c.isQuota);
    if (c.isQuota) {
        EXPECT_EQ(heard.changes.first().reason, Reason::QuotaViolation);
        EXPECT_TRUE(heard.changes.first().changedKeys.isEmpty());
    }
}

INSTANTIATE_TABLE(Cases, CloudKeyValueStoreRefusalTest, kRefusalCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(CloudKeyValueStoreTest, CountsKeysAndValuesTowardsTheQuota)
{
    // One key byte plus 983039 data bytes fills the store exactly.
    ASSERT_TRUE(here.setData(QStringLiteral("k"), QByteArray(983039, 'x')));
    EXPECT_FALSE(here.setBool(QStringLiteral("b"), true));
    // Replacing a value counts the new one only.
    EXPECT_TRUE(here.setData(QStringLiteral("k"), QByteArray(983000, 'y')));
    EXPECT_TRUE(here.setString(QStringLiteral("s"), QString(38, QLatin1Char('z'))));
}

TEST_F(CloudKeyValueStoreTest, RemovingAKeyGivesItsBytesBack)
{
    ASSERT_TRUE(here.setData(QStringLiteral("k"), QByteArray(983039, 'x'))); // the store is full
    ASSERT_TRUE(here.remove(QStringLiteral("k")));
    EXPECT_TRUE(here.setData(QStringLiteral("j"), QByteArray(983039, 'y')));
}

TEST_F(CloudKeyValueStoreTest, AnotherComputersEntriesDoNotCountTowardsOurQuota)
{
    // Another computer filled the folder with keys and one entry as large as a whole store;
    // files written directly keep the test fast.
    const auto plant = [this](const QString& key, const QByteArray& json) {
        const QByteArray name =
            key.toUtf8().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
        QFile file(syncFolder() + QLatin1Char('/') + QString::fromLatin1(name) +
                   QStringLiteral(".json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(json);
    };
    for (int i = 0; i < CloudKeyValueStore::kMaximumKeys; ++i) {
        plant(QStringLiteral("k%1").arg(i), R"({"type":"bool","value":true})");
    }
    plant(QStringLiteral("huge"), R"({"type":"string","value":")" +
                                      QByteArray(CloudKeyValueStore::kMaximumBytes, 'x') + R"("})");
    CloudKeyValueStore store;
    store.setFolder(syncFolder());
    ASSERT_EQ(store.dictionaryRepresentation().size(), CloudKeyValueStore::kMaximumKeys + 1);

    EXPECT_TRUE(store.setBool(QStringLiteral("one.more"), true));
    // Ours alone fill the store: 8 key bytes plus 983032 data bytes.
    EXPECT_TRUE(store.setData(QStringLiteral("one.more"), QByteArray(983032, 'y')));
    EXPECT_FALSE(store.setBool(QStringLiteral("k0"), false));
}

TEST_F(CloudKeyValueStoreTest, RefusesOurKeyAfterTheLast)
{
    for (int i = 0; i < CloudKeyValueStore::kMaximumKeys; ++i) {
        ASSERT_TRUE(here.setBool(QStringLiteral("k%1").arg(i), true));
    }
    const base::Status refused = here.setBool(QStringLiteral("one.more"), true);
    EXPECT_FALSE(refused);
    EXPECT_TRUE(refused.message().contains(QStringLiteral("1024 keys")));
    EXPECT_TRUE(here.setBool(QStringLiteral("k0"), false)); // an existing key may change
}

TEST_F(CloudKeyValueStoreTest, RepeatedRefusalsAreAnnouncedOnceUntilAWriteSucceeds)
{
    const QByteArray tooBig(983040, 'x');
    EXPECT_FALSE(here.setData(QStringLiteral("big"), tooBig));
    EXPECT_FALSE(here.setData(QStringLiteral("big"), tooBig));
    EXPECT_FALSE(here.setData(QStringLiteral("big"), tooBig));
    QCoreApplication::processEvents();
    EXPECT_EQ(hereHeard.changes.size(), 1);
    ASSERT_TRUE(here.setBool(QStringLiteral("small"), true));
    EXPECT_FALSE(here.setData(QStringLiteral("big"), tooBig));
    QCoreApplication::processEvents();
    EXPECT_EQ(hereHeard.changes.size(), 2);
}

TEST_F(CloudKeyValueStoreTest, HostileKeysStayInsideTheFolder)
{
    const QStringList keys = {
        QStringLiteral("../escape"), QStringLiteral("/etc/passwd"), QStringLiteral("a/../../b"),
        QStringLiteral("."),         QStringLiteral(".."),          QStringLiteral("nul\u0000byte"),
        QStringLiteral("~"),         QStringLiteral("Ключ"),
    };
    for (const QString& key : keys) {
        ASSERT_TRUE(here.setString(key, key)) << key.toStdString();
    }

    EXPECT_EQ(QDir(root.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{QStringLiteral("sync")});
    EXPECT_EQ(filesInSync().size(), keys.size());
    CloudKeyValueStore reader;
    reader.setFolder(syncFolder());
    for (const QString& key : keys) {
        EXPECT_EQ(reader.string(key), key);
    }
}

TEST_F(CloudKeyValueStoreTest, IgnoresFilesThatAreNotEntries)
{
    const QString folder = syncFolder() + QLatin1Char('/');
    for (const char* name : {"notes.txt", "UU0uYQ.sync-conflict-1.json", "UU0uYQ==.json",
                             ".UU0uYQ.json.tmp", "UU0uYQ.json"}) {
        QFile file(folder + QLatin1StringView(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(R"({"type":"string","value":"x"})");
    }
    QFile broken(folder + QStringLiteral("UU0uYg.json")); // "QM.b" holding no stored value
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("{not json");
    broken.close();

    CloudKeyValueStore reader;
    reader.setFolder(syncFolder());

    EXPECT_EQ(reader.dictionaryRepresentation().keys(), QStringList{QStringLiteral("QM.a")});
}

TEST_F(CloudKeyValueStoreTest, AFileCutShortKeepsItsValueInsteadOfReadingAsARemoval)
{
    ASSERT_TRUE(here.setString(QStringLiteral("QM.a"), QStringLiteral("kept")));
    ASSERT_TRUE(waitUntil([&] { return there.string(QStringLiteral("QM.a")).has_value(); }));
    thereHeard.changes.clear();

    // A sync tool writing in place: the entry is half there for a moment.
    QFile file(syncFolder() + QStringLiteral("/UU0uYQ.json"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(R"({"type":"str)");
    file.close();
    ASSERT_TRUE(here.setBool(QStringLiteral("QM.b"), true));
    ASSERT_TRUE(waitUntil([&] { return thereHeard.keys().contains(QStringLiteral("QM.b")); }));
    EXPECT_TRUE(there.synchronize()); // a full read keeps it too

    EXPECT_EQ(thereHeard.keys(), QStringList{QStringLiteral("QM.b")});
    EXPECT_EQ(there.string(QStringLiteral("QM.a")), QStringLiteral("kept"));
}

TEST_F(CloudKeyValueStoreTest, SwitchingToAnEmptyFolderAnnouncesNoRemovals)
{
    ASSERT_TRUE(here.setBool(QStringLiteral("QM.synced"), true));
    QTemporaryDir empty;
    hereHeard.changes.clear();

    here.setFolder(empty.path());

    EXPECT_TRUE(hereHeard.changes.isEmpty());
    EXPECT_FALSE(here.boolValue(QStringLiteral("QM.synced")));
}

TEST_F(CloudKeyValueStoreTest, ChoosingAFolderAnnouncesItsKeysAsInitialSync)
{
    ASSERT_TRUE(here.setBool(QStringLiteral("QM.synced"), true));
    CloudKeyValueStore late;
    Announcements heard(late);

    late.setFolder(syncFolder());

    ASSERT_EQ(heard.changes.size(), 1);
    EXPECT_EQ(heard.changes.first().reason, Reason::InitialSync);
    EXPECT_EQ(heard.changes.first().changedKeys, QStringList{QStringLiteral("QM.synced")});
}

TEST_F(CloudKeyValueStoreTest, ChoosingAnotherFolderIsAnnouncedEvenWithTheSameValues)
{
    QTemporaryDir other;
    int folderChanges = 0;
    QObject::connect(&here, &CloudKeyValueStore::folderChanged, &here,
                     [&folderChanges] { ++folderChanges; });
    here.setFolder(other.path());
    here.setFolder(other.path()); // the same folder again is no change
    EXPECT_EQ(folderChanges, 1);
    here.setFolder(QString());
    EXPECT_EQ(folderChanges, 2);
}

// What a sync tool does to an entry: the file written straight into the folder.
void plantEntry(const QString& folder, const QString& key, const QByteArray& json)
{
    const QByteArray name =
        key.toUtf8().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    QFile file(folder + QLatin1Char('/') + QString::fromLatin1(name) + QStringLiteral(".json"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(json);
}

// What may stand under an entry's name: whoever writes the folder chooses it, so only a regular
// file in the folder itself is read, never a file a link names, here or elsewhere.
struct EntryShapeCase {
    const char* name;
    void (*make)(const QString& entry, const QString& outside);
    bool applied;
};

constexpr QByteArrayView kPlantedJson{R"({"type":"string","value":"planted"})"};

void writeJson(const QString& path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(kPlantedJson.data(), kPlantedJson.size());
}

const EntryShapeCase kEntryShapeCases[] = {
    {"LinkToAFileOutside",
     [](const QString& entry, const QString& outside) {
         writeJson(outside);
         ASSERT_TRUE(QFile::link(outside, entry));
     },
     false},
    {"LinkToAFileInside",
     [](const QString& entry, const QString&) {
         writeJson(QFileInfo(entry).absolutePath() + QStringLiteral("/notes.txt"));
         ASSERT_TRUE(QFile::link(QStringLiteral("notes.txt"), entry));
     },
     false},
    {"Fifo",
     [](const QString& entry, const QString&) {
         ASSERT_EQ(::mkfifo(QFile::encodeName(entry).constData(), 0600), 0);
     },
     false},
    {"Folder", [](const QString& entry, const QString&) { ASSERT_TRUE(QDir().mkdir(entry)); },
     false},
    {"RegularFile", [](const QString& entry, const QString&) { writeJson(entry); }, true},
};

class CloudKeyValueStoreEntryShapeTest : public CloudKeyValueStoreTest,
                                         public quillmere::testing::TableRow<EntryShapeCase> {};

TABLE_TEST_P(CloudKeyValueStoreEntryShapeTest, ReadsOnlyARegularFileInTheFolder)
{
    const EntryShapeCase& c = GetParam();
    const QString key = QStringLiteral("QM.toolOrder");
    const std::optional<QString> expected =
        c.applied ? std::optional<QString>(QStringLiteral("planted")) : std::nullopt;
    // "QM.toolOrder" in base64url.
    const QString entry = syncFolder() + QStringLiteral("/UU0udG9vbE9yZGVy.json");

    c.make(entry, root.path() + QStringLiteral("/outside.json"));
    // Planted after it, so seen after it: the watch has taken both up once it has this one.
    plantEntry(syncFolder(), QStringLiteral("QM.after"), R"({"type":"bool","value":true})");
    ASSERT_TRUE(waitUntil([&] { return here.boolValue(QStringLiteral("QM.after")).has_value(); }));

    EXPECT_EQ(here.string(key), expected) << "as the watch saw it";
    here.synchronize();
    EXPECT_EQ(here.string(key), expected) << "read again";
    CloudKeyValueStore reader;
    reader.setFolder(syncFolder());
    EXPECT_EQ(reader.string(key), expected) << "read when chosen";
}

INSTANTIATE_TABLE(Cases, CloudKeyValueStoreEntryShapeTest, kEntryShapeCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// A link's size is its target's: a link to a large file is passed over as unreadable, keeping
// the value held, not taken for an oversized entry that replaces it.
TEST_F(CloudKeyValueStoreTest, ALinkToALargeFileKeepsTheValueHeld)
{
    const QString key = QStringLiteral("QM.toolOrder");
    const QString entry = syncFolder() + QStringLiteral("/UU0udG9vbE9yZGVy.json");
    plantEntry(syncFolder(), key, R"({"type":"string","value":"kept"})");
    ASSERT_TRUE(waitUntil([&] { return here.string(key).has_value(); }));

    const QString outside = root.path() + QStringLiteral("/large.json");
    QFile large(outside);
    ASSERT_TRUE(large.open(QIODevice::WriteOnly));
    large.write(QByteArray(8 * CloudEntryLimits::kMaximumComputerBytes, 'x'));
    large.close();
    // Renamed into place, so the entry never looks removed.
    const QString link = root.path() + QStringLiteral("/link.json");
    ASSERT_TRUE(QFile::link(outside, link));
    ASSERT_EQ(::rename(QFile::encodeName(link).constData(), QFile::encodeName(entry).constData()),
              0);
    plantEntry(syncFolder(), QStringLiteral("QM.after"), R"({"type":"bool","value":true})");
    ASSERT_TRUE(waitUntil([&] { return here.boolValue(QStringLiteral("QM.after")).has_value(); }));

    EXPECT_EQ(here.string(key), QStringLiteral("kept")) << "as the watch saw it";
    here.synchronize();
    EXPECT_EQ(here.string(key), QStringLiteral("kept")) << "read again";
}

// An entry that cannot be read stays so at every look: the log says so once, not at each look.
TEST(CloudKeyValueStoreUnreadableTest, EachUnreadableEntryIsSaidOnceOverManyLooks)
{
    QTemporaryDir root;
    const QString folder = root.path() + QStringLiteral("/sync");
    ASSERT_TRUE(QDir().mkdir(folder));
    plantEntry(folder, QStringLiteral("QM.a"), "{not json");
    writeJson(root.path() + QStringLiteral("/outside.json"));
    // "QM.b" in base64url.
    const QString link = folder + QStringLiteral("/UU0uYg.json");
    ASSERT_TRUE(QFile::link(root.path() + QStringLiteral("/outside.json"), link));
    const platform::LogCapture log("quillmere.system");
    CloudKeyValueStore store;

    store.setFolder(folder);
    for (int look = 0; look < 3; ++look) {
        store.synchronize();
    }

    const auto timesNamed = [&log](const QString& path) {
        return std::count_if(log.messages().cbegin(), log.messages().cend(),
                             [&path](const QString& message) { return message.contains(path); });
    };
    EXPECT_EQ(timesNamed(folder + QStringLiteral("/UU0uYQ.json")), 1)
        << log.messages().join(u'\n').toStdString();
    EXPECT_EQ(timesNamed(link), 1) << log.messages().join(u'\n').toStdString();
    EXPECT_TRUE(store.dictionaryRepresentation().isEmpty());
}

// The folder renamed away for a while and back: the values read stay, nothing is written while
// it is away, and once it is back the store takes it up again without being chosen again.
TEST_F(CloudKeyValueStoreTest, TakesUpAFolderRenamedAwayAgainWhenItIsBack)
{
    ASSERT_TRUE(there.setString(QStringLiteral("QM.other"), QStringLiteral("kept")));
    ASSERT_TRUE(waitUntil([&] { return here.string(QStringLiteral("QM.other")).has_value(); }));
    const QString away = root.path() + QStringLiteral("/away");

    ASSERT_TRUE(QFile::rename(syncFolder(), away));
    ASSERT_TRUE(waitUntil([&] { return !here.isAvailable(); }));
    EXPECT_TRUE(here.isAway());
    EXPECT_EQ(here.string(QStringLiteral("QM.other")), QStringLiteral("kept"));
    EXPECT_FALSE(here.setBool(QStringLiteral("QM.mine"), true));
    EXPECT_FALSE(here.synchronize());
    EXPECT_EQ(QDir(away).entryList(QDir::Files).size(), 1);

    ASSERT_TRUE(QFile::rename(away, syncFolder()));
    ASSERT_TRUE(waitUntil([&] { return here.isAvailable() && there.isAvailable(); }));
    EXPECT_FALSE(here.isAway());
    EXPECT_EQ(here.string(QStringLiteral("QM.other")), QStringLiteral("kept"));
    ASSERT_TRUE(here.setBool(QStringLiteral("QM.mine"), true));
    EXPECT_TRUE(waitUntil([&] { return there.boolValue(QStringLiteral("QM.mine")).has_value(); }));
}

// A value another computer's sync tool brought while the folder was away is heard on its return,
// at a time the store can be written, so a listener may answer at once.
TEST_F(CloudKeyValueStoreTest, AnnouncesWhatChangedWhileAwayOnceItCanBeWritten)
{
    ASSERT_TRUE(there.setString(QStringLiteral("QM.other"), QStringLiteral("before")));
    ASSERT_TRUE(waitUntil([&] { return here.string(QStringLiteral("QM.other")).has_value(); }));
    const QString away = root.path() + QStringLiteral("/away");
    ASSERT_TRUE(QFile::rename(syncFolder(), away));
    ASSERT_TRUE(waitUntil([&] { return !here.isAvailable(); }));
    plantEntry(away, QStringLiteral("QM.other"), R"({"type":"string","value":"while away"})");
    hereHeard.changes.clear();
    bool answered = false;
    QObject::connect(&here, &CloudKeyValueStore::changedExternally, &here, [&] {
        answered = static_cast<bool>(here.setBool(QStringLiteral("QM.answer"), true));
    });

    ASSERT_TRUE(QFile::rename(away, syncFolder()));
    ASSERT_TRUE(waitUntil([&] { return here.isAvailable(); }));

    ASSERT_EQ(hereHeard.changes.size(), 1);
    EXPECT_EQ(hereHeard.changes.first().reason, Reason::ServerChange);
    EXPECT_EQ(hereHeard.keys(), QStringList{QStringLiteral("QM.other")});
    EXPECT_EQ(here.string(QStringLiteral("QM.other")), QStringLiteral("while away"));
    EXPECT_TRUE(answered);
}

// A folder made read-only says nothing (a remount sends no event): the write it refuses makes the
// folder unavailable, and the next look that finds it writable makes it available again, so
// that writers hear of it and write what waits.
TEST_F(CloudKeyValueStoreTest, AFailedWriteHoldsTheFolderUntilTheNextLook)
{
    QList<bool> told;
    QObject::connect(&here, &CloudKeyValueStore::availableChanged, &here,
                     [&told](bool available) { told.append(available); });
    quillmere::testing::ReadOnlyFolder readOnly(syncFolder());
    if (!readOnly.isHeld()) {
        GTEST_SKIP() << "the file system here cannot make a folder read-only";
    }

    EXPECT_FALSE(here.setBool(QStringLiteral("QM.mine"), true));

    EXPECT_FALSE(here.isAvailable());
    EXPECT_FALSE(here.isAway());
    EXPECT_EQ(told, QList<bool>{false});
    EXPECT_FALSE(here.synchronize()); // still read-only
    readOnly.lift();
    EXPECT_TRUE(here.synchronize());
    EXPECT_EQ(told, (QList<bool>{false, true}));
    EXPECT_TRUE(here.setBool(QStringLiteral("QM.mine"), true));
    EXPECT_EQ(filesInSync().size(), 1);
}

// A key whose file cannot be written while the folder can (a folder in the entry's place): a
// writer that answers the folder's return by writing it again, and looking again, is told once
// per look, not without end.
TEST_F(CloudKeyValueStoreTest, AWriteFailingAgainAsTheFolderIsBackEndsTheLook)
{
    const QString key = QStringLiteral("QM.stuck");
    ASSERT_TRUE(QDir(syncFolder()).mkdir(cloudfolder::fileNameForKey(key)));
    int answers = 0;
    QObject::connect(&here, &CloudKeyValueStore::availableChanged, &here, [&](bool available) {
        if (available && ++answers < 100) {
            static_cast<void>(here.setBool(key, true));
            here.synchronize();
        }
    });
    EXPECT_FALSE(here.setBool(key, true));
    EXPECT_FALSE(here.isAvailable());

    EXPECT_FALSE(here.synchronize());

    EXPECT_EQ(answers, 1);
    EXPECT_FALSE(here.isAvailable());
    EXPECT_FALSE(here.synchronize()); // each look tries once more
    EXPECT_EQ(answers, 2);
}

// A folder removed and made again is a fresh, empty folder: what vanished is not announced as
// another computer's removal, and the store writes into the new folder.
TEST_F(CloudKeyValueStoreTest, TakesUpAFolderRemovedAndMadeAgain)
{
    ASSERT_TRUE(there.setString(QStringLiteral("QM.other"), QStringLiteral("x")));
    ASSERT_TRUE(waitUntil([&] { return here.string(QStringLiteral("QM.other")).has_value(); }));

    ASSERT_TRUE(QDir(syncFolder()).removeRecursively());
    ASSERT_TRUE(waitUntil([&] { return !here.isAvailable(); }));
    EXPECT_EQ(here.string(QStringLiteral("QM.other")), QStringLiteral("x"));
    hereHeard.changes.clear();
    ASSERT_TRUE(QDir(root.path()).mkdir(QStringLiteral("sync")));
    ASSERT_TRUE(waitUntil([&] { return here.isAvailable(); }));

    EXPECT_TRUE(hereHeard.changes.isEmpty());
    EXPECT_FALSE(here.string(QStringLiteral("QM.other")));
    ASSERT_TRUE(here.setBool(QStringLiteral("QM.mine"), true));
    EXPECT_EQ(filesInSync().size(), 1);
}

// The folder deleted as `rm -r` deletes it, its files first: the store hears the files go while
// the folder is still there, but they went with the folder and are no removals by another
// computer, neither while the folder is gone nor once it is made again.
TEST_F(CloudKeyValueStoreTest, FilesDeletedWithTheirFolderAreNoRemovals)
{
    ASSERT_TRUE(there.setString(QStringLiteral("QM.a"), QStringLiteral("kept")));
    ASSERT_TRUE(waitUntil([&] { return here.string(QStringLiteral("QM.a")).has_value(); }));
    here.setRemovalSettleSeconds(3600); // the folder's end is seen before the wait is over
    hereHeard.changes.clear();

    ASSERT_TRUE(QFile::remove(syncFolder() + QStringLiteral("/UU0uYQ.json")));
    // Heard after the file went: the removal has been seen by then.
    ASSERT_TRUE(there.setBool(QStringLiteral("QM.b"), true));
    ASSERT_TRUE(waitUntil([&] { return hereHeard.keys().contains(QStringLiteral("QM.b")); }));
    EXPECT_EQ(here.string(QStringLiteral("QM.a")), QStringLiteral("kept"));
    ASSERT_TRUE(QDir(syncFolder()).removeRecursively());
    ASSERT_TRUE(waitUntil([&] { return here.isAway(); }));
    EXPECT_EQ(here.string(QStringLiteral("QM.a")), QStringLiteral("kept"));

    ASSERT_TRUE(QDir(root.path()).mkdir(QStringLiteral("sync")));
    ASSERT_TRUE(waitUntil([&] { return here.isAvailable(); }));
    here.setRemovalSettleSeconds(0.0);
    ASSERT_TRUE(there.setBool(QStringLiteral("QM.c"), true));
    ASSERT_TRUE(waitUntil([&] { return hereHeard.keys().contains(QStringLiteral("QM.c")); }));
    EXPECT_EQ(hereHeard.keys(), (QStringList{QStringLiteral("QM.b"), QStringLiteral("QM.c")}));
}

// A removal by another computer still counts once the folder is still there after the wait.
TEST_F(CloudKeyValueStoreTest, AVanishedEntryCountsAsRemovedOnceTheFolderStays)
{
    ASSERT_TRUE(there.setString(QStringLiteral("QM.a"), QStringLiteral("x")));
    ASSERT_TRUE(waitUntil([&] { return here.string(QStringLiteral("QM.a")).has_value(); }));
    here.setRemovalSettleSeconds(3600);
    hereHeard.changes.clear();
    ASSERT_TRUE(there.remove(QStringLiteral("QM.a")));
    ASSERT_TRUE(there.setBool(QStringLiteral("QM.b"), true));
    ASSERT_TRUE(waitUntil([&] { return hereHeard.keys().contains(QStringLiteral("QM.b")); }));
    EXPECT_EQ(here.string(QStringLiteral("QM.a")), QStringLiteral("x"));

    here.setRemovalSettleSeconds(0.0);
    ASSERT_TRUE(waitUntil([&] { return hereHeard.keys().contains(QStringLiteral("QM.a")); }));
    EXPECT_FALSE(here.string(QStringLiteral("QM.a")));
}

// Another folder put in the chosen one's place before the store looked (a sync tool replacing
// its folder): taken up as a folder that came back, the old folder's entries not removed.
TEST_F(CloudKeyValueStoreTest, AFolderReplacedBeforeTheStoreLooksIsTakenUpAsItIs)
{
    ASSERT_TRUE(there.setString(QStringLiteral("QM.a"), QStringLiteral("x")));
    ASSERT_TRUE(waitUntil([&] { return here.string(QStringLiteral("QM.a")).has_value(); }));
    const QString replacement = root.path() + QStringLiteral("/replacement");
    ASSERT_TRUE(QDir().mkdir(replacement));
    plantEntry(replacement, QStringLiteral("QM.b"), R"({"type":"bool","value":true})");
    hereHeard.changes.clear();

    ASSERT_TRUE(QDir().rename(syncFolder(), root.path() + QStringLiteral("/old")));
    ASSERT_TRUE(QDir().rename(replacement, syncFolder()));
    EXPECT_TRUE(here.synchronize());

    EXPECT_EQ(hereHeard.keys(), QStringList{QStringLiteral("QM.b")});
    EXPECT_FALSE(here.string(QStringLiteral("QM.a")));
    EXPECT_EQ(here.boolValue(QStringLiteral("QM.b")), true);
}

// With its parent gone too no watch can see the folder come back: the store looks again on its
// own while it cannot use the folder, and choosing the same folder again looks at once.
TEST(CloudKeyValueStoreReturnTest, LooksAgainForAFolderWhoseParentWentToo)
{
    QTemporaryDir root;
    const QString drive = root.path() + QStringLiteral("/drive");
    const QString folder = drive + QStringLiteral("/sync");
    ASSERT_TRUE(QDir().mkpath(folder));
    CloudKeyValueStore checked;
    checked.setReturnCheckSeconds(0.0);
    checked.setFolder(folder);
    CloudKeyValueStore chosenAgain;
    chosenAgain.setFolder(folder);

    ASSERT_TRUE(QDir(drive).removeRecursively());
    ASSERT_TRUE(waitUntil([&] { return !checked.isAvailable() && !chosenAgain.isAvailable(); }));
    ASSERT_TRUE(QDir().mkpath(folder));

    EXPECT_TRUE(waitUntil([&] { return checked.isAvailable(); }));
    chosenAgain.setFolder(folder);
    EXPECT_TRUE(chosenAgain.isAvailable());
    // Watched again: another store's write is heard.
    ASSERT_TRUE(chosenAgain.setBool(QStringLiteral("QM.flag"), true));
    EXPECT_TRUE(
        waitUntil([&] { return checked.boolValue(QStringLiteral("QM.flag")).has_value(); }));
}

// A sync folder one level below the folder that moves: a cloud drive's folder renamed, a home
// reorganised.
class CloudKeyValueStoreMoveTest : public ::testing::Test {
protected:
    CloudKeyValueStoreMoveTest() { QDir().mkpath(folder); }

    QTemporaryDir root;
    const QString drive = root.path() + QStringLiteral("/drive");
    const QString folder = drive + QStringLiteral("/sync");
    const QString moved = root.path() + QStringLiteral("/moved");
};

// The folder above moved takes the sync folder along without a word to its own watch. Each store
// sees it go all the same, keeps what it read, never makes the old path again, and takes the
// folder up once it is back where it was chosen.
TEST_F(CloudKeyValueStoreMoveTest, AFolderMovedWithTheFolderAboveItIsAwayAndNeverMadeAgain)
{
    CloudKeyValueStore there;
    there.setFolder(folder);
    CloudKeyValueStore here;
    here.setFolder(folder);
    ASSERT_TRUE(there.setString(QStringLiteral("QM.other"), QStringLiteral("kept")));
    ASSERT_TRUE(waitUntil([&] { return here.string(QStringLiteral("QM.other")).has_value(); }));

    ASSERT_TRUE(QDir().rename(drive, moved));

    ASSERT_TRUE(waitUntil([&] { return here.isAway() && there.isAway(); }));
    EXPECT_FALSE(here.isAvailable());
    EXPECT_EQ(here.string(QStringLiteral("QM.other")), QStringLiteral("kept"));
    EXPECT_FALSE(here.setBool(QStringLiteral("QM.mine"), true));
    EXPECT_FALSE(QFileInfo::exists(drive));
    EXPECT_EQ(QDir(moved + QStringLiteral("/sync")).entryList(QDir::Files).size(), 1);

    here.setReturnCheckSeconds(0.0);
    ASSERT_TRUE(QDir().rename(moved, drive));
    ASSERT_TRUE(waitUntil([&] { return here.isAvailable(); }));
    ASSERT_TRUE(here.setBool(QStringLiteral("QM.mine"), true));
    there.synchronize();
    EXPECT_EQ(there.boolValue(QStringLiteral("QM.mine")), true);
}

// A write that comes before the store heard of the move goes nowhere: not into a folder made
// again at the old path, where no other computer reads.
TEST_F(CloudKeyValueStoreMoveTest, AWriteAfterTheMoveIsRefusedAndMakesNoFolder)
{
    CloudKeyValueStore store;
    store.setFolder(folder);
    ASSERT_TRUE(QDir().rename(drive, moved));

    const base::Status written = store.setBool(QStringLiteral("QM.mine"), true);

    EXPECT_EQ(written.message(),
              QStringLiteral("The sync folder \"%1\" is not where it was chosen.").arg(folder));
    EXPECT_FALSE(QFileInfo::exists(drive));
    EXPECT_TRUE(QDir(moved + QStringLiteral("/sync")).isEmpty());
    EXPECT_TRUE(store.isAway()); // looked again at once
}

TEST(CloudKeyValueStoreReturnTest, AFolderMissingWhenChosenIsTakenUpWhenItAppears)
{
    QTemporaryDir root;
    const QString folder = root.path() + QStringLiteral("/later");
    CloudKeyValueStore store;
    store.setFolder(folder);
    EXPECT_FALSE(store.isAvailable());
    EXPECT_TRUE(store.isAway());

    ASSERT_TRUE(QDir(root.path()).mkdir(QStringLiteral("later")));

    EXPECT_TRUE(waitUntil([&] { return store.isAvailable(); }));
    EXPECT_FALSE(store.isAway());
}

// What another computer may put in the folder: entries larger than any store holds, entries
// nothing reads, more than is kept of other computers. Files are written straight into the folder.
QByteArray dataEntry(qint64 bytes)
{
    return R"({"type":"data","value":")" + QByteArray(bytes, 'x').toBase64() + R"("})";
}

void ageFile(const QString& folder, const QString& key, int minutesAgo)
{
    const QByteArray name =
        key.toUtf8().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    QFile file(folder + QLatin1Char('/') + QString::fromLatin1(name) + QStringLiteral(".json"));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-60 * minutesAgo),
                                 QFileDevice::FileModificationTime));
}

const QList<CloudReadingRule> kLimitRules = {
    {QStringLiteral("QM.mirror.v1."), true, 262144, true},
    {QStringLiteral("QM.big."), true, 983040, true},
    {QStringLiteral("QM.part."), true, 983040, true},
};

TEST(CloudKeyValueStoreLimitsTest, AnEntryLargerThanAWholeStoreIsPassedOverAndSaidSo)
{
    QTemporaryDir folder;
    plantEntry(folder.path(), QStringLiteral("QM.huge"),
               dataEntry(CloudKeyValueStore::kMaximumBytes + 1));
    plantEntry(folder.path(), QStringLiteral("QM.small"), R"({"type":"bool","value":true})");
    CloudKeyValueStore store;
    const platform::LogCapture log("quillmere.system");

    store.setFolder(folder.path());

    EXPECT_EQ(store.dictionaryRepresentation().keys(), QStringList{QStringLiteral("QM.small")});
    EXPECT_TRUE(log.messages().contains(
        QStringLiteral("sync folder: entries not kept: 1 larger than their kind may be")))
        << log.messages().join(u'\n').toStdString();
}

// Another computer's entries far over the size of their kind are not even read, and keys of
// kinds nothing reads are passed over too.
TEST(CloudKeyValueStoreLimitsTest, KeepsOnlyWhatIsReadWithinTheSizeOfItsKind)
{
    QTemporaryDir folder;
    for (int i = 0; i < 5; ++i) {
        plantEntry(folder.path(), QStringLiteral("QM.mirror.v1.peer-%1").arg(i),
                   dataEntry(1'900'000));
    }
    plantEntry(folder.path(), QStringLiteral("QM.mirror.v1.slightly"), dataEntry(262145));
    plantEntry(folder.path(), QStringLiteral("QM.mirror.v1.fits"), dataEntry(262144));
    plantEntry(folder.path(), QStringLiteral("QM.junk.x"), R"({"type":"string","value":"x"})");
    CloudKeyValueStore store;
    store.setReadingRules(kLimitRules);
    const platform::LogCapture log("quillmere.system");

    store.setFolder(folder.path());

    EXPECT_EQ(store.dictionaryRepresentation().keys(),
              QStringList{QStringLiteral("QM.mirror.v1.fits")});
    EXPECT_EQ(store.filesRead(), 2); // the entry that fits and the one just over
    EXPECT_TRUE(log.messages().contains(QStringLiteral(
        "sync folder: entries not kept: 6 larger than their kind may be, 1 that nothing reads")))
        << log.messages().join(u'\n').toStdString();
}

TEST(CloudKeyValueStoreLimitsTest, PastFourStoresOfOtherComputersTheOldestArePassedOver)
{
    QTemporaryDir folder;
    for (int i = 0; i < 5; ++i) {
        const QString key = QStringLiteral("QM.big.computer-%1").arg(i);
        plantEntry(folder.path(), key, dataEntry(900'000));
        ageFile(folder.path(), key, 10 - i); // computer-0 wrote first
    }
    CloudKeyValueStore store;
    store.setReadingRules(kLimitRules);
    store.setFolder(folder.path());

    EXPECT_EQ(
        store.dictionaryRepresentation().keys(),
        (QStringList{QStringLiteral("QM.big.computer-1"), QStringLiteral("QM.big.computer-2"),
                     QStringLiteral("QM.big.computer-3"), QStringLiteral("QM.big.computer-4")}));
}

TEST(CloudKeyValueStoreLimitsTest, EachOtherComputerIsHeldToAStoresQuota)
{
    QTemporaryDir folder;
    const QStringList keys = {QStringLiteral("QM.part.a.P"), QStringLiteral("QM.part.b.P"),
                              QStringLiteral("QM.part.c.P"), QStringLiteral("QM.part.a.Q")};
    for (int i = 0; i < keys.size(); ++i) {
        plantEntry(folder.path(), keys.at(i), dataEntry(400'000));
        ageFile(folder.path(), keys.at(i), 10 - i);
    }
    CloudKeyValueStore store;
    store.setReadingRules(kLimitRules);
    store.setFolder(folder.path());

    // P's oldest entry does not fit beside its two newer ones; Q has room of its own.
    EXPECT_EQ(store.dictionaryRepresentation().keys(),
              (QStringList{QStringLiteral("QM.part.a.Q"), QStringLiteral("QM.part.b.P"),
                           QStringLiteral("QM.part.c.P")}));
}

// Our own entries are held to the quota as we write them; the limits are for the others'.
TEST(CloudKeyValueStoreLimitsTest, OurOwnWritesAreKept)
{
    QTemporaryDir folder;
    CloudKeyValueStore store;
    store.setReadingRules(kLimitRules);
    store.setFolder(folder.path());
    ASSERT_TRUE(store.setData(QStringLiteral("QM.mine"), QByteArray(1000, 'm')));
    EXPECT_TRUE(store.synchronize());
    EXPECT_EQ(store.data(QStringLiteral("QM.mine")), QByteArray(1000, 'm'));
}

TEST(CloudKeyValueStoreLimitsTest, AValueGrownPastItsKindIsNoLongerHeld)
{
    QTemporaryDir folder;
    CloudKeyValueStore store;
    store.setReadingRules(kLimitRules);
    store.setFolder(folder.path());
    CloudKeyValueStore other;
    other.setFolder(folder.path());
    const QString key = QStringLiteral("QM.mirror.v1.peer");
    ASSERT_TRUE(other.setData(key, QByteArray(100, 'a')));
    ASSERT_TRUE(waitUntil([&] { return store.data(key).has_value(); }));
    Announcements heard(store);

    plantEntry(folder.path(), key, dataEntry(300'000));

    ASSERT_TRUE(waitUntil([&] { return !heard.changes.isEmpty(); }));
    EXPECT_EQ(heard.keys(), QStringList{key});
    EXPECT_FALSE(store.data(key));
}

// A settled file whose size, times and inode did not change is known without reading it; one
// written since, or one written too recently to be told apart by its times, is read again.
TEST_F(CloudKeyValueStoreTest, ASettledUnchangedFileIsNotReadAgain)
{
    const QString key = QStringLiteral("QM.settled");
    here.setSettledSeconds(0.0);
    ASSERT_TRUE(there.setString(key, QStringLiteral("first")));
    here.synchronize();
    const qint64 afterFirstRead = here.filesRead();
    here.synchronize();
    EXPECT_EQ(here.filesRead(), afterFirstRead);

    ASSERT_TRUE(there.setString(key, QStringLiteral("second")));
    here.synchronize();
    EXPECT_EQ(here.filesRead(), afterFirstRead + 1);
    EXPECT_EQ(here.string(key), QStringLiteral("second"));
}

TEST_F(CloudKeyValueStoreTest, AFreshlyWrittenFileIsReadAtEverySynchronise)
{
    ASSERT_TRUE(there.setString(QStringLiteral("QM.fresh"), QStringLiteral("x")));
    here.synchronize();
    const qint64 afterFirstRead = here.filesRead();
    here.synchronize();
    EXPECT_EQ(here.filesRead(), afterFirstRead + 1);
}

} // namespace
} // namespace quillmere::system
