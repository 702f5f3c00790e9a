#pragma once

#include "base/CancellationToken.h"

#include <QCoroTask>
#include <QWidget>

class QLabel;
class QPushButton;

namespace quillmere::ui::onboarding {

class NotificationOnboardingPresenter;

// The content of the notification-permission window: the bell, the reason, three examples and
// the button that asks, opens the notification settings or closes. While open it follows the
// permission (every 1.5 s for at most 400 checks, and every change the permission reports) and
// finishes the onboarding on a first grant. Main thread; the presenter outlives the view.
class NotificationOnboardingView : public QWidget {
    Q_OBJECT

public:
    static constexpr int kMaxChecks = 400;
    static constexpr double kCheckSeconds = 1.5;

    explicit NotificationOnboardingView(NotificationOnboardingPresenter& presenter,
                                        QWidget* parent = nullptr);
    ~NotificationOnboardingView() override;

    int status() const { return m_status; }
    bool isWorking() const { return m_isWorking; }
    // Takes a new status; a first grant dismisses the window and opens the popover.
    void applyStatus(int status);
    QCoro::Task<> primaryAction();
    // The height the content needs at `width` in its tallest state.
    int fittingHeight(int width);
    // "All set", "Open Notification Settings" or "Enable Notifications".
    QString primaryTitle() const;
    QPushButton* primaryButton() const { return m_primary; }
    QPushButton* laterButton() const { return m_later; }
    // The line shown under the button only after a denial.
    QLabel* denialNote() const { return m_denialNote; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QCoro::Task<> watch(base::CancellationToken cancel);
    void refreshControls();

    NotificationOnboardingPresenter& m_presenter;
    base::CancellationToken m_shown; // cancelled when the view goes
    bool m_isWorking = false;
    int m_status = 0;

    QPushButton* m_primary = nullptr;
    QPushButton* m_later = nullptr;
    QLabel* m_denialNote = nullptr;
};

} // namespace quillmere::ui::onboarding
