/*
 * Decides which widget fills a tool's tab. make settles the account question first (another
 * computer's account, the switcher row, the combined Claude view) and hands the rest to makeOwn,
 * which looks the tool up in a process-wide table of builders and falls back to makeGeneric. That
 * one picks between the snapshot view and a small reading card, the latter wrapped in a card stack
 * when preferences are given. The result is a new widget under the given parent at each call, so a
 * builder registered later shows only in content made after it.
 */
#include "ui/popover/PopoverToolContent.h"

#include "base/Clock.h"
#include "base/Preferences.h"
#include "core/ProviderUsageViewModel.h"
#include "core/ToolProvider.h"
#include "model/AppViewModel.h"
#include "ui/kit/CardPanel.h"
#include "ui/kit/CardStyle.h"
#include "ui/kit/TextLabel.h"
#include "ui/popover/AccountSwitcherRow.h"
#include "ui/popover/OtherMacAccountView.h"
#include "ui/popover/ProviderUsageView.h"
#include "ui/popover/SignInDispatcher.h"

#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace quillmere::ui::popover {
namespace {

QHash<core::ToolID, ToolContentBuilder>& builders()
{
    // Created on first use, so a builder can be registered from another file's static initialiser
    // without depending on initialisation order. There is no lock, which is why access stays on
    // one thread.
    static QHash<core::ToolID, ToolContentBuilder> table;
    return table;
}

// The reading of a tool that has no view of its own yet: its name, menu-bar text and state.
QWidget* readingCard(const ToolContentContext& context, QWidget* parent)
{
    const core::ToolID tool = context.tool;
    const QPointer<app::AppViewModel> model(context.model);
    auto* panel = new kit::CardPanel(core::displayName(tool), parent);
    const QPalette& pal = panel->palette();
    const core::ToolProvider* provider = model ? model->provider(tool) : nullptr;
    auto* row = new QHBoxLayout();
    const QColor accent = context.accent.value_or(core::accentColor(tool));
    QLabel* value = kit::textLabel(
        provider ? provider->menuBarText() : QStringLiteral("\u2014"),
        QFont(kit::captionFont(QFont::DemiBold).family(), 20, QFont::Bold), accent, panel);
    value->setObjectName(QStringLiteral("reading"));
    row->addWidget(value);
    row->addStretch(1);
    QString state;
    // The order counts: the null test shields the calls after it, and a missing reading hides the
    // other states. A provider without a usable reading that also needs reconnecting shows "No
    // usage data". With a usable reading and neither trouble the label stays empty.
    if (!provider || !provider->hasUsableReading()) {
        state = QStringLiteral("No usage data");
    } else if (provider->needsReconnect()) {
        state = QStringLiteral("Reconnect needed");
    } else if (const std::optional<QString> countdown = provider->blockedCountdownText()) {
        state = QStringLiteral("Blocked \u00B7 resets in ") + *countdown;
    }
    row->addWidget(kit::textLabel(state, kit::caption2Font(), kit::secondaryText(pal), panel));
    panel->contentLayout()->addLayout(row);
    return panel;
}

} // namespace

void PopoverToolContent::setBuilder(core::ToolID tool, ToolContentBuilder builder)
{
    if (builder) {
        builders().insert(tool, std::move(builder));
    } else {
        builders().remove(tool);
    }
}

QWidget* PopoverToolContent::make(const ToolContentContext& context, QWidget* parent)
{
    const core::ToolID tool = context.tool;
    app::AppViewModel* model = context.model;
    // Without a model there are no accounts to choose between, so the tool's own view is the
    // content.
    if (!model) {
        return makeOwn(context, parent);
    }
    base::Clock& clock = context.clock ? *context.clock : base::Clock::system();
    const bool hasSwitcher =
        tool == core::ToolID::Claude || tool == core::ToolID::Codex || tool == core::ToolID::Cursor;
    const auto shown = model->shownOtherMacAccount(tool);
    // Another computer's account standing in for a tool missing here is the whole content.
    if (tool != core::ToolID::Claude && tool != core::ToolID::Codex && shown) {
        return new OtherMacAccountView(*model, shown->first, true, clock, parent);
    }
    if (!hasSwitcher) {
        return makeOwn(context, parent);
    }
    auto* column = new QWidget(parent);
    column->setObjectName(QStringLiteral("accountContent"));
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    const accounts::AccountKind kind = tool == core::ToolID::Claude ? accounts::AccountKind::Claude
                                       : tool == core::ToolID::Codex
                                           ? accounts::AccountKind::Codex
                                           : accounts::AccountKind::Cursor;
    layout->addWidget(new AccountSwitcherRow(*model, kind, clock, column));
    // The combined Claude view comes before an other computer's account.
    const bool aggregate = tool == core::ToolID::Claude && model->showsAggregateClaude();
    if (shown && !aggregate) {
        layout->addWidget(
            new OtherMacAccountView(*model, shown->first, shown->second, clock, column));
    } else {
        // Reached with no other computer's account to show, or when the combined Claude view takes
        // precedence over one.
        layout->addWidget(makeOwn(context, column));
    }
    return column;
}

QWidget* PopoverToolContent::makeOwn(const ToolContentContext& context, QWidget* parent)
{
    const auto found = builders().constFind(context.tool);
    if (found != builders().cend()) {
        // The builder runs in place inside the table, so it must not register or remove builders
        // while it runs.
        return (*found)(context, parent);
    }
    return makeGeneric(context, parent);
}

QWidget* PopoverToolContent::makeGeneric(const ToolContentContext& context, QWidget* parent)
{
    if (core::ProviderUsageViewModel* generic =
            context.model ? context.model->simpleProviderViewModel(context.tool) : nullptr) {
        auto* view = new ProviderUsageView(*generic, parent);
        connectSignIn(*view, *generic);
        view->setAccentOverride(context.accent);
        // Without preferences the view keeps its default forecast setting and draws its cards as a
        // plain column, with no card stack.
        if (context.preferences) {
            // A setting that was never stored counts as on.
            view->setShowsForecast(
                context.preferences->boolValue(QStringLiteral("QM.showForecast")).value_or(true));
            view->setCardStack(*context.preferences, context.place);
        }
        return view;
    }
    if (!context.preferences) {
        return readingCard(context, parent);
    }
    core::PopoverCard usage;
    usage.id = QStringLiteral("usage");
    usage.title = QStringLiteral("Usage");
    usage.icon = QStringLiteral("gauge");
    // The stack holds this function and may run it after makeGeneric has returned, so the context
    // is captured by copy.
    usage.content = [context](QWidget* stack) { return readingCard(context, stack); };
    return new PopoverCardStack(context.tool, {usage}, *context.preferences, context.place, parent);
}

} // namespace quillmere::ui::popover
