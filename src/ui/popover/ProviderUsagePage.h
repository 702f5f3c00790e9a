#pragma once

#include <QStringList>
#include <QWidget>

class QEvent;
class QVBoxLayout;

namespace quillmere::accounts {
class AccountPreferences;
}
namespace quillmere::base {
class Clock;
class Preferences;
} // namespace quillmere::base

namespace quillmere::ui::popover {

class RefreshStatusFooter;
struct RefreshStatus;

// The frame a tool account's page in the popover shares with the others: a vertical stack of
// sections that is built afresh whenever one of the observed settings, the account preferences
// or the Hermes Agent month changes, and once a new palette (light, dark) has reached every
// child; the page ends with the refresh footer. Main thread; the clock and both preference
// stores must outlive the page.
class ProviderUsagePage : public QWidget {
    Q_OBJECT

protected:
    // A change of any preference in `observedKeys` redraws the page.
    ProviderUsagePage(base::Clock& clock, base::Preferences& preferences,
                      accounts::AccountPreferences& accountPreferences, QStringList observedKeys,
                      QWidget* parent);

    // Builds every section again from the account and the settings.
    virtual void rebuild() = 0;
    void changeEvent(QEvent* event) override;
    // Drops every section.
    void clear();
    // The refresh footer of `status`, on the page's clock.
    RefreshStatusFooter* refreshFooter(RefreshStatus status);

    base::Clock& m_clock;
    base::Preferences& m_preferences;
    accounts::AccountPreferences& m_accountPreferences;
    QVBoxLayout* m_layout;

private:
    const QStringList m_observedKeys;
};

} // namespace quillmere::ui::popover
