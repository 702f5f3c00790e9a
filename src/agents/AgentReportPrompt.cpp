/*
 * Builds one block of plain text from a fixed template, two lists of bullet lines and a
 * diagnostics report. The short agentReportPrompt() supplies the platform's name and both lists,
 * and the long one merges them into a fresh copy of the template. A list finds its step by how a
 * template entry begins, so the step numbers are part of the logic and not just wording. The
 * report goes in last, after the replacing and joining, so its content is not altered.
 */
#include "agents/AgentReportPrompt.h"

#include "agents/BuildSettings.h"

namespace quillmere::agents {

namespace {

// Must be spelled exactly as in the template, or the marker would stay in the finished prompt.
// Each entry is searched for it, though only the first holds it.
const QString kPlatformPlaceholder = QStringLiteral("%PLATFORM%");

// Order and opening characters both matter to agentReportPrompt(): one entry starts with "2. " and
// one with "3. ", and an entry with such a start gets the matching list appended. The diagnostics
// heading has to stay last, since the report is put straight after the final entry.
QStringList agentReportTemplate()
{
    // A comma ends an entry, while neighbouring literals and + build up a single one, so step 5
    // with its address and the rules each stay one paragraph. A comma between their pieces would
    // split them with a blank line in the prompt.
    return {
        QStringLiteral("You are helping me fix Quillmere, the app that shows my AI coding usage "
                       "(Claude, Codex, Cursor and others) on this %PLATFORM%. Its diagnostics, "
                       "copied from its Settings, are at the end of this message."),
        QStringLiteral("Work through these steps with me, one at a time."),
        QStringLiteral("1. Ask me what went wrong: which provider or account, what I see (a wrong "
                       "number, a sign-in message, numbers that stopped updating, rate limited, "
                       "nothing at all) and since when. Wait for my answer before going on."),
        QStringLiteral("2. Read the diagnostics below, then check the facts on this machine "
                       "yourself. Only read in this step, change nothing:"),
        QStringLiteral("3. Try the known repairs that fit what you found, the least invasive "
                       "first, one at a time. Before anything that changes this machine, say "
                       "what you are about to do and wait for my yes:"),
        QStringLiteral("4. After each repair, ask me to look at Quillmere again. Stop as soon as "
                       "it works and tell me in one line what fixed it."),
        QStringLiteral("5. If it is still broken, draft an email to ") +
            QStringLiteral(QUILLMERE_SUPPORT_EMAIL) +
            QStringLiteral(" with a subject starting with [Agent report]: what I see, what you "
                           "checked and found, each repair you tried and what happened, and the "
                           "diagnostics below, unchanged. Show me the draft. I send it myself."),
        QStringLiteral("Rules: never show, copy or send a token, cookie, password") +
            QStringLiteral(", not even part of one. Never delete a sign-in, a credential or "
                           "Quillmere's settings, and never sign me out of anything. Do not "
                           "install, update or remove any app without asking me."),
        QStringLiteral("Quillmere diagnostics:"),
    };
}

} // namespace

// Each entry carries its own "- ", as the join in agentReportPrompt() adds just a newline between
// entries. They land under the step that says to read and change nothing, so a command added here
// should only look at the machine.
QStringList agentReportCheckLines()
{
    return {
        QStringLiteral("- Claude Code's sign-in is the file .credentials.json in its folder, "
                       "~/.claude/.credentials.json (a second account folder such as "
                       "~/.claude-work has its own). Check that it exists and when it changed "
                       "with `ls -l`, and never print what it holds."),
        QStringLiteral("- `claude auth status` only says what is stored. A one-word "
                       "`claude -p \"hi\"` proves the sign-in works."),
        QStringLiteral("- Codex's sign-in is ~/.codex/auth.json. Check that it exists and when it "
                       "changed, without printing it."),
        QStringLiteral("- Quillmere's log is what it writes to standard error, each line starting "
                       "with its category. Started from the desktop, it goes to the user "
                       "journal: `journalctl --user --since \"24 hours ago\" | grep quillmere` "
                       "(add `| grep quillmere.ClaudeAuth` for Claude's sign-in); on desktops "
                       "without one, ~/.xsession-errors. Leave out any line that holds a token."),
        QStringLiteral("- Other copies of the app: `pgrep -a quillmere` lists every running "
                       "Quillmere and widget host with its path. A stray or older "
                       "`quillmere-widgets` can keep serving the desktop widgets."),
    };
}

// These land under step 3, which asks for the user's yes before a change, so a step that alters
// the machine belongs here and not among the checks. The order of the entries is their order in
// the prompt.
QStringList agentReportRepairLines()
{
    return {
        QStringLiteral("- In Quillmere, Settings, the provider's page, press Reconnect. It only "
                       "acts when something is wrong, so it is always safe. Quillmere renews "
                       "Claude's token itself; when that is refused, the sign-in has ended (about "
                       "30 days after a login) and only a new sign-in fixes it."),
        QStringLiteral("- Claude sign-in: the Sign in again button Quillmere shows, or "
                       "`claude auth login` in a terminal. For a second account folder, "
                       "`CLAUDE_CONFIG_DIR=<that folder> claude auth login`, and never sign in "
                       "to ~/.claude with CLAUDE_CONFIG_DIR set. Not `claude -p \"/login\"`, "
                       "which cannot sign in."),
        QStringLiteral("- Codex: Sign in with OpenAI on the Codex card in the menu, or "
                       "`codex login` (CODEX_HOME=<that folder> for a second account). Cursor: "
                       "Sign in to Cursor on its page. GitHub Copilot: `gh auth login`. Gemini: "
                       "run `gemini` and sign in again."),
        QStringLiteral("- Rate limited: the app waits on its own (up to 30 minutes between "
                       "tries), so wait. Rate limited for days is an ended sign-in: sign in "
                       "again."),
        QStringLiteral("- Keyring: if the desktop asks to unlock the login keyring for "
                       "Quillmere, unlock it. If the diagnostics say \"not returned: keyring "
                       "vault\", the desktop's Secret Service is stuck, and logging out and in "
                       "again fixes it. Do not delete or edit keyring items."),
        QStringLiteral("- Quit Quillmere from its menu and start it again from the applications "
                       "menu, so only one copy runs (`pgrep -a quillmere`)."),
        QStringLiteral("- Blank or old widgets: an older copy of the app (Downloads, an unpacked "
                       "archive, a .bak) or a stray `quillmere-widgets` can be the one the "
                       "desktop runs. Ask me before ending or removing any copy. Then remove the "
                       "widget and add it again."),
        QStringLiteral("- Network errors or a provider refusing this region: Settings, Network "
                       "has the proxy (System, Manual or Direct) and Test connection."),
    };
}

// With check lines "- a" and "- b", the entry for step 2 becomes its own text, a newline, "- a", a
// newline and "- b". The blank line before step 3 comes from the final join.
QString agentReportPrompt(const QString& platform, const QStringList& checkLines,
                          const QStringList& repairLines, const QString& diagnostics)
{
    QStringList lines = agentReportTemplate();
    for (QString& line : lines) {
        // Runs before a list is appended, so a "%PLATFORM%" inside the check lines, the repair
        // lines or the diagnostics would stay as written.
        line.replace(kPlatformPlaceholder, platform);
        // The dot and space belong to the test: an entry starting with "20. " would not match.
        if (line.startsWith(QLatin1String("2. "))) {
            // An empty list still adds this newline, so the step would then be followed by one
            // line break more than the others.
            line += QLatin1Char('\n') + checkLines.join(QLatin1Char('\n'));
        } else if (line.startsWith(QLatin1String("3. "))) {
            line += QLatin1Char('\n') + repairLines.join(QLatin1Char('\n'));
        }
    }
    // The blank line goes between entries and not after the last one, so a single newline parts
    // the heading from the report. With empty diagnostics the prompt ends in that newline.
    return lines.join(QLatin1String("\n\n")) + QLatin1Char('\n') + diagnostics;
}

QString agentReportPrompt(const QString& diagnostics)
{
    // The platform text completes "on this %PLATFORM%." in the first entry, so it carries no
    // article and no full stop of its own.
    return agentReportPrompt(QStringLiteral("Linux computer"), agentReportCheckLines(),
                             agentReportRepairLines(), diagnostics);
}

} // namespace quillmere::agents
