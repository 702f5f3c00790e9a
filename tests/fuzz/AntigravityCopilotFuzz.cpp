// Feeds bytes to the readers of agy's usage reply and of Antigravity's transcripts, of
// GitHub's Copilot and billing replies and of the GitHub command line's hosts file: every reader
// must return (a value or nothing) without crashing, and every percent it keeps must be finite and
// within 0...100.
#include "base/Calendar.h"
#include "base/Clock.h"
#include "base/Preferences.h"
#include "providers/antigravity/AntigravityCLIQuota.h"
#include "providers/antigravity/AntigravityQuotaTypes.h"
#include "providers/antigravity/AntigravityTranscriptService.h"
#include "providers/copilot/CopilotAPIService.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// Aborts on a bad value, because a fuzz run notices a crash but not a wrong result. The finite
// test is needed beside the range test: NaN compares false with both 0 and 100 and would slip
// through.
void requirePercent(double value, const char* what)
{
    if (!std::isfinite(value) || value < 0 || value > 100) {
        std::fprintf(stderr, "%s kept a percent outside 0...100\n", what);
        std::abort();
    }
}

} // namespace

// Gives one input to every reader in turn, as raw bytes or as text. Many results are dropped on
// purpose: for those calls, returning at all is the check. The static objects are built on the
// first input and reused for later ones.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    namespace antigravity = quillmere::providers::antigravity;
    namespace copilot = quillmere::providers::copilot;
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    // Invalid UTF-8 turns into replacement characters here, so the text readers get a valid string
    // for any input.
    const QString text = QString::fromUtf8(bytes);
    if (const auto rows = antigravity::AntigravityCLIQuota::parseReply(bytes)) {
        for (const auto& row : *rows) {
            requirePercent(row.usedPercent, "an agy row");
        }
        // Rows that parsed go on through the later steps, from quotas to groups to windows, so
        // these run on values that the parser really lets through.
        const auto quotas = antigravity::AntigravityQuotaTypes::quotaResult(*rows).modelQuotas;
        for (const auto& group : antigravity::AntigravityQuotaTypes::groups(quotas)) {
            antigravity::AntigravityQuotaTypes::windows(group.items);
            antigravity::AntigravityQuotaTypes::columnLetter(group.name);
        }
        antigravity::AntigravityQuotaTypes::usageRows(quotas);
    }
    antigravity::AntigravityCLIQuota::windowLength(text);
    antigravity::AntigravityQuotaTypes::modelName(text);
    antigravity::AntigravityQuotaTypes::familyName(text);
    if (antigravity::AntigravityTranscriptService::estimateTokens(text) < 0) {
        std::fprintf(stderr, "a token estimate below 0\n");
        std::abort();
    }
    // The first argument is fixed, so that only the text varies with the input.
    antigravity::AntigravityTranscriptService::selectedModel(QStringLiteral("USER_INPUT"), text);
    // The bytes as a whole transcript file.
    // One folder for the run's files, removed at exit after everything that writes into it.
    static const QTemporaryDir folder;
    // Function statics are destroyed in reverse order of construction. The folder must therefore
    // stay declared ahead of the preferences, whose file lies inside it.
    static const QString transcript = folder.filePath(QStringLiteral("transcript.jsonl"));
    {
        // The inner scope closes the file, and so flushes it, before the summary reads it back by
        // path.
        QFile file(transcript);
        // The path is shared by all inputs, so without truncation a short input would keep the
        // tail of a longer one.
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            file.write(bytes);
        }
    }
    const auto activity = antigravity::AntigravityTranscriptService::summarizeTranscript(
        transcript, quillmere::base::Calendar());
    // One transcript file can yield at most one session; none is fine for input that holds no
    // usable turns.
    if (activity.totalTurns < 0 || activity.estimatedTokens < 0 || activity.sessions.size() > 1) {
        std::fprintf(stderr, "a transcript summary out of bounds\n");
        std::abort();
    }

    // Nothing here moves this clock, so an input's result does not depend on when it is run.
    static quillmere::base::ManualClock clock;
    static quillmere::base::Preferences preferences(
        folder.filePath(QStringLiteral("preferences.json")));
    static copilot::CopilotAPIService service(copilot::CopilotAPIService::Config(), clock,
                                              preferences);
    // The summary's time-based texts are tried only when a reply parsed, all at the same clock
    // reading.
    if (const auto summary = service.parseQuotaReply(bytes).summary) {
        summary->paceText(clock.now());
        summary->resetCountdownText(clock.now());
        requirePercent(summary->elapsedPercent(clock.now()), "a Copilot cycle");
    }
    // The two instants passed are one day (86400 seconds) apart.
    if (const auto billing =
            copilot::CopilotAPIService::parseBillingReply(bytes, clock.now(), clock.now() + 86400)
                .summary) {
        billing->modelBreakdown();
    }
    copilot::CopilotAPIService::parseHostsFile(text);
    return 0;
}
