/*
 * Works out the island's placement, sizes, motions and readings as free functions and static
 * members that keep no state, so equal inputs give equal results. Geometry and measured sizes go
 * through notchIslandSize, which both the window (notchPanelFrame) and the drawn body
 * (notchTargetFrame) build on, so a change to a body size moves both. A phase change is first
 * named by notchPhaseChange, then given its spring or ease-out by notchMotion. Readings come from
 * the menu bar segments; the width of their row goes back into the sizing and decides how far a
 * peek grows.
 */
#include "ui/menubar/NotchMode.h"

#include "ui/menubar/HomeOverviewCards.h"
#include "ui/menubar/SegmentText.h"

#include <QSet>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace quillmere::ui::menubar {

using core::MenuBarDangerLevel;
using core::MenuBarSegment;

namespace {

constexpr double kSidePadding = 12.0; // 6 points on each side of the island body
constexpr double kShadowWidth = 96.0; // room for the expanded island's shadow
constexpr double kShadowHeight = 48.0;
constexpr double kUnmeasuredWidth = 320.0;
constexpr double kUnmeasuredHeight = 480.0;
constexpr int kMaxReadings = 4;
constexpr double kLabelPadding = 6.0;
constexpr double kMinimumLabelHeight = 24.0;

// The housing plus one ear on each side: a housing of 200 with ears of 46 gives 292. Every phase
// is at least this wide, so the ears fit in all of them.
double baseWidth(const NotchGeometry& geometry, const NotchSizing& sizing)
{
    return geometry.notch.width() + 2.0 * sizing.earWidth;
}

// One non-zero side is enough to count as measured, unlike QSizeF::isEmpty, which calls a size
// empty as soon as one side is.
bool hasSize(const QSizeF& size)
{
    return size.width() != 0.0 || size.height() != 0.0;
}

} // namespace

std::optional<NotchGeometry> NotchGeometry::detect()
{
    // Neither X11 nor Wayland tell of a camera housing in a screen's top edge.
    return std::nullopt;
}

std::optional<NotchGeometry> NotchGeometry::fromTopAreas(const QRectF& screen,
                                                         const QRectF& leftArea,
                                                         const QRectF& rightArea, double topInset)
{
    // Written as a negation so that a NaN inset is turned down too.
    if (leftArea.isEmpty() || rightArea.isEmpty() || !(topInset > 0.0)) {
        return std::nullopt;
    }
    // With a left area ending at 656 and a right one starting at 856 the gap is 200, which passes
    // on a screen 1512 wide. Overlapping areas give a negative gap and fail the lower bound.
    const double gap = rightArea.left() - leftArea.right();
    if (gap < 40.0 || gap > screen.width() / 2.0) {
        return std::nullopt;
    }
    return NotchGeometry{QRectF(leftArea.right(), screen.top(), gap, topInset), screen};
}

NotchGeometry NotchGeometry::floating(const QRectF& screen, const QSizeF& labelSize)
{
    // The padding counts on both sides across but only once in height: a label of 100 by 14 gives
    // a width of 112 and a height of 24, since 14 + 6 stays under the minimum.
    const double width = labelSize.width() + 2.0 * kLabelPadding;
    const double height = std::max(labelSize.height() + kLabelPadding, kMinimumLabelHeight);
    return NotchGeometry{QRectF(screen.center().x() - width / 2.0, screen.top(), width, height),
                         screen};
}

NotchPresentation resolveNotchPresentation(bool settingOn,
                                           const std::optional<NotchGeometry>& detected)
{
    if (!settingOn) {
        return NotchPresentation::StatusItem;
    }
    return detected ? NotchPresentation::Notch : NotchPresentation::Floating;
}

QSizeF notchIslandSize(NotchPhase phase, const NotchGeometry& geometry, const NotchSizing& sizing)
{
    const double b = baseWidth(geometry, sizing);
    const double n = geometry.notch.height();
    const QSizeF c = sizing.contentSize;
    switch (phase) {
    case NotchPhase::Collapsed:
        return {b, n};
    case NotchPhase::Peek:
        // Without a row there is nothing to show below the head, so a peek only swells a little: a
        // base of 292 by 32 becomes 308 by 36. With a row of 300 it becomes 324 by 58.
        if (!sizing.peekRowWidth) {
            return {b + 16.0, n + 4.0};
        }
        return {std::max(b + 16.0, *sizing.peekRowWidth + 24.0), n + 26.0};
    case NotchPhase::Expanded:
        // Content of 360 by 500 under a head of 32 on a base of 292 gives 380 by 542. The height
        // stops at the screen's, the width does not.
        if (hasSize(c)) {
            return {std::max(b, c.width() + 20.0),
                    std::min(geometry.screen.height(), n + c.height() + 10.0)};
        }
        return {std::max(b, kUnmeasuredWidth),
                std::min(geometry.screen.height(), n + kUnmeasuredHeight + 10.0)};
    }
    return {b, n};
}

QRectF notchPanelFrame(NotchPhase phase, bool measured, const NotchGeometry& geometry,
                       const NotchSizing& sizing)
{
    const QRectF& s = geometry.screen;
    double width = 0.0;
    double height = 0.0;
    // Both the flag and a size are needed for the tight frame. Until then the window is made at
    // least as wide as the body can be drawn, and as tall as the screen, so the content can be
    // measured without being cut.
    if (phase == NotchPhase::Expanded && !(measured && hasSize(sizing.contentSize))) {
        const double b = baseWidth(geometry, sizing);
        width = std::max(b, std::max(sizing.contentSize.width(), kUnmeasuredWidth) + 20.0) +
                kSidePadding + kShadowWidth;
        height = s.height();
    } else {
        const QSizeF body = notchIslandSize(phase, geometry, sizing);
        width = body.width() + kSidePadding;
        height = std::min(s.height(), body.height());
        // A measured body of 380 by 542 ends in a window of 488 by 590, provided the screen is
        // that tall.
        if (phase == NotchPhase::Expanded) {
            width += kShadowWidth;
            height = std::min(s.height(), height + kShadowHeight);
        }
    }
    // Centred on the housing, then kept inside the screen; the right edge wins.
    double x = geometry.notch.center().x() - width / 2.0;
    // The two clamps must stay in this order: a window of 488 on a screen 400 wide that starts at
    // 0 first gets x = 0 and then -88, so it overhangs on the left.
    x = std::max(x, s.left());
    x = std::min(x, s.left() + s.width() - width);
    return {x, s.top(), width, height};
}

double notchBottomRadius(NotchPhase phase, const NotchGeometry& geometry, bool hasPeekRowWidth)
{
    switch (phase) {
    case NotchPhase::Collapsed:
        return std::min(geometry.notch.height() * 0.5, 10.0);
    case NotchPhase::Peek:
        return hasPeekRowWidth ? 16.0 : 12.0;
    case NotchPhase::Expanded:
        return 24.0;
    }
    return 10.0;
}

double notchEarWidth(double textWidth)
{
    // A text of 30 gives an ear of 50. An empty text still gets 36, and from 64 on the ear stays
    // at 84.
    return std::clamp(textWidth + 12.0 + 8.0, 36.0, 84.0);
}

std::optional<NotchChange> notchPhaseChange(NotchPhase from, NotchPhase to)
{
    if (from == to) {
        return std::nullopt;
    }
    // Equal phases are gone by now, so after the two tests on Expanded only the pairs of Collapsed
    // and Peek are left. ContentSize and EarWidth never come from here, as they happen within a
    // phase; a caller has to name them itself.
    if (to == NotchPhase::Expanded) {
        return NotchChange::Open;
    }
    if (from == NotchPhase::Expanded) {
        return NotchChange::Close;
    }
    return to == NotchPhase::Peek ? NotchChange::Peek : NotchChange::Unpeek;
}

NotchMotion notchMotion(NotchChange change, bool reducesMotion)
{
    // Reduced motion overrides the change altogether. The response is 0 in this result, so easeOut
    // has to be looked at before the values are used as a spring.
    if (reducesMotion) {
        return NotchMotion{0.0, 1.0, true, 0.15};
    }
    switch (change) {
    case NotchChange::Peek:
    case NotchChange::EarWidth:
        return NotchMotion{0.3, 0.72, false, 0.0};
    // The higher damping keeps a shrinking island from visibly overshooting, while the 0.72 of a
    // peek lets it bounce.
    case NotchChange::Unpeek:
    case NotchChange::Close:
        return NotchMotion{0.32, 0.92, false, 0.0};
    case NotchChange::Open:
    case NotchChange::ContentSize:
        return NotchMotion{0.42, 0.8, false, 0.0};
    }
    return NotchMotion{0.3, 0.72, false, 0.0};
}

NotchFrame NotchFrame::towards(const NotchFrame& to, double share) const
{
    // Not limited to 0...1: going from a height of 100 to 10 with a share of 1.2 gives -8, which
    // the lower bound turns into 0. The open and peek values get no such bound and can leave
    // 0...1, so their users must cope with that.
    const auto mix = [share](double a, double b) { return a + (b - a) * share; };
    const double width = std::max(0.0, mix(body.width(), to.body.width()));
    const double height = std::max(0.0, mix(body.height(), to.body.height()));
    return NotchFrame{QRectF(mix(body.x(), to.body.x()), mix(body.y(), to.body.y()), width, height),
                      std::max(0.0, mix(radius, to.radius)), mix(open, to.open),
                      mix(peek, to.peek)};
}

NotchFrame notchTargetFrame(NotchPhase phase, const NotchGeometry& geometry,
                            const NotchSizing& sizing)
{
    // The body is padded by 6 points on each side: the panel's own width.
    const QSizeF body = notchIslandSize(phase, geometry, sizing);
    const double width = body.width() + kSidePadding;
    // The x of minus half the width centres the body on the housing, and mixing two such frames
    // keeps it centred. A peek without a row width leaves the peek value at 0, so no row is faded
    // in.
    return NotchFrame{QRectF(-width / 2.0, 0.0, width, body.height()),
                      notchBottomRadius(phase, geometry, sizing.peekRowWidth.has_value()),
                      phase == NotchPhase::Expanded ? 1.0 : 0.0,
                      phase == NotchPhase::Peek && sizing.peekRowWidth ? 1.0 : 0.0};
}

NotchShadow notchShadow(const NotchFrame& frame)
{
    // An overshooting spring can bring 1.1 here; the clamp holds the opacity at 0.32. Half open
    // gives 0.16, a blur of 7 and an offset of 4.
    const double open = std::clamp(frame.open, 0.0, 1.0);
    return NotchShadow{0.32 * open, 14.0 * open, 8.0 * open};
}

QColor NotchReading::levelColor(MenuBarDangerLevel level)
{
    // The island speaks the home overview's colours.
    return overview::levelColor(level);
}

std::optional<MenuBarSegment> NotchReading::primarySegment(const QList<MenuBarSegment>& segments,
                                                           core::ToolID tool)
{
    for (const MenuBarSegment& segment : segments) {
        if (segment.toolID == tool && !segment.accountSelectionID && !segment.isUsagePool) {
            return segment;
        }
    }
    return std::nullopt;
}

NotchReading NotchReading::leadReading(std::optional<core::ToolID> lead, MenuBarDangerLevel level,
                                       const QList<MenuBarSegment>& segments)
{
    // The level passed in is ignored without a lead tool: the colour is the idle one.
    if (!lead) {
        return NotchReading{QStringLiteral("none"), std::nullopt, QString(),
                            levelColor(MenuBarDangerLevel::Idle), std::nullopt};
    }
    // A lead tool without a segment of its own keeps its id and the level's colour, with an empty
    // text.
    const std::optional<MenuBarSegment> primary = primarySegment(segments, *lead);
    return NotchReading{core::toRaw(*lead), lead,
                        primary ? splitMetricPrefix(primary->text).rest : QString(),
                        levelColor(level), primary ? primary->note : std::nullopt};
}

QList<NotchReading> NotchReading::readings(std::optional<core::ToolID> lead,
                                           const QList<MenuBarSegment>& segments)
{
    QList<NotchReading> list;
    if (lead) {
        const std::optional<MenuBarSegment> primary = primarySegment(segments, *lead);
        // The suffix keeps this entry's id apart from the tool's plain one. It is not entered in
        // the set below and skips the test for being worth showing.
        if (primary && !primary->secondaryText.isEmpty()) {
            list.append(NotchReading{core::toRaw(*lead) + QStringLiteral("-second"), lead,
                                     primary->secondaryText, levelColor(primary->dangerLevel),
                                     std::nullopt});
        }
    }
    QSet<QString> taken;
    for (const MenuBarSegment& segment : segments) {
        if (segment.isUsagePool) {
            continue;
        }
        const bool worthShowing = segment.isResetCountdown || segment.needsReconnect ||
                                  segment.activeAgentCount > 0 || segment.carriesReading();
        if (!worthShowing) {
            continue;
        }
        // Only the lead tool's own segment is left out; its segments for separate accounts still
        // get their entries.
        if (lead && segment.toolID == *lead && !segment.accountSelectionID) {
            continue; // the ears show it
        }
        // The account names the entry if there is one, otherwise the tool does. The id is taken
        // only after the tests above, so a segment that was passed over does not block a later one
        // with the same id.
        const QString id = segment.accountSelectionID.value_or(core::toRaw(segment.toolID));
        if (taken.contains(id)) {
            continue;
        }
        taken.insert(id);
        list.append(NotchReading{id, segment.toolID, segment.text, levelColor(segment.dangerLevel),
                                 segment.note});
    }
    // Cut at the end, so the list's order decides who stays: a second line followed by five
    // entries keeps the second line and the first three.
    if (list.size() > kMaxReadings) {
        list.resize(kMaxReadings);
    }
    return list;
}

QString NotchReading::notesText(const QList<NotchReading>& readings)
{
    QStringList lines;
    for (const NotchReading& reading : readings) {
        // A note on a reading without a tool is dropped, as there is no name to put before it.
        if (reading.note && reading.toolID) {
            lines.append(core::displayName(*reading.toolID) + QStringLiteral(": ") + *reading.note);
        }
    }
    return lines.join(u'\n');
}

std::optional<double>
NotchReading::peekRowWidth(const QList<NotchReading>& readings,
                           const std::function<double(const QString&)>& textWidth)
{
    // No width, rather than 0, is what makes a peek take its small form. The guard also keeps the
    // gap count below from becoming -1.
    if (readings.isEmpty()) {
        return std::nullopt;
    }
    double width = 16.0 * static_cast<double>(readings.size() - 1);
    for (const NotchReading& reading : readings) {
        // Each text is rounded up by itself so that a fraction does not cut it: texts of 30.2 and
        // 41 give 16 + 49 + 59 = 124.
        width += 12.0 + 6.0 + std::ceil(textWidth(reading.text));
    }
    return width;
}

} // namespace quillmere::ui::menubar
