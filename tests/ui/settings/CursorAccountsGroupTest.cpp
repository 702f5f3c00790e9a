#include "ui/settings/accounts/CursorAccountsGroup.h"

#include "providers/cursor/CursorAccountStore.h"
#include "providers/cursor/CursorOwnSession.h"
#include "providers/cursor/CursorUsageViewModel.h"
#include "support/TableTest.h"
#include "support/TestPaths.h"
#include "system/Symbols.h"
#include "ui/popover/CursorSignInButton.h"
#include "ui/settings/SettingsViewFixture.h"
#include "ui/settings/accounts/MultiAccountPane.h"
#include "ui/settings/accounts/MultiAccountRow.h"
#include "ui/settings/providers/ProviderConnectionStatus.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QHostAddress>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

namespace quillmere::ui::settings::testing {
namespace {

using core::ToolID;
using providers::cursor::CursorUsageViewModel;

class CursorAccountsGroupTest : public SettingsViewFixture {
protected:
    CursorAccountsGroupTest() { useCursorViewModel(m_store); }

    // Cursor on, its command line signed in as `user`; the added accounts follow.
    void signInMain(const QString& user)
    {
        model().setEnabledToolIDs({ToolID::Cursor});
        signInCursorMain(user);
    }
    CursorAccountsGroup& group()
    {
        if (!m_group) {
            m_group = std::make_unique<CursorAccountsGroup>(model());
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return *m_group;
    }
    QStringList rowIDs()
    {
        QStringList ids;
        for (const MultiAccountRow* row : group().findChildren<MultiAccountRow*>()) {
            ids.append(row->account().id);
        }
        return ids;
    }
    // The add control's button title; empty without the control.
    QString addTitle()
    {
        const auto* control =
            group().findChild<popover::CursorSignInButton*>(QStringLiteral("addCursorAccount"));
        return control ? control->findChild<QPushButton*>(QStringLiteral("signIn"))->text()
                       : QString();
    }
    QStringList statusTexts()
    {
        QStringList texts;
        for (const QLabel* label : group().findChildren<QLabel*>(QStringLiteral("cursorStatus"))) {
            texts.append(label->text());
        }
        return texts;
    }
    CursorUsageViewModel& extra() { return *model().secondaryCursorVMs().first(); }

    providers::cursor::CursorAccountStore m_store{m_preferences};
    std::unique_ptr<CursorAccountsGroup> m_group;
};

TEST_F(CursorAccountsGroupTest, WithoutAddedAccountsOnlyTheMainRowAndTheFirstAdd)
{
    EXPECT_EQ(rowIDs(), QStringList{QStringLiteral("tool:cursor")});
    EXPECT_EQ(group().findChild<MultiAccountRow*>()->removeButton(), nullptr);
    EXPECT_TRUE(statusTexts().isEmpty());
    EXPECT_EQ(addTitle(), QStringLiteral("Add a Cursor account"));
    const QImage image = group().grab().toImage();
    image.save(quillmere::testing::renderFile(QStringLiteral("cursor-accounts-group.png")));
}

struct CursorAddCountCase {
    const char* name;
    int added;
    const char* title; // empty: no add control
};

const CursorAddCountCase kCursorAddCountCases[] = {
    {"One", 1, "Add another Cursor account"},
    {"Four", 4, "Add another Cursor account"},
    {"Five", 5, ""},
};

class CursorAddCountTest : public CursorAccountsGroupTest,
                           public ::quillmere::testing::TableRow<CursorAddCountCase> {};

TABLE_TEST_P(CursorAddCountTest, TheAddControlReadsAndHidesByCount)
{
    for (int user = 0; user < GetParam().added; ++user) {
        addCursorAccount(QStringLiteral("u%1").arg(user + 1));
    }
    EXPECT_EQ(rowIDs().size(), GetParam().added + 1);
    EXPECT_EQ(addTitle(), QString::fromLatin1(GetParam().title));
}

INSTANTIATE_TABLE(Cases, CursorAddCountTest, kCursorAddCountCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(CursorAccountsGroupTest, AnAccountCursorItselfUsesSaysSo)
{
    addCursorAccount(QStringLiteral("u8"));
    addCursorAccount(QStringLiteral("u9"));
    signInMain(QStringLiteral("u8"));
    // u8 has no view model of its own: Cursor shows it as the main account.
    ASSERT_EQ(model().secondaryCursorVMs().size(), 1);
    EXPECT_EQ(statusTexts().count(QString(CursorAccountsGroup::kPrimaryNowSentence)), 1);
}

TEST_F(CursorAccountsGroupTest, AnAccountOfAnotherUserWithoutViewModelSaysNothing)
{
    addCursorAccount(QStringLiteral("u8"));
    // Before the main session is looked up no added account is watched.
    EXPECT_TRUE(model().secondaryCursorVMs().isEmpty());
    EXPECT_TRUE(statusTexts().isEmpty());
}

TEST_F(CursorAccountsGroupTest, AFailingAccountShowsItsError)
{
    addCursorAccount(QStringLiteral("u8"));
    signInMain(QStringLiteral("u7"));
    ASSERT_EQ(model().secondaryCursorVMs().size(), 1);
    group();
    QCoro::waitFor(extra().refresh()); // the fixture's host refuses the connection
    ASSERT_TRUE(extra().errorMessage().has_value());
    ASSERT_FALSE(extra().needsSignIn());
    EXPECT_EQ(statusTexts(), QStringList{*extra().errorMessage()});
    EXPECT_EQ(group().findChild<popover::CursorSignInButton*>(QStringLiteral("signInAgain")),
              nullptr);
}

TEST_F(CursorAccountsGroupTest, ASignedOutAccountOffersToSignInAgain)
{
    addCursorAccount(QStringLiteral("u8"));
    QCoro::waitFor(m_store.session(m_store.accounts().first().id)->clear());
    signInMain(QStringLiteral("u7"));
    ASSERT_EQ(model().secondaryCursorVMs().size(), 1);
    QCoro::waitFor(extra().refresh());
    ASSERT_TRUE(extra().needsSignIn());
    EXPECT_TRUE(statusTexts().isEmpty());
    const auto* again =
        group().findChild<popover::CursorSignInButton*>(QStringLiteral("signInAgain"));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->findChild<QPushButton*>(QStringLiteral("signIn"))->text(),
              QStringLiteral("Sign in again"));
}

TEST_F(CursorAccountsGroupTest, RemovingAnAccountDropsItsRowAndBringsBackTheAdd)
{
    for (int user = 0; user < 5; ++user) {
        addCursorAccount(QStringLiteral("u%1").arg(user + 1));
    }
    ASSERT_TRUE(addTitle().isEmpty());
    MultiAccountRow* row = group().findChildren<MultiAccountRow*>().at(2);
    const QString id = row->account().id;
    ASSERT_NE(row->removeButton(), nullptr);
    row->removeButton()->click();
    for (int round = 0; round < 20 && m_store.accounts().size() == 5; ++round) {
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(m_store.accounts().size(), 4);
    EXPECT_FALSE(rowIDs().contains(id));
    EXPECT_EQ(addTitle(), QStringLiteral("Add another Cursor account"));
}

TEST_F(CursorAccountsGroupTest, ThePaneKeepsTheGroupAcrossRebuilds)
{
    MultiAccountPane pane(model());
    auto* before = pane.findChild<CursorAccountsGroup*>();
    ASSERT_NE(before, nullptr);
    Q_EMIT model().secondaryAccountsChanged();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(pane.findChild<CursorAccountsGroup*>(), before);
}

TEST_F(CursorAccountsGroupTest, ASignedOutAddedAccountTurnsTheHeaderToSignInNeeded)
{
    // Cursor answers (with a failure): a refused host would read as no network, which the
    // header shows before any sign-in.
    QTcpServer web;
    ASSERT_TRUE(web.listen(QHostAddress::LocalHost));
    QObject::connect(&web, &QTcpServer::newConnection, &web, [&web] {
        while (QTcpSocket* socket = web.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                socket->readAll();
                socket->write("HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\n"
                              "Connection: close\r\n\r\n");
                socket->disconnectFromHost();
            });
        }
    });
    m_cursorWeb = QStringLiteral("http://127.0.0.1:%1").arg(web.serverPort());
    addCursorAccount(QStringLiteral("u8"));
    QCoro::waitFor(m_store.session(m_store.accounts().first().id)->clear());
    signInMain(QStringLiteral("u7"));
    ASSERT_EQ(model().secondaryCursorVMs().size(), 1);
    QCoro::waitFor(extra().refresh());
    ASSERT_TRUE(extra().needsSignIn());
    ASSERT_FALSE(model().cursorVM()->needsSignIn());
    EXPECT_EQ(providerConnectionStatus(model(), ToolID::Cursor, true),
              (ProviderConnectionStatus{ProviderConnectionStatus::Dot::orange,
                                        QStringLiteral("Sign in needed")}));
}

} // namespace
} // namespace quillmere::ui::settings::testing
