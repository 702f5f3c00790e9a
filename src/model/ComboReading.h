#pragma once

#include "base/Instant.h"
#include "core/MenuBarDangerLevel.h"

#include <QList>
#include <QString>

#include <optional>

namespace quillmere::widgets {
struct WidgetUsageWindow;
}

namespace quillmere::ui::menubar {

// The combined reading of one tool account: the share left in its first window (a ring), in its
// second (four dots), a tone and, once a window is spent, the time until it comes back.
struct ComboReading {
    enum class Tone { Idle, Good, Close, Spent };

    double ringLeft = 0.0;          // 0...1
    std::optional<double> dotsLeft; // 0...1; none with a single window
    Tone tone = Tone::Idle;
    std::optional<QString> countdown; // countdownText(); none unless spent

    bool operator==(const ComboReading&) const = default;

    // Idle → idle, normal → good, caution and alert → close.
    static Tone toneFor(core::MenuBarDangerLevel level);
    // "1m", "2h", "3d": the time until `until`, rounded up in the largest unit that fits;
    // none when `until` is not after `now`.
    static std::optional<QString> countdownText(base::Instant until, base::Instant now);
    // "spent, back in 2h · 0% left of 5 hours · weekly 70% left".
    QString accessibilityText(const QString& ringName,
                              const std::optional<QString>& dotsName) const;
};

// A reading and how it is spoken: "Claude · 42% left of 5 hours · weekly 70% left".
struct DescribedComboReading {
    ComboReading reading;
    QString description;

    bool operator==(const DescribedComboReading&) const = default;
};

// The reading of an account from its usage windows (the first as the ring, the second as the
// dots) and its danger level, described under `accountName`. A window whose reset is at or
// before `now` counts as unused. None when `windows` is empty.
std::optional<DescribedComboReading>
comboReadingFromWindows(const QList<widgets::WidgetUsageWindow>& windows,
                        const QString& accountName, core::MenuBarDangerLevel level,
                        base::Instant now);

} // namespace quillmere::ui::menubar
