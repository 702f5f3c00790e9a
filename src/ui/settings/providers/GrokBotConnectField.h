#pragma once

#include <QCoroTask>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace quillmere::core {
class ProviderUsageViewModel;
}
namespace quillmere::system {
class DesktopServices;
}

namespace quillmere::ui::settings {

class SessionCredentialField;

// Grok Bot's credential rows: the Cursor session it reads Grok Bot with, pasted here and kept in
// the keyring ("grokbot-cursor-session"), else from the environment, else Cursor's own on this
// computer; which one is in force and whether Cursor took it; and, while the plan has no Grok Bot
// allowance, how to get one. Main thread; the view model and `desktop` outlive the field.
class GrokBotConnectField : public QWidget {
    Q_OBJECT

public:
    // The Cursor session on this computer: none, or one with its account's e-mail if known.
    struct LocalSession {
        std::optional<QString> email;
    };
    using LocalLookup = std::function<QCoro::Task<std::optional<LocalSession>>()>;

    // `lookup` empty: Cursor's session as Grok Bot reads it.
    GrokBotConnectField(core::ProviderUsageViewModel& viewModel, system::DesktopServices& desktop,
                        std::function<void()> onChange, LocalLookup lookup = {},
                        QWidget* parent = nullptr);

    SessionCredentialField& session() const { return *m_session; }
    bool showsNoPlanNote() const;
    // Looks for Cursor's session again (on show, and after each stored change).
    QCoro::Task<> load();

    // The local-session row's label for the tool's state.
    static QString localLabel(bool rejected, const std::optional<QString>& email);
    static QString cursorHost();
    static QString refusal();

private:
    void follow();

    core::ProviderUsageViewModel& m_viewModel;
    const LocalLookup m_lookup;
    std::optional<LocalSession> m_local;
    SessionCredentialField* m_session = nullptr;
    QWidget* m_noPlan = nullptr;
};

} // namespace quillmere::ui::settings
