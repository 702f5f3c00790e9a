#pragma once

#include "core/MenuBarDangerLevel.h"
#include "core/MenuBarSegment.h"
#include "core/ToolID.h"

#include <QColor>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <functional>
#include <optional>

namespace quillmere::ui::menubar {

// Where the island sits: the camera housing and the frame of its screen, in global screen
// coordinates with y growing downward (the housing's top edge is the screen's top edge).
struct NotchGeometry {
    QRectF notch;
    QRectF screen;

    bool operator==(const NotchGeometry&) const = default;

    // The notched screen, if any. Linux reports no camera housing, so there is never one.
    static std::optional<NotchGeometry> detect();
    // The housing between a screen's two top areas beside it: both areas non-empty, a top
    // safe-area inset above 0 and a gap of at least 40 points and at most half the screen.
    static std::optional<NotchGeometry> fromTopAreas(const QRectF& screen, const QRectF& leftArea,
                                                     const QRectF& rightArea, double topInset);
    // The floating island used without a housing: the label of `labelSize` takes the housing's
    // place at the top centre of `screen`.
    static NotchGeometry floating(const QRectF& screen, const QSizeF& labelSize);
};

enum class NotchPhase { Collapsed, Peek, Expanded };

// How the island is shown for the "QM.notchMode" setting and what detection found.
enum class NotchPresentation {
    StatusItem, // setting off: the tray icon only
    Notch,      // around a detected housing; the tray icon leaves
    Floating,   // no housing: the floating island at the top of the screen, beside the tray icon
};
NotchPresentation resolveNotchPresentation(bool settingOn,
                                           const std::optional<NotchGeometry>& detected);

// The measured values the island's size depends on.
struct NotchSizing {
    double earWidth = 46.0;
    std::optional<double> peekRowWidth;
    QSizeF contentSize{0.0, 0.0};

    bool operator==(const NotchSizing&) const = default;
};

// The island body's size in `phase`.
QSizeF notchIslandSize(NotchPhase phase, const NotchGeometry& geometry, const NotchSizing& sizing);
// The window around the island: the body plus the side padding (and, expanded, room for the
// shadow), centred on the housing but kept on the screen, its top on the screen's top edge.
// An unmeasured expanded window takes the screen's full height.
QRectF notchPanelFrame(NotchPhase phase, bool measured, const NotchGeometry& geometry,
                       const NotchSizing& sizing);
// The radius of the island's lower corners in `phase`.
double notchBottomRadius(NotchPhase phase, const NotchGeometry& geometry, bool hasPeekRowWidth);
// The ear width for a lead text `textWidth` points wide: room for the glyph, 36...84.
double notchEarWidth(double textWidth);

// The island's changes that move it, each with its own motion.
enum class NotchChange { Peek, Unpeek, Open, Close, ContentSize, EarWidth };
// The change of going from `from` to `to`; none when the phase stays.
std::optional<NotchChange> notchPhaseChange(NotchPhase from, NotchPhase to);

// How a change moves: a spring of `response` seconds and `dampingFraction`, or, where the
// desktop asks for reduced motion, an ease-out of `seconds`.
struct NotchMotion {
    double response = 0.0;
    double dampingFraction = 1.0;
    bool easeOut = false;
    double seconds = 0.0;

    bool operator==(const NotchMotion&) const = default;
};
NotchMotion notchMotion(NotchChange change, bool reducesMotion);
// The content's fade as it is hidden on a close: an ease-out of 0.1 s.
inline constexpr double kNotchContentFadeSeconds = 0.1;

// Where the island is drawn at one moment of its motion: its body (x from the housing's centre,
// y from the screen's top edge), its lower corners' radius, how far it is open (0 collapsed or
// peeking, 1 expanded: the content's scale and offset and the shadow follow it) and how far the
// peek row is in.
struct NotchFrame {
    QRectF body;
    double radius = 0.0;
    double open = 0.0;
    double peek = 0.0;

    bool operator==(const NotchFrame&) const = default;

    // The frame `share` of the way from this one to `to`; a spring's overshoot gives shares
    // beyond 1, which carry the sizes on (never below 0).
    NotchFrame towards(const NotchFrame& to, double share) const;
};
// The frame the island settles in for the model's phase and sizes.
NotchFrame notchTargetFrame(NotchPhase phase, const NotchGeometry& geometry,
                            const NotchSizing& sizing);
// The shadow under a frame: black at 0.32 opacity, 14 points of blur, 8 down, when open; none
// when collapsed; in between as far as the frame is open.
struct NotchShadow {
    double opacity = 0.0;
    double blur = 0.0;
    double offsetY = 0.0;
};
NotchShadow notchShadow(const NotchFrame& frame);

// One reading of the island: the ears' lead reading or an entry of the peek row.
struct NotchReading {
    QString id;
    std::optional<core::ToolID> toolID; // none: the product glyph
    QString text;
    QColor color;
    std::optional<QString> note; // what the figure of `text` leaves out (MenuBarSegment::note)

    bool operator==(const NotchReading&) const = default;

    // Idle gray, normal green, caution orange, alert red.
    static QColor levelColor(core::MenuBarDangerLevel level);

    // The tool's first own segment (no account, not the pool).
    static std::optional<core::MenuBarSegment>
    primarySegment(const QList<core::MenuBarSegment>& segments, core::ToolID tool);
    // The ears: the lead tool's primary text without its metric letter, coloured by `level`;
    // without a lead tool, the product glyph in gray and no text.
    static NotchReading leadReading(std::optional<core::ToolID> lead,
                                    core::MenuBarDangerLevel level,
                                    const QList<core::MenuBarSegment>& segments);
    // The peek row, at most four: the lead tool's second line first, then every other segment
    // worth showing, one per account or tool.
    static QList<NotchReading> readings(std::optional<core::ToolID> lead,
                                        const QList<core::MenuBarSegment>& segments);
    // What the figures of `readings` leave out, one line per reading with a note: the tool's
    // name, ": " and the note. Empty when none has one.
    static QString notesText(const QList<NotchReading>& readings);
    // The row's width: glyph 12, spacing 6 and the text per reading, 16 between readings; none
    // for an empty list.
    static std::optional<double>
    peekRowWidth(const QList<NotchReading>& readings,
                 const std::function<double(const QString&)>& textWidth);
};

} // namespace quillmere::ui::menubar
