/*
 * Builds the read-only card of an account that another computer measured and shared through the
 * sync folder. The constructor appends the rows from top to bottom, so the order of its calls is
 * the order on the card: header, origin, figures, reset time. The ages and times left are worked
 * out from the one `now` it gets and stay as built. Afterwards markFolderAway can add a warning,
 * relying on the origin line, tool tip and accessible name the constructor has set.
 */
#include "ui/menubar/OtherMacAccountCard.h"

#include "base/NumberTexts.h"
#include "base/Preferences.h"
#include "core/ToolID.h"
#include "ui/kit/CardStyle.h"
#include "ui/kit/ElidedLabel.h"
#include "ui/kit/TextLabel.h"
#include "ui/kit/UsageLineBlock.h"
#include "ui/menubar/MenuBarDrawing.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

namespace quillmere::ui::menubar {

namespace {

const QString kCardShowRemaining = QStringLiteral("QM.showRemainingPercentage");

// Returns the row's widget and hands its layout back through `row`. The widget belongs to `parent`
// and the layout to the widget, but the caller still has to add the widget to the card's layout.
QWidget* cardRow(QWidget* parent, int spacing, QHBoxLayout*& row)
{
    auto* line = new QWidget(parent);
    row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    return line;
}

} // namespace

OtherMacAccountCard::OtherMacAccountCard(sync::OtherMacAccounts::Account account, base::Instant now,
                                         LevelTint levelTint, LadderTint ladderTint,
                                         const base::Preferences& preferences, QWidget* parent)
    : kit::CardPanel(QString(), parent)
    , m_account(std::move(account))
    , m_levelTint(std::move(levelTint))
    , m_ladderTint(std::move(ladderTint))
{
    // The parameter has been moved from by now, so everything from here on reads m_account.
    setObjectName(QStringLiteral("otherMacCard.") + m_account.id);
    contentLayout()->setSpacing(6);
    addHeader();
    // The ends of a long name tell computers apart better than its middle does.
    m_origin = new kit::ElidedLabel(originText(m_account, now), Qt::ElideMiddle, this);
    kit::setTextStyle(*m_origin, kit::caption2Font(), kit::tertiaryText(palette()));
    m_origin->setObjectName(QStringLiteral("otherMacCard.origin"));
    contentLayout()->addWidget(m_origin);
    // A preference that was never set counts as false: the card then shows what is used.
    addBody(now, preferences.boolValue(kCardShowRemaining).value_or(false));
    addResetLine(now);
    setToolTip(readOnlyNote(m_account));
    setAccessibleName(sync::OtherMacAccounts::Account::accountLabel(m_account.tool) +
                      QStringLiteral(", ") + originText(m_account, now));
}

QString OtherMacAccountCard::originText(const sync::OtherMacAccounts::Account& account,
                                        base::Instant now)
{
    return QStringLiteral("From ") + account.macName + QStringLiteral(", ") +
           sync::OtherMacAccounts::ageText(now - account.measuredAt);
}

QString OtherMacAccountCard::folderAwayNote()
{
    return QStringLiteral(
        "The sync folder is unavailable: these figures are from before it went away.");
}

// Works once: without the flag a second call would add another line and repeat the note in the
// tool tip and the accessible name.
void OtherMacAccountCard::markFolderAway()
{
    if (m_folderAway) {
        return;
    }
    m_folderAway = true;
    QLabel* line =
        kit::textLabel(QStringLiteral("Sync folder unavailable: figures from before it went away"),
                       kit::caption2Font(), kit::tertiaryText(palette()), this);
    line->setWordWrap(true);
    line->setObjectName(QStringLiteral("otherMacCard.folderAway"));
    // Placed by looking up the origin line rather than by a fixed index, so it stays right under
    // it if rows are added above.
    contentLayout()->insertWidget(contentLayout()->indexOf(m_origin) + 1, line);
    // The note goes before the read-only text here but after the card's name below, so that a
    // screen reader still says first which account it is.
    setToolTip(folderAwayNote() + u' ' + toolTip());
    setAccessibleName(accessibleName() + QStringLiteral(". ") + folderAwayNote());
}

QString OtherMacAccountCard::readOnlyNote(const sync::OtherMacAccounts::Account& account)
{
    return QStringLiteral("Read only. ") + account.macName +
           QStringLiteral(" measured this account and shared the numbers through the sync folder. "
                          "This computer does not sign in to it.");
}

void OtherMacAccountCard::addHeader()
{
    QHBoxLayout* row = nullptr;
    QWidget* header = cardRow(this, 5, row);
    const QColor text = palette().color(QPalette::WindowText);
    // The icon needs both a tool id known here and a picture for it. If either is lacking, the
    // title starts the row alone and the card is still usable.
    if (const std::optional<core::ToolID> tool = core::toolIDFromRaw(m_account.tool.toolID)) {
        if (const std::optional<QImage> icon = providerIcon(*tool, text, 14, devicePixelRatioF())) {
            auto* image = new QLabel(header);
            image->setPixmap(QPixmap::fromImage(*icon));
            image->setFixedSize(14, 14);
            row->addWidget(image);
        }
    }
    QLabel* title =
        kit::elidedTextLabel(sync::OtherMacAccounts::Account::accountLabel(m_account.tool),
                             kit::captionFont(QFont::Medium), text, header);
    title->setObjectName(QStringLiteral("otherMacCard.title"));
    // The stretch gives the title all the width the icon leaves, so it is shortened only when that
    // runs out.
    row->addWidget(title, 1);
    row->addSpacing(4);
    contentLayout()->addWidget(header);
}

// Fills the card with exactly one of three bodies: the headline if the tool has one, otherwise a
// block per limit window, otherwise a line saying there is no data. A headline hides the windows
// even if there are some.
void OtherMacAccountCard::addBody(base::Instant now, bool showRemaining)
{
    const QColor secondary = kit::secondaryText(palette());
    if (const auto headline = sync::OtherMacAccounts::headline(m_account.tool)) {
        QWidget* line = kit::valueLine(headline->label, headline->value, headline->note, this);
        line->setObjectName(QStringLiteral("otherMacCard.headline"));
        contentLayout()->addWidget(line);
        return;
    }
    const QList<sync::OtherMacAccounts::WindowLine> lines =
        sync::OtherMacAccounts::windowLines(m_account.tool, now);
    if (lines.isEmpty()) {
        QLabel* empty = kit::textLabel(QStringLiteral("No limit data yet"), kit::caption2Font(),
                                       kit::tertiaryText(palette()), this);
        empty->setObjectName(QStringLiteral("otherMacCard.empty"));
        contentLayout()->addWidget(empty);
        return;
    }
    for (const sync::OtherMacAccounts::WindowLine& line : lines) {
        // A line's own level decides its colour; without one the fill decides, whatever is shown.
        const QColor tint = line.dangerLevel && m_levelTint ? m_levelTint(*line.dangerLevel)
                            : m_ladderTint                  ? m_ladderTint(line.percent)
                                                            : secondary;
        // 30 percent used becomes 70 remaining, and 120 becomes 0 instead of -20. The text is
        // given the used percentage and the flag instead of this value, so the two must be kept in
        // step.
        const double shown = showRemaining ? std::max(0.0, 100.0 - line.percent) : line.percent;
        contentLayout()->addWidget(kit::usageLineBlock(
            line.id, line.label, std::nullopt,
            widgets::formatPercentText(showRemaining, line.percent), tint, shown, this));
    }
}

void OtherMacAccountCard::addResetLine(base::Instant now)
{
    // Without a coming reset the card simply ends after its figures, with no empty row.
    const std::optional<base::Instant> reset =
        sync::OtherMacAccounts::nextReset(m_account.tool, now);
    if (!reset) {
        return;
    }
    QHBoxLayout* row = nullptr;
    // The spacing is 0 because the caption's trailing space already separates it from the time.
    QWidget* line = cardRow(this, 0, row);
    line->setObjectName(QStringLiteral("otherMacCard.reset"));
    row->addWidget(kit::textLabel(QStringLiteral("Resets in: "), kit::caption2Font(),
                                  kit::tertiaryText(palette()), line));
    QLabel* value =
        kit::textLabel(widgets::formatCompactDuration(*reset - now),
                       kit::caption2Font(QFont::Medium), kit::secondaryText(palette()), line);
    value->setObjectName(QStringLiteral("otherMacCard.resetIn"));
    row->addWidget(value);
    // Takes up the rest of the width, so that the caption and the time stay together on the left.
    row->addStretch(1);
    contentLayout()->addWidget(line);
}

} // namespace quillmere::ui::menubar
