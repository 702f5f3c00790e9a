#pragma once

#include "widgets/contract/WidgetDashboard.h"

namespace quillmere::providers::claude {
class ClaudeUsageViewModel;
}
namespace quillmere::providers::secondary {
class SecondaryClaudeAccountVM;
}

namespace quillmere::widgets::publisher {

struct PublishContext;

// The Full Dashboard of Claude's main account: the limit cards, a month of daily peaks, token
// totals (when shown) and the reading's times and plan. No limits yet: no cards. Main thread.
WidgetDashboard claudeDashboard(const providers::claude::ClaudeUsageViewModel& vm,
                                const PublishContext& context);
// The same for one extra Claude account.
WidgetDashboard secondaryClaudeDashboard(const providers::secondary::SecondaryClaudeAccountVM& vm,
                                         const PublishContext& context);

} // namespace quillmere::widgets::publisher
