#include "base/Clock.h"
#include "base/Preferences.h"
#include "core/ProviderUsageViewModel.h"
#include "providers/ReplyTable.h"
#include "providers/hyper/HyperService.h"
#include "providers/keys/ProviderKeyAccounts.h"
#include "providers/openrouter/OpenRouterService.h"
#include "providers/venice/VeniceService.h"
#include "support/TableTest.h"
#include "support/TempHome.h"

#include <QCoroTask>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace quillmere::providers {
namespace {

using quillmere::testing::ReplyHost;
using quillmere::testing::ScopedKeyring;
using quillmere::testing::ScopedVariable;
namespace replies = quillmere::testing::replies;

using MakeService =
    std::function<std::shared_ptr<core::ProviderUsageService>(base::Clock&, const QString& api)>;

// How the tool's host fails: nothing listens (the network cannot reach it), or something
// answers that is not TLS (a reachable host whose handshake fails).
enum class HostFault { refused, notTLS };

struct OfflineCase {
    const char* name;
    core::ToolID tool;
    MakeService make;
    HostFault fault;
    QString message;
    bool unreachable;
};

const MakeService kVenice = [](base::Clock& clock, const QString& api) {
    venice::VeniceHosts hosts;
    hosts.api = api;
    return std::make_shared<venice::VeniceService>(clock, hosts);
};
const MakeService kHyper = [](base::Clock& clock, const QString& api) {
    hyper::HyperHosts hosts;
    hosts.api = api;
    return std::make_shared<hyper::HyperService>(clock, hosts);
};
const MakeService kOpenRouter = [](base::Clock& clock, const QString& api) {
    openrouter::OpenRouterHosts hosts;
    hosts.api = api;
    return std::make_shared<openrouter::OpenRouterService>(
        clock, keys::ProviderKeyAccounts::openRouter(), hosts);
};

const QString kOffline = QStringLiteral("No internet connection. Check your network");

const OfflineCase kOfflineCases[] = {
    {"VeniceRefused", core::ToolID::Venice, kVenice, HostFault::refused, kOffline, true},
    {"HyperRefused", core::ToolID::Hyper, kHyper, HostFault::refused, kOffline, true},
    {"OpenRouterRefused", core::ToolID::OpenRouter, kOpenRouter, HostFault::refused, kOffline,
     true},
    {"VeniceTLSFault", core::ToolID::Venice, kVenice, HostFault::notTLS,
     QStringLiteral("Couldn't reach Venice. Check your connection."), false},
    {"OpenRouterTLSFault", core::ToolID::OpenRouter, kOpenRouter, HostFault::notTLS,
     QStringLiteral("Couldn't reach OpenRouter. Check your connection."), false},
};

class ProviderOfflineTest : public ::quillmere::testing::TableTest<OfflineCase> {
protected:
    quillmere::testing::TempHome home;
    ScopedKeyring keyring;
    base::Preferences preferences{home.file(QStringLiteral("preferences.json"))};
    ScopedVariable veniceKey{"VENICE_API_KEY", QByteArray("vn-key")};
    ScopedVariable veniceOther{"VENICE_KEY", std::nullopt};
    ScopedVariable hyperKey{"HYPER_API_KEY", QByteArray("hy-key")};
    ScopedVariable crushData{"CRUSH_GLOBAL_DATA", std::nullopt};
    ScopedVariable openRouterKey{"OPENROUTER_API_KEY", QByteArray("or-key")};
    ScopedVariable openRouterOther{"OPENROUTER_KEY", std::nullopt};
    ReplyHost host;
};

TABLE_TEST_P(ProviderOfflineTest, OnlyANetworkThatReachesNothingReadsAsOffline)
{
    const OfflineCase& c = GetParam();
    if (c.fault == HostFault::refused) {
        host.answerAll(replies::noConnection());
    }
    QString api = host.base();
    if (c.fault == HostFault::notTLS) {
        api.replace(QStringLiteral("http://"), QStringLiteral("https://"));
    }
    core::ProviderUsageEnvironment environment;
    environment.clock = &keyring.clock();
    environment.preferences = &preferences;
    core::ProviderUsageViewModel model(c.tool, c.make(keyring.clock(), api), std::nullopt, {},
                                       environment);
    QCoro::waitFor(model.refresh());
    EXPECT_EQ(model.errorMessage(), c.message);
    EXPECT_EQ(model.isUnreachable(), c.unreachable);
    EXPECT_EQ(model.connectionState().kind(), core::ProviderConnectionState::Kind::Transient);
}

INSTANTIATE_TABLE(Cases, ProviderOfflineTest, kOfflineCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
} // namespace quillmere::providers
