/*
 * Checks how TypeSafe accounts are kept in two places: a JSON list in the preferences, and one
 * keyring item per account that holds its session. Some tests write the list as raw bytes to see
 * how odd entries are read and saved again; others go through upsert() and remove() and then
 * compare both places. The keyring can be made to refuse, which shows that the list and the items
 * stay in step.
 */
#include "providers/typesafe/TypeSafeSessionAccount.h"

#include "base/Clock.h"
#include "base/Preferences.h"
#include "providers/ReplyTable.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quillmere::providers::typesafe {
namespace {

using quillmere::testing::ScopedKeyring;

constexpr double kTypeSafeAccountNow = 1774008000.0;

// Joins the texts without escaping, so they must hold no quotes or backslashes.
// QByteArray::number() keeps six significant digits by default, so created is exact for small
// values such as 100 but would be rounded for a present-day time in seconds.
QByteArray typeSafeEntry(const char* id, const char* remote, const char* label, double created)
{
    return QByteArray(R"({"id":")") + id + R"(","remoteUserID":")" + remote + R"(","label":")" +
           label + R"(","createdAt":)" + QByteArray::number(created) + "}";
}

class TypeSafeAccountTest : public ::testing::Test {
protected:
    TypeSafeAccountTest()
    {
        keyring.clock().setNow(base::Instant::fromSecondsSince1970(kTypeSafeAccountNow));
    }

    void store(const QList<QByteArray>& entries)
    {
        // Writes the bytes past save(), which lets a test store entries that do not decode.
        preferences.setData(TypeSafeSessionAccount::kPreferenceKey, "[" + entries.join(',') + "]");
    }
    QList<TypeSafeSessionAccount> accounts() const
    {
        return TypeSafeSessionAccount::all(preferences);
    }
    bool upsert(const char* remote, const char* label, const char* cookie)
    {
        return QCoro::waitFor(TypeSafeSessionAccount::upsert(
            preferences, QString::fromUtf8(remote), QString::fromUtf8(label),
            QString::fromUtf8(cookie), keyring.clock().now()));
    }
    std::optional<QByteArray> session(const QUuid& id)
    {
        return keyring.raw(TypeSafeSessionAccount::keyringAccount(id));
    }

    ScopedKeyring keyring;
    QTemporaryDir folder;
    base::Preferences preferences{folder.filePath(QStringLiteral("preferences.json"))};
};

TEST_F(TypeSafeAccountTest, NothingStoredIsNoAccount)
{
    EXPECT_TRUE(accounts().isEmpty());
    preferences.setData(TypeSafeSessionAccount::kPreferenceKey, "{\"not\":\"a list\"}");
    EXPECT_TRUE(accounts().isEmpty());
}

// The broken entry lacks a label and a creation time, so reading skips it. save() receives just
// the one decoded account, yet two entries are written: what could not be decoded is kept, after
// the accounts.
TEST_F(TypeSafeAccountTest, EntriesDecodeOneByOneAndOddOnesSurviveAWrite)
{
    const QByteArray broken =
        R"({"id":"C3D4E5F6-0000-4000-8000-000000000002","remoteUserID":"u2"})";
    store({typeSafeEntry("A1B2C3D4-0000-4000-8000-000000000001", "u1", "One", 100), broken});
    const QList<TypeSafeSessionAccount> read = accounts();
    ASSERT_EQ(read.size(), 1);
    EXPECT_EQ(read[0].id, QUuid(QStringLiteral("A1B2C3D4-0000-4000-8000-000000000001")));
    EXPECT_EQ(read[0].label, QStringLiteral("One"));
    // Stored times count from 2001, not 1970: a stored 100 is 978307300 seconds since 1970.
    EXPECT_EQ(read[0].createdAt, base::Instant::fromSecondsSince2001(100));
    ASSERT_TRUE(TypeSafeSessionAccount::save(preferences, read));
    const QJsonArray written =
        QJsonDocument::fromJson(*preferences.data(TypeSafeSessionAccount::kPreferenceKey)).array();
    ASSERT_EQ(written.size(), 2);
    EXPECT_EQ(written[1], QJsonDocument::fromJson(broken).object());
    // QUuid prints lower case by default, so this pins the capitals of the stored form.
    EXPECT_EQ(written[0].toObject().value(QStringLiteral("id")).toString(),
              QStringLiteral("A1B2C3D4-0000-4000-8000-000000000001"));
}

TEST_F(TypeSafeAccountTest, SevenStoredReadAsTheFirstFive)
{
    QList<QByteArray> entries;
    for (int index = 1; index <= 7; ++index) {
        entries.append(typeSafeEntry(QByteArray("A1B2C3D4-0000-4000-8000-00000000000") +
                                         QByteArray::number(index),
                                     "u" + QByteArray::number(index), "L", index));
    }
    store(entries);
    const QList<TypeSafeSessionAccount> read = accounts();
    ASSERT_EQ(read.size(), 5);
    EXPECT_EQ(read[4].remoteUserID, QStringLiteral("u5"));
    // Unlike undecodable entries, valid ones beyond the fifth do not survive a save: seven stored
    // become five written.
    ASSERT_TRUE(TypeSafeSessionAccount::save(preferences, read));
    EXPECT_EQ(QJsonDocument::fromJson(*preferences.data(TypeSafeSessionAccount::kPreferenceKey))
                  .array()
                  .size(),
              5);
}

// A blank label falls back to "TypeSafe", and the cookie loses its outer blanks and line break but
// keeps the one between its pairs.
TEST_F(TypeSafeAccountTest, NewUserGetsAnAccountAndTheSession)
{
    EXPECT_TRUE(upsert("u1", "  ", " a=1; b=2 \n"));
    const QList<TypeSafeSessionAccount> read = accounts();
    ASSERT_EQ(read.size(), 1);
    EXPECT_EQ(read[0].label, QStringLiteral("TypeSafe"));
    EXPECT_EQ(read[0].createdAt, base::Instant::fromSecondsSince1970(kTypeSafeAccountNow));
    EXPECT_EQ(session(read[0].id), QByteArray("a=1; b=2"));
}

// A blank label on a repeated sign-in leaves "Work" in place. The clock has moved on by then, so a
// refresh that restamped the account would carry a different time.
TEST_F(TypeSafeAccountTest, SameUserKeepsIdPlaceAndLabel)
{
    ASSERT_TRUE(upsert("u1", "Work", "a=1"));
    keyring.clock().advance(10);
    ASSERT_TRUE(upsert("u2", "Home", "b=1"));
    const QList<TypeSafeSessionAccount> before = accounts();
    keyring.clock().advance(10);
    ASSERT_TRUE(upsert("u1", " ", "a=2"));
    const QList<TypeSafeSessionAccount> after = accounts();
    EXPECT_EQ(after, before);
    EXPECT_EQ(session(after[0].id), QByteArray("a=2"));
}

// The limit stops new users only. With five stored, "u3" can still replace its session, and a
// label that is not blank replaces the old one.
TEST_F(TypeSafeAccountTest, SixthUserIsRefusedButTheFiveRefresh)
{
    for (const char* remote : {"u1", "u2", "u3", "u4", "u5"}) {
        ASSERT_TRUE(upsert(remote, "L", "a=1"));
        keyring.clock().advance(1);
    }
    const QList<TypeSafeSessionAccount> five = accounts();
    EXPECT_FALSE(upsert("u6", "L", "a=1"));
    EXPECT_EQ(accounts(), five);
    EXPECT_TRUE(upsert("u3", "New", "a=3"));
    EXPECT_EQ(accounts()[2].label, QStringLiteral("New"));
}

// An account listed without its session could only report as expired, so a refused keyring write
// must leave the list empty.
TEST_F(TypeSafeAccountTest, KeyringRefusalAddsNothing)
{
    keyring.secrets().failWith(QStringLiteral("The keyring is locked."));
    EXPECT_FALSE(upsert("u1", "L", "a=1"));
    keyring.secrets().failWith(QString());
    EXPECT_TRUE(accounts().isEmpty());
}

TEST_F(TypeSafeAccountTest, RemoveRewritesTheListAndDeletesTheItem)
{
    ASSERT_TRUE(upsert("u1", "L", "a=1"));
    const QUuid id = accounts()[0].id;
    EXPECT_TRUE(QCoro::waitFor(TypeSafeSessionAccount::remove(preferences, id)));
    EXPECT_TRUE(accounts().isEmpty());
    EXPECT_EQ(session(id), std::nullopt);
    // An id without an item still counts as removed.
    EXPECT_TRUE(QCoro::waitFor(TypeSafeSessionAccount::remove(preferences, QUuid::createUuid())));
}

// The account's id is what names its keyring item. Were the account dropped from the list while
// the item stayed, nothing listed would lead to that secret any more, so a failed deletion keeps
// both and a second remove() can finish the work.
TEST_F(TypeSafeAccountTest, AFailedItemDeletionKeepsTheAccountListedUntilItIsRemovedAgain)
{
    ASSERT_TRUE(upsert("u1", "L", "a=1"));
    const QUuid id = accounts()[0].id;
    keyring.secrets().failWith(QStringLiteral("The keyring is locked."));
    EXPECT_FALSE(QCoro::waitFor(TypeSafeSessionAccount::remove(preferences, id)));
    ASSERT_EQ(accounts().size(), 1);
    EXPECT_EQ(accounts()[0].id, id);

    keyring.secrets().failWith({});
    EXPECT_EQ(session(id), QByteArray("a=1"));
    EXPECT_TRUE(QCoro::waitFor(TypeSafeSessionAccount::remove(preferences, id)));
    EXPECT_TRUE(accounts().isEmpty());
    EXPECT_EQ(session(id), std::nullopt);
}

} // namespace
} // namespace quillmere::providers::typesafe
