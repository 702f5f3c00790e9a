#include "providers/copilot/CopilotPlanType.h"

#include <array>
#include <utility>

namespace quillmere::providers::copilot {
namespace {

constexpr std::array<std::pair<CopilotPlanType, QLatin1StringView>, 7> kCopilotPlanRaw{{
    {CopilotPlanType::free, QLatin1StringView("free")},
    {CopilotPlanType::student, QLatin1StringView("copilot_for_students")},
    {CopilotPlanType::individual, QLatin1StringView("copilot_for_individuals")},
    {CopilotPlanType::pro, QLatin1StringView("copilot_pro")},
    {CopilotPlanType::business, QLatin1StringView("copilot_for_business")},
    {CopilotPlanType::enterprise, QLatin1StringView("copilot_for_enterprise")},
    {CopilotPlanType::unknown, QLatin1StringView("unknown")},
}};

} // namespace

QString toRaw(CopilotPlanType plan)
{
    for (const auto& [type, raw] : kCopilotPlanRaw) {
        if (type == plan) {
            return QString(raw);
        }
    }
    return QStringLiteral("unknown");
}

std::optional<CopilotPlanType> copilotPlanTypeFromRaw(const QString& raw)
{
    for (const auto& [type, text] : kCopilotPlanRaw) {
        if (raw == text) {
            return type;
        }
    }
    return std::nullopt;
}

CopilotPlanType resolveCopilotPlan(const QString& plan, const QString& sku)
{
    const QString p = plan.toLower();
    const QString s = sku.toLower();
    // Order matters: an education SKU beats an individual plan text, "individual_pro" is
    // individual, not pro.
    const std::array<std::pair<bool, CopilotPlanType>, 11> rules{{
        {s.contains(QLatin1StringView("education")), CopilotPlanType::student},
        {s.contains(QLatin1StringView("student")), CopilotPlanType::student},
        {s.contains(QLatin1StringView("enterprise")), CopilotPlanType::enterprise},
        {s.contains(QLatin1StringView("business")), CopilotPlanType::business},
        {p.contains(QLatin1StringView("individual")), CopilotPlanType::individual},
        {p.contains(QLatin1StringView("business")), CopilotPlanType::business},
        {p.contains(QLatin1StringView("enterprise")), CopilotPlanType::enterprise},
        {p.contains(QLatin1StringView("student")), CopilotPlanType::student},
        {p.contains(QLatin1StringView("education")), CopilotPlanType::student},
        {p.contains(QLatin1StringView("pro")), CopilotPlanType::pro},
        {p.contains(QLatin1StringView("free")), CopilotPlanType::free},
    }};
    for (const auto& [holds, type] : rules) {
        if (holds) {
            return type;
        }
    }
    return CopilotPlanType::unknown;
}

QString copilotPlanLabel(CopilotPlanType plan)
{
    switch (plan) {
    case CopilotPlanType::free:
        return QStringLiteral("Free");
    case CopilotPlanType::student:
        return QStringLiteral("Student");
    case CopilotPlanType::individual:
        return QStringLiteral("Individual");
    case CopilotPlanType::pro:
        return QStringLiteral("Pro");
    case CopilotPlanType::business:
        return QStringLiteral("Business");
    case CopilotPlanType::enterprise:
        return QStringLiteral("Enterprise");
    case CopilotPlanType::unknown:
        break;
    }
    return {};
}

} // namespace quillmere::providers::copilot
