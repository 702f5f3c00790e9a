/*
 * Runs the sign-in coroutines to their end for Muse Code, Command Code and a tool without a flow,
 * and checks what they report. One entry point gives back only an optional sentence for the user;
 * the other pairs it with a flag that says whether the tool should read again. The keyring, the
 * granted token and the Command Code login service are shared across the process, so the tests
 * replace or clear them and put things back afterwards. The browser is replaced by lambdas that
 * refuse to open or end the login themselves.
 */
#include "ui/popover/SignInDispatcher.h"

#include "base/Clock.h"
#include "providers/commandcode/CommandCodeLoginService.h"
#include "providers/keys/APIKeyring.h"
#include "providers/musecode/MuseCodeCredentials.h"
#include "system/MemorySecretStore.h"

#include <QCoroTask>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

namespace quillmere::ui {
namespace {

namespace credentials = providers::musecode::MuseCodeCredentials;

class SignInDispatcherTest : public ::testing::Test {
protected:
    SignInDispatcherTest()
    {
        // Members are built before the constructor body runs, so the keyring is handed a store
        // that already exists. Clearing the token keeps one granted in an earlier test from
        // showing up here.
        providers::keys::APIKeyring::replaceForTests(&secrets);
        credentials::GrantedToken::shared().clear();
    }
    ~SignInDispatcherTest() override
    {
        credentials::GrantedToken::shared().clear();
        // The destructor body runs before the members are destroyed, so the keyring lets go of the
        // store while it is still alive.
        providers::keys::APIKeyring::replaceForTests(nullptr);
    }
    // waitFor runs an event loop until the coroutine ends, which is what lets the timers set by
    // the tests below fire. No value means there is nothing to tell the user.
    std::optional<QString> signIn(core::ToolID tool) { return QCoro::waitFor(runSignIn(tool)); }
    // Muse Code's own item, as `muse login` stores it.
    void plantMuseItem(const QByteArray& data)
    {
        secrets.plantForeignItem(system::genericPasswordAttributes(credentials::kKeyringService,
                                                                   credentials::kKeyringAccount),
                                 data, system::SecretItemDates{});
    }

    // Must stay above the store, whose initializer uses it; members are built in the order they
    // are declared.
    base::ManualClock clock;
    system::MemorySecretStore secrets{clock};
};

TEST_F(SignInDispatcherTest, MuseAccessUnlocksAndKeepsTheToken)
{
    plantMuseItem(R"({"access_token":"mcd:abc"})");
    secrets.setLocked(true);
    EXPECT_EQ(signIn(core::ToolID::MuseCode), std::nullopt);
    EXPECT_EQ(credentials::GrantedToken::shared().token(), QStringLiteral("mcd:abc"));
    EXPECT_EQ(secrets.unlockRequests(), 1);
}

TEST_F(SignInDispatcherTest, MuseSentences)
{
    EXPECT_EQ(signIn(core::ToolID::MuseCode),
              QStringLiteral("No Muse Code sign-in in your keyring. Run `muse login` in a terminal "
                             "first."));
    // The store is still empty, but now the refused unlock is what gets reported, not the missing
    // item.
    secrets.setLocked(true);
    secrets.refuseUnlock(true);
    EXPECT_EQ(signIn(core::ToolID::MuseCode),
              QStringLiteral("The keyring did not allow access. Try again and choose Always "
                             "Allow."));
    secrets.setLocked(false);
    // Well-formed JSON is not enough: this token lacks the "mcd:" start of the one accepted above,
    // and the item counts as unreadable.
    plantMuseItem(R"({"access_token":"other"})");
    EXPECT_EQ(signIn(core::ToolID::MuseCode),
              QStringLiteral("The keyring item could not be read. Run `muse login` again, then "
                             "retry."));
    EXPECT_EQ(credentials::GrantedToken::shared().token(), std::nullopt);
}

TEST_F(SignInDispatcherTest, CommandCodeSaysWhyItStoppedButNotACancel)
{
    using providers::commandcode::CommandCodeLoginError;
    using providers::commandcode::CommandCodeLoginService;
    CommandCodeLoginService& service = CommandCodeLoginService::shared();
    // The service outlives the test, so its opener is saved here and restored on the last line for
    // whichever test uses it next.
    const auto openURL = service.openURL;
    service.openURL = [](const QUrl&) { return false; };
    EXPECT_EQ(signIn(core::ToolID::CommandCode),
              QStringLiteral("Quillmere couldn't open your browser. Paste an API key instead."));
    // The user cancels from the settings while the browser is open.
    service.openURL = [&service](const QUrl&) {
        // The zero timer fires from the event loop, after the opener has returned true, so the
        // cancel reaches a login that is already waiting for the browser.
        QTimer::singleShot(0, &service,
                           [&service] { service.finish(CommandCodeLoginError::cancelled); });
        return true;
    };
    EXPECT_EQ(signIn(core::ToolID::CommandCode), std::nullopt);
    service.openURL = openURL;
}

// The tool reads again after a sign-in that worked and after any keyring answer, never after a
// cancelled or failed sign-in.
TEST_F(SignInDispatcherTest, OnlyAWorkingSignInOrTheKeyringsAnswerRefreshes)
{
    const auto flow = [](core::ToolID tool) { return QCoro::waitFor(runSignInFlow(tool)); };
    // The sign-in failed, yet the flag is true: the keyring did answer, and that is enough for the
    // tool to read again.
    EXPECT_EQ(flow(core::ToolID::MuseCode),
              (SignInOutcome{true, QStringLiteral("No Muse Code sign-in in your keyring. Run "
                                                  "`muse login` in a terminal first.")}));

    using providers::commandcode::CommandCodeLoginError;
    using providers::commandcode::CommandCodeLoginService;
    CommandCodeLoginService& service = CommandCodeLoginService::shared();
    const auto openURL = service.openURL;
    service.openURL = [](const QUrl&) { return false; };
    EXPECT_EQ(flow(core::ToolID::CommandCode),
              (SignInOutcome{false, QStringLiteral("Quillmere couldn't open your browser. Paste "
                                                   "an API key instead.")}));
    service.openURL = [&service](const QUrl&) {
        QTimer::singleShot(0, &service,
                           [&service] { service.finish(CommandCodeLoginError::cancelled); });
        return true;
    };
    EXPECT_EQ(flow(core::ToolID::CommandCode), (SignInOutcome{false, std::nullopt}));
    service.openURL = [&service](const QUrl&) {
        // Finishing without an error is how the login reports success. It asks for a new read and
        // leaves no sentence.
        QTimer::singleShot(0, &service, [&service] { service.finish(std::nullopt); });
        return true;
    };
    EXPECT_EQ(flow(core::ToolID::CommandCode), (SignInOutcome{true, std::nullopt}));
    service.openURL = openURL;

    EXPECT_EQ(flow(core::ToolID::Kimi), (SignInOutcome{false, std::nullopt}));
}

TEST_F(SignInDispatcherTest, ToolsWithoutAFlowHereDoNothing)
{
    EXPECT_EQ(signIn(core::ToolID::Kimi), std::nullopt);
    EXPECT_EQ(secrets.unlockRequests(), 0);
}

} // namespace
} // namespace quillmere::ui
