#pragma once

#include "system/ProgramLocator.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>

namespace quillmere::base {
class Clock;
}
namespace quillmere::system {
class DesktopServices;
}

namespace quillmere::providers::claude {

enum class ClaudeCodeAuthStatus { inconclusive, cliMissing, signedIn, signedOut };

// Asks Claude Code's own program whether a configuration folder is signed in, and opens a
// terminal in which the user signs a folder in again. The folder reaches the program only
// through CLAUDE_CONFIG_DIR in the child's environment, never inside a command text. Main
// thread; the clock and the desktop services must outlive it.
class ClaudeCodeAuthMonitor {
public:
    static constexpr double kCommandTimeout = 8.0;

    ClaudeCodeAuthMonitor(system::ProgramLocator locator, QString home, base::Clock& clock,
                          system::DesktopServices& desktop);

    // Where claude is looked for: ~/.local/bin, Homebrew's bin folder, /usr/local/bin, /usr/bin,
    // /bin, /usr/sbin and /sbin in that order, then the folders of `pathVariable` and the other
    // tools' install folders.
    static system::ProgramLocator locator(const QString& home, const QString& pathVariable);

    // Runs "claude auth status" for `folder` (default: <home>/.claude); at most about 8 s.
    QCoro::Task<ClaudeCodeAuthStatus> authStatus(std::optional<QString> folder = {});
    // Opens a terminal running "claude auth login" and then Claude Code for `folder`.
    void openSignIn(std::optional<QString> folder = {}, std::optional<QString> label = {});

    // The account line shown in the terminal: "<label>  ·  <~folder>" or "<~folder>  (primary)".
    static QString accountText(const QString& folder, const QString& home,
                               const std::optional<QString>& label);
    // Classifies what "claude auth status" printed on standard output.
    static ClaudeCodeAuthStatus classify(bool launched, int status, const QString& output);

private:
    system::ProgramLocator m_locator;
    const QString m_home;
    base::Clock& m_clock;               // owned by the application
    system::DesktopServices& m_desktop; // owned by the application
};

} // namespace quillmere::providers::claude
