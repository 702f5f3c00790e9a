/*
 * Turns the view model's state into the OpenCode tab, throwing the old widgets away and building
 * new ones on each change. The constructor connects the model's signals to rebuild(), which
 * refreshes m_accent, lays out either the empty state or a header with a card stack, and ends with
 * a footer. cardIDs() decides which cards are due and in what order, and addCards() pairs each id
 * with a title, an icon and the member function that makes the card. Those makers read m_model,
 * m_preferences and m_accent when they run, so m_accent must be current before they do. event()
 * starts the same rebuild when the accent around the view moves.
 */
#include "ui/popover/OpenCodeUsageView.h"

#include "base/DollarText.h"
#include "base/NumberTexts.h"
#include "base/Preferences.h"
#include "base/Saturating.h"
#include "core/UsagePace.h"
#include "providers/opencode/OpenCodeMoneyText.h"
#include "providers/opencode/OpenCodeUsageViewModel.h"
#include "system/Symbols.h"
#include "ui/forecast/SessionRateChart.h"
#include "ui/kit/Capsule.h"
#include "ui/kit/CardPanel.h"
#include "ui/kit/CardStyle.h"
#include "ui/kit/ElidedLabel.h"
#include "ui/kit/ProviderAccent.h"
#include "ui/kit/ProviderAccentFollow.h"
#include "ui/kit/ShareBar.h"
#include "ui/kit/SymbolHeader.h"
#include "ui/kit/TextLabel.h"
#include "ui/kit/UsageCard.h"
#include "ui/popover/OpenCodeCardParts.h"
#include "ui/popover/RefreshStatusFooter.h"
#include "ui/popover/ToolCardParts.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <cmath>

namespace quillmere::ui {

namespace {

using providers::opencode::OpenCodeGoAccountUsage;
using providers::opencode::OpenCodeGoWindow;
using providers::opencode::OpenCodePlan;
using providers::opencode::OpenCodeUsageSummary;
using providers::opencode::OpenCodeUsageViewModel;
using namespace popover::opencode;

// Used when the surroundings of the view offer no provider accent. The channels are 255, 138 and
// 76 out of 255.
const QColor kOpenCodeAccent = QColor::fromRgbF(1.0f, 138.0f / 255.0f, 76.0f / 255.0f);
// Each model row is a separate QHBoxLayout that knows nothing of its neighbours' widths, so fixed
// widths are what line the token and cost figures up as columns.
constexpr int kModelTokensWidth = 52;
constexpr int kModelCostWidth = 56;

} // namespace

OpenCodeUsageView::OpenCodeUsageView(OpenCodeUsageViewModel& model, base::Preferences& preferences,
                                     std::function<base::Instant()> now,
                                     popover::CardStackPlace place, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_preferences(preferences)
    , m_now(std::move(now))
    , m_place(std::move(place))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The braced list deduces a single element type, so only signals with the same signature fit
    // in it; one that carries an argument needs its own connect(). Each emission rebuilds the
    // whole view, and two signals in a row rebuild it twice.
    for (const auto signal :
         {&OpenCodeUsageViewModel::summaryChanged, &OpenCodeUsageViewModel::lastUpdatedChanged,
          &OpenCodeUsageViewModel::nextRefreshAtChanged, &OpenCodeUsageViewModel::planChanged,
          &OpenCodeUsageViewModel::showModelDetailsChanged,
          &OpenCodeUsageViewModel::extraGoAccountsChanged,
          &OpenCodeUsageViewModel::historiesChanged}) {
        connect(&m_model, signal, this, &OpenCodeUsageView::rebuild);
    }
    // The signals report later changes only, so the first content is built by hand. The layout
    // created above must exist by now, because rebuild() adds to it.
    rebuild();
}

QString OpenCodeUsageView::percentText(double percent)
{
    if (percent == 0.0) {
        return QStringLiteral("0%");
    }
    // An exact zero has been handled above, so a small but real use such as 0.4 reads "<1%" and
    // can't be mistaken for none.
    if (percent < 1.0) {
        return QStringLiteral("<1%");
    }
    // The fraction is cut off, not rounded: 99.9 reads "99%", and "100%" appears only once the
    // value has truly got there.
    return QString::number(widgets::truncatedWhole(percent)) + QLatin1Char('%');
}

QString OpenCodeUsageView::moneyText(double dollars)
{
    return providers::opencode::openCodeMoneyText(dollars);
}

// The labels and the bar become children of parent, but the returned layout has no owner yet. The
// caller has to add it to a layout inside that same widget, as both the limits card and the
// accounts card do.
QVBoxLayout* OpenCodeUsageView::windowRow(const OpenCodeGoWindow& window, OpenCodePlan plan,
                                          QWidget* parent) const
{
    // An unset preference counts as false, so the used share is shown by default.
    const bool showRemaining =
        m_preferences.boolValue(QStringLiteral("QM.showRemainingPercentage")).value_or(false);
    const double used = window.usedPercent();
    // Use can pass the limit. At 104 used, the remaining share stops at 0 instead of reading -4,
    // while the used share is left as it is and reads "104%".
    const double shown = showRemaining ? std::max(100.0 - used, 0.0) : used;
    // The colour follows the used share even when the remaining one is displayed: a row that reads
    // "10% left" is tinted for 90 used, so switching the preference doesn't change its colour.
    const QColor tint = openCodeUsedColor(used);
    auto* line = new QHBoxLayout();
    line->addWidget(openCodeLabel(
        OpenCodeGoWindow::name(window.kind), openCodeFont(10, QFont::Medium),
        palette().color(QPalette::WindowText), QStringLiteral("openCodeWindowName"), parent));
    line->addStretch(1);
    if (plan != OpenCodePlan::GoPlus) {
        line->addWidget(
            openCodeLabel(moneyText(window.spend) + QStringLiteral(" / ") +
                              base::dollarText(OpenCodeGoWindow::dollarLimit(window.kind), 2),
                          openCodeFont(10, QFont::Normal, true), kit::secondaryText(palette()),
                          QStringLiteral("openCodeWindowDollars"), parent));
    }
    line->addWidget(
        openCodeLabel(percentText(shown) + (showRemaining ? QStringLiteral(" left") : QString()),
                      openCodeFont(10, QFont::DemiBold, true), tint,
                      QStringLiteral("openCodeWindowPercent"), parent));
    auto* row = new QVBoxLayout();
    row->setSpacing(3);
    row->addLayout(line);
    // The bar takes a fraction, so 35 becomes 0.35. It draws the same share as the text, which
    // means it shrinks with growing use when the remaining share is displayed. The lower bound
    // keeps a negative percentage from reaching it.
    auto* bar = new kit::ShareBar(std::max(shown, 0.0) / 100.0, 0.0, 4, 2.0, tint, parent);
    bar->setObjectName(QStringLiteral("openCodeWindowBar"));
    row->addWidget(bar);
    return row;
}

QWidget* OpenCodeUsageView::otherAccountsCard(QWidget* parent)
{
    // The model's effective plan is applied to every account in this card, so either all their
    // rows show dollars or none do.
    const OpenCodePlan plan = m_model.effectivePlan();
    QHBoxLayout* header = nullptr;
    kit::CardPanel* card = kit::symbolHeadedPanel(
        QStringLiteral("person.2"), m_accent, QStringLiteral("Other Go accounts"),
        QStringLiteral("openCodeOtherAccounts"), header, parent);
    card->contentLayout()->setSpacing(8);
    const QList<OpenCodeGoAccountUsage>& accounts = m_model.extraGoAccounts();
    for (const OpenCodeGoAccountUsage& account : accounts) {
        auto* block = new QVBoxLayout();
        block->setSpacing(4);
        auto* line = new QHBoxLayout();
        QLabel* label = kit::elidedTextLabel(account.label, openCodeFont(10, QFont::DemiBold),
                                             palette().color(QPalette::WindowText), card);
        label->setObjectName(QStringLiteral("openCodeAccountLabel"));
        // The stretch gives the label all the spare width, which pushes the reset text to the
        // right edge and leaves a long label to be shortened.
        line->addWidget(label, 1);
        // One line has room for one reset time, so the most used window supplies it. An account
        // without such a window, or a window without a reset text, simply gets no label here.
        const std::optional<OpenCodeGoWindow> most = account.mostUsedWindow();
        if (const std::optional<QString> resets =
                most ? most->resetsInText(m_now()) : std::nullopt) {
            line->addWidget(openCodeLabel(*resets, openCodeFont(9), kit::tertiaryText(palette()),
                                          QStringLiteral("openCodeAccountReset"), card));
        }
        block->addLayout(line);
        // There is no default branch, so a compiler that checks switches over enums can point out
        // a newly added state that has no case here.
        switch (account.state) {
        case OpenCodeGoAccountUsage::State::Ok:
            for (const OpenCodeGoWindow& window : account.windows) {
                block->addLayout(windowRow(window, plan, card));
            }
            break;
        case OpenCodeGoAccountUsage::State::Rejected:
            // The message stands in place of the window rows, so whatever windows the account
            // still holds are not drawn in this state.
            block->addWidget(openCodeMessageLine(
                QStringLiteral("exclamationmark.triangle.fill"), kit::paceColor(false),
                QStringLiteral("Key not accepted. Replace it in Settings → OpenCode."), card));
            break;
        case OpenCodeGoAccountUsage::State::Unavailable:
            block->addWidget(
                openCodeMessageLine(QStringLiteral("clock"), kit::secondaryText(palette()),
                                    QStringLiteral("Waiting for OpenCode to report usage."), card));
            break;
        }
        card->contentLayout()->addLayout(block);
        // Dividers go between accounts, not after the last one. The last one is recognised by its
        // id, so this relies on ids being unique within the list.
        if (account.id != accounts.back().id) {
            card->contentLayout()->addWidget(
                openCodeDivider(QStringLiteral("openCodeAccountDivider"), card));
        }
    }
    return card;
}

// Static and given the time as an argument, so the choice of cards depends on the model and that
// instant alone and can be worked out without a view. The strings must match the ids in the table
// in addCards().
QStringList OpenCodeUsageView::cardIDs(const OpenCodeUsageViewModel& model, base::Instant now)
{
    QStringList ids;
    const OpenCodeUsageSummary& summary = model.summary();
    // The usage, limits and pace cards all hang on this test. With the condition unmet or no
    // primary window, none of them is offered, whatever the summary holds.
    if (model.goConditionHolds() && model.primaryGoWindow()) {
        ids.append(QStringLiteral("goUsage"));
        // A single window gets no list of its own: one window gives "goUsage" alone, two give
        // "goUsage" followed by "goLimits".
        if (summary.goWindows.size() >= 2) {
            ids.append(QStringLiteral("goLimits"));
        }
        // The due check depends on the time as well as the history, so the same model can give a
        // different list at a later instant.
        if (core::isRateChartDue(model.activeHistory(), now)) {
            ids.append(QStringLiteral("usageRate"));
        }
    }
    if (!model.extraGoAccounts().isEmpty()) {
        ids.append(QStringLiteral("otherGoAccounts"));
    }
    // Added without a condition, so the list is never empty and the stack has at least this card
    // to show.
    ids.append(QStringLiteral("today"));
    if (!summary.models.isEmpty()) {
        ids.append(QStringLiteral("models"));
    }
    return ids;
}

// Needs a parent that already has a layout, since the finished stack is added to it. rebuild()
// sees to that by installing the column on m_content first.
void OpenCodeUsageView::addCards(QWidget* parent)
{
    // One row per card the view can make. All makers share the signature in the last field, which
    // is what lets a single table hold them; a new card needs a row here and its id in cardIDs().
    struct CardShape {
        const char* id;
        QString title;
        const char* icon;
        QWidget* (OpenCodeUsageView::*build)(QWidget*);
    };
    const QString goTitle = m_model.effectivePlan() == OpenCodePlan::GoPlus
                                ? QStringLiteral("OpenCode Go Plus")
                                : QStringLiteral("OpenCode Go");
    const CardShape shapes[] = {
        {"goUsage", goTitle, "gauge.with.dots.needle.50percent", &OpenCodeUsageView::goUsageCard},
        {"goLimits", QStringLiteral("Go Limits"), "calendar", &OpenCodeUsageView::goLimitsCard},
        {"usageRate", QStringLiteral("Pace"), "waveform.path.ecg",
         &OpenCodeUsageView::usageRateCard},
        {"otherGoAccounts", QStringLiteral("Other Go accounts"), "person.2",
         &OpenCodeUsageView::otherAccountsCard},
        {"today", QStringLiteral("Today"), "clock", &OpenCodeUsageView::todayCard},
        {"models", QStringLiteral("Models"), "sparkles", &OpenCodeUsageView::modelsCard},
    };
    QList<core::PopoverCard> cards;
    // The outer loop runs over the ids, so the order comes from cardIDs() and the order of the
    // table has no effect. An id without a row in the table would be dropped without a message.
    for (const QString& id : cardIDs(m_model, m_now())) {
        for (const CardShape& shape : shapes) {
            if (id == QLatin1StringView(shape.id)) {
                core::PopoverCard card;
                card.id = id;
                card.title = shape.title;
                card.icon = QLatin1StringView(shape.icon);
                // Hands over the maker, not a finished widget. A maker therefore looks at the
                // model again when it runs instead of relying on what cardIDs() saw.
                card.content = popover::viewCardContent(this, shape.build);
                cards.append(card);
            }
        }
    }
    parent->layout()->addWidget(new popover::PopoverCardStack(core::ToolID::OpenCode, cards,
                                                              m_preferences, m_place, parent));
}

QWidget* OpenCodeUsageView::goUsageCard(QWidget* parent)
{
    const std::optional<OpenCodeGoWindow> primaryWindow = m_model.primaryGoWindow();
    // cardIDs() offers this card only with a primary window, but the window is fetched anew here
    // and dereferenced below, so its absence has to be handled again.
    if (!primaryWindow) {
        return nullptr;
    }
    kit::UsageCardContent content;
    content.title =
        (m_model.effectivePlan() == OpenCodePlan::GoPlus ? QStringLiteral("OpenCode Go Plus")
                                                         : QStringLiteral("OpenCode Go")) +
        QStringLiteral(" · ");
    // The separators are appended with each part, so a missing label leaves no gap. An account
    // labelled "Work" gives "OpenCode Go · Work · " and then the window's name; without a label it
    // is "OpenCode Go · " and the name.
    if (const std::optional<QString> label = m_model.primaryGoAccountLabel()) {
        content.title += *label + QStringLiteral(" · ");
    }
    content.title += OpenCodeGoWindow::name(primaryWindow->kind);
    content.icon = QStringLiteral("gauge.with.dots.needle.50percent");
    content.usedPercent = primaryWindow->usedPercent();
    // Only a reset that still lies ahead gets a countdown. With no reset time, or one already
    // reached, the text stays unset instead of showing a zero or negative duration.
    if (primaryWindow->resetAt && *primaryWindow->resetAt - m_now() > 0.0) {
        content.resetText = widgets::formatCompactDuration(*primaryWindow->resetAt - m_now());
    }
    const QString delta = m_model.rateDeltaText();
    // An empty text means there is no rate to show, and then the colour is left unset with it.
    // Otherwise green stands for on track and orange for off it.
    if (!delta.isEmpty()) {
        content.rateDeltaText = delta;
        content.rateIndicatorColor =
            m_model.isOnTrack() ? QColor(0x34, 0xC7, 0x59) : QColor(0xFF, 0x95, 0x00);
    }
    content.accentColor = m_accent;
    if (const std::optional<core::UsagePace> pace = m_model.primaryGoPace()) {
        // The elapsed share is passed on whenever there is a pace; the forecast preference below
        // controls only the pace itself. That preference counts as on when unset.
        content.elapsedPercent = pace->elapsedPercent;
        if (m_preferences.boolValue(QStringLiteral("QM.showForecast")).value_or(true)) {
            content.pace = pace;
        }
    }
    auto* goCard = new kit::UsageCard(content, m_preferences, parent);
    return goCard;
}

QWidget* OpenCodeUsageView::goLimitsCard(QWidget* parent)
{
    const OpenCodePlan plan = m_model.effectivePlan();
    // symbolHeadedPanel() receives this pointer and sets it to the row with the symbol and title,
    // so further labels can be added beside them after the call.
    QHBoxLayout* header = nullptr;
    kit::CardPanel* limits =
        kit::symbolHeadedPanel(QStringLiteral("calendar"), m_accent, QStringLiteral("Go Limits"),
                               QStringLiteral("openCodeGoLimits"), header, parent);
    const QFont accessory = openCodeFont(9, QFont::Medium);
    // Follows windowRow(), which leaves the dollar amounts out for Go Plus, so the "$" is dropped
    // for that plan here too.
    header->addWidget(openCodeLabel(plan == OpenCodePlan::GoPlus ? QStringLiteral("rolling")
                                                                 : QStringLiteral("$ rolling"),
                                    accessory, kit::secondaryText(palette()),
                                    QStringLiteral("openCodeGoLimitsAccessory"), limits));
    for (const OpenCodeGoWindow& window : m_model.summary().goWindows) {
        limits->contentLayout()->addLayout(windowRow(window, plan, limits));
    }
    return limits;
}

QWidget* OpenCodeUsageView::usageRateCard(QWidget* parent)
{
    const std::optional<OpenCodeGoWindow> primaryWindow = m_model.primaryGoWindow();
    if (!primaryWindow) {
        return nullptr;
    }
    std::optional<QString> label;
    // The five-hour window is passed without a label, and any other kind is named so that the
    // chart isn't taken for a five-hour one.
    if (primaryWindow->kind != OpenCodeGoWindow::Kind::FiveHour) {
        label = OpenCodeGoWindow::name(primaryWindow->kind);
    }
    auto* chart = new forecast::SessionRateChart(m_model.activeHistory(), m_accent, label, nullptr,
                                                 60, m_now(), parent);
    return chart;
}

QWidget* OpenCodeUsageView::todayCard(QWidget* parent)
{
    const OpenCodeUsageSummary& summary = m_model.summary();
    QHBoxLayout* header = nullptr;
    kit::CardPanel* today =
        kit::symbolHeadedPanel(QStringLiteral("clock"), m_accent, QStringLiteral("Today"),
                               QStringLiteral("openCodeToday"), header, parent);
    header->addStretch(1);
    header->addWidget(openCodeLabel(
        QString::number(summary.todayMessages) +
            (summary.todayMessages == 1 ? QStringLiteral(" msg") : QStringLiteral(" msgs")),
        kit::caption2Font(), kit::tertiaryText(palette()), QStringLiteral("openCodeTodayMessages"),
        today));
    auto* stats = new QGridLayout();
    stats->setHorizontalSpacing(12);
    // The position in this array decides the place in the grid: the first three cells form today's
    // row and the last three the all-time row, so each pair that belongs together is three apart.
    const struct {
        QString value;
        const char* label;
        const char* name;
    } cells[] = {
        {widgets::formatTokenCount(summary.todayTokens), "Tokens", "openCodeTodayTokens"},
        {moneyText(summary.todayCost), "Cost", "openCodeTodayCost"},
        {QString::number(summary.todaySessions), "Sessions", "openCodeTodaySessions"},
        {widgets::formatTokenCount(summary.totalTokens), "All-time tokens", "openCodeTotalTokens"},
        {moneyText(summary.totalCost), "All-time cost", "openCodeTotalCost"},
        {QString::number(summary.totalSessions), "Sessions", "openCodeTotalSessions"},
    };
    stats->setVerticalSpacing(6);
    // Today's row, a faint rule, then the all-time row; the three columns share the width.
    for (int i = 0; i < 6; ++i) {
        // Grid row 1 is kept free for the rule. Cell 1, "Cost", lands in row 0, column 1, and cell
        // 4, "All-time cost", in row 2, column 1, right below it.
        stats->addWidget(openCodeStat(cells[i].value, QLatin1StringView(cells[i].label),
                                      QLatin1StringView(cells[i].name), today),
                         i < 3 ? 0 : 2, i % 3);
        stats->setColumnStretch(i % 3, 1);
    }
    stats->addWidget(openCodeDivider(QStringLiteral("openCodeTodayDivider"), today), 1, 0, 1, 3);
    today->contentLayout()->addLayout(stats);
    return today;
}

QWidget* OpenCodeUsageView::modelsCard(QWidget* parent)
{
    const OpenCodeUsageSummary& summary = m_model.summary();
    const QColor primary = palette().color(QPalette::WindowText);
    const QColor secondary = kit::secondaryText(palette());
    const QColor tertiary = kit::tertiaryText(palette());
    QHBoxLayout* header = nullptr;
    kit::CardPanel* models =
        kit::symbolHeadedPanel(QStringLiteral("sparkles"), m_accent, QStringLiteral("Models"),
                               QStringLiteral("openCodeModels"), header, parent);
    const QFont accessory = openCodeFont(9, QFont::Medium);
    header->addWidget(openCodeLabel(QStringLiteral("by recent use"), accessory, secondary,
                                    QStringLiteral("openCodeModelsAccessory"), models));
    // mid() stops at the end of the list, so a summary with fewer models than this just gives
    // fewer rows.
    const qsizetype shown = m_model.showModelDetails() ? 8 : 4;
    for (const OpenCodeUsageSummary::ModelUsage& row : summary.models.mid(0, shown)) {
        auto* line = new QHBoxLayout();
        line->setSpacing(8);
        // Cutting in the middle keeps both ends of a long model id readable, and ids of one family
        // often differ only at the end.
        auto* model = new kit::ElidedLabel(row.modelID, Qt::ElideMiddle, models);
        model->setObjectName(QStringLiteral("openCodeModel"));
        kit::setTextStyle(*model, openCodeFont(10, QFont::Medium, true), primary);
        line->addWidget(model, 1);
        line->addWidget(openCodeFigure(QString::number(row.messages) + QLatin1Char('x'),
                                       kit::caption2Font(), secondary,
                                       QStringLiteral("openCodeModelMessages"), models));
        using base::saturatingAdd;
        // All five counts go into the figure, cache reads and writes included: 100 in, 20 out, 5
        // reasoning, 300 read and 50 written make 475. Plain signed addition would be undefined on
        // overflow, hence the helper.
        const qint64 tokens =
            saturatingAdd(saturatingAdd(saturatingAdd(row.inputTokens, row.outputTokens),
                                        saturatingAdd(row.reasoningTokens, row.cacheReadTokens)),
                          row.cacheWriteTokens);
        QLabel* tokenCell =
            openCodeFigure(widgets::formatTokenCount(tokens), kit::caption2Font(QFont::Medium),
                           primary, QStringLiteral("openCodeModelTokens"), models);
        tokenCell->setFixedWidth(kModelTokensWidth);
        tokenCell->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        line->addWidget(tokenCell);
        QLabel* costCell = openCodeFigure(moneyText(row.cost), kit::caption2Font(), tertiary,
                                          QStringLiteral("openCodeModelCost"), models);
        costCell->setFixedWidth(kModelCostWidth);
        costCell->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        line->addWidget(costCell);
        models->contentLayout()->addLayout(line);
    }
    if (m_model.showModelDetails()) {
        // The providers are listed only with details switched on, the same switch that raises the
        // row limit above. The text wraps, as its length depends on how many providers there are.
        QLabel* providers = openCodeLabel(m_model.providersText(), openCodeFont(9), tertiary,
                                          QStringLiteral("openCodeProviders"), models);
        providers->setWordWrap(true);
        models->contentLayout()->addWidget(providers);
    }
    return models;
}

// Worked out from the widget's present surroundings, so two calls can differ. Drawing code uses
// the stored m_accent instead, which keeps one build in a single colour.
QColor OpenCodeUsageView::cardAccent() const
{
    return kit::providerAccentColor(*this).value_or(kOpenCodeAccent);
}

bool OpenCodeUsageView::event(QEvent* event)
{
    // The base class goes first, so the widget has taken the event in before the accent is
    // compared. Until the first rebuild() there is no m_content and nothing to recolour. The
    // result is passed on unchanged, because noticing a new accent doesn't consume the event.
    const bool handled = QWidget::event(event);
    // The host sets the account's tag colour once the view is placed.
    if (m_content &&
        kit::providerAccentMoved(*this, *event, m_accent, [this] { return cardAccent(); })) {
        // This also stores the new accent in m_accent, the value the next event is compared with,
        // so one change doesn't cause a rebuild on every later event.
        rebuild();
    }
    return handled;
}

QWidget* OpenCodeUsageView::stateView(QWidget* parent)
{
    const bool detected = m_model.isDetected();
    auto* state = new QWidget(parent);
    state->setObjectName(QStringLiteral("openCodeState"));
    auto* layout = new QVBoxLayout(state);
    layout->setContentsMargins(0, 20, 0, 20);
    layout->setSpacing(10);
    auto* symbol = new system::SymbolView(detected ? QStringLiteral("moon.zzz")
                                                   : QStringLiteral("shippingbox"),
                                          24, system::SymbolTint::Tertiary, state);
    symbol->setObjectName(QStringLiteral("openCodeStateSymbol"));
    layout->addWidget(symbol, 0, Qt::AlignHCenter);
    QLabel* title =
        openCodeLabel(detected ? QStringLiteral("No OpenCode Sessions Yet")
                               : QStringLiteral("OpenCode Not Found"),
                      kit::captionFont(QFont::Medium), palette().color(QPalette::WindowText),
                      QStringLiteral("openCodeStateTitle"), state);
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
    // Created empty because openCodeLabel() would take the text as it is; the wording is set
    // through showMarkdown() below.
    QLabel* body = openCodeLabel(QString(), kit::caption2Font(), kit::secondaryText(palette()),
                                 QStringLiteral("openCodeStateBody"), state);
    // The backticked words show as code.
    kit::showMarkdown(
        *body, detected ? QStringLiteral("Run `opencode` in a project and send a message. If your "
                                         "data lives elsewhere, set `OPENCODE_DATA_DIR` and "
                                         "reopen Quillmere.")
                        : QStringLiteral("Install OpenCode and run a session. Quillmere reads "
                                         "token, cost and OpenCode Go limits straight from its "
                                         "local store. No API key needed."));
    body->setAlignment(Qt::AlignCenter);
    layout->addWidget(body);
    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(8);
    buttons->addStretch(1);
    auto* open = new kit::SymbolCapsuleButton(
        detected ? QStringLiteral("folder") : QStringLiteral("arrow.up.right"),
        detected ? QStringLiteral("Open Data Folder") : QStringLiteral("Get OpenCode"), m_accent,
        state);
    auto* again = new kit::SymbolCapsuleButton(
        QStringLiteral("arrow.clockwise"),
        detected ? QStringLiteral("Refresh") : QStringLiteral("Recheck"), m_accent, state);
    // detected is captured by value, so a click does what the button's caption promised when it
    // was drawn, even if the model's answer has changed since.
    connect(open, &QPushButton::clicked, this, [this, detected] {
        if (detected) {
            m_model.openDataFolder();
        } else {
            m_model.openDashboard();
        }
    });
    connect(again, &QPushButton::clicked, this, [this] {
        m_model.refreshWithLoading(); // runs on by itself
    });
    buttons->addWidget(open);
    buttons->addWidget(again);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    return state;
}

QHBoxLayout* OpenCodeUsageView::headerRow(QWidget* parent)
{
    const OpenCodeUsageSummary& summary = m_model.summary();
    const OpenCodePlan plan = m_model.effectivePlan();
    auto* header = new QHBoxLayout();
    header->setContentsMargins(4, 0, 4, 0);
    header->setSpacing(5);
    auto* symbol = new system::SymbolView(QStringLiteral("shippingbox"), 10,
                                          system::SymbolTint::Primary, parent);
    symbol->setObjectName(QStringLiteral("openCodeHeaderSymbol"));
    symbol->setColor(m_accent);
    header->addWidget(symbol);
    header->addWidget(openCodeLabel(
        openCodePlanTitle(plan, summary.detectedZen), kit::captionFont(QFont::DemiBold),
        palette().color(QPalette::WindowText), QStringLiteral("openCodePlan"), parent));
    header->addStretch(1);
    QStringList badges;
    // The two flags are independent: both give "Zen" and then the Go badge, and neither gives no
    // badge at all. The plan only changes the wording of the second, so Go Plus without detectedGo
    // adds nothing.
    if (summary.detectedZen) {
        badges.append(QStringLiteral("Zen"));
    }
    if (summary.detectedGo) {
        badges.append(plan == OpenCodePlan::GoPlus ? QStringLiteral("Go Plus")
                                                   : QStringLiteral("Go"));
    }
    QColor fill = m_accent;
    // The badge background is the accent itself at 14% opacity, so it follows the account's colour
    // and the text in full accent stays legible on it.
    fill.setAlphaF(0.14f);
    for (const QString& badge : badges) {
        auto* capsule = new kit::CapsuleBadge(badge, openCodeFont(9, QFont::DemiBold), m_accent,
                                              fill, 6.0, 2.0, parent);
        capsule->setObjectName(QStringLiteral("openCodeBadge"));
        header->addWidget(capsule);
    }
    return header;
}

void OpenCodeUsageView::rebuild()
{
    if (m_content) {
        // A button inside may be the sender being handled, and an accent change may still be
        // walking the old widgets: they leave the view now and go from the event loop.
        m_content->hide();
        // Losing its parent also takes the widget out of this view's layout, so the new content
        // doesn't share the space with it. Hiding comes first because a widget without a parent
        // counts as a window of its own.
        m_content->setParent(nullptr);
        m_content->deleteLater();
    }
    // Everything built below lives under this one widget, so the next rebuild can dispose of it
    // all with a single deleteLater(), and connections from its buttons go with them.
    m_content = new QWidget(this);
    layout()->addWidget(m_content);
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    // Has to come before the state view, the header and the cards, which all draw with m_accent;
    // set later, they would show the previous account's colour.
    m_accent = cardAccent();
    const OpenCodeUsageSummary& summary = m_model.summary();
    // Recorded messages are not required when Go was detected. With 0 messages and detectedGo set,
    // the header and cards appear, and the totals in them can be zero.
    if (summary.totalMessages <= 0 && !summary.detectedGo) {
        column->addWidget(stateView(m_content));
    } else {
        column->addLayout(headerRow(m_content));

        addCards(m_content);
    }

    popover::RefreshStatus status;
    status.lastUpdated = m_model.lastUpdated();
    status.nextRefreshAt = m_model.nextRefreshAt();
    status.lastActivityAt = summary.lastActivityAt;
    // The footer is given the clock function and not a fixed instant, so it can ask for the time
    // again after it has been built.
    column->addWidget(new popover::RefreshStatusFooter(status, m_now, m_content));
}

} // namespace quillmere::ui
