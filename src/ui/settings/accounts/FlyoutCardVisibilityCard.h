#pragma once

#include "accounts/FlyoutCard.h"
#include "ui/settings/SettingsControls.h"

#include <QList>
#include <QString>

class QAbstractButton;

namespace quillmere::accounts {
class AccountPreferences;
}

namespace quillmere::ui::settings {

// "Cards shown in flyout": which per-account popover cards show, chosen separately for a tool's
// primary account and for its other accounts. Every switch writes the account preferences at
// once and follows changes made elsewhere; the segment only chooses which profile the switches
// show. Main thread; the preferences outlive the card.
class FlyoutCardVisibilityCard : public SettingsCard {
    Q_OBJECT

public:
    explicit FlyoutCardVisibilityCard(accounts::AccountPreferences& preferences,
                                      QWidget* parent = nullptr);

    // The card's title for `card` ("Pace" for usageRate, "Forecast" for pace).
    static QString title(accounts::FlyoutCard card);

    accounts::AccountCardProfile profile() const { return m_profile; }
    void setProfile(accounts::AccountCardProfile profile);
    // The two segments, "Primary account" first.
    QList<QAbstractButton*> segments() const { return m_segments; }
    // One switch per card, in card order.
    QList<SettingsSwitch*> switches() const { return m_switches; }

private:
    void refresh();

    accounts::AccountPreferences& m_preferences;
    accounts::AccountCardProfile m_profile = accounts::AccountCardProfile::Primary;
    QList<QAbstractButton*> m_segments; // children
    QList<SettingsSwitch*> m_switches;  // children
};

} // namespace quillmere::ui::settings
