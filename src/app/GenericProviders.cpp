/*
 * Connects the tool view models to the rest of the program: first an environment of callbacks is
 * made, then one provider for each tool descriptor is built with it. A notice travels from the
 * environment's deliver callback through the quiet-hours gate to deliverNotice(), which posts it
 * and reports the outcome back.
 */
#include "app/GenericProviders.h"

#include "app/QuietHoursNoticeGate.h"
#include "base/Preferences.h"
#include "core/ProviderUsageService.h"
#include "core/ToolDescriptor.h"
#include "platform/PowerBudget.h"
#include "platform/SystemEventCoordinator.h"
#include "system/NotificationDiagnosticsService.h"
#include "system/UserNotificationCenter.h"

#include <QDateTime>
#include <QPointer>
#include <QUrl>

#include <memory>

namespace quillmere::app {

namespace {
// The notice and the callback are taken by value because the caller does not wait: the copies live
// in the coroutine's frame while the post is under way. `notices` is only a reference and must
// stay alive until then.
QCoro::Task<> deliverNotice(system::NotificationDiagnosticsService& notices,
                            core::ProviderNotice notice, std::function<void(bool)> delivered)
{
    system::NotificationRequest request;
    request.identifier = notice.identifier;
    request.title = notice.title;
    request.body = notice.body;
    request.playsSound = notice.playsSound;
    co_await notices.post(std::move(request), [delivered](const base::Status& outcome) {
        // An empty callback is allowed; the outcome is then dropped.
        if (delivered) {
            delivered(outcome.isOk());
        }
    });
}

} // namespace

core::ProviderUsageEnvironment
genericProviderEnvironment(platform::SystemEventCoordinator& events, platform::PowerBudget& budget,
                           system::NotificationDiagnosticsService& notices)
{
    core::ProviderUsageEnvironment environment;
    QPointer<platform::SystemEventCoordinator> coordinator(&events);
    // Once the coordinator is gone this answers as if there were no offline period.
    environment.offlineSince = [coordinator]() -> std::optional<base::Instant> {
        return coordinator ? coordinator->offlineSince() : std::nullopt;
    };
    environment.recordRequest = [&budget](const QString& source) {
        budget.record(platform::PowerBudget::Kind::Requests, source);
    };
    // Quiet hours hold usage notices back outside work hours and post them when work hours
    // begin: the notifiers have marked them announced already.
    const auto gate = std::make_shared<QuietHoursNoticeGate>(
        base::Preferences::shared(),
        [&notices](const core::ProviderNotice& notice, std::function<void(bool)> delivered) {
            deliverNotice(notices, notice, std::move(delivered)); // runs on by itself
        },
        [] { return QDateTime::currentDateTime(); });
    // Copies of this callback share one gate and so one list of held notices. The gate lives until
    // the last copy is destroyed.
    environment.deliver = [gate](const core::ProviderNotice& notice,
                                 std::function<void(bool)> delivered) {
        gate->deliver(notice, std::move(delivered));
    };
    return environment;
}

std::vector<std::unique_ptr<core::ToolProvider>>
makeToolProviders(const core::ProviderUsageEnvironment& environment,
                  providers::ProviderResetNotifier* resetNotifier)
{
    std::vector<std::unique_ptr<core::ToolProvider>> providers;
    for (const core::ToolDescriptor* tool : core::toolDescriptors()) {
        // A tool with a factory of its own supplies the whole provider, so its makeService,
        // consolePage and notifiesByDefault are not consulted here.
        if (tool->makeProvider) {
            providers.push_back(tool->makeProvider(environment, resetNotifier));
            continue;
        }
        // A tool that does not notify by default is still given a view model, only with an empty
        // list of levels.
        const QList<int> notifyLevels = tool->notifiesByDefault ? QList<int>{70, 90} : QList<int>{};
        providers.push_back(std::make_unique<core::ProviderUsageViewModel>(
            tool->id, tool->makeService(environment), QUrl(QString::fromUtf8(tool->consolePage)),
            notifyLevels, environment));
    }
    return providers;
}

} // namespace quillmere::app
