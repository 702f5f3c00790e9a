#pragma once

#include "accounts/FlyoutCard.h"
#include "base/Instant.h"
#include "core/PopoverCard.h"
#include "history/DailyUsageHistory.h"
#include "providers/claude/ParseResult.h"
#include "providers/hermes/HermesUsage.h"
#include "sync/OtherMacAccounts.h"
#include "ui/kit/UsageCard.h"
#include "widgets/contract/WidgetDashboard.h"

#include <QColor>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <optional>

namespace quillmere::app {
class AppViewModel;
}
namespace quillmere::base {
class Clock;
}
namespace quillmere::providers::claude {
struct UsageLimits;
}

namespace quillmere::ui::popover {

class PopoverCardStack;

// The full, read-only page of an account another computer measured: the tool's card stack
// filled from what that computer shared (its limit rows, its dashboard and card extras, its
// sparkline, Claude token records of the account) and the account's daily history. Redraws
// every 60 s so ages, staleness and countdowns move, when the accounts service turns on or off,
// when the service publishes its accounts again (a new reading of the account is shown, its
// daily history read again) and when a setting the page reads changes. `standsInForPrimary` chooses
// the primary profile's hidden cards. Main thread; the model and the clock outlive the view.
class OtherMacAccountView : public QWidget {
    Q_OBJECT

public:
    static constexpr int kTickMilliseconds = 60000;
    static constexpr double kStaleOpacity = 0.55;

    // What one drawing of the page reads.
    struct PageInputs {
        QList<sync::OtherMacAccounts::Limit> limits;
        std::optional<widgets::WidgetDashboard> dashboard;
        std::optional<QList<widgets::SparklinePoint>> sparkline;
        std::optional<providers::claude::ParseResult> tokenData;
        base::Instant now;
        bool isStale = false;
    };

    // How a limit card reads its row.
    struct LimitChoices {
        bool isStale = false;
        bool noSharedLimits = true; // the other computer sent no limit cards of its own
        bool showsDecimals = true;
        bool drawsForecast = true;
    };

    OtherMacAccountView(app::AppViewModel& model, sync::OtherMacAccounts::Account account,
                        bool standsInForPrimary, base::Clock& clock, QWidget* parent = nullptr);

    const sync::OtherMacAccounts::Account& account() const { return m_account; }
    bool standsInForPrimary() const { return m_standsInForPrimary; }
    PopoverCardStack* stack() const { return m_stack; }

    // The readings of the page at `now`: the dashboard and sparkline only while the service is
    // on, Claude token records only for a Claude account with an account key.
    PageInputs gatherInputs(base::Instant now) const;
    QList<core::PopoverCard> pageCards(const PageInputs& inputs) const;
    // "Hidden on this account in Multi-Account" when the page's profile hides `card`.
    std::optional<QString> hiddenNote(accounts::FlyoutCard card) const;
    // The loaded history while it belongs to this account and has usage, else the extras' daily
    // columns; nullopt without either.
    std::optional<history::DailyUsageHistory>
    dailyHistory(const std::optional<widgets::WidgetCardExtras>& extras, base::Instant now) const;

    // Pure pieces of a limit card.
    static kit::UsageCardContent limitCardContent(const sync::OtherMacAccounts::Limit& row,
                                                  const providers::claude::UsageLimits& limits,
                                                  const LimitChoices& choices, base::Instant now);
    static std::optional<QColor> rateIndicatorColor(const sync::OtherMacAccounts::Limit& row,
                                                    std::optional<double> delta);
    static std::optional<double> elapsedPercent(const sync::OtherMacAccounts::Limit& row,
                                                base::Instant now);
    // Green for Claude and Codex; else the record's brand colour, else the tool's accent.
    static QColor pageAccent(const widgets::WidgetToolSnapshot& tool);

private:
    void loadDaily();
    void rebuild();
    void followAccounts();
    // Draws the page again when a setting it reads changes: its stored choices, the cards hidden
    // per account, this computer's token-details switches.
    void followChoices();
    bool drawsForecast() const;
    void appendLimitCards(QList<core::PopoverCard>& cards, const PageInputs& inputs,
                          const QStringList& ids) const;
    void appendInfoCards(QList<core::PopoverCard>& cards, const widgets::WidgetCardExtras& extras,
                         base::Instant now) const;

    app::AppViewModel& m_model;
    sync::OtherMacAccounts::Account m_account; // the latest reading of the account shown
    const bool m_standsInForPrimary;
    base::Clock& m_clock;
    std::optional<history::DailyUsageHistory> m_daily;
    std::optional<QString> m_dailyAccountID;
    QPointer<PopoverCardStack> m_stack;
    QTimer m_tick;
    // What the last Hermes Agent card showed, so a rebuilt one counts from it; the cards are
    // built by m_stack, our child.
    mutable std::optional<providers::hermes::HermesUsage::Totals> m_hermesShown;
};

} // namespace quillmere::ui::popover
