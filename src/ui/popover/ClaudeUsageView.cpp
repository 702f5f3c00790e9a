/*
 * Draws the usage page of one Claude account by throwing its widgets away and building them again
 * from current state. Account changes, sign-in attempts, the observed preferences and the setters
 * all end in rebuild, which stacks the parts from top to bottom. The helpers in between read
 * preferences and account state afresh on each call, so a redraw has no cached card settings to
 * bring up to date. Token figures pass through the stored scope, which combines the account's own
 * data with that of other computers before the cards see it.
 */
#include "ui/popover/ClaudeUsageView.h"

#include "accounts/AccountPreferences.h"
#include "base/Calendar.h"
#include "base/Clock.h"
#include "base/Preferences.h"
#include "providers/claude/ClaudeUsageDisplayable.h"
#include "providers/claude/api/OAuthLoginService.h"
#include "providers/claude/credentials/ClaudeTokenSyncService.h"
#include "providers/claude/limits/UsageLimits.h"
#include "providers/hermes/HermesUsageStore.h"
#include "services/ModelVisibilityPreferences.h"
#include "system/Symbols.h"
#include "ui/kit/CardStyle.h"
#include "ui/kit/ProgressSpinner.h"
#include "ui/kit/TextLabel.h"
#include "ui/popover/ClaudeUsageViewParts.h"
#include "ui/popover/PopoverCardEditing.h"
#include "ui/popover/PopoverCardStack.h"
#include "ui/popover/RefreshStatusFooter.h"
#include "widgets/publisher/AutomationInput.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace quillmere::ui {

namespace claudeview {

// Returns the label it was given, so calls can be nested inside a layout call.
QLabel* wrapped(QLabel* label)
{
    label->setWordWrap(true);
    return label;
}

// The label's own text is taken as the Markdown source, so it must be set before this call.
QLabel* markdown(QLabel* label)
{
    kit::showMarkdown(*label, label->text());
    return wrapped(label);
}

QPushButton* button(const QString& text, const QString& name, QWidget* parent)
{
    auto* result = new QPushButton(text, parent);
    result->setObjectName(name);
    result->setFont(kit::captionFont(QFont::Medium));
    return result;
}

} // namespace claudeview

namespace {

using accounts::AccountCardProfile;
using providers::claude::ClaudeUsageDisplayable;
using providers::claude::UsageWindow;
// Every stored choice whose change redraws the view.
const QStringList kObservedKeys = {QStringLiteral("QM.claude.showSonnetWeekly"),
                                   QStringLiteral("QM.claude.showClaudeDesign"),
                                   QStringLiteral("QM.claude.showWeeklyPace"),
                                   claudeview::kTokenScope,
                                   QStringLiteral("QM.claude.showLimitResets"),
                                   claudeview::kShowForecast,
                                   claudeview::kPopoverDecimals,
                                   claudeview::kReconnectHelper,
                                   QStringLiteral("QM.pacing.targetCeiling"),
                                   QStringLiteral("QM.pacing.workHoursEnabled"),
                                   claudeview::kShowRemaining,
                                   QStringLiteral("QM.resetDisplayMode"),
                                   QStringLiteral("QM.models.excluded")};

using kit::textLabel;

} // namespace

ClaudeUsageView::ClaudeUsageView(ClaudeUsageDisplayable& account, base::Clock& clock,
                                 base::Preferences& preferences,
                                 accounts::AccountPreferences& accountPreferences, QWidget* parent)
    : ProviderUsagePage(clock, preferences, accountPreferences, kObservedKeys, parent)
    , m_account(account)
{
    // The view is passed along with the callback as the observer; the callback uses this and must
    // not run once the view is gone.
    m_account.observeDisplayChanges(this, [this] { rebuild(); });
    if (m_account.isPrimary()) {
        setSignInService(providers::claude::OAuthLoginService::shared());
    }
    // setSignInService has already drawn the page for a primary account; for any other account
    // this is the first drawing.
    rebuild();
}

void ClaudeUsageView::setSignInService(providers::claude::OAuthLoginService& service)
{
    // Drops every connection from the former service to this view. Without it, attempts on the old
    // service would still redraw the page, and setting the same service twice would redraw it
    // twice per signal.
    if (m_signIn) {
        disconnect(m_signIn, nullptr, this, nullptr);
    }
    m_signIn = &service;
    // The address exists only once the attempt has started, after the account says it waits.
    connect(m_signIn, &providers::claude::OAuthLoginService::attemptStarted, this,
            &ClaudeUsageView::rebuild);
    connect(m_signIn, &providers::claude::OAuthLoginService::attemptEnded, this,
            &ClaudeUsageView::rebuild);
    rebuild();
}

// Passing nullopt takes the switch away again.
void ClaudeUsageView::setTokenDetailsSwitch(std::optional<core::CardSwitch> cardSwitch)
{
    m_tokenDetailsSwitch = std::move(cardSwitch);
    rebuild();
}

void ClaudeUsageView::setTokenSync(providers::claude::ClaudeTokenSyncService& service)
{
    m_tokenSync = &service;
    rebuild();
}

// The fallback is looked up on each call and not stored, so a service given later through
// setTokenSync takes over from the next call on. The view owns neither of them.
providers::claude::ClaudeTokenSyncService& ClaudeUsageView::tokenSync() const
{
    return m_tokenSync ? *m_tokenSync : providers::claude::ClaudeTokenSyncService::shared();
}

void ClaudeUsageView::setCardStackPlace(popover::CardStackPlace place)
{
    // Cuts the link to the former editing object before the place is replaced, as its pointer is
    // lost afterwards.
    if (m_cardPlace.editing) {
        disconnect(m_cardPlace.editing, nullptr, this, nullptr);
    }
    m_cardPlace = std::move(place);
    if (const QPointer<popover::PopoverCardEditing> editing = m_cardPlace.editing) {
        // The lambda holds a guarded pointer, which turns null when the editing object is
        // destroyed, and then counts as not editing.
        connect(editing, &popover::PopoverCardEditing::editingChanged, this,
                [this, editing] { setEditingCards(editing && editing->isEditing()); });
        // Sets the field directly and not through setEditingCards, so that the new place costs one
        // redraw, the one below.
        m_editingCards = editing->isEditing();
    }
    rebuild();
}

void ClaudeUsageView::setEditingCards(bool editing)
{
    // A repeated signal with the same state must not tear down and rebuild the page.
    if (m_editingCards == editing) {
        return;
    }
    m_editingCards = editing;
    rebuild();
}

// The fallback applies only when the key has no stored value; a stored false stays false even
// where the fallback is true.
bool ClaudeUsageView::preference(const QString& key, bool fallback) const
{
    return m_preferences.boolValue(key).value_or(fallback);
}

// Hidden cards are kept per profile, not per account: all accounts that are not primary share the
// Secondary set.
QSet<accounts::FlyoutCard> ClaudeUsageView::hiddenCards() const
{
    return m_accountPreferences.hiddenCards(m_account.isPrimary() ? AccountCardProfile::Primary
                                                                  : AccountCardProfile::Secondary);
}

// Asks the same settings the cards are built from, so the page and its cards follow one rule for
// the pace.
bool ClaudeUsageView::showsPace() const
{
    return cardSettings().showsPace();
}

// Gives nullopt when the user turned decimals off. The fallback of true must match the one in
// cardSettings, or the page and its cards would disagree while the key is not stored.
std::optional<double> ClaudeUsageView::precisePercent(const UsageWindow& window) const
{
    if (!preference(claudeview::kPopoverDecimals, true)) {
        return std::nullopt;
    }
    return window.precisePercent(m_clock.now());
}

// Needs both the account's state and the user's consent to the helper. limitsSection also reads
// it, to leave out the status text while the reconnect helper applies.
bool ClaudeUsageView::showsClaudeCodeReconnect() const
{
    return m_account.claudeCodeNeedsReconnect() && preference(claudeview::kReconnectHelper, true);
}

// A snapshot taken by value at the time of the call. The fallbacks repeat the defaults of
// ClaudeCardSettings, so the two have to be changed together.
ClaudeCardSettings ClaudeUsageView::cardSettings() const
{
    ClaudeCardSettings settings;
    settings.showsDecimals = preference(claudeview::kPopoverDecimals, true);
    settings.showForecast = preference(claudeview::kShowForecast, true);
    settings.showRemaining = preference(claudeview::kShowRemaining, false);
    settings.hidden = hiddenCards();
    settings.excludedModels =
        services::ModelVisibilityPreferences(m_preferences).excludedModels(core::ToolID::Claude);
    settings.hermesClaudeTokens =
        providers::hermes::HermesUsageStore::shared().month().claude.tokens;
    return settings;
}

// Without a stored choice the scope is "all". The choice is checked against the computers known
// for this account's configuration directory, so the result can differ from the stored text.
providers::claude::ClaudeTokenSync::Scope ClaudeUsageView::tokenScope() const
{
    // The stored text stays as it is, so a computer that publishes again is picked up again.
    const auto stored = providers::claude::ClaudeTokenSync::Scope::fromStoredValue(
        m_preferences.string(claudeview::kTokenScope).value_or(QStringLiteral("all")));
    return stored.validated(tokenSync().remotes(m_account.configDir()));
}

// Only stores the choice. The redraw follows because the key is among the observed ones.
void ClaudeUsageView::selectTokenScope(const providers::claude::ClaudeTokenSync::Scope& scope)
{
    m_preferences.setString(claudeview::kTokenScope, scope.storedValue());
}

// The account's own data is the base: without it the result is nullopt, even when other computers
// have published tokens. The remotes and the scope are returned beside the combined data, so a
// caller can tell what the figures were counted from.
std::optional<ClaudeUsageView::ScopedTokens> ClaudeUsageView::scopedTokenData() const
{
    const std::optional<providers::claude::ParseResult>& local = m_account.tokenData();
    if (!local) {
        return std::nullopt;
    }
    ScopedTokens scoped;
    scoped.remotes = tokenSync().remotes(m_account.configDir());
    scoped.scope = tokenScope();
    scoped.data = providers::claude::ClaudeTokenSync::combinedTokenData(
        *local, scoped.remotes, scoped.scope, m_clock.now(), base::Calendar());
    return scoped;
}

// Uses the scoped tokens, so automation figures cover the same computers as the token figures on
// the page.
std::optional<automation::AutomationInput> ClaudeUsageView::automationInput() const
{
    return automationInputOf(scopedTokenData());
}

// The check runs each time the view is shown, not on each redraw, as rebuild can run many times
// while the page stays open.
void ClaudeUsageView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_account.recheckClaudeCodeAuth();
}

void ClaudeUsageView::rebuild()
{
    // A raised resetDisplayEpoch arrives through observeDisplayChanges like any other change,
    // so every redraw recomputes the reset texts.
    clear();
    // An account that still needs setup gets the connect card alone, without limits or footer. One
    // that mirrors a peer has data to show without its own setup and goes on to the full page.
    if (m_account.isSetupNeeded() && !m_account.isMirroringPeer()) {
        m_layout->addWidget(connectCard());
        return;
    }
    if (QWidget* header = dataOriginHeader()) {
        m_layout->addWidget(header);
    }
    // While the cards are being edited, the sign-in card and the connection banner stay away,
    // leaving the stack between the header and the footer. The makers return null when there is
    // nothing to show.
    if (!m_editingCards) {
        if (QWidget* card = signInCard()) {
            m_layout->addWidget(card);
        }
    }
    m_layout->addWidget(limitsSection());
    if (!m_editingCards) {
        if (QWidget* banner = connectionBanner()) {
            m_layout->addWidget(banner);
        }
    }
    m_layout->addWidget(footer());
}

QWidget* ClaudeUsageView::limitsSection()
{
    auto* section = new QWidget(this);
    section->setObjectName(QStringLiteral("limitsSection"));
    auto* layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    // The stack applies the user's stored order and visibility, and shows the editor.
    layout->addWidget(new popover::PopoverCardStack(core::ToolID::Claude, cards(), m_preferences,
                                                    m_cardPlace, section));
    // The status text goes below the stack, which can still hold cards that don't depend on
    // limits. It is left out when the reconnect helper already explains the lack of data.
    if (!m_account.usageLimits() && !showsClaudeCodeReconnect()) {
        QWidget* status = statusView();
        status->setParent(section);
        layout->addWidget(status);
    }
    return section;
}

// Fills the place of the limits with one of three states. Loading is tested first, so an account
// that is both loading and rate limited shows the spinner; after that comes the rate limit, and
// then the plain lack of data.
QWidget* ClaudeUsageView::statusView()
{
    auto* status = new QWidget(this);
    status->setObjectName(QStringLiteral("statusView"));
    auto* layout = new QVBoxLayout(status);
    layout->setContentsMargins(8, 24, 8, 24);
    layout->setSpacing(8);
    const QPalette& pal = palette();
    // Sets the name, alignment and place of a label in one step; the labels differ only in text,
    // font and colour.
    const auto centred = [&](QLabel* item, const QString& name) {
        item->setObjectName(name);
        item->setAlignment(Qt::AlignHCenter);
        layout->addWidget(item);
    };
    if (m_account.isLoading()) {
        layout->addWidget(new kit::ProgressSpinner(16, status), 0, Qt::AlignHCenter);
        centred(textLabel(QStringLiteral("Loading..."), kit::captionFont(), kit::secondaryText(pal),
                          status),
                QStringLiteral("statusTitle"));
        return status;
    }
    const bool limited = m_account.isRateLimited();
    auto* statusSymbol =
        new system::SymbolView(limited ? QStringLiteral("hourglass") : QStringLiteral("moon.zzz"),
                               22, system::SymbolTint::Primary, status);
    statusSymbol->setColor(kit::tertiaryText(pal));
    statusSymbol->setObjectName(QStringLiteral("statusSymbol"));
    layout->addWidget(statusSymbol, 0, Qt::AlignHCenter);
    centred(textLabel(limited ? QStringLiteral("API rate limited")
                              : QStringLiteral("No data available"),
                      kit::captionFont(QFont::Medium), pal.color(QPalette::WindowText), status),
            QStringLiteral("statusTitle"));
    centred(claudeview::wrapped(
                textLabel(limited ? QStringLiteral("Cached data unavailable. Data will "
                                                   "refresh automatically in a few minutes.")
                                  : QStringLiteral("Launch a Claude session to see usage "
                                                   "data here."),
                          kit::caption2Font(), kit::tertiaryText(pal), status)),
            QStringLiteral("statusText"));
    return status;
}

// Collects the account's refresh state into one value at redraw time. The rate-limit flag is the
// same one statusView reads, so both parts of a redraw agree on it.
QWidget* ClaudeUsageView::footer()
{
    popover::RefreshStatus status;
    status.lastUpdated = m_account.effectiveLastUpdated();
    status.nextRefreshAt = m_account.nextRefreshAt();
    status.lastActivityAt = m_account.lastActivityAt();
    status.isRateLimited = m_account.isRateLimited();
    status.needsReconnect = m_account.requiresReconnect();
    status.retryAt = m_account.rateLimitRetryAt();
    status.reconnectCommand = QStringLiteral("claude");
    return refreshFooter(std::move(status));
}

} // namespace quillmere::ui
