// Feeds bytes to the readers of the key providers' replies and key files: every reader must
// return (a value or nothing) without crashing, and every number it keeps must be finite.
#include "providers/apicredits/APICreditsService.h"
#include "providers/commandcode/CommandCodePayloads.h"
#include "providers/deepseek/DeepSeekPayloads.h"
#include "providers/devin/DevinService.h"
#include "providers/keys/APIKeyStore.h"
#include "providers/keys/ProviderKeyAccounts.h"
#include "providers/zai/ZaiQuotas.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// NaN and both infinities fail here. The abort is what makes the fuzzer stop and keep the input,
// and the message tells which reader let the number through.
void requireFinite(double value, const char* what)
{
    if (!std::isfinite(value)) {
        std::fprintf(stderr, "%s kept a value that is not finite\n", what);
        std::abort();
    }
}

} // namespace

// libFuzzer calls this once for each input it generates. A call whose result is dropped only has
// to return; the others hand their numbers to requireFinite.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    namespace providers = quillmere::providers;
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString text = QString::fromUtf8(bytes);
    providers::keys::APIKeyStore::parseKeyFile(text);
    providers::keys::ProviderKeyAccounts::decode(text, QStringLiteral("fuzz.default"), 5);
    // Bytes that are not JSON, or whose root is not an object, become an empty object, so they
    // still exercise the readers below that take one.
    const QJsonObject object = QJsonDocument::fromJson(bytes).object();
    using Credits = providers::apicredits::APICreditsService;
    for (const auto& page :
         {Credits::parseAnthropicTotal(object), Credits::parseOpenAITotal(object)}) {
        if (page) {
            requireFinite(page->dollars, "a cost total");
        }
    }
    Credits::parseAnthropicDays(object);
    Credits::parseOpenAIDays(object);
    using DeepSeek = providers::deepseek::DeepSeekPayloads;
    if (const auto balance = DeepSeek::balance(object)) {
        requireFinite(balance->balance.total, "the DeepSeek balance");
    }
    DeepSeek::summaryBalance(object);
    // One object serves for both arguments, so a single input shapes the two together. The day
    // matches the fixed instant used below: 1774008000 seconds is 2026-03-20 12:00 UTC.
    DeepSeek::detail(object, object, QStringLiteral("2026-03-20"));
    // The instant is fixed rather than read from a clock, so an input that fails once fails again
    // when replayed.
    for (const auto& limit : providers::zai::ZaiQuotas::limits(
             object, quillmere::base::Instant::fromSecondsSince1970(1774008000))) {
        requireFinite(limit.usedPercent, "a Z.ai limit");
    }
    using CommandCode = providers::commandcode::CommandCodePayloads;
    CommandCode::Whoami::parse(bytes);
    // The usage is worked out only when the credits decode; the subscription and the total cost go
    // in as their parsers return them.
    if (const auto credits = CommandCode::Credits::parse(bytes)) {
        CommandCode::monthlyUsage(*credits, CommandCode::Subscription::parse(bytes),
                                  CommandCode::parseTotalCost(bytes));
    }
    if (const auto snapshot = providers::devin::DevinService::snapshot(
            bytes, quillmere::base::Instant::fromSecondsSince1970(1774008000))) {
        for (const auto& meter : snapshot->meters) {
            requireFinite(meter.used, "a Devin meter");
        }
    }
    return 0;
}
