#pragma once

#include "base/Instant.h"
#include "core/PopoverCard.h"

#include <QColor>
#include <QPointer>
#include <QStringList>

#include <optional>

class QVBoxLayout;
class QWidget;

namespace quillmere::core {
struct UsageHistory;
}

namespace quillmere::base {
class Clock;
class Preferences;
} // namespace quillmere::base
namespace quillmere::history {
struct DailyUsageHistory;
}
namespace quillmere::ui::popover {

// Pieces the usage views of single-account tools (Copilot, Cursor, Gemini) build their card
// stacks from. Main thread.

// The two history cards of a tool's usage view: "usageRate" (titled "Pace", the chart of the
// pace history) and "dailyUsage" (titled "Daily Usage"), ids the user's card layout stores.
// Everything it refers to belongs to the tool's view model, which outlives its view.
struct UsageHistoryCards {
    const core::UsageHistory& pace;
    const history::DailyUsageHistory& daily;
    base::Clock& clock;
    base::Preferences& preferences;
    QColor accent;

    // "usageRate" when the pace history has something to draw now, then "dailyUsage" when the
    // daily history holds usage.
    QStringList ids() const;
    // The card of "usageRate" or "dailyUsage", whose content is built only while `view` lives;
    // nullopt for any other id.
    std::optional<core::PopoverCard> card(const QString& id, QWidget* view) const;
    QWidget* paceChart(QWidget* parent) const;
    QWidget* dailyPanel(QWidget* parent) const;
};

// The column a tool's usage view stacks its cards in, laid on `view`: no margins, 8 points
// between cards.
QVBoxLayout* toolCardColumn(QWidget* view);

// The column of a tool view's empty state, laid on `empty`: room above and below, and `symbol`
// centred at its top, 24 points in `color` at `devicePixelRatio`. The caller adds the lines under
// it.
QVBoxLayout* emptyStateColumn(QWidget* empty, const QString& symbol, const QColor& color,
                              qreal devicePixelRatio);

// The refresh footer of a reading taken at `lastUpdated`, next due at `nextRefreshAt`, on
// `clock`, which must outlive it.
QWidget* toolRefreshFooter(std::optional<base::Instant> lastUpdated,
                           std::optional<base::Instant> nextRefreshAt, base::Clock& clock,
                           QWidget* parent);

// Content that `view` builds with its member `build`, only while `view` lives.
template <typename View>
core::CardContent viewCardContent(View* view, QWidget* (View::*build)(QWidget*))
{
    const QPointer<View> guard(view);
    return [guard, build](QWidget* parent) -> QWidget* {
        return guard ? (guard.data()->*build)(parent) : nullptr;
    };
}

// A card switch tied to a view model's setting: reads false and writes nothing once the model
// is gone.
template <typename Model>
core::CardSwitch modelCardSwitch(Model* model, bool (Model::*get)() const, void (Model::*set)(bool))
{
    const QPointer<Model> guard(model);
    return core::CardSwitch{[guard, get] { return guard && (guard.data()->*get)(); },
                            [guard, set](bool on) {
                                if (guard) {
                                    (guard.data()->*set)(on);
                                }
                            }};
}

} // namespace quillmere::ui::popover
