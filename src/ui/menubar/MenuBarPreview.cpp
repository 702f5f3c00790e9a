/*
 * Shows a live preview of the tray label for the given segments. Changes to segments, mode, label
 * settings, palette or screen go through redraw(), which renders into m_label; sizeHint() and
 * paintEvent() only read that result.
 */
#include "ui/menubar/MenuBarPreview.h"

#include "base/Preferences.h"
#include "ui/menubar/MenuBarSettings.h"

#include <QEvent>
#include <QPainter>
#include <QPalette>

#include <cmath>

namespace quillmere::ui::menubar {

namespace {

// Room around the label, like the menu bar's own margin.
constexpr int kMargin = 4;

} // namespace

MenuBarPreview::MenuBarPreview(base::Preferences& preferences, bool wholeBar, QWidget* parent)
    : QWidget(parent)
    , m_preferences(preferences)
    , m_wholeBar(wholeBar)
{
    setAccessibleName(QStringLiteral("Tray preview"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(&m_preferences, &base::Preferences::changed, this, [this](const QString& key) {
        // Other preferences share this signal, so only the label's own keys cause a redraw.
        if (MenuBarSettings::keys().contains(key)) {
            redraw();
        }
    });
}

void MenuBarPreview::setSegments(const QList<core::MenuBarSegment>& segments)
{
    m_segments = segments;
    redraw();
}

void MenuBarPreview::setWholeBar(bool wholeBar)
{
    if (wholeBar != m_wholeBar) {
        m_wholeBar = wholeBar;
        redraw();
    }
}

QSize MenuBarPreview::sizeHint() const
{
    // Rounded up so a fractional width is not cut: 64.2 becomes 65, plus 8 for the margins.
    return {static_cast<int>(std::ceil(m_label.width)) + 2 * kMargin,
            static_cast<int>(std::ceil(m_label.height)) + 2 * kMargin};
}

void MenuBarPreview::redraw()
{
    // Judged by this widget's own window colour, with the middle of the 0 to 255 range as the
    // limit.
    const bool dark = palette().color(QPalette::Window).lightness() < 128;
    const MenuBarLabel label(MenuBarSettings::read(m_preferences), dark, devicePixelRatioF());
    m_label = label.previewContent(m_segments, m_wholeBar);
    // The size policy is fixed, so the layout must be told to read the new hint; update() alone
    // would repaint at the old size.
    updateGeometry();
    update();
}

void MenuBarPreview::paintEvent(QPaintEvent* /*event*/)
{
    if (m_label.image.isNull()) {
        return;
    }
    QPainter painter(this);
    painter.drawImage(QPointF((width() - m_label.width) / 2, (height() - m_label.height) / 2),
                      m_label.image);
}

void MenuBarPreview::changeEvent(QEvent* event)
{
    // A new colour scheme or screen changes the base colour or the pixel ratio.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ScreenChangeInternal) {
        redraw();
    }
    QWidget::changeEvent(event);
}

} // namespace quillmere::ui::menubar
