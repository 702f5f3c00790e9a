#pragma once

#include "base/Instant.h"
#include "core/ProviderMeter.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace quillmere::providers::zai {

// What this process remembers of each Z.ai key when several are tracked: its last good meters,
// its plan and a recent refusal. Keyed by the key's fingerprint, never the key; nothing is
// written to disk. Main thread.
class ZaiAccountMemory {
public:
    struct Entry {
        QList<core::ProviderMeter> meters; // unprefixed
        std::optional<QString> plan;
        std::optional<base::Instant> planFetchedAt;
        std::optional<base::Instant> rejectedAt;
    };

    static ZaiAccountMemory& shared();
    static void resetForTests();

    Entry entry(const QString& key) const;
    void store(const Entry& entry, const QString& key);
    // Empties the key's meters and notes the refusal; the plan stays.
    void markRejected(const QString& key, base::Instant at);
    void forgetAll(const QSet<QString>& exceptKeys);

private:
    QHash<QString, Entry> m_entries; // by fingerprint
};

} // namespace quillmere::providers::zai
