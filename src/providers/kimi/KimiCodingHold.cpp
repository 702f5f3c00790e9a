/*
 * Remembers failed outcomes by credential, each with the time its hold ends. record() stores
 * failures, held() gives the stored outcome back while the time lasts, and release() ends a hold
 * early, all under one lock.
 */
#include "providers/kimi/KimiCodingHold.h"

namespace quillmere::providers::kimi {

namespace {

constexpr double kRejectedHold = 21'600.0;
constexpr double kFailedHold = 1'800.0;

} // namespace

KimiCodingHold& KimiCodingHold::shared()
{
    static KimiCodingHold hold;
    return hold;
}

std::optional<core::ProviderFetchOutcome> KimiCodingHold::held(const QString& credential,
                                                               base::Instant now)
{
    const std::lock_guard<std::mutex> guard(m_lock);
    const auto found = m_holds.constFind(credential);
    // A hold is over at exactly `until`. An ended entry is passed over here and stays until
    // record() or release() removes it.
    if (found == m_holds.cend() || !(found->until > now)) {
        return std::nullopt;
    }
    return found->outcome;
}

void KimiCodingHold::record(const QList<QPair<QString, core::ProviderFetchOutcome>>& failures,
                            base::Instant now)
{
    if (failures.isEmpty()) {
        return;
    }
    const std::lock_guard<std::mutex> guard(m_lock);
    m_holds.removeIf([now](const auto& entry) { return !(entry.value().until > now); });
    for (const auto& [credential, outcome] : failures) {
        const bool rejected =
            outcome.state.kind() == core::ProviderConnectionState::Kind::InvalidKey;
        // A repeated failure replaces the entry and starts its time again. At second 1,000, a
        // rejected key is held until 22,600 and another failure until 2,800.
        m_holds.insert(credential, Entry{now + (rejected ? kRejectedHold : kFailedHold), outcome});
    }
}

void KimiCodingHold::release(const QString& credential)
{
    const std::lock_guard<std::mutex> guard(m_lock);
    m_holds.remove(credential);
}

void KimiCodingHold::clearForTests()
{
    const std::lock_guard<std::mutex> guard(m_lock);
    m_holds.clear();
}

} // namespace quillmere::providers::kimi
