#include "providers/hermes/HermesUsage.h"

#include "base/Paths.h"
#include "base/Saturating.h"

#include <QStringList>

#include <algorithm>

namespace quillmere::providers::hermes {

namespace {

// Set once before the reader's first pass, read by it afterwards.
HermesUsage::Pricing& pricingSlot()
{
    static HermesUsage::Pricing pricing;
    return pricing;
}

QString trimmedBlanksAndTabs(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && (text[start] == u' ' || text[start] == u'\t')) {
        ++start;
    }
    while (end > start && (text[end - 1] == u' ' || text[end - 1] == u'\t')) {
        --end;
    }
    return text.mid(start, end - start);
}

bool startsWithFamily(const QString& name, std::initializer_list<const char*> families)
{
    for (const char* family : families) {
        if (name.startsWith(QLatin1StringView(family) + QLatin1Char('-'))) {
            return true;
        }
    }
    return false;
}

constexpr double kPerMillion = 1'000'000.0;

} // namespace

QString hermesHome(const QProcessEnvironment& environment)
{
    const QString configured =
        trimmedBlanksAndTabs(environment.value(QStringLiteral("HERMES_HOME")));
    if (configured.isEmpty()) {
        return base::paths::home() + QStringLiteral("/.hermes");
    }
    if (configured.startsWith(QLatin1Char('~'))) {
        return base::paths::home() + configured.mid(1);
    }
    return configured;
}

namespace HermesUsage {

QString normalizedModel(const QString& model)
{
    const QString lowered = trimmedBlanksAndTabs(model).toLower();
    const QStringList pieces = lowered.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return pieces.isEmpty() ? lowered : pieces.back();
}

std::optional<Bucket> bucket(const QString& name)
{
    if (name.contains(QLatin1StringView("claude")) ||
        startsWithFamily(name, {"opus", "sonnet", "haiku", "fable"})) {
        return Bucket::claude;
    }
    if (name.startsWith(QLatin1StringView("gpt-")) || name.contains(QLatin1StringView("codex"))) {
        return Bucket::codex;
    }
    for (const char* family : {"o1", "o3", "o4"}) {
        if (name == QLatin1StringView(family) || startsWithFamily(name, {family})) {
            return Bucket::codex;
        }
    }
    return std::nullopt;
}

void setPricing(Pricing pricing)
{
    pricingSlot() = std::move(pricing);
}

Month Month::fromRows(const QList<Row>& rows)
{
    const Pricing& pricing = pricingSlot();
    using base::saturatingAdd;
    // Counts from another program's store may be absurd: sums hold at the 64-bit limit.
    const auto add = [](Totals& totals, qint64 input, qint64 output, qint64 cache, qint64 total) {
        totals.input = saturatingAdd(totals.input, input);
        totals.output = saturatingAdd(totals.output, output);
        totals.cache = saturatingAdd(totals.cache, cache);
        totals.tokens = saturatingAdd(totals.tokens, total);
    };
    Month month;
    for (const Row& row : rows) {
        const qint64 cacheBoth = saturatingAdd(row.cacheRead, row.cacheWrite);
        const qint64 total = saturatingAdd(saturatingAdd(row.input, row.output), cacheBoth);
        if (total <= 0) {
            continue;
        }
        if (trimmedBlanksAndTabs(row.billingProvider).toLower() == QLatin1StringView("nous")) {
            add(month.nous, row.input, row.output, cacheBoth, total);
            continue;
        }
        const QString model = normalizedModel(row.model);
        const std::optional<Bucket> kind = bucket(model);
        if (kind == Bucket::claude) {
            const ModelRates price = pricing.claude ? pricing.claude(model) : ModelRates{};
            add(month.claude, row.input, row.output, cacheBoth, total);
            month.claude.cost += (static_cast<double>(row.input) * price.inputPerMillion +
                                  static_cast<double>(row.cacheRead) * price.cachedReadPerMillion +
                                  static_cast<double>(row.cacheWrite) * price.cacheWritePerMillion +
                                  static_cast<double>(row.output) * price.outputPerMillion) /
                                 kPerMillion;
        } else if (kind == Bucket::codex) {
            const ModelRates price = pricing.codex ? pricing.codex(model) : ModelRates{};
            add(month.codex, saturatingAdd(row.input, cacheBoth), row.output, row.cacheRead, total);
            const double uncached = static_cast<double>(std::max<qint64>(row.input, 0));
            month.codex.cost += (uncached * price.inputPerMillion +
                                 static_cast<double>(row.cacheRead) * price.cachedReadPerMillion +
                                 static_cast<double>(row.cacheWrite) * price.cacheWritePerMillion +
                                 static_cast<double>(row.output) * price.outputPerMillion) /
                                kPerMillion;
        }
    }
    return month;
}

} // namespace HermesUsage

} // namespace quillmere::providers::hermes
