/*
 * Scales text by keeping each affected widget's unscaled font in a dynamic property and
 * multiplying from that copy. The event filter carries this to widgets added later: a ChildAdded
 * event spreads the filter, and a Polish event applies the scale in force. A changed multiplier
 * walks the existing tree again, starting at the root.
 */
#include "ui/popover/UniformContentScale.h"

#include "ui/popover/PopoverLayouts.h"

#include <QEvent>
#include <QFont>
#include <QVariant>
#include <QWidget>

#include <cmath>

namespace quillmere::ui::popover {
namespace {

// The font a widget had before any scaling.
constexpr char kBaseFont[] = "qmUnscaledFont";

QFont scaledFont(QFont font, double scale)
{
    // A font sized in pixels reports a point size of -1, so the unit the font was set with is the
    // one scaled.
    if (font.pointSizeF() > 0) {
        font.setPointSizeF(font.pointSizeF() * scale);
    } else if (font.pixelSize() > 0) {
        // 11 px at 1.28 gives 14.08, set as 14. The floor of 1 is there because Qt rejects a pixel
        // size of 0.
        font.setPixelSize(std::max(1, static_cast<int>(std::lround(font.pixelSize() * scale))));
    }
    return font;
}

} // namespace

UniformContentScale::UniformContentScale(QWidget& root)
    : QObject(&root)
    , m_root(&root)
{
    watch(&root);
}

void UniformContentScale::setMultiplier(double multiplier)
{
    const double clamped = clampedContentScale(multiplier);
    const double scale = isUnitScale(clamped) ? 1.0 : clamped;
    if (scale == m_scale || !m_root) {
        return;
    }
    // Stored before the walk, since apply() reads it.
    m_scale = scale;
    apply(m_root);
    for (QWidget* widget : m_root->findChildren<QWidget*>()) {
        apply(widget);
    }
}

int UniformContentScale::scaled(int size) const
{
    return static_cast<int>(std::lround(size * m_scale));
}

void UniformContentScale::watch(QWidget* widget)
{
    // Installing the same filter again only moves it to the front, so overlapping calls do not
    // make it run twice.
    widget->installEventFilter(this);
    for (QWidget* child : widget->findChildren<QWidget*>()) {
        child->installEventFilter(this);
    }
}

bool UniformContentScale::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::ChildAdded) {
        auto* added = static_cast<QChildEvent*>(event)->child();
        // The child may still be under construction here, so it only gets the filter; its font is
        // read at Polish.
        if (added->isWidgetType()) {
            watch(static_cast<QWidget*>(added));
        }
    } else if (event->type() == QEvent::Polish && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        apply(widget);
        // Children built before this widget was polished get their own Polish later; those
        // built before the filter was installed are caught here.
        for (QWidget* child : widget->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (!child->property(kBaseFont).isValid() && child->testAttribute(Qt::WA_SetFont)) {
                apply(child);
            }
        }
    }
    return QObject::eventFilter(watched, event);
}

double UniformContentScale::baseSize(const QWidget* widget) const
{
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        const QVariant base = w->property(kBaseFont);
        if (base.isValid()) {
            return base.value<QFont>().pointSizeF();
        }
        if (w == m_root) {
            break;
        }
    }
    return widget->font().pointSizeF();
}

void UniformContentScale::apply(QWidget* widget)
{
    const bool isRoot = widget == m_root;
    if (!isRoot && !widget->testAttribute(Qt::WA_SetFont)) {
        return; // it inherits the scaled font of its parent
    }
    QVariant stored = widget->property(kBaseFont);
    if (!stored.isValid()) {
        QFont base = widget->font();
        QWidget* parent = isRoot ? nullptr : widget->parentWidget();
        // A font copied from an already scaled parent (font(), then one attribute changed)
        // carries the parent's scaled size: take the parent's unscaled size instead.
        if (parent && m_scale != 1.0 && base.pointSizeF() > 0 &&
            std::fabs(base.pointSizeF() - parent->font().pointSizeF()) < 0.01) {
            // With a parent of 10 pt shown at 15 (scale 1.5), a child that copied 15 is stored as
            // 10. Stored as 15 it would be shown at 22.5.
            base.setPointSizeF(baseSize(parent));
        }
        stored = QVariant::fromValue(base);
        widget->setProperty(kBaseFont, stored);
    }
    const QFont font = scaledFont(stored.value<QFont>(), m_scale);
    if (widget->font() != font) {
        widget->setFont(font);
    }
}

} // namespace quillmere::ui::popover
