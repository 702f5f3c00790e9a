/*
 * Picks one piece of advice from the state of several accounts. standing() boils each account down
 * to what the ranking needs, or drops it, and line() sorts the results into blocked, at risk and
 * safe. The groups are then tried in a fixed order: an account about to cap gives a warning,
 * otherwise the best safe account is named, otherwise the blocked one that returns first.
 */
#include "base/NumberTexts.h"
#include "insights/BestToolNow.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quillmere::insights::BestToolNowEngine {
namespace {

constexpr double kFreshFor = 1800.0;
constexpr double kAtRiskWithin = 1800.0;
constexpr double kShortestCapIn = 60.0;
const QString kSeparator = QStringLiteral(" · ");

// One usable account, reduced for ranking. `blockedFor` has meaning only when `isBlocked` is set,
// and `capIn` is set only when a window is on course to fill before it resets. `order` is the
// position in the caller's list and breaks ties.
struct Standing {
    BestToolNowAccount account;
    int order = 0;
    bool isBlocked = false;
    double blockedFor = 0.0; // may be +infinity
    std::optional<double> capIn;
    double leftPercent = 0.0;
};

std::optional<Standing> standing(const BestToolNowAccount& account, int order, base::Instant now)
{
    // A reading from the future counts as fresh.
    if (!account.isConnected || !account.lastUpdated || now - *account.lastUpdated > kFreshFor) {
        return std::nullopt;
    }
    Standing result;
    result.account = account;
    result.order = order;
    bool anyLive = false;
    std::optional<double> left;
    for (const BestToolNowWindow& window : account.windows) {
        // The window has already reset, so its percentage describes a period that is over. An
        // account with only such windows is dropped below.
        if (window.resetsAt && *window.resetsAt <= now) {
            continue;
        }
        anyLive = true;
        // A window without a reset time never resets: it blocks for good and never caps.
        const double untilReset =
            window.resetsAt ? *window.resetsAt - now : std::numeric_limits<double>::infinity();
        const double windowLeft = std::clamp(100.0 - window.usedPercent, 0.0, 100.0);
        // A NaN percentage passes through the clamp and is left out here. It also fails both
        // comparisons below, so such a window neither blocks nor caps, yet it still counts as
        // live.
        if (!std::isnan(windowLeft)) {
            // The tightest window decides: 40 and 85 percent used leave 60 and 15, so the account
            // has 15 left.
            left = left ? std::min(*left, windowLeft) : windowLeft;
        }
        if (window.usedPercent >= 100.0) {
            result.isBlocked = true;
            // Blocked until the last full window resets.
            result.blockedFor = std::max(result.blockedFor, untilReset);
        } else if (window.usedPercent < 100.0 && !window.isUnderRate && window.burnRateETA &&
                   *window.burnRateETA > 0 && window.resetsAt && untilReset > 0 &&
                   untilReset > *window.burnRateETA) {
            // The earliest cap wins. With a reset in 3600 s, an estimate of 1200 s is kept, while
            // one of 5000 s is ignored because the window resets first.
            result.capIn =
                result.capIn ? std::min(*result.capIn, *window.burnRateETA) : *window.burnRateETA;
        }
    }
    if (!anyLive) {
        return std::nullopt;
    }
    result.leftPercent = left.value_or(0.0);
    return result;
}

// Best first: more left, then the later (or no) cap, then list order.
bool safeOrder(const Standing& a, const Standing& b)
{
    if (a.leftPercent != b.leftPercent) {
        return a.leftPercent > b.leftPercent;
    }
    // No expected cap counts as infinitely late, so of two accounts with 40 percent left, the one
    // without a cap goes before the one that caps in two hours.
    const double aCap = a.capIn.value_or(std::numeric_limits<double>::infinity());
    const double bCap = b.capIn.value_or(std::numeric_limits<double>::infinity());
    if (aCap != bCap) {
        return aCap > bCap;
    }
    return a.order < b.order;
}

QString wholePercent(double value)
{
    return QString::number(static_cast<qint64>(std::round(value)));
}

} // namespace

std::optional<BestToolNowLine> line(const QList<BestToolNowAccount>& accounts, base::Instant now)
{
    std::vector<Standing> safe;
    std::vector<Standing> atRisk;
    std::vector<Standing> blocked;
    int usable = 0;
    for (int order = 0; order < accounts.size(); ++order) {
        std::optional<Standing> s = standing(accounts[order], order, now);
        if (!s) {
            continue;
        }
        ++usable;
        // Blocked is tested first because an account with one full window can also have a cap time
        // from another window. A cap exactly 1800 s away already counts as safe.
        if (s->isBlocked) {
            blocked.push_back(std::move(*s));
        } else if (s->capIn && *s->capIn < kAtRiskWithin) {
            atRisk.push_back(std::move(*s));
        } else {
            safe.push_back(std::move(*s));
        }
    }
    // Blocked accounts count as usable too, so one safe and one blocked account are enough for a
    // line.
    if (usable < 2) {
        return std::nullopt;
    }
    std::stable_sort(safe.begin(), safe.end(), safeOrder);
    BestToolNowLine result;
    if (!atRisk.empty()) {
        // Reading `capIn` without a check is valid here, since an account enters this group only
        // with the value set.
        const Standing& risk = *std::min_element(
            atRisk.begin(), atRisk.end(), [](const Standing& a, const Standing& b) {
                return *a.capIn != *b.capIn ? *a.capIn < *b.capIn : a.order < b.order;
            });
        // A cap 20 s away is announced as 60 s. The warning carries this same text, not the raw
        // seconds.
        const QString capIn = widgets::formatCompactDuration(std::max(*risk.capIn, kShortestCapIn));
        result.text = risk.account.name + QStringLiteral(" will cap in ") + capIn;
        BestToolNowLine::Warning warning{risk.account, capIn, risk.leftPercent, std::nullopt};
        // Without a safe account the warning stands alone and has no target; blocked accounts are
        // not suggested.
        if (!safe.empty()) {
            result.text += QStringLiteral(", use ") + safe.front().account.name;
            result.target = safe.front().account;
            warning.targetLeft = safe.front().leftPercent;
        }
        result.isWarning = true;
        result.kind = warning;
        return result;
    }
    if (!safe.empty()) {
        const Standing& best = safe.front();
        // The text shows a rounded figure, 62.5 as 63, while the payload keeps the exact one.
        result.text = QStringLiteral("Best now: ") + best.account.name + kSeparator +
                      wholePercent(best.leftPercent) + QStringLiteral("% left");
        result.target = best.account;
        result.kind = BestToolNowLine::Best{best.leftPercent};
        return result;
    }
    // This group cannot be empty here: at least two accounts were usable and the other two groups
    // are empty, so the result of the search can be dereferenced.
    const Standing& first =
        *std::min_element(blocked.begin(), blocked.end(), [](const Standing& a, const Standing& b) {
            return a.blockedFor != b.blockedFor ? a.blockedFor < b.blockedFor : a.order < b.order;
        });
    result.target = first.account;
    // Finite waits sort before infinite ones, so an infinite minimum means that no blocked account
    // has a known return time. The target is then the first of them in list order.
    if (std::isfinite(first.blockedFor)) {
        const QString backIn = widgets::formatCompactDuration(first.blockedFor);
        result.text = QStringLiteral("All capped") + kSeparator + first.account.name +
                      QStringLiteral(" resets in ") + backIn;
        result.kind = BestToolNowLine::AllCapped{backIn};
    } else {
        result.text = QStringLiteral("All capped");
        result.kind = BestToolNowLine::AllCapped{std::nullopt};
    }
    return result;
}

} // namespace quillmere::insights::BestToolNowEngine
