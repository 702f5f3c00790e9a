/*
 * Shows a switch per flyout card, with two segments that select which account profile the switches
 * edit. What is stored is the set of hidden cards, so a switch's state is inverted both on writing
 * and on reading. A toggle writes to the preferences, and their changed signal leads back to
 * refresh(), which sets the switches with signals blocked so that nothing is written again.
 */
#include "ui/settings/accounts/FlyoutCardVisibilityCard.h"

#include "accounts/AccountPreferences.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace quillmere::ui::settings {

using accounts::AccountCardProfile;
using accounts::FlyoutCard;

FlyoutCardVisibilityCard::FlyoutCardVisibilityCard(accounts::AccountPreferences& preferences,
                                                   QWidget* parent)
    : SettingsCard(QStringLiteral("Cards shown in flyout"), parent)
    , m_preferences(preferences)
{
    auto* intro = new QWidget(this);
    auto* introLayout = new QVBoxLayout(intro);
    introLayout->setContentsMargins(14, 12, 14, 12);
    introLayout->setSpacing(10);
    introLayout->addWidget(new SettingsLabel(
        QStringLiteral("Pick which cards appear in the flyout for each kind of account. Hide the "
                       "stats that aren't meaningful for a given account, like per-account token "
                       "usage on accounts you only use to monitor."),
        11, QFont::Normal, 0.6, intro));
    auto* segmentRow = new QHBoxLayout;
    segmentRow->setSpacing(0);
    // A button group is exclusive by default, so checking one segment unchecks the other.
    auto* group = new QButtonGroup(intro);
    // setProfile() relies on this order: index 0 is the primary segment, index 1 the other.
    const QList<std::pair<AccountCardProfile, QString>> profiles{
        {AccountCardProfile::Primary, QStringLiteral("Primary account")},
        {AccountCardProfile::Secondary, QStringLiteral("Other accounts")}};
    for (const auto& [profile, label] : profiles) {
        auto* segment = new QPushButton(label, intro);
        segment->setCheckable(true);
        segment->setChecked(profile == m_profile);
        group->addButton(segment);
        segmentRow->addWidget(segment);
        m_segments.append(segment);
        connect(segment, &QPushButton::clicked, this,
                [this, profile = profile] { setProfile(profile); });
    }
    segmentRow->addStretch(1);
    introLayout->addLayout(segmentRow);
    body()->addWidget(intro);
    body()->addWidget(new SettingsDivider(this));

    const QList<FlyoutCard> cards = accounts::allFlyoutCards();
    for (qsizetype position = 0; position < cards.size(); ++position) {
        const FlyoutCard card = cards[position];
        auto* toggle = new SettingsSwitch(this);
        toggle->setAccessibleName(title(card));
        // Reads m_profile when toggled, not when connected, so the same switch writes for
        // whichever segment is selected by then.
        connect(toggle, &SettingsSwitch::toggled, this,
                [this, card](bool on) { m_preferences.setCard(card, !on, m_profile); });
        m_switches.append(toggle);
        // The second argument is true for the last row only: with eight cards, at position 7.
        body()->addWidget(new SettingsRow(title(card), position + 1 == cards.size(), toggle, this));
    }
    connect(&m_preferences, &accounts::AccountPreferences::changed, this,
            &FlyoutCardVisibilityCard::refresh);
    refresh();
}

QString FlyoutCardVisibilityCard::title(FlyoutCard card)
{
    switch (card) {
    case FlyoutCard::FiveHourSession:
        return QStringLiteral("5-Hour Session");
    case FlyoutCard::WeeklyLimit:
        return QStringLiteral("Weekly Limit");
    case FlyoutCard::UsageRate:
        return QStringLiteral("Pace");
    case FlyoutCard::WeekVsUsual:
        return QStringLiteral("Week vs Usual");
    case FlyoutCard::Pace:
        return QStringLiteral("Forecast");
    case FlyoutCard::DailyUsage:
        return QStringLiteral("Daily Usage");
    case FlyoutCard::TokenUsage:
        return QStringLiteral("Token Usage");
    case FlyoutCard::TopSessions:
        return QStringLiteral("Top Sessions");
    }
    // There is no default label, so a compiler can warn about an enumerator without a title; a
    // value outside the list gives an empty string.
    return {};
}

// Sets m_profile before refresh() reads it. Checking the segment covers calls that don't come from
// a click, and doesn't emit clicked(), so it can't recurse.
void FlyoutCardVisibilityCard::setProfile(AccountCardProfile profile)
{
    m_profile = profile;
    m_segments.at(profile == AccountCardProfile::Primary ? 0 : 1)->setChecked(true);
    refresh();
}

// Pairs switches and cards by position, so allFlyoutCards() must keep the order it had in the
// constructor.
void FlyoutCardVisibilityCard::refresh()
{
    const QSet<FlyoutCard> hidden = m_preferences.hiddenCards(m_profile);
    const QList<FlyoutCard> cards = accounts::allFlyoutCards();
    for (qsizetype position = 0; position < cards.size(); ++position) {
        // Unblocked, each switch that changes when the other segment is chosen would write its
        // preference again.
        const QSignalBlocker quiet(m_switches[position]);
        m_switches[position]->setChecked(!hidden.contains(cards[position]));
    }
}

} // namespace quillmere::ui::settings
