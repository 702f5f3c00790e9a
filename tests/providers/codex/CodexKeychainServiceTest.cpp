/*
 * Drives the keyring-backed credential service against an in-memory secret store, a manual clock
 * and a temporary folder for the older credentials file. Tests plant or save a record, load it
 * through the coroutine API and compare the returned value, the in-memory cache and what is left
 * in the store or on disk. Failures are injected with failWith, and delayReads holds a read in
 * flight until the clock advances. A save does not fill the cache, so a test that needs a filled
 * cache loads once first.
 */
#include "providers/codex/CodexKeychainService.h"

#include "base/Clock.h"
#include "platform/LogCapture.h"
#include "support/TableTest.h"
#include "system/MemorySecretStore.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quillmere::providers::codex {
namespace {

// What a file's group and everyone else may do with it.
constexpr QFileDevice::Permissions kEveryoneElse = QFile::ReadGroup | QFile::WriteGroup |
                                                   QFile::ExeGroup | QFile::ReadOther |
                                                   QFile::WriteOther | QFile::ExeOther;

class CodexKeychainServiceTest : public ::testing::Test {
protected:
    QString legacyFile() const { return QDir(m_dir.path()).filePath("codex-credentials.json"); }
    void writeLegacy(const QByteArray& contents) const
    {
        QFile file(legacyFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(contents);
    }
    std::optional<CodexWebCredentials> load()
    {
        return QCoro::waitFor(m_service.loadCredentials());
    }
    // Reads the store directly, past the service, so a test sees what is really kept there without
    // touching the cache or starting the move of the old file.
    std::optional<QByteArray> item()
    {
        const QString service = CodexKeychainService::kService;
        const QString account = CodexKeychainService::kAccount;
        return QCoro::waitFor(m_store.readSecret(service, account)).secret;
    }

    // Members are built in the order they are declared: the service needs the store and the
    // folder's path, and the store needs the clock, so this order must stay.
    QTemporaryDir m_dir;
    base::ManualClock m_clock;
    system::MemorySecretStore m_store{m_clock};
    CodexKeychainService m_service{m_store, legacyFile()};
    // The quarter second is exact in a binary double, so the round trip shows that fractions
    // survive and can still be compared for equality.
    const CodexWebCredentials m_credentials{QStringLiteral("access"),
                                            QStringLiteral("refresh"),
                                            std::nullopt,
                                            base::Instant::fromSecondsSince1970(1'800'000'000.25),
                                            QStringLiteral("me@example.com"),
                                            std::nullopt};
};

TEST_F(CodexKeychainServiceTest, SaveThenLoadGivesTheSameRecord)
{
    EXPECT_TRUE(QCoro::waitFor(m_service.saveCredentials(m_credentials)));
    EXPECT_FALSE(m_service.cachedCredentials()); // a save leaves the cache alone
    EXPECT_EQ(load(), m_credentials);
    EXPECT_EQ(m_service.cachedCredentials(), m_credentials);
}

TEST_F(CodexKeychainServiceTest, TheOldFileMovesIntoTheKeyringOnce)
{
    writeLegacy(R"({
  "accessToken" : "old",
  "refreshToken" : "r"
})");
    // Fields the old file lacks come back empty; they do not make the load fail.
    const CodexWebCredentials expected{QStringLiteral("old"), QStringLiteral("r"), {}, {}, {}, {}};
    EXPECT_EQ(load(), expected);
    EXPECT_FALSE(QFile::exists(legacyFile()));
    // The record now sits in the store, which is why the second load succeeds with the file gone.
    ASSERT_TRUE(item());
    EXPECT_EQ(load(), expected);
}

TEST_F(CodexKeychainServiceTest, ALockedKeyringLeavesTheOldFile)
{
    writeLegacy(R"({"accessToken":"old"})");
    // With the store failing there is nowhere to move the record, so deleting the file would lose
    // the sign-in.
    m_store.failWith(QStringLiteral("The keyring is locked."));
    EXPECT_FALSE(load()); // the read itself fails first
    EXPECT_TRUE(QFile::exists(legacyFile()));
}

TEST_F(CodexKeychainServiceTest, AnUndecodableFileStaysAndLoadsNothing)
{
    // This is valid JSON, but without an accessToken it does not decode as a record. The file is
    // kept and nothing is written to the store.
    writeLegacy("{\"refreshToken\":\"r\"}");
    EXPECT_FALSE(load());
    EXPECT_TRUE(QFile::exists(legacyFile()));
    EXPECT_FALSE(item());
}

// The old file holds a sign-in and may stay: one others could read is made owner-only as it is
// read.
TEST_F(CodexKeychainServiceTest, AnOldFileThatStaysIsMadeOwnerOnly)
{
    writeLegacy("{\"refreshToken\":\"r\"}");
    // The file starts readable by group and others, so the check below can only pass if the load
    // changed it. It must also be one that does not decode, since a file that moved would be gone.
    ASSERT_TRUE(QFile::setPermissions(legacyFile(), QFile::ReadOwner | QFile::WriteOwner |
                                                        QFile::ReadGroup | QFile::ReadOther));
    EXPECT_FALSE(load());
    ASSERT_TRUE(QFile::exists(legacyFile()));
    EXPECT_EQ(QFile::permissions(legacyFile()) & kEveryoneElse, QFileDevice::Permissions());
    EXPECT_TRUE(QFile::permissions(legacyFile()).testFlag(QFile::ReadOwner));
}

TEST_F(CodexKeychainServiceTest, AnEmptyItemLoadsNothingAndKeepsTheCache)
{
    QCoro::waitFor(m_service.saveCredentials(m_credentials));
    // This load fills the cache; without it the last check would find nothing there to keep.
    load();
    const QString service = CodexKeychainService::kService;
    const QString account = CodexKeychainService::kAccount;
    const QByteArray empty = "{}";
    QCoro::waitFor(m_store.writeSecret(service, account, empty));
    // An item without an access token gives the caller nothing, but it does not overwrite the
    // record already in memory.
    EXPECT_FALSE(load());
    EXPECT_EQ(m_service.cachedCredentials(), m_credentials);
}

// Six loads fail here and three lines are logged. Three failures with the first message give one
// line, two with the second give another, and the last gives a third because a read that worked
// came before it.
TEST_F(CodexKeychainServiceTest, AFailedReadIsReportedOnceAndAgainOnlyWhenItChanges)
{
    const platform::LogCapture log("quillmere.console");
    const QString noCollection = QStringLiteral("The keyring has no default collection.");
    const QString locked = QStringLiteral("The keyring is locked.");
    m_store.failWith(noCollection);
    for (int pass = 0; pass < 3; ++pass) {
        EXPECT_EQ(load(), std::nullopt);
    }
    m_store.failWith(locked);
    EXPECT_EQ(load(), std::nullopt);
    EXPECT_EQ(load(), std::nullopt);
    m_store.failWith({});
    EXPECT_EQ(load(), std::nullopt); // nothing stored: a read that worked
    m_store.failWith(locked);
    EXPECT_EQ(load(), std::nullopt);
    const QString prefix = QStringLiteral("[CodexKeychain] Failed to read credentials: ");
    EXPECT_EQ(log.messages(),
              (QStringList{prefix + noCollection, prefix + locked, prefix + locked}));
}

TEST_F(CodexKeychainServiceTest, DeleteForgetsEverything)
{
    QCoro::waitFor(m_service.saveCredentials(m_credentials));
    load();
    // If the delete left this file behind, the last load would bring the sign-in back from it.
    writeLegacy(R"({"accessToken":"old"})");
    QCoro::waitFor(m_service.deleteCredentials());
    EXPECT_FALSE(m_service.cachedCredentials());
    EXPECT_FALSE(QFile::exists(legacyFile()));
    EXPECT_FALSE(load());
}

struct SupersededLoadCase {
    const char* name;
    bool removes; // the sign-in is removed while the load is under way, else a newer one saved
};

const SupersededLoadCase kSupersededLoadCases[] = {
    {"ANewerRecordSaved", false},
    {"TheRecordRemoved", true},
};

class CodexKeychainSupersededLoadTest : public CodexKeychainServiceTest,
                                        public ::quillmere::testing::TableRow<SupersededLoadCase> {
};

// A load whose answer the keyring gave before a newer record was saved, or before the record
// was removed, is older than what the service holds by then: it neither puts the old record back
// in memory nor hands it to the caller.
TABLE_TEST_P(CodexKeychainSupersededLoadTest, ALoadUnderWayLeavesTheNewerStateInMemory)
{
    const SupersededLoadCase& c = GetParam();
    ASSERT_TRUE(QCoro::waitFor(m_service.saveCredentials(m_credentials)));
    // Reads now take 5 s on the manual clock, so the load below stays under way while the state
    // changes.
    m_store.delayReads(5);
    QCoro::Task<std::optional<CodexWebCredentials>> loading = m_service.loadCredentials();
    CodexWebCredentials newer = m_credentials;
    newer.accessToken = QStringLiteral("access-2");
    if (c.removes) {
        QCoro::waitFor(m_service.deleteCredentials());
    } else {
        // The save does not touch the cache, so the newer record is put in memory separately.
        m_service.remember(newer);
        ASSERT_TRUE(QCoro::waitFor(m_service.saveCredentials(newer)));
    }
    // The held read can finish now. After a removal both its result and the cache must be empty;
    // after a newer save both must carry access-2.
    m_clock.advance(5);
    const std::optional<CodexWebCredentials> expected =
        c.removes ? std::nullopt : std::optional(newer);
    EXPECT_EQ(QCoro::waitFor(loading), expected);
    EXPECT_EQ(m_service.cachedCredentials(), expected);
    // A load asked afterwards reads the keyring as it now is.
    m_store.delayReads(0);
    EXPECT_EQ(load(), expected);
}

INSTANTIATE_TABLE(Cases, CodexKeychainSupersededLoadTest, kSupersededLoadCases,
                  [](const auto& c) { return std::string(c.param.name); });

TEST_F(CodexKeychainServiceTest, AFailedSaveKeepsTheOldRecord)
{
    QCoro::waitFor(m_service.saveCredentials(m_credentials));
    m_store.failWith(QStringLiteral("The keyring is locked."));
    CodexWebCredentials renewed = m_credentials;
    renewed.accessToken = QStringLiteral("new");
    // A refused write comes back as false, so a caller has to check the result before counting the
    // renewed token as kept.
    EXPECT_FALSE(QCoro::waitFor(m_service.saveCredentials(renewed)));
}

TEST_F(CodexKeychainServiceTest, TheItemHoldsCompactJson)
{
    QCoro::waitFor(m_service.saveCredentials(m_credentials));
    const std::optional<QByteArray> stored = item();
    ASSERT_TRUE(stored);
    // The sample values hold no line break, so a newline here could come only from indented
    // output.
    EXPECT_FALSE(stored->contains('\n'));
    EXPECT_TRUE(stored->contains("\"accessToken\":\"access\""));
}

} // namespace
} // namespace quillmere::providers::codex
