/*
 * Checks that a list of view models is brought in line with a fresh list of accounts, in place.
 * The fixture fills the list with fakes and passes two callbacks, one that reads a fake's key and
 * one that stores a changed account. Tests then look at the order of the keys and at a flag that
 * shows whether an account was replaced.
 */
#include "accounts/AccountViewModelReconcile.h"

#include <gtest/gtest.h>

#include <memory>

namespace quillmere::accounts {
namespace {

struct FakeViewModel {
    QString key;
    AppAccount account;
    bool accountSet = false;
};

AppAccount account(const QString& id, qint64 index)
{
    return {id, AccountKind::Codex, id, index, false, std::nullopt};
}

class ReconcileTest : public ::testing::Test {
protected:
    FakeViewModel* add(const QString& key)
    {
        // Fakes start with index 2, so an account passed in with index 2 equals the held one and
        // leaves accountSet false.
        m_storage.push_back(std::make_unique<FakeViewModel>(FakeViewModel{key, account(key, 2)}));
        m_list.append(m_storage.back().get());
        return m_storage.back().get();
    }

    void reconcile(const QList<AppAccount>& accounts)
    {
        reconcileViewModels(
            m_list, accounts, [](FakeViewModel* vm) { return vm->key; },
            [](FakeViewModel* vm, const AppAccount& fresh) {
                if (vm->account != fresh) {
                    vm->account = fresh;
                    vm->accountSet = true;
                }
            });
    }

    QStringList keys() const
    {
        QStringList list;
        for (const FakeViewModel* vm : m_list) {
            list.append(vm->key);
        }
        return list;
    }

    // Owns the fakes. The list holds bare pointers, which stay valid as this vector grows because
    // the objects themselves do not move.
    std::vector<std::unique_ptr<FakeViewModel>> m_storage;
    QList<FakeViewModel*> m_list;
};

TEST_F(ReconcileTest, TakesTheAccountsOrderWithUnmatchedLast)
{
    add(QStringLiteral("gone"));
    add(QStringLiteral("a"));
    add(QStringLiteral("b"));
    reconcile({account(QStringLiteral("b"), 2), account(QStringLiteral("a"), 3)});
    EXPECT_EQ(keys(),
              (QStringList{QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("gone")}));
}

TEST_F(ReconcileTest, PushesAChangedIndexAndKeepsEqualAccounts)
{
    FakeViewModel* a = add(QStringLiteral("a"));
    FakeViewModel* b = add(QStringLiteral("b"));
    // a goes from index 2 to 5 and is replaced; b already has 2 and must be left alone.
    reconcile({account(QStringLiteral("a"), 5), account(QStringLiteral("b"), 2)});
    EXPECT_TRUE(a->accountSet);
    EXPECT_EQ(a->account.index, 5);
    EXPECT_FALSE(b->accountSet);
}

TEST_F(ReconcileTest, FirstOfARepeatedIDWins)
{
    FakeViewModel* a = add(QStringLiteral("a"));
    reconcile({account(QStringLiteral("a"), 7), account(QStringLiteral("a"), 9)});
    EXPECT_EQ(a->account.index, 7);
}

TEST_F(ReconcileTest, EmptyAccountListChangesNothing)
{
    FakeViewModel* a = add(QStringLiteral("a"));
    add(QStringLiteral("b"));
    reconcile({});
    EXPECT_EQ(keys(), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_FALSE(a->accountSet);
}

} // namespace
} // namespace quillmere::accounts
