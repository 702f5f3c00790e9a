#include "ui/popover/TokenDetailCard.h"

#include "providers/codex/NumberFormats.h"
#include "ui/kit/CardStyle.h"
#include "ui/kit/TextLabel.h"
#include "ui/popover/ModelNames.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quillmere::ui::popover {
namespace {

using providers::codex::formatCompactDollars;
using providers::codex::formatTokenCount;

const QColor kGreen(52, 199, 89);
const QColor kOrange(255, 149, 0);

using kit::textLabel;

QFont smallFont(QFont::Weight weight)
{
    QFont font = kit::caption2Font(weight);
    font.setPixelSize(9);
    return font;
}

int wholePercent(qint64 count, qint64 total)
{
    if (total < 1) {
        return 0;
    }
    return static_cast<int>(static_cast<double>(count) / static_cast<double>(total) * 100.0);
}

QString displayName(const QString& model)
{
    return prettyModelName(model).value_or(model);
}

} // namespace

TokenDetailCard::TokenDetailCard(TokenDetail detail, QWidget* headerAccessory, QWidget* parent)
    : kit::CardPanel(QString(), parent)
{
    setObjectName(QStringLiteral("tokenUsage"));
    auto* header = new QHBoxLayout();
    header->setSpacing(5);
    header->addWidget(textLabel(QStringLiteral("Token Usage"), kit::caption2Font(QFont::Medium),
                                palette().color(QPalette::WindowText), this));
    header->addStretch(1);
    if (headerAccessory) {
        headerAccessory->setParent(this);
        header->addWidget(headerAccessory);
    }
    contentLayout()->addLayout(header);
    addTable(detail);
    addShares(detail);
}

void TokenDetailCard::addTable(const TokenDetail& detail)
{
    auto* table = new QWidget(this);
    table->setObjectName(QStringLiteral("tokenTable"));
    auto* grid = new QGridLayout(table);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(3);
    const QPalette& pal = palette();
    QStringList titles = {QString(), QStringLiteral("Input"), QStringLiteral("Output"),
                          detail.thirdColumnTitle};
    if (detail.showsCost) {
        titles.append(QStringLiteral("Cost"));
    }
    for (int column = 0; column < titles.size(); ++column) {
        grid->addWidget(
            textLabel(titles[column], smallFont(QFont::Medium), kit::tertiaryText(pal), table), 0,
            column, Qt::AlignRight);
    }
    int line = 1;
    const auto addRow = [&](const QString& name, const widgets::WidgetTokenPeriod& period) {
        const QColor primary = pal.color(QPalette::WindowText);
        grid->addWidget(textLabel(name, kit::captionFont(), kit::tertiaryText(pal), table), line, 0,
                        Qt::AlignLeft);
        grid->addWidget(
            textLabel(formatTokenCount(period.input), kit::captionFont(), primary, table), line, 1,
            Qt::AlignRight);
        grid->addWidget(
            textLabel(formatTokenCount(period.output), kit::captionFont(), primary, table), line, 2,
            Qt::AlignRight);
        // An empty third column recedes, so the figures that matter stand out.
        QColor third = primary;
        if (period.cache < 1) {
            third.setAlphaF(0.25f);
        }
        grid->addWidget(textLabel(formatTokenCount(period.cache), kit::captionFont(), third, table),
                        line, 3, Qt::AlignRight);
        if (detail.showsCost) {
            grid->addWidget(
                textLabel(formatCompactDollars(period.cost), kit::captionFont(), primary, table),
                line, 4, Qt::AlignRight);
        }
        ++line;
    };
    addRow(QStringLiteral("Today"), detail.today);
    if (detail.last7) {
        addRow(QStringLiteral("Last 7 Days"), *detail.last7);
    }
    addRow(QStringLiteral("This Month"), detail.month);
    if (detail.last30) {
        addRow(QStringLiteral("Last 30 Days"), *detail.last30);
    }
    contentLayout()->addWidget(table);
}

void TokenDetailCard::addShares(const TokenDetail& detail)
{
    const QPalette& pal = palette();
    const bool hasRows = !breakdownRows(detail.modelBreakdown).isEmpty();
    const std::optional<QString> modelName =
        detail.model ? prettyModelName(*detail.model) : std::nullopt;
    if (!hasRows && modelName) {
        auto* row = new QHBoxLayout();
        row->addWidget(
            textLabel(QStringLiteral("Model"), kit::captionFont(), kit::tertiaryText(pal), this));
        row->addStretch(1);
        QLabel* name =
            textLabel(*modelName, kit::captionFont(), pal.color(QPalette::WindowText), this);
        name->setObjectName(QStringLiteral("modelName"));
        row->addWidget(name);
        contentLayout()->addLayout(row);
    }
    if (!hasRows && !detail.cacheHits) {
        return;
    }
    if (detail.cacheHits) {
        QStringList legend;
        if (hasRows) {
            legend.append(QStringLiteral("share this month"));
        }
        legend.append(QStringLiteral("<span style=\"color:%1\">↻</span> %2")
                          .arg(kGreen.name(), cacheLabel(*detail.cacheHits)));
        QLabel* line = textLabel(legend.join(QStringLiteral("&nbsp;&nbsp;&nbsp;")),
                                 smallFont(QFont::Medium), kit::tertiaryText(pal), this);
        line->setObjectName(QStringLiteral("cacheLegend"));
        line->setToolTip(cacheHelp(*detail.cacheHits));
        contentLayout()->addWidget(line);
    }
    // The badges wrap as words do: one rich-text line per card.
    QStringList parts;
    for (const Badge& badge : badges(detail)) {
        QString part = displayName(badge.model).toHtmlEscaped();
        if (badge.share) {
            part += QStringLiteral(" <b>%1</b>").arg(*badge.share);
        }
        if (badge.cache) {
            part += QStringLiteral(" <b style=\"color:%1\">↻%2%</b>")
                        .arg((badge.low ? kOrange : kGreen).name())
                        .arg(*badge.cache);
        }
        parts.append(part);
    }
    QLabel* flow = textLabel(parts.join(QStringLiteral(" &nbsp;·&nbsp; ")),
                             smallFont(QFont::Normal), kit::secondaryText(pal), this);
    flow->setObjectName(QStringLiteral("modelBadges"));
    flow->setWordWrap(true);
    QStringList help;
    if (const QStringList under = underOnePercent(detail.modelBreakdown); !under.isEmpty()) {
        help.append(QStringLiteral("Under 1%: ") + under.join(QStringLiteral(", ")));
    }
    if (detail.cacheHits) {
        help.append(cacheHelp(*detail.cacheHits));
    }
    flow->setToolTip(help.join(QLatin1Char('\n')));
    contentLayout()->addWidget(flow);
    if (detail.cacheHits) {
        const std::optional<QString> warning = insights::CacheHitRate::explanation(
            detail.cacheHits->rates, detail.cacheHits->usual,
            [](const QString& model) { return prettyModelName(model); });
        if (warning) {
            QLabel* label = textLabel(QStringLiteral("⚠ ") + *warning, smallFont(QFont::Normal),
                                      kit::secondaryText(pal), this);
            label->setObjectName(QStringLiteral("cacheWarning"));
            label->setWordWrap(true);
            contentLayout()->addWidget(label);
        }
    }
}

QList<std::pair<QString, qint64>>
TokenDetailCard::breakdownRows(const QMap<QString, qint64>& breakdown)
{
    QList<std::pair<QString, qint64>> rows;
    for (auto it = breakdown.cbegin(); it != breakdown.cend(); ++it) {
        if (prettyModelName(it.key())) {
            rows.append({it.key(), it.value()});
        }
    }
    std::stable_sort(rows.begin(), rows.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    return rows;
}

QStringList TokenDetailCard::underOnePercent(const QMap<QString, qint64>& breakdown)
{
    const QList<std::pair<QString, qint64>> rows = breakdownRows(breakdown);
    qint64 total = 0;
    for (const auto& row : rows) {
        total += row.second;
    }
    QStringList names;
    for (const auto& row : rows) {
        if (wholePercent(row.second, total) == 0) {
            names.append(displayName(row.first));
        }
    }
    return names;
}

QList<TokenDetailCard::Badge> TokenDetailCard::badges(const TokenDetail& detail)
{
    const QList<std::pair<QString, qint64>> rows = breakdownRows(detail.modelBreakdown);
    qint64 total = 0;
    for (const auto& row : rows) {
        total += row.second;
    }
    const QList<insights::CacheHitRate::ModelRate> rates =
        detail.cacheHits ? detail.cacheHits->rates : QList<insights::CacheHitRate::ModelRate>();
    const auto rateOf = [&rates](const QString& model) -> const insights::CacheHitRate::ModelRate* {
        const auto found = std::find_if(rates.begin(), rates.end(),
                                        [&model](const auto& rate) { return rate.model == model; });
        return found == rates.end() ? nullptr : &*found;
    };
    QList<Badge> result;
    for (const auto& row : rows) {
        const int percent = wholePercent(row.second, total);
        if (percent <= 0) {
            continue;
        }
        Badge badge;
        badge.model = row.first;
        badge.share = QString::number(percent) + QLatin1Char('%');
        if (const insights::CacheHitRate::ModelRate* rate = rateOf(row.first)) {
            badge.cache = static_cast<int>(std::floor(rate->rate * 100.0));
            badge.low = rate->low;
        }
        result.append(badge);
    }
    for (const insights::CacheHitRate::ModelRate& rate : rates) {
        const bool shown = std::any_of(result.begin(), result.end(), [&rate](const Badge& badge) {
            return badge.model == rate.model;
        });
        if (shown) {
            continue;
        }
        Badge badge;
        badge.model = rate.model;
        if (!rows.isEmpty()) {
            badge.share = QStringLiteral("<1%");
        }
        badge.cache = static_cast<int>(std::floor(rate.rate * 100.0));
        badge.low = rate.low;
        result.append(badge);
    }
    return result;
}

QString TokenDetailCard::cacheLabel(const insights::CacheHitRate::Summary& summary)
{
    if (summary.period == u"Today") {
        return QStringLiteral("cache hits today");
    }
    QString period = summary.period;
    return QStringLiteral("cache hits ") + period.remove(QStringLiteral("Last ")).toLower();
}

QString TokenDetailCard::cacheHelp(const insights::CacheHitRate::Summary& summary)
{
    QString text = QStringLiteral("Cache hits: share of input read from the prompt cache, ") +
                   summary.period.toLower() + QLatin1Char('.');
    if (summary.usual) {
        text += QStringLiteral(" Your usual rate over the last 30 days: ") +
                insights::CacheHitRate::percentText(*summary.usual) + QLatin1Char('.');
    }
    return text;
}

} // namespace quillmere::ui::popover
