/*
 * Lays out the tabs in one pass from the struct's values: a rounded bar, the overview tab when
 * offered, then a button per tool with its label laid inside. Nothing here updates a strip once it
 * is built, so a changed selection or tool list takes another call of make. The handlers capture
 * copies of the callbacks, so the struct may be gone by the time a tab is clicked.
 */
#include "ui/popover/PopoverTabStrip.h"

#include "system/Symbols.h"
#include "ui/kit/CardStyle.h"
#include "ui/kit/ProviderTabLabel.h"
#include "ui/kit/SelectionPillModifier.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>

namespace quillmere::ui::popover {

QWidget* TabStrip::make(QWidget* parent) const
{
    auto* bar = new QFrame(parent);
    bar->setObjectName(QStringLiteral("tabBar"));
    // The window's look: the strip and its tabs carry style sheets, whose palettes are not it.
    const QPalette look = parent ? parent->palette() : bar->palette();
    const bool dark = kit::isDark(look);
    bar->setStyleSheet(
        QStringLiteral("QFrame#tabBar { border-radius: 10px; background: %1; }")
            .arg(dark ? QStringLiteral("rgba(255,255,255,20)") : QStringLiteral("rgba(0,0,0,12)")));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(2, 2, 2, 2);
    row->setSpacing(2);
    if (offersOverview) {
        auto* overview = new system::SymbolButton(
            QStringLiteral("square.grid.2x2"), overviewSymbol,
            overviewSelected ? system::SymbolTint::Primary : system::SymbolTint::Secondary, bar);
        overview->setObjectName(QStringLiteral("overviewTab"));
        overview->setToolTip(QStringLiteral("Overview of every provider at once"));
        overview->setFixedWidth(overviewWidth);
        overview->setMinimumHeight(28);
        kit::SelectionPillModifier::apply(*overview, overviewSelected);
        QObject::connect(overview, &QPushButton::clicked, bar, [action = chooseOverview] {
            if (action) {
                action();
            }
        });
        row->addWidget(overview);
    }
    for (const core::ToolID tool : tools) {
        // The overview wins: while it is selected no tool tab is marked, even if `selected` still
        // names a tool. An empty `selected` equals no tool either.
        const bool isSelected = !overviewSelected && selected == tool;
        auto* tab = new QPushButton(bar);
        tab->setObjectName(QStringLiteral("tab.") + core::toRaw(tool));
        tab->setMinimumHeight(28);
        kit::SelectionPillModifier::apply(*tab, isSelected);
        tab->setAccessibleName(core::displayName(tool));
        auto* inside = new QHBoxLayout(tab);
        inside->setContentsMargins(4, 6, 4, 6);
        // `tag` is tested first because calling an empty std::function throws.
        auto* label = new kit::ProviderTabLabel(
            tool, compact ? core::shortCode(tool) : core::displayName(tool), icons,
            tag ? tag(tool) : std::nullopt, tab);
        label->setSelected(isSelected);
        // The label covers part of the button; without this it would be the target of presses
        // meant for the tab.
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        // The chosen tab in the primary colour and semibold, the others in the secondary one.
        label->setFont(kit::subheadlineFont(isSelected ? QFont::DemiBold : QFont::Normal));
        QPalette labelLook = label->palette();
        labelLook.setColor(QPalette::WindowText, isSelected ? look.color(QPalette::WindowText)
                                                            : kit::secondaryText(look));
        label->setPalette(labelLook);
        inside->addWidget(label, 0, Qt::AlignCenter);
        QObject::connect(tab, &QPushButton::clicked, bar, [action = chooseTool, tool] {
            if (action) {
                action(tool);
            }
        });
        if (menu) {
            // The lambda asks for the items anew at each request, with the tool bound by value
            // because the loop variable is gone by then.
            attachSecondaryClickMenu(tab, [items = menu, tool] { return items(tool); });
        }
        // Equal stretch shares the width beside the fixed-width overview tab among the tool tabs.
        row->addWidget(tab, 1);
    }
    return bar;
}

} // namespace quillmere::ui::popover
