/*
 * Keeps per-name counts for a window of an hour and logs a critical message the first time a name
 * passes its budget in that window. record() does all the upkeep: under m_mutex it first closes a
 * window that has run out, then counts, then decides whether to report. Closed windows keep only
 * their spawn counts, which spawnTotals() adds to those of the open one. No timer is involved, so
 * windows turn over only when something is recorded.
 */
#include "platform/PowerBudget.h"

#include "base/Clock.h"
#include "platform/Logging.h"

#include <QStringList>

#include <algorithm>
#include <utility>
#include <vector>

namespace quillmere::platform {

namespace {

constexpr double kWindowSeconds = 3600;
constexpr qsizetype kHistoryWindows = 12;
constexpr qint64 kDefaultBudget = 120;

} // namespace

PowerBudget::PowerBudget(const base::Clock& clock)
    : m_clock(clock)
    , m_windowStartedAt(clock.now())
{
}

PowerBudget& PowerBudget::shared()
{
    // Built at the first call; C++ makes that initialisation happen once even when threads race
    // for it.
    static PowerBudget budget(base::Clock::system());
    return budget;
}

void PowerBudget::record(Kind kind, const QString& name)
{
    qint64 count = 0;
    const qint64 limit = budget(name);
    {
        const std::lock_guard lock(m_mutex);
        // Has to come before the count, so that a unit arriving after the hour is charged to the
        // new window.
        closeWindowIfDue();
        count = ++(kind == Kind::Spawns ? m_spawns : m_requests)[name];
        // The budget itself is still allowed: with 60 for "which", the 60th spawn returns here and
        // the 61st is reported.
        if (count <= limit) {
            return;
        }
        const QString pair = toRaw(kind) + QLatin1Char(':') + name;
        if (m_reported.contains(pair)) {
            return;
        }
        m_reported.insert(pair);
    }
    // Written outside the lock, so a slow log never holds up other recorders.
    qCCritical(lcPower,
               "POWER BUDGET EXCEEDED: %s \"%s\" hit %lld in under an hour (budget %lld). A "
               "retry/reconnect loop has almost certainly lost its backoff.",
               qUtf8Printable(toRaw(kind)), qUtf8Printable(name), static_cast<long long>(count),
               static_cast<long long>(limit));
}

PowerBudget::SpawnTotals PowerBudget::spawnTotals() const
{
    const std::lock_guard lock(m_mutex);
    SpawnTotals totals{m_spawns,
                       m_history.isEmpty() ? m_windowStartedAt : m_history.first().startedAt};
    for (const Window& window : m_history) {
        for (auto it = window.spawns.cbegin(); it != window.spawns.cend(); ++it) {
            totals.counts[it.key()] += it.value();
        }
    }
    return totals;
}

qint64 PowerBudget::budget(const QString& name)
{
    static const QHash<QString, qint64> kBudgets = {
        {QStringLiteral("claude-auth-probe"), 30},     {QStringLiteral("security"), 400},
        {QStringLiteral("security-dump"), 20},         {QStringLiteral("codex-app-server"), 24},
        {QStringLiteral("claude-warmup"), 12},         {QStringLiteral("which"), 60},
        {QStringLiteral("antigravity-agy-usage"), 40}, {QStringLiteral("grok-cli-usage"), 20},
        {QStringLiteral("copilot-cli"), 100},
    };
    // Names without an entry get 120, and the kind plays no part.
    return kBudgets.value(name, kDefaultBudget);
}

QString PowerBudget::countsSummary(const Counts& counts)
{
    if (counts.isEmpty()) {
        return QStringLiteral("none");
    }
    std::vector<std::pair<QString, qint64>> entries(counts.constKeyValueBegin(),
                                                    counts.constKeyValueEnd());
    // Highest count first; names break ties so the line reads the same every time.
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        return a.second != b.second ? a.second > b.second : a.first < b.first;
    });
    QStringList parts;
    for (const auto& [name, count] : entries) {
        parts.append(name + QLatin1Char('=') + QString::number(count));
    }
    return parts.join(QLatin1Char(' '));
}

QString PowerBudget::toRaw(Kind kind)
{
    return kind == Kind::Spawns ? QStringLiteral("spawns") : QStringLiteral("requests");
}

void PowerBudget::closeWindowIfDue()
{
    // While the clock runs forward, a window that closes late still holds less than an hour of
    // counts: with a start at 0 and records at 100 and 5000 seconds, the second record closes a
    // window holding only the first, and the next window starts at 5000, not 3600.
    const base::Instant now = m_clock.now();
    if (now - m_windowStartedAt < kWindowSeconds) {
        return;
    }
    if (!m_spawns.isEmpty() || !m_requests.isEmpty()) {
        qCInfo(lcPower, "hourly census \u00b7 spawns: %s \u00b7 requests: %s",
               qUtf8Printable(countsSummary(m_spawns)), qUtf8Printable(countsSummary(m_requests)));
    }
    m_history.append(Window{m_windowStartedAt, m_spawns});
    while (m_history.size() > kHistoryWindows) {
        m_history.removeFirst();
    }
    m_spawns.clear();
    m_requests.clear();
    // Lets each pair be reported again in the new window.
    m_reported.clear();
    m_windowStartedAt = now;
}

} // namespace quillmere::platform
