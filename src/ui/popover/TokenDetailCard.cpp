#include "ui/popover/TokenDetailCard.h"

#include "core/ModelNames.h"
#include "providers/codex/NumberFormats.h"
#include "system/Symbols.h"
#include "ui/kit/CardStyle.h"
#include "ui/kit/ElidedLabel.h"
#include "ui/kit/ModelShareFlow.h"
#include "ui/kit/Spring.h"
#include "ui/kit/TextLabel.h"
#include "ui/popover/ModelShareBadge.h"

#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QSizePolicy>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>

namespace quillmere::ui::popover {
namespace {

using providers::codex::formatCompactDollars;
using providers::codex::formatTokenCount;

const QColor kTokenCardOrange(255, 149, 0);

constexpr int kLabelColumnWidth = 74;
constexpr int kCostColumnWidth = 52;
constexpr int kColumnGap = 6;
constexpr double kFadeFrom = 0.3;

// A figure of the period table, whole: its digits in cells, so each column lines up down the
// periods.
QLabel* tokenFigure(const QString& text, const QColor& color, QWidget* parent)
{
    QLabel* label = kit::tabularTextLabel(text, kit::captionFont(), color, parent);
    label->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
    return label;
}

// The card's small print: the column titles, the legend, the footnote and the warning.
QFont tokenSmallFont(QFont::Weight weight)
{
    return kit::pointFont(9, weight);
}

int wholePercent(qint64 count, qint64 total)
{
    if (total < 1) {
        return 0;
    }
    return static_cast<int>(static_cast<double>(count) / static_cast<double>(total) * 100.0);
}

// floor(value × scale) as a whole number; a rate from a damaged cache (NaN, infinite, huge)
// must not become an undefined conversion, so it lands on 0 or the integer range's end.
qint64 wholeScaled(double value, double scale)
{
    const double scaled = std::floor(value * scale);
    if (std::isnan(scaled)) {
        return 0;
    }
    constexpr double kLimit = std::numeric_limits<int>::max();
    return static_cast<qint64>(std::clamp(scaled, -kLimit, kLimit));
}

QString tokenDisplayName(const QString& model)
{
    return core::prettyModelName(model).value_or(model);
}

qint64 rowTotal(const QList<std::pair<QString, qint64>>& rows)
{
    qint64 total = 0;
    for (const auto& row : rows) {
        total += row.second;
    }
    return total;
}

// A hair line across the card.
QWidget* tokenDivider(QWidget* parent)
{
    auto* line = new QWidget(parent);
    line->setObjectName(QStringLiteral("tokenDivider"));
    line->setFixedHeight(1);
    QPalette pal = parent->palette();
    QColor color = pal.color(QPalette::WindowText);
    color.setAlphaF(0.12f);
    pal.setColor(QPalette::Window, color);
    line->setPalette(pal);
    line->setAutoFillBackground(true);
    return line;
}

} // namespace

TokenDetailCard::TokenDetailCard(TokenDetail detail, QWidget* headerAccessory, QWidget* parent)
    : kit::CardPanel(QString(), parent)
    , m_signature(signatureOf(detail))
{
    setObjectName(QStringLiteral("tokenUsage"));
    contentLayout()->setSpacing(6);
    addHeader(headerAccessory);
    addTable(detail);
    if (detail.footnote) {
        QLabel* note = kit::textLabel(*detail.footnote, tokenSmallFont(QFont::Normal),
                                      kit::secondaryText(palette()), this);
        note->setObjectName(QStringLiteral("tokenFootnote"));
        note->setWordWrap(true);
        contentLayout()->addWidget(note);
    }
    const bool hasRows = !breakdownRows(detail.modelBreakdown).isEmpty();
    const std::optional<QString> modelName =
        detail.model ? core::prettyModelName(*detail.model) : std::nullopt;
    if (hasRows || modelName || detail.cacheHits) {
        contentLayout()->addWidget(tokenDivider(this));
    }
    if (!hasRows && modelName) {
        const QPalette& pal = palette();
        auto* row = new QHBoxLayout();
        row->addWidget(kit::textLabel(QStringLiteral("Model"), kit::captionFont(),
                                      kit::tertiaryText(pal), this));
        row->addStretch(1);
        QLabel* name = kit::tabularTextLabel(*modelName, kit::captionFont(),
                                             pal.color(QPalette::WindowText), this);
        name->setObjectName(QStringLiteral("modelName"));
        row->addWidget(name);
        contentLayout()->addLayout(row);
    }
    if (hasRows || detail.cacheHits) {
        addShares(detail);
    }
    addWarning(detail);
}

void TokenDetailCard::fadeFrom(std::optional<ContentSignature>& lastShown)
{
    const bool changed = lastShown && *lastShown != m_signature;
    lastShown = m_signature;
    if (!changed) {
        return;
    }
    m_fading = true;
    auto* effect = new QGraphicsOpacityEffect(this);
    effect->setOpacity(kFadeFrom);
    setGraphicsEffect(effect);
    auto* fade = new kit::SpringAnimation(kit::Spring{0.32, 1.0}, this);
    fade->setStartValue(kFadeFrom);
    fade->setEndValue(1.0);
    QPointer<QGraphicsOpacityEffect> guard(effect);
    connect(fade, &QVariantAnimation::valueChanged, this, [guard](const QVariant& value) {
        if (guard) {
            guard->setOpacity(value.toDouble());
        }
    });
    connect(fade, &QVariantAnimation::finished, this, [this] {
        // A finished fade leaves no effect behind: it would redraw the card through a buffer.
        setGraphicsEffect(nullptr);
        m_fading = false;
    });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void TokenDetailCard::addHeader(QWidget* headerAccessory)
{
    auto* header = new QHBoxLayout();
    header->setSpacing(5);
    const QColor primary = palette().color(QPalette::WindowText);
    header->addWidget(
        new system::SymbolView(QStringLiteral("number"), 10, system::SymbolTint::Primary, this));
    header->addWidget(kit::textLabel(QStringLiteral("Token Usage"),
                                     kit::caption2Font(QFont::Medium), primary, this));
    header->addStretch(1);
    if (headerAccessory) {
        headerAccessory->setParent(this);
        header->addWidget(headerAccessory);
    }
    contentLayout()->addLayout(header);
}

void TokenDetailCard::addTable(const TokenDetail& detail)
{
    auto* table = new QWidget(this);
    table->setObjectName(QStringLiteral("tokenTable"));
    auto* grid = new QGridLayout(table);
    grid->setContentsMargins(0, 0, 0, 0);
    // The columns share the width equally, which leaves room between the figures at the width
    // the card was drawn for; desktop fonts run wider, so the gap is kept outright.
    grid->setHorizontalSpacing(kColumnGap);
    grid->setVerticalSpacing(3);
    // The label and cost columns keep their widths; the three counts share the rest.
    grid->setColumnMinimumWidth(0, kLabelColumnWidth);
    for (int column = 1; column <= 3; ++column) {
        grid->setColumnStretch(column, 1);
    }
    if (detail.showsCost) {
        grid->setColumnMinimumWidth(4, kCostColumnWidth);
    }
    QStringList titles = {QString(), QStringLiteral("Input"), QStringLiteral("Output"),
                          detail.thirdColumnTitle};
    if (detail.showsCost) {
        titles.append(QStringLiteral("Cost"));
    }
    for (int column = 0; column < titles.size(); ++column) {
        grid->addWidget(kit::textLabel(titles[column], tokenSmallFont(QFont::Medium),
                                       kit::tertiaryText(palette()), table),
                        0, column, Qt::AlignRight);
    }
    int line = 1;
    addRow(*grid, line++, QStringLiteral("Today"), detail.today, detail.showsCost);
    if (detail.last7) {
        addRow(*grid, line++, QStringLiteral("Last 7 Days"), *detail.last7, detail.showsCost);
    }
    addRow(*grid, line++, QStringLiteral("This Month"), detail.month, detail.showsCost);
    if (detail.last30) {
        addRow(*grid, line++, QStringLiteral("Last 30 Days"), *detail.last30, detail.showsCost);
    }
    contentLayout()->addWidget(table);
}

void TokenDetailCard::addRow(QGridLayout& grid, int line, const QString& name,
                             const TokenPeriod& period, bool showsCost)
{
    QWidget* table = grid.parentWidget();
    const QPalette& pal = palette();
    const QColor primary = pal.color(QPalette::WindowText);
    // The label keeps to its column: in a narrow card it shrinks to 80 % before it is cut.
    kit::ElidedLabel* label =
        kit::elidedTextLabel(name, kit::captionFont(), kit::tertiaryText(pal), table);
    label->setObjectName(QStringLiteral("periodLabel"));
    label->setFixedWidth(kLabelColumnWidth);
    label->setMinimumScale(0.8);
    grid.addWidget(label, line, 0, Qt::AlignLeft);
    grid.addWidget(tokenFigure(formatTokenCount(period.input), primary, table), line, 1,
                   Qt::AlignRight);
    grid.addWidget(tokenFigure(formatTokenCount(period.output), primary, table), line, 2,
                   Qt::AlignRight);
    // An empty third column recedes, so the figures that matter stand out.
    QColor third = primary;
    if (period.cache < 1) {
        third.setAlphaF(0.25f);
    }
    QLabel* thirdLabel = tokenFigure(formatTokenCount(period.cache), third, table);
    thirdLabel->setObjectName(QStringLiteral("thirdValue"));
    grid.addWidget(thirdLabel, line, 3, Qt::AlignRight);
    if (showsCost) {
        grid.addWidget(tokenFigure(formatCompactDollars(period.cost), primary, table), line, 4,
                       Qt::AlignRight);
    }
}

void TokenDetailCard::addShares(const TokenDetail& detail)
{
    const QPalette& pal = palette();
    auto* section = new QWidget(this);
    section->setObjectName(QStringLiteral("shareSection"));
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    if (detail.cacheHits) {
        auto* legend = new QWidget(section);
        legend->setObjectName(QStringLiteral("cacheLegend"));
        legend->setToolTip(cacheHelp(*detail.cacheHits));
        auto* line = new QHBoxLayout(legend);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(10);
        if (!breakdownRows(detail.modelBreakdown).isEmpty()) {
            line->addWidget(kit::textLabel(QStringLiteral("share this month"),
                                           tokenSmallFont(QFont::Medium), kit::tertiaryText(pal),
                                           legend));
        }
        auto* cache = new QHBoxLayout();
        cache->setSpacing(3);
        auto* symbol = new system::SymbolView(QStringLiteral("arrow.triangle.2.circlepath"), 7,
                                              system::SymbolTint::Primary, legend);
        symbol->setColor(ModelShareBadge::cacheColor(false));
        cache->addWidget(symbol);
        QLabel* label = kit::textLabel(cacheLabel(*detail.cacheHits), tokenSmallFont(QFont::Medium),
                                       kit::tertiaryText(pal), legend);
        label->setObjectName(QStringLiteral("cacheLabel"));
        cache->addWidget(label);
        line->addLayout(cache);
        line->addStretch(1);
        column->addWidget(legend);
    }
    auto* badges = new QWidget(section);
    badges->setObjectName(QStringLiteral("modelBadges"));
    auto* flow = new kit::ModelShareFlow(4, 4, badges);
    for (const ModelBadgeItem& item : TokenDetailCard::badges(detail)) {
        auto* badge = new ModelShareBadge(tokenDisplayName(item.model), item.share, item.cache,
                                          item.low, badges);
        badge->setObjectName(item.model);
        badge->setToolTip(badgeToolTip(detail, item));
        flow->addWidget(badge);
    }
    column->addWidget(badges);
    contentLayout()->addWidget(section);
}

void TokenDetailCard::addWarning(const TokenDetail& detail)
{
    if (!detail.cacheHits) {
        return;
    }
    const std::optional<QString> warning = providers::CacheHitRate::explanation(
        detail.cacheHits->rates, detail.cacheHits->usual,
        [](const QString& model) { return core::prettyModelName(model); });
    if (!warning) {
        return;
    }
    auto* row = new QHBoxLayout();
    row->setSpacing(4);
    auto* symbol = new system::SymbolView(QStringLiteral("exclamationmark.triangle.fill"), 9,
                                          system::SymbolTint::Primary, this);
    symbol->setColor(kTokenCardOrange);
    row->addWidget(symbol, 0, Qt::AlignTop);
    QLabel* label = kit::textLabel(*warning, tokenSmallFont(QFont::Normal),
                                   kit::secondaryText(palette()), this);
    label->setObjectName(QStringLiteral("cacheWarning"));
    label->setWordWrap(true);
    row->addWidget(label, 1);
    contentLayout()->addLayout(row);
}

QList<std::pair<QString, qint64>>
TokenDetailCard::breakdownRows(const QMap<QString, qint64>& breakdown)
{
    QList<std::pair<QString, qint64>> rows;
    for (auto it = breakdown.cbegin(); it != breakdown.cend(); ++it) {
        if (core::prettyModelName(it.key())) {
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
    const qint64 total = rowTotal(rows);
    QStringList names;
    for (const auto& row : rows) {
        if (wholePercent(row.second, total) == 0) {
            names.append(tokenDisplayName(row.first));
        }
    }
    return names;
}

QList<TokenDetailCard::ModelBadgeItem> TokenDetailCard::badges(const TokenDetail& detail)
{
    const QList<std::pair<QString, qint64>> rows = breakdownRows(detail.modelBreakdown);
    const qint64 total = rowTotal(rows);
    const QList<providers::CacheHitRate::ModelRate> rates =
        detail.cacheHits ? detail.cacheHits->rates : QList<providers::CacheHitRate::ModelRate>();
    const auto rateOf =
        [&rates](const QString& model) -> const providers::CacheHitRate::ModelRate* {
        const auto found = std::find_if(rates.begin(), rates.end(),
                                        [&model](const auto& rate) { return rate.model == model; });
        return found == rates.end() ? nullptr : &*found;
    };
    QList<ModelBadgeItem> result;
    for (const auto& row : rows) {
        const int percent = wholePercent(row.second, total);
        if (percent <= 0) {
            continue;
        }
        ModelBadgeItem item;
        item.model = row.first;
        item.share = QString::number(percent) + QLatin1Char('%');
        if (const providers::CacheHitRate::ModelRate* rate = rateOf(row.first)) {
            item.cache = static_cast<int>(wholeScaled(rate->rate, 100.0));
            item.low = rate->low;
        }
        result.append(item);
    }
    for (const providers::CacheHitRate::ModelRate& rate : rates) {
        const bool shown =
            std::any_of(result.begin(), result.end(),
                        [&rate](const ModelBadgeItem& item) { return item.model == rate.model; });
        if (shown) {
            continue;
        }
        ModelBadgeItem item;
        item.model = rate.model;
        if (!rows.isEmpty()) {
            item.share = QStringLiteral("<1%");
        }
        item.cache = static_cast<int>(wholeScaled(rate.rate, 100.0));
        item.low = rate.low;
        result.append(item);
    }
    return result;
}

QString TokenDetailCard::badgeToolTip(const TokenDetail& detail, const ModelBadgeItem& item)
{
    QStringList lines;
    if (const QStringList under = underOnePercent(detail.modelBreakdown); !under.isEmpty()) {
        lines.append(QStringLiteral("Under 1%: ") + under.join(QStringLiteral(", ")));
    }
    if (item.cache && detail.cacheHits) {
        lines.append(cacheHelp(*detail.cacheHits));
    }
    return lines.join(QLatin1Char('\n'));
}

QString TokenDetailCard::cacheLabel(const providers::CacheHitRate::Summary& summary)
{
    if (summary.period == u"Today") {
        return QStringLiteral("cache hits today");
    }
    QString period = summary.period;
    return QStringLiteral("cache hits ") + period.remove(QStringLiteral("Last ")).toLower();
}

QString TokenDetailCard::cacheHelp(const providers::CacheHitRate::Summary& summary)
{
    QString text = QStringLiteral("Cache hits: share of input read from the prompt cache, ") +
                   summary.period.toLower() + QLatin1Char('.');
    if (summary.usual) {
        text += QStringLiteral(" Your usual rate over the last 30 days: ") +
                providers::CacheHitRate::percentText(*summary.usual) + QLatin1Char('.');
    }
    return text;
}

TokenDetailCard::ContentSignature TokenDetailCard::signatureOf(const TokenDetail& detail)
{
    ContentSignature signature;
    for (const auto& row : breakdownRows(detail.modelBreakdown)) {
        signature.rows.append(row.first);
        signature.counts.append(row.second);
    }
    signature.rows.append(detail.footnote.value_or(QString()));
    if (detail.cacheHits) {
        for (const providers::CacheHitRate::ModelRate& rate : detail.cacheHits->rates) {
            signature.rows.append(rate.model);
            signature.counts.append(wholeScaled(rate.rate, 1000.0));
        }
    }
    const auto addPeriod = [&signature](const TokenPeriod& period) {
        signature.numbers.append({static_cast<double>(period.input),
                                  static_cast<double>(period.output),
                                  static_cast<double>(period.cache), period.cost});
    };
    addPeriod(detail.today);
    addPeriod(detail.month);
    addPeriod(detail.last7.value_or(TokenPeriod{}));
    addPeriod(detail.last30.value_or(TokenPeriod{}));
    return signature;
}

} // namespace quillmere::ui::popover
