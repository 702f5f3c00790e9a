#pragma once

#include "providers/claude/limits/ClaudeWeeklyBreakdown.h"
#include "ui/kit/CardPanel.h"
#include "widgets/publisher/AutomationInput.h"

#include <QColor>
#include <QList>
#include <QString>

#include <optional>

namespace quillmere::base {
class Preferences;
}

namespace quillmere::ui::forecast {

// What the weekly breakdown card shows, computed from its rows and automation figures.
namespace breakdown {

// One product row as shown.
struct ShareRow {
    QString identity; // key, else name, else empty
    QString name;
    double share = 0.0;                   // percent of this week's usage, 0 ... 100
    std::optional<double> automatedShare; // 0 ... 1, Claude Code row with automation only
    std::optional<double> limitShare;     // percent of the weekly limit, limit mode only

    bool operator==(const ShareRow&) const = default;
};

struct Content {
    QList<ShareRow> rows; // the visible rows, in order
    bool limitMode = false;
    // Inputs of the automation section.
    double scale = 1.0;
    std::optional<double> codeLimit;

    bool operator==(const Content&) const = default;
};

Content content(const QList<providers::claude::ClaudeWeeklyBreakdown::Row>& rows,
                const std::optional<automation::AutomationInput>& automation);
// "<1%" above 0 and below 0.5, else the rounded whole percent.
QString shareText(double percent);
// Like shareText, but anything below 0.5 (zero included) reads "<1%".
QString limitText(double percent);
// "Claude Code: 12% of your weekly limit, 40% of the usage counted so far this week."
QString rowToolTip(const ShareRow& row, bool limitMode);
QString rowAccessibleText(const ShareRow& row, bool limitMode);
// The "By you" and "Automated" figures under the Claude Code row.
struct SplitTexts {
    QString byYou;
    QString automated;

    bool operator==(const SplitTexts&) const = default;
};
SplitTexts splitTexts(const ShareRow& row);
// Width of the bar's fill: the limit share (else the share) of `barWidth`, at least 6 points.
double fillWidth(const ShareRow& row, double barWidth);

} // namespace breakdown

// One product's row: its name, a bar of its share (the automated part in indigo) and the percent.
QWidget* shareRowWidget(const breakdown::ShareRow& row, bool limitMode, const QColor& accent,
                        QWidget* parent);
// The "By you" and "Automated" key under a row with an automated share.
QWidget* splitKeyWidget(const breakdown::ShareRow& row, const QColor& accent, QWidget* parent);

// How this week's Claude usage splits between products, with Claude Code's share split between
// work the user started and automated work, and the automation figures under the rows. Holds no
// state; rebuilt by its owner. Main thread; `preferences` (the automation section's open state)
// must outlive the card.
class WeeklyBreakdownCard : public kit::CardPanel {
    Q_OBJECT

public:
    WeeklyBreakdownCard(const QList<providers::claude::ClaudeWeeklyBreakdown::Row>& rows,
                        const std::optional<automation::AutomationInput>& automation,
                        const QColor& accentColor, base::Preferences& preferences,
                        QWidget* parent = nullptr);
};

} // namespace quillmere::ui::forecast
