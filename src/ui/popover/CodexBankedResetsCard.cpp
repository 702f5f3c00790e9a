/*
 * Builds a card that lists saved resets, asks for a confirmation before one is spent, and shows a
 * merged reset history on demand. The inputs are constant for the card's life, so new data means a
 * new card; what the user has opened sits in a ViewState that can outlive it. The button handlers
 * change that state and then call rebuild(), which throws the body away and lays out a new one
 * from inputs and state. Spending takes two presses: the first only records an id, the second
 * looks that id up among the available resets and hands the match to onUse. The history comes from
 * timeline(), a pure function that rebuild() uses for the rows and historyToggle() for the count.
 */
#include "ui/popover/CodexBankedResetsCard.h"

#include "system/DesktopServices.h"
#include "system/Symbols.h"
#include "ui/kit/CardStyle.h"
#include "ui/kit/ElidedLabel.h"
#include "ui/kit/ProgressSpinner.h"
#include "ui/kit/TextLabel.h"
#include "ui/kit/TurningChevron.h"

#include <QDateTime>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quillmere::ui::popover {
namespace {

using providers::codex::CodexBankedReset;
using providers::codex::CodexBankedResetHistoryKind;

// Shared by the confirmation panel's faint tint and the text of its confirming button, so the two
// keep one hue.
const QColor kBankedRed(255, 59, 48);

// Returns the label it was given, so the call can be wrapped around kit::textLabel() in one
// expression.
QLabel* bankedWrapped(QLabel* label)
{
    label->setWordWrap(true);
    return label;
}

// The header and the history toggle can each show one at the same time under the same object name,
// so a lookup by name has to start from the right parent.
QWidget* bankedSpinner(QWidget* parent)
{
    auto* spinner = new kit::ProgressSpinner(12, parent);
    spinner->setObjectName(QStringLiteral("spinner"));
    spinner->setToolTip(QStringLiteral("Loading"));
    return spinner;
}

QPushButton* bankedButton(const QString& text, const QString& name, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setFont(kit::caption2Font(QFont::Medium));
    return button;
}

// Converts to the computer's time zone for display only; sorting and matching in timeline() work
// on the instants themselves.
QDateTime bankedLocalTime(base::Instant instant)
{
    return instant.toDateTime().toLocalTime();
}

// The date column's widths hold text set in points, so they are points of that text's size:
// as many pixels as the font's points take, not one pixel a point.
int textPoints(double points, const QWidget& widget)
{
    // At 96 dots an inch 19 points become 19 * 96 / 72 = 25.33, so 25 pixels; at 72 they stay 19.
    // Each width is rounded on its own, so sums of parts can differ by a pixel from the rounded
    // total.
    return qRound(points * widget.logicalDpiX() / 72.0);
}

// A block of the date column: `width` points, its two texts at either end.
QWidget* dateBlock(const QString& name, double width, QLabel* leading, QLabel* trailing,
                   QWidget* parent)
{
    // The labels arrive with another parent and are moved into the block, which then owns them.
    // `trailing` may be null, `leading` may not.
    auto* block = new QWidget(parent);
    block->setObjectName(name);
    block->setFixedWidth(textPoints(width, *parent));
    auto* layout = new QHBoxLayout(block);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    leading->setParent(block);
    layout->addWidget(leading);
    // The stretch takes whatever the two texts leave: 33 points less 19 for the month and 12 for
    // the day is a gap of 2.
    layout->addStretch(1);
    if (trailing) {
        trailing->setParent(block);
        layout->addWidget(trailing);
    }
    return block;
}

} // namespace

// Merges three sources into one list. A detected reset is dropped when a banked use explains it;
// global announcements are not matched against anything, so one can stand beside a detected reset
// of the same moment.
QList<CodexBankedResetsCard::TimelineItem> CodexBankedResetsCard::timeline(
    const std::optional<QList<providers::codex::CodexBankedResetHistoryEvent>>& banked,
    const QList<history::AdditionalUsageReset>& detected,
    const QList<providers::codex::CodexGlobalResetAnnouncement>& global)
{
    QList<TimelineItem> items;
    // Filled completely by the first loop before the second one reads it, so the banked events
    // have to be handled before the detected ones.
    QList<base::Instant> uses;
    for (const auto& event :
         banked.value_or(QList<providers::codex::CodexBankedResetHistoryEvent>{})) {
        // A history that is absent counts as an empty one. Any kind other than Used is labelled as
        // received.
        const bool used = event.kind == CodexBankedResetHistoryKind::Used;
        // Each source puts its own prefix before the id, so equal raw ids from two sources stay
        // distinct. timelineRow() builds the row's object name from the result.
        items.append(
            {QStringLiteral("official-") + event.id, event.occurredAt,
             used ? QStringLiteral("Banked reset used") : QStringLiteral("Banked reset received"),
             std::nullopt, std::nullopt, std::nullopt});
        // Only uses can explain a detected reset; receiving one does not hide anything.
        if (used) {
            uses.append(event.occurredAt);
        }
    }
    for (const history::AdditionalUsageReset& reset : detected) {
        const bool isAUse = std::any_of(uses.cbegin(), uses.cend(), [&reset](base::Instant at) {
            // The distance counts in both directions and the bound is exclusive. With a use at
            // 10:00:00, a reset detected at 10:14:59 or 9:45:01 is 899 seconds away and dropped,
            // while one at 10:15:00 is 900 away and kept. One use can absorb several detected
            // resets.
            return std::abs(reset.detectedAt - at) < kDetectedMatchSeconds;
        });
        if (isAUse) {
            continue;
        }
        items.append({QStringLiteral("detected-") + reset.id(), reset.detectedAt,
                      QStringLiteral("OpenAI reset detected"), QStringLiteral("Account"),
                      std::nullopt, std::nullopt});
    }
    for (const auto& announcement : global) {
        // Only the exact basis "observation" reads as observed; any other value, an empty one
        // included, reads as announced. These are the only items that carry a link and its title.
        items.append({QStringLiteral("global-") + announcement.id, announcement.occurredAt,
                      announcement.timeBasis == QStringLiteral("observation")
                          ? QStringLiteral("Global reset observed")
                          : QStringLiteral("Global reset announced"),
                      QStringLiteral("Public"), announcement.sourceURL, announcement.title});
    }
    // The order among equal dates rests on two things together: the order of the three loops above
    // and a stable sort with a strict comparison. Reordering the loops or using std::sort would
    // change it.
    std::stable_sort(items.begin(), items.end(),
                     [](const TimelineItem& a, const TimelineItem& b) { return a.date > b.date; });
    return items;
}

// Goes by each reset's own status and not by the inventory's availableCount, which is a separate
// figure. The two can disagree, and rebuild() has a notice for a positive count with an empty
// list.
QList<CodexBankedReset>
CodexBankedResetsCard::availableResets(const providers::codex::CodexBankedResetInventory& inventory)
{
    QList<CodexBankedReset> available;
    for (const CodexBankedReset& reset : inventory.resets) {
        if (reset.status == QStringLiteral("available")) {
            available.append(reset);
        }
    }
    return available;
}

// Accepts the type in both its snake-case and camel-case spelling. An unknown type still gets a
// title.
QString CodexBankedResetsCard::resetTitle(const QString& resetType)
{
    return resetType == QStringLiteral("codex_rate_limits") ||
                   resetType == QStringLiteral("codexRateLimits")
               ? QStringLiteral("Full reset")
               : QStringLiteral("Usage reset");
}

// Compares where the first M and the first d stand in the short date pattern. "M/d/yy" gives 0 and
// 2, so month first; "dd/MM/yyyy" gives 3 and 0, so day first; "yyyy-MM-dd" gives 5 and 8, so
// month first. A pattern lacking either letter counts as month first.
bool CodexBankedResetsCard::monthFirst(const QLocale& locale)
{
    const QString pattern = locale.dateFormat(QLocale::ShortFormat);
    const qsizetype month = pattern.indexOf(u'M');
    const qsizetype day = pattern.indexOf(u'd');
    return month < 0 || day < 0 || month < day;
}

// Looks for the day-period marker in the short time pattern: "h:mm AP" has an A, "HH:mm" has none.
bool CodexBankedResetsCard::usesTwelveHourClock(const QLocale& locale)
{
    const QString pattern = locale.timeFormat(QLocale::ShortFormat);
    return pattern.contains(u'a', Qt::CaseInsensitive) || pattern.contains(QStringLiteral("AP"));
}

// `state` is copied and not moved into m_state because m_ownsState, initialised after it, still
// has to see whether the caller passed one. A moved-from pointer would make every card look like
// the owner.
CodexBankedResetsCard::CodexBankedResetsCard(Inputs inputs, std::shared_ptr<ViewState> state,
                                             QWidget* parent)
    : kit::CardPanel(QString(), parent)
    , m_inputs(std::move(inputs))
    , m_state(state ? state : std::make_shared<ViewState>())
    , m_ownsState(!state)
{
    setObjectName(QStringLiteral("bankedResets"));
    setToolTip(QStringLiteral("Banked Codex resets are never used automatically"));
    rebuild();
}

// Spends nothing, it only opens the confirmation. The state holds a single id, so pressing Use on
// a second row moves the panel there. An id that matches no available reset opens no panel.
void CodexBankedResetsCard::pressUse(const QString& resetID)
{
    m_state->confirmingResetID = resetID;
    rebuild();
}

void CodexBankedResetsCard::pressCancel()
{
    m_state->confirmingResetID.reset();
    rebuild();
}

// The confirmed step, and the one place that calls onUse. It is public, so it repeats the check
// for a use in progress instead of relying on the disabled button.
void CodexBankedResetsCard::pressUseReset()
{
    if (m_inputs.isUsing || !m_state->confirmingResetID) {
        return;
    }
    // The id is copied and cleared before onUse runs, so a second call finds no confirmation and
    // returns early.
    const QString id = *m_state->confirmingResetID;
    m_state->confirmingResetID.reset();
    // Looks the id up again among the available resets. If it is not there, nothing is spent and
    // the panel just closes.
    for (const CodexBankedReset& reset : availableResets(m_inputs.inventory)) {
        if (reset.id == id && m_inputs.onUse) {
            m_inputs.onUse(reset);
            break;
        }
    }
    rebuild();
}

// Redraws with the announcements at hand first, then asks for newer ones. The request goes out at
// each opening and not at closing.
void CodexBankedResetsCard::toggleHistory()
{
    m_state->showsHistory = !m_state->showsHistory;
    rebuild();
    if (m_state->showsHistory && m_inputs.onShowHistory) {
        // The result is ignored: the announcements come back through the inputs.
        QCoro::Task<> task = m_inputs.onShowHistory();
        Q_UNUSED(task);
    }
}

void CodexBankedResetsCard::hideEvent(QHideEvent* event)
{
    kit::CardPanel::hideEvent(event);
    // A shared state belongs to the host, and this event also comes when the host tears the card
    // down for a redraw; clearing it here would close a confirmation the user is still reading.
    // Only the pending id is dropped, the open history and the chevron angle stay.
    if (m_ownsState) {
        m_state->confirmingResetID.reset();
    }
}

// Replaces the whole body instead of updating widgets in place, so no pointer to a widget inside
// the body may be kept across a call.
void CodexBankedResetsCard::rebuild()
{
    if (m_body) {
        // A button of the old body may be the sender being handled right now.
        m_body->hide();
        // Detaching takes the old body out of the card's layout and child list at once, so lookups
        // by object name find only the new widgets. The deletion itself waits for the event loop,
        // because deleting now would destroy a button that is still emitting clicked.
        m_body->setParent(nullptr);
        m_body->deleteLater();
    }
    m_body = new QWidget(this);
    auto* column = new QVBoxLayout(m_body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    const QPalette& pal = palette();
    column->addWidget(header(m_body));
    const QList<CodexBankedReset> available = availableResets(m_inputs.inventory);
    for (const CodexBankedReset& reset : available) {
        column->addWidget(resetRow(reset, m_body));
        // An empty optional equals no id, so without a pending confirmation no panel is added. The
        // panel comes directly below the row it asks about.
        if (m_state->confirmingResetID == reset.id) {
            column->addWidget(confirmation(reset, m_body));
        }
    }
    // Covers a count without details, such as availableCount 2 with no reset of status
    // "available". While loading the notice is held back, since the details may still arrive.
    if (m_inputs.inventory.availableCount > 0 && available.isEmpty() && !m_inputs.isLoading) {
        QLabel* unavailable = bankedWrapped(kit::textLabel(
            QStringLiteral("OpenAI reports saved resets, but their details are temporarily "
                           "unavailable."),
            kit::caption2Font(), kit::secondaryText(pal), m_body));
        unavailable->setObjectName(QStringLiteral("detailsUnavailable"));
        column->addWidget(unavailable);
    }
    if (m_inputs.message) {
        QLabel* message = bankedWrapped(kit::textLabel(*m_inputs.message, kit::caption2Font(),
                                                       kit::secondaryText(pal), m_body));
        message->setObjectName(QStringLiteral("bankedResetMessage"));
        column->addWidget(message);
    }
    auto* divider = new QFrame(m_body);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    // The colour is written with its alpha, as #AARRGGBB, so a translucent card border stays
    // translucent in the line.
    divider->setStyleSheet(
        QStringLiteral("color: %1").arg(kit::cardBorder(pal).name(QColor::HexArgb)));
    column->addWidget(divider);
    column->addWidget(historyToggle(m_body));
    if (m_state->showsHistory) {
        const QList<TimelineItem> items = timeline(
            m_inputs.bankedHistory, m_inputs.detectedProviderResets, m_inputs.globalAnnouncements);
        // The list is sorted newest first, so the cap drops the oldest: of 15 items the first 12
        // get rows, while the toggle's count still says 15.
        for (qsizetype index = 0; index < std::min(items.size(), kShownHistoryRows); ++index) {
            column->addWidget(timelineRow(items.at(index), m_body));
        }
        // Belongs to the announcements, so it shows only with the history open, unlike the card's
        // general message above the divider.
        if (m_inputs.globalMessage) {
            QFont smallest = kit::caption2Font();
            // Scales the point size, so a 10 point caption becomes 9. This relies on the caption
            // font being sized in points; Qt reports -1 for one sized in pixels.
            smallest.setPointSizeF(smallest.pointSizeF() * 0.9);
            QLabel* message = bankedWrapped(
                kit::textLabel(*m_inputs.globalMessage, smallest, kit::secondaryText(pal), m_body));
            message->setObjectName(QStringLiteral("globalResetMessage"));
            column->addWidget(message);
        }
    }
    contentLayout()->addWidget(m_body);
}

QWidget* CodexBankedResetsCard::header(QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    const QPalette& pal = palette();
    layout->addWidget(new system::SymbolView(QStringLiteral("arrow.counterclockwise.circle"), 14,
                                             system::SymbolTint::Primary, row));
    layout->addWidget(kit::textLabel(QStringLiteral("Banked Resets"),
                                     kit::captionFont(QFont::DemiBold),
                                     pal.color(QPalette::WindowText), row));
    layout->addStretch(1);
    // One spinner stands for both a load and a use in progress.
    if (m_inputs.isLoading || m_inputs.isUsing) {
        layout->addWidget(bankedSpinner(row));
    }
    // Counts, days and times set their digits in cells, so they hold still and line up.
    QLabel* count = kit::tabularTextLabel(QString::number(m_inputs.inventory.availableCount) +
                                              QStringLiteral(" available"),
                                          kit::captionFont(), kit::secondaryText(pal), row);
    count->setObjectName(QStringLiteral("availableCount"));
    layout->addWidget(count);
    return row;
}

QWidget* CodexBankedResetsCard::resetRow(const CodexBankedReset& reset, QWidget* parent)
{
    auto* row = new QWidget(parent);
    // The reset's id is part of the names of the row and its button, which tells the rows apart in
    // a lookup.
    row->setObjectName(QStringLiteral("resetRow-") + reset.id);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    const QPalette& pal = palette();
    auto* texts = new QVBoxLayout();
    texts->setSpacing(1);
    texts->addWidget(kit::textLabel(resetTitle(reset.resetType), kit::captionFont(QFont::Medium),
                                    pal.color(QPalette::WindowText), row));
    // A reset without an expiry gets the title line alone. Here the month comes first in any
    // locale; only the clock part follows the locale's short format.
    if (reset.expiresAt) {
        const QLocale locale;
        texts->addWidget(
            kit::textLabel(QStringLiteral("Expires ") +
                               locale.toString(bankedLocalTime(*reset.expiresAt),
                                               QStringLiteral("MMM d, ") +
                                                   locale.timeFormat(QLocale::ShortFormat)),
                           kit::caption2Font(), kit::secondaryText(pal), row));
    }
    layout->addLayout(texts, 1);
    auto* use = new system::SymbolButton(QStringLiteral("arrow.counterclockwise"), 11,
                                         system::SymbolTint::Primary, row);
    use->setObjectName(QStringLiteral("use-") + reset.id);
    use->setText(QStringLiteral("Use"));
    use->setFont(kit::caption2Font(QFont::Medium));
    use->setToolTip(QStringLiteral("Review and use this banked reset"));
    // Off for every row while a use is in progress, and off for the row whose confirmation is
    // already open. The other rows stay on, so the choice can still be changed.
    use->setEnabled(!m_inputs.isUsing && m_state->confirmingResetID != reset.id);
    // The handler keeps its own copy of the id, because `reset` refers to an element of a list
    // that is local to rebuild() and gone by the time of a click.
    const QString id = reset.id;
    connect(use, &QPushButton::clicked, this, [this, id] { pressUse(id); });
    layout->addWidget(use, 0, Qt::AlignVCenter);
    return row;
}

QWidget* CodexBankedResetsCard::confirmation(const CodexBankedReset& reset, QWidget* parent)
{
    // The text depends on the count alone, and pressUseReset() takes the id from the state, so the
    // panel needs nothing from the reset itself.
    Q_UNUSED(reset);
    auto* panel = new kit::CardPanel(QString(), parent);
    panel->setObjectName(QStringLiteral("useConfirmation"));
    QColor tint = kBankedRed;
    // Eight percent opacity, enough to set the panel apart while its text keeps the normal
    // colours.
    tint.setAlphaF(0.08f);
    panel->setTint(tint);
    const QPalette& pal = palette();
    panel->contentLayout()->addWidget(kit::textLabel(QStringLiteral("Use this banked reset?"),
                                                     kit::captionFont(QFont::DemiBold),
                                                     pal.color(QPalette::WindowText), panel));
    panel->contentLayout()->addWidget(bankedWrapped(kit::textLabel(
        QStringLiteral("This permanently uses 1 of your ") +
            QString::number(m_inputs.inventory.availableCount) +
            QStringLiteral(" banked resets. OpenAI will refresh every eligible Codex usage window "
                           "and may change your weekly reset date. If nothing is eligible, the "
                           "reset will remain available."),
        kit::caption2Font(), kit::secondaryText(pal), panel)));
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    QPushButton* cancel =
        bankedButton(QStringLiteral("Cancel"), QStringLiteral("cancelUse"), panel);
    connect(cancel, &QPushButton::clicked, this, &CodexBankedResetsCard::pressCancel);
    buttons->addWidget(cancel);
    QPushButton* confirm =
        bankedButton(QStringLiteral("Use Reset"), QStringLiteral("confirmUse"), panel);
    // Starts from the button's own palette and changes only the text colour, so the rest keeps the
    // style's look.
    QPalette destructive = confirm->palette();
    destructive.setColor(QPalette::ButtonText, kBankedRed);
    confirm->setPalette(destructive);
    confirm->setEnabled(!m_inputs.isUsing);
    connect(confirm, &QPushButton::clicked, this, &CodexBankedResetsCard::pressUseReset);
    buttons->addWidget(confirm);
    panel->contentLayout()->addLayout(buttons);
    return panel;
}

// A flat button without text of its own; a layout inside it carries the title, spinner, count and
// chevron.
QWidget* CodexBankedResetsCard::historyToggle(QWidget* parent)
{
    auto* toggle = new QPushButton(parent);
    toggle->setObjectName(QStringLiteral("historyToggle"));
    toggle->setFlat(true);
    toggle->setCursor(Qt::PointingHandCursor);
    auto* layout = new QHBoxLayout(toggle);
    layout->setContentsMargins(0, 2, 0, 2);
    layout->setSpacing(6);
    const QPalette& pal = palette();
    QLabel* title = kit::textLabel(QStringLiteral("Reset history"), kit::captionFont(QFont::Medium),
                                   pal.color(QPalette::WindowText), toggle);
    // Without this the label, not the button beneath it, would be the target of the mouse. The
    // count and the chevron need the same.
    title->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(title);
    layout->addStretch(1);
    if (m_inputs.isLoadingGlobalAnnouncements) {
        layout->addWidget(bankedSpinner(toggle));
    }
    // Runs the full merge even with the history closed, so the count leaves out the detected
    // resets that a use explains, just as the rows do.
    const qsizetype total = timeline(m_inputs.bankedHistory, m_inputs.detectedProviderResets,
                                     m_inputs.globalAnnouncements)
                                .size();
    QLabel* count = kit::tabularTextLabel(QString::number(total), kit::caption2Font(),
                                          kit::secondaryText(pal), toggle);
    count->setObjectName(QStringLiteral("historyCount"));
    count->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(count);
    // The card is rebuilt at each toggle and each redraw of its host: the new chevron starts
    // where the last one stood and turns on from there.
    auto* chevron =
        new kit::TurningChevron(10, kit::tertiaryText(pal), m_state->chevronAngle, toggle);
    // The handler holds the state itself and not the card, so it shares ownership of what it
    // writes to. It is connected before setOpen(), so no angle reported from that call on is
    // missed.
    const std::shared_ptr<ViewState> state = m_state;
    connect(chevron, &kit::TurningChevron::angleChanged, this,
            [state](double angle) { state->chevronAngle = angle; });
    chevron->setOpen(m_state->showsHistory);
    chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(chevron);
    // A push button takes its size hint from its text and icon and ignores a layout placed inside
    // it; without this minimum the row could be cut off.
    toggle->setMinimumHeight(layout->sizeHint().height());
    connect(toggle, &QPushButton::clicked, this, &CodexBankedResetsCard::toggleHistory);
    return toggle;
}

// Lays out one history entry: a date column of fixed width, the label taking the spare room, then
// a badge and a link where the item has them.
QWidget* CodexBankedResetsCard::timelineRow(const TimelineItem& item, QWidget* parent)
{
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("timeline-") + item.id);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    const QPalette& pal = palette();
    const QLocale locale;
    const bool twelveHour = usesTwelveHourClock(locale);
    const QDateTime when = bankedLocalTime(item.date);
    const QColor secondary = kit::secondaryText(pal);

    auto* date = new QWidget(row);
    date->setObjectName(QStringLiteral("dateColumn"));
    // The visible date is split over several labels, so the column carries the whole of it as one
    // string for assistive tools.
    date->setAccessibleName(
        locale.toString(when, QStringLiteral("MMM d, ") + locale.timeFormat(QLocale::ShortFormat)));
    // Every row's column has one width, so the labels line up: the month 19 points and the day
    // 12, trailing, in a block of 33; the time 27 and its day period 15 in one of 45, or the
    // time alone in 35.
    QLabel* month = kit::textLabel(locale.toString(when, QStringLiteral("MMM")),
                                   kit::caption2Font(), secondary, date);
    month->setObjectName(QStringLiteral("dateMonth"));
    month->setFixedWidth(textPoints(19, *date));
    QLabel* day = kit::tabularTextLabel(locale.toString(when, QStringLiteral("d")),
                                        kit::caption2Font(), secondary, date);
    day->setObjectName(QStringLiteral("dateDay"));
    day->setFixedWidth(textPoints(12, *date));
    day->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    const bool monthLeads = monthFirst(locale);
    // Only the order of the two labels changes with the locale; their widths stay, so the block is
    // 33 points either way.
    QWidget* monthDay = dateBlock(QStringLiteral("dateMonthDay"), 33, monthLeads ? month : day,
                                  monthLeads ? day : month, date);
    QLabel* time = kit::tabularTextLabel(
        locale.toString(when, twelveHour ? QStringLiteral("h:mm") : QStringLiteral("HH:mm")),
        kit::caption2Font(), secondary, date);
    time->setObjectName(QStringLiteral("dateTime"));
    time->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    time->setFixedWidth(textPoints(twelveHour ? 27 : 35, *date));
    // Stays null on a 24-hour clock, which dateBlock() takes as having no trailing text; the time
    // label then fills the block's 35 points by itself.
    QLabel* period = nullptr;
    if (twelveHour) {
        period = kit::textLabel(locale.toString(when, QStringLiteral("AP")), kit::caption2Font(),
                                secondary, date);
        period->setObjectName(QStringLiteral("datePeriod"));
        period->setFixedWidth(textPoints(15, *date));
    }
    QWidget* clock =
        dateBlock(QStringLiteral("dateClock"), twelveHour ? 45 : 35, time, period, date);
    auto* dateLayout = new QHBoxLayout(date);
    dateLayout->setContentsMargins(0, 0, 0, 0);
    dateLayout->setSpacing(0);
    dateLayout->addWidget(monthDay);
    dateLayout->addStretch(1);
    dateLayout->addWidget(clock);
    // With a 12-hour clock 33 + 45 = 78 of the 82 points are used, leaving a gap of 4. With a
    // 24-hour clock 33 + 35 = 68 fills the column exactly, so widening a block means widening this
    // too.
    date->setFixedWidth(textPoints(twelveHour ? 82 : 68, *date));
    layout->addWidget(date);

    QLabel* label =
        kit::textLabel(item.label, kit::caption2Font(), pal.color(QPalette::WindowText), row);
    label->setObjectName(QStringLiteral("timelineLabel"));
    layout->addWidget(label, 1);
    // Banked events carry no badge; detected resets and announcements do.
    if (item.badge) {
        QLabel* badge = kit::textLabel(*item.badge, kit::caption2Font(), secondary, row);
        badge->setObjectName(QStringLiteral("timelineBadge"));
        layout->addWidget(badge);
    }
    if (item.sourceURL) {
        auto* link = new system::SymbolButton(QStringLiteral("arrow.up.right.square"), 11,
                                              system::SymbolTint::Secondary, row);
        link->setObjectName(QStringLiteral("sourceLink"));
        link->setFlat(true);
        // A missing title and an empty one both fall back to the general text, so the icon-only
        // button has a tooltip in either case.
        link->setToolTip(item.sourceTitle && !item.sourceTitle->isEmpty()
                             ? *item.sourceTitle
                             : QStringLiteral("Open original announcement"));
        // Copied for the handler, since the item lives in a list local to rebuild().
        const QUrl url = *item.sourceURL;
        connect(link, &QPushButton::clicked, this, [url] {
            // Addresses from data open only as web pages.
            if (!system::webPageRefusal(url)) {
                QDesktopServices::openUrl(url);
            }
        });
        layout->addWidget(link);
    }
    return row;
}

} // namespace quillmere::ui::popover
