#pragma once

#include "core/WidgetFacts.h"
#include "widgets/contract/WidgetToolSnapshot.h"

#include <QList>

#include <optional>

namespace quillmere::providers::opencode {

class OpenCodeUsageViewModel;
struct OpenCodeGoWindow;

// The Go spend windows, `headline` first and the others from the shortest to the longest;
// nullopt without a window.
std::optional<QList<widgets::WidgetUsageWindow>>
openCodeGoWindows(const QList<OpenCodeGoWindow>& windows,
                  const std::optional<OpenCodeGoWindow>& headline);
// Whether `a` goes before `b`: the headline window first, then the shorter kind.
bool goWindowPrecedes(const OpenCodeGoWindow& a, const OpenCodeGoWindow& b,
                      const std::optional<OpenCodeGoWindow>& headline);

// OpenCode's widget record: only a Go plan lists windows (its own), and it heads with a quota
// only with Go windows of its own or an extra key's. Lives inside the view model it reads.
class OpenCodeWidgetFacts final : public core::WidgetFacts {
public:
    explicit OpenCodeWidgetFacts(const OpenCodeUsageViewModel& openCode)
        : m_openCode(openCode)
    {
    }

    double headlinePercent() const override;
    std::optional<base::Instant> headlineResetAt(base::Instant) const override
    {
        return std::nullopt;
    }
    std::optional<QString> forecastLabel(base::Instant, bool) const override
    {
        return std::nullopt;
    }
    std::optional<QList<widgets::WidgetUsageWindow>> usageWindows(base::Instant now) const override;
    bool hasQuotaHeadline() const override;

private:
    const OpenCodeUsageViewModel& m_openCode; // the owner
};

} // namespace quillmere::providers::opencode
