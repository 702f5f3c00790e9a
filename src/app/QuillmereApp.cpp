#include "app/QuillmereApp.h"

#include "app/AppViewModel.h"
#include "app/GenericProviders.h"
#include "base/Preferences.h"
#include "core/ToolProvider.h"

namespace quillmere::app {

namespace {

const QString kProviderLabelDefaults = QStringLiteral("QM.providerLabelDefaults.v1");
const QString kOnboardingCompleted = QStringLiteral("QM.onboardingCompleted.v1");

} // namespace

QuillmereApp::QuillmereApp(base::Preferences& preferences, QObject* parent)
    : QObject(parent)
    , m_preferences(preferences)
{
    migrateProviderLabelDefaults(m_preferences);
}

QuillmereApp::~QuillmereApp() = default;

AppViewModel& QuillmereApp::appViewModel()
{
    if (!m_appViewModel) {
        AppViewModel::Environment environment;
        environment.preferences = &m_preferences;
        m_appViewModel = std::make_unique<AppViewModel>(makeToolProviders(), environment);
    }
    return *m_appViewModel;
}

QCoro::Task<> QuillmereApp::performLaunch()
{
    if (m_launched) {
        co_return;
    }
    m_launched = true;
    AppViewModel& model = appViewModel();
    model.start();
    m_delegate.setAppViewModel(&model);
    m_delegate.replayPendingURLs();
    co_return;
}

void QuillmereApp::migrateProviderLabelDefaults(base::Preferences& preferences)
{
    if (preferences.boolValue(kProviderLabelDefaults).value_or(false)) {
        return;
    }
    preferences.setBool(kProviderLabelDefaults, true);
    if (!preferences.boolValue(kOnboardingCompleted).value_or(false)) {
        return;
    }
    for (const QString& key :
         {QStringLiteral("QM.menuBarProviderIcons"), QStringLiteral("QM.popoverProviderIcons")}) {
        if (!preferences.contains(key)) {
            preferences.setBool(key, false);
        }
    }
}

} // namespace quillmere::app
