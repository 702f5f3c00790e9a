#pragma once

#include "base/Instant.h"
#include "core/ProviderFetchOutcome.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>

#include <mutex>
#include <optional>

namespace quillmere::providers::kimi {

// Coding credentials that just failed, kept out of use for a while (six hours when rejected,
// half an hour otherwise) with the outcome to show instead. One per process; thread-safe.
class KimiCodingHold {
public:
    static KimiCodingHold& shared();

    // The held outcome while its hold lasts.
    std::optional<core::ProviderFetchOutcome> held(const QString& credential, base::Instant now);
    void record(const QList<QPair<QString, core::ProviderFetchOutcome>>& failures,
                base::Instant now);
    void release(const QString& credential);
    void clearForTests();

private:
    struct Entry {
        base::Instant until;
        core::ProviderFetchOutcome outcome;
    };

    std::mutex m_lock;
    QHash<QString, Entry> m_holds; // GUARDED_BY(m_lock)
};

} // namespace quillmere::providers::kimi
