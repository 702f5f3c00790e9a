/*
 * Turns usage windows into short sentences and colours by comparing the share of a limit used with
 * the share of time gone. make filters the accounts once, then asks three helpers in turn for a
 * projected run-out, the next reset and the account with most room; a helper with nothing to say
 * adds no line. The pace functions work on a single window and share elapsedPercent, so their
 * words and tones rest on the same figure. No state is kept: the caller passes `now`, and one
 * drawing should use one value throughout.
 */
#include "widgets/extension/WidgetInsight.h"

#include "base/NumberTexts.h"
#include "widgets/contract/WidgetToolSnapshot.h"
#include "widgets/extension/WidgetAccount.h"
#include "widgets/extension/WidgetTexts.h"

#include <algorithm>
#include <cmath>

namespace quillmere::widgets::extension {

namespace {

constexpr double kFiveHours = 18000.0;

// A projected run-out; `seconds` is kept beside the finished text so that make can pick the
// earliest without reading the text back.
struct RunOut {
    QString text;
    double seconds = 0.0;
};

// Projects the use so far in a straight line and reports only a window that would run out before
// its reset. With 18000 s in all, 9000 s left and 75% used, the last 25% takes 25 * 9000 / 75 =
// 3000 s: "runs out in 50m, 1h 40m before reset".
std::optional<RunOut> runOut(const WidgetAccount& account, const WidgetUsageWindow& window,
                             base::Instant now)
{
    // Zero use would divide by zero below, and a full window has nothing left to project. Written
    // as negations, the tests turn away NaN as well.
    if (!(window.usedPercent > 0.0 && window.usedPercent < 100.0) || !window.durationSeconds ||
        !(*window.durationSeconds > 0.0) || !window.resetAt) {
        return std::nullopt;
    }
    const double left = *window.resetAt - now;
    if (!(left > 0.0)) {
        return std::nullopt;
    }
    const double elapsedShare = std::min(1.0 - left / *window.durationSeconds, 1.0);
    // A negative share means the reset lies further off than the window is long, so the two
    // figures don't fit together. The 2% floor is six minutes of a five-hour window.
    if (elapsedShare < 0.0 || !(elapsedShare > 0.02)) {
        return std::nullopt; // too early in the window to project
    }
    const double elapsed = *window.durationSeconds * elapsedShare;
    const double until = (100.0 - window.usedPercent) * elapsed / window.usedPercent;
    // Running out exactly at the reset counts as lasting, so the "before reset" part is positive.
    if (!(left > until)) {
        return std::nullopt;
    }
    return RunOut{account.accountLabel() + QLatin1Char(' ') + window.label +
                      QStringLiteral(" runs out in ") + compactDuration(until) +
                      QStringLiteral(", ") + compactDuration(left - until) +
                      QStringLiteral(" before reset"),
                  until};
}

// An account that is limited now takes precedence over every ordinary reset, even one that comes
// sooner. Only when no account reports a limit are the windows searched for the earliest reset
// still ahead.
std::optional<QString> nextReset(const QList<WidgetAccount>& candidates, base::Instant now)
{
    // Points into `candidates`, which stays unchanged for the whole call.
    std::optional<std::pair<base::Instant, const WidgetAccount*>> back;
    for (const WidgetAccount& account : candidates) {
        const std::optional<base::Instant> until = account.limitedUntil(now);
        // The strict comparison leaves a tie with the account listed first.
        if (until && (!back || *until < back->first)) {
            back = std::pair(*until, &account);
        }
    }
    if (back) {
        return back->second->accountLabel() + QStringLiteral(" is back in ") +
               compactDuration(back->first - now);
    }
    std::optional<base::Instant> soonest;
    QString text;
    for (const WidgetAccount& account : candidates) {
        for (const WidgetUsageWindow& window : account.windows()) {
            if (window.resetAt && *window.resetAt > now &&
                (!soonest || *window.resetAt < *soonest)) {
                soonest = window.resetAt;
                text = QStringLiteral("Next reset: ") + account.accountLabel() + QLatin1Char(' ') +
                       window.label + QStringLiteral(" in ") + compactDuration(*soonest - now);
            }
        }
    }
    return soonest ? std::optional(text) : std::nullopt;
}

// Ranks accounts by their highest percentage, so one nearly full window outweighs several empty
// ones. Equal accounts keep list order.
std::optional<QString> headroom(const QList<WidgetAccount>& candidates)
{
    // "Most room" compares accounts, so a single one gets no line.
    if (candidates.size() < 2) {
        return std::nullopt;
    }
    const WidgetAccount* best = &candidates.first();
    for (const WidgetAccount& account : candidates) {
        if (account.highestPercent() < best->highestPercent()) {
            best = &account;
        }
    }
    // At 80% or more even the best account has too little left to recommend.
    if (!(best->highestPercent() < 80.0)) {
        return std::nullopt;
    }
    QStringList parts;
    // Names at most two windows; mid simply returns fewer when the account has only one.
    for (const WidgetUsageWindow& window : best->windows().mid(0, 2)) {
        parts.append(window.label + QLatin1Char(' ') + clampedPercentText(window.usedPercent));
    }
    return QStringLiteral("Most room: ") + best->accountLabel() + QStringLiteral(" (") +
           parts.join(QStringLiteral(", ")) + QLatin1Char(')');
}

} // namespace

QString toRaw(WidgetInsight::Kind kind)
{
    // Without a default label, compilers that check switches over enums can point out a kind added
    // later.
    switch (kind) {
    case WidgetInsight::Kind::RunsOut:
        return QStringLiteral("runsOut");
    case WidgetInsight::Kind::NextReset:
        return QStringLiteral("nextReset");
    case WidgetInsight::Kind::Headroom:
        return QStringLiteral("headroom");
    }
    return {};
}

QString compactDuration(double seconds)
{
    // Rounding comes before the split into units, so 3570 s, or 59.5 minutes, becomes 60 and reads
    // "1h", not "60m".
    const qint64 minutes = std::max<qint64>(roundedWhole(seconds / 60.0), 1);
    if (minutes < 60) {
        return QString::number(minutes) + u'm';
    }
    if (minutes < 1440) {
        const qint64 rest = minutes % 60;
        return rest == 0 ? QStringLiteral("%1h").arg(minutes / 60)
                         : QStringLiteral("%1h %2m").arg(minutes / 60).arg(rest);
    }
    // Spare hours are cut, not rounded: 3119 minutes is two days and 239 minutes, written "2d 3h".
    const qint64 rest = minutes % 1440;
    return rest < 60 ? QStringLiteral("%1d").arg(minutes / 1440)
                     : QStringLiteral("%1d %2h").arg(minutes / 1440).arg(rest / 60);
}

QList<WidgetInsight> WidgetInsight::make(const QList<WidgetAccount>& accounts, base::Instant now)
{
    QList<WidgetAccount> candidates;
    std::copy_if(accounts.cbegin(), accounts.cend(), std::back_inserter(candidates),
                 [](const WidgetAccount& account) {
                     // Windows kept from before a connection was lost are no reading to weigh.
                     return account.snapshot.isConnected && !account.windows().isEmpty();
                 });
    QList<WidgetInsight> insights;
    if (candidates.isEmpty()) {
        return insights;
    }
    // The earliest run-out over all windows of all candidates; on a tie the first one found stays.
    std::optional<RunOut> soonest;
    for (const WidgetAccount& account : candidates) {
        for (const WidgetUsageWindow& window : account.windows()) {
            std::optional<RunOut> found = runOut(account, window, now);
            if (found && (!soonest || found->seconds < soonest->seconds)) {
                soonest = std::move(found);
            }
        }
    }
    if (soonest) {
        insights.append({Kind::RunsOut, soonest->text});
    }
    if (const std::optional<QString> reset = nextReset(candidates, now)) {
        insights.append({Kind::NextReset, *reset});
    }
    if (const std::optional<QString> room = headroom(candidates)) {
        insights.append({Kind::Headroom, *room});
    }
    return insights;
}

// Unlike runOut, this accepts a reset further off than the window's length and clamps the share to
// 0. With 18000 s in all and 4500 s left the result is 75.
std::optional<double> elapsedPercent(const WidgetUsageWindow& window, base::Instant now)
{
    if (!window.durationSeconds || !(*window.durationSeconds > 0.0) || !window.resetAt) {
        return std::nullopt;
    }
    const double left = *window.resetAt - now;
    if (!(left > 0.0)) {
        return std::nullopt;
    }
    return std::clamp(1.0 - left / *window.durationSeconds, 0.0, 1.0) * 100.0;
}

namespace {

// Percentage points ahead of an even spend: positive when use outruns time, negative when it lags.
// Empty exactly when elapsedPercent is.
std::optional<double> paceDelta(const WidgetUsageWindow& window, base::Instant now)
{
    const std::optional<double> elapsed = elapsedPercent(window, now);
    return elapsed ? std::optional(window.usedPercent - *elapsed) : std::nullopt;
}

// The size of a delta as written: rounded half up.
qint64 deltaSize(double delta)
{
    return static_cast<qint64>(std::floor(std::abs(delta) + 0.5));
}

} // namespace

// The order of the tests decides. A window longer than five hours with a known share is judged by
// pace alone, so 95% used with 96% elapsed stays Fallback and never reaches the 90% test.
PaceTone usageTone(const WidgetUsageWindow& window, base::Instant now)
{
    if (window.usedPercent >= 100.0) {
        return PaceTone::Red;
    }
    const std::optional<double> elapsed = elapsedPercent(window, now);
    if (window.durationSeconds && *window.durationSeconds > kFiveHours && elapsed) {
        return window.usedPercent > *elapsed ? PaceTone::Orange : PaceTone::Fallback;
    }
    // Reached by windows of up to five hours, and by longer ones whose elapsed share is unknown.
    if (window.usedPercent >= 90.0) {
        return PaceTone::Red;
    }
    // Both conditions must hold: 62% used at 55% elapsed is orange, while 58% used at 10% elapsed
    // is not.
    if (elapsed && window.usedPercent >= 60.0 && window.usedPercent - *elapsed > 5.0) {
        return PaceTone::Orange;
    }
    return PaceTone::Fallback;
}

std::optional<QString> paceText(const WidgetUsageWindow& window, base::Instant now)
{
    // Tested before the pace, so a full window says so even without a length or reset.
    if (window.usedPercent >= 100.0) {
        return QStringLiteral("Limit reached");
    }
    const std::optional<double> delta = paceDelta(window, now);
    if (!delta) {
        return std::nullopt;
    }
    // The unrounded delta is compared, so 5.2 reads "Over pace +5%" while exactly 5 is still "On
    // pace".
    if (*delta > 5.0) {
        return QStringLiteral("Over pace +%1%").arg(deltaSize(*delta));
    }
    if (*delta < -5.0) {
        return QStringLiteral("Under pace \u2212%1%").arg(deltaSize(*delta));
    }
    return QStringLiteral("On pace");
}

// Uses the same limits of 5 points as paceText, so text and colour change together; change them in
// both.
PaceTone paceTone(const WidgetUsageWindow& window, base::Instant now)
{
    if (window.usedPercent >= 100.0) {
        return PaceTone::Red;
    }
    const std::optional<double> delta = paceDelta(window, now);
    if (!delta) {
        return PaceTone::Secondary;
    }
    if (*delta > 5.0) {
        const bool longWindow = window.durationSeconds && *window.durationSeconds > kFiveHours;
        // A short window under 60% used keeps the quiet colour although its text already says it
        // is over pace.
        return window.usedPercent >= 60.0 || longWindow ? PaceTone::Orange : PaceTone::Secondary;
    }
    return *delta < -5.0 ? PaceTone::Green : PaceTone::Secondary;
}

} // namespace quillmere::widgets::extension
