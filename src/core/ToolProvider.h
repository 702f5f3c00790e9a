#pragma once

#include "base/Instant.h"
#include "core/MenuBarDangerLevel.h"
#include "core/ToolID.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <optional>

namespace quillmere::core {

class WidgetFacts;
struct OverviewLimits;
struct UsageHistory;

// The one change notification of a ToolProvider: changed() follows, on the main thread, every
// change of the state its answers are made from.
class ToolProviderChanges : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

Q_SIGNALS:
    void changed();
};

// What every tool's view model offers to the application core, the menu bar, the popover and
// the widget publisher, whatever its kind. Implemented by long-lived view models; every call is
// made on the main thread.
class ToolProvider {
public:
    virtual ~ToolProvider() = default;

    virtual ToolID toolID() const = 0;
    // Begin watching: restore cached readings, start timers and refresh loops.
    virtual void start() = 0;
    // Stop everything start() began.
    virtual void stop() = 0;
    // Fetch a new reading now; completes when it has been applied.
    virtual QCoro::Task<> refresh() = 0;
    // The user must set something up (a key, a sign-in) before readings can come.
    virtual bool needsSetup() const { return false; }
    // The tool is present on this computer or has credentials.
    virtual bool isConfigured() const = 0;
    virtual bool hasUsableReading() const = 0;
    virtual std::optional<base::Instant> lastUpdated() const = 0;
    // While the figures shown are an old reading kept after its source failed: when they were
    // read. nullopt while the reading is live, or when no reading was kept.
    virtual std::optional<base::Instant> cachedReadingAt() const { return std::nullopt; }
    // Whether menuBarText() shows a figure that was read, rather than the 0 % of a limit no
    // answer has given yet: a tool whose local scan alone makes a reading usable says no until
    // its limit is read. Onboarding says a tool with a last update is live only then.
    virtual bool hasMenuBarReading() const { return true; }
    // "—" when there is nothing to show.
    virtual QString menuBarText() const = 0;
    virtual QString menuBarDelta() const = 0;
    virtual QString menuBarSecondaryText() const { return {}; }
    // What the figure of menuBarText() leaves out ("Leaves out items in EUR"), for every place
    // that shows the figure; nullopt for most tools.
    virtual std::optional<QString> menuBarNote() const { return std::nullopt; }
    virtual bool isUnderRate() const = 0;
    // 100 or more means at the limit.
    virtual double usagePercent() const = 0;
    virtual MenuBarDangerLevel dangerLevel() const = 0;
    virtual MenuBarDangerLevel menuBarDangerLevel() const { return dangerLevel(); }
    // nullopt when pace is unknown.
    virtual std::optional<MenuBarDangerLevel> paceDangerLevel() const { return std::nullopt; }
    virtual bool isInactive() const { return false; }
    // Time until the limit that blocks the tool resets; nullopt when no limit is used up.
    virtual std::optional<QString> blockedCountdownText() const = 0;
    virtual std::optional<base::Instant> blockedUntil() const = 0;
    // "W" for a week-long blocking window, "M" for a month-long one.
    virtual std::optional<QString> blockedWindowLetter() const { return std::nullopt; }
    virtual bool needsReconnect() const { return false; }
    virtual bool isRateLimited() const { return false; }
    // The last fetch could not reach the network; the reading shown, if any, is cached.
    virtual bool isUnreachable() const { return false; }
    // Opens the tool's web console in the default browser, when it has one.
    virtual void openDashboard() = 0;

    // The plan the settings name beside the tool ("Pro", "Go"); nullopt while none is known.
    virtual std::optional<QString> planBadge() const { return std::nullopt; }
    // The usage history the tool's trend line is drawn from; nullptr for a tool without one.
    // The history belongs to the provider and lives as long as it.
    virtual const UsageHistory* trendHistory() const { return nullptr; }
    // A key naming the signed-in account alike on every computer; nullopt until it is known.
    virtual std::optional<QString> accountKey() const { return std::nullopt; }
    // A signed-in account of the tool must sign in again before readings can come.
    virtual bool needsSignIn() const { return false; }
    // The rows, countdown and forecast of the tool's own home overview card, where the tool has
    // limit windows of its own; nullopt where the generic card holds.
    virtual std::optional<OverviewLimits> overviewLimits(base::Instant now) const;
    // The tool's own rules for its widget record; nullptr where the generic rules hold. The
    // facts belong to the provider and live as long as it.
    virtual const WidgetFacts* widgetFacts() const { return nullptr; }

    // Emits changed() after a new reading or any other state behind the answers above changed
    // (connection, limits, histories, display settings): the tray, the island and the widgets
    // follow it. The loading flag and the time of the next refresh do not count.
    ToolProviderChanges& changes() { return m_changes; }

protected:
    // Makes every signal of `source` in `signals` announce a change. For the view model's
    // constructor; `source` is the view model itself.
    template <typename Source, typename... Signal>
    void announceChangesOn(Source* source, Signal... signal)
    {
        (QObject::connect(source, signal, &m_changes, &ToolProviderChanges::changed), ...);
    }

private:
    ToolProviderChanges m_changes;
};

} // namespace quillmere::core
