/*
 * Puts an account's two windows and its optional records together, carries them to and from JSON,
 * and answers questions about the whole. fromWindows settles which window is the short one and
 * which the long, and the readings further down rely on that placing. filledIn and
 * quotaResetSignal work on two readings: the first closes gaps in this one from another, the
 * second looks for a reset that came early. No method alters the reading it is called on; results
 * are new values.
 */
#include "providers/codex/CodexRateLimits.h"

#include "base/Json.h"

#include <QJsonArray>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace quillmere::providers::codex {

namespace {

constexpr QLatin1StringView kPrimary{"primary"};
constexpr QLatin1StringView kSecondary{"secondary"};
constexpr QLatin1StringView kCredits{"credits"};
constexpr QLatin1StringView kSpendLimit{"spendLimit"};
constexpr QLatin1StringView kNamedLimits{"namedLimits"};
constexpr QLatin1StringView kBankedResetCount{"bankedResetCount"};
constexpr QLatin1StringView kBankedResetRows{"bankedResetRows"};

constexpr qint64 kWeekMinutes = 10080;
constexpr double kSignalDrop = 5.0;
constexpr double kSignalMargin = 600.0;

// One element that is not an object, or that its record refuses, rejects the whole list, so a list
// is restored complete or not at all.
template <typename Record>
std::optional<QList<Record>> codexDecodeList(const QJsonArray& array)
{
    QList<Record> records;
    records.reserve(array.size());
    for (const QJsonValue& value : array) {
        if (!value.isObject()) {
            return std::nullopt;
        }
        std::optional<Record> record = Record::fromJson(value.toObject());
        if (!record) {
            return std::nullopt;
        }
        records.append(std::move(*record));
    }
    return records;
}

template <typename Record>
QJsonArray codexEncodeList(const QList<Record>& records)
{
    QJsonArray array;
    for (const Record& record : records) {
        array.append(record.toJson());
    }
    return array;
}

// An absent object is a success that leaves `into` unset; false means a record was there but could
// not be decoded. Callers need that difference to tell "no credits" from broken ones.
template <typename Record>
bool codexDecodeOptional(const std::optional<QJsonObject>& json, std::optional<Record>& into)
{
    if (!json) {
        return true;
    }
    into = Record::fromJson(*json);
    return into.has_value();
}

std::optional<CodexQuotaResetSignal> codexSignalFor(const QString& name,
                                                    const CodexRateLimitWindow& before,
                                                    const CodexRateLimitWindow& after,
                                                    base::Instant now)
{
    // Raw figures are compared, so a window that merely ran out its time does not look like a
    // drop. They are unclamped, which is why the earlier figure is tested by itself: 2 falling to
    // -3 is a drop of 5 but does not count.
    if (!(before.rawUsedPercent >= kSignalDrop) ||
        !(before.rawUsedPercent - after.rawUsedPercent >= kSignalDrop) || !before.resetsAt ||
        !after.resetsAt) {
        return std::nullopt;
    }
    // More than ten minutes must remain to the old reset, or the drop is the announced one; the
    // new reset must lie more than ten minutes beyond it, so small shifts in the reported instant
    // are ignored.
    if (!(*before.resetsAt - now > kSignalMargin) ||
        !(*after.resetsAt - *before.resetsAt > kSignalMargin)) {
        return std::nullopt;
    }
    // Whole seconds keep the id the same when only the fraction differs: a session reset at
    // 1,760,000,000.7 gives "session-1760000000".
    const double seconds = std::trunc(after.resetsAt->secondsSince1970);
    return CodexQuotaResetSignal{name + u'-' + QString::number(static_cast<qint64>(seconds)), now};
}

} // namespace

CodexRateLimits CodexRateLimits::fromWindows(const CodexRateLimitWindow& a,
                                             const CodexRateLimitWindow& b)
{
    std::optional<CodexRateLimitWindow> shortSlot;
    std::optional<CodexRateLimitWindow> longSlot;
    // `a` is visited first and keeps its slot if both windows fall into the same one. Lengths of
    // 10,080 and 300 minutes end up long and short whichever way round they are passed.
    for (const CodexRateLimitWindow* window : {&a, &b}) {
        if (window->windowMinutes < 1) {
            continue;
        }
        std::optional<CodexRateLimitWindow>& slot =
            window->windowMinutes >= kWeekMinutes ? longSlot : shortSlot;
        if (!slot) {
            slot = *window;
        }
    }
    // Runs after the loop so that a window of known length has first claim on a slot; here `a` can
    // only become the short window and `b` only the long one.
    if (!shortSlot && a.windowMinutes < 1 && !a.isEmpty()) {
        shortSlot = a;
    }
    if (!longSlot && b.windowMinutes < 1 && !b.isEmpty()) {
        longSlot = b;
    }
    CodexRateLimits limits;
    limits.primary = shortSlot.value_or(CodexRateLimitWindow{});
    limits.secondary = longSlot.value_or(CodexRateLimitWindow{});
    return limits;
}

QJsonObject CodexRateLimits::toJson() const
{
    // Both windows are written even when empty, because fromJson refuses an object without them.
    QJsonObject json{{kPrimary, primary.toJson()},
                     {kSecondary, secondary.toJson()},
                     {kNamedLimits, codexEncodeList(namedLimits)}};
    if (credits) {
        json.insert(kCredits, credits->toJson());
    }
    if (spendLimit) {
        json.insert(kSpendLimit, spendLimit->toJson());
    }
    if (bankedResetCount) {
        json.insert(kBankedResetCount, *bankedResetCount);
    }
    if (bankedResetRows) {
        json.insert(kBankedResetRows, codexEncodeList(*bankedResetRows));
    }
    return json;
}

std::optional<CodexRateLimits> CodexRateLimits::fromJson(const QJsonObject& json)
{
    base::json::JsonReader reader(json);
    const QJsonObject primary = reader.requiredObject(kPrimary);
    const QJsonObject secondary = reader.requiredObject(kSecondary);
    const std::optional<QJsonObject> credits = reader.optionalObject(kCredits);
    const std::optional<QJsonObject> spendLimit = reader.optionalObject(kSpendLimit);
    const std::optional<QJsonArray> named = reader.optionalArray(kNamedLimits);
    const std::optional<qint64> count = reader.optionalInteger(kBankedResetCount);
    const std::optional<QJsonArray> rows = reader.optionalArray(kBankedResetRows);
    // Covers only the outer keys; the nested objects and lists are decoded below, each with its
    // own check.
    if (!reader.ok()) {
        return std::nullopt;
    }
    CodexRateLimits limits;
    const std::optional<CodexRateLimitWindow> shortWindow = CodexRateLimitWindow::fromJson(primary);
    const std::optional<CodexRateLimitWindow> longWindow =
        CodexRateLimitWindow::fromJson(secondary);
    if (!shortWindow || !longWindow || !codexDecodeOptional(credits, limits.credits) ||
        !codexDecodeOptional(spendLimit, limits.spendLimit)) {
        return std::nullopt;
    }
    limits.primary = *shortWindow;
    limits.secondary = *longWindow;
    limits.bankedResetCount = count;
    if (named) {
        std::optional<QList<CodexNamedLimit>> list = codexDecodeList<CodexNamedLimit>(*named);
        if (!list) {
            return std::nullopt;
        }
        limits.namedLimits = std::move(*list);
    }
    // Absent rows stay unset, which is distinct from an empty list and survives a round trip
    // through toJson.
    if (rows) {
        limits.bankedResetRows = codexDecodeList<CodexBankedReset>(*rows);
        if (!limits.bankedResetRows) {
            return std::nullopt;
        }
    }
    return limits;
}

double CodexRateLimits::peakUsedPercent(base::Instant now) const
{
    // Each window is taken at `now`, so one past its reset counts as 0 and cannot hide the other.
    return std::max(primary.currentUsedPercent(now), secondary.currentUsedPercent(now));
}

double CodexRateLimits::displayUsedPercent(base::Instant now) const
{
    const double peak = peakUsedPercent(now);
    // The spend limit speaks only when both windows are empty. A window at 0 percent that still
    // has a length or a reset is not empty and keeps the answer at the peak.
    if (peak > 0.0 || !primary.isEmpty() || !secondary.isEmpty() || !spendLimit) {
        return peak;
    }
    const std::optional<double> limit = base::json::looseDouble(QJsonValue(spendLimit->limitText));
    // A limit text that gives no number above 0 leaves nothing to measure against.
    if (!limit || !(*limit > 0.0)) {
        return peak;
    }
    if (spendLimit->resetsAt && *spendLimit->resetsAt <= now) {
        return 0.0;
    }
    return spendLimit->rawUsedPercent;
}

bool CodexRateLimits::isWeeklyOnly(base::Instant now) const
{
    // A known length or a reset instant in the short window is enough to say no, even once that
    // reset has passed.
    if (primary.hasData()) {
        return false;
    }
    // A long window with its reset ahead counts even at 0 used; failing that, it needs some
    // current use.
    if (secondary.resetsAt && *secondary.resetsAt > now) {
        return true;
    }
    return secondary.currentUsedPercent(now) > 0.0;
}

QList<CodexNamedLimit> CodexRateLimits::activeNamedLimits(base::Instant now) const
{
    QList<CodexNamedLimit> active;
    for (const CodexNamedLimit& limit : namedLimits) {
        if (limit.displayWindow(now).currentUsedPercent(now) > 0.0) {
            active.append(limit);
        }
    }
    return active;
}

QList<base::Instant> CodexRateLimits::allResetDates() const
{
    // Dates come in field order, unsorted, with passed and repeated instants left in.
    QList<base::Instant> dates;
    const auto add = [&dates](const std::optional<base::Instant>& date) {
        if (date) {
            dates.append(*date);
        }
    };
    add(primary.resetsAt);
    add(secondary.resetsAt);
    if (spendLimit) {
        add(spendLimit->resetsAt);
    }
    for (const CodexNamedLimit& limit : namedLimits) {
        add(limit.primary.resetsAt);
        add(limit.secondary.resetsAt);
    }
    return dates;
}

CodexRateLimits CodexRateLimits::filledIn(const CodexRateLimits& other) const
{
    CodexRateLimits merged = *this;
    if (merged.credits) {
        if (other.credits) {
            // The one field where `other` wins although this reading has credits of its own.
            merged.credits->overageLimitReached = other.credits->overageLimitReached;
        }
    } else {
        merged.credits = other.credits;
    }
    if (!merged.spendLimit) {
        merged.spendLimit = other.spendLimit;
    }
    // A count of 0 is present and is kept; only a missing one is filled.
    if (!merged.bankedResetCount) {
        merged.bankedResetCount = other.bankedResetCount;
    }
    if (namedLimits.isEmpty()) {
        merged.namedLimits = other.namedLimits;
        return merged;
    }
    // A name listed twice here counts once, with its last entry.
    const auto ownLast = [this](const QString& name) -> const CodexNamedLimit* {
        for (auto it = namedLimits.crbegin(); it != namedLimits.crend(); ++it) {
            if (it->name == name) {
                return &*it;
            }
        }
        return nullptr;
    };
    // The order follows `other`, the values follow this reading. Own "x", "y" with other "z", "x"
    // gives "z", own "x", own "y".
    QList<CodexNamedLimit> names;
    QSet<QString> placed;
    for (const CodexNamedLimit& theirs : other.namedLimits) {
        const CodexNamedLimit* mine = ownLast(theirs.name);
        names.append(mine ? *mine : theirs);
        placed.insert(theirs.name);
    }
    for (const CodexNamedLimit& mine : namedLimits) {
        if (!placed.contains(mine.name)) {
            // A repeated own name takes the place of its first entry with the value of its last;
            // `placed` keeps the later entry from being added again.
            names.append(*ownLast(mine.name));
            placed.insert(mine.name);
        }
    }
    merged.namedLimits = names;
    return merged;
}

std::optional<CodexQuotaResetSignal>
CodexRateLimits::quotaResetSignal(const CodexRateLimits& previous, base::Instant now) const
{
    // Call this on the newer reading. When both windows signal, only the session one is returned.
    if (std::optional<CodexQuotaResetSignal> signal =
            codexSignalFor(QStringLiteral("session"), previous.primary, primary, now)) {
        return signal;
    }
    return codexSignalFor(QStringLiteral("long"), previous.secondary, secondary, now);
}

} // namespace quillmere::providers::codex
