/*
 * Decides which achievements a list of activity days earns and turns their identifiers into titles
 * and descriptions. earnedIDs() takes its figures from ActivityStats and ActivityScore, compares
 * them with the tier tables below and returns bare identifiers. title() and detail() go the other
 * way, through definition(), which looks an identifier up in the fixed catalogue. The identifier
 * strings are the only link between the two halves, so the tier tables and the catalogue must
 * spell them alike.
 */
#include "activity/AchievementCatalog.h"

#include "activity/ActivityScore.h"
#include "activity/ActivityStats.h"
#include "activity/RankingPeriod.h"
#include "core/ToolID.h"

#include <QDate>

#include <algorithm>
#include <utility>

namespace quillmere::activity {
namespace {

using Scope = AchievementCatalog::Scope;

// One step of a ladder: the identifier earned once the measured value is at least the threshold.
struct Tier {
    const char* id;
    qint64 threshold;
};

constexpr Tier kStreakTiers[] = {
    {"streak_7", 7}, {"streak_30", 30}, {"streak_100", 100}, {"streak_365", 365}};
constexpr Tier kActiveDayTiers[] = {{"days_50", 50}, {"days_200", 200}, {"days_500", 500}};
constexpr Tier kExplorerTiers[] = {{"explorer_3", 3}, {"explorer_5", 5}};
constexpr qint64 kYearOneMonths = 12;
constexpr qint64 kPowerUserDays = 90;
const QString kPowerUserPrefix = QStringLiteral("power_user:");
const QString kToolPlaceholder = QStringLiteral("{tool}");

// Adds each tier the value reaches, not just the highest: a longest streak of 45 earns both
// streak_7 and streak_30. A value equal to the threshold counts.
template <size_t N>
void addReached(QStringList& earned, const Tier (&tiers)[N], qint64 value)
{
    for (const Tier& tier : tiers) {
        if (tier.threshold <= value) {
            earned.append(QString::fromLatin1(tier.id));
        }
    }
}

// The text with "{tool}" standing for the tool after the identifier's colon, shown by its
// display name when it names a known tool.
QString withTool(const QString& text, const QString& id)
{
    const QStringList pieces = id.split(u':', Qt::SkipEmptyParts);
    // "power_user:claude" splits in two; "power_user" and "power_user:" give one piece, and the
    // text then keeps its placeholder.
    if (pieces.size() < 2) {
        return text;
    }
    QString tool = pieces[1];
    if (const std::optional<core::ToolID> known = core::toolIDFromRaw(tool)) {
        tool = core::displayName(*known);
    }
    // replace() changes the string it is called on, so it works on a copy of the const text.
    QString filled = text;
    return filled.replace(kToolPlaceholder, tool);
}

} // namespace

const QList<AchievementCatalog::Definition>& AchievementCatalog::definitions()
{
    // Built at the first call and kept for the life of the process, so the returned reference
    // stays valid. Scope::Awarded and Scope::Local entries are described here, but earnedIDs()
    // never adds them.
    static const QList<Definition> catalogue{
        {"streak_7", Scope::Claimed, 1, "Seven days", "Active seven days in a row.", false},
        {"streak_30", Scope::Claimed, 2, "Thirty days", "Active thirty days in a row.", false},
        {"streak_100", Scope::Claimed, 3, "Hundred days", "Active a hundred days in a row.", false},
        {"streak_365", Scope::Claimed, 4, "A year unbroken", "Active every day for a year.", false},
        {"days_50", Scope::Claimed, 1, "Fifty days", "Fifty active days with Quillmere.", false},
        {"days_200", Scope::Claimed, 2, "Two hundred days", "Two hundred active days.", false},
        {"days_500", Scope::Claimed, 3, "Five hundred days", "Five hundred active days.", false},
        {"explorer_3", Scope::Claimed, 2, "Three tools", "Three tools used seriously in one month.",
         false},
        {"explorer_5", Scope::Claimed, 3, "Five tools", "Five tools used seriously in one month.",
         false},
        {"year_one", Scope::Claimed, 3, "One year in", "A year of Quillmere activity history.",
         false},
        {"power_user", Scope::Claimed, 3, "{tool} power user", "Ninety active days with {tool}.",
         true},
        {"top_25", Scope::Awarded, 1, "Top 25%", "Top quarter of Community for a full month.",
         false},
        {"top_10", Scope::Awarded, 2, "Top 10%", "Top tenth of Community for a full month.", false},
        {"top_5", Scope::Awarded, 3, "Top 5%", "Top twentieth of Community for a full month.",
         false},
        {"top_1", Scope::Awarded, 4, "Top 1%", "Top hundredth of Community for a full month.",
         false},
        {"top_01", Scope::Awarded, 4, "Top 0.1%", "Top thousandth of Community for a full month.",
         false},
        {"night_owl", Scope::Local, 1, "Night owl", "Most of your work lands after 10pm.", false},
        {"early_builder", Scope::Local, 1, "Early builder", "Most of your work lands before 9am.",
         false},
    };
    return catalogue;
}

QStringList AchievementCatalog::earnedIDs(const QList<ActivityDay>& days, base::Instant now,
                                          const base::Calendar& calendar)
{
    QStringList earned;
    addReached(earned, kStreakTiers, ActivityStats::longestStreak(days, calendar));
    addReached(earned, kActiveDayTiers, ActivityStats::activeDays(days));
    // The explorer tiers are judged on the single period monthKey() names for `now`; without stats
    // for it none is added.
    const QString month = RankingPeriod::monthKey(now);
    if (const std::optional<ActivityStats::PeriodStats> period =
            ActivityStats::periodStats(month, days, now, calendar)) {
        const ActivityScore::Result score =
            ActivityScore::compute(period->activeDays, period->longestStreak, period->depthBp,
                                   period->providers, month, now);
        // Counts the providers the score lets qualify, which is a narrower question than which
        // providers appear in the days.
        addReached(earned, kExplorerTiers, score.qualifyingProviders.size());
    }
    if (const std::optional<QString> first = ActivityStats::firstActiveMonth(days)) {
        // Months are compared by number, not by day: a first active month of 2023-05 reaches
        // twelve on the first of May 2024.
        if (monthsSince(*first, now, calendar) >= kYearOneMonths) {
            earned.append(QStringLiteral("year_one"));
        }
    }
    for (const ActivityStats::ToolCount& tool : ActivityStats::toolRanking(days)) {
        if (tool.second >= kPowerUserDays) {
            // The tool goes after the colon, where withTool() looks for it; each tool with ninety
            // days gets an identifier of its own.
            earned.append(kPowerUserPrefix + tool.first);
        }
    }
    // std::unique drops only neighbouring duplicates, so the sort has to come first. The order is
    // textual: streak_100 stands before streak_30.
    std::sort(earned.begin(), earned.end());
    earned.erase(std::unique(earned.begin(), earned.end()), earned.end());
    return earned;
}

std::optional<AchievementCatalog::Definition> AchievementCatalog::definition(const QString& id)
{
    const QStringList pieces = id.split(u':', Qt::SkipEmptyParts);
    // An empty identifier, or one made of colons alone, has no pieces; it is then looked up as it
    // stands and matches no entry.
    const QString base = pieces.isEmpty() ? id : pieces.front();
    const QList<Definition>& all = definitions();
    const auto found = std::find_if(all.cbegin(), all.cend(),
                                    [&base](const Definition& d) { return d.id == base; });
    if (found == all.cend()) {
        return std::nullopt;
    }
    return *found;
}

QString AchievementCatalog::title(const QString& id)
{
    const std::optional<Definition> found = definition(id);
    if (!found) {
        return id;
    }
    // Only a parametric entry has its placeholder filled; for the others anything after the colon
    // is ignored.
    return found->parametric ? withTool(found->name, id) : found->name;
}

QString AchievementCatalog::detail(const QString& id)
{
    const std::optional<Definition> found = definition(id);
    if (!found) {
        return {};
    }
    return found->parametric ? withTool(found->detail, id) : found->detail;
}

qint64 AchievementCatalog::monthsSince(const QString& yearMonth, base::Instant now,
                                       const base::Calendar& calendar)
{
    const QStringList pieces = yearMonth.split(u'-', Qt::SkipEmptyParts);
    // Exactly a year and a month: a full day key such as "2024-05-01" has three pieces and gives
    // 0.
    if (pieces.size() != 2) {
        return 0;
    }
    bool yearOk = false;
    bool monthOk = false;
    const qint64 year = pieces[0].toLongLong(&yearOk);
    const qint64 month = pieces[1].toLongLong(&monthOk);
    const QDate today = calendar.date(now);
    if (!yearOk || !monthOk || !today.isValid()) {
        return 0;
    }
    // From "2023-11" to February 2024: 1 * 12 + (2 - 11) = 3. A month still to come would be
    // negative and is raised to 0.
    return std::max<qint64>((today.year() - year) * 12 + (today.month() - month), 0);
}

QString toRaw(AchievementCatalog::Scope scope)
{
    switch (scope) {
    case Scope::Local:
        return QStringLiteral("local");
    case Scope::Claimed:
        return QStringLiteral("claimed");
    case Scope::Awarded:
        return QStringLiteral("awarded");
    }
    // Reached only by a value that is none of the enumerators.
    return {};
}

std::optional<AchievementCatalog::Scope> achievementScopeFromRaw(QStringView raw)
{
    // Parsing goes through toRaw(), so the texts are written down once; a new scope must be added
    // to this list as well to be readable.
    for (const Scope scope : {Scope::Local, Scope::Claimed, Scope::Awarded}) {
        if (raw == toRaw(scope)) {
            return scope;
        }
    }
    return std::nullopt;
}

} // namespace quillmere::activity
