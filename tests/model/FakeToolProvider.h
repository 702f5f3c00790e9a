/*
 * Hands hand-set readings to code that expects a live tool. A test writes the public fields and
 * the interface getters return them as they stand, so a change shows on the next call without any
 * signal. Control calls leave their trace in flags that the test reads back. The columns variant
 * adds the second interface on top, pairing map-backed readings with a real column state over the
 * preferences it is given.
 */
#pragma once

#include "core/MenuBarColumnState.h"
#include "core/MenuBarColumnsProvider.h"
#include "core/OverviewLimits.h"
#include "core/ToolProvider.h"

#include <QCoroTask>
#include <QMap>

namespace quillmere::app::testing {

// A tool view model whose readings a test sets by hand; it remembers whether it runs.
class FakeToolProvider : public core::ToolProvider {
public:
    explicit FakeToolProvider(core::ToolID tool)
        : m_tool(tool)
    {
    }

    core::ToolID toolID() const override { return m_tool; }
    void start() override { running = true; }
    void stop() override { running = false; }
    // Nothing is awaited and QCoro tasks start at once, so the flag is already set when the call
    // returns, even if the caller drops the task. It is not cleared here; a test that expects a
    // second refresh must reset it first.
    QCoro::Task<> refresh() override
    {
        refreshed = true;
        co_return;
    }
    bool needsSetup() const override { return setupNeeded; }
    bool isConfigured() const override { return configured; }
    // Derived from the text alone: a dash means no reading, while "12%", "..." and even an empty
    // string count as one.
    bool hasUsableReading() const override { return text != QStringLiteral("\u2014"); }
    std::optional<base::Instant> lastUpdated() const override { return std::nullopt; }
    QString menuBarText() const override { return text; }
    QString menuBarDelta() const override { return delta; }
    bool isUnderRate() const override { return false; }
    double usagePercent() const override { return percent; }
    core::MenuBarDangerLevel dangerLevel() const override { return danger; }
    bool isInactive() const override { return inactive; }
    std::optional<QString> blockedCountdownText() const override { return countdown; }
    std::optional<base::Instant> blockedUntil() const override { return blocked; }
    std::optional<QString> blockedWindowLetter() const override { return countdownLabel; }
    bool needsReconnect() const override { return reconnect; }
    bool isRateLimited() const override { return rateLimited; }
    bool isUnreachable() const override { return unreachable; }
    void openDashboard() override {}
    std::optional<QString> planBadge() const override { return plan; }
    bool needsSignIn() const override { return signInNeeded; }
    std::optional<core::OverviewLimits> overviewLimits(base::Instant) const override
    {
        return overview;
    }

    // A flag, not a counter: two starts followed by one stop leave it false.
    bool running = false;
    bool refreshed = false;
    bool setupNeeded = false;
    bool configured = false;
    // Starts as the dash, so a fresh fake reports no usable reading until a test sets a text.
    QString text = QStringLiteral("\u2014");
    QString delta;
    double percent = 0.0;
    core::MenuBarDangerLevel danger = core::MenuBarDangerLevel::Idle;
    bool inactive = false;
    std::optional<QString> countdown;
    std::optional<base::Instant> blocked;
    std::optional<QString> countdownLabel;
    bool reconnect = false;
    bool rateLimited = false;
    bool unreachable = false;
    std::optional<QString> plan;
    bool signInNeeded = false;
    std::optional<core::OverviewLimits> overview;

private:
    const core::ToolID m_tool;
};

// A fake tool that also offers menu-bar columns; its right column is stored in `preferences`
// under the tool's keys, and each column's reading is set by hand.
class FakeColumnsToolProvider final : public FakeToolProvider, public core::MenuBarColumnsProvider {
public:
    // The same tool goes to the base and to the column state, so toolID() and the stored keys
    // agree.
    FakeColumnsToolProvider(core::ToolID tool, base::Preferences& preferences)
        : FakeToolProvider(tool)
        , m_state(tool, preferences)
    {
    }

    core::MenuBarColumnState& columnState() const override { return m_state; }
    QString leftColumn() const override { return left; }
    // Asks the readouts, not the offered list: a name put in `offered` alone is listed but is not
    // a column.
    bool isColumn(const QString& raw) const override { return readouts.contains(raw); }
    QStringList availableColumns() const override { return offered; }
    std::optional<core::MenuBarSegment> columnReadout(const QString& column) const override
    {
        // The check comes first because QMap::value gives a default-built segment for a missing
        // key, which would look like a real reading.
        return readouts.contains(column) ? std::optional(readouts.value(column)) : std::nullopt;
    }
    bool keepsRightColumnWhenMaxed() const override { return keepsRight; }
    std::optional<core::MenuBarSegment> leftColumnSegment() const override { return leftSegment; }
    std::optional<core::ColumnCountdown> leftColumnCountdown() const override
    {
        return leftCountdown;
    }
    std::optional<core::ColumnCountdown> rightColumnCountdown() const override
    {
        return rightCountdown;
    }

    QString left;
    QStringList offered;
    QMap<QString, core::MenuBarSegment> readouts;
    bool keepsRight = false;
    std::optional<core::MenuBarSegment> leftSegment;
    std::optional<core::ColumnCountdown> leftCountdown;
    std::optional<core::ColumnCountdown> rightCountdown;

private:
    mutable core::MenuBarColumnState m_state; // the interface hands it out from const members
};

} // namespace quillmere::app::testing
