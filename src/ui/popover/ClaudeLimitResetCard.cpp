/*
 * Builds the card of saved limit resets and the date texts it shows. The constructor lays
 * everything out once, from the header with its link through one row per group to the optional
 * advice, and keeps none of its arguments, so new data or a later time needs a new card. Each row
 * takes its short date from untilText and its tooltip from helpText, which puts the longer
 * expiryPhrase inside it. The text methods are static and take the time and calendar as arguments,
 * so they give their result without a card.
 */
#include "ui/popover/ClaudeLimitResetCard.h"

#include "providers/claude/api/ClaudeHosts.h"
#include "system/Symbols.h"
#include "ui/kit/CardStyle.h"
#include "ui/kit/ElidedLabel.h"

#include <QDesktopServices>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

namespace quillmere::ui {
namespace {

using providers::claude::ClaudeLimitResetGroup;

const QString kOnlyShows = QStringLiteral("Quillmere only shows your resets and never uses one.");
// In seconds, the unit in which untilText compares two instants.
constexpr double kWeek = 604800.0;
constexpr int kLinkArrowSide = 8;

// Hours and minutes: some locales' short form carries seconds.
QString timePattern()
{
    // A short format of "h:mm:ss AP" becomes "h:mm AP"; a format without ":ss" passes through
    // unchanged.
    QString format = QLocale().timeFormat(QLocale::ShortFormat);
    format.remove(QStringLiteral(":ss"));
    return format;
}

// The pattern fixes the order of the parts, while the default locale supplies the month names. The
// calendar turns the instant into local time first, so the text follows the calendar passed in.
QString formatted(base::Instant instant, const QString& pattern, const base::Calendar& calendar)
{
    return QLocale().toString(calendar.local(instant), pattern);
}

// Compares calendar years, not a span of twelve months: December 31 and the following January 1
// count as different years.
bool inSameYear(base::Instant a, base::Instant b, const base::Calendar& calendar)
{
    return calendar.date(a).year() == calendar.date(b).year();
}

QLabel* limitResetTextLabel(const QString& text, const QFont& font, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    return label;
}

// Sets both text roles because labels paint with WindowText and push buttons with ButtonText, so
// one helper serves both. It works on a copy of the palette, which takes effect only once it is
// set back.
void setColor(QWidget* widget, const QColor& color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::ButtonText, color);
    widget->setPalette(palette);
}

} // namespace

ClaudeLimitResetCard::ClaudeLimitResetCard(QList<ClaudeLimitResetGroup> groups,
                                           std::optional<QString> advice, base::Instant now,
                                           QWidget* parent)
    : kit::CardPanel(QString(), parent)
{
    setObjectName(QStringLiteral("limitResetCard"));
    QVBoxLayout* layout = contentLayout();
    layout->setSpacing(5);

    auto* header = new QHBoxLayout();
    header->setSpacing(5);
    const QFont caption = kit::captionFont(QFont::Medium);
    auto* symbol =
        new system::SymbolView(QStringLiteral("arrow.counterclockwise.circle"),
                               QFontMetrics(caption).height(), system::SymbolTint::Primary, this);
    symbol->setObjectName(QStringLiteral("limitResetSymbol"));
    header->addWidget(symbol, 0, Qt::AlignVCenter);
    header->addWidget(limitResetTextLabel(QStringLiteral("Limit Reset"), caption, this));
    header->addStretch(1);
    // The stretch can shrink to nothing on a narrow card; this fixed gap still keeps the title and
    // the link apart.
    header->addSpacing(4);
    auto* link = new QPushButton(QStringLiteral("Use on Claude"), this);
    link->setObjectName(QStringLiteral("usagePageLink"));
    link->setFlat(true);
    link->setCursor(Qt::PointingHandCursor);
    link->setFont(kit::caption2Font(QFont::Medium));
    link->setToolTip(QStringLiteral("Opens Claude's Usage page, where a reset is used. ") +
                     kOnlyShows);
    // The same colour goes to the text and into the arrow's pixmap. The pixmap is drawn here once,
    // at this widget's pixel ratio, and does not follow a later palette change.
    const QColor accent = palette().color(QPalette::Highlight);
    setColor(link, accent);
    // The arrow follows the text: the button lays its icon out after it.
    link->setLayoutDirection(Qt::RightToLeft);
    link->setIconSize(QSize(kLinkArrowSide, kLinkArrowSide));
    link->setIcon(QIcon(system::symbolPixmap(QStringLiteral("arrow.up.right"), kLinkArrowSide,
                                             accent, devicePixelRatioF())));
    connect(link, &QPushButton::clicked, this, [] { QDesktopServices::openUrl(usagePageURL()); });
    header->addWidget(link);
    layout->addLayout(header);

    for (const ClaudeLimitResetGroup& group : groups) {
        // A plain widget per row, so the tooltip covers the whole row and not only its glyphs.
        auto* row = new QWidget(this);
        row->setObjectName(QStringLiteral("group.") + group.id);
        row->setToolTip(helpText(group, now));
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->setSpacing(6);
        rowLayout->addWidget(
            limitResetTextLabel(group.title, kit::caption2Font(QFont::Medium), row));
        rowLayout->addStretch(1);
        // A group without an expiry gets no date label, and the stretch before it still pushes the
        // count to the right edge.
        if (group.expiresAt) {
            QLabel* until =
                limitResetTextLabel(QStringLiteral("until ") + untilText(*group.expiresAt, now),
                                    kit::caption2Font(), row);
            setColor(until, kit::secondaryText(palette()));
            rowLayout->addWidget(until);
        }
        QLabel* count = kit::tabularTextLabel(QStringLiteral("×") + QString::number(group.count),
                                              kit::caption2Font(QFont::DemiBold),
                                              palette().color(QPalette::WindowText), row);
        count->setObjectName(QStringLiteral("count"));
        // Counts that fit in 18 pixels take the same width in every row, so the dates to their
        // left end at the same place.
        count->setMinimumWidth(18);
        count->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // Gives a screen reader "3 available" in place of the "×3" on screen.
        count->setAccessibleName(QString::number(group.count) + QStringLiteral(" available"));
        rowLayout->addWidget(count);
        layout->addWidget(row);
    }

    if (advice) {
        QLabel* adviceLabel = limitResetTextLabel(*advice, kit::caption2Font(), this);
        adviceLabel->setObjectName(QStringLiteral("advice"));
        adviceLabel->setWordWrap(true);
        setColor(adviceLabel, kit::secondaryText(palette()));
        layout->addWidget(adviceLabel);
    }
}

QUrl ClaudeLimitResetCard::usagePageURL()
{
    // Built on the first call and kept for the life of the process.
    static const QUrl url(providers::claude::ClaudeHosts().webBase +
                          QStringLiteral("/settings/usage"));
    return url;
}

// With now at December 30, 2024, 09:00, an expiry on January 2 at 10:00 gives "Jan 2, 2025, " and
// the time, being in another year and three days off. From March 1 to March 20 of one year it is
// just "Mar 20". At exactly seven days the time is left out, since the comparison is strict.
QString ClaudeLimitResetCard::untilText(base::Instant expiry, base::Instant now,
                                        const base::Calendar& calendar)
{
    QString pattern = QStringLiteral("MMM d");
    if (!inSameYear(expiry, now, calendar)) {
        pattern += QStringLiteral(", yyyy");
    }
    // Past expiries count as under a week too.
    if (expiry - now < kWeek) {
        pattern += QStringLiteral(", ") + timePattern();
    }
    return formatted(expiry, pattern, calendar);
}

// Unlike untilText, it adds the time however far off the expiry is, as the tooltip has room for
// it. A count of 3 gives "All 3 expire …"; 1, and also 0, gives "Expires …".
std::optional<QString> ClaudeLimitResetCard::expiryPhrase(const ClaudeLimitResetGroup& group,
                                                          base::Instant now,
                                                          const base::Calendar& calendar)
{
    if (!group.expiresAt) {
        return std::nullopt;
    }
    QString pattern = QStringLiteral("MMM d");
    if (!inSameYear(*group.expiresAt, now, calendar)) {
        pattern += QStringLiteral(", yyyy");
    }
    pattern += QStringLiteral(", ") + timePattern();
    const QString date = formatted(*group.expiresAt, pattern, calendar);
    if (group.count < 2) {
        return QStringLiteral("Expires ") + date;
    }
    return QStringLiteral("All ") + QString::number(group.count) + QStringLiteral(" expire ") +
           date;
}

// The detail and the expiry are each skipped when missing, but the fixed sentence is always added,
// so the tooltip is never empty.
QString ClaudeLimitResetCard::helpText(const ClaudeLimitResetGroup& group, base::Instant now,
                                       const base::Calendar& calendar)
{
    QStringList lines;
    if (group.detail) {
        lines.append(*group.detail);
    }
    if (const std::optional<QString> phrase = expiryPhrase(group, now, calendar)) {
        lines.append(*phrase);
    }
    lines.append(kOnlyShows);
    return lines.join(QLatin1Char('\n'));
}

} // namespace quillmere::ui
