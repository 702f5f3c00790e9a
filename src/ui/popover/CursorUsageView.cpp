/*
 * Draws the popover's Cursor pane and rebuilds it from the view model on its change signal. The
 * static functions `content`, `planCardIDs`, `planCardContent` and `detailRows` turn the model
 * into decisions and text without touching a widget, and the private methods make widgets from
 * their results. `rebuild` ties the two halves together: it picks a state, empties the column,
 * adds that state's widgets and ends with the footer. `m_shown` remembers the last state, which
 * lets a sign-in card stay in place across model changes.
 */
#include "ui/popover/CursorUsageView.h"

#include "base/DollarText.h"
#include "base/FixedDecimals.h"
#include "base/NumberTexts.h"
#include "base/Preferences.h"
#include "providers/common/ProviderWindowPace.h"
#include "providers/cursor/CursorUsageViewModel.h"
#include "system/Symbols.h"
#include "ui/kit/CardPanel.h"
#include "ui/kit/CardStyle.h"
#include "ui/kit/SymbolNote.h"
#include "ui/kit/TextLabel.h"
#include "ui/popover/CursorActivityCards.h"
#include "ui/popover/CursorSignInButton.h"
#include "ui/popover/ToolCardParts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quillmere::ui {
namespace {

using providers::cursor::CursorPlanUsage;
using providers::cursor::CursorUsageSummary;
using providers::cursor::CursorUsageViewModel;

const QColor kCursorGreen(52, 199, 89);
constexpr double kCursorWeekCycle = 691200.0;

// `planCardIDs` asks the result for its ids and `planCards` asks it for the card of an id, so both
// must go through this one function for the two to agree.
popover::UsageHistoryCards cursorHistoryCards(const CursorUsageViewModel& model)
{
    return {model.sessionHistory(), model.dailyUsageHistory(), model.clock(), model.preferences(),
            kCursorGreen};
}

// In seconds. It is zero or negative when the cycle's end does not lie after its start, so
// `planCardContent` tests it before dividing and `detailRows` raises the day count to at least 1.
double cursorCycleLength(const CursorUsageSummary& summary)
{
    return summary.billingCycleEnd - summary.billingCycleStart;
}

// Counts whole days of 86400 seconds, cutting toward zero: 250000 s is 2.89 days and gives 2, and
// half a day before the start gives 0 rather than -1. NaN and infinity give 0, because converting
// them to an integer is undefined.
qint64 cursorWholeDays(double seconds)
{
    return std::isfinite(seconds) ? static_cast<qint64>(std::trunc(seconds / 86400.0)) : 0;
}

// Whether the cycle has anything to pace: money spent, or a percent-only plan in use.
bool cursorCycleActive(const CursorUsageSummary& summary)
{
    const CursorPlanUsage& plan = summary.planUsage;
    // With a dollar limit only spending counts. Without one, the plan must be flagged percent-only
    // and show some use; an unset flag counts as false.
    return plan.totalSpend > 0 ||
           (plan.limit <= 0 && plan.isPercentOnly.value_or(false) && summary.usedPercent() > 0);
}

// "0%" at or below 0, one decimal below 1, else the whole number `whole` makes of it.
QString cursorPercentText(double percent, qint64 (*whole)(double))
{
    // Written as a negated test so that NaN also ends here, since each comparison with NaN is
    // false.
    if (!(percent > 0)) {
        return QStringLiteral("0%");
    }
    if (percent < 1) {
        return base::fixedDecimals(percent, 1) + u'%';
    }
    // The caller chooses how a fraction is dropped: 12.5 becomes "13%" with the rounding function
    // `formatCursorPercent` passes, and "12%" with the cutting one used for the "Used" row.
    return QString::number(whole(percent)) + u'%';
}

// "$%.2f" or "$%.0f", a half going to the even digit as printf has it.
QString cursorDollars(qint64 cents, int decimals)
{
    return base::dollarText(static_cast<double>(cents) / 100.0, decimals);
}

} // namespace

CursorUsageView::CursorUsageView(CursorUsageViewModel& model, base::Preferences& preferences,
                                 providers::cursor::CursorSignInService& signIn,
                                 popover::CardStackPlace place, bool showForecast, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_preferences(preferences)
    , m_signIn(signIn)
    , m_place(std::move(place))
    , m_showForecast(showForecast)
{
    // The column must exist before the first `rebuild`, which empties and fills it through
    // `m_layout`.
    m_layout = popover::toolCardColumn(this);
    // With the view as receiver, Qt drops the connection when the view is destroyed, so a later
    // change in the model cannot reach it.
    connect(&m_model, &CursorUsageViewModel::changed, this, &CursorUsageView::rebuild);
    rebuild();
}

CursorUsageView::Content CursorUsageView::content(const CursorUsageViewModel& model)
{
    // The order of the tests decides which state wins. Sign-in comes first, so an account that
    // needs it shows the card even if the model still holds a plan limit or a usable reading.
    if (model.needsSignIn()) {
        // A model with an account stands for one that was added and then signed out; without one,
        // it is Cursor's own sign-in that cannot be read.
        return model.account() ? Content::signedOut : Content::encrypted;
    }
    if (model.needsSetupFlag()) {
        return Content::waiting;
    }
    if (model.planHasLimit()) {
        return Content::plan;
    }
    return model.hasUsableReading() ? Content::activityOnly : Content::noData;
}

QString CursorUsageView::formatCursorPercent(double percent)
{
    // Rounds, and serves the "Auto & Composer" and "API" rows; the "Used" row bypasses it because
    // that figure has to be cut instead.
    return cursorPercentText(percent, widgets::roundedWhole);
}

QStringList CursorUsageView::planCardIDs(const CursorUsageViewModel& model)
{
    // `planCards` builds "monthlySpending" and the history ids by name and treats whatever is left
    // as the spending details, so a new id added here needs its own branch there.
    QStringList ids{QStringLiteral("monthlySpending")};
    ids += cursorHistoryCards(model).ids();
    ids.append(QStringLiteral("spending"));
    return ids;
}

kit::UsageCardContent CursorUsageView::planCardContent(const CursorUsageViewModel& model,
                                                       bool showForecast)
{
    const CursorUsageSummary& summary = model.usageSummary();
    const base::Instant now = model.now();
    kit::UsageCardContent content;
    content.title = planCardTitle(model);
    // `planCards` repeats this limit test for the card's icon; change both together or the two
    // icons will differ.
    content.icon = summary.planUsage.limit >= 1
                       ? QStringLiteral("creditcard")
                       : QStringLiteral("gauge.with.dots.needle.33percent");
    content.usedPercent = summary.usedPercent();
    content.resetText = summary.resetCountdownText(now);
    content.burnRateETA = summary.paceText(now);
    content.accentColor = kCursorGreen;
    // While the cycle has nothing to pace, the delta text, indicator colour, elapsed share and
    // forecast all keep their defaults.
    if (cursorCycleActive(summary)) {
        content.rateDeltaText = model.paceDeltaText();
        content.rateIndicatorColor = kit::paceColor(summary.isWithinPace(now));
        const double length = cursorCycleLength(summary);
        // Twelve days into a 30-day cycle gives 40.0. The clamp holds the share at 0 before the
        // start and at 100 after the end, and a cycle without positive length gives 0 instead of
        // dividing by it.
        content.elapsedPercent =
            length > 0 ? std::clamp((now - summary.billingCycleStart) / length * 100.0, 0.0, 100.0)
                       : 0.0;
        if (showForecast) {
            content.pace =
                providers::pace(summary, providers::paceContext(model.preferences(), now));
        }
    }
    return content;
}

QList<CursorDetailRow> CursorUsageView::detailRows(const CursorUsageViewModel& model)
{
    const CursorUsageSummary& summary = model.usageSummary();
    const CursorPlanUsage& plan = summary.planUsage;
    QList<CursorDetailRow> rows;
    if (plan.limit <= 0) {
        // Cut as the usage card above cuts the same figure: one pane never shows it two ways.
        rows.append(
            {QStringLiteral("Used"),
             cursorPercentText(std::max(plan.totalPercentUsed, 0.0), widgets::truncatedWhole),
             QStringLiteral("of included usage")});
    } else {
        // Amounts are in cents: 1234 spent of 2000 reads "$12.34" and "/ $20 included".
        rows.append(
            {QStringLiteral("Spent"), cursorDollars(plan.totalSpend, 2),
             QStringLiteral("/ ") + cursorDollars(plan.limit, 0) + QStringLiteral(" included")});
        rows.append({QStringLiteral("Remaining"), cursorDollars(plan.remaining, 2), std::nullopt});
    }
    // The two rows come as a pair: if either share is above 0 both appear, and the other may read
    // "0%". The trailing `true` asks for a divider, which sets the pair off from the rows above.
    if (plan.autoPercentUsed > 0 || plan.apiPercentUsed > 0) {
        rows.append({QStringLiteral("Auto & Composer"), formatCursorPercent(plan.autoPercentUsed),
                     std::nullopt, true});
        rows.append(
            {QStringLiteral("API"), formatCursorPercent(plan.apiPercentUsed), std::nullopt});
    }
    // Never below 0, even when the clock stands before the cycle's start. At 12.7 days into a
    // 30-day cycle the row reads "12d elapsed" and "/ 30d".
    const qint64 elapsed =
        std::max<qint64>(cursorWholeDays(model.now() - summary.billingCycleStart), 0);
    const qint64 length = std::max<qint64>(cursorWholeDays(cursorCycleLength(summary)), 1);
    rows.append({QStringLiteral("Cycle"), QString::number(elapsed) + QStringLiteral("d elapsed"),
                 QStringLiteral("/ ") + QString::number(length) + u'd', true});
    const QString planName = summary.planDisplayName();
    if (!planName.isEmpty()) {
        rows.append({QStringLiteral("Plan"), planName, std::nullopt});
    }
    return rows;
}

void CursorUsageView::rebuild()
{
    // On the first call `m_shown` is empty and equals no state, so the check below cannot skip the
    // initial build. A move from one sign-in state to the other also passes it, as the two need
    // different cards.
    const Content shown = content(m_model);
    // A sign-in card keeps its button, which may be waiting for the browser.
    if ((shown == Content::signedOut || shown == Content::encrypted) && m_shown == shown) {
        // Leaves the whole column untouched, footer included, until the state changes.
        return;
    }
    m_shown = shown;
    // The old widgets, footer included, must go before new ones are added, or each change would
    // stack another set below the last.
    kit::discardLayoutWidgets(*m_layout);
    switch (shown) {
    case Content::signedOut:
        m_layout->addWidget(signInCard(false));
        break;
    case Content::encrypted:
        m_layout->addWidget(signInCard(true));
        break;
    case Content::waiting:
        m_layout->addWidget(waitingNote());
        break;
    // The braces are required: without them the later case labels would jump past the initialised
    // locals, which C++ forbids.
    case Content::plan: {
        QList<core::PopoverCard> cards = planCards();
        // In the plan layout every activity card follows the details switch.
        const core::CardSwitch details =
            popover::modelCardSwitch(&m_model, &CursorUsageViewModel::showTokenDetails,
                                     &CursorUsageViewModel::setShowTokenDetails);
        // Each card is taken by value because its switch is replaced before it joins the list. The
        // activity-only state below uses the cards as `cursorActivityCards` returns them.
        for (core::PopoverCard card : popover::cursorActivityCards(m_model)) {
            card.detailsSwitch = details;
            cards.append(card);
        }
        m_layout->addWidget(new popover::PopoverCardStack(core::ToolID::Cursor, cards,
                                                          m_preferences, m_place, this));
        break;
    }
    case Content::activityOnly:
        m_layout->addWidget(new popover::PopoverCardStack(core::ToolID::Cursor,
                                                          popover::cursorActivityCards(m_model),
                                                          m_preferences, m_place, this));
        // Data equal to a default-constructed value means nothing has been recorded, so the note
        // goes below the card stack and does not replace it.
        if (m_model.usageData() == providers::cursor::CursorUsageData{}) {
            m_layout->addWidget(emptyNote(QStringLiteral("No activity yet")));
        }
        break;
    case Content::noData:
        m_layout->addWidget(emptyNote(QStringLiteral("No usage data")));
        break;
    }
    m_layout->addWidget(footer());
}

// Both sign-in states share this layout; `encrypted` selects the icon, the wording, the button's
// options and the action it runs.
QWidget* CursorUsageView::signInCard(bool encrypted)
{
    auto* panel = new kit::CardPanel(QString(), this);
    panel->setObjectName(encrypted ? QStringLiteral("encryptedCard")
                                   : QStringLiteral("signedOutCard"));
    QVBoxLayout* layout = panel->contentLayout();
    layout->setSpacing(10);
    const QPalette& pal = panel->palette();
    auto* header = new QHBoxLayout();
    header->setSpacing(6);
    header->addWidget(
        system::symbolLabel(encrypted ? QStringLiteral("lock")
                                      : QStringLiteral("person.crop.circle.badge.exclamationmark"),
                            14, pal.color(QPalette::WindowText), panel));
    QLabel* title =
        kit::textLabel(encrypted ? QStringLiteral("Cursor's sign-in is encrypted")
                                 : QStringLiteral("Cursor signed this account out"),
                       kit::captionFont(QFont::Medium), pal.color(QPalette::WindowText), panel);
    title->setObjectName(QStringLiteral("title"));
    header->addWidget(title, 1);
    layout->addLayout(header);
    // The actions capture this pointer instead of `this` or a reference. It turns null when the
    // model is destroyed, and a sign-in started after that ends with no result.
    QPointer<CursorUsageViewModel> model(&m_model);
    QString explanation;
    popover::CursorSignInButton::SignIn action;
    if (encrypted) {
        explanation = QStringLiteral(
            "Cursor now keeps its sign-in encrypted, so Quillmere can't reuse it. Sign in once in "
            "your browser and Quillmere keeps its own Cursor session from then on.");
        // The body reads `model` only before it suspends at `co_await`, so it does not depend on
        // the closure's captures after resuming. The flag is ignored here and `false` always
        // passed; the signed-out action below hands it on.
        action = [model](bool) -> QCoro::Task<std::optional<QString>> {
            if (!model) {
                co_return std::nullopt;
            }
            co_return co_await model->signIn(false);
        };
    } else {
        // Keeps only the host name, without scheme, port or path. An origin that lacks a scheme
        // would give an empty host and leave a gap in the sentence.
        const QString host = QUrl(m_model.hosts().origin).host();
        explanation = QStringLiteral("Opens ") + host +
                      QStringLiteral(". If your browser is signed in to another account, use Copy "
                                     "link and open it in a private window.");
        action = [model](bool copyLink) -> QCoro::Task<std::optional<QString>> {
            if (!model) {
                co_return std::nullopt;
            }
            co_return co_await model->signIn(copyLink);
        };
    }
    layout->addWidget(new popover::CursorSignInButton(
        encrypted ? QStringLiteral("Sign in to Cursor") : QStringLiteral("Sign in again"),
        explanation, !encrypted, std::move(action), m_signIn, panel));
    return panel;
}

QWidget* CursorUsageView::waitingNote()
{
    const QPalette& pal = palette();
    QWidget* note = kit::symbolNote(
        QStringLiteral("cursorarrow.rays"), kit::tertiaryText(pal),
        QStringLiteral("Waiting for Cursor"),
        QStringLiteral(
            "Start a conversation in Cursor IDE and Quillmere will automatically pick it up."),
        kit::secondaryText(pal), kit::NoteRoom::guide, this);
    note->setObjectName(QStringLiteral("waiting"));
    return note;
}

// Shared by the "No activity yet" and "No usage data" cases, which differ only in the title passed
// in.
QWidget* CursorUsageView::emptyNote(const QString& text)
{
    const QColor faint = kit::tertiaryText(palette());
    QWidget* empty = kit::symbolNote(QStringLiteral("moon.zzz"), faint, text,
                                     QStringLiteral("Start using Cursor to see usage data here."),
                                     faint, kit::NoteRoom::empty, this);
    empty->setObjectName(QStringLiteral("emptyState"));
    return empty;
}

QList<core::PopoverCard> CursorUsageView::planCards()
{
    const popover::UsageHistoryCards histories = cursorHistoryCards(m_model);
    QList<core::PopoverCard> cards;
    for (const QString& id : planCardIDs(m_model)) {
        // An id that belongs to a history yields a finished card; the remaining ones are put
        // together below.
        if (const std::optional<core::PopoverCard> history = histories.card(id, this)) {
            cards.append(*history);
            continue;
        }
        core::PopoverCard card;
        card.id = id;
        if (id == QStringLiteral("monthlySpending")) {
            card.title = planCardTitle(m_model);
            card.icon = m_model.usageSummary().planUsage.limit >= 1
                            ? QStringLiteral("creditcard")
                            : QStringLiteral("gauge.with.dots.needle.33percent");
            // `planCard` is handed over as a member function and not called here; it takes the
            // parent for its panel and reads the model when it runs.
            card.content = popover::viewCardContent(this, &CursorUsageView::planCard);
        } else {
            card.title = QStringLiteral("Spending Details");
            card.icon = QStringLiteral("list.bullet");
            card.content = popover::viewCardContent(this, &CursorUsageView::detailsCard);
        }
        cards.append(card);
    }
    return cards;
}

QWidget* CursorUsageView::planCard(QWidget* parent)
{
    auto* panel = new kit::CardPanel(QString(), parent);
    panel->setObjectName(QStringLiteral("monthlySpending"));
    // `m_showForecast` was fixed when the view was constructed, so a different setting needs a new
    // view.
    panel->contentLayout()->addWidget(
        new kit::UsageCard(planCardContent(m_model, m_showForecast), m_preferences, panel));
    return panel;
}

QWidget* CursorUsageView::detailsCard(QWidget* parent)
{
    return kit::usageDetailsPanel(QStringLiteral("spending"), detailRows(m_model), parent);
}

// Made anew by each full rebuild, from the refresh times the model holds at that moment.
QWidget* CursorUsageView::footer()
{
    return popover::toolRefreshFooter(m_model.lastUpdated(), m_model.nextRefreshAt(),
                                      m_model.clock(), this);
}

} // namespace quillmere::ui
