// Feeds bytes to the readers of grok's own output, xAI's billing reply, Cursor's Grok Bot status,
// Nous Portal's sign-in and account payloads, OpenRouter's replies and OpenCode's model column:
// every reader must return (a value or nothing) without crashing, and every percentage and
// amount it keeps must be finite.
#include "core/ProviderMeter.h"
#include "providers/cursor/GrokBotPayloads.h"
#include "providers/grok/GrokCLIUsage.h"
#include "providers/grok/GrokService.h"
#include "providers/nous/NousPortalPayloads.h"
#include "providers/nous/NousPortalService.h"
#include "providers/opencode/OpenCodeStorageService.h"
#include "providers/openrouter/OpenRouterService.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// Checks the used amount of each meter and its limit where it has one. A meter without a limit is
// valid, so the limit is tested for presence before it is read. An empty list passes.
void requireFiniteMeters(const QList<quillmere::core::ProviderMeter>& meters, const char* what)
{
    for (const quillmere::core::ProviderMeter& meter : meters) {
        if (!std::isfinite(meter.used) || (meter.limit && !std::isfinite(*meter.limit))) {
            std::fprintf(stderr, "%s kept a value that is not finite\n", what);
            std::abort();
        }
    }
}

} // namespace

// The first readers take the raw bytes or the text; the later ones take a JSON object parsed once
// from the same bytes. Wherever a reader yields meters they are checked, and the other calls only
// have to return.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    namespace grok = quillmere::providers::grok;
    namespace nous = quillmere::providers::nous;
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString text = QString::fromUtf8(bytes);
    // The same bytes fill both byte arguments, so the input reaches classify whichever of the two
    // it looks at.
    const grok::GrokCLIUsage::Answer answer = grok::GrokCLIUsage::classify(1, bytes, bytes);
    // Only an answer of this kind is turned into meters; for other kinds the classification itself
    // is the whole trial.
    if (answer.kind == grok::GrokCLIUsage::Answer::Kind::reading) {
        requireFiniteMeters(grok::GrokService::meters(answer.reading), "grok usage");
    }
    requireFiniteMeters(grok::GrokService::billingMeters(bytes).meters, "the Grok billing reply");
    grok::GrokService::isTeamPlanRejection(412, bytes);
    grok::GrokService::jwtExpiry(text);
    quillmere::providers::opencode::OpenCodeStorageService::parseModelColumn(text);
    nous::NousPortalPayloads::jwtExpiry(text);
    // Bytes that are not JSON, or whose top level is not an object, give an empty object here. The
    // readers below therefore run on every input, and such bytes try them with every field absent.
    const QJsonObject object = QJsonDocument::fromJson(bytes).object();
    quillmere::providers::cursor::GrokBotPayloads::judge(object);
    // One object stands for both arguments, so a single input can supply the fields of each.
    nous::NousPortalPayloads::login(object, object);
    if (const auto account = nous::NousPortalPayloads::account(object)) {
        requireFiniteMeters(nous::NousPortalService::meters(*account, 0, {}), "the Nous account");
    }
    using quillmere::providers::openrouter::OpenRouterService;
    // The credits and key readers share one object, so each also meets fields meant for the other.
    requireFiniteMeters(OpenRouterService::creditsMeters(object), "the OpenRouter credits");
    requireFiniteMeters(OpenRouterService::keyMeters(object), "the OpenRouter key");
    return 0;
}
