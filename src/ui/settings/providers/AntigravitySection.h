#pragma once

#include "ui/settings/MenuBarReadouts.h"
#include "ui/settings/providers/ProviderSection.h"

#include <QList>

namespace quillmere::base {
class Preferences;
}
namespace quillmere::providers::antigravity {
class AntigravityUsageViewModel;
}

namespace quillmere::ui::settings {

class SpreadPicker;

// The Antigravity rows of the provider pane: which quota group the menu bar shows and, beside
// it, a second one (while at least two groups are reported), the display picker, the model-details
// and notification switches, and a hint while no reading has come. Main thread; the view and the
// view model outlive the section.
class AntigravitySection : public ProviderSection {
    Q_OBJECT

public:
    AntigravitySection(SettingsView& view,
                       providers::antigravity::AntigravityUsageViewModel& antigravity,
                       QWidget* parent = nullptr);

    // The section of the view's Antigravity view model; null without one.
    static QWidget* make(SettingsView& view);
    // How the settings change Antigravity's two quota columns.
    static MenuBarReadouts readouts(providers::antigravity::AntigravityUsageViewModel& antigravity,
                                    base::Preferences& preferences);

    // The left quota picker: its title, options (values) and selection.
    struct QuotaChoice {
        QString title;
        QStringList options;
        QString selection;

        bool operator==(const QuotaChoice&) const = default;
    };
    static QuotaChoice leftQuotaChoice(const providers::antigravity::AntigravityUsageViewModel& vm);

    static inline const QString kQuotaHint =
        QStringLiteral("Open Antigravity IDE or run agy to refresh live quota.");

protected:
    QString shape() const override;
    void fill(DividedRows& rows) override;

private:
    QWidget* quotaColumns();
    // "Most used" for "auto", else the group's name, else the id itself.
    QString quotaLabel(const QString& id) const;

    providers::antigravity::AntigravityUsageViewModel& m_antigravity;
};

} // namespace quillmere::ui::settings
