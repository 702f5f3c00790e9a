#include "providers/claude/limits/ClaudeLimitResetStatus.h"

#include "providers/claude/limits/Iso8601Date.h"
#include "providers/claude/limits/LossyJson.h"
#include "providers/claude/limits/ScopedLimit.h"

#include <QJsonArray>

#include <algorithm>
#include <limits>

namespace quillmere::providers::claude {

namespace {

constexpr QLatin1StringView kEligible{"eligible"};
constexpr QLatin1StringView kIneligibleReason{"ineligible_reason"};
constexpr QLatin1StringView kGrants{"grants"};
constexpr QLatin1StringView kNextGrantId{"next_grant_id"};
constexpr QLatin1StringView kWeeklyResetsAt{"weekly_resets_at"};
constexpr QLatin1StringView kCooldownUntil{"cooldown_until"};

constexpr QLatin1StringView kId{"id"};
constexpr QLatin1StringView kLabel{"label"};
constexpr QLatin1StringView kResetsTotal{"resets_total"};
constexpr QLatin1StringView kResetsLeft{"resets_left"};
constexpr QLatin1StringView kStartsAt{"starts_at"};
constexpr QLatin1StringView kEndsAt{"ends_at"};
constexpr QLatin1StringView kClears{"clears"};
constexpr QLatin1StringView kPaused{"paused"};
constexpr QLatin1StringView kUsableNow{"usable_now"};
constexpr QLatin1StringView kUseRequiresLimit{"use_requires_limit"};
constexpr QLatin1StringView kGivesBackWeekly{"gives_back_weekly"};

const QString kFiveHour = QStringLiteral("five_hour");
const QString kSevenDay = QStringLiteral("seven_day");
const QString kOverage = QStringLiteral("seven_day_overage_included");

// Strict reading of one grant key: absent on missing or null, failure on the wrong type.
class GrantReader {
public:
    explicit GrantReader(const QJsonObject& json)
        : m_json(json)
    {
    }
    bool ok() const { return m_ok; }

    std::optional<QString> string(QLatin1StringView key) { return read(key, lossy::string); }
    std::optional<qint64> integer(QLatin1StringView key) { return read(key, lossy::integer); }
    std::optional<bool> boolean(QLatin1StringView key) { return read(key, lossy::boolean); }

    std::optional<QStringList> strings(QLatin1StringView key)
    {
        const QJsonValue value = m_json.value(key);
        if (value.isUndefined() || value.isNull()) {
            return std::nullopt;
        }
        if (!value.isArray()) {
            m_ok = false;
            return std::nullopt;
        }
        QStringList list;
        for (const QJsonValue& element : value.toArray()) {
            if (!element.isString()) {
                m_ok = false;
                return std::nullopt;
            }
            list.append(element.toString());
        }
        return list;
    }

private:
    template <typename Read>
    auto read(QLatin1StringView key, Read reader) -> decltype(reader(QJsonValue()))
    {
        const QJsonValue value = m_json.value(key);
        if (value.isUndefined() || value.isNull()) {
            return std::nullopt;
        }
        auto result = reader(value);
        if (!result) {
            m_ok = false;
        }
        return result;
    }

    const QJsonObject& m_json;
    bool m_ok = true;
};

QSet<QString> distinct(const std::optional<QStringList>& clears)
{
    const QStringList list = clears.value_or(QStringList());
    return QSet<QString>(list.begin(), list.end());
}

qint64 saturatingAdd(qint64 a, qint64 b)
{
    qint64 sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) {
        return b > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    }
    return sum;
}

} // namespace

QJsonObject ClaudeLimitResetGrant::toJson() const
{
    QJsonObject json{{kId, id}};
    lossy::insert(json, kLabel, label);
    lossy::insert(json, kResetsTotal, resets_total);
    lossy::insert(json, kResetsLeft, resets_left);
    lossy::insert(json, kStartsAt, starts_at);
    lossy::insert(json, kEndsAt, ends_at);
    if (clears) {
        json.insert(kClears, QJsonArray::fromStringList(*clears));
    }
    lossy::insert(json, kPaused, paused);
    lossy::insert(json, kUsableNow, usable_now);
    lossy::insert(json, kUseRequiresLimit, use_requires_limit);
    lossy::insert(json, kGivesBackWeekly, gives_back_weekly);
    return json;
}

std::optional<ClaudeLimitResetGrant> ClaudeLimitResetGrant::fromJson(const QJsonValue& json)
{
    const QJsonObject object = json.toObject();
    const QJsonValue id = object.value(kId);
    if (!json.isObject() || !id.isString()) {
        return std::nullopt;
    }
    GrantReader reader(object);
    ClaudeLimitResetGrant grant;
    grant.id = id.toString();
    grant.label = reader.string(kLabel);
    grant.resets_total = reader.integer(kResetsTotal);
    grant.resets_left = reader.integer(kResetsLeft);
    grant.starts_at = reader.string(kStartsAt);
    grant.ends_at = reader.string(kEndsAt);
    grant.clears = reader.strings(kClears);
    grant.paused = reader.boolean(kPaused);
    grant.usable_now = reader.boolean(kUsableNow);
    grant.use_requires_limit = reader.boolean(kUseRequiresLimit);
    grant.gives_back_weekly = reader.boolean(kGivesBackWeekly);
    if (!reader.ok()) {
        return std::nullopt;
    }
    return grant;
}

std::optional<base::Instant> ClaudeLimitResetGrant::expiry() const
{
    return parseISO8601Date(ends_at);
}

QString ClaudeLimitResetGrant::groupKey() const
{
    QStringList names = distinct(clears).values();
    names.sort();
    return names.join(u',') + u'|' + ends_at.value_or(QString());
}

QString ClaudeLimitResetGrant::title(const QSet<QString>& clears,
                                     const std::optional<QString>& model)
{
    using Set = QSet<QString>;
    if (clears == Set{kFiveHour}) {
        return QStringLiteral("Session reset");
    }
    if (clears == Set{kSevenDay}) {
        return QStringLiteral("Weekly reset");
    }
    if (clears == Set{kFiveHour, kSevenDay}) {
        return QStringLiteral("Session and weekly reset");
    }
    if (clears == Set{kOverage}) {
        return model.value_or(QStringLiteral("Model")) + QStringLiteral(" reset");
    }
    if (clears == Set{kSevenDay, kOverage} || clears == Set{kFiveHour, kSevenDay, kOverage}) {
        return QStringLiteral("Full reset");
    }
    if (clears == Set{QStringLiteral("seven_day_opus")}) {
        return QStringLiteral("Opus reset");
    }
    if (clears == Set{QStringLiteral("seven_day_sonnet")}) {
        return QStringLiteral("Sonnet reset");
    }
    return QStringLiteral("Limit reset");
}

std::optional<QString> ClaudeLimitResetGrant::detail(const QSet<QString>& clears,
                                                     const std::optional<QString>& model,
                                                     bool givesBackWeekly)
{
    using Set = QSet<QString>;
    const QString weeklyNote =
        QStringLiteral(" usage counted against your weekly limit. It does not reset all of your "
                       "weekly usage.");
    const QString modelName = model.value_or(QStringLiteral("model's own"));
    if (clears == Set{kFiveHour}) {
        return QStringLiteral("Clears your current 5-hour session limit.");
    }
    if (clears == Set{kSevenDay}) {
        return QStringLiteral("Clears your weekly limit.");
    }
    if (clears == Set{kFiveHour, kSevenDay}) {
        return QStringLiteral("Clears your session and weekly limits.");
    }
    if (clears == Set{kOverage}) {
        if (!model) {
            return givesBackWeekly ? QStringLiteral("Refills this model's own limit and gives "
                                                    "back its") +
                                         weeklyNote
                                   : QStringLiteral("Refills this model's own limit.");
        }
        if (!givesBackWeekly) {
            return QStringLiteral("Refills your ") + *model + QStringLiteral(" limit.");
        }
        return QStringLiteral("Refills your ") + *model +
               QStringLiteral(" limit and gives back the ") + *model + weeklyNote;
    }
    if (clears == Set{kSevenDay, kOverage}) {
        return QStringLiteral("Clears your weekly limit and your ") + modelName +
               QStringLiteral(" limit.");
    }
    if (clears == Set{kFiveHour, kSevenDay, kOverage}) {
        return QStringLiteral("Clears your 5-hour session limit, your weekly limit and your ") +
               modelName + QStringLiteral(" limit.");
    }
    return std::nullopt;
}

QJsonObject ClaudeLimitResetStatus::toJson() const
{
    QJsonObject json;
    lossy::insert(json, kEligible, eligible);
    lossy::insert(json, kIneligibleReason, ineligible_reason);
    if (grants) {
        QJsonArray array;
        for (const ClaudeLimitResetGrant& grant : *grants) {
            array.append(grant.toJson());
        }
        json.insert(kGrants, array);
    }
    lossy::insert(json, kNextGrantId, next_grant_id);
    lossy::insert(json, kWeeklyResetsAt, weekly_resets_at);
    lossy::insert(json, kCooldownUntil, cooldown_until);
    return json;
}

ClaudeLimitResetStatus ClaudeLimitResetStatus::fromJson(const QJsonValue& json)
{
    const QJsonObject object = json.toObject();
    ClaudeLimitResetStatus status;
    status.eligible = lossy::boolean(object.value(kEligible));
    status.ineligible_reason = lossy::string(object.value(kIneligibleReason));
    const QJsonValue grants = object.value(kGrants);
    if (grants.isArray()) {
        // A grant that fails to decode is dropped; the others keep their order.
        QList<ClaudeLimitResetGrant> list;
        for (const QJsonValue& element : grants.toArray()) {
            if (std::optional<ClaudeLimitResetGrant> grant =
                    ClaudeLimitResetGrant::fromJson(element)) {
                list.append(std::move(*grant));
            }
        }
        status.grants = list;
    }
    status.next_grant_id = lossy::string(object.value(kNextGrantId));
    status.weekly_resets_at = lossy::string(object.value(kWeeklyResetsAt));
    status.cooldown_until = lossy::string(object.value(kCooldownUntil));
    return status;
}

QList<ClaudeLimitResetGrant> ClaudeLimitResetStatus::availableGrants(base::Instant now) const
{
    QList<ClaudeLimitResetGrant> available;
    for (const ClaudeLimitResetGrant& grant : grants.value_or(QList<ClaudeLimitResetGrant>())) {
        const std::optional<base::Instant> expiry = grant.expiry();
        if (grant.paused.value_or(false) || (expiry && !(*expiry > now)) ||
            grant.resets_left.value_or(0) < 1) {
            continue;
        }
        available.append(grant);
    }
    return available;
}

qint64 ClaudeLimitResetStatus::availableResetCount(base::Instant now) const
{
    qint64 count = 0;
    for (const ClaudeLimitResetGrant& grant : availableGrants(now)) {
        count = saturatingAdd(count, *grant.resets_left);
    }
    return count;
}

std::optional<ClaudeLimitResetGrant> ClaudeLimitResetStatus::nextGrant(base::Instant now) const
{
    const QList<ClaudeLimitResetGrant> available = availableGrants(now);
    if (available.isEmpty()) {
        return std::nullopt;
    }
    if (next_grant_id) {
        for (const ClaudeLimitResetGrant& grant : available) {
            if (grant.id == *next_grant_id) {
                return grant;
            }
        }
    }
    return available.first();
}

std::optional<QString>
ClaudeLimitResetStatus::scopedModelName(const std::optional<QList<ScopedLimit>>& limits)
{
    QSet<QString> names;
    for (const ScopedLimit& limit : limits.value_or(QList<ScopedLimit>())) {
        if (limit.kind == QStringLiteral("weekly_scoped") && limit.scope && limit.scope->model &&
            limit.scope->model->display_name && !limit.scope->model->display_name->isEmpty()) {
            names.insert(*limit.scope->model->display_name);
        }
    }
    if (names.size() != 1) {
        return std::nullopt;
    }
    return *names.begin();
}

QList<ClaudeLimitResetGroup>
ClaudeLimitResetStatus::displayGroups(const std::optional<QList<ScopedLimit>>& limits,
                                      base::Instant now) const
{
    struct Group {
        ClaudeLimitResetGrant representative;
        QString key;
        qint64 count = 0;
        bool givesBackWeekly = false;
    };
    QList<Group> groups;
    for (const ClaudeLimitResetGrant& grant : availableGrants(now)) {
        const QString key = grant.groupKey();
        const bool givesBack = grant.gives_back_weekly.value_or(false);
        const auto found = std::find_if(groups.begin(), groups.end(),
                                        [&key](const Group& group) { return group.key == key; });
        if (found == groups.end()) {
            groups.append(Group{grant, key, *grant.resets_left, givesBack});
            continue;
        }
        found->count = saturatingAdd(found->count, *grant.resets_left);
        found->givesBackWeekly = found->givesBackWeekly || givesBack;
    }
    const std::optional<ClaudeLimitResetGrant> next = nextGrant(now);
    const std::optional<QString> preferred = next ? std::optional(next->groupKey()) : std::nullopt;
    const std::optional<QString> model = scopedModelName(limits);

    QList<ClaudeLimitResetGroup> result;
    for (const Group& group : groups) {
        const QSet<QString> clears = distinct(group.representative.clears);
        result.append(ClaudeLimitResetGroup{
            group.key, ClaudeLimitResetGrant::title(clears, model), group.count,
            group.representative.expiry(),
            ClaudeLimitResetGrant::detail(clears, model, group.givesBackWeekly)});
    }
    // The group of the next grant leads; the rest by expiry, those without one last.
    std::stable_sort(result.begin(), result.end(),
                     [&preferred](const ClaudeLimitResetGroup& a, const ClaudeLimitResetGroup& b) {
                         const bool aFirst = a.id == preferred;
                         const bool bFirst = b.id == preferred;
                         if (aFirst != bFirst) {
                             return aFirst;
                         }
                         if (aFirst) {
                             return false;
                         }
                         const double aExpiry = a.expiresAt
                                                    ? a.expiresAt->secondsSince1970
                                                    : std::numeric_limits<double>::infinity();
                         const double bExpiry = b.expiresAt
                                                    ? b.expiresAt->secondsSince1970
                                                    : std::numeric_limits<double>::infinity();
                         return aExpiry < bExpiry;
                     });
    return result;
}

} // namespace quillmere::providers::claude
