#pragma once

#include "base/CancellationToken.h"
#include "widgets/contract/WidgetSelfReport.h"
#include "widgets/extension/WidgetTimeline.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QObject>

#include <functional>
#include <utility>

namespace quillmere::base {
class Clock;
}

namespace quillmere::widgets::extension {

// Runs one placed widget's timeline as the widget system would: asks for a timeline, shows each
// entry when its date comes, asks again at the reload date or when told to, and writes the
// self-report once per timeline. A failed read shows its read status's message at once. Main
// thread.
class WidgetTimelineRunner : public QObject {
    Q_OBJECT

public:
    using PayloadReader = std::function<std::pair<WidgetPayload, WidgetStore::ReadStatus>()>;
    using ReportWriter = std::function<void(const WidgetSelfReport&)>;

    // `clock` must outlive the runner. Nothing runs before start().
    WidgetTimelineRunner(base::Clock& clock, WidgetKind kind, QJsonObject configuration,
                         PayloadReader reader, ReportWriter writer, QObject* parent = nullptr);
    ~WidgetTimelineRunner() override;

    void start();
    // A new timeline now: the application wrote a new payload, or the computer woke.
    void reloadTimeline();
    void setConfiguration(const QJsonObject& configuration);

    const WidgetEntry& currentEntry() const { return m_timeline.entries.at(m_current); }
    const WidgetTimeline& timeline() const { return m_timeline; }
    int timelineRequests() const { return m_requests; }

    // The self-report's program version and path.
    static ReportWriter selfReportWriter();

Q_SIGNALS:
    void entryChanged();

private:
    void requestTimeline();
    QCoro::Task<> follow(base::CancellationToken cancel);

    base::Clock& m_clock;
    const WidgetKind m_kind;
    QJsonObject m_configuration;
    PayloadReader m_reader;
    ReportWriter m_writer;
    WidgetTimeline m_timeline;
    qsizetype m_current = 0;
    int m_requests = 0;
    base::CancellationToken m_cancel;
};

} // namespace quillmere::widgets::extension
