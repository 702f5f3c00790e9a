#pragma once

#include "base/Calendar.h"
#include "base/Instant.h"
#include "history/ActivityDay.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

namespace quillmere::activity {

// The fixed catalogue of achievements: which of them a list of activity days earns as of a
// moment, and each identifier's title and description. Nothing is stored; earned achievements
// are evaluated afresh at every call. Pure functions; any thread.
class AchievementCatalog {
public:
    enum class Scope { Local, Claimed, Awarded };

    struct Definition {
        QString id;
        Scope scope = Scope::Claimed;
        qint64 tier = 1;
        QString name;   // may hold "{tool}"
        QString detail; // may hold "{tool}"
        bool parametric = false;

        bool operator==(const Definition&) const = default;
    };

    static const QList<Definition>& definitions();

    // Identifiers sorted by text, without duplicates. `calendar` reads the day keys and the
    // month of `now` for "year_one".
    static QStringList earnedIDs(const QList<ActivityDay>& days, base::Instant now,
                                 const base::Calendar& calendar = base::Calendar());
    // The definition named before the first colon ("power_user:claude" → "power_user").
    static std::optional<Definition> definition(const QString& id);
    // The name with "{tool}" filled in; an unknown identifier as it stands.
    static QString title(const QString& id);
    // The description with "{tool}" filled in; empty for an unknown identifier.
    static QString detail(const QString& id);
    // Whole months from "yyyy-MM" to the month of `now`; 0 when negative or unreadable.
    static qint64 monthsSince(const QString& yearMonth, base::Instant now,
                              const base::Calendar& calendar = base::Calendar());
};

QString toRaw(AchievementCatalog::Scope scope);
std::optional<AchievementCatalog::Scope> achievementScopeFromRaw(QStringView raw);

} // namespace quillmere::activity
