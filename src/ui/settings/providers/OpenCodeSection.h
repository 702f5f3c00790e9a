#pragma once

#include "ui/settings/MenuBarReadouts.h"
#include "ui/settings/providers/OpenCodeGoWebField.h"
#include "ui/settings/providers/ProviderSection.h"

#include <QPointer>

#include <optional>

namespace quillmere::base {
class Preferences;
}
namespace quillmere::providers::opencode {
class OpenCodeUsageViewModel;
}

namespace quillmere::ui::settings {

class ProviderKeyAccountsField;
struct KeyAccountStatus;

// The OpenCode rows of the provider pane: the plan, what the menu bar shows (two columns once a
// Go plan has Go windows), the model-breakdown and Go-limit notification switches, the Go web
// session while a Go plan is in effect, further Go subscriptions by API key, the data folder and
// a hint until the first reading. Credential changes refresh OpenCode at once. Main thread; the
// view and the view model outlive the section.
class OpenCodeSection : public ProviderSection {
    Q_OBJECT

public:
    OpenCodeSection(SettingsView& view, providers::opencode::OpenCodeUsageViewModel& openCode,
                    QWidget* parent = nullptr);

    // The section of the view's OpenCode view model; null without one.
    static QWidget* make(SettingsView& view);
    // How the settings change OpenCode's two menu-bar columns.
    static MenuBarReadouts readouts(providers::opencode::OpenCodeUsageViewModel& openCode,
                                    base::Preferences& preferences);
    // An extra Go key's status line, matched by the key's id; none before its first reading.
    static std::optional<KeyAccountStatus>
    goAccountStatus(const providers::opencode::OpenCodeUsageViewModel& openCode, const QString& id);
    // Starts a refresh of OpenCode and returns at once.
    static void refreshOpenCode(providers::opencode::OpenCodeUsageViewModel& openCode);

    ProviderKeyAccountsField* extraAccountsField() const { return m_extraAccounts; }
    OpenCodeGoWebField* webField() const { return m_webField; }

    static inline const QString kSetupHint =
        QStringLiteral("Install OpenCode and run a session. Supports API keys, Zen and Go, read "
                       "locally, no key required.");

protected:
    QString shape() const override;
    void fill(DividedRows& rows) override;

private:
    QWidget* displayPickers();
    QWidget* extraGoAccounts();

    providers::opencode::OpenCodeUsageViewModel& m_openCode;
    QPointer<OpenCodeGoWebField> m_webField;             // kept across builds
    QPointer<QWidget> m_extraBlock;                      // kept across builds
    ProviderKeyAccountsField* m_extraAccounts = nullptr; // inside m_extraBlock
};

} // namespace quillmere::ui::settings
