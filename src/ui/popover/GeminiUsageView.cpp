/*
 * Draws the popover's Gemini pane and rebuilds it in full on each change signal of the view model.
 * The functions under "Decisions" turn quotas and session data into text, colours, card ids and
 * card contents, and those under "Drawing" make widgets from them. `rebuild` shows either a stack
 * of cards or an empty state and then adds the refresh footer. For the stack, `cardIDs` settles
 * which cards appear and in what order, and `addCards` pairs each id with the method that draws
 * it. Token and cost figures pass through `shownSessionData`, which takes the user's excluded
 * models into account.
 */
#include "ui/popover/GeminiUsageView.h"

#include "base/FixedDecimals.h"
#include "base/NumberTexts.h"
#include "base/Preferences.h"
#include "providers/common/CacheHitRate.h"
#include "providers/common/ProviderWindowPace.h"
#include "providers/gemini/GeminiUsageViewModel.h"
#include "services/ModelVisibilityPreferences.h"
#include "ui/kit/CardPanel.h"
#include "ui/kit/CardStyle.h"
#include "ui/kit/ElidedLabel.h"
#include "ui/kit/ShareBar.h"
#include "ui/kit/SymbolHeader.h"
#include "ui/kit/TextLabel.h"
#include "ui/popover/TokenDetailCard.h"
#include "ui/popover/ToolCardParts.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quillmere::ui {
namespace {

using providers::GeminiModelQuota;
using providers::shortModelName;
using providers::gemini::GeminiSessionData;
using providers::gemini::GeminiUsageViewModel;

// Green, yellow, orange and red mark the rising bands in `quotaColor`. Green is also the pane's
// accent, and red colours the error message of the idle state.
const QColor kGeminiGreen(52, 199, 89);
const QColor kGeminiYellow(255, 204, 0);
const QColor kGeminiOrange(255, 149, 0);
const QColor kGeminiRed(255, 59, 48);

// Used by `cardIDs` for the history ids and by `addCards` for the cards themselves, so the two
// lists match as long as both call it.
popover::UsageHistoryCards geminiHistoryCards(const GeminiUsageViewModel& model)
{
    return {model.sessionHistory(), model.dailyUsageHistory(), model.clock(), model.preferences(),
            kGeminiGreen};
}
// The tier badge in `modelUsageCard` writes the same red, green and blue values into its style
// sheet for the tinted background; change them together.
const QColor kGeminiBlue(0, 122, 255);

// The pane's fixed sizes, in points as the rest of the popover draws them.
QFont geminiFont(double points, QFont::Weight weight = QFont::Normal, bool monospace = false)
{
    QFont font = kit::pointFont(points, weight);
    if (monospace) {
        // The style hint guides Qt's font matching when no family called "monospace" is installed,
        // so a fixed-width face is still preferred.
        font.setStyleHint(QFont::Monospace);
        font.setFamily(QStringLiteral("monospace"));
    }
    return font;
}

// Word wrap is on because the empty state passes whole sentences and error texts through here,
// which would otherwise widen the pane.
QLabel* geminiCentredText(const QString& text, const QFont& font, const QColor& color,
                          QWidget* parent)
{
    QLabel* label = kit::textLabel(text, font, color, parent);
    label->setAlignment(Qt::AlignHCenter);
    label->setWordWrap(true);
    return label;
}

// Thought tokens are counted as output: 200 output and 50 thought tokens show as 250. Cached
// tokens go third, which is the column `tokenDetail` titles "Cache".
popover::TokenPeriod geminiPeriod(const providers::gemini::GeminiTokenUsage& tokens, double cost)
{
    return {tokens.input, tokens.output + tokens.thoughts, tokens.cached, cost};
}

} // namespace

GeminiUsageView::GeminiUsageView(GeminiUsageViewModel& model, base::Preferences& preferences,
                                 popover::CardStackPlace place, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_preferences(preferences)
    , m_place(std::move(place))
{
    // `rebuild` works through `m_layout`, so the column has to be created before the first call.
    m_layout = popover::toolCardColumn(this);
    connect(&m_model, &GeminiUsageViewModel::changed, this, &GeminiUsageView::rebuild);
    rebuild();
}

// ---- Decisions --------------------------------------------------------------------------------

QString GeminiUsageView::quotaPercentText(double percent)
{
    // Only an exact zero reads "0%". A trace of use such as 0.05 falls through to "<0.1%", so the
    // two cases stay distinct.
    if (percent == 0.0) {
        return QStringLiteral("0%");
    }
    if (percent < 0.1) {
        return QStringLiteral("<0.1%");
    }
    if (percent < 1.0) {
        return base::fixedDecimals(percent, 1) + u'%';
    }
    // Shares never pass 100; a figure beyond 64 bits is shown as it comes.
    if (!(percent < 9.2e18)) {
        // The bound lies just under the largest `qint64`, about 9.22e18, past which the cast below
        // would be undefined. The negated test sends NaN here too. With three significant digits,
        // 1e19 prints as "1e+19%".
        return QString::number(percent, 'g', 3) + u'%';
    }
    // The cast cuts the fraction instead of rounding it: 99.9 reads "99%", so "100%" appears only
    // once the figure gets there.
    return QString::number(static_cast<qint64>(percent)) + u'%';
}

// Each bound belongs to the band above it: 49.9 is green, 50 yellow, 75 orange and 90 red. Callers
// pass the used share even when the pane displays what is left, so a nearly spent quota is red in
// both modes.
QColor GeminiUsageView::quotaColor(double usedPercent)
{
    if (usedPercent < 50.0) {
        return kGeminiGreen;
    }
    if (usedPercent < 75.0) {
        return kGeminiYellow;
    }
    return usedPercent < 90.0 ? kGeminiOrange : kGeminiRed;
}

QString GeminiUsageView::sessionCountText(qint64 sessions)
{
    // Only exactly 1 takes the singular; 0 gives "0 sessions".
    return QString::number(sessions) +
           (sessions == 1 ? QStringLiteral(" session") : QStringLiteral(" sessions"));
}

QStringList GeminiUsageView::cardIDs(const GeminiUsageViewModel& model)
{
    // With no quota rows the list is the histories, "today" and "tokenUsage". One row adds
    // "modelQuota" in front, and from two rows on "modelUsage" is added as well.
    const QList<GeminiModelQuota>& rows = model.quotaState().modelQuotas;
    QStringList ids;
    if (!rows.isEmpty()) {
        ids.append(QStringLiteral("modelQuota"));
    }
    ids += geminiHistoryCards(model).ids();
    ids.append(QStringLiteral("today"));
    if (rows.size() > 1) {
        ids.append(QStringLiteral("modelUsage"));
    }
    // `addCards` treats any id it does not recognise as this one, so a new id needs a branch
    // there.
    ids.append(QStringLiteral("tokenUsage"));
    return ids;
}

kit::UsageCardContent GeminiUsageView::quotaCardContent(const GeminiUsageViewModel& model,
                                                        bool showForecast)
{
    const base::Instant now = model.now();
    // Requires at least one quota, because the result is dereferenced without a test; `quotaCard`
    // checks for an empty list before it calls this.
    const GeminiModelQuota top = *providers::mostConstrainedQuota(model.quotaState().modelQuotas);
    kit::UsageCardContent content;
    content.title = QStringLiteral("Model Quota (") + shortModelName(top) + u')';
    content.icon = QStringLiteral("chart.bar");
    content.accentColor = kGeminiGreen;
    content.usedPercent = top.usedPercent;
    content.resetText = top.resetText(now);
    const QString delta = model.paceDeltaText();
    // An empty delta leaves both the text and its colour unset, so no colour is set without a text
    // to go with it.
    if (!delta.isEmpty()) {
        content.rateDeltaText = delta;
        content.rateIndicatorColor = model.paceDeltaColor();
    }
    content.burnRateETA = top.paceText(now);
    // The elapsed share is filled in whenever a pace can be worked out. The `showForecast` flag
    // holds back only the forecast itself.
    if (const std::optional<core::UsagePace> pace = providers::pace(top, now)) {
        content.elapsedPercent = pace->elapsedPercent;
        if (showForecast) {
            content.pace = pace;
        }
    }
    return content;
}

QList<GeminiTodayColumn> GeminiUsageView::todayColumns(const GeminiSessionData& data)
{
    QList<GeminiTodayColumn> columns{
        {widgets::formatTokenCount(data.todayTokens.total), QStringLiteral("Tokens")},
        {widgets::formatCompactDollars(data.todayCost), QStringLiteral("Cost")}};
    // Without a known primary model the card has two columns instead of three; `todayCard` lays
    // out as many as it is given.
    if (data.primaryModel) {
        columns.append({shortModelName(*data.primaryModel), QStringLiteral("Model")});
    }
    return columns;
}

popover::TokenDetail GeminiUsageView::tokenDetail(const GeminiSessionData& data)
{
    popover::TokenDetail detail;
    detail.today = geminiPeriod(data.todayTokens, data.todayCost);
    detail.month = geminiPeriod(data.monthTokens, data.monthCost);
    detail.last7 = geminiPeriod(data.last7Tokens, data.last7Cost);
    detail.last30 = geminiPeriod(data.last30Tokens, data.last30Cost);
    detail.model = data.primaryModel;
    detail.modelBreakdown = data.modelBreakdown;
    using providers::CacheHitRate::geminiTokensByModel;
    // Hit rates are built from the per-model tokens of today, the last 7 days and the last 30
    // days. The calendar month has a period above but no hit rate of its own.
    detail.cacheHits = providers::CacheHitRate::summary(geminiTokensByModel(data.todayByModel),
                                                        geminiTokensByModel(data.last7ByModel),
                                                        geminiTokensByModel(data.last30ByModel));
    detail.thirdColumnTitle = QStringLiteral("Cache");
    detail.showsCost = true;
    return detail;
}

// ---- Drawing ----------------------------------------------------------------------------------

bool GeminiUsageView::showForecast() const
{
    // An unset preference counts as on. It is read on each call, so a newly drawn quota card
    // follows the current setting without a new view.
    return m_preferences.boolValue(QStringLiteral("QM.showForecast")).value_or(true);
}

GeminiSessionData GeminiUsageView::shownSessionData() const
{
    // `todayCard` and `tokenCard` both take their figures from here, so tokens and costs agree
    // between them. The exclusions are read from the preferences each time and apply the next time
    // a card is drawn.
    return m_model.sessionData().repriced(
        services::ModelVisibilityPreferences(m_preferences).excludedModels(core::ToolID::Gemini));
}

void GeminiUsageView::rebuild()
{
    // Nothing is carried over between rebuilds: cards or empty state, and the footer, are
    // discarded and made again on each change.
    kit::discardLayoutWidgets(*m_layout);
    if (m_model.hasData()) {
        addCards();
    } else {
        // Without data, a configured model means Gemini CLI is present but idle; otherwise the
        // pane says that it is not installed.
        m_layout->addWidget(emptyState(m_model.isConfigured()));
    }
    m_layout->addWidget(footer());
}

QWidget* GeminiUsageView::emptyState(bool idle)
{
    auto* empty = new QWidget(this);
    empty->setObjectName(idle ? QStringLiteral("idleState") : QStringLiteral("notInstalledState"));
    const QPalette& pal = palette();
    QVBoxLayout* layout = popover::emptyStateColumn(
        empty, idle ? QStringLiteral("moon.zzz") : QStringLiteral("arrow.down.circle"),
        kit::tertiaryText(pal), devicePixelRatioF());
    layout->addWidget(geminiCentredText(
        idle ? QStringLiteral("No active session") : QStringLiteral("Gemini CLI Not Installed"),
        kit::captionFont(QFont::Medium), pal.color(QPalette::WindowText), empty));
    if (idle) {
        layout->addWidget(
            geminiCentredText(QStringLiteral("Start using Gemini CLI to see usage data here."),
                              kit::caption2Font(), kit::tertiaryText(pal), empty));
        // An error is shown only in the idle state; the not-installed state explains itself and
        // leaves `m_model.errorMessage()` unread.
        if (const std::optional<QString>& error = m_model.errorMessage()) {
            QLabel* message = geminiCentredText(*error, kit::caption2Font(), kGeminiRed, empty);
            message->setObjectName(QStringLiteral("errorMessage"));
            layout->addWidget(message);
        }
    } else {
        layout->addWidget(geminiCentredText(
            QStringLiteral("Gemini CLI is not installed on this machine.\nInstall it and sign in, "
                           "then Quillmere\nwill automatically track your usage."),
            kit::caption2Font(), kit::secondaryText(pal), empty));
    }
    // Outside the branches, so both the idle and the not-installed state end with the notice.
    layout->addWidget(retirementNotice(empty));
    return empty;
}

QWidget* GeminiUsageView::retirementNotice(QWidget* parent)
{
    auto* notice = new QWidget(parent);
    notice->setObjectName(QStringLiteral("retirementNotice"));
    auto* layout = new QVBoxLayout(notice);
    layout->setContentsMargins(12, 0, 12, 0);
    layout->setSpacing(4);
    auto* divider = new QFrame(notice);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    // A plain `QFrame` line is drawn in the widget's foreground colour, so this role makes the
    // divider use the palette's `Mid` shade instead of the text colour.
    divider->setForegroundRole(QPalette::Mid);
    layout->addSpacing(6);
    layout->addWidget(divider);
    layout->addSpacing(6);
    const QPalette& pal = palette();
    layout->addWidget(geminiCentredText(
        QStringLiteral("Google retired Gemini CLI for Google AI Pro, Ultra and free accounts on "
                       "June 18, 2026. Only Gemini Code Assist Standard and Enterprise still "
                       "report usage here."),
        kit::caption2Font(), kit::secondaryText(pal), notice));
    layout->addWidget(geminiCentredText(
        QStringLiteral("Coding with Antigravity? Track it on the Antigravity tab."),
        kit::caption2Font(), kit::tertiaryText(pal), notice));
    return notice;
}

void GeminiUsageView::addCards()
{
    // Both cards that receive this switch read and write the same model setting, so turning
    // details on in one applies to the other.
    const core::CardSwitch details =
        popover::modelCardSwitch(&m_model, &GeminiUsageViewModel::showTokenDetails,
                                 &GeminiUsageViewModel::setShowTokenDetails);
    const popover::UsageHistoryCards histories = geminiHistoryCards(m_model);
    QList<core::PopoverCard> cards;
    for (const QString& id : cardIDs(m_model)) {
        // History ids yield a finished card and skip the branches below, which only know the
        // pane's own ids.
        if (const std::optional<core::PopoverCard> history = histories.card(id, this)) {
            cards.append(*history);
            continue;
        }
        core::PopoverCard card;
        card.id = id;
        if (id == u"modelQuota") {
            card.title = QStringLiteral("Model Quota");
            card.icon = QStringLiteral("chart.bar");
            // The drawing method is passed as a member function and not called here, so it reads
            // the model when it runs, which may be after the ids were worked out.
            card.content = popover::viewCardContent(this, &GeminiUsageView::quotaCard);
        } else if (id == u"today") {
            card.title = QStringLiteral("Today");
            card.icon = QStringLiteral("clock");
            card.content = popover::viewCardContent(this, &GeminiUsageView::todayCard);
        } else if (id == u"modelUsage") {
            card.title = QStringLiteral("Model Usage");
            card.icon = QStringLiteral("chart.bar");
            card.content = popover::viewCardContent(this, &GeminiUsageView::modelUsageCard);
            card.detailsSwitch = details;
        } else {
            card.title = QStringLiteral("Token Usage");
            card.icon = QStringLiteral("number");
            card.content = popover::viewCardContent(this, &GeminiUsageView::tokenCard);
            card.detailsSwitch = details;
        }
        cards.append(card);
    }
    m_layout->addWidget(
        new popover::PopoverCardStack(core::ToolID::Gemini, cards, m_preferences, m_place, this));
}

QWidget* GeminiUsageView::quotaCard(QWidget* parent)
{
    // The quotas may have emptied since `cardIDs` listed this card, and `quotaCardContent` would
    // then dereference a missing quota, so the check is made again here.
    if (m_model.quotaState().modelQuotas.isEmpty()) {
        return nullptr;
    }
    auto* panel = new kit::CardPanel(QString(), parent);
    panel->setObjectName(QStringLiteral("modelQuota"));
    panel->contentLayout()->addWidget(
        new kit::UsageCard(quotaCardContent(m_model, showForecast()), m_preferences, panel));
    return panel;
}

QWidget* GeminiUsageView::todayCard(QWidget* parent)
{
    // `symbolHeadedPanel` takes this pointer and sets it to the panel's header row; the session
    // count is then added to that row.
    QHBoxLayout* header = nullptr;
    kit::CardPanel* panel =
        kit::symbolHeadedPanel(QStringLiteral("clock"), kGeminiGreen, QStringLiteral("Today"),
                               QStringLiteral("today"), header, parent);
    const QPalette& pal = panel->palette();
    // The count comes straight from the model's session data, while the columns below use the data
    // adjusted for excluded models.
    QLabel* sessions = kit::textLabel(sessionCountText(m_model.sessionData().todaySessions),
                                      kit::caption2Font(), kit::tertiaryText(pal), panel);
    sessions->setObjectName(QStringLiteral("sessions"));
    header->addWidget(sessions);
    auto* row = new QHBoxLayout();
    row->setSpacing(12);
    // The returned list lives for the whole loop, but the session data it was made from is
    // destroyed before the first pass, so a column must not refer into that data.
    for (const GeminiTodayColumn& column : todayColumns(shownSessionData())) {
        auto* pair = new QVBoxLayout();
        pair->setSpacing(2);
        kit::ElidedLabel* value = kit::elidedTextLabel(
            column.value, geminiFont(kit::captionFont().pointSizeF(), QFont::DemiBold, true),
            pal.color(QPalette::WindowText), panel);
        value->setAlignment(Qt::AlignHCenter);
        value->setObjectName(QStringLiteral("value"));
        pair->addWidget(value);
        QLabel* label = kit::textLabel(column.label, geminiFont(9), kit::tertiaryText(pal), panel);
        label->setObjectName(QStringLiteral("todayLabel"));
        label->setAlignment(Qt::AlignHCenter);
        pair->addWidget(label);
        // The equal stretch factor shares the row's spare width evenly among two or three columns.
        row->addLayout(pair, 1);
    }
    panel->contentLayout()->addLayout(row);
    return panel;
}

QWidget* GeminiUsageView::modelUsageCard(QWidget* parent)
{
    QHBoxLayout* header = nullptr;
    kit::CardPanel* panel = kit::symbolHeadedPanel(QStringLiteral("chart.bar"), kGeminiGreen,
                                                   QStringLiteral("Model Usage"),
                                                   QStringLiteral("modelUsage"), header, parent);
    if (const std::optional<QString>& tier = m_model.quotaState().tier) {
        QLabel* badge = kit::textLabel(*tier, geminiFont(9, QFont::Medium), kGeminiBlue, panel);
        badge->setObjectName(QStringLiteral("tier"));
        // The vertical margins of 2 are part of the radius below: a font height of 13 gives (13 +
        // 4) / 2 = 8 in whole numbers. Change the two together to keep the ends round.
        badge->setContentsMargins(6, 2, 6, 2);
        // A capsule: the ends round over the whole height of the padded text.
        badge->setStyleSheet(
            QStringLiteral("background: rgba(0,122,255,0.12); border-radius: %1px;")
                .arg((badge->fontMetrics().height() + 2 * 2) / 2));
        header->addWidget(badge);
    }
    const QPalette& pal = panel->palette();
    // Unset counts as false, so the rows show the used share by default.
    const bool remaining =
        m_preferences.boolValue(QStringLiteral("QM.showRemainingPercentage")).value_or(false);
    const base::Instant now = m_model.now();
    for (const GeminiModelQuota& row : m_model.quotaState().modelQuotas) {
        // With 37.5 used, the remaining mode shows 62.5, which prints as "62% left". Use beyond
        // 100 is held at 0 left instead of going negative.
        const double shown = remaining ? std::max(100.0 - row.usedPercent, 0.0) : row.usedPercent;
        auto* entry = new QWidget(panel);
        entry->setObjectName(QStringLiteral("quotaRow"));
        auto* column = new QVBoxLayout(entry);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(3);
        auto* line = new QHBoxLayout();
        line->setSpacing(5);
        kit::ElidedLabel* model =
            kit::elidedTextLabel(shortModelName(row), geminiFont(10, QFont::Medium, true),
                                 pal.color(QPalette::WindowText), entry);
        model->setObjectName(QStringLiteral("quotaModel"));
        line->addWidget(model, 1);
        QLabel* percent = kit::textLabel(
            quotaPercentText(shown) + (remaining ? QStringLiteral(" left") : QString()),
            geminiFont(10, QFont::DemiBold, true), quotaColor(row.usedPercent), entry);
        percent->setObjectName(QStringLiteral("percent"));
        line->addWidget(percent);
        // A reset time that is missing or already past gets no label, as a countdown would have
        // nothing to count.
        if (row.resetTime && *row.resetTime > now) {
            QLabel* reset =
                kit::textLabel(row.resetText(now), geminiFont(9), kit::tertiaryText(pal), entry);
            reset->setObjectName(QStringLiteral("reset"));
            line->addWidget(reset);
        }
        column->addLayout(line);
        // The bar takes a fraction, so 62.5 becomes 0.625, and it fills with the same figure the
        // text shows. Its colour still follows the used share, which means a short bar in
        // remaining mode is red.
        column->addWidget(new kit::ShareBar(std::max(shown, 0.0) / 100.0, 0.0, 4, 2.0,
                                            quotaColor(row.usedPercent), entry));
        panel->contentLayout()->addWidget(entry);
    }
    return panel;
}

QWidget* GeminiUsageView::tokenCard(QWidget* parent)
{
    // The detail is computed afresh on each call, so the card reflects the model and the
    // exclusions as they stand when it is drawn.
    auto* card = new popover::TokenDetailCard(tokenDetail(shownSessionData()), nullptr, parent);
    card->setObjectName(QStringLiteral("tokenUsage"));
    return card;
}

QWidget* GeminiUsageView::footer()
{
    // Reads the last and next refresh times at each rebuild, so the footer is replaced along with
    // the cards above it.
    return popover::toolRefreshFooter(m_model.lastUpdated(), m_model.nextRefreshAt(),
                                      m_model.clock(), this);
}

} // namespace quillmere::ui
