// Feeds bytes to the readers of Cursor's replies and tokens and of Gemini CLI's session files
// and quota replies: every reader must return (a value or nothing) without crashing, and every
// amount it keeps must be finite.
#include "providers/common/GeminiQuotaService.h"
#include "providers/cursor/CursorAPIService.h"
#include "providers/cursor/CursorSessionSource.h"
#include "providers/gemini/GeminiModelPricing.h"
#include "providers/gemini/GeminiSessionParser.h"

#include <QByteArray>
#include <QString>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// Stops the run on NaN or either infinity; the label tells which reader kept the value. It sets no
// range, so callers that need one test it themselves.
void requireFiniteNumber(double value, const char* what)
{
    if (!std::isfinite(value)) {
        std::fprintf(stderr, "%s kept a value that is not finite\n", what);
        std::abort();
    }
}

} // namespace

// Each reader gets the same input independently, and a reply that parses is carried on into the
// methods that use it. Calls whose result is dropped are there only to show that they return.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    namespace cursor = quillmere::providers::cursor;
    namespace gemini = quillmere::providers::gemini;
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString text = QString::fromUtf8(bytes);
    if (const auto summary = cursor::CursorAPIService::decodeUsageSummary(bytes)) {
        const cursor::CursorPlanUsage& plan = summary->planUsage;
        // These three percents need only be finite; unlike the Gemini quota below, they are not
        // held to 0...100.
        for (const double percent :
             {plan.totalPercentUsed, plan.autoPercentUsed, plan.apiPercentUsed}) {
            requireFiniteNumber(percent, "a Cursor percent");
        }
        // The two ends of the cycle are the edge cases for time arithmetic: at the start no time
        // has passed, and at the end none is left.
        summary->resetCountdownText(summary->billingCycleStart);
        summary->paceText(summary->billingCycleEnd);
        summary->planDisplayName();
    }
    cursor::CursorAPIService::decodeStripeProfile(bytes);
    cursor::CursorSessionSource::tokenSubject(text);
    cursor::CursorSessionSource::parsePastedCookie(text);
    for (const quillmere::providers::GeminiModelQuota& row :
         quillmere::providers::GeminiQuotaService::parseBuckets(bytes).rows) {
        requireFiniteNumber(row.usedPercent, "a Gemini quota");
        // Comes after the finite check because NaN is neither below 0 nor above 100 and would pass
        // this test alone.
        if (row.usedPercent < 0 || row.usedPercent > 100) {
            std::fprintf(stderr, "a Gemini quota left 0...100\n");
            std::abort();
        }
    }
    quillmere::providers::GeminiQuotaService::emailOfIdToken(text);
    // Pricing the parsed sums also covers the step after parsing: token counts that are each
    // acceptable must not add up to an infinite or NaN cost.
    if (const auto sums = gemini::GeminiSessionParser::parseFile(bytes)) {
        requireFiniteNumber(gemini::GeminiModelPricing::cost(sums->usageByModel), "a Gemini cost");
    }
    return 0;
}
