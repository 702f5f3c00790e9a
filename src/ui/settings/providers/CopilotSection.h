#pragma once

#include "ui/settings/providers/ProviderSection.h"

namespace quillmere::providers::copilot {
class CopilotUsageViewModel;
}

namespace quillmere::ui::settings {

// The GitHub Copilot rows of the provider pane: the one display picker, the model-details and
// notification switches, and, while Copilot still needs setting up, how to connect it. Values
// live in the view model and the preferences. Main thread; the view and the view model outlive
// the section.
class CopilotSection : public ProviderSection {
    Q_OBJECT

public:
    CopilotSection(SettingsView& view, providers::copilot::CopilotUsageViewModel& copilot,
                   QWidget* parent = nullptr);

    // The section of the view's Copilot view model; null without one.
    static QWidget* make(SettingsView& view);

    static inline const QString kSetupHint =
        QStringLiteral("Install GitHub CLI and run 'gh auth login'");

protected:
    QString shape() const override;
    void fill(DividedRows& rows) override;

private:
    providers::copilot::CopilotUsageViewModel& m_copilot;
};

} // namespace quillmere::ui::settings
