// Feeds bytes to the readers of the Fireworks, Charm Hyper, Kimi, Mistral, Muse Code and
// Synthetic (and Venice) replies and files: every reader must return (a value or nothing) without
// crashing, and every number it keeps must be finite.
#include "providers/common/CookieHeader.h"
#include "providers/fireworks/FireworksPayloads.h"
#include "providers/hyper/HyperService.h"
#include "providers/kimi/KimiCodeLogs.h"
#include "providers/kimi/KimiService.h"
#include "providers/mistral/MistralPayloads.h"
#include "providers/musecode/MuseCodePayloads.h"
#include "providers/qwen/QwenConsole.h"
#include "providers/qwen/QwenService.h"
#include "providers/synthetic/SyntheticQuotas.h"
#include "providers/typesafe/TypeSafeUsagePayloads.h"
#include "providers/venice/VeniceService.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <variant>

namespace {

// Used for each number a reader keeps. Aborting ends the run with the input still at hand, which a
// mere message on stderr would not do.
void requireFiniteValue(double value, const char* what)
{
    if (!std::isfinite(value)) {
        std::fprintf(stderr, "%s kept a value that is not finite\n", what);
        std::abort();
    }
}

// A missing lane is a valid result and passes; only a lane that was kept must hold a finite
// percentage.
void requireFiniteLane(
    const std::optional<quillmere::providers::synthetic::SyntheticQuotas::Lane>& lane)
{
    if (lane) {
        requireFiniteValue(lane->usedPercent, "a Synthetic lane");
    }
}

} // namespace

// Every reader gets the same bytes, as raw bytes, as text or as a JSON object, whichever it takes.
// The readers run one after another without an early return, so input that one of them refuses
// still reaches the rest.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    namespace providers = quillmere::providers;
    // A constant time keeps each run repeatable: whatever a reader derives from it depends on the
    // input alone.
    const quillmere::base::Instant now = quillmere::base::Instant::fromSecondsSince1970(1774008000);
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString text = QString::fromUtf8(bytes);
    const QJsonObject object = QJsonDocument::fromJson(bytes).object();

    const auto quotas = providers::synthetic::SyntheticQuotas::parse(object);
    requireFiniteLane(quotas.fiveHour);
    requireFiniteLane(quotas.weekly);
    requireFiniteLane(quotas.search);
    requireFiniteLane(quotas.subscription);

    providers::fireworks::FireworksPayloads::accountsPage(bytes);
    // Two things may be absent: the spend itself, and the amount within it. The second test runs
    // only if the first holds, so the amount is read only when both are there.
    if (const auto spend = providers::fireworks::FireworksPayloads::billingSpend(bytes);
        spend && spend->amount) {
        requireFiniteValue(*spend->amount, "a Fireworks spend");
    }

    providers::hyper::HyperService::parseAuthFile(text, now);
    if (const auto balance = providers::hyper::HyperService::balance(object)) {
        requireFiniteValue(balance->value, "a Hyper balance");
    }

    if (const auto snapshot = providers::kimi::KimiService::codingSnapshot(object, now)) {
        for (const auto& meter : snapshot->meters) {
            requireFiniteValue(meter.used, "a Kimi meter");
        }
    }
    // This reader returns a plain number instead of an optional, so even an empty object must give
    // a finite count.
    requireFiniteValue(providers::kimi::KimiCodeLogs::tokenCount(object), "Kimi tokens");

    if (const auto usage = providers::mistral::MistralPayloads::parseVibeUsage(bytes)) {
        requireFiniteValue(usage->usagePercent, "a Mistral usage");
    }
    providers::mistral::MistralPayloads::trpcErrorStatus(bytes);
    providers::mistral::MistralPayloads::looksLikeHTML(bytes);
    providers::mistral::MistralPayloads::normalizedSessionHeader(text);

    namespace qwen = providers::qwen;
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    // The root is kept as an array or an object, because QJsonDocument::object() would turn an
    // array into an empty object and hide it from the Qwen reader. Malformed input ends up as an
    // empty object.
    const QJsonValue root =
        document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
    // The Qwen steps feed one another: strings holding JSON are expanded first, the expanded value
    // is parsed as a gateway reply, and only a successful reply has a payload to turn into an
    // outcome.
    const QJsonValue expanded = qwen::QwenConsole::expandingJSONStrings(root);
    const qwen::QwenConsole::GatewayReply reply = qwen::QwenConsole::parseReply(expanded);
    // get_if gives null when the variant holds another alternative, so a reply of any other kind
    // stops here without an abort.
    if (const auto* success = std::get_if<qwen::QwenConsole::Success>(&reply)) {
        const auto outcome = qwen::QwenService::outcome(success->payload, now);
        if (outcome.snapshot) {
            for (const auto& meter : outcome.snapshot->meters) {
                requireFiniteValue(meter.used, "a Qwen meter");
            }
        }
    }
    qwen::QwenConsole::normalizedCookie(text);
    qwen::QwenConsole::secToken(text);
    qwen::QwenConsole::date(QJsonValue(text));

    namespace typesafe = providers::typesafe;
    // The buckets are not const because the next line moves them into the usage, which spares a
    // copy.
    if (auto buckets = typesafe::TypeSafeUsagePayloads::decodeBuckets(bytes)) {
        const typesafe::TypeSafeUsagePayloads::AccountUsage usage{{}, std::move(*buckets)};
        // The loop may walk the meters of a temporary snapshot: binding to a data member of a
        // temporary keeps the whole snapshot alive until the loop ends.
        for (const auto& meter :
             typesafe::TypeSafeUsagePayloads::makeSnapshot({usage}, now).meters) {
            requireFiniteValue(meter.used, "a TypeSafe meter");
        }
    }
    typesafe::TypeSafeUsagePayloads::errorSummary(bytes);
    // The status is held at 403, so only the body varies between inputs.
    typesafe::TypeSafeUsagePayloads::isCrossOriginRefusal(403, bytes);

    if (const auto balances = providers::venice::VeniceService::balances(object)) {
        for (const auto& meter : providers::venice::VeniceService::meters(*balances)) {
            requireFiniteValue(meter.used, "a Venice meter");
        }
    }
    providers::parseCookieHeader(text);

    if (const auto subscription = providers::musecode::MuseCodePayloads::subscription(bytes)) {
        // Both windows are copied into one list so that the same check covers them; either may be
        // absent.
        for (const auto& window : {subscription->window, subscription->weekly}) {
            if (window) {
                requireFiniteValue(window->usedPercent, "a Muse Code window");
            }
        }
    }
    return 0;
}
