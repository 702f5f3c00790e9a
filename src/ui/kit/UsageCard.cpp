/*
 * Shows one usage window as a single painted card with a header, a bar and lines of text.
 * UsageCardFigures::of() turns the content and the stored display choices into texts, colours and
 * fill shares, and layout() measures those into rectangles for a given width. Painting, height and
 * tooltips start from layout(), so they agree on where things are. Figures are worked out afresh
 * on each call, so a changed preference needs only a new description, geometry and repaint.
 */
#include "ui/kit/UsageCard.h"

#include "base/Preferences.h"
#include "system/Symbols.h"
#include "ui/kit/CardStyle.h"
#include "ui/kit/PaintedToolTip.h"
#include "ui/kit/TabularDigits.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace quillmere::ui::kit {
namespace {

using core::PaceDelta;
using core::UsagePaceStatus;

// Used both to read the choices and to recognise their change signals.
const QString kShowRemainingKey = QStringLiteral("QM.showRemainingPercentage");
const QString kResetDisplayModeKey = QStringLiteral("QM.resetDisplayMode");

constexpr int kCardSpacing = 6;
// Taller than the track, so that the even-pace line, drawn over this whole height, sticks out
// above and below it.
constexpr int kBarArea = 12;
constexpr int kTrackHeight = 6;
constexpr double kTrackRadius = 3.0;
constexpr int kBadgePadding = 6;
constexpr int kBadgeLead = 2;
constexpr int kHeaderGap = 5;
constexpr int kMinSpacer = 4;

const QColor kGrey = standardGray();
const QColor kGreen = standardGreen();
const QColor kYellow = standardYellow();
const QColor kOrange = standardOrange();
const QColor kCardRed = standardRed();
const QColor kBlue(0, 122, 255);

// The percent and the pace badge set their digits in cells, so they hold still as they change.
// Rounded as the card's other whole-point widths are.
int figureWidth(const QFont& font, const QString& text)
{
    return static_cast<int>(std::lround(tabularWidth(font, text)));
}

// Has no default case, so a compiler can warn when a level is added; the return after the switch
// serves values outside the enumerators.
QColor statusColor(core::MenuBarDangerLevel level)
{
    switch (level) {
    case core::MenuBarDangerLevel::Idle:
        return kGrey;
    case core::MenuBarDangerLevel::Normal:
        return kGreen;
    case core::MenuBarDangerLevel::Caution:
        return kOrange;
    case core::MenuBarDangerLevel::Alert:
        return kCardRed;
    }
    return kGreen;
}

// A percentage as a share of the bar: 42 gives 0.42, 130 gives 1.0 and -5 gives 0.0. NaN is tested
// first because std::clamp would pass it on.
double fraction(double percent)
{
    return std::isnan(percent) ? 0.0 : std::clamp(percent / 100.0, 0.0, 1.0);
}

// Cuts the decimals off instead of rounding: 99.9 reads "99%", so "100%" does not appear early.
QString wholePercent(double value)
{
    return QString::number(static_cast<qint64>(std::trunc(value))) + u'%';
}

QString usageReadout(double shown, const UsageCardContent& content)
{
    // Written as a negation so that NaN, like zero and negative values, reads "0%".
    if (!(shown > 0.0)) {
        return QStringLiteral("0%");
    }
    // precisePercent only tells that decimals mean something; the number printed is `shown`, which
    // may be the share left. 42.34 reads "42.3%".
    if (shown < 100.0 && content.precisePercent && !content.isIdle) {
        return QString::asprintf("%.1f%%", shown);
    }
    // Without a precise figure, 0.4 would be cut to "0%" and look unused.
    if (shown < 1.0) {
        return QStringLiteral("<1%");
    }
    return wholePercent(shown);
}

// Splits the reset text into a countdown and a time, then joins what `mode` asks for. "2h 5m at
// 4:30 PM" gives "Resets in: 2h 5m" for "timeLeft", "Resets at: 4:30 PM" for "resetPoint" and
// "Resets in: 2h 5m at 4:30 PM" otherwise.
QList<UsageCardRun> usageResetLine(const UsageCardContent& content, const QString& mode)
{
    const QString source = content.isIdle ? QStringLiteral("Unknown") : content.resetText;
    // " on " is looked for first, so in "2d on Jun 3 at 9:00" the " at " stays part of the time.
    const QString separator =
        source.contains(QStringLiteral(" on ")) ? QStringLiteral(" on ") : QStringLiteral(" at ");
    const QStringList pieces = source.split(separator);
    const QString countdown = pieces.value(0);
    // Only exactly two pieces give a time; otherwise the line shows the countdown whatever the
    // mode.
    const std::optional<QString> time =
        pieces.size() == 2 ? std::optional<QString>(pieces[1]) : std::nullopt;
    const QString verb =
        content.regenerates ? QStringLiteral("Regenerates") : QStringLiteral("Resets");
    const QList<UsageCardRun> timeLeft = {{verb + QStringLiteral(" in: "), false},
                                          {countdown, true}};
    if (!time || mode == QStringLiteral("timeLeft")) {
        return timeLeft;
    }
    if (mode == QStringLiteral("resetPoint")) {
        // " on " becomes "on: ".
        return {{verb + separator.chopped(1) + QStringLiteral(": "), false}, {*time, true}};
    }
    // Reached by "both", the default of UsageCardChoices::stored(), and by any mode string not
    // tested above.
    return {timeLeft[0], timeLeft[1], {separator, false}, {*time, true}};
}

QString paceSentence(const PaceDelta& delta)
{
    switch (delta.direction) {
    case PaceDelta::Direction::Over:
        return QStringLiteral("Pace: ") + delta.number +
               QStringLiteral("% over an even pace. You are using this window faster than the "
                              "clock, so you could run out before it resets.");
    case PaceDelta::Direction::Under:
        return QStringLiteral("Pace: ") + delta.number +
               QStringLiteral("% under an even pace. You are using this window more slowly "
                              "than the clock, so you have room to spare.");
    case PaceDelta::Direction::OnPace:
        // Falls through to the sentence after the switch, which also ends the function for values
        // outside the enumerators.
        break;
    }
    return QStringLiteral("Pace: right on an even pace for this window.");
}

// Builds the badge's two painted texts, its spoken form and its tooltip together. An Over delta of
// "12" gives "+12%" narrow, "+12% pace" wide and "12 percent over pace" spoken.
UsageCardBadge usageBadge(const PaceDelta& delta, const QColor& color, bool lineDrawn)
{
    UsageCardBadge result;
    result.color = color;
    switch (delta.direction) {
    case PaceDelta::Direction::Over:
        result.narrow = u'+' + delta.number + u'%';
        result.spoken = delta.number + QStringLiteral(" percent over pace");
        break;
    case PaceDelta::Direction::Under:
        // U+2212 is the minus sign, not the hyphen.
        result.narrow = QChar(0x2212) + delta.number + u'%';
        result.spoken = delta.number + QStringLiteral(" percent under pace");
        break;
    case PaceDelta::Direction::OnPace:
        result.narrow = QStringLiteral("On pace");
        result.spoken = QStringLiteral("On pace");
        break;
    }
    // "On pace" already holds the word, so both widths show the same text.
    result.wide = delta.direction == PaceDelta::Direction::OnPace
                      ? result.narrow
                      : result.narrow + QStringLiteral(" pace");
    result.help = paceSentence(delta);
    if (lineDrawn) {
        result.help += QStringLiteral(" The line on the bar marks an even pace.");
    }
    return result;
}

// The wording follows how the fills are built in UsageCardFigures::of(). Showing usage, the solid
// part is now and the pale part adds the projection; showing what remains, both parts together are
// now and the pale part is what will go.
QString usageBarHelp(bool remaining, bool projection, bool lineDrawn)
{
    QStringList sentences;
    if (projection) {
        sentences << (remaining ? QStringLiteral("Whole fill: left now.")
                                : QStringLiteral("Solid: used so far."))
                  << (remaining ? QStringLiteral("Pale: projected to go by reset.")
                                : QStringLiteral("Pale: projected by reset."));
    } else {
        sentences << (remaining ? QStringLiteral("Remaining in this window.")
                                : QStringLiteral("Usage so far in this window."));
    }
    if (lineDrawn) {
        sentences << (remaining ? QStringLiteral("Line: what even usage would leave you now.")
                                : QStringLiteral("Line: where even usage would put you now."));
    }
    return sentences.join(u' ');
}

// Rounds to nearest for the spoken text, unlike wholePercent(): 42.6 is spoken as 43.
QString roundedText(double value)
{
    return QString::number(static_cast<qint64>(std::round(value)));
}

// Must use the same fonts for labels and values as paintEvent(), because layout() decides from
// this width whether the detail fits beside the reset line.
int runsWidth(const QList<UsageCardRun>& runs)
{
    const QFontMetrics label(caption2Font());
    const QFontMetrics value(caption2Font(QFont::Medium));
    int width = 0;
    for (const UsageCardRun& run : runs) {
        width += (run.isValue ? value : label).horizontalAdvance(run.text);
    }
    return width;
}

} // namespace

UsageCardChoices UsageCardChoices::stored(const base::Preferences& preferences)
{
    UsageCardChoices choices;
    choices.showRemaining = preferences.boolValue(kShowRemainingKey).value_or(false);
    choices.resetDisplayMode =
        preferences.string(kResetDisplayModeKey).value_or(QStringLiteral("both"));
    return choices;
}

// Derives what the card shows from plain values, without a widget or a font. Usage, projection and
// even-pace position are held as percentages used, and are turned into what is left only where
// they are displayed.
UsageCardFigures UsageCardFigures::of(const UsageCardContent& content,
                                      const UsageCardChoices& choices)
{
    const bool remaining = choices.showRemaining;
    const bool idle = content.isIdle;
    const std::optional<core::UsagePace>& pace = content.pace;
    UsageCardFigures f;
    // An idle window counts as 0 used whatever the content says; otherwise the precise figure is
    // preferred to usedPercent.
    f.shownPercent = idle ? 0.0 : content.precisePercent.value_or(content.usedPercent);
    // Usage beyond the limit leaves 0, not a negative amount: 104 used shows 0 left.
    f.displayedPercent = remaining ? std::max(0.0, 100.0 - f.shownPercent) : f.shownPercent;
    f.percentReadout = usageReadout(f.displayedPercent, content);
    f.percentSuffix = remaining ? QStringLiteral(" left") : QStringLiteral(" used");

    // Without an outlook, at least 10% of the window must have passed. That also keeps
    // elapsedPercent away from zero in the division below.
    f.hasProjection = pace && !idle && (pace->outlook || pace->elapsedPercent >= 10.0);
    if (f.hasProjection) {
        if (pace->outlook) {
            // A projection cannot end below what is already used.
            f.projectedEndPercent = std::max(pace->usedPercent, pace->outlook->end);
        } else {
            // Extends the usage so far in a straight line: 30 used after 40% of the window ends at
            // 30 / 40 * 100 = 75.
            f.projectedEndPercent =
                pace->usedPercent > 0.0 ? pace->usedPercent / pace->elapsedPercent * 100.0 : 0.0;
        }
    }
    // The content's own position wins; the pace's is borrowed only when a projection is shown.
    std::optional<double> position = content.elapsedPercent;
    if (!position && f.hasProjection) {
        position = pace->elapsedPercent;
    }
    // Within 2% of either end the line is left out, and the help texts then do not mention it.
    const bool lineDrawn = position && *position > 2.0 && *position < 98.0;
    if (lineDrawn) {
        f.evenPaceLine = remaining ? std::max(0.0, 100.0 - *position) : *position;
    }

    // Idle comes first, then a given danger level, and only then the thresholds. These test
    // usedPercent, not the displayed figure, so switching to "left" keeps the colour: 49 is green,
    // 50 yellow, 75 orange and 90 red.
    if (idle) {
        f.barColor = kGrey;
    } else if (content.dangerLevel) {
        f.barColor = statusColor(*content.dangerLevel);
    } else {
        const double used = content.usedPercent;
        f.barColor = used < 50.0   ? kGreen
                     : used < 75.0 ? kYellow
                     : used < 90.0 ? kOrange
                                   : kCardRed;
    }
    const bool atLimit = content.usedPercent >= 100.0;
    f.percentColor = f.barColor;
    // The percent leaves the bar's colour only when there is a pace text and an indicator colour,
    // and no danger level sets the colours. At 100 or more it turns red whatever the indicator
    // says.
    if (content.rateDeltaText && !content.rateDeltaText->isEmpty() && !idle &&
        !content.dangerLevel && content.rateIndicatorColor) {
        f.percentColor = atLimit ? kCardRed : *content.rateIndicatorColor;
    }
    // Stays empty when nothing supplies a colour, and then no badge is made even if the pace text
    // parses.
    std::optional<QColor> badgeColor;
    if (idle) {
        badgeColor = kGrey;
    } else if (content.dangerLevel) {
        badgeColor = statusColor(*content.dangerLevel);
    } else if (content.rateIndicatorColor) {
        badgeColor = atLimit ? kCardRed : *content.rateIndicatorColor;
    }
    // Text that parsePaceDelta() gives no result for also means no badge.
    const std::optional<PaceDelta> delta =
        content.rateDeltaText ? core::parsePaceDelta(*content.rateDeltaText) : std::nullopt;
    if (delta && badgeColor) {
        f.badge = usageBadge(*delta, *badgeColor, lineDrawn);
    }

    f.percentHelp = f.percentReadout + QStringLiteral(" of this window's limit ") +
                    (remaining ? QStringLiteral("is left") : QStringLiteral("is used")) + u'.';
    // Explains why the card may differ from a rounded figure seen elsewhere: with 41.3 precise and
    // 42 given, the sentence names 42%.
    if (content.precisePercent && content.usedPercent > *content.precisePercent) {
        f.percentHelp += QStringLiteral(" Claude rounds usage up to ") +
                         wholePercent(content.usedPercent) + u'.';
    }

    const double current = fraction(f.displayedPercent);
    f.solidFillFraction = current;
    if (f.hasProjection) {
        const double end = *f.projectedEndPercent;
        if (remaining) {
            // When showing what is left, solid is the part that will still be there at reset. With
            // 30 used and 75 projected, 70 is left now and 25 at reset, so solid is 0.25.
            f.solidFillFraction = fraction(
                std::min(std::max(0.0, 100.0 - f.shownPercent), std::max(0.0, 100.0 - end)));
        }
        // Pale is painted under solid, so it has to reach at least as far as the current figure to
        // show. For 30 used and 75 projected it is 0.75 in the used view and 0.70 in the view of
        // what is left.
        f.paleFillFraction = std::max(current, fraction(remaining ? 100.0 - end : end));
        f.paleColor = pace->status() == UsagePaceStatus::ProjectedToHit ? kOrange : f.barColor;
    }
    f.barHelp = usageBarHelp(remaining, f.hasProjection, lineDrawn);
    const QString unit =
        remaining ? QStringLiteral(" percent remaining") : QStringLiteral(" percent used");
    f.spokenBar = roundedText(f.displayedPercent) + unit;
    // For the same numbers this reads "30 percent used, projected 75 percent used by reset".
    if (f.hasProjection) {
        const double end = *f.projectedEndPercent;
        f.spokenBar += QStringLiteral(", projected ") +
                       roundedText(remaining ? std::max(0.0, 100.0 - end) : end) + unit +
                       QStringLiteral(" by reset");
    }

    f.resetLine = usageResetLine(content, choices.resetDisplayMode);
    if (f.hasProjection) {
        f.forecast = pace->forecastText(remaining);
    }
    // The content's own detail text wins. The burn-rate estimate fills in only when no forecast
    // line already tells how the window will end.
    if (content.detailText) {
        f.detail = content.detailText;
    } else if (!idle && !f.forecast && content.burnRateETA) {
        const QString& eta = *content.burnRateETA;
        // At the Normal level the estimate is replaced by "On track".
        f.detail = content.dangerLevel == core::MenuBarDangerLevel::Normal
                       ? QStringLiteral("On track")
                       : eta;
        if (content.dangerLevel) {
            f.detailColor = statusColor(*content.dangerLevel);
        } else {
            // With no level to go by, the wording decides: "On track" and texts starting with
            // "Safe" are green, others orange. Changing those texts where they are made changes
            // the colour here.
            f.detailColor =
                eta == QStringLiteral("On track") || eta.startsWith(u"Safe") ? kGreen : kOrange;
        }
    }
    f.note = content.noteText;

    f.forecastSymbol = QStringLiteral("arrow.forward");
    // Once the limit is reached there is no outcome left to grade, so the plain arrow above stays.
    // Before that, a projection of 100 or more warns, and one from 75 up to 100 keeps the arrow.
    if (f.hasProjection && pace->usedPercent < 100.0) {
        const double end = *f.projectedEndPercent;
        f.forecastSymbol = end >= 100.0  ? QStringLiteral("exclamationmark.triangle.fill")
                           : end >= 75.0 ? QStringLiteral("arrow.forward")
                                         : QStringLiteral("arrow.up.forward");
    }
    f.forecastColor = pace && pace->status() == UsagePaceStatus::ProjectedToHit ? kOrange : kBlue;
    // Cannot coincide with hasProjection, which needs an outlook or 10% elapsed; so the two can
    // share one line of the card.
    if (pace && !pace->outlook && pace->elapsedPercent > 0.0 && pace->elapsedPercent < 10.0 &&
        pace->usedPercent < 100.0 && !idle) {
        f.forecastWaiting = QStringLiteral("Forecast starts once 10% through the window");
    }
    return f;
}

// The result of measuring the card at one width, in widget coordinates. The rectangle of a part
// that is not shown stays null, and a null QRect contains no point.
struct UsageCard::Layout {
    UsageCardFigures figures;
    bool narrow = false;
    bool stacked = false;
    int headerHeight = 0;
    QRect percent;
    QRect badge;
    QRect bar;
    QRect reset;
    QRect detail;
    QRect note;
    QRect forecast;
    int height = 0;
};

// The preferences are read again on later calls and their signal is connected, so they must
// outlive the card.
UsageCard::UsageCard(UsageCardContent content, const base::Preferences& preferences,
                     QWidget* parent)
    : QWidget(parent)
    , m_content(std::move(content))
    , m_preferences(preferences)
{
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Makes layouts ask heightForWidth(), since a narrower card may need an extra row for the
    // detail and a second one for the note.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // Other keys are ignored. Of the two that matter, either can change text widths and so the
    // number of rows, which is why the geometry is renewed as well as the painting.
    connect(&m_preferences, &base::Preferences::changed, this, [this](const QString& key) {
        if (key == kShowRemainingKey || key == kResetDisplayModeKey) {
            updateAccessibility();
            updateGeometry();
            update();
        }
    });
    updateAccessibility();
}

// Stores a snapshot for screen readers, so it has to run again whenever the figures change;
// repainting alone does not renew it.
void UsageCard::updateAccessibility()
{
    // Painted as one widget, the card speaks its parts in the order they are drawn.
    const UsageCardFigures f = figures();
    QStringList parts{f.percentReadout + u' ' + f.percentSuffix.trimmed()};
    if (f.badge) {
        parts.append(f.badge->spoken);
    }
    parts.append(f.spokenBar);
    if (f.hasProjection && f.forecast) {
        parts.append(QStringLiteral("Forecast: ") + *f.forecast);
    }
    setAccessibleName(m_content.title);
    setAccessibleDescription(parts.join(QStringLiteral(", ")));
}

UsageCardFigures UsageCard::figures() const
{
    return UsageCardFigures::of(m_content, UsageCardChoices::stored(m_preferences));
}

// 260 is only the preferred width; the height is the one layout() finds for it.
QSize UsageCard::sizeHint() const
{
    constexpr int kWidth = 260;
    return {kWidth, heightForWidth(kWidth)};
}

int UsageCard::heightForWidth(int width) const
{
    return layout(width).height;
}

bool UsageCard::headerIsNarrow(int width) const
{
    return layout(width).narrow;
}

bool UsageCard::resetRowStacks(int width) const
{
    return layout(width).stacked;
}

// Places the header from right to left, because badge and percent keep their full width and the
// title takes what remains. Below it, `y` runs down the card and ends as its height. Fonts and
// gaps here must match those in paintEvent().
UsageCard::Layout UsageCard::layout(int width) const
{
    Layout l;
    l.figures = figures();
    const UsageCardFigures& f = l.figures;
    const QFontMetrics caption(captionFont(QFont::Medium));
    const QFont percent = captionFont(QFont::DemiBold);
    const QFontMetrics suffix(captionFont());
    const QFontMetrics small(caption2Font());
    const QFont badgeFont = caption2Font(QFont::DemiBold);
    // The extra 3 points hold the badge's capsule, which paintEvent() makes that much taller than
    // its text.
    l.headerHeight = std::max(caption.height(), QFontMetrics(badgeFont).height() + 3);
    const int iconSide = caption.height() - 2;
    // What the left side needs with the title uncut.
    const int lead = iconSide + kHeaderGap + caption.horizontalAdvance(m_content.title) +
                     kHeaderGap + kMinSpacer;
    const auto badgeWidth = [&](const QString& text) {
        return kBadgeLead + figureWidth(badgeFont, text) + 2 * kBadgePadding;
    };
    const int wideRight = figureWidth(percent, f.percentReadout) +
                          suffix.horizontalAdvance(f.percentSuffix) +
                          (f.badge ? kHeaderGap + badgeWidth(f.badge->wide) : 0);
    // Narrow drops the words after the percent and uses the short badge text. If the title still
    // lacks room, paintEvent() elides it.
    l.narrow = lead + wideRight > width;
    int right = width;
    if (f.badge) {
        // `w` includes the 2-point lead, which the rectangle leaves out. In a card 260 wide, a
        // badge text of 40 gives w = 2 + 40 + 12 = 54, a badge from 208 to 260, and 201 as the
        // right edge of the percent.
        const int w = badgeWidth(l.narrow ? f.badge->narrow : f.badge->wide);
        l.badge = QRect(right - w + kBadgeLead, 0, w - kBadgeLead, l.headerHeight);
        right -= w + kHeaderGap;
    }
    const int percentWidth = figureWidth(percent, f.percentReadout) +
                             (l.narrow ? 0 : suffix.horizontalAdvance(f.percentSuffix));
    l.percent = QRect(right - percentWidth, 0, percentWidth, l.headerHeight);

    int y = l.headerHeight + kCardSpacing;
    l.bar = QRect(0, y, width, kBarArea);
    y += kBarArea + kCardSpacing;

    const int resetWidth = runsWidth(f.resetLine);
    // One point of slack: an advance rounded down would elide the text that measured it.
    const int detailWidth = f.detail ? small.horizontalAdvance(*f.detail) + 1 : 0;
    // With 260 to fill, a reset line of 150 and a detail of 110 need 150 + 4 + 110 = 264, so the
    // detail moves to its own row.
    l.stacked = f.detail && resetWidth + kMinSpacer + detailWidth > width;
    l.reset = QRect(0, y, width, small.height());
    if (f.detail) {
        if (l.stacked) {
            y += small.height() + kCardSpacing;
            l.detail = QRect(0, y, width, small.height());
        } else {
            l.detail = QRect(width - detailWidth, y, detailWidth, small.height());
            // The reset line gives up this room so that its eliding stops short of the detail.
            l.reset.setWidth(width - detailWidth - kMinSpacer);
        }
    }
    y += small.height();
    if (f.note) {
        // The wrapped text may measure taller than the rectangle passed in, so the height is
        // capped at two lines.
        const QRect text = small.boundingRect(QRect(0, 0, width, 2 * small.lineSpacing()),
                                              Qt::TextWordWrap, *f.note);
        const int height = std::min(text.height(), 2 * small.lineSpacing());
        y += kCardSpacing;
        l.note = QRect(0, y, width, height);
        y += height;
    }
    // paintEvent() tests the same conditions; if they drift apart, a line is drawn without room or
    // room is left blank.
    if ((f.hasProjection && f.forecast) || f.forecastWaiting) {
        y += kCardSpacing;
        l.forecast = QRect(0, y, width, small.height());
        y += small.height();
    }
    l.height = y;
    return l;
}

// Draws from the rectangles and figures of one layout() call at the current width. Within the bar
// the order counts, since later fills cover earlier ones.
void UsageCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette& pal = palette();
    const Layout l = layout(width());
    const UsageCardFigures& f = l.figures;
    const QColor primary = pal.color(QPalette::WindowText);

    // Header: symbol, title, percent, pace badge.
    const QFont titleFont = captionFont(QFont::Medium);
    const QFontMetrics titleMetrics(titleFont);
    const int iconSide = titleMetrics.height() - 2;
    system::paintSymbol(painter, QRectF(0, (l.headerHeight - iconSide) / 2.0, iconSide, iconSide),
                        m_content.icon, primary);
    const int titleLeft = iconSide + kHeaderGap;
    painter.setFont(titleFont);
    painter.setPen(primary);
    // The title gets the space between the symbol and the percent, less the spacer; the floor of 0
    // keeps the rectangle from a negative width on a very narrow card.
    painter.drawText(
        QRect(titleLeft, 0, std::max(0, l.percent.left() - kMinSpacer - titleLeft), l.headerHeight),
        Qt::AlignLeft | Qt::AlignVCenter,
        titleMetrics.elidedText(m_content.title, Qt::ElideRight,
                                l.percent.left() - kMinSpacer - titleLeft));
    const QFont percentFont = captionFont(QFont::DemiBold);
    painter.setFont(percentFont);
    painter.setPen(f.percentColor);
    drawTabular(painter, l.percent, Qt::AlignLeft | Qt::AlignVCenter, f.percentReadout);
    if (!l.narrow) {
        painter.setFont(captionFont());
        painter.setPen(secondaryText(pal));
        // Measured as layout() measured it, so the suffix begins where the readout ends and fits
        // the rest of the rectangle.
        const int readout = figureWidth(percentFont, f.percentReadout);
        painter.drawText(l.percent.adjusted(readout, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                         f.percentSuffix);
    }
    if (f.badge) {
        const QFont badgeFont = caption2Font(QFont::DemiBold);
        // The capsule reaches 1.5 points beyond the text above and below.
        const qreal capsuleHeight = QFontMetricsF(badgeFont).height() + 3.0;
        const QRectF capsule(l.badge.left(), l.badge.center().y() + 0.5 - capsuleHeight / 2.0,
                             l.badge.width(), capsuleHeight);
        QColor tint = f.badge->color;
        tint.setAlphaF(0.18f);
        QPainterPath path;
        // A radius of half the height makes both ends round.
        path.addRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
        painter.fillPath(path, tint);
        painter.setFont(badgeFont);
        painter.setPen(f.badge->color);
        drawTabular(painter, l.badge, Qt::AlignCenter, l.narrow ? f.badge->narrow : f.badge->wide);
    }

    // The bar: track, pale projection, solid fill, even-pace line.
    const QRectF track(l.bar.left(), l.bar.center().y() - kTrackHeight / 2.0 + 0.5, l.bar.width(),
                       kTrackHeight);
    const auto fillTo = [&](double share, const QColor& color) {
        // Draws nothing for a share of zero or below, and nothing for NaN.
        if (!(share > 0.0)) {
            return;
        }
        QPainterPath path;
        path.addRoundedRect(QRectF(track.left(), track.top(), track.width() * share, kTrackHeight),
                            kTrackRadius, kTrackRadius);
        painter.fillPath(path, color);
    };
    QColor trackShade = primary;
    trackShade.setAlphaF(0.12f);
    fillTo(1.0, trackShade);
    if (f.paleFillFraction) {
        QColor pale = f.paleColor;
        pale.setAlphaF(0.28f);
        fillTo(*f.paleFillFraction, pale);
    }
    // Covers the near part of the pale fill, so only the stretch between the two ends stays pale.
    fillTo(f.solidFillFraction, f.barColor);
    if (f.evenPaceLine) {
        // A light line on a dark card and a dark one on a light card.
        const double level = isDark(pal) ? 0.85 : 0.3;
        // Taking off 1 centres the 2-point line on its position: at 50% of a bar 200 wide it
        // covers 99 to 101.
        const double x = l.bar.left() + l.bar.width() * *f.evenPaceLine / 100.0 - 1.0;
        QPainterPath line;
        line.addRoundedRect(QRectF(x, l.bar.top(), 2.0, kBarArea), 1.0, 1.0);
        painter.fillPath(line, QColor::fromRgbF(level, level, level));
    }

    // The reset line, then the detail beside or under it.
    const QFont labelFont = caption2Font();
    const QFont valueFont = caption2Font(QFont::Medium);
    int x = l.reset.left();
    for (const UsageCardRun& run : f.resetLine) {
        const QFont& font = run.isValue ? valueFont : labelFont;
        const QFontMetrics metrics(font);
        // QRect::right() is the last point inside the rectangle, so 1 is added to reach its edge.
        const int room = l.reset.right() + 1 - x;
        // Earlier runs have used up the width, so the remaining ones are dropped.
        if (room <= 0) {
            break;
        }
        const QString text = metrics.elidedText(run.text, Qt::ElideRight, room);
        painter.setFont(font);
        painter.setPen(run.isValue ? secondaryText(pal) : tertiaryText(pal));
        painter.drawText(QRect(x, l.reset.top(), room, l.reset.height()),
                         Qt::AlignLeft | Qt::AlignVCenter, text);
        // Moves on by the text as drawn, which may be elided, so the next run follows it directly.
        x += metrics.horizontalAdvance(text);
    }
    const QFontMetrics small(labelFont);
    painter.setFont(labelFont);
    if (f.detail) {
        // An invalid colour means that the figures set none, as for the content's own detail text.
        painter.setPen(f.detailColor.isValid() ? f.detailColor : secondaryText(pal));
        painter.drawText(l.detail, Qt::AlignLeft | Qt::AlignVCenter,
                         small.elidedText(*f.detail, Qt::ElideRight, l.detail.width()));
    }
    if (f.note) {
        painter.setPen(secondaryText(pal));
        painter.drawText(l.note, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, *f.note);
    }
    // The forecast and the waiting text use the same rectangle, so only one of them is drawn.
    if (f.forecast && f.hasProjection) {
        constexpr int kForecastSymbol = 8;
        system::paintSymbol(painter,
                            QRectF(l.forecast.left(),
                                   l.forecast.center().y() - kForecastSymbol / 2.0 + 0.5,
                                   kForecastSymbol, kForecastSymbol),
                            f.forecastSymbol, f.forecastColor);
        painter.setPen(f.forecastColor);
        // The text starts 8 + 3 = 11 points in, past the symbol, and is elided to what remains.
        const QRect text = l.forecast.adjusted(kForecastSymbol + 3, 0, 0, 0);
        painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                         small.elidedText(*f.forecast, Qt::ElideRight, text.width()));
    } else if (f.forecastWaiting) {
        painter.setPen(tertiaryText(pal));
        painter.drawText(l.forecast, Qt::AlignLeft | Qt::AlignVCenter,
                         small.elidedText(*f.forecastWaiting, Qt::ElideRight, l.forecast.width()));
    }
}

// Answers tooltip requests by finding the part under the pointer in a fresh layout at the current
// width, the same one painting would use. Other events go to QWidget.
bool UsageCard::event(QEvent* event)
{
    if (event->type() != QEvent::ToolTip) {
        return QWidget::event(event);
    }
    auto* help = static_cast<QHelpEvent*>(event);
    const Layout l = layout(width());
    const UsageCardFigures& f = l.figures;
    QString text;
    if (l.percent.contains(help->pos())) {
        text = f.percentHelp;
    } else if (f.badge && l.badge.contains(help->pos())) {
        text = f.badge->help;
    } else if (l.bar.contains(help->pos())) {
        text = f.barHelp;
    } else if (f.forecast && f.hasProjection && l.forecast.contains(help->pos())) {
        text = QStringLiteral("Projection from your pace so far, not a measured value.");
    }
    // Called for the rest of the card too, where `text` is still empty.
    return answerToolTip(*this, *help, text);
}

} // namespace quillmere::ui::kit
