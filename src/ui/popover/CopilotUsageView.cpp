/*
 * Builds the Copilot page from its view model: a setup guide, a token scope guide, an empty note
 * or a stack of cards, with a refresh footer below. Nothing is updated in place; each change
 * signal clears the column and builds it again from the model's present values. Which cards appear
 * and in what order is decided by cardIDs(), and addCards() turns those ids into titles, icons and
 * content builders. The functions that work out ids, card content and detail rows take the model
 * as an argument and create no widgets, while the card methods wrap their results in panels.
 */
#include "ui/popover/CopilotUsageView.h"

#include "base/DollarText.h"
#include "base/Preferences.h"
#include "providers/common/ProviderWindowPace.h"
#include "providers/copilot/CopilotUsageViewModel.h"
#include "system/Symbols.h"
#include "ui/kit/CardPanel.h"
#include "ui/kit/CardStyle.h"
#include "ui/kit/ElidedLabel.h"
#include "ui/kit/SymbolHeader.h"
#include "ui/kit/SymbolNote.h"
#include "ui/kit/TextLabel.h"
#include "ui/popover/ToolCardParts.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quillmere::ui {
namespace {

using providers::copilot::CopilotUsageSummary;
using providers::copilot::CopilotUsageViewModel;

const QColor kCopilotGreen(52, 199, 89);
const QColor kCopilotOrange(255, 149, 0);
// Upper bound on the rows of the models card; further models are not listed.
constexpr int kCopilotModelRows = 5;

QString copilotDollars(double amount)
{
    return base::dollarText(amount, 2);
}

// The column of a block of lines that the guide centres as a whole: `spacing` between the lines,
// `sides` of room left and right, as wide as its widest line.
QVBoxLayout* leadingColumn(int spacing, int sides, QWidget* parent)
{
    auto* column = new QVBoxLayout(new QWidget(parent));
    column->setContentsMargins(sides, 0, sides, 0);
    column->setSpacing(spacing);
    return column;
}

// The one place that gathers the history inputs. cardIDs() and addCards() both call it, so the ids
// listed and the cards made come from the same sources.
popover::UsageHistoryCards copilotHistoryCards(const CopilotUsageViewModel& model)
{
    return {model.sessionHistory(), model.dailyUsageHistory(), model.clock(), model.preferences(),
            kCopilotGreen};
}

} // namespace

CopilotUsageView::CopilotUsageView(CopilotUsageViewModel& model, base::Preferences& preferences,
                                   popover::CardStackPlace place, bool showForecast,
                                   QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_preferences(preferences)
    , m_place(std::move(place))
    , m_showForecast(showForecast)
{
    // The column must exist before rebuild() runs, as that call clears and fills it.
    m_layout = popover::toolCardColumn(this);
    // The model is kept by reference and must outlive the view. The signal reports only later
    // changes, hence the direct call that follows for the first fill.
    connect(&m_model, &CopilotUsageViewModel::changed, this, &CopilotUsageView::rebuild);
    rebuild();
}

// The order of this list is the order in which addCards() passes the cards to the stack: premium
// requests, histories, details, then models. A new id also needs a branch in addCards(), where an
// id that matches nothing else becomes the models card.
QStringList CopilotUsageView::cardIDs(const CopilotUsageViewModel& model)
{
    QStringList ids{QStringLiteral("premiumRequests")};
    ids += copilotHistoryCards(model).ids();
    ids.append(QStringLiteral("stats"));
    // With no models the id is left out altogether, so no empty card is offered.
    if (!model.usage().modelBreakdown().isEmpty()) {
        ids.append(QStringLiteral("modelBreakdown"));
    }
    return ids;
}

// Without a usable reading the title, percentage, reset and pace texts are still filled in, while
// the pace delta, its colour, the elapsed share and the pace marker keep their defaults.
kit::UsageCardContent CopilotUsageView::premiumCardContent(const CopilotUsageViewModel& model,
                                                           bool showForecast)
{
    const CopilotUsageSummary& usage = model.usage();
    const base::Instant now = model.now();
    const bool usable = model.hasUsableReading();
    kit::UsageCardContent content;
    content.title = QStringLiteral("Monthly Premium Requests");
    content.icon = QStringLiteral("sparkles");
    // A limit of 0 has no meaningful share, so the bar stays at 0 and usedPercent() is not asked.
    content.usedPercent = usage.premiumRequestsLimit > 0 ? usage.usedPercent() : 0.0;
    content.resetText = usage.resetCountdownText(now);
    content.burnRateETA = usage.paceText(now);
    content.accentColor = kCopilotGreen;
    if (usable) {
        content.rateDeltaText = model.paceDeltaText();
        content.rateIndicatorColor = kit::paceColor(usage.isWithinPace(now));
        content.elapsedPercent = usage.elapsedPercent(now);
        // The forecast setting of the popover also governs the pace marker here.
        if (showForecast) {
            content.pace = providers::pace(usage, providers::paceContext(model.preferences(), now));
        }
    }
    return content;
}

// Used and Remaining come first and Cycle follows; Overage and Plan appear only when there is a
// cost or a plan label to show.
QList<CopilotDetailRow> CopilotUsageView::detailRows(const CopilotUsageViewModel& model)
{
    const CopilotUsageSummary& usage = model.usage();
    const base::Instant now = model.now();
    QList<CopilotDetailRow> rows;
    rows.append({QStringLiteral("Premium used"), QString::number(usage.premiumRequestsUsed),
                 QStringLiteral("/ ") + QString::number(usage.premiumRequestsLimit)});
    // Held at 0 when use passes the limit: 320 used of 300 gives -20, shown as 0.
    rows.append({QStringLiteral("Remaining"),
                 QString::number(
                     std::max<qint64>(usage.premiumRequestsLimit - usage.premiumRequestsUsed, 0)),
                 std::nullopt});
    if (usage.totalCost > 0) {
        rows.append({QStringLiteral("Overage"), copilotDollars(usage.totalCost), std::nullopt});
    }
    // Counts completed days, so 12.9 days give 12. Infinity and NaN become 0 because casting them
    // to an integer is undefined.
    const auto wholeDays = [](double seconds) {
        return std::isfinite(seconds) ? static_cast<qint64>(std::trunc(seconds / 86400.0)) : 0;
    };
    // A cycle start that lies ahead of the present time would give a negative count; it shows as
    // 0.
    const qint64 elapsed = std::max<qint64>(wholeDays(now - usage.billingCycleStart), 0);
    // At least 1, so equal or reversed cycle dates read "/ 1d". In a 30-day cycle that is 12.9
    // days old, the row reads "12d elapsed" and "/ 30d".
    const qint64 length =
        std::max<qint64>(wholeDays(usage.billingCycleEnd - usage.billingCycleStart), 1);
    rows.append({QStringLiteral("Cycle"), QString::number(elapsed) + QStringLiteral("d elapsed"),
                 QStringLiteral("/ ") + QString::number(length) + u'd'});
    const QString plan = providers::copilot::copilotPlanLabel(usage.planType);
    if (!plan.isEmpty()) {
        rows.append({QStringLiteral("Plan"), plan, std::nullopt});
    }
    return rows;
}

// Works on its own copy, since replace() edits in place. The match is case-sensitive and the rest
// of the name is kept: "gpt-4o" becomes "GPT-4o" and "claude-sonnet-4" becomes "Claude sonnet-4".
QString CopilotUsageView::modelLabel(QString model)
{
    return model.replace(QStringLiteral("gpt-"), QStringLiteral("GPT-"))
        .replace(QStringLiteral("claude-"), QStringLiteral("Claude "));
}

// takeAt() hands over the layout item, which is deleted here, but deleting an item does not delete
// its widget. The widgets go through deleteLater(), so one that is still handling an event when
// the rebuild starts lives until control is back in the event loop. Only widgets placed directly
// in the column are removed this way, which is how rebuild() adds them.
void CopilotUsageView::clear()
{
    while (QLayoutItem* item = m_layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->deleteLater();
        }
        delete item;
    }
}

// The order of the tests is a priority: missing setup hides the scope guide, and either guide
// hides any usage already known.
void CopilotUsageView::rebuild()
{
    clear();
    if (m_model.needsSetupFlag()) {
        m_layout->addWidget(guide(false));
    } else if (m_model.needsScopeRefresh()) {
        // A count above 0 is enough for the cards even without a usable reading; a usable reading
        // is enough even when the count is 0. The empty note is left for when neither holds.
        m_layout->addWidget(guide(true));
    } else if (m_model.usage().premiumRequestsUsed > 0 || m_model.hasUsableReading()) {
        addCards();
    } else {
        m_layout->addWidget(placeholder());
    }
    m_layout->addWidget(footer());
}

// One frame for two guides. With `scope` true it explains the missing token scope and returns
// early with one command to run; otherwise it goes on to the numbered setup steps and the install
// button.
QWidget* CopilotUsageView::guide(bool scope)
{
    const QPalette& pal = palette();
    const QColor primary = pal.color(QPalette::WindowText);
    QWidget* guide = kit::symbolNote(
        scope ? QStringLiteral("exclamationmark.shield") : QStringLiteral("person.badge.key"),
        scope ? kCopilotOrange : kit::tertiaryText(pal),
        scope ? QStringLiteral("Token Scope Required") : QStringLiteral("GitHub CLI Required"),
        QString(), QColor(), kit::NoteRoom::guide, this);
    guide->setObjectName(scope ? QStringLiteral("scopeGuide") : QStringLiteral("setupGuide"));
    QVBoxLayout* layout = kit::symbolNoteLayout(guide);
    if (scope) {
        QLabel* why = kit::textLabel(
            QStringLiteral("Your GitHub token needs the 'user' scope to access billing data."),
            kit::caption2Font(), kit::secondaryText(pal), guide);
        why->setAlignment(Qt::AlignHCenter);
        why->setWordWrap(true);
        layout->addWidget(why);
        QVBoxLayout* run = leadingColumn(4, 0, guide);
        // The labels are children of this inner block, and the block is centred as a whole, so its
        // lines stay left-aligned with each other.
        QWidget* block = run->parentWidget();
        run->addWidget(kit::textLabel(QStringLiteral("Run in a terminal:"), kit::caption2Font(),
                                      kit::tertiaryText(pal), block),
                       0, Qt::AlignLeft);
        QFont mono = kit::caption2Font();
        mono.setFamily(QStringLiteral("monospace"));
        QLabel* command =
            kit::textLabel(QStringLiteral("gh auth refresh -s user"), mono, primary, block);
        command->setObjectName(QStringLiteral("command"));
        command->setContentsMargins(6, 6, 6, 6);
        command->setStyleSheet(QStringLiteral("background: rgba(128,128,128,0.18); "
                                              "border-radius: 6px;"));
        // Labels are not selectable by default; this lets the user copy the command.
        command->setTextInteractionFlags(Qt::TextSelectableByMouse);
        run->addWidget(command, 0, Qt::AlignLeft);
        layout->addWidget(block, 0, Qt::AlignHCenter);
        return guide;
    }
    const QStringList steps{QStringLiteral("Install GitHub CLI"),
                            QStringLiteral("Run: gh auth login"),
                            QStringLiteral("Run: gh auth refresh -s user")};
    QVBoxLayout* list = leadingColumn(6, 8, guide);
    QWidget* block = list->parentWidget();
    for (qsizetype index = 0; index < steps.size(); ++index) {
        auto* row = new QHBoxLayout();
        row->setSpacing(6);
        QLabel* number = kit::textLabel(QString::number(index + 1), kit::caption2Font(QFont::Bold),
                                        Qt::white, block);
        // A 16-pixel square with a corner radius of 8 in the sheet below draws as a circle; change
        // the two together.
        number->setFixedSize(16, 16);
        number->setAlignment(Qt::AlignCenter);
        number->setStyleSheet(QStringLiteral("background: %1; border-radius: 8px; color: white;")
                                  .arg(kCopilotGreen.name()));
        row->addWidget(number);
        row->addWidget(
            kit::textLabel(steps[index], kit::caption2Font(), kit::secondaryText(pal), block));
        row->addStretch(1);
        list->addLayout(row);
    }
    layout->addWidget(block, 0, Qt::AlignHCenter);
    auto* install = new QPushButton(QStringLiteral("Install GitHub CLI"), guide);
    install->setObjectName(QStringLiteral("install"));
    install->setFlat(true);
    install->setFont(kit::captionFont(QFont::Medium));
    // Starts from the button's own palette so that only the text colour differs.
    QPalette buttonPalette = install->palette();
    buttonPalette.setColor(QPalette::ButtonText, QColor(0, 122, 255));
    install->setPalette(buttonPalette);
    connect(install, &QPushButton::clicked, this, [] {
        const QUrl page(QStringLiteral("https://cli.github.com/"));
        if (page.isValid()) {
            QDesktopServices::openUrl(page);
        }
    });
    layout->addWidget(install, 0, Qt::AlignHCenter);
    return guide;
}

QWidget* CopilotUsageView::placeholder()
{
    const QColor faint = kit::tertiaryText(palette());
    QWidget* empty =
        kit::symbolNote(QStringLiteral("moon.zzz"), faint, QStringLiteral("No usage this month"),
                        QStringLiteral("Start using Copilot to see usage data here."), faint,
                        kit::NoteRoom::empty, this);
    empty->setObjectName(QStringLiteral("emptyState"));
    return empty;
}

// Each id is offered to the histories first, and those they do not answer are built here by
// comparing ids. The content entries name member functions of this view, so the stack depends on
// the view, which is its parent.
void CopilotUsageView::addCards()
{
    const popover::UsageHistoryCards histories = copilotHistoryCards(m_model);
    QList<core::PopoverCard> cards;
    for (const QString& id : cardIDs(m_model)) {
        if (const std::optional<core::PopoverCard> history = histories.card(id, this)) {
            cards.append(*history);
            continue;
        }
        core::PopoverCard card;
        card.id = id;
        if (id == QStringLiteral("premiumRequests")) {
            card.title = QStringLiteral("Monthly Premium Requests");
            card.icon = QStringLiteral("sparkles");
            card.content = popover::viewCardContent(this, &CopilotUsageView::premiumCard);
        } else if (id == QStringLiteral("stats")) {
            card.title = QStringLiteral("Request Details");
            card.icon = QStringLiteral("list.bullet");
            card.content = popover::viewCardContent(this, &CopilotUsageView::detailsCard);
        } else {
            // Reached by any id not matched above, which for the present list is only
            // "modelBreakdown".
            card.title = QStringLiteral("Models Used");
            card.icon = QStringLiteral("cpu");
            card.content = popover::viewCardContent(this, &CopilotUsageView::modelsCard);
            // This card brings its own switch, bound to the model's setting through the getter and
            // setter, unlike the other two built here.
            card.ownSwitch =
                popover::modelCardSwitch(&m_model, &CopilotUsageViewModel::showModelDetails,
                                         &CopilotUsageViewModel::setShowModelDetails);
        }
        cards.append(card);
    }
    m_layout->addWidget(
        new popover::PopoverCardStack(core::ToolID::Copilot, cards, m_preferences, m_place, this));
}

QWidget* CopilotUsageView::premiumCard(QWidget* parent)
{
    auto* panel = new kit::CardPanel(QString(), parent);
    panel->setObjectName(QStringLiteral("premiumRequests"));
    // The panel gets an empty title because the usage card inside carries the title and icon from
    // its content.
    panel->contentLayout()->addWidget(
        new kit::UsageCard(premiumCardContent(m_model, m_showForecast), m_preferences, panel));
    return panel;
}

QWidget* CopilotUsageView::detailsCard(QWidget* parent)
{
    return kit::usageDetailsPanel(QStringLiteral("stats"), detailRows(m_model), parent);
}

QWidget* CopilotUsageView::modelsCard(QWidget* parent)
{
    auto* panel = new kit::CardPanel(QString(), parent);
    panel->setObjectName(QStringLiteral("modelBreakdown"));
    panel->contentLayout()->setSpacing(6);
    const QPalette& pal = palette();
    panel->contentLayout()->addLayout(kit::symbolHeaderRow(QStringLiteral("cpu"), 12, kCopilotGreen,
                                                           QStringLiteral("Models Used"),
                                                           QFont::Medium, panel));
    // Kept in a local for the loop, since the rows below refer to its entries.
    const auto breakdown = m_model.usage().modelBreakdown();
    // Takes the leading entries in the order the breakdown gives them: 8 models show 5 rows, 3
    // models show 3.
    for (qsizetype index = 0; index < std::min<qsizetype>(breakdown.size(), kCopilotModelRows);
         ++index) {
        const auto& entry = breakdown[index];
        auto* row = new QHBoxLayout();
        QLabel* name = kit::textLabel(modelLabel(entry.model), kit::caption2Font(),
                                      kit::secondaryText(pal), panel);
        name->setObjectName(QStringLiteral("model"));
        row->addWidget(name);
        row->addStretch(1);
        // The format string reads a 64-bit integer and converts nothing, so a change to the type
        // of `requests` must change the format too.
        row->addWidget(kit::tabularTextLabel(QString::asprintf("%lld reqs", entry.requests),
                                             kit::caption2Font(QFont::Medium),
                                             pal.color(QPalette::WindowText), panel));
        // A model without cost shows its request count alone rather than a zero amount.
        if (entry.cost > 0) {
            row->addWidget(kit::tabularTextLabel(copilotDollars(entry.cost), kit::caption2Font(),
                                                 kit::secondaryText(pal), panel));
        }
        panel->contentLayout()->addLayout(row);
    }
    return panel;
}

// Made anew on each rebuild, so both refresh times are as current as the cards above it.
QWidget* CopilotUsageView::footer()
{
    return popover::toolRefreshFooter(m_model.lastUpdated(), m_model.nextRefreshAt(),
                                      m_model.clock(), this);
}

} // namespace quillmere::ui
