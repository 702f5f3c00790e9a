#pragma once

#include "core/MenuBarSegment.h"
#include "model/ComboReading.h"
#include "model/MenuBarRing.h"
#include "ui/menubar/MenuBarDrawing.h"
#include "ui/menubar/MenuBarPalette.h"
#include "ui/menubar/MenuBarSectionRouter.h"
#include "ui/menubar/MenuBarSettings.h"
#include "ui/menubar/TrayIcon.h"

#include <QImage>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace quillmere::ui::menubar {

// One drawn label: the image (at the renderer's device-pixel ratio), its width in points and,
// for an image of several segments, where each tool lies in it.
struct LabelImage {
    QImage image;
    double width = 0.0;  // points
    double height = 0.0; // points
    QList<MenuBarSection> sections;
    QString helpText;
};

// The two-line (or, when flat, one-line) reading of one segment, measured.
struct StackedLineLayout {
    QColor dotColor;
    int agentCount = 0;
    TextLine top;
    std::optional<TextLine> bottomIndicator;
    bool bottomIndicatorIsDot = false;
    TextLine bottom;
    double iconColumnWidth = 0.0;
    double textColumnWidth = 0.0;
    double contentWidth = 0.0;
    bool flat = false;
    double flatGap = 0.0;
    double flatIndicatorGap = 0.0;
};

// The warning glyph drawn before a segment that needs the user to sign in again.
struct WarningGlyph {
    QImage image;
    double width = 0.0; // points; the glyph is 12 points high
};

// One glyph of the combined-reading styles.
struct ComboItem {
    std::optional<ComboReading> reading;
    QColor color;
    core::ToolID toolID = core::ToolID::Claude;
    bool isUsagePool = false;
};

// What the ultra-compact label draws from: the model's answers, gathered by the caller.
struct UltraCompactInputs {
    QList<MenuBarRingGroup> ringGroups;
    QList<core::MenuBarSegment> visibleSegments;
    // The pertinent tool (none when no tool is connected), its level and status text.
    std::optional<core::ToolID> pertinentTool;
    core::MenuBarDangerLevel pertinentLevel = core::MenuBarDangerLevel::Idle;
    QString pertinentText;
    // The combined reading of a tool account (none: its primary one) at a level, as of now.
    std::function<std::optional<DescribedComboReading>(core::ToolID, const std::optional<QString>&,
                                                       core::MenuBarDangerLevel)>
        comboReading;
    // "Claude · Work": the name a segment's tool or account goes by.
    std::function<QString(const core::MenuBarSegment&)> segmentDisplayName;
    QString emptyText;
};

// Draws what the menu-bar label shows into images: the segments of every visible tool and
// account, the single-segment and empty forms, and the ultra-compact glyph rows. A value made
// for one drawing (settings, colour scheme, device-pixel ratio); keeps no state. Main thread.
class MenuBarLabel {
public:
    MenuBarLabel(const MenuBarSettings& settings, bool dark, double scale);

    const MenuBarPalette& palette() const { return m_palette; }

    // The normal content: the empty image, the single-segment image, or several segments.
    // `emptyText` is the help text when there is nothing to show.
    LabelImage normalContent(const QList<core::MenuBarSegment>& segments,
                             const QString& emptyText) const;
    // A settings preview of `segments`: nothing without one, the single-segment image when
    // it stands for the whole bar, else the several-segment image. Carries no sections.
    LabelImage previewContent(const QList<core::MenuBarSegment>& segments, bool wholeBar) const;
    // The several-segment image, with the sections of its tools.
    LabelImage renderSegments(const QList<core::MenuBarSegment>& segments, bool compact) const;
    // The label of one segment alone: its plain row, or its two-line reading as one image.
    LabelImage renderSingleSegment(const core::MenuBarSegment& segment) const;
    // The row of a segment without a second line: warning glyph, icon, dot (an hourglass for a
    // countdown), text, each only when there, 4 points apart and centred in the band.
    LabelImage plainSegmentRow(const core::MenuBarSegment& segment,
                               const std::optional<QImage>& icon, const QColor& dotColor,
                               double fontSize) const;
    // A 16 × m square with the dot in its middle: 8 × m across, or 11.28 × m with the agent
    // count written in it.
    QImage dotImage(const QColor& color, int agentCount) const;
    // The app mark and a grey dot: nothing to show.
    LabelImage emptyImage() const;

    // Ultra-compact forms. The content: rings, the row of every visible segment (scope all)
    // or the one glyph of the pertinent tool, each with its help text.
    LabelImage ultraCompactContent(const UltraCompactInputs& inputs) const;
    // One combined glyph per account of `segments` (the pool and accounts without a reading as
    // their logo), with one help line each.
    LabelImage comboRow(const QList<core::MenuBarSegment>& segments, bool numberInCenter,
                        const UltraCompactInputs& inputs) const;
    // The names of the segments' tools and accounts, each once; "Quillmere" when none.
    static QString iconRowHelpText(const QList<core::MenuBarSegment>& segments,
                                   const UltraCompactInputs& inputs);
    LabelImage ringsImage(const QList<MenuBarRingGroup>& groups, const QString& emptyText) const;

    // What the tray icon shows of the label (tray icons are square): one figure per tool and
    // account of `segments` with a reading, in order; with the ultra-compact label, one per
    // window of its "rings" style, its rows (scope "all") over the segments with a reading (all
    // of them while none has one) and its single pertinent glyph as they are. `segments` are the
    // normal label's; the figures are drawn in the colour scheme's base colour.
    TrayIconContent trayContent(const QList<core::MenuBarSegment>& segments,
                                const UltraCompactInputs& inputs) const;
    LabelImage iconRowImage(const QList<core::MenuBarSegment>& segments,
                            UltraCompactStyle style) const;
    LabelImage comboImage(const QList<ComboItem>& items, bool numberInCenter) const;
    // The glyph of the pertinent tool (none: the grey dot).
    LabelImage pertinentGlyph(UltraCompactStyle style, const QColor& color,
                              std::optional<core::ToolID> tool) const;
    QColor pertinentColor(core::MenuBarDangerLevel danger, bool noTool) const;
    // A 14-point square with a circle of `color`: used wherever an image cannot be made.
    LabelImage placeholderDot(const QColor& color) const;

    // The measured two-line reading (exposed for the island's ears and tests).
    StackedLineLayout stackedLayout(const QString& upper, const QString& lower,
                                    const std::optional<QString>& indicator, const QString& prefix,
                                    const QColor& upperColor, const QColor& lowerColor,
                                    const QColor& indicatorColor, const QColor& prefixColor,
                                    const QColor& dotColor, const QFont& font, double dotDiameter,
                                    double columnGap, int agentCount, bool flat) const;
    void drawStackedLine(QPainter& painter, const StackedLineLayout& layout, double x,
                         double height, double dotDiameter, double gap, double lineGap) const;

    QString displayText(const QString& text) const;

    // Glyphs of the segment images. The warning glyph: none when it cannot be drawn.
    std::optional<WarningGlyph> warningGlyph() const;
    // The application's icon 16 points square at `scale`; an empty image when there is none.
    static QImage faviconImage(double scale);
    // The digits of the account label shown beside a provider icon: none without an icon, a
    // label or a digit in it.
    static std::optional<QString> accountBadgeDigits(bool hasIcon,
                                                     const core::MenuBarSegment& segment);
    // The width the badge digits take beside the icon: only on a flat line, else 0.
    double badgeWidth(const std::optional<QString>& badge, bool tinted,
                      const QFont& badgeFont) const;

private:
    struct Measures;
    struct SegmentLayout;
    Measures measures(bool compact) const;
    // The font of a two-line reading: 11 × m on a flat line, 10 × d stacked.
    QFont readingFont() const;
    // The gap between a reading's dot column and its texts. `sole`: the segment is the whole
    // label.
    double columnGap(bool hasIndicator, bool compact, bool sole) const;
    // The reading of a segment with a rate indicator or a second line; none for a plain one.
    std::optional<StackedLineLayout> readingLayout(const core::MenuBarSegment& segment,
                                                   const QFont& font, double dotDiameter,
                                                   bool compact, bool sole) const;
    SegmentLayout layoutSegment(const Measures& measures, const core::MenuBarSegment& segment,
                                bool continuesPrevious, bool soleAccount) const;
    void drawFront(QPainter& painter, const Measures& measures, const SegmentLayout& layout,
                   double x) const;
    void drawTextPart(QPainter& painter, const Measures& measures, const SegmentLayout& layout,
                      double x) const;
    LabelImage finish(QImage image, double width, double height) const;
    // One ring of the "rings" style in `square` (already inset): track, arc and number.
    void paintRing(QPainter& painter, const QRectF& square, const MenuBarRing& ring,
                   bool rateLimited) const;

    MenuBarSettings m_settings;
    MenuBarPalette m_palette;
    double m_scale;
    double m_m;          // size factor
    LineMetrics m_lines; // flat mode and line scale d
};

} // namespace quillmere::ui::menubar
