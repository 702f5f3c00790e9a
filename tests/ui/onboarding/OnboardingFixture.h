#pragma once

#include "model/AppViewModelFixture.h"
#include "system/ReducedMotionWatcher.h"
#include "ui/onboarding/NotificationPermission.h"
#include "ui/onboarding/OnboardingFlowView.h"

#include <QDBusConnection>
#include <QDBusVariant>
#include <QList>
#include <QSet>

#include <functional>
#include <map>
#include <optional>

namespace quillmere::ui::onboarding::testing {

// A tool view model whose last reading time a test sets.
class OnboardingToolProvider : public app::testing::FakeToolProvider {
public:
    using FakeToolProvider::FakeToolProvider;

    std::optional<base::Instant> lastUpdated() const override { return updated; }
    bool hasUsableReading() const override
    {
        return usable.value_or(FakeToolProvider::hasUsableReading());
    }
    bool hasMenuBarReading() const override
    {
        return figureRead.value_or(FakeToolProvider::hasMenuBarReading());
    }
    std::optional<QString> menuBarNote() const override { return note; }

    std::optional<base::Instant> updated;
    // false: the text is a stand-in no answer has given yet; unset: the tools' common rule.
    std::optional<bool> figureRead;
    std::optional<bool> usable;  // false: the reading is kept but no longer usable
    std::optional<QString> note; // what the figure of the text leaves out
};

// The notification permission as a test sets it; a request answers with `answer`.
class FakeNotificationPermission final : public NotificationPermission {
public:
    int authorizationStatus() const override { return status; }
    QCoro::Task<> refreshAuthorizationStatus(bool /*keepingFreshGrant*/) override
    {
        ++refreshes;
        setStatus(outside);
        co_return;
    }
    QCoro::Task<> requestAuthorization(int options, bool /*recordResult*/) override
    {
        requestedOptions = options;
        ++requests;
        if (whileAsking) {
            whileAsking();
        }
        outside = answer;
        setStatus(answer);
        co_return;
    }
    void openNotificationSettings() override { ++settingsOpened; }

    // Sets the status at once, as an answer reported elsewhere in the program would.
    void setStatus(int value)
    {
        outside = value;
        if (status != value) {
            status = value;
            Q_EMIT authorizationStatusChanged(value);
        }
    }

    int status = notificationStatus::kNotDetermined;
    int outside = notificationStatus::kNotDetermined; // what the next refresh reads
    int answer = notificationStatus::kAuthorized;
    int refreshes = 0;
    int requests = 0;
    int requestedOptions = 0;
    int settingsOpened = 0;
    std::function<void()> whileAsking; // runs inside a request, before it answers
};

// An application model over fake tools whose readings and configured state a test sets, in a
// temporary home.
class OnboardingFixture : public app::testing::AppViewModelFixture {
protected:
    OnboardingFixture()
    {
        m_makeProvider = [this](core::ToolID tool) -> std::unique_ptr<core::ToolProvider> {
            auto provider = std::make_unique<OnboardingToolProvider>(tool);
            m_tools[tool] = provider.get();
            return provider;
        };
    }

    OnboardingToolProvider& tool(core::ToolID which)
    {
        model();
        return *m_tools.at(which);
    }
    void enable(const QSet<core::ToolID>& tools) { model().setEnabledToolIDs(tools); }
    // The desktop asks for reduced motion from here on.
    void reduceMotion()
    {
        m_motion.settingChanged(QStringLiteral("org.gnome.desktop.interface"),
                                QStringLiteral("enable-animations"), QDBusVariant(false));
    }
    // Makes `relative` (a folder) below the temporary home.
    void makeFolder(const QString& relative) { QDir().mkpath(m_home.file(relative)); }

    // The pages' environment over the fixture's fakes, recording what the pages ask for.
    OnboardingEnvironment environment()
    {
        OnboardingEnvironment environment;
        environment.permission = &m_permission;
        environment.clock = &m_clock;
        environment.motion = &m_motion;
        environment.complete = [this] { ++m_completions; };
        environment.applyOpenAtLogin = [this](bool on) { m_openAtLogin.append(on); };
        environment.signIn = [this](core::ToolID tool) -> QCoro::Task<bool> {
            m_signIns.append(tool);
            co_return m_signInSucceeds;
        };
        environment.openSettings = [this](core::ToolID tool) { m_settingsOpened.append(tool); };
        environment.notificationsAsked = [this] { ++m_notificationsAsked; };
        return environment;
    }

    std::map<core::ToolID, OnboardingToolProvider*> m_tools;
    FakeNotificationPermission m_permission;
    system::ReducedMotionWatcher m_motion{QDBusConnection(QStringLiteral("none"))};
    int m_completions = 0;
    QList<bool> m_openAtLogin;
    QList<core::ToolID> m_signIns;
    bool m_signInSucceeds = true;
    QList<core::ToolID> m_settingsOpened;
    int m_notificationsAsked = 0;
};

} // namespace quillmere::ui::onboarding::testing
