/*
 * Keeps the spans of one label image, finds the span a click falls on, and tells from the
 * popover's state whether that click changes what is shown.
 */
#include "ui/menubar/MenuBarSectionRouter.h"

#include <cmath>
#include <utility>

namespace quillmere::ui::menubar {

void MenuBarSectionRouter::setSections(QList<MenuBarSection> sections, double imageWidth)
{
    m_sections = std::move(sections);
    m_imageWidth = imageWidth;
}

std::optional<MenuBarSection> MenuBarSectionRouter::sectionAt(double x) const
{
    // The negated comparison turns away a NaN width as well as zero.
    if (m_sections.isEmpty() || !(m_imageWidth > 0.0)) {
        return std::nullopt;
    }
    for (const MenuBarSection& section : m_sections) {
        if (section.start <= x && x <= section.end) {
            return section;
        }
    }
    // Reached when `x` lies in no span. With spans 0 to 20 and 30 to 40, x = 26 is 16 from the
    // first centre and 9 from the second, so the second wins.
    const MenuBarSection* nearest = nullptr;
    double nearestDistance = 0.0;
    for (const MenuBarSection& section : m_sections) {
        const double distance = std::fabs((section.start + section.end) / 2.0 - x);
        if (!nearest || distance < nearestDistance) {
            nearest = &section;
            nearestDistance = distance;
        }
    }
    return *nearest;
}

std::optional<MenuBarSection> MenuBarSectionRouter::sectionAt(double x, double viewWidth) const
{
    // The left margin is half the spare width: a view of 100, an image of 80 and a click at 30
    // give 20.
    return sectionAt(x - (viewWidth - m_imageWidth) / 2.0);
}

bool MenuBarSectionRouter::switchesWhileOpen(const MenuBarSection& section,
                                             const MenuBarShown& shown)
{
    if (section.routesToHome) {
        return !shown.isHomeSelected;
    }
    // Behind the overview a tool is still selected: a click on it must bring it forward.
    if (shown.isHomeSelected || shown.selectedToolID != section.toolID) {
        return true;
    }
    // Two empty ids compare equal, so primary matches primary.
    return shown.selectedAccountID != section.accountSelectionID;
}

QString MenuBarSectionRouter::describe(const MenuBarSection& section)
{
    const QString target =
        section.routesToHome ? QStringLiteral("home") : core::toRaw(section.toolID);
    QString account = QStringLiteral("primary");
    if (section.accountSelectionID) {
        account = section.accountSelectionID->startsWith(QLatin1String("remote:"))
                      ? QStringLiteral("remote")
                      : *section.accountSelectionID;
    }
    return target + QStringLiteral(" acct=") + account;
}

} // namespace quillmere::ui::menubar
