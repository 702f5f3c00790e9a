#pragma once

#include "base/Instant.h"

#include <QHashFunctions>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>
#include <vector>

namespace quillmere::widgets {

// Feeds the fields of a contract record, in order, into one hash. Numbers hash by value so that
// +0 and -0 (which compare equal) hash alike; an absent optional hashes apart from any value.
class ContractHasher {
public:
    explicit ContractHasher(size_t seed)
        : m_hash(seed)
    {
    }

    ContractHasher& add(double value)
    {
        return mix(::qHash(value == 0.0 ? 0.0 : value, size_t(0)));
    }
    ContractHasher& add(qint64 value) { return mix(::qHash(value, size_t(0))); }
    ContractHasher& add(bool value) { return mix(value ? 1u : 2u); }
    ContractHasher& add(const QString& value) { return mix(::qHash(value, size_t(0))); }
    ContractHasher& add(base::Instant value) { return add(value.secondsSince1970); }
    template <typename T>
    ContractHasher& add(const std::optional<T>& value)
    {
        return value ? mix(3u).add(*value) : mix(4u);
    }
    template <typename T>
    ContractHasher& add(const QList<T>& values)
    {
        mix(static_cast<size_t>(values.size()));
        for (const T& value : values) {
            add(value);
        }
        return *this;
    }
    template <typename T>
    ContractHasher& add(const std::vector<T>& values)
    {
        mix(values.size());
        for (const T& value : values) {
            add(value);
        }
        return *this;
    }
    // Maps hash independently of key order: each pair on its own, combined by exclusive or.
    ContractHasher& add(const QMap<QString, qint64>& values)
    {
        size_t combined = 0;
        for (auto it = values.cbegin(); it != values.cend(); ++it) {
            combined ^= ContractHasher(0).add(it.key()).add(it.value()).value();
        }
        return mix(combined);
    }
    // Nested records bring their own qHash.
    template <typename Record>
    ContractHasher& add(const Record& record)
    {
        return mix(qHash(record, size_t(0)));
    }

    size_t value() const { return m_hash; }

private:
    ContractHasher& mix(size_t part)
    {
        m_hash ^= part + 0x9e3779b97f4a7c15ULL + (m_hash << 6) + (m_hash >> 2);
        return *this;
    }

    size_t m_hash;
};

} // namespace quillmere::widgets
