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
        providers::keys::APIKeyring::replaceForTests(&secrets);
        credentials::GrantedToken::shared().clear();
    }
    ~SignInDispatcherTest() override
    {
        credentials::GrantedToken::shared().clear();
        providers::keys::APIKeyring::replaceForTests(nullptr);
    }
    std::optional<QString> signIn(core::ToolID tool) { return QCoro::waitFor(runSignIn(tool)); }
    // muse keeps its sign-in in an item of its own, not one of ours.
    void plantMuseItem(const QByteArray& data)
    {
        secrets.plantForeignItem(system::genericPasswordAttributes(credentials::kKeyringService,
                                                                   credentials::kKeyringAccount),
                                 data, system::SecretItemDates{});
    }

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
    secrets.setLocked(true);
    secrets.refuseUnlock(true);
    EXPECT_EQ(signIn(core::ToolID::MuseCode),
              QStringLiteral("The keyring did not allow access. Try again and choose Always "
                             "Allow."));
    secrets.setLocked(false);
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
    const auto openURL = service.openURL;
    service.openURL = [](const QUrl&) { return false; };
    EXPECT_EQ(signIn(core::ToolID::CommandCode),
              QStringLiteral("Quillmere couldn't open your browser. Paste an API key instead."));
    // The user cancels from the settings while the browser is open.
    service.openURL = [&service](const QUrl&) {
        QTimer::singleShot(0, &service,
                           [&service] { service.finish(CommandCodeLoginError::cancelled); });
        return true;
    };
    EXPECT_EQ(signIn(core::ToolID::CommandCode), std::nullopt);
    service.openURL = openURL;
}

TEST_F(SignInDispatcherTest, ToolsWithoutAFlowHereDoNothing)
{
    EXPECT_EQ(signIn(core::ToolID::Kimi), std::nullopt);
    EXPECT_EQ(secrets.unlockRequests(), 0);
}

} // namespace
} // namespace quillmere::ui
