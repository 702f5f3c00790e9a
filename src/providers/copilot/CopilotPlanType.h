#pragma once

#include <QString>

#include <optional>

namespace quillmere::providers::copilot {

// The plan of a Copilot account, as the quota reply names it.
enum class CopilotPlanType {
    free,
    student,
    individual,
    pro,
    business,
    enterprise,
    unknown,
};

QString toRaw(CopilotPlanType plan);
// Exact, case-sensitive raw values only.
std::optional<CopilotPlanType> copilotPlanTypeFromRaw(const QString& raw);
// The plan of a quota reply from its "copilot_plan" and "access_type_sku" texts (empty when
// absent); the SKU speaks first.
CopilotPlanType resolveCopilotPlan(const QString& plan, const QString& sku);
// The label of the card's "Plan" row; empty for unknown.
QString copilotPlanLabel(CopilotPlanType plan);

} // namespace quillmere::providers::copilot
