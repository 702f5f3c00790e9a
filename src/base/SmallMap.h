#pragma once

#include "base/EntryIterator.h"

#include <QList>
#include <QString>

#include <algorithm>
#include <iterator>
#include <type_traits>
#include <utility>
#include <vector>

namespace quillmere::base {

// A map of a few entries read like a QHash: a list sorted by key, so lookups search it and
// iteration goes in key order. Qt's hash takes room for 48 entries at its first insert, where
// maps kept by the thousand hold one entry or two.
template <typename Key, typename T>
class SmallMap {
    struct Entry {
        Key key;
        T value;

        bool operator==(const Entry&) const = default;
    };

public:
    using key_type = Key;
    using mapped_type = T;

    using iterator = EntryIterator<Entry, T, &Entry::value, false>;
    using const_iterator = EntryIterator<Entry, T, &Entry::value, true>;

    qsizetype size() const { return static_cast<qsizetype>(m_entries.size()); }
    qsizetype count() const { return size(); }
    bool isEmpty() const { return m_entries.empty(); }
    bool empty() const { return m_entries.empty(); }
    void clear() { m_entries.clear(); }

    iterator begin() { return iterator(m_entries.data()); }
    iterator end() { return iterator(m_entries.data() + m_entries.size()); }
    const_iterator begin() const { return cbegin(); }
    const_iterator end() const { return cend(); }
    const_iterator cbegin() const { return const_iterator(m_entries.data()); }
    const_iterator cend() const { return const_iterator(m_entries.data() + m_entries.size()); }
    const_iterator constBegin() const { return cbegin(); }
    const_iterator constEnd() const { return cend(); }

    const_iterator constFind(const Key& key) const
    {
        const auto found = lowerBound(key);
        return found != m_entries.end() && found->key == key ? const_iterator(&*found) : cend();
    }
    const_iterator find(const Key& key) const { return constFind(key); }
    iterator find(const Key& key)
    {
        const auto found = lowerBound(key);
        return found != m_entries.end() && found->key == key ? iterator(&*found) : end();
    }
    bool contains(const Key& key) const { return constFind(key) != cend(); }
    // The value of `key`, or T() when missing.
    T value(const Key& key, const T& fallback = T()) const
    {
        const const_iterator found = constFind(key);
        return found != cend() ? found.value() : fallback;
    }
    QList<Key> keys() const
    {
        QList<Key> keys;
        keys.reserve(size());
        for (const Entry& entry : m_entries) {
            keys.append(entry.key);
        }
        return keys;
    }

    // The value of `key`, made T() when missing.
    T& operator[](const Key& key) { return emplace(key).value(); }
    // Sets the value of `key`.
    iterator insert(const Key& key, const T& value)
    {
        const iterator at = emplace(key);
        at.value() = value;
        return at;
    }
    qsizetype remove(const Key& key)
    {
        const auto found = lowerBound(key);
        if (found == m_entries.end() || found->key != key) {
            return 0;
        }
        m_entries.erase(found);
        return 1;
    }
    // Drops the entries `predicate` (given a const iterator) holds true for; returns how many.
    template <typename Predicate>
    qsizetype removeIf(Predicate predicate)
    {
        const auto kept = std::remove_if(m_entries.begin(), m_entries.end(), [&](Entry& entry) {
            return predicate(const_iterator(&entry));
        });
        const auto removed = static_cast<qsizetype>(m_entries.end() - kept);
        m_entries.erase(kept, m_entries.end());
        return removed;
    }

    // Sorted lists of the same entries are equal item by item.
    bool operator==(const SmallMap&) const = default;

    // Gives back the room left by growth.
    void squeeze() { m_entries.shrink_to_fit(); }
    // Takes the entries of `other` in room of their number, in place of its own; `other` is
    // left empty with its room, to be filled again without allocating.
    void takeFrom(SmallMap& other)
    {
        m_entries = {};
        m_entries.reserve(other.m_entries.size());
        std::move(other.m_entries.begin(), other.m_entries.end(), std::back_inserter(m_entries));
        other.m_entries.clear();
    }

private:
    static constexpr std::size_t kGrownOneByOne = 4;

    typename std::vector<Entry>::iterator lowerBound(const Key& key)
    {
        return std::lower_bound(m_entries.begin(), m_entries.end(), key,
                                [](const Entry& entry, const Key& at) { return entry.key < at; });
    }
    typename std::vector<Entry>::const_iterator lowerBound(const Key& key) const
    {
        return std::lower_bound(m_entries.begin(), m_entries.end(), key,
                                [](const Entry& entry, const Key& at) { return entry.key < at; });
    }
    iterator emplace(const Key& key)
    {
        if constexpr (std::is_same_v<Key, QString>) {
            // Names are mostly copies of one kept text: found by its storage, text unread.
            for (Entry& entry : m_entries) {
                if (entry.key.constData() == key.constData() && entry.key.size() == key.size()) {
                    return iterator(&entry);
                }
            }
        } else if (!m_entries.empty() && !(key < m_entries.back().key)) {
            // Keys met in order, as a fold meets them, go at the end without a search. (A name
            // is compared by its text: the search of a few names costs no more.)
            if (m_entries.back().key == key) {
                return iterator(&m_entries.back());
            }
            if (m_entries.size() == m_entries.capacity() && m_entries.size() < kGrownOneByOne) {
                m_entries.reserve(m_entries.size() + 1);
            }
            return iterator(&m_entries.emplace_back(Entry{key, T()}));
        }
        auto found = lowerBound(key);
        if (found == m_entries.end() || found->key != key) {
            // Grown one at a time while small: most maps keep one entry or two.
            if (m_entries.size() == m_entries.capacity() && m_entries.size() < kGrownOneByOne) {
                m_entries.reserve(m_entries.size() + 1);
                found = lowerBound(key);
            }
            found = m_entries.insert(found, Entry{key, T()});
        }
        return iterator(&*found);
    }

    std::vector<Entry> m_entries; // by key
};

} // namespace quillmere::base
