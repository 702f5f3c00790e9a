#pragma once

#include "base/Instant.h"
#include "core/MenuBarDangerLevel.h"
#include "providers/claude/limits/UsageLimits.h"

#include <QList>
#include <QString>

#include <optional>

namespace quillmere::core {
struct MenuBarSegment;
}
namespace quillmere::providers::codex {
struct CodexRateLimits;
}

namespace quillmere::ui::menubar {

// One ring of the ultra-compact "rings" style: one limit window of a tool or account.
struct MenuBarRing {
    QString name;             // "5-hour", "Weekly", "Spend" or "Usage"
    double usedPercent = 0.0; // as read, not clamped
    core::MenuBarDangerLevel danger = core::MenuBarDangerLevel::Idle;
    bool isActive = false; // the window has data; inactive rings show only their track

    bool operator==(const MenuBarRing&) const = default;

    // A Claude account's rings at `now`: "5-hour" (left out when the session window is the
    // weekly one) and "Weekly", or a single "Spend" ring while only a spend limit applies, or
    // two inactive placeholders without limits. A window past its reset counts 0 %.
    static QList<MenuBarRing>
    claudeRings(const std::optional<providers::claude::UsageLimits>& limits,
                core::MenuBarDangerLevel sessionDanger, base::Instant now);
    // A Codex account's rings at `now`: a single "Spend" ring while a spend limit of a plain
    // positive number governs an account that uses neither window, else "5-hour" (left out
    // for weekly-only plans) and "Weekly". A window past its reset counts 0 %.
    static QList<MenuBarRing> codexRings(const providers::codex::CodexRateLimits& limits,
                                         core::MenuBarDangerLevel sessionDanger,
                                         core::MenuBarDangerLevel weeklyDanger,
                                         core::MenuBarDangerLevel spendDanger, base::Instant now);
};

// The rings of one tool or account, left to right.
struct MenuBarRingGroup {
    QString key;  // one group per tool or account
    QString name; // "Claude", or "Claude · Work"
    QList<MenuBarRing> rings;
    bool isRateLimited = false;
    bool needsReconnect = false;

    bool operator==(const MenuBarRingGroup&) const = default;
};

// The group a segment belongs to: "usage-pool" for the pool, else its account selection, else
// its tool's raw value.
QString ringGroupKey(const core::MenuBarSegment& segment);

// The readings of the tray's square form, in segment order: one group per tool or account whose
// first segment carries a reading (a first reading still to come is none), holding the active
// rings of its group in `groups`, or only the first of them with `firstRingOnly`. A segment
// whose group is missing from `groups` stands for itself with one "Usage" ring.
QList<MenuBarRingGroup> readingRingGroups(const QList<core::MenuBarSegment>& segments,
                                          const QList<MenuBarRingGroup>& groups,
                                          bool firstRingOnly);

// The whole percent a ring shows: clamped to 0...100, turned into the share left when
// `showRemaining`, rounded half away from zero (62.5 shows 63).
int displayPercent(double usedPercent, bool showRemaining);
// "Claude: 5-hour 12%, Weekly 40% used", with " (sign in again)" or " (rate limited)".
QString ringGroupDescription(const MenuBarRingGroup& group, bool showRemaining);

} // namespace quillmere::ui::menubar
