#pragma once

#include "providers/antigravity/AntigravityQuotaTypes.h"
#include "ui/kit/UsageCard.h"
#include "ui/popover/PopoverCardStack.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>

class QVBoxLayout;

namespace quillmere::base {
class Preferences;
}
namespace quillmere::providers::antigravity {
class AntigravityUsageViewModel;
}

namespace quillmere::ui {

// What the popover and the pinned window show for Antigravity: "not detected" without agy and
// data, "waiting for agy" with agy but no data yet, else the card stack of the quota groups and
// of the activity estimated from the transcripts; the refresh footer closes every state. Rebuilt
// whenever the view model changes. Main thread; the view model and `preferences` must outlive
// the view.
class AntigravityUsageView : public QWidget {
    Q_OBJECT

public:
    using Group = providers::antigravity::AntigravityQuotaTypes::Group;
    using Windows = providers::antigravity::AntigravityQuotaTypes::Windows;

    // Per-group card ids are these prefixes followed by the group id.
    static constexpr QLatin1StringView kWindowPrefix{"quotaType."};
    static constexpr QLatin1StringView kWeeklyPrefix{"quotaWeekly."};
    static constexpr QLatin1StringView kUsualPrefix{"quotaUsual."};
    static constexpr QLatin1StringView kDailyPrefix{"quotaDaily."};

    AntigravityUsageView(providers::antigravity::AntigravityUsageViewModel& model,
                         base::Preferences& preferences, popover::CardStackPlace place,
                         QWidget* parent = nullptr);

    // The ids of the cards the current state offers, in standard order; `hidden` are the ids
    // the stored layout hides.
    static QStringList cardIDs(const providers::antigravity::AntigravityUsageViewModel& model,
                               const QSet<QString>& hidden);
    // Two or more groups with windows, or one that shows a week card.
    static bool usesGroupCards(const QList<std::pair<Group, Windows>>& windows);
    static QList<std::pair<Group, Windows>> groupWindows(const QList<Group>& groups);
    // "0%", "<0.1%", "0.5%", "99%".
    static QString shareText(double percent);
    static kit::UsageCardContent
    modelQuotaContent(const providers::antigravity::AntigravityUsageViewModel& model);
    // The main window card of a group, with its tooltip.
    static std::pair<kit::UsageCardContent, QString>
    windowCardContent(const providers::antigravity::AntigravityUsageViewModel& model,
                      const Group& group, const Windows& windows, bool showForecast);
    static kit::UsageCardContent
    weeklyCardContent(const providers::antigravity::AntigravityUsageViewModel& model,
                      const Group& group, const Windows& windows, bool showForecast);

private:
    void rebuild();
    QWidget* emptyState(bool waiting);
    void addCards();
    QWidget* modelQuotaCard(QWidget* parent);
    QWidget* liveLimitsRow(QWidget* parent);
    QWidget* windowCard(const QString& groupID, bool weekly, QWidget* parent);
    QWidget* usualCard(const QString& groupID, QWidget* parent);
    QWidget* dailyCard(const QString& groupID, QWidget* parent);
    QWidget* footer();
    std::optional<std::pair<Group, Windows>> groupWindow(const QString& groupID) const;
    QSet<QString> hiddenCards() const;
    bool showForecast() const;

    providers::antigravity::AntigravityUsageViewModel& m_model; // outlives the view
    base::Preferences& m_preferences;                           // outlives the view
    popover::CardStackPlace m_place;
    QVBoxLayout* m_layout = nullptr;
};

} // namespace quillmere::ui
