/*
 * Refuses a token whose hash matches the last one let through too recently; a refusal leaves
 * `last` untouched, so retries don't lengthen the wait.
 */
#include "providers/codex/CodexRenewalGate.h"

#include <QHash>

namespace quillmere::providers::codex {

namespace {
constexpr double kCodexRenewalSpacing = 21600.0;
}

bool CodexRenewalGate::allows(const QString& token, base::Instant now)
{
    const std::size_t hash = qHash(token);
    if (last && last->token == hash && now - last->at < kCodexRenewalSpacing) {
        return false;
    }
    last = Entry{hash, now};
    return true;
}

} // namespace quillmere::providers::codex
