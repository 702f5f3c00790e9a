#pragma once

#include "ui/kit/UsageCard.h"
#include "ui/kit/UsageDetailRow.h"
#include "ui/popover/PopoverCardStack.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <optional>

class QVBoxLayout;

namespace quillmere::base {
class Preferences;
}
namespace quillmere::providers::copilot {
class CopilotUsageViewModel;
}

namespace quillmere::ui {

// One row of the "Request Details" card.
using CopilotDetailRow = kit::UsageDetail;

// What the popover and the pinned window show for Copilot: a set-up guide while the GitHub
// command line has no usable sign-in, a token-scope guide after the API refused the token, a
// placeholder before any use, else the card stack of the month's premium requests; the refresh
// footer closes every state. Rebuilt whenever the view model changes. Main thread; the view
// model and `preferences` must outlive the view.
class CopilotUsageView : public QWidget {
    Q_OBJECT

public:
    CopilotUsageView(providers::copilot::CopilotUsageViewModel& model,
                     base::Preferences& preferences, popover::CardStackPlace place,
                     bool showForecast, QWidget* parent = nullptr);

    // The ids of the cards the current reading offers, in standard order.
    static QStringList cardIDs(const providers::copilot::CopilotUsageViewModel& model);
    static kit::UsageCardContent
    premiumCardContent(const providers::copilot::CopilotUsageViewModel& model, bool showForecast);
    static QList<CopilotDetailRow>
    detailRows(const providers::copilot::CopilotUsageViewModel& model);
    // "gpt-5" → "GPT-5", "claude-sonnet-4" → "Claude sonnet-4".
    static QString modelLabel(QString model);

private:
    void rebuild();
    void clear();
    QWidget* guide(bool scope);
    QWidget* placeholder();
    void addCards();
    QWidget* premiumCard(QWidget* parent);
    QWidget* detailsCard(QWidget* parent);
    QWidget* modelsCard(QWidget* parent);
    QWidget* footer();

    providers::copilot::CopilotUsageViewModel& m_model; // outlives the view
    base::Preferences& m_preferences;                   // outlives the view
    popover::CardStackPlace m_place;
    bool m_showForecast = true;
    QVBoxLayout* m_layout = nullptr;
};

} // namespace quillmere::ui
