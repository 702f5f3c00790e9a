#include "widgets/publisher/OpenCodeDashboard.h"

#include "base/DollarText.h"
#include "providers/opencode/OpenCodeUsageViewModel.h"

namespace quillmere::widgets::publisher {

namespace {

using providers::opencode::OpenCodeGoWindow;
using providers::opencode::OpenCodePlan;

// Below this a Go window's card is drawn as idle.
constexpr double kOpenCodeIdlePercent = 2.0;

QString openCodeWindowTitle(OpenCodeGoWindow::Kind kind, OpenCodePlan chosen)
{
    if (chosen == OpenCodePlan::GoPlus) {
        switch (kind) {
        case OpenCodeGoWindow::Kind::FiveHour:
            return QStringLiteral("5-hour window");
        case OpenCodeGoWindow::Kind::Weekly:
            return QStringLiteral("Weekly window");
        case OpenCodeGoWindow::Kind::Monthly:
            return QStringLiteral("Monthly window");
        }
    }
    return base::dollarText(OpenCodeGoWindow::dollarLimit(kind), 0) + QStringLiteral(" window");
}

} // namespace

WidgetDashboard openCodeDashboard(const providers::opencode::OpenCodeUsageViewModel& vm,
                                  base::Instant now)
{
    WidgetDashboard board;
    const bool goCards = vm.goConditionHolds();
    if (!goCards) {
        board.subscriptionType = QStringLiteral("Pay-as-you-go");
    } else {
        board.subscriptionType = vm.effectivePlan() == OpenCodePlan::GoPlus
                                     ? QStringLiteral("Go Plus")
                                     : QStringLiteral("Go");
        for (const OpenCodeGoWindow& window : vm.summary().goWindows) {
            WidgetUsageCard card;
            card.title = openCodeWindowTitle(window.kind, vm.plan());
            card.icon = window.kind == OpenCodeGoWindow::Kind::FiveHour
                            ? QStringLiteral("clock")
                            : QStringLiteral("calendar");
            card.usedPercent = window.usedPercent();
            card.resetText = window.resetsInText(now).value_or(QString());
            card.isIdle = card.usedPercent < kOpenCodeIdlePercent;
            board.cards.append(card);
        }
    }
    board.lastUpdated = vm.lastUpdated();
    board.nextRefreshAt = vm.nextRefreshAt();
    return board;
}

} // namespace quillmere::widgets::publisher
