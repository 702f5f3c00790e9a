#include "providers/opencode/OpenCodeWidgetFacts.h"

#include "providers/opencode/OpenCodeGoWindow.h"
#include "providers/opencode/OpenCodeUsageSummary.h"
#include "providers/opencode/OpenCodeUsageViewModel.h"

#include <algorithm>

namespace quillmere::providers::opencode {

namespace {

widgets::WidgetUsageWindow goWindowRecord(const OpenCodeGoWindow& window)
{
    widgets::WidgetUsageWindow record;
    switch (window.kind) {
    case OpenCodeGoWindow::Kind::FiveHour:
        record.id = QStringLiteral("fiveHour");
        record.label = QStringLiteral("5h");
        break;
    case OpenCodeGoWindow::Kind::Weekly:
        record.id = QStringLiteral("weekly");
        record.label = QStringLiteral("Week");
        break;
    case OpenCodeGoWindow::Kind::Monthly:
        record.id = QStringLiteral("monthly");
        record.label = QStringLiteral("Month");
        break;
    }
    record.usedPercent = window.usedPercent();
    record.resetAt = window.resetAt;
    record.durationSeconds = OpenCodeGoWindow::windowLength(window.kind);
    return record;
}

} // namespace

bool goWindowPrecedes(const OpenCodeGoWindow& a, const OpenCodeGoWindow& b,
                      const std::optional<OpenCodeGoWindow>& headline)
{
    if (headline && a == *headline) {
        return true;
    }
    if (headline && b == *headline) {
        return false;
    }
    return OpenCodeGoWindow::windowLength(b.kind) > OpenCodeGoWindow::windowLength(a.kind);
}

std::optional<QList<widgets::WidgetUsageWindow>>
openCodeGoWindows(const QList<OpenCodeGoWindow>& windows,
                  const std::optional<OpenCodeGoWindow>& headline)
{
    if (windows.isEmpty()) {
        return std::nullopt;
    }
    QList<OpenCodeGoWindow> ordered = windows;
    // Two copies of the headline window would each precede the other; asking both ways keeps
    // the order strict, so they simply keep their places.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [&headline](const OpenCodeGoWindow& a, const OpenCodeGoWindow& b) {
                         return goWindowPrecedes(a, b, headline) &&
                                !goWindowPrecedes(b, a, headline);
                     });
    QList<widgets::WidgetUsageWindow> records;
    for (const OpenCodeGoWindow& window : ordered) {
        records.append(goWindowRecord(window));
    }
    return records;
}

double OpenCodeWidgetFacts::headlinePercent() const
{
    return m_openCode.usagePercent();
}

std::optional<QList<widgets::WidgetUsageWindow>>
OpenCodeWidgetFacts::usageWindows(base::Instant) const
{
    // Extra Go accounts only help choose the headline; their windows are not listed.
    if (!isGo(m_openCode.effectivePlan())) {
        return std::nullopt;
    }
    return openCodeGoWindows(m_openCode.summary().goWindows, m_openCode.primaryGoWindow());
}

bool OpenCodeWidgetFacts::hasQuotaHeadline() const
{
    if (!isGo(m_openCode.effectivePlan())) {
        return false;
    }
    return !m_openCode.summary().goWindows.isEmpty() || m_openCode.hasExtraGoUsage();
}

} // namespace quillmere::providers::opencode
