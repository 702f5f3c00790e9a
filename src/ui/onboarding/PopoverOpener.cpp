#include "ui/onboarding/PopoverOpener.h"

#include "base/Clock.h"
#include "base/Detached.h"
#include "model/AppViewModel.h"
#include "ui/menubar/NotchController.h"

#include <QLoggingCategory>

namespace quillmere::ui::onboarding {

namespace {

Q_LOGGING_CATEGORY(lcPopoverOpener, "quillmere.Hotkey")

constexpr double kRetryDelay = 0.25; // seconds between tries while no icon is captured
constexpr int kLastAttempt = 6;

} // namespace

PopoverOpener& PopoverOpener::shared()
{
    static PopoverOpener opener;
    return opener;
}

void PopoverOpener::capture(StatusItem item)
{
    m_captured.append(std::move(item));
}

const PopoverOpener::StatusItem* PopoverOpener::firstAlive() const
{
    for (const StatusItem& item : m_captured) {
        if (item.owner) {
            return &item;
        }
    }
    return nullptr;
}

void PopoverOpener::open(int attempt)
{
    menubar::NotchController& notch = menubar::NotchController::shared();
    if (notch.isActive()) {
        notch.open();
        return;
    }
    // Only the first live icon is tried: a later one is not the current tray icon.
    const StatusItem* item = firstAlive();
    if (item && item->click) {
        // A late retry must not close a popover that opened meanwhile.
        if (attempt > 0 && m_popoverIsOpen) {
            return;
        }
        item->click();
        qCInfo(lcPopoverOpener) << "PopoverOpener: performClick on captured status item.";
        return;
    }
    if (attempt >= kLastAttempt) {
        qCCritical(lcPopoverOpener).noquote()
            << QStringLiteral("PopoverOpener: no captured status item; popover open skipped "
                              "(captured=%1).")
                   .arg(m_captured.size());
        return;
    }
    base::Clock* clock = m_clock ? m_clock : &base::Clock::system();
    const int next = attempt + 1;
    base::startDetached([this, clock, next]() -> QCoro::Task<> {
        // Only a clock going away ends the wait early; the opener is gone with it then.
        const bool waited = co_await clock->sleep(kRetryDelay);
        if (waited) {
            open(next);
        }
    });
}

void PopoverOpener::close()
{
    menubar::NotchController& notch = menubar::NotchController::shared();
    if (notch.isActive()) {
        notch.close();
        return;
    }
    if (!m_popoverIsOpen) {
        return;
    }
    if (m_close) {
        m_close();
        return;
    }
    const StatusItem* item = firstAlive();
    if (item && item->click) {
        item->click();
    }
}

std::optional<QRect> PopoverOpener::capturedStatusItem() const
{
    // Unlike opening, an icon that cannot be clicked is passed over for the next one.
    for (const StatusItem& item : m_captured) {
        if (item.owner && item.click) {
            return item.geometry ? item.geometry() : QRect();
        }
    }
    return std::nullopt;
}

std::optional<PopoverOpener::TrayIcon> PopoverOpener::capturedIcon() const
{
    const StatusItem* item = firstAlive();
    if (!item || !item->image) {
        return std::nullopt;
    }
    TrayIcon icon{item->image(), item->isDarkPanel ? item->isDarkPanel() : true,
                  item->geometry ? item->geometry() : QRect(),
                  item->showsReadings && item->showsReadings()};
    if (icon.image.isNull()) {
        return std::nullopt;
    }
    return icon;
}

} // namespace quillmere::ui::onboarding
