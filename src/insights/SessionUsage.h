#pragma once

#include "base/Instant.h"
#include "base/SmallMap.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QSharedData>
#include <QSharedDataPointer>
#include <QString>

#include <initializer_list>
#include <map>
#include <optional>
#include <utility>

namespace quillmere::insights {

// The usage of one model within one session on one day. A plain value.
struct SessionModelUsage {
    qint64 inputTokens = 0;
    qint64 outputTokens = 0;
    qint64 cacheReadTokens = 0;
    qint64 cacheCreationTokens = 0;
    double cost = 0.0;        // dollars, as the producer prices them
    double premiumCost = 0.0; // extra dollars for premium processing

    bool operator==(const SessionModelUsage&) const = default;
    SessionModelUsage& operator+=(const SessionModelUsage& other);

    QJsonObject toJson() const;
    // A missing or null "premiumCost" reads as 0; any other gap refuses the record.
    static std::optional<SessionModelUsage> fromJson(const QJsonObject& json);
};

using SessionModelMap = base::SmallMap<QString, SessionModelUsage>; // by model name

// A session's usage by local day start. Copies share one map until one of them is changed:
// the session records, the parse result's days by session and the Top Sessions lists hold the
// same days, and each of thousands of sessions holds a map of its own.
class SessionDays {
public:
    using Map = std::map<base::Instant, SessionModelMap>;
    using key_type = Map::key_type;
    using mapped_type = Map::mapped_type;
    using value_type = Map::value_type;
    using size_type = Map::size_type;
    using iterator = Map::iterator;
    using const_iterator = Map::const_iterator;

    SessionDays() = default;
    SessionDays(Map days); // implicit: a map of days is a session's days
    SessionDays(std::initializer_list<value_type> days)
        : SessionDays(Map(days))
    {
    }
    template <typename Iterator>
    SessionDays(Iterator first, Iterator last)
        : SessionDays(Map(first, last))
    {
    }

    bool empty() const { return days().empty(); }
    size_type size() const { return days().size(); }
    const_iterator begin() const { return days().begin(); }
    const_iterator end() const { return days().end(); }
    const_iterator cbegin() const { return days().cbegin(); }
    const_iterator cend() const { return days().cend(); }
    Map::const_reverse_iterator rbegin() const { return days().rbegin(); }
    Map::const_reverse_iterator rend() const { return days().rend(); }
    const_iterator find(const key_type& day) const { return days().find(day); }
    const_iterator lower_bound(const key_type& day) const { return days().lower_bound(day); }
    const_iterator upper_bound(const key_type& day) const { return days().upper_bound(day); }
    bool contains(const key_type& day) const { return days().contains(day); }
    size_type count(const key_type& day) const { return days().count(day); }
    const mapped_type& at(const key_type& day) const { return days().at(day); }
    const Map& map() const { return days(); }

    // Whatever changes the days, or hands out a way to, first copies a map another one holds.
    iterator begin() { return edit().begin(); }
    iterator end() { return edit().end(); }
    iterator find(const key_type& day) { return edit().find(day); }
    iterator lower_bound(const key_type& day) { return edit().lower_bound(day); }
    iterator upper_bound(const key_type& day) { return edit().upper_bound(day); }
    mapped_type& operator[](const key_type& day) { return edit()[day]; }
    iterator erase(iterator at) { return edit().erase(at); }
    iterator erase(iterator first, iterator last) { return edit().erase(first, last); }
    size_type erase(const key_type& day) { return edit().erase(day); }
    template <typename... Arguments>
    auto emplace(Arguments&&... arguments)
    {
        return edit().emplace(std::forward<Arguments>(arguments)...);
    }
    template <typename... Arguments>
    auto try_emplace(const key_type& day, Arguments&&... arguments)
    {
        return edit().try_emplace(day, std::forward<Arguments>(arguments)...);
    }
    template <typename Value>
    auto insert(Value&& value)
    {
        return edit().insert(std::forward<Value>(value));
    }
    void clear() { m_data.reset(); }

    bool operator==(const SessionDays& other) const
    {
        return m_data == other.m_data || days() == other.days();
    }

private:
    struct Data : QSharedData {
        Map days;
    };

    const Map& days() const;
    Map& edit();

    QSharedDataPointer<Data> m_data; // null until a day is added
};

// One conversation session's usage, split by day and model. Produced by the log parsers,
// ranked by the Top Sessions card. A plain value; every operation is pure except merge().
struct SessionUsage {
    QString id;
    std::optional<QString> title;
    std::optional<QString> project;
    std::optional<QString> device; // the other machine's label; absent for this one's sessions
    base::Instant start;
    base::Instant end;
    SessionDays days;

    bool operator==(const SessionUsage&) const = default;

    // The session restricted to its days at or after `cutoff`; nullopt when none is left.
    std::optional<SessionUsage> since(base::Instant cutoff) const;
    // The session without those models; an empty set returns it unchanged; nullopt when no
    // day is left.
    std::optional<SessionUsage> excludingModels(const QSet<QString>& models) const;
    // Each session without those models, the ones left with no day dropped.
    static QList<SessionUsage> excludingModels(const QList<SessionUsage>& sessions,
                                               const QSet<QString>& models);
    // All days before `cutoff` folded into the earliest of them.
    SessionUsage collapsingDays(base::Instant cutoff) const;
    // Adds `other` (same id only) into this session.
    void merge(const SessionUsage& other);

    QList<SessionModelUsage> allModelUsages() const;
    qint64 totalTokens() const; // saturates instead of overflowing
    double totalCost() const;   // premium not added: it is inside `cost` already
    SessionModelMap modelTotals() const;
    // The ratio to `reference` when it is 2 or more.
    std::optional<double> costMultiple(std::optional<double> reference) const;

    // A display title from prompt text: trimmed, image markers and runs of spaces removed, at
    // most 160 characters; nullopt for empty text, markup and injected instruction blocks.
    static std::optional<QString> cleanTitle(QStringView text);

    QJsonObject toJson() const;
    // nullopt when a required key is missing or mistyped, or "days" has odd length.
    static std::optional<SessionUsage> fromJson(const QJsonObject& json);
};

} // namespace quillmere::insights
