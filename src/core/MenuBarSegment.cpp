/*
 * Answers how a segment should be drawn from its text and flags, and derives the countdown variant
 * from an existing segment.
 */
#include "core/MenuBarSegment.h"

namespace quillmere::core {

bool MenuBarSegment::carriesReading() const
{
    return text != QStringView(kNoReadingText) && !isInactive;
}

bool MenuBarSegment::isAwaitingReading() const
{
    return text == QStringView(kAwaitingReadingText);
}

bool MenuBarSegment::isDimmed() const
{
    if (carriesReading()) {
        return false;
    }
    // Tested apart from carriesReading() so that a countdown stays lit even if the segment is
    // marked inactive.
    if (isResetCountdown) {
        return false;
    }
    // A tool with running agents stays lit even with nothing to show.
    return activeAgentCount <= 0;
}

MenuBarSegment MenuBarSegment::resetCountdownSegment(const QString& countdownText,
                                                     const std::optional<QString>& label) const
{
    // Account, danger level and agent count carry over from the original; label "5h" and countdown
    // "20m" give "5h 20m".
    MenuBarSegment segment = *this;
    segment.text = label ? *label + QLatin1Char(' ') + countdownText : countdownText;
    segment.delta.clear();
    segment.secondaryText.clear();
    segment.note.reset();
    segment.isInactive = false;
    segment.isResetCountdown = true;
    return segment;
}

} // namespace quillmere::core
