#pragma once

#include "base/Instant.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace quillmere::providers::claude {

struct ScopedLimit;

// One saved limit reset grant: it can clear the windows named in `clears` `resets_left` more
// times until it expires at `ends_at`. Fields the program does not interpret are carried so the
// cached reply reads back equal.
struct ClaudeLimitResetGrant {
    QString id;
    std::optional<QString> label;
    std::optional<qint64> resets_total;
    std::optional<qint64> resets_left;
    std::optional<QString> starts_at;
    std::optional<QString> ends_at;
    std::optional<QStringList> clears;
    std::optional<bool> paused;
    std::optional<bool> usable_now;
    std::optional<bool> use_requires_limit;
    std::optional<bool> gives_back_weekly;

    bool operator==(const ClaudeLimitResetGrant&) const = default;

    QJsonObject toJson() const;
    // nullopt when "id" is missing or a field holds the wrong type.
    static std::optional<ClaudeLimitResetGrant> fromJson(const QJsonValue& json);

    std::optional<base::Instant> expiry() const;
    // Sorted distinct `clears`, ",", "|", then `ends_at`: grants with one key show as one group.
    QString groupKey() const;

    // The title and explanation of a group of grants that clear `clears`; `model` is the one
    // scoped model of the reply, `givesBackWeekly` whether any grant of the group does.
    static QString title(const QSet<QString>& clears, const std::optional<QString>& model);
    static std::optional<QString> detail(const QSet<QString>& clears,
                                         const std::optional<QString>& model, bool givesBackWeekly);
};

// Saved resets shown together: grants that clear the same windows and expire together.
struct ClaudeLimitResetGroup {
    QString id;
    QString title;
    qint64 count = 0;
    std::optional<base::Instant> expiresAt;
    std::optional<QString> detail;

    bool operator==(const ClaudeLimitResetGroup&) const = default;
};

// The saved-reset status carried under "cedar_ember" of the usage reply. A plain value; its
// decoding never fails (a malformed grant is dropped, other malformed parts read as absent).
struct ClaudeLimitResetStatus {
    std::optional<bool> eligible;
    std::optional<QString> ineligible_reason;
    std::optional<QList<ClaudeLimitResetGrant>> grants;
    std::optional<QString> next_grant_id;
    std::optional<QString> weekly_resets_at;
    std::optional<QString> cooldown_until;

    bool operator==(const ClaudeLimitResetStatus&) const = default;

    QJsonObject toJson() const;
    static ClaudeLimitResetStatus fromJson(const QJsonValue& json);

    // Grants that are not paused, not expired at `now` and have a reset left, in reply order.
    QList<ClaudeLimitResetGrant> availableGrants(base::Instant now) const;
    qint64 availableResetCount(base::Instant now) const;
    std::optional<ClaudeLimitResetGrant> nextGrant(base::Instant now) const;
    QList<ClaudeLimitResetGroup> displayGroups(const std::optional<QList<ScopedLimit>>& limits,
                                               base::Instant now) const;

    // The one model named by the reply's weekly-scoped limits; nullopt for none or several.
    static std::optional<QString> scopedModelName(const std::optional<QList<ScopedLimit>>& limits);
};

} // namespace quillmere::providers::claude
