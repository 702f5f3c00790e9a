#pragma once

#include "base/Instant.h"
#include "core/ProviderConnectionState.h"
#include "core/ToolID.h"
#include "ui/popover/PopoverCardStack.h"

#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class QVBoxLayout;

namespace quillmere::base {
class Preferences;
}
namespace quillmere::core {
class ProviderUsageViewModel;
struct ProviderMeter;
} // namespace quillmere::core

namespace quillmere::ui {

// The card of one generic tool: its stack of meter and detail cards, an attention banner while
// the credentials need the user, a setup prompt when there is no reading, and the refresh
// footer. Redraws whenever the view model changes. Main thread; the view model must outlive it.
class ProviderUsageView : public QWidget {
    Q_OBJECT

public:
    explicit ProviderUsageView(core::ProviderUsageViewModel& model, QWidget* parent = nullptr);

    // A tag colour that replaces the tool's accent colour.
    void setAccentOverride(const std::optional<QColor>& accent);
    void setShowsForecast(bool on);
    // Shows the meter and detail cards in a card stack that follows the user's stored layout.
    // `preferences` must outlive the view.
    void setCardStack(base::Preferences& preferences, popover::CardStackPlace place);

    // The texts of the setup prompt and the banner.
    static QString stateTitle(core::ToolID tool, const core::ProviderConnectionState& state);
    static QString stateIcon(core::ToolID tool, const core::ProviderConnectionState& state);
    // nullopt when the prompt offers no button.
    static std::optional<QString> actionTitle(core::ToolID tool,
                                              const core::ProviderConnectionState& state);

    // Whether a sign-in or keyring task of this card runs: its button shows a spinner and takes
    // no press. The card sets it when its button starts a task; the task's runner clears it.
    bool isSigningIn() const { return m_isSigningIn; }
    // Ends the task: the button comes back.
    void finishSignIn();
    // What the last task says went wrong, in red under the button; nullopt hides it. A new task
    // clears it.
    const std::optional<QString>& signInError() const { return m_signInError; }
    void setSignInError(const std::optional<QString>& error);
    // A hint under the spinner while the task waits on the user elsewhere (their browser).
    void setSignInHint(const std::optional<QString>& hint);

Q_SIGNALS:
    // The user asked for the tool's own sign-in (its login service handles it); the card is
    // signing in from now until finishSignIn().
    void signInRequested(core::ToolID tool);

private:
    void rebuild();
    void clear();
    QColor accent() const;
    QWidget* setupPrompt();
    QWidget* attentionBanner();
    QWidget* emptyState();
    QWidget* detailsCard(QWidget* parent);
    // Needs the card stack's preferences.
    QWidget* dailyUsageCard(QWidget* parent);
    // The Week vs Usual card, with the rate history as its Pace tab when `withPace`; null when
    // there is nothing to compare. Needs the card stack's preferences.
    QWidget* usualCard(bool withPace, base::Instant now, QWidget* parent);
    QWidget* footer();
    QWidget* actionButton();
    QWidget* signInErrorLabel(QWidget* parent);
    void performAction();
    void addCards(base::Instant now);
    QWidget* meterCard(const core::ProviderMeter& meter, base::Instant now, QWidget* parent);
    // The Pace card: the rate history's chart, standing as a card of its own.
    QWidget* paceCard(base::Instant now, QWidget* parent);

    core::ProviderUsageViewModel& m_model; // outlives the view (owned by the application core)
    bool m_isSigningIn = false;
    std::optional<QString> m_signInError;
    std::optional<QString> m_signInHint;
    bool m_editingCards = false;
    QVBoxLayout* m_layout = nullptr;
    std::optional<QColor> m_accentOverride;
    bool m_showsForecast = true;
    base::Preferences* m_cardPreferences = nullptr; // set with the stack; outlives the view
    popover::CardStackPlace m_cardPlace;
};

} // namespace quillmere::ui
