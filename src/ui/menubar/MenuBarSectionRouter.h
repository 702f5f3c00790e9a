#pragma once

#include "core/ToolID.h"

#include <QList>
#include <QString>

#include <optional>

namespace quillmere::ui::menubar {

// Where one tool's segments lie in the label image, in points from its left edge.
struct MenuBarSection {
    core::ToolID toolID = core::ToolID::Claude;
    std::optional<QString> accountSelectionID; // none for the tool's primary account
    bool routesToHome = false;
    double start = 0.0;
    double end = 0.0;

    bool operator==(const MenuBarSection&) const = default;
};

// What the open popover shows, as a click on a section is compared with it.
struct MenuBarShown {
    bool isHomeSelected = false;
    core::ToolID selectedToolID = core::ToolID::Claude;
    std::optional<QString> selectedAccountID; // of selectedToolID; none: its primary account
};

// Maps a position in the label image to the tool (or home overview) drawn there. The label
// writes the sections of every several-segment image it draws; the tray and the island window
// ask it where a click should lead. A value; main thread.
class MenuBarSectionRouter {
public:
    const QList<MenuBarSection>& sections() const { return m_sections; }
    double imageWidth() const { return m_imageWidth; }
    void setSections(QList<MenuBarSection> sections, double imageWidth);
    void clear() { setSections({}, 0.0); }

    // The section containing `x` (the first one when edges touch), else the one whose centre
    // is nearest (the earlier on a tie); none while there are no sections.
    std::optional<MenuBarSection> sectionAt(double x) const;
    // The same for a click at `x` inside a view `viewWidth` wide that centres the image.
    std::optional<MenuBarSection> sectionAt(double x, double viewWidth) const;

    // Whether a click on `section` while the popover is open switches the popover to it
    // (true) or is an ordinary click on the icon: false when it already shows that section.
    static bool switchesWhileOpen(const MenuBarSection& section, const MenuBarShown& shown);

    // For the logs: "home" or the tool's raw value, then the account ("primary", "remote" for
    // another computer's account, else its id).
    static QString describe(const MenuBarSection& section);

private:
    QList<MenuBarSection> m_sections;
    double m_imageWidth = 0.0;
};

} // namespace quillmere::ui::menubar
