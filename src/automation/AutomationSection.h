#pragma once

#include "automation/AutomationInput.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <optional>

namespace quillmere::automation {

// The automated cost's share of all Claude Code cost, 0 ... 1; 0 when nothing was spent.
double automatedCostShare(const ClaudeAutomation::Summary& summary);
// Automation's estimated share of the weekly limit, in percent: the automated cost share times
// `codeLimit` when given, else times `scale` and the weekly used percent; none without either.
std::optional<double> weeklyLimitEstimate(const AutomationInput& input, double scale,
                                          std::optional<double> codeLimit);
// "Automation used about 4% of your weekly limit" for an estimate of 0.1 or more, else
// "Automation cost about $1.20 a day at API prices".
QString automationSummaryText(const AutomationInput& input, double scale,
                              std::optional<double> codeLimit);

// The automation lines shown under the product breakdown and in the automation card. `scale`
// (0 ... 1) is the share of this week's usage that Claude Code accounts for; `codeLimit` its
// share of the weekly limit in percent. Main thread; holds no state.
class AutomationSection : public QWidget {
public:
    AutomationSection(const AutomationInput& input, double scale, std::optional<double> codeLimit,
                      const QColor& accentColor, QWidget* parent = nullptr);
};

// The card that shows automation on its own when there is no product breakdown. Main thread.
class AutomationCard : public QWidget {
public:
    AutomationCard(const AutomationInput& input, const QColor& accentColor,
                   QWidget* parent = nullptr);
};

} // namespace quillmere::automation
