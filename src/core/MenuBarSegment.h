#pragma once

#include "accounts/AccountTagColor.h"
#include "core/MenuBarDangerLevel.h"
#include "core/ToolID.h"

#include <QString>

#include <optional>

namespace quillmere::core {

// One piece of the menu-bar title: one tool, or one account of a tool. The first seven fields
// are fixed when the segment is made; the menu-bar builder adjusts the others afterwards.
struct MenuBarSegment {
    ToolID toolID = ToolID::Claude;
    QString text;          // "—" when there is nothing to show
    QString delta;         // pace delta; empty when none
    QString secondaryText; // empty when none
    bool isUnderRate = false;
    double usagePercent = 0.0;
    MenuBarDangerLevel dangerLevel = MenuBarDangerLevel::Normal;

    bool isInactive = false;
    std::optional<QString> accountLabel;
    std::optional<accounts::AccountTagColor> accountTint;
    std::optional<QString> accountSelectionID;
    bool routesToHome = false;
    bool isUsagePool = false;
    bool isResetCountdown = false;
    bool needsReconnect = false;
    bool isRateLimited = false;
    bool isUnreachable = false; // the tool's last fetch found no network
    int activeAgentCount = 0;
    bool isInUse = false;
    // What the figure of `text` leaves out ("Leaves out items in EUR"), told beside it where
    // there is room (the tool tip); nullopt for most readings.
    std::optional<QString> note;

    bool operator==(const MenuBarSegment&) const = default;

    // The text of a tool that has nothing to show.
    static constexpr char16_t kNoReadingText[] = u"\u2014";
    // The text of a tool whose first reading has not come yet (offline at start, say).
    static constexpr char16_t kAwaitingReadingText[] = u"...";

    // Whether the segment shows a reading: its text is not "—" and it is not inactive. The
    // palette, the rings, the notch island and the segment filters all ask this.
    bool carriesReading() const;
    // Whether the text stands in for a first reading still to come; such a segment carries a
    // reading in the label's sense but has no figure to draw yet.
    bool isAwaitingReading() const;
    // Whether the renderer draws the segment grey instead of in its danger colour.
    bool isDimmed() const;
    // A copy showing a countdown to a limit reset: "label text" (or the text alone), no delta,
    // secondary text or note, active, marked as a countdown.
    MenuBarSegment resetCountdownSegment(const QString& countdownText,
                                         const std::optional<QString>& label) const;
};

} // namespace quillmere::core
