#pragma once

#include "core/MenuBarDangerLevel.h"
#include "core/ToolID.h"
#include "ui/menubar/MenuBarSectionRouter.h"

#include <QColor>
#include <QIconEngine>
#include <QImage>
#include <QList>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace quillmere::core {
struct MenuBarSegment;
}

namespace quillmere::ui::menubar {

class MenuBarPalette;
struct MenuBarRingGroup;

// One figure of the tray icon: the whole percent of a tool, an account or a window, with a bar
// under it in the reading's danger colour.
struct TrayReading {
    QString name;      // "Claude · Work": who it is, for the tool tip
    QString figure;    // "42": the percent text without its "%", used or left as the label shows
    double fill = 0.0; // 0...1: how much of the bar is filled
    QColor color;      // the bar's colour
    // The tool and account (or the home overview) a click on the figure opens; none for a
    // window of the rings style.
    std::optional<MenuBarSection> section;
    // How the reading ranks when the icon holds fewer than there are: the tool the status line
    // leads with first, then the higher level, then the higher use.
    bool leads = false;
    core::MenuBarDangerLevel level = core::MenuBarDangerLevel::Idle;
    double usedPercent = 0.0;

    bool operator==(const TrayReading&) const = default;
};

// What the tray icon shows: the readings stacked one per row, as many as the size holds, or the
// application's mark without any; or, for the glyph styles of the ultra-compact label, their
// image. Figures are drawn in the panel's text colour with a thin halo of the opposite colour,
// so that they stay legible on a panel whose colour the desktop does not tell. A value.
struct TrayIconContent {
    QList<TrayReading> readings;
    QColor foreground = Qt::black; // the panel's text colour
    std::optional<QImage> glyph;   // drawn centred and scaled to fit instead of the readings

    bool operator==(const TrayIconContent&) const = default;
};

// The readings of the tools and accounts of `segments` that have one, in their order: the first
// segment of each tool or account speaks for it, as in the label. The first reading of `lead`
// (the tool the status line names) leads. `name` names a segment.
QList<TrayReading> trayReadings(const QList<core::MenuBarSegment>& segments,
                                const MenuBarPalette& palette, bool showRemaining,
                                const std::optional<core::ToolID>& lead,
                                const std::function<QString(const core::MenuBarSegment&)>& name);
// One reading per active window of `groups` ("Claude 5-hour"), for the label's rings style; the
// first window of `lead`'s own group leads.
QList<TrayReading> trayReadings(const QList<MenuBarRingGroup>& groups,
                                const MenuBarPalette& palette, bool showRemaining,
                                const std::optional<core::ToolID>& lead);

// How many readings an icon `side` points high holds legibly: one per 10 points, 1 to 4.
int trayCapacity(double side);
// Where the `index`th of `rows` rows lies in an icon of `side` points: its figure above, its bar
// along the bottom.
QRectF trayRowRect(int index, int rows, double side);
// The section of the figure at `at` in an icon drawn in `icon`: its rows are the icon's sections
// (the tray tells where it put the icon, and where the pointer was). None outside the icon,
// over a figure without a section, or for a glyph.
std::optional<MenuBarSection> traySectionAt(const TrayIconContent& content, const QPointF& at,
                                            const QRectF& icon);
// The readings an icon of `side` points shows, in their order: all of them when they fit,
// otherwise as many as fit of the best ranked (see TrayReading). None for a glyph.
QList<TrayReading> trayShown(const TrayIconContent& content, double side);
// The names of the readings an icon of `side` points leaves out, in order.
QStringList trayLeftOut(const TrayIconContent& content, double side);
// The icon drawn `side` points square at `scale` device pixels per point.
QImage drawTrayIcon(const TrayIconContent& content, double side, double scale);

// Draws the tray icon afresh at whatever size the tray asks for, so that figures are never
// scaled down from a larger drawing. Main thread (fonts).
class TrayIconEngine : public QIconEngine {
public:
    explicit TrayIconEngine(TrayIconContent content);

    // The sizes offered to trays that take a list of images: the panel sizes of desktops.
    static const QList<int>& offeredSides();

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override;
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state,
                         qreal scale) override;
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override;
    QIconEngine* clone() const override;
    QString key() const override;

private:
    TrayIconContent m_content;
};

} // namespace quillmere::ui::menubar
