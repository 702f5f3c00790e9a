#include "ui/settings/providers/CopilotSection.h"

#include "base/Preferences.h"
#include "model/AppViewModel.h"
#include "providers/copilot/CopilotUsageViewModel.h"
#include "ui/settings/SettingsControls.h"
#include "ui/settings/SettingsPickers.h"
#include "ui/settings/SettingsView.h"

namespace quillmere::ui::settings {

namespace {

using providers::copilot::CopilotDisplayMode;

const QString kCopilotNotificationsKey = QStringLiteral("copilot.notificationsEnabled");

} // namespace

CopilotSection::CopilotSection(SettingsView& view,
                               providers::copilot::CopilotUsageViewModel& copilot, QWidget* parent)
    : ProviderSection(view, parent)
    , m_copilot(copilot)
{
    setObjectName(QStringLiteral("copilotSection"));
    follow(&copilot);
    refresh();
}

QWidget* CopilotSection::make(SettingsView& view)
{
    auto* copilot = view.appViewModel().copilotVM();
    return copilot ? new CopilotSection(view, *copilot) : nullptr;
}

QString CopilotSection::shape() const
{
    const bool notifications =
        m_view.preferences().boolValue(kCopilotNotificationsKey).value_or(true);
    return QStringList{providers::copilot::toRaw(m_copilot.displayMode()),
                       QString::number(m_copilot.showModelDetails()),
                       QString::number(notifications), QString::number(m_copilot.needsSetup())}
        .join(u'|');
}

void CopilotSection::fill(DividedRows& rows)
{
    QList<SpreadPicker::Option> options;
    for (const CopilotDisplayMode mode : providers::copilot::allCopilotDisplayModes()) {
        options.append(
            {providers::copilot::toRaw(mode), providers::copilot::copilotDisplayModeTitle(mode)});
    }
    auto* display = new SpreadPicker(QStringLiteral("Display"), options);
    display->setSelection(providers::copilot::toRaw(m_copilot.displayMode()));
    display->onChoose = [this](const QString& raw) {
        if (const std::optional<CopilotDisplayMode> mode =
                providers::copilot::copilotDisplayModeFromRaw(raw)) {
            m_copilot.setDisplayMode(*mode);
        }
    };
    rows.addRow(display);
    rows.addRow(SectionRows::switchRow(QStringLiteral("Show model details"),
                                       m_copilot.showModelDetails(),
                                       [this](bool on) { m_copilot.setShowModelDetails(on); }));
    base::Preferences& preferences = m_view.preferences();
    rows.addRow(SectionRows::switchRow(
        QStringLiteral("Usage notifications"),
        preferences.boolValue(kCopilotNotificationsKey).value_or(true),
        [&preferences](bool on) { preferences.setBool(kCopilotNotificationsKey, on); }));
    if (m_copilot.needsSetup()) {
        rows.addRow(SectionRows::labelledRow(
            QStringLiteral("Setup"),
            SectionRows::trailingHint(kSetupHint, QStringLiteral("info.circle"), true)));
    }
}

} // namespace quillmere::ui::settings
