#pragma once

#include "ui/kit/UsageCard.h"
#include "ui/popover/PopoverCardStack.h"
#include "ui/popover/TokenDetail.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

class QVBoxLayout;

namespace quillmere::providers {
struct GeminiModelQuota;
}

namespace quillmere::base {
class Preferences;
}
namespace quillmere::providers::gemini {
class GeminiUsageViewModel;
struct GeminiSessionData;
} // namespace quillmere::providers::gemini

namespace quillmere::ui {

// One column of the Today card: a value over its label.
struct GeminiTodayColumn {
    QString value;
    QString label;

    bool operator==(const GeminiTodayColumn&) const = default;
};

// What the popover and the pinned window show for Gemini CLI: the card stack of its quota, pace,
// daily, today, model and token cards while there is something to show, else the idle state
// (Gemini CLI present) or the not-installed state, both with the retirement notice; the refresh
// footer closes every state. Rebuilt whenever the view model changes. Main thread; the view
// model and `preferences` must outlive the view.
class GeminiUsageView : public QWidget {
    Q_OBJECT

public:
    GeminiUsageView(providers::gemini::GeminiUsageViewModel& model, base::Preferences& preferences,
                    popover::CardStackPlace place, QWidget* parent = nullptr);

    // The ids of the cards the current state offers, in standard order.
    static QStringList cardIDs(const providers::gemini::GeminiUsageViewModel& model);
    static kit::UsageCardContent
    quotaCardContent(const providers::gemini::GeminiUsageViewModel& model, bool showForecast);
    // Tokens, cost and (with a primary model) the model, of the data without hidden models.
    static QList<GeminiTodayColumn> todayColumns(const providers::gemini::GeminiSessionData& data);
    // "1 session", "3 sessions".
    static QString sessionCountText(qint64 sessions);
    static popover::TokenDetail tokenDetail(const providers::gemini::GeminiSessionData& data);
    // "0%", "<0.1%", "0.5%", "42%".
    static QString quotaPercentText(double percent);
    // Green below 50, yellow below 75, orange below 90, red from 90.
    static QColor quotaColor(double usedPercent);

private:
    void rebuild();
    QWidget* emptyState(bool idle);
    QWidget* retirementNotice(QWidget* parent);
    void addCards();
    QWidget* quotaCard(QWidget* parent);
    QWidget* todayCard(QWidget* parent);
    QWidget* modelUsageCard(QWidget* parent);
    QWidget* tokenCard(QWidget* parent);
    QWidget* footer();
    providers::gemini::GeminiSessionData shownSessionData() const;
    bool showForecast() const;

    providers::gemini::GeminiUsageViewModel& m_model; // outlives the view
    base::Preferences& m_preferences;                 // outlives the view
    popover::CardStackPlace m_place;
    QVBoxLayout* m_layout = nullptr;
};

} // namespace quillmere::ui
