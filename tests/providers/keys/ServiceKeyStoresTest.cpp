/*
 * Checks that usage services notice a key saved or removed after they were made. Each table row
 * names a keyring account and a factory for the service that reads it. The fixture unsets the key
 * variables and owns the clock, preferences and tokens that the factories borrow. The test then
 * asks one service object for isConfigured before the save, after it and after the removal.
 */
#include "base/Preferences.h"
#include "providers/ReplyTable.h"
#include "providers/commandcode/CommandCodeService.h"
#include "providers/deepseek/DeepSeekService.h"
#include "providers/fireworks/FireworksService.h"
#include "providers/keys/APIKeyStore.h"
#include "providers/kimi/KimiService.h"
#include "providers/qwen/QwenSECTokens.h"
#include "providers/qwen/QwenService.h"
#include "providers/zai/ZaiService.h"
#include "support/TableTest.h"
#include "support/TempHome.h"

#include <QCoroTask>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace quillmere::providers::keys {
namespace {

using quillmere::testing::ScopedKeyring;
using quillmere::testing::ScopedVariable;
using quillmere::testing::TempHome;

// What a service needs to be made; the fixture owns it all.
struct ServiceParts {
    // These are plain references, so a ServiceParts is valid no longer than the fixture members it
    // was made from.
    base::Clock& clock;
    base::Preferences& preferences;
    qwen::QwenSECTokens& qwenTokens;
};

using MakeService = std::function<std::unique_ptr<core::ProviderUsageService>(ServiceParts&)>;

// A service holds its key store for its whole life, yet every read goes to the keyring anew.
struct HeldStoreCase {
    const char* name;
    const char* account;
    MakeService make;
};

// The account is the name under which the test saves the key, so it has to match the one the
// service reads. DeepSeekService has two rows because a key under either of its accounts is enough
// to configure it.
const HeldStoreCase kHeldStoreCases[] = {
    {"Kimi", "kimi",
     [](ServiceParts& parts) {
         return std::make_unique<kimi::KimiService>(parts.clock, parts.preferences);
     }},
    {"Fireworks", "fireworks",
     [](ServiceParts& parts) {
         return std::make_unique<fireworks::FireworksService>(parts.clock, parts.preferences);
     }},
    {"CommandCode", "commandcode",
     [](ServiceParts& parts) {
         return std::make_unique<commandcode::CommandCodeService>(parts.clock);
     }},
    {"Zai", "zai",
     [](ServiceParts& parts) { return std::make_unique<zai::ZaiService>(parts.clock); }},
    {"DeepSeekKey", "deepseek",
     [](ServiceParts& parts) { return std::make_unique<deepseek::DeepSeekService>(parts.clock); }},
    {"DeepSeekPlatform", "deepseek-platform",
     [](ServiceParts& parts) { return std::make_unique<deepseek::DeepSeekService>(parts.clock); }},
    {"QwenCookie", "qwen",
     [](ServiceParts& parts) {
         // The tokens are passed by address. The service is a local of the test body, so it is
         // destroyed before the fixture that owns them.
         return std::make_unique<qwen::QwenService>(parts.clock, parts.preferences,
                                                    qwen::QwenHosts{}, &parts.qwenTokens);
     }},
};

class ServiceKeyStoresTest : public ::quillmere::testing::TableTest<HeldStoreCase> {
protected:
    ServiceKeyStoresTest()
    {
        // A variable already set on the machine could make a service configured before the test
        // saves its key, and the first assertion would then fail. A service that reads a further
        // variable needs it added here.
        for (const char* name :
             {"MOONSHOT_API_KEY", "KIMI_API_KEY", "KIMI_CODING_API_KEY", "KIMI_CODE_API_KEY",
              "KIMI_CODE_HOME", "FIREWORKS_API_KEY", "FIREWORKS_KEY", "COMMAND_CODE_API_KEY",
              "COMMANDCODE_API_KEY", "ZAI_API_KEY", "GLM_API_KEY", "DEEPSEEK_API_KEY",
              "DEEPSEEK_KEY", "DEEPSEEK_PLATFORM_TOKEN", "DEEPSEEK_USER_TOKEN",
              "ALIBABA_CODING_PLAN_COOKIE", "QWEN_CONSOLE_COOKIE"}) {
            m_unset.push_back(std::make_unique<ScopedVariable>(name, std::nullopt));
        }
    }

    // The declaration order matters, because members are initialised from top to bottom. The
    // preferences take their path from home, the tokens take the keyring's clock, and parts binds
    // references to the members above it.
    TempHome home;
    ScopedKeyring keyring;
    base::Preferences preferences{home.file(QStringLiteral("preferences.json"))};
    qwen::QwenSECTokens qwenTokens{keyring.clock(), qwen::QwenHosts{}};
    ServiceParts parts{keyring.clock(), preferences, qwenTokens};

private:
    // Keeps the variables unset for the fixture's whole life. As the last member it is destroyed
    // first, while the keyring and home still exist.
    std::vector<std::unique_ptr<ScopedVariable>> m_unset;
};

TABLE_TEST_P(ServiceKeyStoresTest, AKeySavedAfterTheServiceWasMadeIsSeen)
{
    const HeldStoreCase& c = GetParam();
    // Made before the save on purpose. The same object must answer false, true and false again, so
    // an answer remembered from the first call would fail the second check.
    const std::unique_ptr<core::ProviderUsageService> service = c.make(parts);
    ASSERT_FALSE(service->isConfigured());
    const QString account = QString::fromLatin1(c.account);
    // waitFor runs the coroutine to its end, so the check on the next line sees the finished save.
    ASSERT_TRUE(QCoro::waitFor(APIKeyStore::save(QStringLiteral("pasted-later"), account)));
    EXPECT_TRUE(service->isConfigured());
    ASSERT_TRUE(QCoro::waitFor(APIKeyStore::remove(account)));
    EXPECT_FALSE(service->isConfigured());
}

INSTANTIATE_TABLE(Cases, ServiceKeyStoresTest, kHeldStoreCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
} // namespace quillmere::providers::keys
