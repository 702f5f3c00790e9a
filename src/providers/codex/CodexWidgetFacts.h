#pragma once

#include "core/WidgetFacts.h"
#include "widgets/contract/WidgetToolSnapshot.h"

#include <QList>

#include <optional>

namespace quillmere::providers::codex {

class CodexUsageViewModel;
struct CodexRateLimitWindow;
struct CodexRateLimits;
struct CodexSpendLimit;

// A Codex spend limit counts only while its limit text is a plain number above 0.
bool hasCodexSpendLimit(const std::optional<CodexSpendLimit>& spend);
// The headline window of a Codex account: the week on a weekly-only plan, else the session.
const CodexRateLimitWindow& codexHeadlineWindow(const CodexRateLimits& limits, base::Instant now);
// Whether a window spans six days or more; without a length, whether it resets more than six
// hours ahead. A long window takes the week's usual outlook into its pace.
bool isLongCodexWindow(const CodexRateLimitWindow& window, base::Instant now);
// The reset instant of `window` while it lies ahead; none once it has passed.
std::optional<base::Instant> upcomingCodexReset(const CodexRateLimitWindow& window,
                                                base::Instant now);
// Appends `window` to `windows`, named by its length ("5h", "Week", "Month"), the length
// guessed from the time to reset when the source gave none. A window without length, reset
// or use adds nothing.
void appendCodexWindow(const CodexRateLimitWindow& window,
                       QList<widgets::WidgetUsageWindow>& windows, base::Instant now);
// The session and weekly windows of a Codex account (the session left out on a weekly-only
// plan), with its credit limit first while the windows show no use and last otherwise; nullopt
// when there is none.
std::optional<QList<widgets::WidgetUsageWindow>> codexWindows(const CodexRateLimits& limits,
                                                              base::Instant now);

// The main Codex account's widget record: it leads with its summary reading, resets with its
// headline window and forecasts the credit month, else the headline window (a long one with
// the week's usual outlook). Lives inside the view model it reads.
class CodexWidgetFacts final : public core::WidgetFacts {
public:
    explicit CodexWidgetFacts(const CodexUsageViewModel& codex)
        : m_codex(codex)
    {
    }

    double headlinePercent() const override;
    std::optional<base::Instant> headlineResetAt(base::Instant now) const override;
    std::optional<QString> forecastLabel(base::Instant now, bool showRemaining) const override;
    std::optional<QList<widgets::WidgetUsageWindow>> usageWindows(base::Instant now) const override;

private:
    const CodexUsageViewModel& m_codex; // the owner
};

} // namespace quillmere::providers::codex
