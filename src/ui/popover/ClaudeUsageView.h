#pragma once

#include "accounts/FlyoutCard.h"
#include "base/Instant.h"
#include "providers/claude/credentials/ClaudeTokenSync.h"
#include "providers/hermes/HermesUsage.h"
#include "ui/popover/ClaudeCards.h"
#include "ui/popover/PopoverCardStack.h"
#include "ui/popover/ProviderUsagePage.h"
#include "ui/popover/TokenDetail.h"
#include "widgets/publisher/AutomationInput.h"

#include <QSet>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace quillmere::base {
class Clock;
class Preferences;
} // namespace quillmere::base
namespace quillmere::accounts {
class AccountPreferences;
}
namespace quillmere::providers::claude {
class ClaudeTokenSyncService;
class ClaudeUsageDisplayable;
class OAuthLoginService;
class UsageWindow;
} // namespace quillmere::providers::claude

namespace quillmere::ui {

// What the popover shows for one Claude account, primary or extra: the connect card while the
// account needs setup here, otherwise the data-origin header, the sign-in card, the card stack
// with its status block, the connection banner and the refresh footer. Holds no state of its
// own: it redraws from the account and the stored settings whenever either changes.
// Main thread; the account, the clock and both preference stores must outlive the view.
class ClaudeUsageView : public popover::ProviderUsagePage {
    Q_OBJECT

public:
    // How long before the end of a sign-in the sign-in-ends card shows: three days.
    static constexpr double kSignInWarningWindow = 259200.0;

    struct Warning {
        QString title;
        QString text;

        bool operator==(const Warning&) const = default;
    };

    ClaudeUsageView(providers::claude::ClaudeUsageDisplayable& account, base::Clock& clock,
                    base::Preferences& preferences,
                    accounts::AccountPreferences& accountPreferences, QWidget* parent = nullptr);

    // While the popover's card editor is open the sign-in card and the banner are dropped.
    void setEditingCards(bool editing);
    // Where the card stack is shown: its card menu and the popover's edit mode, which the view
    // then follows. Without one the cards cannot be edited.
    void setCardStackPlace(popover::CardStackPlace place);
    // The setting that shows the token details, two-way: the popover hands in the primary
    // account's, which every account then shares. Without one the account's stored choice
    // holds and no card offers to change it.
    void setTokenDetailsSwitch(std::optional<core::CardSwitch> cardSwitch);
    // What the sign-in card's report link does (places the agent report on the clipboard);
    // without one the card shows no report link.
    void setAgentReportAction(std::function<void()> copyAgentReport);
    // The browser sign-in whose address the connect card offers while it waits; the primary
    // account's view starts with the shared one. `service` must outlive the view.
    void setSignInService(providers::claude::OAuthLoginService& service);
    // Where the other computers' token records come from; the shared service unless replaced.
    // `service` must outlive the view.
    void setTokenSync(providers::claude::ClaudeTokenSyncService& service);

    // The cards hidden for the account's profile (primary or secondary).
    QSet<accounts::FlyoutCard> hiddenCards() const;
    bool showsPace() const;
    // The window's precise percent, or nullopt while decimals are off.
    std::optional<double> precisePercent(const providers::claude::UsageWindow& window) const;
    // Claude Code is signed out and the reconnect helper is on.
    bool showsClaudeCodeReconnect() const;
    ClaudeCardSettings cardSettings() const;
    // The cards the stack is given, in their standard order.
    QList<core::PopoverCard> cards();

    // The account's token data counted for the token scope in force, with the other
    // computers' records it was checked against.
    struct ScopedTokens {
        providers::claude::ParseResult data;
        QList<providers::claude::ClaudeTokenSync::RemoteDevice> remotes;
        providers::claude::ClaudeTokenSync::Scope scope;
    };

    // The stored token scope, checked against the other computers' records.
    providers::claude::ClaudeTokenSync::Scope tokenScope() const;
    // None without token data.
    std::optional<ScopedTokens> scopedTokenData() const;
    // The account's automation figures, from the scoped token data; none without token data.
    std::optional<automation::AutomationInput> automationInput() const;
    void selectTokenScope(const providers::claude::ClaudeTokenSync::Scope& scope);

    QString signInButtonTitle() const;
    QString reconnectExplanation() const;
    std::optional<Warning> sharedLoginWarning() const;
    std::optional<Warning> signInEndingWarning() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuild() override;
    bool preference(const QString& key, bool fallback) const;
    providers::claude::ClaudeTokenSyncService& tokenSync() const;
    QString relativeText(base::Instant instant) const;
    QWidget* connectCard();
    QWidget* signInAddress(QWidget* parent);
    QWidget* dataOriginHeader();
    QWidget* signInCard();
    QWidget* connectionBanner();
    QWidget* limitsSection();
    QWidget* statusView();
    std::optional<automation::AutomationInput>
    automationInputOf(const std::optional<ScopedTokens>& scoped) const;
    QWidget* cardWidget(const ClaudeCard& card, const ClaudeCardSettings& settings,
                        const std::optional<ScopedTokens>& scoped, QWidget* parent);
    QWidget* limitResetContent(QWidget* parent);
    QWidget* tokenContent(const ClaudeCardSettings& settings,
                          const std::optional<ScopedTokens>& scoped, QWidget* parent);
    // The content of the usage-against-usual cards ("weeklyBreakdown", "automation",
    // "usageRate", "weekVsUsual"); nullptr for other ids. `merged` gives the usual card the
    // pace tab in place of the Pace card.
    QWidget* forecastCardContent(const QString& cardID, bool merged, QWidget* parent);
    QWidget* dailyUsageContent(QWidget* parent);
    QWidget* hermesContent(QWidget* parent);
    QWidget* topSessionsContent(const ClaudeCardSettings& settings,
                                const std::optional<ScopedTokens>& scoped, QWidget* parent);
    QWidget* footer();

    providers::claude::ClaudeUsageDisplayable& m_account; // outlives the view (owned by the app)
    bool m_editingCards = false;
    popover::CardStackPlace m_cardPlace;
    std::optional<core::CardSwitch> m_tokenDetailsSwitch;
    providers::claude::OAuthLoginService* m_signIn = nullptr;         // process-wide or the test's
    providers::claude::ClaudeTokenSyncService* m_tokenSync = nullptr; // null: the shared one
    std::function<void()> m_copyAgentReport;
    // What the last token card showed, so a rebuilt one fades in only when its figures moved.
    std::optional<popover::TokenContentSignature> m_tokenSignature;
    // What the last Hermes Agent card showed, so a rebuilt one counts from it.
    std::optional<providers::hermes::HermesUsage::Totals> m_hermesShown;
};

} // namespace quillmere::ui
