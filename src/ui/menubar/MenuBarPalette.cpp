/*
 * Turns a segment's state into colours for its dot and text. dangerColor() holds the order of
 * precedence, which dotColor() follows except for one usage-pool case; textColor() has a shorter
 * order of its own. All of them start with isQuiet(), so a quiet segment is grey even if it is
 * rate-limited.
 */
#include "ui/menubar/MenuBarPalette.h"

#include "core/MenuBarSegment.h"

namespace quillmere::ui::menubar {

namespace {

// Black at a given alpha; the levels differ only in opacity, rising from grey at 0.82 to red at
// 1.0.
QColor monochromeShade(double alpha)
{
    return QColor::fromRgbF(0, 0, 0, static_cast<float>(alpha));
}

const QColor kUsagePoolViolet = QColor::fromRgb(139, 92, 246);

} // namespace

// The desktop's own grey, green, orange and red would follow the widget style; these match the
// system colours the label was designed around.
QColor MenuBarPalette::base() const
{
    return m_dark ? QColor(Qt::white) : QColor(Qt::black);
}

QColor MenuBarPalette::gray() const
{
    return m_monochrome ? monochromeShade(0.82) : QColor::fromRgb(142, 142, 147);
}

QColor MenuBarPalette::green() const
{
    return m_monochrome ? monochromeShade(0.90)
                        : (m_dark ? QColor::fromRgb(48, 209, 88) : QColor::fromRgb(52, 199, 89));
}

QColor MenuBarPalette::orange() const
{
    return m_monochrome ? monochromeShade(0.96)
                        : (m_dark ? QColor::fromRgb(255, 159, 10) : QColor::fromRgb(255, 149, 0));
}

QColor MenuBarPalette::red() const
{
    return m_monochrome ? monochromeShade(1.0)
                        : (m_dark ? QColor::fromRgb(255, 69, 58) : QColor::fromRgb(255, 59, 48));
}

QColor MenuBarPalette::byLevel(core::MenuBarDangerLevel level) const
{
    switch (level) {
    case core::MenuBarDangerLevel::Idle:
        return gray();
    case core::MenuBarDangerLevel::Normal:
        return green();
    case core::MenuBarDangerLevel::Caution:
        return orange();
    case core::MenuBarDangerLevel::Alert:
        return red();
    }
    // Reached only by a value outside the enumerators.
    return gray();
}

bool MenuBarPalette::isPlaceholder(const core::MenuBarSegment& segment)
{
    return !segment.carriesReading();
}

bool MenuBarPalette::isQuiet(const core::MenuBarSegment& segment)
{
    return isPlaceholder(segment) && !segment.isResetCountdown && segment.activeAgentCount < 1;
}

QColor MenuBarPalette::dangerColor(const core::MenuBarSegment& segment) const
{
    if (isQuiet(segment)) {
        return gray();
    }
    if (segment.isRateLimited) {
        return orange();
    }
    // Running agents without a reading count as green, whatever danger level the segment holds.
    if (isPlaceholder(segment) && segment.activeAgentCount > 0) {
        return green();
    }
    return byLevel(segment.dangerLevel);
}

QColor MenuBarPalette::dotColor(const core::MenuBarSegment& segment) const
{
    // Rules out each case that dangerColor() settles before the level, so violet replaces only the
    // green of a normal usage pool. A new case there needs its counterpart here.
    if (!isQuiet(segment) && !segment.isRateLimited &&
        !(isPlaceholder(segment) && segment.activeAgentCount > 0) &&
        segment.dangerLevel == core::MenuBarDangerLevel::Normal && segment.isUsagePool) {
        return m_monochrome ? green() : kUsagePoolViolet;
    }
    return dangerColor(segment);
}

QColor MenuBarPalette::textColor(const core::MenuBarSegment& segment) const
{
    if (isQuiet(segment)) {
        return gray();
    }
    // Monochrome text stays in the base colour when rate-limited.
    if (segment.isRateLimited && !m_monochrome) {
        return orange();
    }
    return base();
}

} // namespace quillmere::ui::menubar
