#include "ui/menubar/HomeOverviewView.h"

#include "app/AppViewModel.h"
#include "base/Clock.h"
#include "core/ToolProvider.h"
#include "ui/kit/CardPanel.h"
#include "ui/kit/CardStyle.h"
#include "ui/popover/PopoverMenu.h"
#include "ui/popover/ProviderContextMenu.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace quillmere::ui::menubar {

HomeOverviewView::HomeOverviewView(app::AppViewModel& model, base::Preferences& preferences,
                                   bool inPinnedWindow, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("overview"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    const QPointer<app::AppViewModel> weakModel(&model);
    for (const core::ToolID tool : model.menuBarVisibleTools()) {
        const core::ToolProvider* provider = model.provider(tool);
        auto* card = new kit::CardPanel(QString(), this);
        card->setObjectName(QStringLiteral("overview.") + core::toRaw(tool));
        auto* row = new QHBoxLayout();
        auto* name = new QLabel(core::displayName(tool), card);
        name->setFont(kit::captionFont(QFont::Medium));
        row->addWidget(name);
        row->addStretch(1);
        auto* reading =
            new QLabel(provider ? provider->menuBarText() : QStringLiteral("\u2014"), card);
        reading->setFont(kit::captionFont(QFont::DemiBold));
        QPalette pal = reading->palette();
        pal.setColor(QPalette::WindowText, core::accentColor(tool));
        reading->setPalette(pal);
        row->addWidget(reading);
        card->contentLayout()->addLayout(row);
        popover::attachSecondaryClickMenu(card, [weakModel, tool, inPinnedWindow, &preferences] {
            return popover::providerContextMenu(
                tool, popover::ProviderMenuAccount::given(std::nullopt),
                popover::ProviderMenuPlace{weakModel.data(), inPinnedWindow}, preferences,
                base::Clock::system().now());
        });
        column->addWidget(card);
    }
}

} // namespace quillmere::ui::menubar
