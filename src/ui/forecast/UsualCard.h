#pragma once

#include "accounts/AccountTagColor.h"
#include "base/Instant.h"
#include "core/UsageHistory.h"
#include "forecast/UsageVsUsual.h"
#include "ui/kit/CardPanel.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

namespace quillmere::base {
class Preferences;
}

namespace quillmere::ui::forecast {

// The card that sets current usage against what is usual for the user, with up to three tabs:
// Pace, Week and 5-hour window. The chosen tab is stored under "QM.usualCard.tab", one key for
// every usual card of every tool; a card that lacks the stored tab shows its fallback without
// rewriting the setting. Main thread; `preferences` must outlive the card.
class UsualCard : public kit::CardPanel {
    Q_OBJECT

public:
    enum class Tab { Pace, Week, FiveHour };

    // The data of the Pace tab.
    struct Pace {
        core::UsageHistory history;
        std::optional<QString> windowLabel;
    };

    static inline const QString kTabKey = QStringLiteral("QM.usualCard.tab");

    static QString toRaw(Tab tab);
    // std::nullopt for any text that is no tab's raw value.
    static std::optional<Tab> tabFromRaw(QStringView raw);
    // Pace with pace data, Week with a week comparison or past weeks, 5-hour with a session.
    static QList<Tab> availableTabs(const quillmere::forecast::UsageVsUsual& usual, bool hasPace);
    // The stored tab when available; else Week when available; else the last available tab;
    // Week when none is.
    static Tab selectedTab(const QList<Tab>& available, const std::optional<QString>& storedRaw);
    static QString title(Tab selected, const quillmere::forecast::UsageVsUsual& usual);
    static QString tabToolTip(Tab tab, const quillmere::forecast::UsageVsUsual& usual);

    UsualCard(quillmere::forecast::UsageVsUsual usual, std::optional<Pace> pace,
              const QColor& accentColor, std::optional<QString> titlePrefix,
              base::Preferences& preferences, base::Instant now, QWidget* parent = nullptr);

    QList<Tab> availableTabs() const;
    Tab selectedTab() const;
    // Stores the tab's raw value unless it is already the selected tab.
    void select(Tab tab);
    // The selected tab's colour: the tag colour of the account the enclosing view shows
    // (kit::providerAccent) when it has one, else the accent.
    QColor tabColor() const;

protected:
    bool event(QEvent* event) override;

private:
    void rebuild();
    QWidget* headerRow(QWidget* parent);
    QWidget* tabControl(QWidget* parent);

    const quillmere::forecast::UsageVsUsual m_usual;
    const std::optional<Pace> m_pace;
    const QColor m_accentColor;
    const std::optional<QString> m_titlePrefix;
    base::Preferences& m_preferences; // outlives the card (the caller's guarantee)
    const base::Instant m_now;
    std::optional<accounts::AccountTagColor> m_drawnAccent; // the accent of the last build
    QWidget* m_body = nullptr;
};

} // namespace quillmere::ui::forecast
