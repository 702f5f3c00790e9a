/*
 * Builds the greeting page once, in the constructor: a column with the icon, the titles, one
 * section of tools and, when offline with tools found, a closing line. The section comes from
 * makeFoundChips when found tools were passed in, otherwise from makeWorksWithTiles. Elements go
 * through entrance() with an order number that runs on through the page: icon 0, titles 1, section
 * heading 2, rows or tiles from 3. The builders hand their last number back through lastOrder, so
 * the section has to be built before the offline line takes the next number.
 */
#include "ui/onboarding/WelcomeStep.h"

#include "model/AppViewModel.h"
#include "platform/NetworkReachability.h"
#include "system/Symbols.h"
#include "ui/onboarding/Entrance.h"
#include "ui/onboarding/OnboardingStyle.h"
#include "ui/settings/SettingsIcons.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QStringList>
#include <QVBoxLayout>

namespace quillmere::ui::onboarding {

using core::ToolID;
namespace style = onboardingStyle;

namespace {

// Both sections stop at this many tools and sum up the rest in a "+N". With three chips to a row,
// five chips make a row of three and a row of two.
constexpr int kShownTools = 5;
constexpr int kChipsPerRow = 3;

QLabel* sectionHeading(const QString& text, const QColor& color, QWidget* parent)
{
    QFont font = style::font(10, QFont::DemiBold);
    // Absolute spacing adds the same 1.2 pixels after each letter, whatever its width.
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
    return style::label(text, font, color, parent, false, Qt::AlignCenter);
}

// The last tile of "WORKS WITH": a dashed square counting the tools not shown.
class MoreToolsTile final : public QWidget {
public:
    MoreToolsTile(int count, QWidget* parent)
        : QWidget(parent)
        , m_count(count)
    {
        // The same side as the tool icons made in makeWorksWithTiles, so the count lines up with
        // them in the row.
        setFixedSize(38, 38);
    }

protected:
    void paintEvent(QPaintEvent* /*event*/) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(style::white(0.16), 1);
        // Dash lengths are counted in pen widths; at width 1 that is three units drawn, three left
        // out.
        pen.setDashPattern({3, 3});
        painter.setPen(pen);
        // The half-unit inset keeps the whole stroke inside the widget: the path runs from 0.5 to
        // 37.5, and a pen of width 1 then covers 0 to 38. Without it the outer half of the line
        // would be clipped.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 11.4, 11.4);
        QFont font = style::font(13, QFont::DemiBold);
        painter.setFont(font);
        // Text takes its colour from the pen, so the outline's fainter one has to be replaced
        // first.
        painter.setPen(style::white(style::kSecondary));
        painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("+%1").arg(m_count));
    }

private:
    const int m_count;
};

} // namespace

WelcomeStep::WelcomeStep(app::AppViewModel& /*model*/, QList<ToolID> found, bool offline,
                         QWidget* parent)
    : QWidget(parent)
    , m_found(std::move(found))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(36, 0, 36, 0);
    column->setSpacing(0);
    // Pairs with the equal stretch at the end of the constructor: the two share the spare height
    // and keep the content centred vertically.
    column->addStretch(1);

    auto* icon = new QLabel(this);
    icon->setPixmap(style::appIcon(116, devicePixelRatioF()));
    icon->setFixedSize(116, 116);
    auto* shadow = new QGraphicsDropShadowEffect(icon);
    shadow->setColor(QColor(0, 0, 0, 115));
    shadow->setBlurRadius(44);
    shadow->setOffset(0, 10);
    icon->setGraphicsEffect(shadow);
    column->addWidget(entrance(icon, 0), 0, Qt::AlignHCenter);
    column->addSpacing(22);

    auto* titles = new QVBoxLayout();
    titles->setSpacing(8);
    titles->addWidget(style::label(QStringLiteral("Welcome to Quillmere"),
                                   style::font(28, QFont::Bold), style::white(0.95), this, false,
                                   Qt::AlignCenter));
    titles->addWidget(style::label(QStringLiteral("Every AI coding limit, live in your tray. "
                                                  "Know where you stand before you hit the wall."),
                                   style::font(13), style::white(style::kSecondary), this, true,
                                   Qt::AlignCenter));
    column->addWidget(entrance(titles, 1, this));
    column->addSpacing(30);
    // Filled in by whichever builder runs below. With five found tools it comes back as 4, and the
    // offline line then arrives as 5.
    int lastOrder = 0;
    column->addWidget(m_found.isEmpty() ? makeWorksWithTiles(lastOrder)
                                        : makeFoundChips(lastOrder));
    if (offline && !m_found.isEmpty()) {
        // Found, but their readings wait for the network: say so before anything promises them.
        column->addSpacing(14);
        // Stays null when the network is there or nothing was found, which offlineLine() passes on
        // to its caller.
        m_offline = style::label(platform::kOfflineText, style::font(11), style::orange(), this,
                                 true, Qt::AlignCenter);
        column->addWidget(entrance(m_offline, lastOrder + 1));
    }
    column->addStretch(1);
}

// Counts from the full number found, not from the chips drawn: 7 found gives "+2 more", 5 gives
// none. makeFoundChips uses it for both the visible label and the spoken name, so the two agree.
std::optional<QString> WelcomeStep::moreChipsText(qsizetype foundCount)
{
    if (foundCount <= kShownTools) {
        return std::nullopt;
    }
    return QStringLiteral("+%1 more").arg(foundCount - kShownTools);
}

// Expects at least one found tool, which the constructor checks: with an empty list the loop would
// not run and lastOrder would be left as it came in.
QWidget* WelcomeStep::makeFoundChips(int& lastOrder)
{
    auto* section = new QWidget(this);
    auto* rows = new QVBoxLayout(section);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(8);
    QColor green = style::green();
    green.setAlphaF(0.85F);
    rows->addWidget(
        entrance(sectionHeading(QStringLiteral("FOUND ON THIS COMPUTER"), green, section), 2));
    rows->addSpacing(4);
    const QList<ToolID> shown = m_found.mid(0, kShownTools);
    // Index 0 is a multiple of kChipsPerRow, so the first pass makes a row before any chip is
    // added to one.
    QHBoxLayout* row = nullptr;
    for (qsizetype index = 0; index < shown.size(); ++index) {
        if (index % kChipsPerRow == 0) {
            // Each row arrives as one, after the heading.
            row = new QHBoxLayout();
            row->setSpacing(8);
            row->addStretch(1);
            // Indexes 0 to 2 give 3 and indexes 3 and 4 give 4, following the heading's 2.
            lastOrder = static_cast<int>(index / kChipsPerRow) + 3;
            // The row is handed over while still empty; the chips are added below through the same
            // pointer.
            rows->addWidget(entrance(row, lastOrder, section));
        }
        QColor fill = style::green();
        fill.setAlphaF(0.1F);
        QColor edge = style::green();
        edge.setAlphaF(0.35F);
        auto* chip = new OnboardingSurface(fill, edge, 0, section);
        chip->setCapsule(true);
        chip->setColors(fill, edge, 1);
        auto* content = new QHBoxLayout(chip);
        content->setContentsMargins(6, 4, 10, 4);
        content->setSpacing(6);
        content->addWidget(new settings::ProviderSidebarIcon(shown[index], 22, chip));
        content->addWidget(style::label(core::displayName(shown[index]),
                                        style::font(12, QFont::Medium), style::white(0.92), chip));
        auto* check = new system::SymbolView(QStringLiteral("checkmark"), 12,
                                             system::SymbolTint::Primary, chip);
        check->setColor(style::green());
        content->addWidget(check);
        row->addWidget(chip);
        // A row closes when it is full or the tools run out: with five shown, at index 2 and index
        // 4; with three, once, at index 2.
        const bool lastInRow =
            index % kChipsPerRow == kChipsPerRow - 1 || index == shown.size() - 1;
        if (lastInRow) {
            // The "+N more" text follows the very last chip only, not the end of each row.
            if (index == shown.size() - 1) {
                if (const std::optional<QString> more = moreChipsText(m_found.size())) {
                    row->addWidget(style::label(*more, style::font(12),
                                                style::white(style::kSecondary), section));
                }
            }
            // Balances the stretch the row opened with, so a short row is centred under a full
            // one.
            row->addStretch(1);
        }
    }
    // Read as one: the heading, then the tools.
    QStringList spoken{QStringLiteral("Found on this computer")};
    for (const ToolID tool : shown) {
        spoken.append(core::displayName(tool));
    }
    if (const std::optional<QString> more = moreChipsText(m_found.size())) {
        spoken.append(*more);
    }
    section->setObjectName(QStringLiteral("welcomeTools"));
    section->setAccessibleName(spoken.join(QStringLiteral(", ")));
    return section;
}

// Used when nothing was found. Unlike the chips, which arrive a row at a time, each tile here has
// its own arrival order.
QWidget* WelcomeStep::makeWorksWithTiles(int& lastOrder)
{
    auto* section = new QWidget(this);
    auto* rows = new QVBoxLayout(section);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(12);
    rows->addWidget(entrance(
        sectionHeading(QStringLiteral("WORKS WITH"), style::white(style::kTertiary), section), 2));
    auto* row = new QHBoxLayout();
    row->setSpacing(10);
    row->addStretch(1);
    const QList<ToolID>& supported = core::supportedToolIDs();
    // The heading's order. addTile raises it before use, so the tiles take 3, 4 and so on, and the
    // caller gets the last tile's number.
    lastOrder = 2;
    auto addTile = [&](QWidget* picture, const QString& caption, const QColor& color) {
        auto* tile = new QWidget(section);
        tile->setFixedWidth(66);
        auto* column = new QVBoxLayout(tile);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(6);
        // Pictures are made without a parent, because their tile doesn't exist until this call;
        // from here the tile owns them.
        picture->setParent(tile);
        column->addWidget(picture, 0, Qt::AlignHCenter);
        QLabel* name = style::label(caption, style::font(11), color, tile, false, Qt::AlignCenter);
        column->addWidget(name);
        // One line: a long name shrinks to 0.8 of its size before it would be cut.
        QFont font = name->font();
        // Measured again after each step, as setFont changes the label's metrics. The size is
        // tested before it shrinks: four steps leave about 0.81 of it, still above the bound, so a
        // fifth can follow and end near 0.77.
        while (name->fontMetrics().horizontalAdvance(caption) > 66 &&
               font.pointSizeF() > style::font(11).pointSizeF() * 0.8) {
            font.setPointSizeF(font.pointSizeF() * 0.95);
            name->setFont(font);
        }
        row->addWidget(entrance(tile, ++lastOrder));
    };
    QStringList spoken{QStringLiteral("Works with")};
    for (const ToolID tool : supported.mid(0, kShownTools)) {
        addTile(new settings::ProviderSidebarIcon(tool, 38, nullptr), core::displayName(tool),
                style::white(style::kSecondary));
        spoken.append(core::displayName(tool));
    }
    // With 12 supported tools the extra tile draws "+7" over the caption "more", while the spoken
    // name gets "+7 more" as one item.
    if (supported.size() > kShownTools) {
        const int more = static_cast<int>(supported.size() - kShownTools);
        addTile(new MoreToolsTile(more, nullptr), QStringLiteral("more"),
                style::white(style::kTertiary));
        spoken.append(QStringLiteral("+%1 more").arg(more));
    }
    row->addStretch(1);
    rows->addLayout(row);
    // Read as one: the heading, then the tools.
    section->setObjectName(QStringLiteral("welcomeTools"));
    section->setAccessibleName(spoken.join(QStringLiteral(", ")));
    return section;
}

} // namespace quillmere::ui::onboarding
