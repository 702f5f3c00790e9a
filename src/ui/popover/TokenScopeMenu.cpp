#include "ui/popover/TokenScopeMenu.h"

#include "ui/kit/CardStyle.h"
#include "widgets/contract/NumberTexts.h"

#include <QActionGroup>
#include <QFontMetrics>
#include <QMenu>

namespace quillmere::ui {
namespace {

const QString kAll = QStringLiteral("All computers");
const QString kThis = QStringLiteral("This computer");
constexpr int kTitleWidth = 96;

} // namespace

TokenScopeMenu::TokenScopeMenu(QList<RemoteDevice> remotes, Scope scope,
                               std::function<void(Scope)> select, base::Instant now,
                               QWidget* parent)
    : QToolButton(parent)
{
    setObjectName(QStringLiteral("tokenScopeMenu"));
    setFont(kit::caption2Font(QFont::DemiBold));
    setAutoRaise(true);
    setPopupMode(QToolButton::InstantPopup);
    const QString title = providers::claude::ClaudeTokenSync::scopeTitle(scope, remotes);
    setText(QFontMetrics(font()).elidedText(title, Qt::ElideRight, kTitleWidth) +
            QStringLiteral(" ▾"));
    setToolTip(QStringLiteral("Claude Code usage on your computers, shared through the sync "
                              "folder. Each computer reports at most every 15 minutes; a session "
                              "run on two computers is counted once."));
    setAccessibleName(QStringLiteral("Token usage from: ") + title);

    auto* menu = new QMenu(this);
    menu->addSection(QStringLiteral("Show usage from"));
    auto* group = new QActionGroup(menu);
    const auto addRow = [&](const QString& text, const Scope& rowScope) {
        QAction* action = menu->addAction(text);
        action->setCheckable(true);
        action->setChecked(rowScope == scope);
        group->addAction(action);
        connect(action, &QAction::triggered, this, [select, rowScope] { select(rowScope); });
    };
    addRow(kAll, Scope::allMacs());
    addRow(kThis, Scope::thisMac());
    for (const RemoteDevice& remote : remotes) {
        addRow(remote.label + QStringLiteral(" · updated ") +
                   widgets::formatCompactDuration(now - remote.writtenAt) + QStringLiteral(" ago"),
               Scope::device(remote.machineID));
    }
    setMenu(menu);
}

} // namespace quillmere::ui
