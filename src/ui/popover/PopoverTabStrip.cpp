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
    const bool dark = kit::isDark(parent ? parent->palette() : bar->palette());
    bar->setStyleSheet(
        QStringLiteral("QFrame#tabBar { border-radius: 10px; background: %1; }")
            .arg(dark ? QStringLiteral("rgba(255,255,255,20)") : QStringLiteral("rgba(0,0,0,12)")));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(2, 2, 2, 2);
    row->setSpacing(2);
    if (offersOverview) {
        auto* overview = new system::SymbolButton(QStringLiteral("square.grid.2x2"), overviewSymbol,
                                                  system::SymbolTint::Primary, bar);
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
        const bool isSelected = !overviewSelected && selected == tool;
        auto* tab = new QPushButton(bar);
        tab->setObjectName(QStringLiteral("tab.") + core::toRaw(tool));
        tab->setMinimumHeight(28);
        kit::SelectionPillModifier::apply(*tab, isSelected);
        tab->setAccessibleName(core::displayName(tool));
        auto* inside = new QHBoxLayout(tab);
        inside->setContentsMargins(4, 6, 4, 6);
        auto* label = new kit::ProviderTabLabel(
            tool, compact ? core::shortCode(tool) : core::displayName(tool), icons,
            tag ? tag(tool) : std::nullopt, tab);
        label->setSelected(isSelected);
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        inside->addWidget(label, 0, Qt::AlignCenter);
        QObject::connect(tab, &QPushButton::clicked, bar, [action = chooseTool, tool] {
            if (action) {
                action(tool);
            }
        });
        if (menu) {
            attachSecondaryClickMenu(tab, [items = menu, tool] { return items(tool); });
        }
        row->addWidget(tab, 1);
    }
    return bar;
}

} // namespace quillmere::ui::popover
