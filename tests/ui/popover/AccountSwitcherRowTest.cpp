#include "ui/popover/AccountSwitcherRow.h"

#include "app/AppViewModelFixture.h"
#include "providers/secondary/SecondaryAccountViewModel.h"

#include <QPushButton>

#include <gtest/gtest.h>

#include <string>

namespace quillmere::ui::popover {
namespace {

using accounts::AccountKind;
using core::ToolID;
using Kind = AccountSwitcherRow::Pill::Kind;
using sync::OtherMacAccounts;

const base::Instant kAccountSwitcherNow = base::Instant::fromSecondsSince1970(1'800'000'000);

OtherMacAccounts::Account remote(const char* id, double used)
{
    OtherMacAccounts::Account account;
    account.id = QString::fromLatin1(id);
    account.tool.toolID = QStringLiteral("claude");
    account.tool.displayName = QStringLiteral("Claude");
    account.macName = QStringLiteral("Studio");
    account.measuredAt = kAccountSwitcherNow - 120;
    account.isConnected = true;
    OtherMacAccounts::Limit session;
    session.id = QStringLiteral("session");
    session.title = QStringLiteral("Session");
    session.usedPercent = used;
    session.resetAt = kAccountSwitcherNow + 3600;
    account.cards = {session};
    return account;
}

// Claude accounts: the primary folder, maybe an extra one, maybe one on another computer.
class SwitcherFixture : public app::testing::AppViewModelFixture {
protected:
    void arrange(bool extra, bool remoteAccount, bool aggregate)
    {
        m_home.write(QStringLiteral(".claude/settings.json"), "{}");
        if (extra) {
            m_home.write(QStringLiteral(".claude-work/settings.json"), "{}");
        }
        m_accountPreferences.setShowAggregateClaude(aggregate);
        model().start();
        model().setEnabledToolIDs({ToolID::Claude});
        if (remoteAccount) {
            m_otherMacs.setAccounts({remote("remote:m1:a", 30)}, kAccountSwitcherNow);
        }
    }

    QList<AccountSwitcherRow::Pill> pills() const
    {
        return AccountSwitcherRow::pills(*m_model, AccountKind::Claude);
    }

    QString extraID() const { return m_model->secondaryClaudeVMs().first()->id(); }
};

struct SetCase {
    const char* name;
    bool extra;
    bool remote;
    bool aggregate;
    QList<Kind> kinds;
};

const SetCase kSetCases[] = {
    {"PrimaryOnlyIsHidden", false, false, false, {Kind::Account}},
    {"PrimaryAndExtra", true, false, false, {Kind::Account, Kind::Account}},
    {"PrimaryAndOtherComputer", false, true, false, {Kind::Account, Kind::Remote}},
    {"CombinedFirst", true, false, true, {Kind::Aggregate, Kind::Account, Kind::Account}},
    {"CombinedNeedsTwoAccounts", false, false, true, {Kind::Account}},
    {"Everything", true, true, true, {Kind::Aggregate, Kind::Account, Kind::Account, Kind::Remote}},
};

class SwitcherSetsTest : public SwitcherFixture, public ::testing::WithParamInterface<SetCase> {};

TEST_P(SwitcherSetsTest, ListsPillsInOrderAndHidesASingleOne)
{
    const SetCase& c = GetParam();
    arrange(c.extra, c.remote, c.aggregate);
    QList<Kind> kinds;
    for (const auto& pill : pills()) {
        kinds.append(pill.kind);
    }
    EXPECT_EQ(kinds, c.kinds);
    ASSERT_TRUE(pills().first().kind != Kind::Account || pills().first().account->isPrimary);
    AccountSwitcherRow row(model(), AccountKind::Claude, kAccountSwitcherNow);
    EXPECT_EQ(row.findChildren<QPushButton*>().size(), c.kinds.size() < 2 ? 0 : c.kinds.size());
}

INSTANTIATE_TEST_SUITE_P(Cases, SwitcherSetsTest, ::testing::ValuesIn(kSetCases),
                         [](const auto& c) { return std::string(c.param.name); });

TEST_F(SwitcherFixture, ChoosingSetsOrClearsTheToolsSelection)
{
    arrange(true, true, true);
    const QList<AccountSwitcherRow::Pill> list = pills();
    const auto selected = [&] {
        QStringList ids;
        for (const auto& pill : list) {
            if (AccountSwitcherRow::isSelected(model(), AccountKind::Claude, pill)) {
                ids.append(pill.id);
            }
        }
        return ids;
    };
    const QString primary = list.at(1).id;
    EXPECT_EQ(selected(), QStringList{primary});

    AccountSwitcherRow::choose(model(), AccountKind::Claude, list.at(2));
    EXPECT_EQ(model().selectedAccountID().value(ToolID::Claude), extraID());
    EXPECT_EQ(selected(), QStringList{extraID()});

    AccountSwitcherRow::choose(model(), AccountKind::Claude, list.at(3));
    EXPECT_EQ(selected(), QStringList{QStringLiteral("remote:m1:a")});

    AccountSwitcherRow::choose(model(), AccountKind::Claude, list.at(0));
    EXPECT_EQ(selected(), QStringList{QStringLiteral("__qm_all_claude__")});

    AccountSwitcherRow::choose(model(), AccountKind::Claude, list.at(1));
    EXPECT_FALSE(model().selectedAccountID().contains(ToolID::Claude));
}

TEST_F(SwitcherFixture, AVanishedRemoteChoiceFallsBackToThePrimaryPill)
{
    arrange(false, false, false);
    model().setSelectedAccountID(ToolID::Claude, QStringLiteral("remote:gone"));
    const AccountSwitcherRow::Pill primary = pills().first();
    EXPECT_TRUE(AccountSwitcherRow::isSelected(model(), AccountKind::Claude, primary));
}

TEST_F(SwitcherFixture, ClickingAPillSelectsItsAccount)
{
    arrange(true, false, false);
    AccountSwitcherRow row(model(), AccountKind::Claude, kAccountSwitcherNow);
    auto* extra = row.findChild<QPushButton*>(QStringLiteral("pill.") + extraID());
    ASSERT_NE(extra, nullptr);
    extra->click();
    EXPECT_EQ(model().selectedAccountID().value(ToolID::Claude), extraID());
}

TEST_F(SwitcherFixture, RemoteReadingFollowsTheRemainingSetting)
{
    arrange(false, true, false);
    m_preferences.setBool(QStringLiteral("QM.showRemainingPercentage"), true);
    EXPECT_EQ(AccountSwitcherRow::percentText(model(), 30.4), QStringLiteral("70% left"));
    EXPECT_EQ(AccountSwitcherRow::percentText(model(), 120), QStringLiteral("0% left"));
    m_preferences.setBool(QStringLiteral("QM.showRemainingPercentage"), false);
    EXPECT_EQ(AccountSwitcherRow::percentText(model(), 42.5), QStringLiteral("43%"));
}

struct ColumnCase {
    int pills;
    int columns;
};

class SwitcherColumnsTest : public ::testing::TestWithParam<ColumnCase> {};

TEST_P(SwitcherColumnsTest, FillsRowsOfAtMostFour)
{
    EXPECT_EQ(AccountSwitcherRow::columnCount(GetParam().pills), GetParam().columns);
}

INSTANTIATE_TEST_SUITE_P(Cases, SwitcherColumnsTest,
                         ::testing::Values(ColumnCase{0, 1}, ColumnCase{2, 2}, ColumnCase{4, 4},
                                           ColumnCase{5, 3}, ColumnCase{6, 3}, ColumnCase{7, 4},
                                           ColumnCase{8, 4}, ColumnCase{9, 3}, ColumnCase{12, 4},
                                           ColumnCase{13, 4}));

} // namespace
} // namespace quillmere::ui::popover
