#pragma once

#include "core/MenuBarSegment.h"
#include "ui/menubar/ComboReading.h"
#include "ui/menubar/MenuBarDrawing.h"
#include "ui/menubar/MenuBarPalette.h"
#include "ui/menubar/MenuBarRing.h"
#include "ui/menubar/MenuBarSectionRouter.h"
#include "ui/menubar/MenuBarSettings.h"

#include <QImage>
#include <QList>
#include <QString>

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

// One glyph of the combined-reading styles.
struct ComboItem {
    std::optional<ComboReading> reading;
    QColor color;
    core::ToolID toolID = core::ToolID::Claude;
    bool isUsagePool = false;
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
    // The several-segment image, with the sections of its tools.
    LabelImage renderSegments(const QList<core::MenuBarSegment>& segments, bool compact) const;
    LabelImage renderSingleSegment(const core::MenuBarSegment& segment) const;
    // The app mark and a grey dot: nothing to show.
    LabelImage emptyImage() const;

    // Ultra-compact forms.
    LabelImage ringsImage(const QList<MenuBarRingGroup>& groups, const QString& emptyText) const;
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

private:
    struct Measures;
    struct SegmentLayout;
    Measures measures(bool compact) const;
    SegmentLayout layoutSegment(const Measures& measures, const core::MenuBarSegment& segment,
                                bool continuesPrevious, bool soleAccount) const;
    void drawFront(QPainter& painter, const Measures& measures, const SegmentLayout& layout,
                   double x) const;
    void drawTextPart(QPainter& painter, const Measures& measures, const SegmentLayout& layout,
                      double x) const;
    LabelImage finish(QImage image, double width, double height) const;

    MenuBarSettings m_settings;
    MenuBarPalette m_palette;
    double m_scale;
    double m_m;          // size factor
    LineMetrics m_lines; // flat mode and line scale d
};

} // namespace quillmere::ui::menubar
