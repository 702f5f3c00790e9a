#pragma once

#include "base/Calendar.h"
#include "base/Instant.h"
#include "insights/SessionUsage.h"
#include "insights/SessionUsageRanking.h"
#include "ui/kit/CardPanel.h"
#include "widgets/contract/WidgetTopSessions.h"

#include <QColor>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

class QBoxLayout;
class QEvent;

namespace quillmere::base {
class Clock;
class Preferences;
} // namespace quillmere::base

namespace quillmere::ui::popover {

// The card of a tool's largest sessions: the costliest of today, of the last 7 days or of all
// kept sessions, three rows at first and up to five expanded, each with a tooltip that has the
// details and, for this computer's sessions, the command that resumes it. The period, scope
// and expansion are stored choices shared by every such card ("QM.topSessions.period",
// "QM.topSessions.scope", "QM.topSessions.expanded"); the card redraws when any changes. The
// chosen period is drawn in the account's tag colour where the host sets one (kit's provider
// accent), else in the content's accent. Main thread; `preferences` and `clock` must outlive
// the card.
class TopSessionsCard : public kit::CardPanel {
    Q_OBJECT

public:
    using Period = insights::SessionUsageRanking::Period;
    using Scope = insights::SessionUsageRanking::Scope;

    struct Content {
        QList<insights::SessionUsage> sessions;        // recent sessions from the logs
        QList<insights::SessionUsage> allTimeSessions; // the kept archive
        QColor accentColor;                   // the tint where no account tag colour is set
        std::optional<QString> resumeCommand; // without the session id
        // Sessions shown by their token totals (a tool whose logs only allow an estimate), with
        // no usual cost and no flag.
        bool ranksByTokens = false;
        // Lists ranked elsewhere (another computer, a pool of accounts); when present they
        // replace both session lists and are shown as given.
        std::optional<widgets::WidgetTopSessions> published;
    };

    static constexpr qsizetype kCollapsedRows = 3;
    static constexpr qsizetype kMaxRows = 5;

    TopSessionsCard(Content content, base::Preferences& preferences, base::Clock& clock,
                    base::Calendar calendar = base::Calendar(), QWidget* parent = nullptr);

    // Unknown stored values read as today and period.
    Period period() const;
    Scope scope() const;
    bool isExpanded() const;

    // The pure parts the rows are made of.
    static QList<insights::SessionUsage> rankedSessions(const Content& content, Period period,
                                                        Scope scope, base::Instant now,
                                                        const base::Calendar& calendar);
    // None when ranking by tokens.
    static std::optional<double> usualCost(const Content& content, base::Instant now);
    // A published row as a session whose one day holds the row's cost and tokens.
    static insights::SessionUsage publishedSession(qsizetype index,
                                                   const widgets::WidgetSessionRow& row);
    // The model with the most tokens; on a tie the name that sorts first.
    static std::optional<std::pair<QString, insights::SessionModelUsage>>
    dominantModel(const insights::SessionUsage& session);
    // The row's figure: its cost, or its tokens when ranking by tokens.
    static QString valueText(const insights::SessionUsage& session, bool ranksByTokens);
    // "12.3k tokens", or the name of the dominant model when ranking by tokens.
    static std::optional<QString> trailingDetail(const insights::SessionUsage& session,
                                                 bool ranksByTokens);
    static std::optional<QString> subtitle(const insights::SessionUsage& session);
    static QString dateText(const insights::SessionUsage& session, base::Instant now,
                            const base::Calendar& calendar);
    static QString whenText(base::Instant instant, base::Instant now,
                            const base::Calendar& calendar);
    static QString dayMonthText(base::Instant instant, base::Instant now,
                                const base::Calendar& calendar);
    static std::optional<QString> durationText(double seconds);
    static QString multipleText(double multiple);
    static QString rowHelp(const insights::SessionUsage& session, std::optional<double> multiple,
                           const Content& content);
    static QString periodTip(Period period, bool ranksByTokens);
    static QString scopeTitle(Scope scope, Period period);
    static QString scopeExplanation(Period period, Scope scope, bool ranksByTokens);
    static QString emptyText(Period period);

protected:
    bool event(QEvent* event) override;

private:
    void rebuild();
    void clear();
    QWidget* header();
    QWidget* sessionRow(const insights::SessionUsage& session, std::optional<double> usual);
    QWidget* footer(qsizetype count, std::optional<double> usual);

    const Content m_content;
    base::Preferences& m_preferences; // the program's store; outlives the card
    base::Clock& m_clock;
    const base::Calendar m_calendar;
    QBoxLayout* m_body = nullptr;
    // The account's tag colour the card was built in; it takes the accent's place.
    std::optional<QColor> m_drawnAccent;
};

} // namespace quillmere::ui::popover
