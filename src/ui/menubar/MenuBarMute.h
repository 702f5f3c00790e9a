#pragma once

#include "base/CancellationToken.h"
#include "base/Instant.h"

#include <QCoroTask>
#include <QObject>

#include <optional>

namespace quillmere::base {
class Clock;
}

namespace quillmere::ui::menubar {

// Which hide-or-show entry a tool's menus offer.
struct MenuBarMuteRow {
    enum class Kind { Hide, None, ShowAgain };

    Kind kind = Kind::None;
    base::Instant until; // for Hide: when the limit the tool is at resets

    bool operator==(const MenuBarMuteRow&) const = default;

    static QString hideText() { return QStringLiteral("Hide from the tray until it resets"); }
    static QString showAgainText() { return QStringLiteral("Show in the tray again"); }

    // None (no row at all) unless the tool is in the menu bar and has a view model. A muted
    // tool offers "show again"; otherwise a tool at a limit that resets after `now` offers
    // "hide until then", and any other tool offers nothing.
    static std::optional<MenuBarMuteRow> row(bool inMenuBar, bool hasViewModel, bool isMuted,
                                             std::optional<base::Instant> maxedResetAt,
                                             base::Instant now);
};

// Wakes when the earliest muted tool's limit resets, so its mute is dropped then rather than at
// the next unrelated redraw. Call schedule() whenever the mutes change; `due` fires (with the
// clock's time) once the scheduled instant is reached. Main thread; `clock` must outlive it.
class MenuBarMuteExpiry : public QObject {
    Q_OBJECT

public:
    explicit MenuBarMuteExpiry(base::Clock& clock, QObject* parent = nullptr);
    ~MenuBarMuteExpiry() override;

    // Replaces any earlier wait; none cancels it. An instant already passed fires at once.
    void schedule(std::optional<base::Instant> earliestReset);
    bool isWaiting() const { return m_waiting; }

Q_SIGNALS:
    void due(base::Instant now);

private:
    QCoro::Task<> wait(base::Instant until, base::CancellationToken cancel);

    base::Clock& m_clock;
    base::CancellationToken m_cancel;
    bool m_waiting = false;
};

} // namespace quillmere::ui::menubar
