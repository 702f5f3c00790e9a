/*
 * Keeps the list of placed widgets as a JSON array on disk and works out where a saved rectangle
 * can be shown on the screens at hand. Loading passes each array element through a decoder that
 * turns unusable ones away; saving runs the mirror encoder over the whole list, and both share the
 * key constants. Positions come back from load() exactly as stored. Fitting them to the screens is
 * a separate step through shownPosition(), which needs the widget's size, something the file does
 * not hold.
 */
#include "widgets/extension/WidgetPlacements.h"

#include "base/Files.h"
#include "base/Paths.h"
#include "base/StorageNotice.h"

#include <QByteArray>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QLoggingCategory>
#include <QRegion>

#include <algorithm>
#include <cmath>

namespace quillmere::widgets::extension {

Q_LOGGING_CATEGORY(lcWidgetHost, "quillmere.widgethost")

namespace {

constexpr QLatin1StringView kId{"id"};
constexpr QLatin1StringView kKind{"kind"};
constexpr QLatin1StringView kFamily{"family"};
constexpr QLatin1StringView kConfiguration{"configuration"};
constexpr QLatin1StringView kX{"x"};
constexpr QLatin1StringView kY{"y"};
// 1 MiB, handed to readFile() as its limit; when that call yields no bytes, load() treats the file
// like a damaged one.
constexpr qint64 kMaxFileBytes = 1 << 20;

// A missing kind or family reads as an empty string, which matches no raw name, so the entry is
// refused. The id must be a string and both coordinates numbers, while a missing configuration is
// accepted as an empty object. The family must also be one the kind comes in: a Focus entry of
// family "medium" is dropped.
std::optional<WidgetPlacement> placementFromJson(const QJsonObject& json)
{
    const std::optional<WidgetKind> kind = widgetKindFromRaw(json.value(kKind).toString());
    const std::optional<WidgetFamily> family = widgetFamilyFromRaw(json.value(kFamily).toString());
    const QJsonValue id = json.value(kId);
    const QJsonValue x = json.value(kX);
    const QJsonValue y = json.value(kY);
    if (!kind || !family || !id.isString() || !x.isDouble() || !y.isDouble() ||
        !describe(*kind).families.contains(*family)) {
        return std::nullopt;
    }
    return WidgetPlacement{id.toString(), *kind, *family, json.value(kConfiguration).toObject(),
                           QPoint(x.toInt(), y.toInt())};
}

// The empty check matters for rectangles with negative sides, whose product could be positive.
// Widening before the multiplication keeps large sides from overflowing an int.
qint64 area(const QRect& rect)
{
    return rect.isEmpty() ? 0 : qint64(rect.width()) * rect.height();
}

// How far `rect` lies from `point`: 0 inside.
double distance(const QRect& rect, const QPoint& point)
{
    // At most one of the two differences is positive per axis. For a rect spanning 0 to 99 and a
    // point at 150, dx is max(-150, 0, 51) = 51.
    const int dx = std::max({rect.left() - point.x(), 0, point.x() - rect.right()});
    const int dy = std::max({rect.top() - point.y(), 0, point.y() - rect.bottom()});
    return std::hypot(dx, dy);
}

// `start` moved just enough to put [start, start + length) inside [low, high), or to `low` when
// it cannot fit.
int clampedStart(int start, int length, int low, int high)
{
    // The outer max has the last word, so `low` wins when the length is too great. In [0, 1920) a
    // start of 1800 with length 300 moves to 1620; in [0, 200) the same length gives max(0, -100)
    // = 0.
    return std::max(low, std::min(start, high - length));
}

// Kind and family are written as their raw names rather than enum numbers, so the file does not
// depend on the order of the enumerators.
QJsonObject placementToJson(const WidgetPlacement& placement)
{
    return QJsonObject{{kId, placement.id},
                       {kKind, toRaw(placement.kind)},
                       {kFamily, toRaw(placement.family)},
                       {kConfiguration, placement.configuration},
                       {kX, placement.position.x()},
                       {kY, placement.position.y()}};
}

} // namespace

QPoint shownPosition(const QRect& saved, const QList<QRect>& screens, int margin)
{
    if (screens.isEmpty()) {
        return saved.topLeft();
    }
    // A region counts overlapping screens once. Adding up the overlap screen by screen would count
    // a mirrored area twice and could pass the half-visible test wrongly.
    QRegion onScreens;
    for (const QRect& screen : screens) {
        onScreens += screen;
    }
    qint64 visible = 0;
    for (const QRect& part : onScreens.intersected(saved)) {
        visible += area(part);
    }
    // Doubling the visible part avoids the rounding of an integer half. A 300 by 200 widget stays
    // put from 30000 visible points on, and an empty rectangle passes with 0 against 0.
    if (visible * 2 >= area(saved)) {
        return saved.topLeft();
    }
    // The larger overlap sorts first, and distance from the widget's centre decides only between
    // equal overlaps, such as 0 and 0 for a widget off every screen. The list is known not to be
    // empty here, so the iterator can be dereferenced.
    const QRect nearest = *std::min_element(
        screens.cbegin(), screens.cend(), [&saved](const QRect& a, const QRect& b) {
            const qint64 onA = area(a.intersected(saved));
            const qint64 onB = area(b.intersected(saved));
            if (onA != onB) {
                return onA > onB;
            }
            return distance(a, saved.center()) < distance(b, saved.center());
        });
    // Each direction keeps the margin when the widget fits inside it.
    const QRect inset = nearest.adjusted(margin, margin, -margin, -margin);
    // Each axis is decided on its own. With a 1920 wide screen and a margin of 16 the inset is
    // 1888 wide, so a widget of 1900 uses the full width yet may still keep the margin vertically.
    const QRect across = inset.width() >= saved.width() ? inset : nearest;
    const QRect down = inset.height() >= saved.height() ? inset : nearest;
    // QRect::right() and bottom() name the last point inside, so one is added for the exclusive
    // end clampedStart() expects.
    return QPoint(clampedStart(saved.x(), saved.width(), across.left(), across.right() + 1),
                  clampedStart(saved.y(), saved.height(), down.top(), down.bottom() + 1));
}

WidgetPlacementStore::WidgetPlacementStore()
    : WidgetPlacementStore(base::paths::configFolder() + QStringLiteral("/widgets.json"))
{
}

WidgetPlacementStore::WidgetPlacementStore(QString path)
    : m_path(std::move(path))
{
}

WidgetPlacementStore::Loaded WidgetPlacementStore::load() const
{
    // No file means nothing was placed yet: an empty list without a `problem`, and nothing is
    // logged.
    if (!QFileInfo::exists(m_path)) {
        return {};
    }
    const std::optional<QByteArray> bytes = base::readFile(m_path, kMaxFileBytes);
    QJsonParseError error{};
    const QJsonDocument document =
        bytes ? QJsonDocument::fromJson(*bytes, &error) : QJsonDocument();
    // The missing bytes need their own test because `error` still says NoError when nothing was
    // parsed. Valid JSON whose top level is not an array counts as damaged too.
    if (!bytes || error.error != QJsonParseError::NoError || !document.isArray()) {
        const QString problem = QStringLiteral("The placed widgets could not be read from %1; the "
                                               "file was set aside and the desktop starts empty.")
                                    .arg(m_path);
        qCWarning(lcWidgetHost).noquote() << problem;
        const base::Status aside = base::setAsideDamaged(m_path);
        if (!aside) {
            qCWarning(lcWidgetHost).noquote() << aside.message();
        }
        return {{}, problem};
    }
    Loaded loaded;
    // An element that is not an object becomes an empty one and fails in the decoder like any
    // other unusable entry. The stored order is kept.
    for (const QJsonValue& value : document.array()) {
        // One entry this version cannot use does not cost the others.
        if (const std::optional<WidgetPlacement> placement = placementFromJson(value.toObject())) {
            loaded.placements.append(*placement);
        }
    }
    return loaded;
}

bool WidgetPlacementStore::save(const QList<WidgetPlacement>& placements) const
{
    QJsonArray array;
    for (const WidgetPlacement& placement : placements) {
        array.append(placementToJson(placement));
    }
    // Every move saves again: a failure is said once per cause, as the storage notice says the
    // file.
    const QByteArray bytes = QJsonDocument(array).toJson(QJsonDocument::Indented);
    const base::StorageNotice::Attempt written = base::StorageNotice::shared().attempt(
        m_path, [this, &bytes] { return base::writeFileAtomically(m_path, bytes); });
    // Only the log line depends on the failure being new; the caller gets false for each failed
    // write.
    if (!written.status && written.isNewFailure) {
        qCWarning(lcWidgetHost).noquote() << written.status.message();
    }
    return written.status.isOk();
}

} // namespace quillmere::widgets::extension
