/*
 * Lays out and draws the activity card, then carries the drawing on to an image, PNG bytes and a
 * file. The constructor derives the two day counts once, and the text methods choose their wording
 * from them. paint() measures the blocks before it draws, so that the spare height can be shared
 * between them. image() runs paint() at double scale, pngData() encodes that image, and
 * writeTemporaryPNG() stores the bytes; a failure at one step reaches the caller as an empty
 * result.
 */
#include "activity/ActivityShareCard.h"

#include "activity/ActivityHeatmap.h"
#include "activity/ActivityStats.h"
#include "activity/ActivityViewParts.h"
#include "activity/RankingPeriod.h"
#include "core/ToolID.h"
#include "ui/kit/CardStyle.h"
#include "ui/kit/TabularDigits.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFontMetricsF>
#include <QLoggingCategory>
#include <QPainter>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>

Q_LOGGING_CATEGORY(lcShareCard, "quillmere.activity")

namespace quillmere::activity {
namespace {

constexpr double kPadding = 48.0;
const QString kMiddleDot = QStringLiteral("\u00B7");

// The card is a picture of fixed size: its points are its own units, whatever the screen's scale.
QFont cardFont(double pixels, QFont::Weight weight = QFont::Normal)
{
    QFont font = QApplication::font();
    font.setPixelSize(static_cast<int>(pixels));
    font.setWeight(weight);
    return font;
}

double lineHeight(const QFont& font)
{
    return QFontMetricsF(font).height();
}

} // namespace

// The counts are computed from the members, since the parameters have been moved from by then.
// This relies on the class declaring m_days, m_todayKey and m_calendar before m_activeDays and
// m_streak, as members are initialised in declaration order.
ActivityShareCard::ActivityShareCard(Subject subject, QList<ActivityDay> days, QString todayKey,
                                     bool weekStartsOnMonday, base::Calendar calendar)
    : m_subject(std::move(subject))
    , m_days(std::move(days))
    , m_todayKey(std::move(todayKey))
    , m_weekStartsOnMonday(weekStartsOnMonday)
    , m_calendar(std::move(calendar))
    , m_activeDays(ActivityStats::activeDays(m_days))
    , m_streak(ActivityStats::currentStreak(m_days, m_todayKey, m_calendar))
{
}

QString ActivityShareCard::title() const
{
    switch (m_subject.kind) {
    case Subject::Kind::Month:
        return RankingPeriod::label(m_subject.periodKey);
    case Subject::Kind::Year:
        return QStringLiteral("My year with AI \u00B7 ") +
               RankingPeriod::label(m_subject.periodKey);
    case Subject::Kind::Streak:
        break;
    }
    return QStringLiteral("My AI activity");
}

QString ActivityShareCard::headline() const
{
    // A streak counts from two days on. With a streak of 1 and 12 active days the headline is "12
    // DAYS". caption() repeats this test, so both must change together or the figure gets the
    // wrong caption.
    const qint64 days = m_streak >= 2 ? m_streak : m_activeDays;
    // "1 DAY", never "1 DAYS": one day reads as the activity window's own counts read it.
    return QString::number(days) + (days == 1 ? QStringLiteral(" DAY") : QStringLiteral(" DAYS"));
}

QString ActivityShareCard::caption() const
{
    return m_streak >= 2 ? QStringLiteral("Current streak") : QStringLiteral("Active");
}

QStringList ActivityShareCard::detailItems() const
{
    QStringList items;
    if (m_activeDays >= 1) {
        items.append(activeDayCount(m_activeDays));
    }
    QStringList names;
    for (const ActivityStats::ToolCount& tool : ActivityStats::toolRanking(m_days).mid(0, 3)) {
        // An unknown identifier is dropped, not replaced by the fourth tool.
        if (const std::optional<core::ToolID> known = core::toolIDFromRaw(tool.first)) {
            names.append(core::displayName(*known));
        }
    }
    // The tool names form one item, with single spaces around their dots; detailLine() puts three
    // spaces around the dot between items, which keeps the two levels apart. With no active day
    // and no known tool the list is empty and the line blank.
    if (!names.isEmpty()) {
        items.append(names.join(QLatin1Char(' ') + kMiddleDot + QLatin1Char(' ')));
    }
    return items;
}

QString ActivityShareCard::detailLine() const
{
    return detailItems().join(QStringLiteral("   ") + kMiddleDot + QStringLiteral("   "));
}

int ActivityShareCard::headlineSize() const
{
    // "100 DAYS" has exactly 8 characters and keeps the large size; "1000 DAYS" has 9 and takes
    // the small one.
    return headline().size() <= 8 ? 96 : 78;
}

QList<ActivityDay> ActivityShareCard::heatmapDays() const
{
    // The newest days stand at the end, so the cut drops the oldest: of 365 days the first 155 go.
    // A shorter list is returned whole. The headline and details still count all the days.
    return m_days.mid(std::max<qsizetype>(0, m_days.size() - kHeatmapDays));
}

void ActivityShareCard::paint(QPainter& painter, const QPalette& palette) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.fillRect(QRectF(0, 0, kWidth, kHeight), palette.color(QPalette::Base));
    const QColor primary = palette.color(QPalette::Text);
    const QColor secondary = ui::kit::secondaryText(palette);

    QFont titleFont = cardFont(15, QFont::DemiBold);
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, 1.6);
    const QFont headlineFont = cardFont(headlineSize(), QFont::Bold);
    const QFont captionFont = cardFont(19);
    const QFont detailFont = cardFont(19);
    const QFont brandFont = cardFont(17, QFont::DemiBold);

    // Cells of 10 with gaps of 3, without legend or hover. The same style must go to idealSize()
    // and draw(), or the measured size would not fit the drawn map.
    const ActivityHeatmap::Style mapStyle{10.0, 3.0, false, false};
    const QList<ActivityDay> mapDays = heatmapDays();
    const QSizeF mapSize =
        ActivityHeatmap::idealSize(mapDays, mapStyle, m_weekStartsOnMonday, m_calendar);
    const double headlineBlock = lineHeight(headlineFont) + 8 + lineHeight(captionFont);
    // The headline with its caption and the heat map stand side by side, so the taller of the two
    // sets the height of the row.
    const double figures = std::max(headlineBlock, mapSize.height());
    const double fixed =
        lineHeight(titleFont) + figures + lineHeight(detailFont) + lineHeight(brandFont);
    // This is 560 - 96 = 464. If the fixed blocks take 250, share is (464 - 250 - 64) / 3 = 50 and
    // the spaces become 70, 70 and 74. Taller fonts can bring share down to 0, which leaves the
    // spaces at their minimum.
    const double content = kHeight - 2 * kPadding;
    // The flexible spaces (at least 20, 20 and 24) share out what is left.
    const double share = std::max(0.0, (content - fixed - 64.0) / 3.0);
    const double width = kWidth - 2 * kPadding;

    double y = kPadding;
    painter.setPen(secondary);
    painter.setFont(titleFont);
    painter.drawText(QRectF(kPadding, y, width, lineHeight(titleFont)),
                     Qt::AlignLeft | Qt::AlignVCenter, title().toUpper());
    y += lineHeight(titleFont) + 20 + share;

    // Headline block and heat map are both placed upwards from this line, so their bottom edges
    // agree whichever is taller.
    const double figuresBottom = y + figures;
    painter.setPen(primary);
    painter.setFont(headlineFont);
    const double headlineTop = figuresBottom - headlineBlock;
    // Its digits in cells, as the figures of the Activity window stand.
    ui::kit::drawTabular(painter, QRectF(kPadding, headlineTop, width, lineHeight(headlineFont)),
                         Qt::AlignLeft | Qt::AlignVCenter, headline());
    painter.setPen(secondary);
    painter.setFont(captionFont);
    painter.drawText(
        QRectF(kPadding, figuresBottom - lineHeight(captionFont), width, lineHeight(captionFont)),
        Qt::AlignLeft | Qt::AlignVCenter, caption());
    if (!mapSize.isEmpty()) {
        painter.save();
        // Moves the origin because draw() starts at the painter's origin; the map ends at the
        // right padding. The inner save and restore keep this shift from the text drawn below.
        painter.translate(kPadding + width - mapSize.width(), figuresBottom - mapSize.height());
        ActivityHeatmap::draw(painter, mapDays, mapStyle, m_weekStartsOnMonday,
                              ui::kit::isDark(palette), palette, std::nullopt, m_calendar);
        painter.restore();
    }
    y = figuresBottom + 20 + share;

    painter.setPen(primary);
    painter.setFont(detailFont);
    painter.drawText(QRectF(kPadding, y, width, lineHeight(detailFont)),
                     Qt::AlignLeft | Qt::AlignVCenter, detailLine());
    y += lineHeight(detailFont) + 24 + share;

    const double brandHeight = lineHeight(brandFont);
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette.color(QPalette::Highlight));
    // The dot is 9 wide and centred on the height of the text line; the name starts 18 from the
    // same left edge, which leaves 9 between them.
    painter.drawEllipse(QRectF(kPadding, y + (brandHeight - 9) / 2, 9, 9));
    painter.setPen(primary);
    painter.setFont(brandFont);
    painter.drawText(QRectF(kPadding + 18, y, width - 18, brandHeight),
                     Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Quillmere"));
    painter.restore();
}

QImage ActivityShareCard::image(const QPalette& palette) const
{
    QImage image(kWidth * 2, kHeight * 2, QImage::Format_ARGB32_Premultiplied);
    // QImage is null when its pixel memory cannot be allocated, and a painter could not draw on
    // it.
    if (image.isNull()) {
        return {};
    }
    // Set before the painter is made, so that paint() keeps working in 1000 × 560 units while text
    // and shapes are drawn at the full 2000 × 1120 pixels rather than enlarged afterwards.
    image.setDevicePixelRatio(2.0);
    QPainter painter(&image);
    paint(painter, palette);
    return image;
}

QByteArray ActivityShareCard::pngData(const QPalette& palette) const
{
    const QImage rendered = image(palette);
    if (rendered.isNull()) {
        return {};
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!rendered.save(&buffer, "PNG")) {
        return {};
    }
    return bytes;
}

QString ActivityShareCard::shareFolder()
{
    // Qt makes the runtime folder 0700 and owned by the user, or refuses it.
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty()) {
        return {};
    }
    const QString folder = runtime + QStringLiteral("/quillmere");
    // mkpath() also succeeds when the folder exists already, so the mode is set on each call and
    // not only on creation. If either step fails, no path is handed out.
    if (!QDir().mkpath(folder) ||
        !QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
        qCWarning(lcShareCard, "cannot prepare the share folder");
        return {};
    }
    return folder;
}

std::optional<QString> ActivityShareCard::writeTemporaryPNG(const QString& name,
                                                            const QPalette& palette) const
{
    const QByteArray bytes = pngData(palette);
    const QString folder = shareFolder();
    if (bytes.isEmpty() || folder.isEmpty()) {
        return std::nullopt;
    }
    const QString path = folder + QLatin1Char('/') + name + QStringLiteral(".png");
    QSaveFile file(path);
    // QSaveFile collects the bytes in a temporary file and puts it in place of the target only in
    // commit(). A failed open or a short write ends the chain before that, and an existing file
    // keeps its content.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        return std::nullopt;
    }
    return path;
}

} // namespace quillmere::activity
