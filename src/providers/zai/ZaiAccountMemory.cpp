/*
 * Keeps one process-wide table, built on first use, from key fingerprints to entries. Callers take
 * a copy with entry(), change it and put it back whole with store(), so the last write wins.
 */
#include "providers/zai/ZaiAccountMemory.h"

#include "base/Logging.h"

#include <memory>

namespace quillmere::providers::zai {

namespace {

std::unique_ptr<ZaiAccountMemory>& sharedMemory()
{
    static std::unique_ptr<ZaiAccountMemory> memory;
    return memory;
}

} // namespace

ZaiAccountMemory& ZaiAccountMemory::shared()
{
    std::unique_ptr<ZaiAccountMemory>& memory = sharedMemory();
    if (!memory) {
        memory = std::make_unique<ZaiAccountMemory>();
    }
    return *memory;
}

void ZaiAccountMemory::resetForTests()
{
    // References handed out by shared() before this call dangle afterwards; the next shared()
    // builds an empty memory.
    sharedMemory().reset();
}

ZaiAccountMemory::Entry ZaiAccountMemory::entry(const QString& key) const
{
    return m_entries.value(base::fingerprint(key));
}

void ZaiAccountMemory::store(const Entry& entry, const QString& key)
{
    m_entries.insert(base::fingerprint(key), entry);
}

void ZaiAccountMemory::markRejected(const QString& key, base::Instant at)
{
    // operator[] inserts a default entry for an unknown key, so a refusal on first contact is
    // recorded too.
    Entry& entry = m_entries[base::fingerprint(key)];
    entry.rejectedAt = at;
    entry.meters.clear();
}

void ZaiAccountMemory::forgetAll(const QSet<QString>& exceptKeys)
{
    // The table holds fingerprints only, so the kept keys must be fingerprinted before comparing.
    // An empty set clears everything.
    QSet<QString> kept;
    for (const QString& key : exceptKeys) {
        kept.insert(base::fingerprint(key));
    }
    m_entries.removeIf([&kept](const auto& item) { return !kept.contains(item.key()); });
}

} // namespace quillmere::providers::zai
