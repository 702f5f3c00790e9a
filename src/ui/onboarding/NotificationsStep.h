#pragma once

#include "base/CancellationToken.h"
#include "base/Instant.h"
#include "core/ToolID.h"

#include <QCoroTask>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QTimeZone;

namespace quillmere::app {
class AppViewModel;
}
namespace quillmere::base {
class Clock;
}

namespace quillmere::ui::onboarding {

class NotificationPermission;

// A drawn example notification: the application's icon, a bold title, a time at the right and
// a two-line message.
class NotificationBanner : public QWidget {
    Q_OBJECT

public:
    NotificationBanner(const QString& title, const QString& message, const QString& time,
                       QWidget* parent = nullptr);

    QString title() const { return m_title; }
    QString message() const { return m_message; }

    static constexpr int kWidth = 360;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const QString m_title;
    const QString m_message;
};

// The notifications page: two example notices about one of the user's tools, the permission
// button and the permission's state. While on screen it re-reads the permission every 1.5 s and
// when the program becomes active, and moves the flow on once when permission arrives from
// outside. Main thread; `permission` and `clock` outlive the page.
class NotificationsStep : public QWidget {
    Q_OBJECT

public:
    static constexpr double kRecheckSeconds = 1.5;
    // Shown after Allow Notifications when no notification service answered.
    static inline const QString kNoServiceText =
        QStringLiteral("No notification service is running on this desktop, so notices can't "
                       "be shown yet.");
    static constexpr double kAdvanceDelaySeconds = 0.7;

    NotificationsStep(app::AppViewModel& model, std::function<void()> advance,
                      NotificationPermission& permission, base::Clock& clock,
                      QWidget* parent = nullptr);
    ~NotificationsStep() override;

    // The first of Claude, Codex, Cursor, Copilot and Gemini that is enabled and found; Claude
    // when none is.
    static core::ToolID notificationExampleTool(const app::AppViewModel& model);
    // "5-Hour Session has reached 70%. Resets at 4:05 PM." for a reset two hours after `now`.
    static QString firstBannerMessage(base::Instant now, const QTimeZone& zone);

    QCoro::Task<> recheckAuthorization();
    QCoro::Task<> requestOrOpenSettings();

    bool isWorking() const { return m_isWorking; }
    bool hasAutoAdvanced() const { return m_hasAutoAdvanced; }
    // Visible only while notifications are not on.
    QPushButton* permissionButton() const { return m_button; }
    // The line under the button; empty for a status outside the known ones.
    QString statusText() const;

private:
    QCoro::Task<> watch(base::CancellationToken cancel);
    void refreshControls();

    std::function<void()> m_advance;
    NotificationPermission& m_permission;
    base::Clock& m_clock;
    base::CancellationToken m_shown; // cancelled when the page goes
    bool m_isWorking = false;
    bool m_noService = false; // a request came back with nothing on the bus to show notices
    bool m_hasAutoAdvanced = false;

    QPushButton* m_button = nullptr;
    QLabel* m_status = nullptr;
    QLabel* m_statusSymbol = nullptr;
};

} // namespace quillmere::ui::onboarding
