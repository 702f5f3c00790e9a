/*
 * Picks a tool's mute entry and runs a cancellable wait that emits due() at the earliest reset.
 */
#include "ui/menubar/MenuBarMute.h"

#include "base/Clock.h"

#include <QPointer>

namespace quillmere::ui::menubar {

// The muted check comes first, so a muted tool can be shown again even after its limit has reset.
// A reset exactly at now no longer offers Hide.
std::optional<MenuBarMuteRow> MenuBarMuteRow::row(bool inMenuBar, bool hasViewModel, bool isMuted,
                                                  std::optional<base::Instant> maxedResetAt,
                                                  base::Instant now)
{
    if (!inMenuBar || !hasViewModel) {
        return std::nullopt;
    }
    if (isMuted) {
        return MenuBarMuteRow{Kind::ShowAgain, {}};
    }
    if (maxedResetAt && now < *maxedResetAt) {
        return MenuBarMuteRow{Kind::Hide, *maxedResetAt};
    }
    return MenuBarMuteRow{};
}

MenuBarMuteExpiry::MenuBarMuteExpiry(base::Clock& clock, QObject* parent)
    : QObject(parent)
    , m_clock(clock)
{
}

MenuBarMuteExpiry::~MenuBarMuteExpiry()
{
    m_cancel.cancel();
}

void MenuBarMuteExpiry::schedule(std::optional<base::Instant> earliestReset)
{
    m_cancel.cancel();
    // A fresh token is needed, as the cancelled one would end the new wait too.
    m_cancel = base::CancellationToken();
    m_waiting = earliestReset.has_value();
    if (earliestReset) {
        wait(*earliestReset, m_cancel); // runs on by itself; cancelled by the next schedule()
    }
}

QCoro::Task<> MenuBarMuteExpiry::wait(base::Instant until, base::CancellationToken cancel)
{
    QPointer<MenuBarMuteExpiry> self(this);
    const double seconds = until.secondsSince1970 - m_clock.now().secondsSince1970;
    const bool slept = co_await m_clock.sleep(seconds, cancel);
    // The object may be gone after the sleep, so self is tested before a member is touched.
    if (!self || !slept || cancel.isCancelled()) {
        co_return;
    }
    // Cleared before the signal, so a slot may call schedule() again.
    m_waiting = false;
    Q_EMIT due(m_clock.now());
}

} // namespace quillmere::ui::menubar
