#pragma once

#include "accounts/FlyoutCard.h"
#include "base/Instant.h"
#include "core/PopoverCard.h"
#include "providers/hermes/HermesUsage.h"
#include "ui/popover/CodexBankedResetsCard.h"
#include "ui/popover/CodexCards.h"
#include "ui/popover/PopoverCardStack.h"
#include "ui/popover/ProviderUsagePage.h"

#include <QSet>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

class QPushButton;

namespace quillmere::base {
class Clock;
class Preferences;
} // namespace quillmere::base
namespace quillmere::accounts {
class AccountPreferences;
}

namespace quillmere::ui::popover {

class CodexViewAccount;

// What the popover shows for one Codex account: the connect prompt while the account needs
// setup, otherwise the session-expired banner (while a reconnect is required), the card stack
// or, with nothing for it, the connection status rows, and the refresh footer. Keeps the
// account's banked resets loaded while it is shown. Holds no state of its own beyond the
// banked-resets card's passing choices: it redraws from the account and the stored settings.
// Main thread; the account, the clock and both preference stores must outlive the view.
class CodexUsageView : public ProviderUsagePage {
    Q_OBJECT

public:
    CodexUsageView(CodexViewAccount& account, base::Clock& clock, base::Preferences& preferences,
                   accounts::AccountPreferences& accountPreferences, QWidget* parent = nullptr);
    // The same, owning the account.
    CodexUsageView(std::unique_ptr<CodexViewAccount> account, base::Clock& clock,
                   base::Preferences& preferences, accounts::AccountPreferences& accountPreferences,
                   QWidget* parent = nullptr);
    ~CodexUsageView() override;

    // Where the card stack is shown: its card menu and the popover's edit mode.
    void setCardStackPlace(CardStackPlace place);
    // The two-way switches the host hands in; without them the account's settings hold.
    void setBankedResetsSwitch(std::optional<core::CardSwitch> cardSwitch);
    void setTokenDetailsSwitch(std::optional<core::CardSwitch> cardSwitch);

    CodexCardSettings cardSettings() const;
    // The cards the stack is given, in their standard order.
    QList<core::PopoverCard> cards();
    // "true:3", "false:-1": whether banked resets are on, and the count the limits report.
    QString bankedResetLoadIdentity() const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void rebuild() override;
    void runBankedResetLoad();
    QWidget* connectPrompt();
    QWidget* sessionExpiredBanner();
    QWidget* statusRows();
    QWidget* footer();
    QPushButton* signInButton(const QString& name, QWidget* parent);
    QWidget* cardWidget(const CodexCard& card, const CodexCardSettings& settings, QWidget* parent);
    QWidget* bankedResetsContent(QWidget* parent);
    QWidget* usualContent(bool merged, QWidget* parent);
    QWidget* topSessionsContent(const CodexCardSettings& settings, QWidget* parent);

    std::unique_ptr<CodexViewAccount> m_ownedAccount;
    CodexViewAccount& m_account; // outlives the view, or is m_ownedAccount
    CardStackPlace m_cardPlace;
    std::optional<core::CardSwitch> m_bankedResetsSwitch;
    std::optional<core::CardSwitch> m_tokenDetailsSwitch;
    std::shared_ptr<CodexBankedResetsCard::ViewState> m_bankedState;
    std::optional<QString> m_loadedIdentity;
    // What the last Hermes Agent card showed, so a rebuilt one counts from it.
    std::optional<providers::hermes::HermesUsage::Totals> m_hermesShown;
};

} // namespace quillmere::ui::popover
