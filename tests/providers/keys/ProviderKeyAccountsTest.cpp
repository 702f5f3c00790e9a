/*
 * Checks how a provider's list of key accounts is read from, and written back to, one stored
 * string. The table rows give decode and encode fixed inputs, while the last two tests go through
 * save and load with a temporary home and a scoped keyring. A stored value is either a bare key or
 * a JSON array of entries, and encoding falls back to the bare key when a single unlabelled entry
 * is left. The limits on the list's length are checked per provider with generated arrays.
 */
#include "providers/keys/ProviderKeyAccounts.h"

#include "providers/ReplyTable.h"
#include "support/TableTest.h"
#include "support/TempHome.h"

#include <QCoroTask>

#include <gtest/gtest.h>

namespace quillmere::providers::keys {
namespace {

using Accounts = QList<ProviderKeyAccount>;

// The entry a bare key decodes to. Its id has to match the default id that DecodesEntryByEntry
// passes to decode, or the plain key rows fail.
ProviderKeyAccount implicitKey(const char* key)
{
    return {QStringLiteral("demo.default"), QString(), QString::fromUtf8(key)};
}

struct DecodeCase {
    const char* name;
    const char* raw;
    Accounts expected;
};

// A bare key is trimmed, so "  sk-one \n" gives "sk-one", but a key inside an array keeps its
// blanks, as " k1 " shows, and is dropped just when nothing but blanks is in it. Entries with a
// missing or non-text key are skipped without losing their neighbours. Text that is not a JSON
// array, even a JSON object or a broken array, is taken whole as a key.
const DecodeCase kDecodeCases[] = {
    {"PlainKeyPadded", "  sk-one \n", {implicitKey("sk-one")}},
    {"Empty", "", {}},
    {"OnlyBlanks", " \n\t ", {}},
    {"EmptyArray", "[]", {}},
    {"BlankKeysOnly", R"([{"id":"a","label":"","key":"   "}])", {}},
    {"TwoEntriesInOrder",
     R"([{"id":"b","label":"Work","key":"k2"},{"label":"","id":"a","key":" k1 ","x":1}])",
     {{QStringLiteral("b"), QStringLiteral("Work"), QStringLiteral("k2")},
      {QStringLiteral("a"), QString(), QStringLiteral(" k1 ")}}},
    {"DamagedEntrySkippedOthersKept",
     R"([{"id":"a","label":"","key":"k1"},{"id":"b","label":"x"},{"id":"c","label":"","key":7},)"
     R"("text",{"id":"d","label":"","key":"k4"}])",
     {{QStringLiteral("a"), QString(), QStringLiteral("k1")},
      {QStringLiteral("d"), QString(), QStringLiteral("k4")}}},
    {"DuplicatesKept",
     R"([{"id":"a","label":"","key":"k"},{"id":"a","label":"","key":"k"}])",
     {{QStringLiteral("a"), QString(), QStringLiteral("k")},
      {QStringLiteral("a"), QString(), QStringLiteral("k")}}},
    {"BracketButNotJson", "[not json", {implicitKey("[not json")}},
    {"JsonObjectIsAPlainKey", R"({"key":"k"})", {implicitKey(R"({"key":"k"})")}},
};

class ProviderKeyAccountsDecodeTest : public ::quillmere::testing::TableTest<DecodeCase> {};

TABLE_TEST_P(ProviderKeyAccountsDecodeTest, DecodesEntryByEntry)
{
    const DecodeCase& c = GetParam();
    // No row holds more than five entries, so the limit of 5 cuts nothing here; the limits have
    // their own test below.
    EXPECT_EQ(
        ProviderKeyAccounts::decode(QString::fromUtf8(c.raw), QStringLiteral("demo.default"), 5),
        c.expected);
}

INSTANTIATE_TABLE(Cases, ProviderKeyAccountsDecodeTest, kDecodeCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// Builds an array whose nth entry has id n and key kn. One arg call fills both %1 marks, since
// QString::arg replaces every occurrence of the lowest-numbered mark.
QString numberedList(int count)
{
    QStringList entries;
    for (int i = 1; i <= count; ++i) {
        entries.append(QStringLiteral(R"({"id":"%1","label":"","key":"k%1"})").arg(i));
    }
    return QLatin1Char('[') + entries.join(QLatin1Char(',')) + QLatin1Char(']');
}

TEST(ProviderKeyAccountsTest, OpenRouterKeepsEightAndTheOthersFive)
{
    const ProviderKeyAccounts openRouter = ProviderKeyAccounts::openRouter();
    const Accounts nine = openRouter.decode(numberedList(9));
    // Nine entries come in and eight stay. The size is asserted first because back() must not be
    // called on an empty list, and the last key being k8 shows that the surplus is cut from the
    // end.
    ASSERT_EQ(nine.size(), 8);
    EXPECT_EQ(nine.back().key, QStringLiteral("k8"));
    EXPECT_EQ(ProviderKeyAccounts::synthetic().decode(numberedList(6)).size(), 5);
    EXPECT_EQ(ProviderKeyAccounts::zai().decode(numberedList(6)).size(), 5);
    EXPECT_EQ(ProviderKeyAccounts::openCodeGoExtra().decode(numberedList(6)).size(), 5);
    // The one-argument decode brings in the provider's own default id for a bare key.
    EXPECT_EQ(ProviderKeyAccounts::synthetic().decode(QStringLiteral("k")).front().id,
              QStringLiteral("synthetic.default"));
    EXPECT_EQ(ProviderKeyAccounts::openCodeGoExtra().store.account,
              QStringLiteral("opencode-go-accounts"));
}

struct EncodeCase {
    const char* name;
    Accounts accounts;
    // No value means there is nothing to store, which is not the same as storing empty text.
    std::optional<QString> expected;
};

// Blank keys are dropped before the entries are counted, so a blank "a" beside "k2" is stored as
// plain k2. The plain form loses the id, and a label of blanks counts as no label. The list form
// is compared as exact text, so the member order id, key, label and the lack of spaces are part of
// what is checked.
const EncodeCase kEncodeCases[] = {
    {"NoneLeft", {{QStringLiteral("a"), QString(), QStringLiteral("  ")}}, std::nullopt},
    {"OneUnlabelledIsPlain",
     {{QStringLiteral("x"), QStringLiteral("  "), QStringLiteral(" k1 ")}},
     QStringLiteral("k1")},
    {"OneLabelledIsAList",
     {{QStringLiteral("x"), QStringLiteral(" Work "), QStringLiteral("k1")}},
     QStringLiteral(R"([{"id":"x","key":"k1","label":"Work"}])")},
    {"BlankDroppedBeforeTheCount",
     {{QStringLiteral("a"), QString(), QString()},
      {QStringLiteral("b"), QString(), QStringLiteral("k2")}},
     QStringLiteral("k2")},
};

class ProviderKeyAccountsEncodeTest : public ::quillmere::testing::TableTest<EncodeCase> {};

TABLE_TEST_P(ProviderKeyAccountsEncodeTest, EncodesTheStoredForm)
{
    const EncodeCase& c = GetParam();
    EXPECT_EQ(ProviderKeyAccounts::encode(c.accounts, 5), c.expected);
}

INSTANTIATE_TABLE(Cases, ProviderKeyAccountsEncodeTest, kEncodeCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(ProviderKeyAccountsTest, SavedListLoadsBackAndAnEmptyListRemovesTheItem)
{
    quillmere::testing::TempHome home;
    quillmere::testing::ScopedKeyring keyring;
    // Unset so that a value in the environment of the machine running the test cannot stand in for
    // the saved list.
    quillmere::testing::ScopedVariable variable("SYNTHETIC_API_KEY", std::nullopt);
    const ProviderKeyAccounts synthetic = ProviderKeyAccounts::synthetic();
    const Accounts two{{QStringLiteral("A"), QStringLiteral("Work"), QStringLiteral("k1")},
                       {QStringLiteral("B"), QStringLiteral("Home"), QStringLiteral("k2")}};
    ASSERT_TRUE(QCoro::waitFor(synthetic.save(two)));
    EXPECT_EQ(QCoro::waitFor(synthetic.load()), two);
    const Accounts none;
    ASSERT_TRUE(QCoro::waitFor(synthetic.save(none)));
    // The keyring item itself has to be gone, not left behind holding an empty array.
    EXPECT_EQ(keyring.raw(QStringLiteral("synthetic")), std::nullopt);
    EXPECT_EQ(synthetic.store.status(), APIKeyStore::Status::notSet);
}

TEST(ProviderKeyAccountsTest, EnvironmentValueLoadsLikeASavedOne)
{
    quillmere::testing::TempHome home;
    quillmere::testing::ScopedKeyring keyring;
    // Nothing is saved in this test, so the loaded entry has to come from the variable, in the
    // same array form that the keyring would hold.
    quillmere::testing::ScopedVariable variable(
        "SYNTHETIC_API_KEY", QByteArray(R"([{"id":"e","label":"CI","key":"k9"}])"));
    EXPECT_EQ(QCoro::waitFor(ProviderKeyAccounts::synthetic().load()),
              Accounts({{QStringLiteral("e"), QStringLiteral("CI"), QStringLiteral("k9")}}));
}

} // namespace
} // namespace quillmere::providers::keys
