/*
 * Builds a grid of pill buttons, one per account of a tool, and replaces the whole grid whenever
 * one of the connected signals reports a change. Those signals go through scheduleRedraw, which
 * folds a burst of them into one redraw; redraw lists the pills and has makePill turn each into a
 * button, with its selection, dot colour and text worked out by static functions. Those functions
 * take the model, and the time where they need it, as arguments, so the pills of one draw are
 * measured at the same instant. A click goes the other way: choose writes the selection to the
 * model, whose change signal queues the next redraw.
 */
#include "ui/popover/AccountSwitcherRow.h"

#include "accounts/AccountDiscoveryService.h"
#include "accounts/AccountPreferences.h"
#include "accounts/AccountTagColor.h"
#include "base/Clock.h"
#include "base/Preferences.h"
#include "core/ToolProvider.h"
#include "model/AppViewModel.h"
#include "providers/claude/ClaudeMenuBarSlots.h"
#include "providers/claude/ClaudeReadings.h"
#include "providers/claude/ClaudeUsageViewModel.h"
#include "providers/claude/credentials/ClaudeActiveAccountResolver.h"
#include "providers/codex/CodexRateLimits.h"
#include "providers/codex/CodexUsageViewModel.h"
#include "providers/cursor/CursorUsageSummary.h"
#include "providers/cursor/CursorUsageViewModel.h"
#include "providers/secondary/SecondaryAccountViewModel.h"
#include "providers/secondary/SecondaryCodexAccountVM.h"
#include "sync/OtherMacAccountsService.h"
#include "system/Symbols.h"
#include "ui/kit/CardStyle.h"
#include "ui/kit/ElidedLabel.h"
#include "ui/kit/SelectionPillModifier.h"
#include "ui/kit/StatusDot.h"
#include "ui/kit/TextLabel.h"

#include <QCursor>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayoutItem>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace quillmere::ui::popover {
namespace {

using accounts::AccountKind;
using core::ToolID;

// The stored selection of the combined pill. It shares one string space with account ids, so it
// must not equal one of them, or isSelected would mark two pills.
const QString kAllClaude = QStringLiteral("__qm_all_claude__");
// Lets isSelected recognise a stored choice as an account of another computer even when that
// account is no longer listed.
const QString kRemotePrefix = QStringLiteral("remote:");
// A pill's object name is this prefix plus its id. redraw relies on that to find the same
// account's pill again after the old button is gone.
const QString kPillPrefix = QStringLiteral("pill.");

// There is no default case, so compilers that warn about unhandled enumerators can point out a
// kind added later; until it gets its own case it would count as Cursor.
ToolID toolOf(AccountKind kind)
{
    switch (kind) {
    case AccountKind::Claude:
        return ToolID::Claude;
    case AccountKind::Codex:
        return ToolID::Codex;
    case AccountKind::Cursor:
        break;
    }
    return ToolID::Cursor;
}

// The extra account's view model with `id`; nullptr when it has none (yet).
template <typename ViewModel>
const ViewModel* extraWithID(const QList<ViewModel*>& viewModels, const QString& id)
{
    // A linear search. The result is borrowed from the model's list, so use it within the call and
    // don't keep it across changes to the accounts.
    const auto found =
        std::find_if(viewModels.cbegin(), viewModels.cend(),
                     [&id](const ViewModel* viewModel) { return viewModel->id() == id; });
    return found == viewModels.cend() ? nullptr : *found;
}

template <typename ViewModel>
bool hasViewModel(const QList<ViewModel*>& viewModels, const QString& id)
{
    return extraWithID(viewModels, id) != nullptr;
}

// Idle gray, normal green, caution orange, alert red.
QColor dangerColor(int level)
{
    // Callers cast a MenuBarDangerLevel to int, so the order of that enum decides the colours. 0
    // gives gray, and 3 or anything higher gives red.
    if (level < 1) {
        return QColor(0x8e, 0x8e, 0x93);
    }
    if (level == 1) {
        return QColor(0x34, 0xc7, 0x59);
    }
    return level == 2 ? QColor(0xff, 0x95, 0x00) : QColor(0xff, 0x3b, 0x30);
}

QWidget* dot(const QColor& color, QWidget* parent)
{
    auto* dot = new kit::StatusDot(color, 6, 6, parent);
    dot->setObjectName(QStringLiteral("statusDot"));
    return dot;
}

// One of a pill's symbols, in the pill's own colour; clicks go through it to the pill.
QWidget* pillSymbol(const QString& name, int side, const QColor& color, const QString& objectName,
                    QWidget* parent)
{
    auto* symbol = new system::SymbolView(name, side, system::SymbolTint::Primary, parent);
    symbol->setColor(color);
    symbol->setObjectName(objectName);
    symbol->setAttribute(Qt::WA_TransparentForMouseEvents);
    return symbol;
}

using core::MenuBarDangerLevel;
using providers::claude::ClaudeMenuBarSlot;
using providers::claude::UsageLimits;

const providers::secondary::SecondaryClaudeAccountVM* extraClaude(const app::AppViewModel& model,
                                                                  const QString& id)
{
    return extraWithID(model.secondaryClaudeVMs(), id);
}

const providers::codex::CodexUsageViewModel* primaryCodex(const app::AppViewModel& model)
{
    return model.codexVM();
}

const providers::secondary::SecondaryCodexAccountVM* extraCodex(const app::AppViewModel& model,
                                                                const QString& id)
{
    return extraWithID(model.secondaryCodexVMs(), id);
}

// The primary Claude account's left menu-bar slot; nullopt without one.
std::optional<ClaudeMenuBarSlot> leftClaudeSlot(const app::AppViewModel& model)
{
    // The extra accounts' pills follow this slot too, so one menu-bar setting decides the window
    // for the whole row. The result is also nullopt when the raw value doesn't map to a slot.
    const providers::claude::ClaudeUsageViewModel* claude = model.claudeVM();
    return claude ? providers::claude::claudeMenuBarSlotFromRaw(claude->menuBarLeftRaw())
                  : std::nullopt;
}

const UsageLimits* limitsOf(const std::optional<UsageLimits>& limits)
{
    // The pointer reaches into the caller's optional and nothing is copied, so it is valid only
    // while that optional lives and keeps its value.
    return limits ? &*limits : nullptr;
}

} // namespace

AccountSwitcherRow::AccountSwitcherRow(app::AppViewModel& model, AccountKind kind,
                                       base::Clock& clock, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_kind(kind)
    , m_clock(clock)
    , m_frame(new QHBoxLayout(this))
{
    setObjectName(QStringLiteral("accountSwitcher"));
    m_frame->setContentsMargins(0, 0, 0, 0);
    // One loop can serve the three signals because they have the same signature, and so one
    // pointer type.
    for (const auto signal :
         {&app::AppViewModel::readingsChanged, &app::AppViewModel::selectedAccountIDChanged,
          &app::AppViewModel::secondaryAccountsChanged}) {
        connect(&m_model, signal, this, &AccountSwitcherRow::scheduleRedraw);
    }
    connect(&m_model.accountPreferences(), &accounts::AccountPreferences::changed, this,
            &AccountSwitcherRow::scheduleRedraw);
    // The resolver is a shared object, not owned by the row. Passing `this` as the receiver ends
    // the connection when the row is destroyed.
    connect(&providers::claude::ClaudeActiveAccountResolver::shared(),
            &providers::claude::ClaudeActiveAccountResolver::inUseAccountIDChanged, this,
            &AccountSwitcherRow::scheduleRedraw);
    // Drawn directly rather than queued, so the row has its pills, or is hidden, as soon as it is
    // constructed.
    redraw();
}

// Also keeps a click from destroying its own button: choosing a pill changes the model, and the
// redraw that deletes the pills waits until the click has been handled.
void AccountSwitcherRow::scheduleRedraw()
{
    if (m_redrawQueued) {
        return;
    }
    m_redrawQueued = true;
    // With `this` as the context, the queued call is dropped if the row is destroyed first.
    QTimer::singleShot(0, this, [this] {
        // Cleared before drawing, so a change signalled during redraw queues another one instead
        // of being lost.
        m_redrawQueued = false;
        redraw();
    });
}

void AccountSwitcherRow::redraw()
{
    // Every pill is built again, so a tool tip open over one would close with its old button.
    QString tippedPill;
    // QToolTip tells the text it shows but not the widget it belongs to, so the pill is found by
    // comparing texts. Its name is kept because the button itself is about to be deleted.
    if (QToolTip::isVisible()) {
        for (const QPushButton* old : findChildren<QPushButton*>()) {
            if (old->objectName().startsWith(kPillPrefix) && old->toolTip() == QToolTip::text()) {
                tippedPill = old->objectName();
                break;
            }
        }
    }
    // Deleted now rather than later, so that the focus and the tool tip leave them before the
    // tip is shown again; redraw never runs inside a pill's own event.
    while (QLayoutItem* item = m_frame->takeAt(0)) {
        // takeAt hands over the layout item, and deleting that item leaves its widget alive, so
        // both are deleted. The widget is the frame around the grid, and the old pills go with it
        // as its children.
        delete item->widget();
        delete item;
    }
    const QList<Pill> list = pills(m_model, m_kind);
    // With a single pill there is nothing to choose. The row gives up its height as well as its
    // visibility, and a remembered tool tip is not shown again.
    if (list.size() < 2) {
        m_hiddenForFewPills = true;
        hide();
        setFixedHeight(0);
        return;
    }
    // Undoes the hiding only if it was done here, so a row hidden by its owner is not forced
    // visible by a change of readings. setFixedHeight(0) had set both the minimum and the maximum,
    // so both must be released.
    if (m_hiddenForFewPills) {
        m_hiddenForFewPills = false;
        setMinimumHeight(0);
        setMaximumHeight(QWIDGETSIZE_MAX);
        show();
    }
    auto* glass = new QFrame(this);
    glass->setObjectName(QStringLiteral("accountGrid"));
    // The selector names this frame, so its background and rounded corners don't spread to the
    // pills inside it. The theme is read at each draw.
    glass->setStyleSheet(
        QStringLiteral("QFrame#accountGrid { border-radius: 10px; background: %1; }")
            .arg(kit::isDark(palette()) ? QStringLiteral("rgba(255,255,255,20)")
                                        : QStringLiteral("rgba(0,0,0,12)")));
    m_frame->addWidget(glass);
    auto* grid = new QGridLayout(glass);
    grid->setContentsMargins(2, 2, 2, 2);
    grid->setHorizontalSpacing(2);
    grid->setVerticalSpacing(2);
    // At least two pills are left at this point, so the column count is positive and can divide
    // the index below.
    const int columns = columnCount(static_cast<int>(list.size()));
    // Tells makePill whether pills of this computer stand in the same row; without them the
    // computer badge would set nothing apart.
    const bool hasLocal = !pillAccounts(m_model, m_kind).isEmpty();
    const base::Instant now = m_clock.now();
    for (int i = 0; i < list.size(); ++i) {
        // Fills row by row: with three columns, index 4 goes to row 1, column 1. addWidget also
        // moves the pill from the row to the frame, which is what lets the next redraw delete it
        // with the frame.
        grid->addWidget(makePill(list.at(i), hasLocal, now), i / columns, i % columns);
    }
    for (int c = 0; c < columns; ++c) {
        // Equal stretch gives each column the same share of spare width, and the small minimum
        // lets the columns shrink when the window is narrow.
        grid->setColumnStretch(c, 1);
        grid->setColumnMinimumWidth(c, 10);
    }
    if (!tippedPill.isEmpty()) {
        // The account may have lost its pill in this change, and then the tip stays closed.
        // Otherwise it opens with the new pill's text, which may have changed too.
        if (QPushButton* pill = glass->findChild<QPushButton*>(tippedPill)) {
            QToolTip::showText(QCursor::pos(), pill->toolTip(), pill);
        }
    }
}

// Filters the discovered accounts and keeps their order. The rule for Cursor differs from that for
// Claude and Codex: a Cursor primary account keeps its pill whatever other computers report.
QList<accounts::AppAccount> AccountSwitcherRow::pillAccounts(const app::AppViewModel& model,
                                                             AccountKind kind)
{
    const QList<accounts::AppAccount>& discovered = model.accountDiscovery().accounts(kind);
    QList<accounts::AppAccount> kept;
    if (kind == AccountKind::Cursor) {
        // An added account has a pill while it has a view model of its own.
        std::copy_if(discovered.cbegin(), discovered.cend(), std::back_inserter(kept),
                     [&model](const accounts::AppAccount& account) {
                         return account.isPrimary ||
                                hasViewModel(model.secondaryCursorVMs(), account.id);
                     });
        return kept;
    }
    // Once other computers report accounts for this tool, the primary account loses its pill
    // unless it has an extra view model under its id. With a primary account, one extra account
    // with a view model and one remote account, only the extra one is returned here.
    const bool coveredElsewhere = model.hasOtherMacAccounts(toolOf(kind));
    for (const accounts::AppAccount& account : discovered) {
        const bool hasModel = kind == AccountKind::Claude
                                  ? hasViewModel(model.secondaryClaudeVMs(), account.id)
                                  : hasViewModel(model.secondaryCodexVMs(), account.id);
        if ((account.isPrimary && !coveredElsewhere) || hasModel) {
            kept.append(account);
        }
    }
    return kept;
}

// Sets the rule makePill depends on: an Account pill has `account` filled, a Remote pill has
// `remote` filled, and the Aggregate pill has neither. makePill dereferences them by kind without
// checking.
QList<AccountSwitcherRow::Pill> AccountSwitcherRow::pills(const app::AppViewModel& model,
                                                          AccountKind kind)
{
    QList<Pill> list;
    // The combined pill needs both the preference and at least two Claude accounts. It counts
    // towards the two pills redraw asks for.
    if (kind == AccountKind::Claude && model.accountPreferences().showAggregateClaude() &&
        model.claudeAccountCount() >= 2) {
        Pill all;
        all.kind = Pill::Kind::Aggregate;
        all.id = kAllClaude;
        list.append(all);
    }
    for (const accounts::AppAccount& account : pillAccounts(model, kind)) {
        // The kind is left at its default, Account.
        Pill pill;
        pill.id = account.id;
        pill.account = account;
        list.append(pill);
    }
    for (const sync::OtherMacAccounts::Account& account : model.otherMacAccounts(toolOf(kind))) {
        Pill pill;
        pill.kind = Pill::Kind::Remote;
        pill.id = account.id;
        pill.remote = account;
        list.append(pill);
    }
    return list;
}

int AccountSwitcherRow::columnCount(int count)
{
    // Up to four pills stay on one row. The lower bound of 1 keeps the result usable as a divisor
    // when count is 0.
    if (count < 5) {
        return std::max(1, count);
    }
    // Takes as few rows as hold four pills each, then spreads the pills over them, rounding up.
    // Five pills need 2 rows and get 3 columns (3 + 2) rather than 4 + 1; nine need 3 rows and get
    // 3 columns. The result does not exceed four columns.
    const int rows = static_cast<int>(std::ceil(count * 0.25));
    return (count + rows - 1) / rows;
}

// The counterpart of choose: the two must agree on what is stored for each kind of pill, above all
// that the primary account is stored as no entry.
bool AccountSwitcherRow::isSelected(const app::AppViewModel& model, AccountKind kind,
                                    const Pill& pill)
{
    const ToolID tool = toolOf(kind);
    const auto entry = model.selectedAccountID().constFind(tool);
    const bool hasEntry = entry != model.selectedAccountID().cend();
    switch (pill.kind) {
    case Pill::Kind::Aggregate:
        return hasEntry && *entry == kAllClaude;
    case Pill::Kind::Remote: {
        if (hasEntry) {
            return *entry == pill.id;
        }
        // Nothing has been chosen, but the model may still be showing a remote account by itself;
        // that account's pill is then marked. The flag in the pair must be set for this to count.
        const auto shown = model.shownOtherMacAccount(tool);
        return shown && shown->second && shown->first.id == pill.id;
    }
    case Pill::Kind::Account:
        break;
    }
    if (pill.account && pill.account->isPrimary) {
        // A remote choice whose account is gone falls back to the primary account.
        return !hasEntry ||
               (entry->startsWith(kRemotePrefix) && !model.otherMacs().account(*entry));
    }
    // An extra account needs an exact match, so without an entry it is not selected.
    return hasEntry && *entry == pill.id;
}

void AccountSwitcherRow::choose(app::AppViewModel& model, AccountKind kind, const Pill& pill)
{
    // The primary account is recorded by clearing the entry, not by its id. isSelected would not
    // recognise a stored primary id, and its pill would stay unmarked.
    const bool primary =
        pill.kind == Pill::Kind::Account && pill.account && pill.account->isPrimary;
    model.setSelectedAccountID(toolOf(kind), primary ? std::nullopt : std::optional(pill.id));
}

QString AccountSwitcherRow::percentText(const app::AppViewModel& model, double percent)
{
    const bool remaining =
        model.preferences().boolValue(QStringLiteral("QM.showRemainingPercentage")).value_or(false);
    // Used 42.4 gives "42%", or "58% left" from 57.6. Usage over the limit stays visible as used
    // (104 gives "104%") but is held at "0% left".
    const double value = remaining ? std::max(100.0 - percent, 0.0) : percent;
    const QString text = QString::number(std::lround(value)) + QLatin1Char('%');
    return remaining ? text + QStringLiteral(" left") : text;
}

bool AccountSwitcherRow::usesWeeklyWindow(std::optional<ClaudeMenuBarSlot> slot,
                                          const UsageLimits* limits)
{
    using Slot = ClaudeMenuBarSlot;
    // A slot that shows the session beside another figure counts as a session slot. A slot in
    // neither list leads to the session window.
    static const QList<Slot> kSessionSlots{
        Slot::SessionPercent,
        Slot::SessionTime,
        Slot::SessionPercentWithRate,
        Slot::SessionPercentAndTime,
        Slot::SessionPercentAndResetTime,
        Slot::SessionAndWeekly,
        Slot::SessionAndFable,
    };
    static const QList<Slot> kWeeklySlots{
        Slot::WeeklyPercent,
        Slot::DesignPercent,
        Slot::WeeklyPercentWithRate,
        Slot::WeeklyPercentAndTime,
        Slot::WeeklyPercentAndResetTime,
        Slot::WeeklyAndFable,
    };
    // When the limits say that session and weekly match, the weekly window stands in for the
    // session one, but just for a session slot or no slot. A weekly slot gives true below even
    // without limits.
    if (limits && limits->sessionMatchesWeekly() && (!slot || kSessionSlots.contains(*slot))) {
        return true;
    }
    return slot && kWeeklySlots.contains(*slot);
}

MenuBarDangerLevel AccountSwitcherRow::weeklyRule(const UsageLimits* limits,
                                                  MenuBarDangerLevel base, base::Instant now)
{
    const std::optional<providers::claude::UsageWindow> window =
        limits ? limits->weeklyWindow() : std::nullopt;
    if (!window) {
        return base;
    }
    const double used = providers::claude::ClaudeReadings::utilisation(window, now);
    // Tested before the reset time, so a full window raises the alert even when no reset time is
    // known.
    if (used >= 100.0) {
        return MenuBarDangerLevel::Alert;
    }
    const std::optional<base::Instant>& reset = window->parsedResetsAtDate();
    // Without a reset time still ahead there is no pace to compare with, so the level is normal.
    // The negated comparison treats a reset exactly at `now` as past.
    if (!reset || !(*reset - now > 0.0)) {
        return MenuBarDangerLevel::Normal;
    }
    // Always a seven-day window here.
    constexpr double kWeek = 604800.0;
    // The share of the week already gone. With two days (172800 s) left it is 432000 / 604800,
    // about 71.4: usage of 75 gives caution, 60 gives normal. The clamp covers a reset more than a
    // week away, which counts as 0 elapsed.
    const double elapsed = std::clamp((kWeek - (*reset - now)) / kWeek * 100.0, 0.0, 100.0);
    // Prefers the precise figure and falls back to the one used for the alert. Being exactly on
    // pace stays normal, as the comparison is strict.
    const double figure = window->precisePercent(now).value_or(used);
    return figure > elapsed ? MenuBarDangerLevel::Caution : MenuBarDangerLevel::Normal;
}

MenuBarDangerLevel
AccountSwitcherRow::codexRule(const std::optional<providers::codex::CodexRateLimits>& limits,
                              MenuBarDangerLevel overall, MenuBarDangerLevel weekly,
                              base::Instant now)
{
    if (!limits) {
        return overall;
    }
    // The limit arrives as text. If it doesn't parse or isn't above zero, or if something has been
    // used, the comparison of the two windows below decides.
    if (limits->spendLimit) {
        bool parsed = false;
        const double cap = limits->spendLimit->limitText.toDouble(&parsed);
        if (parsed && cap > 0.0 && limits->peakUsedPercent(now) == 0.0) {
            return overall;
        }
    }
    const double week = limits->secondary.currentUsedPercent(now);
    const double session = limits->primary.currentUsedPercent(now);
    // Week 60 and session 40 give the weekly level; a tie, such as 40 and 40, keeps the overall
    // one.
    return week > session ? weekly : overall;
}

bool AccountSwitcherRow::isInUseByClaudeCode(const accounts::AppAccount& account,
                                             const std::optional<QString>& inUseAccountID)
{
    // The primary account is left out on purpose of the badge's rule: even if its id is the one in
    // use, this returns false. An unknown id in use also gives false.
    return account.kind == AccountKind::Claude && !account.isPrimary && inUseAccountID &&
           *inUseAccountID == account.id;
}

// Chooses the source of the number by kind and by primary or extra account, then leaves rounding
// and the used-or-left choice to percentText. The window choice must match that of statusLevel, or
// a pill's dot and number would describe different windows.
QString AccountSwitcherRow::readingText(const app::AppViewModel& model,
                                        const accounts::AppAccount& account, base::Instant now)
{
    const QString none = QStringLiteral("\u2014");
    switch (account.kind) {
    case AccountKind::Claude: {
        const std::optional<ClaudeMenuBarSlot> slot = leftClaudeSlot(model);
        if (account.isPrimary) {
            const providers::claude::ClaudeUsageViewModel* claude = model.claudeVM();
            const UsageLimits* limits = claude ? limitsOf(claude->usageLimits()) : nullptr;
            // Missing limits become a missing window, which still goes through utilisation, so the
            // primary Claude account gets a percentage here rather than the dash.
            const std::optional<providers::claude::UsageWindow> window =
                !limits                          ? std::nullopt
                : usesWeeklyWindow(slot, limits) ? limits->weeklyWindow()
                                                 : limits->sessionWindow();
            return percentText(model, providers::claude::ClaudeReadings::utilisation(window, now));
        }
        const providers::secondary::SecondaryClaudeAccountVM* extra =
            extraClaude(model, account.id);
        if (!extra) {
            return none;
        }
        // The window is picked from this account's own limits but the primary account's slot. The
        // percentages come ready from the view model, so `now` plays no part.
        return percentText(model, usesWeeklyWindow(slot, limitsOf(extra->usageLimits()))
                                      ? extra->weeklyUsedPercent()
                                      : extra->sessionUsedPercent());
    }
    case AccountKind::Codex: {
        if (!account.isPrimary) {
            const providers::secondary::SecondaryCodexAccountVM* extra =
                extraCodex(model, account.id);
            return extra ? percentText(model, extra->currentWindowPercents()) : none;
        }
        const providers::codex::CodexUsageViewModel* codex = primaryCodex(model);
        return codex ? percentText(model, codex->rateLimits().peakUsedPercent(now)) : none;
    }
    case AccountKind::Cursor: {
        // An added account without a view model of its own reads the main one.
        const providers::cursor::CursorUsageViewModel* extra =
            account.isPrimary ? nullptr : extraWithID(model.secondaryCursorVMs(), account.id);
        const providers::cursor::CursorUsageViewModel* cursor = extra ? extra : model.cursorVM();
        if (!cursor || !cursor->hasUsableReading()) {
            return none;
        }
        const providers::cursor::CursorUsageSummary& summary = cursor->usageSummary();
        // A plan without a known limit has no percent to show.
        if (summary.planUsage.limit < 1 && !summary.planUsage.isPercentOnly.value_or(false)) {
            return none;
        }
        return percentText(model, summary.usedPercent());
    }
    }
    return none;
}

// Takes the same path by kind as readingText, but answers nullopt where there is no reading to
// judge; makePill turns that into the secondary colour.
std::optional<MenuBarDangerLevel>
AccountSwitcherRow::statusLevel(const app::AppViewModel& model, const accounts::AppAccount& account,
                                base::Instant now)
{
    switch (account.kind) {
    case AccountKind::Claude: {
        const std::optional<ClaudeMenuBarSlot> slot = leftClaudeSlot(model);
        if (account.isPrimary) {
            const providers::claude::ClaudeUsageViewModel* claude = model.claudeVM();
            const core::ToolProvider* provider = model.provider(ToolID::Claude);
            if (!claude && !provider) {
                return std::nullopt;
            }
            // The view model is preferred and the provider stands in for it; the check above
            // ensures one of them exists. Without the view model there is neither a slot nor
            // limits, so the provider's level is returned unchanged.
            const MenuBarDangerLevel base =
                claude ? claude->dangerLevel() : provider->dangerLevel();
            const UsageLimits* limits = claude ? limitsOf(claude->usageLimits()) : nullptr;
            return usesWeeklyWindow(slot, limits) ? weeklyRule(limits, base, now) : base;
        }
        const providers::secondary::SecondaryClaudeAccountVM* extra =
            extraClaude(model, account.id);
        // An account that has a view model but no usage yet gets no level, so its dot doesn't
        // suggest a normal reading.
        if (!extra || !extra->hasUsage()) {
            return std::nullopt;
        }
        const UsageLimits* limits = limitsOf(extra->usageLimits());
        return usesWeeklyWindow(slot, limits) ? weeklyRule(limits, extra->dangerLevel(), now)
                                              : extra->dangerLevel();
    }
    case AccountKind::Codex: {
        if (!account.isPrimary) {
            const providers::secondary::SecondaryCodexAccountVM* extra =
                extraCodex(model, account.id);
            if (!extra || !extra->isConnected()) {
                return std::nullopt;
            }
            return extra->dangerLevel();
        }
        const providers::codex::CodexUsageViewModel* codex = primaryCodex(model);
        if (!codex) {
            return std::nullopt;
        }
        return codexRule(codex->rateLimits(), codex->dangerLevel(), codex->weeklyDangerLevel(),
                         now);
    }
    case AccountKind::Cursor: {
        // An added account without its own view model gives null here and so no level, whereas
        // readingText falls back to the main one. pillAccounts gives such an account no pill, so
        // the row itself doesn't show the difference.
        const core::ToolProvider* cursor =
            account.isPrimary ? model.provider(ToolID::Cursor)
                              : extraWithID(model.secondaryCursorVMs(), account.id);
        if (!cursor || !cursor->hasUsableReading()) {
            return std::nullopt;
        }
        return cursor->menuBarDangerLevel();
    }
    }
    return std::nullopt;
}

// Lays out, from left to right, the dot, the sum symbol, the label, the reading and the badges,
// leaving out the parts a pill lacks. The switch collects the values first, so the layout code
// below serves the three kinds alike.
QWidget* AccountSwitcherRow::makePill(const Pill& pill, bool hasLocalPills, base::Instant now)
{
    const bool selected = isSelected(m_model, m_kind, pill);
    const bool dark = kit::isDark(palette());
    auto* button = new QPushButton(this);
    // Must remain prefix plus id, since redraw looks the pill up by this name.
    button->setObjectName(kPillPrefix + pill.id);
    kit::SelectionPillModifier::apply(*button, selected);
    button->setMinimumHeight(24);
    auto* row = new QHBoxLayout(button);
    row->setContentsMargins(4, 6, 4, 6);
    row->setSpacing(5);
    // Together with the stretch at the end, this centres the content in a pill wider than it
    // needs.
    row->addStretch(1);
    const QPalette& pal = palette();
    const QColor foreground = selected ? pal.color(QPalette::WindowText) : kit::secondaryText(pal);
    QString label;
    QString reading;
    QString tip;
    std::optional<QColor> dotColor;
    std::optional<accounts::AccountTagColor> tag;
    bool inUse = false;
    switch (pill.kind) {
    case Pill::Kind::Aggregate:
        label = QStringLiteral("ALL");
        tip = QStringLiteral("Combined token usage across all Claude accounts");
        break;
    case Pill::Kind::Account: {
        const accounts::AppAccount& account = *pill.account;
        label = m_model.accountPreferences().shortLabel(account);
        tag = m_model.accountPreferences().tagColor(account.id);
        const std::optional<MenuBarDangerLevel> level = statusLevel(m_model, account, now);
        // A local account has a dot even without a reading; only the combined pill leaves dotColor
        // empty and gets none.
        dotColor = level ? dangerColor(static_cast<int>(*level)) : kit::secondaryText(pal);
        reading = readingText(m_model, account, now);
        // The pill never says " left"; the number still follows that setting.
        if (const qsizetype percent = reading.indexOf(QLatin1Char('%')); percent >= 0) {
            // "58% left" becomes "58%". The dash contains no percent sign and passes unchanged.
            reading.truncate(percent + 1);
        }
        inUse = isInUseByClaudeCode(
            account, providers::claude::ClaudeActiveAccountResolver::shared().inUseAccountID());
        // cleanPath drops a trailing slash, which would otherwise make fileName empty:
        // "/home/me/.claude-work/" gives "~/.claude-work". The tip names just the last folder, not
        // the whole path.
        tip = m_kind == AccountKind::Cursor
                  ? account.signInDetail()
                  : QStringLiteral("~/") + QFileInfo(QDir::cleanPath(account.configDir)).fileName();
        if (inUse) {
            tip += QStringLiteral(" \u00B7 Claude Code on this computer is signed in to this "
                                  "account");
        }
        break;
    }
    case Pill::Kind::Remote: {
        const sync::OtherMacAccounts::Account& account = *pill.remote;
        const sync::OtherMacAccounts::Pill shared = m_model.otherMacPill(account, now);
        label = m_model.otherMacAccountLabel(account);
        tag = m_model.accountPreferences().tagColor(account.id);
        dotColor = shared.isInactive ? kit::secondaryText(pal) : dangerColor(shared.dangerLevel);
        reading = shared.text;
        // A percentage is formatted again from the raw number so that it follows this computer's
        // used-or-left setting like the local pills. Text without a percent sign is kept as it
        // came.
        if (reading.contains(QLatin1Char('%'))) {
            reading = percentText(m_model, shared.usedPercent);
            reading.remove(QStringLiteral(" left"));
        }
        tip = m_model.otherMacAccountTitle(account) + QStringLiteral(". From ") + account.macName +
              QStringLiteral(", ") + sync::OtherMacAccounts::ageText(now - account.measuredAt) +
              QStringLiteral(". Read only.");
        // An inactive remote account is dimmed, but not while it is selected, so the current
        // choice stays fully readable. The button takes ownership of the effect.
        if (!selected && shared.isInactive) {
            auto* fade = new QGraphicsOpacityEffect(button);
            fade->setOpacity(0.7);
            button->setGraphicsEffect(fade);
        }
        break;
    }
    }
    if (dotColor) {
        row->addWidget(dot(*dotColor, button));
    }
    if (pill.kind == Pill::Kind::Aggregate) {
        // This font is just for measuring: its ascent sets the symbol's side, so the symbol is as
        // tall as 9-point text.
        QFont symbolFont;
        symbolFont.setPointSizeF(9);
        row->addWidget(pillSymbol(QStringLiteral("sum"), QFontMetrics(symbolFont).ascent(),
                                  foreground, QStringLiteral("sumSymbol"), button));
    }
    // The label and the reading set their digits in cells, so "CL1" and "CL2" or two readings
    // take the same room in their columns.
    QLabel* name =
        kit::tabularTextLabel(label, kit::captionFont(QFont::Medium), foreground, button);
    name->setObjectName(QStringLiteral("pillLabel"));
    // A tag replaces the pill's foreground on the label alone; the reading keeps the selected or
    // secondary colour.
    if (tag) {
        name->setStyleSheet(
            QStringLiteral("color: %1; background: %2; border-radius: 3px; "
                           "padding: 0 3px;")
                .arg(accounts::textColor(*tag).name(), accounts::color(*tag, dark).name()));
    }
    row->addWidget(name);
    if (!reading.isEmpty()) {
        QLabel* value = kit::tabularTextLabel(reading, kit::captionFont(), foreground, button);
        value->setObjectName(QStringLiteral("pillReading"));
        row->addWidget(value);
    }
    const int badgeSide = QFontMetrics(kit::caption2Font()).ascent();
    if (inUse) {
        QWidget* badge = pillSymbol(QStringLiteral("terminal.fill"), badgeSide,
                                    kit::secondaryText(pal), QStringLiteral("inUseBadge"), button);
        badge->setAccessibleName(QStringLiteral("In use by Claude Code"));
        row->addWidget(badge);
    }
    if (pill.kind == Pill::Kind::Remote && hasLocalPills) {
        // Badges keep the secondary tone on a selected pill too.
        QWidget* badge =
            pillSymbol(QStringLiteral("desktopcomputer"), badgeSide, kit::secondaryText(pal),
                       QStringLiteral("desktopBadge"), button);
        badge->setAccessibleName(QStringLiteral("From another computer"));
        row->addWidget(badge);
    }
    row->addStretch(1);
    // Without this the labels could take the mouse in place of the button beneath them. The call
    // has to come after the labels are created, because it covers those that exist now.
    for (QLabel* child : button->findChildren<QLabel*>()) {
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    button->setToolTip(tip);
    // The click handler holds a guarded pointer, which becomes null if the model is destroyed, and
    // its own copy of the pill, because the list redraw built is gone by the time of a click.
    const QPointer<app::AppViewModel> model(&m_model);
    const AccountKind kind = m_kind;
    connect(button, &QPushButton::clicked, this, [model, kind, pill] {
        if (model) {
            choose(*model, kind, pill);
        }
    });
    return button;
}

} // namespace quillmere::ui::popover
