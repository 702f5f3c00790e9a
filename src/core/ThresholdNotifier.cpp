/*
 * Turns a usage reading into at most one level to announce and keeps the per-level memory that
 * prevents repeats. evaluate works on its own copy of the state and touches no preferences, while
 * loadState and saveState carry that state to and from them. The user's level text and the stored
 * set of announced levels both go through parseInteger, so a malformed piece is dropped without
 * losing the rest.
 */
#include "core/ThresholdNotifier.h"

#include "base/Preferences.h"

#include <QDateTime>
#include <QLocale>
#include <QStringList>
#include <QTimeZone>

#include <algorithm>
#include <cmath>

namespace quillmere::insights {
namespace {

const QString kLevelsKey = QStringLiteral("QM.notificationLevels");
const QString kEvery10Key = QStringLiteral("QM.notifyEvery10Percent");

// The whole piece as a decimal integer with an optional sign: " 90" or "50.5" is no level.
std::optional<int> parseInteger(const QString& piece)
{
    const qsizetype digitsFrom =
        piece.startsWith(QLatin1Char('+')) || piece.startsWith(QLatin1Char('-')) ? 1 : 0;
    // An empty piece or a lone sign has no digits, and the loop below would let it pass.
    if (piece.size() == digitsFrom) {
        return std::nullopt;
    }
    // toInt ignores white space around a number, so the characters are checked here first.
    for (qsizetype i = digitsFrom; i < piece.size(); ++i) {
        if (piece[i] < QLatin1Char('0') || piece[i] > QLatin1Char('9')) {
            return std::nullopt;
        }
    }
    bool ok = false;
    // Too many digits for an int clear ok, so an overflowing piece gives nullopt instead of a
    // wrong number.
    const int value = piece.toInt(&ok, 10);
    return ok ? std::optional<int>(value) : std::nullopt;
}

QList<int> sorted(const QSet<int>& levels)
{
    QList<int> list(levels.cbegin(), levels.cend());
    std::sort(list.begin(), list.end());
    return list;
}

} // namespace

QList<int> ThresholdNotifier::parseLevels(const QString& text)
{
    // The set drops repeats; sorted() then supplies the ascending order that a hash set lacks.
    QSet<int> levels;
    for (const QString& piece : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const std::optional<int> level = parseInteger(piece);
        if (level && *level >= 1 && *level <= 100) {
            levels.insert(*level);
        }
    }
    return sorted(levels);
}

QList<int> ThresholdNotifier::effectiveLevels(const QList<int>& base,
                                              const base::Preferences& defaults)
{
    if (base.isEmpty()) {
        return {};
    }
    QList<int> levels = base;
    if (const std::optional<QString> custom = defaults.string(kLevelsKey)) {
        levels = parseLevels(*custom);
    }
    // Runs after the custom list has replaced the base, so the tens are added even when that list
    // parsed to nothing. Custom levels 25 and 50 become 10, 20, 25, 30 and so on to 90, with 50
    // present once.
    if (defaults.boolValue(kEvery10Key).value_or(false)) {
        QSet<int> joined(levels.cbegin(), levels.cend());
        for (int level = 10; level <= 90; level += 10) {
            joined.insert(level);
        }
        levels = sorted(joined);
    }
    return levels;
}

ThresholdNotifier::Evaluation
ThresholdNotifier::evaluate(base::Instant now, const QList<int>& thresholds, const State& state,
                            double percent, double hysteresis, double cooldown, double reArmDwell)
{
    Evaluation result{{}, state};
    State& next = result.state;

    std::optional<int> highest;
    for (const int level : thresholds) {
        // Written as a negated >= because comparisons with NaN are false: a NaN percent skips the
        // level here, while percent < level would let it through.
        if (!(percent >= level) || next.notified.contains(level)) {
            continue;
        }
        const auto fired = next.lastFired.constFind(level);
        if (fired != next.lastFired.cend() && now - *fired < cooldown) {
            continue;
        }
        // Marks each newly crossed level, although just the highest is reported. A jump to 95 with
        // levels 70 and 90 records both and announces 90, so the next reading does not bring up
        // 70.
        next.notified.insert(level);
        next.lastFired.insert(level, now);
        highest = std::max(highest.value_or(level), level);
    }
    if (highest) {
        result.toNotify.append(*highest);
    }

    for (const int level : thresholds) {
        // The edge of the band does not count as below it: with level 90 and hysteresis 5, a
        // reading of 85 stays inside and 84.9 starts the dwell.
        if (percent < level - hysteresis) {
            if (!next.belowSince.contains(level)) {
                next.belowSince.insert(level, now);
            }
            // The reading that starts the dwell gives a difference of 0, so with a dwell of 360 a
            // later reading must also be below the band before the level re-arms.
            if (now - next.belowSince.value(level) >= reArmDwell) {
                next.notified.remove(level);
                next.lastFired.remove(level);
            }
        } else {
            // One reading back inside the band discards the time gathered, so the dwell must be
            // unbroken. NaN ends up here too.
            next.belowSince.remove(level);
        }
    }
    return result;
}

QString ThresholdNotifier::formatPOSIXDate(base::Instant date, const QString& pattern,
                                           const QTimeZone& zone)
{
    return QLocale::c().toString(date.toDateTime().toTimeZone(zone), pattern);
}

ThresholdNotifier::State ThresholdNotifier::loadState() const
{
    State state;
    const QString stored =
        defaults->string(keyPrefix + QStringLiteral(".notifiedThresholds")).value_or(QString());
    for (const QString& piece : stored.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        if (const std::optional<int> level = parseInteger(piece)) {
            state.notified.insert(*level);
        }
    }
    for (const int level : thresholds) {
        const QString suffix = QString::number(level);
        if (const auto fired = defaults->date(keyPrefix + QStringLiteral(".lastFired.") + suffix)) {
            state.lastFired.insert(level, *fired);
        }
        if (const auto below =
                defaults->date(keyPrefix + QStringLiteral(".belowSince.") + suffix)) {
            state.belowSince.insert(level, *below);
        }
    }
    return state;
}

void ThresholdNotifier::saveState(const State& state) const
{
    QStringList notified;
    // Sorted so that equal sets are stored as the same text, whatever order the hash set iterates
    // in.
    for (const int level : sorted(state.notified)) {
        notified.append(QString::number(level));
    }
    const QString notifiedKey = keyPrefix + QStringLiteral(".notifiedThresholds");
    if (notified.isEmpty()) {
        // loadState reads a missing key as an empty set, so nothing is lost by removing it.
        defaults->remove(notifiedKey);
    } else {
        defaults->setString(notifiedKey, notified.join(QLatin1Char(',')));
    }
    const auto storeOrRemove = [this](const QString& key, const QMap<int, base::Instant>& dates,
                                      int level) {
        if (dates.contains(level)) {
            defaults->setDate(key, dates.value(level));
        } else {
            // evaluate drops dates that no longer apply; without this removal the next loadState
            // would bring the old ones back.
            defaults->remove(key);
        }
    };
    for (const int level : thresholds) {
        const QString suffix = QString::number(level);
        storeOrRemove(keyPrefix + QStringLiteral(".lastFired.") + suffix, state.lastFired, level);
        storeOrRemove(keyPrefix + QStringLiteral(".belowSince.") + suffix, state.belowSince, level);
    }
}

} // namespace quillmere::insights
