/*
 * Keeps one widget's timeline current: a payload read becomes a timeline and a self-report, and a
 * coroutine then sleeps until the next entry or the reload is due. start() and setConfiguration()
 * both go through reloadTimeline(), which ends the running loop, reads at once and starts a new
 * loop. entryChanged() is emitted only after m_timeline and m_current are set, so a slot that
 * calls currentEntry() gets the new entry.
 */
#include "widgets/extension/WidgetTimelineRunner.h"

#include "base/Clock.h"
#include "widgets/contract/WidgetPayload.h"

#include <QCoreApplication>
#include <QPointer>

#include <algorithm>
#include <memory>

namespace quillmere::widgets::extension {

WidgetTimelineRunner::WidgetTimelineRunner(base::Clock& clock, WidgetKind kind,
                                           QJsonObject configuration, PayloadReader reader,
                                           ReportWriter writer, QObject* parent)
    : QObject(parent)
    , m_clock(clock)
    , m_kind(kind)
    , m_configuration(std::move(configuration))
    , m_reader(std::move(reader))
    , m_writer(std::move(writer))
{
    // Something to draw before the first timeline: the placeholder.
    m_timeline.entries.append(WidgetEntry::make(
        kind, m_configuration, std::make_shared<const WidgetPayload>(WidgetPayload::empty()),
        WidgetStore::ReadStatus::Ok, clock.now()));
    m_timeline.reloadAt = clock.now();
}

WidgetTimelineRunner::~WidgetTimelineRunner()
{
    m_cancel.cancel();
}

void WidgetTimelineRunner::start()
{
    reloadTimeline();
}

void WidgetTimelineRunner::reloadTimeline()
{
    m_cancel.cancel();
    // The old loop keeps its own copy of the cancelled token and ends when its sleep returns; the
    // new loop needs a fresh token or it would stop at its first wake.
    m_cancel = base::CancellationToken();
    requestTimeline();
    follow(m_cancel);
}

void WidgetTimelineRunner::setConfiguration(const QJsonObject& configuration)
{
    m_configuration = configuration;
    reloadTimeline();
}

void WidgetTimelineRunner::requestTimeline()
{
    ++m_requests;
    const base::Instant now = m_clock.now();
    auto [payload, status] = m_reader();
    const auto shared = std::make_shared<const WidgetPayload>(std::move(payload));
    WidgetTimeline timeline = WidgetTimeline::make(m_kind, m_configuration, shared, status, now);
    // Needs at least one entry, and refers into the local timeline, so the report is filled before
    // that timeline is moved away.
    const WidgetEntry& first = timeline.entries.first();
    const WidgetDescription& description = describe(m_kind);
    WidgetSelfReport report;
    report.recordedAt = now;
    report.kind = description.selfReportKind;
    report.payloadReadStatus = WidgetStore::toRaw(status);
    // A payload dated distantPast() leaves the report's payloadUpdatedAt as it was constructed.
    if (shared->updatedAt > base::Instant::distantPast()) {
        report.payloadUpdatedAt = shared->updatedAt;
    }
    report.resolvedToolID = first.resolvedToolID();
    m_writer(report);
    // A failed read replaces the last figures too: its entry says why the widget has none.
    m_timeline = std::move(timeline);
    // The entry for now: the last one whose date has come.
    m_current = 0;
    for (qsizetype i = 0; i < m_timeline.entries.size(); ++i) {
        if (m_timeline.entries.at(i).date <= now) {
            m_current = i;
        }
    }
    Q_EMIT entryChanged();
}

QCoro::Task<> WidgetTimelineRunner::follow(base::CancellationToken cancel)
{
    QPointer<WidgetTimelineRunner> self(this);
    while (true) {
        const base::Instant now = m_clock.now();
        base::Instant wake = m_timeline.reloadAt;
        if (m_current + 1 < m_timeline.entries.size()) {
            // The earlier date wins: with the reload 600 s ahead and the next entry 900 s ahead,
            // the loop sleeps 600 s and that entry is replaced before it shows.
            wake = std::min(wake, m_timeline.entries.at(m_current + 1).date);
        }
        co_await m_clock.sleep(std::max(wake - now, 0.0), cancel);
        // The runner may be gone after the sleep, so self is tested before any member is touched;
        // self and cancel live in the coroutine's own frame.
        if (!self || cancel.isCancelled()) {
            co_return;
        }
        const base::Instant woke = m_clock.now();
        if (woke >= m_timeline.reloadAt) {
            requestTimeline();
            continue;
        }
        // Moves one entry per pass. If two are overdue, the next wait is clamped to 0 and the
        // second follows; after an early wake neither branch runs and the loop sleeps again.
        if (m_current + 1 < m_timeline.entries.size() &&
            woke >= m_timeline.entries.at(m_current + 1).date) {
            ++m_current;
            Q_EMIT entryChanged();
        }
    }
}

WidgetTimelineRunner::ReportWriter WidgetTimelineRunner::selfReportWriter()
{
    return [](const WidgetSelfReport& report) {
        WidgetSelfReport filled = report;
        filled.bundleVersion = QStringLiteral(QUILLMERE_VERSION);
        filled.bundlePath = QCoreApplication::applicationFilePath();
        // A report that cannot be written changes nothing for the widget.
        static_cast<void>(filled.save());
    };
}

} // namespace quillmere::widgets::extension
