/*
 * Drives the agent setup pane through installs, copies, changes of agent and its selection spring,
 * using the fixture's home folder, preferences and recording desktop. An install test plants a
 * shell script named `claude` in that home, starts the main action and waits in a local event loop
 * until the pane has stopped installing, and then reads the status. The pane is built at first
 * use, so a stored agent has to be written before that. The spring tests set the animation's time
 * by hand, so their numbers don't depend on how fast the machine is.
 */
#include "ui/settings/system/AgentSetupPane.h"

#include "SettingsViewFixture.h"
#include "base/Preferences.h"
#include "support/TestPaths.h"
#include "system/Symbols.h"
#include "ui/kit/CodeText.h"
#include "ui/kit/ProgressSpinner.h"
#include "ui/kit/Spring.h"
#include "ui/settings/SettingsControls.h"

#include <QAbstractAnimation>
#include <QColor>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QPoint>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>

#include <gtest/gtest.h>

namespace quillmere::ui::settings {
namespace {

using Agent = agents::AgentSetup::Agent;

class AgentSetupPaneTest : public testing::SettingsViewFixture {
protected:
    // A fake `claude` in ~/.local/bin, the first folder looked in: it notes its arguments, prints
    // `output` and exits with `status`. With `gated`, it first waits until the test opens its
    // gate.
    void plantClaude(const QByteArray& output, int status, bool gated = false)
    {
        // `"$@"` is echoed as one line with spaces between the arguments, so a test can compare it
        // as a single string. The single quotes keep a path with spaces whole; the path itself
        // must not contain one.
        QByteArray script = "#!/bin/sh\necho \"$@\" > '" + argumentsFile().toUtf8() + "'\n";
        if (gated) {
            // The script gets the full path of `sleep`, so its loop doesn't depend on the PATH the
            // pane gives it. If none is found, the assertion leaves this helper before any script
            // is written.
            const QString sleep = QStandardPaths::findExecutable(QStringLiteral("sleep"));
            ASSERT_FALSE(sleep.isEmpty());
            // The gate is polled every 0.02 s, so the script goes on about 20 ms after the file
            // appears at the latest.
            script += "while [ ! -e '" + gateFile().toUtf8() + "' ]; do '" + sleep.toUtf8() +
                      "' 0.02; done\n";
        }
        // `output` stands between single quotes in the script, so it must not contain one either.
        script += "echo '" + output + "'\nexit " + QByteArray::number(status) + "\n";
        const QString path = m_home.write(QStringLiteral(".local/bin/claude"), script);
        // Without the execute bit the file could not be started as a program. The call replaces
        // all permissions, so reading and writing are named again.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    QString argumentsFile() const { return m_home.file(QStringLiteral("claude-arguments.txt")); }
    QString gateFile() const { return m_home.file(QStringLiteral("gate")); }
    // Must write the same file that gateFile() names, or a gated script would go on waiting until
    // waitForInstall() gives up.
    void openGate() const { m_home.write(QStringLiteral("gate"), "open"); }

    // Makes the pane at the first call and returns that same pane afterwards. The environment
    // source is set right after construction, before a test can start an install.
    AgentSetupPane& pane()
    {
        if (!m_pane) {
            m_pane = std::make_unique<AgentSetupPane>(m_preferences, m_desktop);
            // Copied by value into the lambda, which outlives this call.
            const QString home = m_home.path();
            // No login shell: only the install folders are looked in.
            m_pane->setEnvironmentSource([home] {
                agents::AgentSetup::Environment environment;
                environment.home = home;
                return environment;
            });
        }
        return *m_pane;
    }

    // Turns a local event loop until the install is over or 20 s have gone by. Both ways out end
    // the loop alike, so the assertion at the end tells them apart by asking the pane again.
    void waitForInstall()
    {
        QEventLoop loop;
        QTimer limit;
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
        // With the loop as context object the connection ends when the loop is destroyed, so the
        // lambda can't run later with references to locals that are gone.
        QObject::connect(&pane(), &AgentSetupPane::stateChanged, &loop, [&] {
            // The signal alone is not taken as the end; the loop stops only when the pane says it
            // no longer installs.
            if (!pane().isInstalling()) {
                loop.quit();
            }
        });
        limit.start(20'000);
        // An install that has already ended may send no further signal, and the loop would then
        // run for the full 20 s.
        if (pane().isInstalling()) {
            loop.exec();
        }
        ASSERT_FALSE(pane().isInstalling()) << "the install did not end";
    }

    AgentCircle* circle(Agent agent)
    {
        for (AgentCircle* found : pane().findChildren<AgentCircle*>()) {
            if (found->agent() == agent) {
                return found;
            }
        }
        // ADD_FAILURE marks the test as failed but doesn't leave the function, so null still has
        // to be returned.
        ADD_FAILURE() << "no circle";
        return nullptr;
    }

    // Finds the button by its title, which changes with the agent: "Add to Codex" and "Add to
    // Cursor" share a prefix, while the title for `other`, "Copy the config", needs a comparison
    // of its own. A changed title has to be changed here too.
    QAbstractButton* mainButton()
    {
        for (QAbstractButton* button : pane().findChildren<QAbstractButton*>()) {
            if (button->text().startsWith(QStringLiteral("Add to")) ||
                button->text() == QStringLiteral("Copy the config")) {
                return button;
            }
        }
        ADD_FAILURE() << "no main button";
        return nullptr;
    }

    system::SymbolButton* copyButton() { return pane().findChild<system::SymbolButton*>(); }

    kit::CodeText* commandText() { return pane().findChild<kit::CodeText*>(); }
    // Gives an empty string when there is no command text, so that a comparison fails instead of
    // the test crashing on null.
    QString shownCommand() { return commandText() ? commandText()->code() : QString(); }

    // As a member of the derived class it is destroyed before the base fixture's m_preferences and
    // m_desktop, with which the pane was built.
    std::unique_ptr<AgentSetupPane> m_pane;
};

TEST_F(AgentSetupPaneTest, AnUnknownStoredAgentSelectsClaudeCodeAndInstallsForIt)
{
    // Has to be stored before the first call of pane(). The capital at the start sets it apart
    // from stored names such as "codex" and "cursor".
    m_preferences.setString(QStringLiteral("QM.agentSetup.agent"), QStringLiteral("ClaudeCode"));
    plantClaude("Added stdio MCP server quillmere", 0);
    EXPECT_EQ(pane().selectedAgent(), Agent::claudeCode);
    ASSERT_NE(mainButton(), nullptr);
    EXPECT_EQ(mainButton()->text(), QStringLiteral("Add to Claude Code"));
    EXPECT_TRUE(circle(Agent::claudeCode)->isSelected());
    EXPECT_EQ(mainButton()->findChild<kit::SpinnerIcon*>(), nullptr);
    mainButton()->click();
    // Read before any event loop has turned, so the pane must enter the installing state within
    // the click itself.
    EXPECT_TRUE(pane().isInstalling());
    EXPECT_FALSE(mainButton()->isEnabled());
    // A white spinner goes before the title while the install runs.
    ASSERT_NE(mainButton()->findChild<kit::SpinnerIcon*>(), nullptr);
    EXPECT_FALSE(mainButton()->icon().isNull());
    waitForInstall();
    const AgentSetupPane::Status expected{
        Agent::claudeCode, QStringLiteral("Added. Start a new session and ask."), true};
    // Comparing with a whole Status checks the agent, the text and the outcome together.
    EXPECT_EQ(pane().status(), expected);
    EXPECT_TRUE(mainButton()->isEnabled());
    EXPECT_EQ(mainButton()->findChild<kit::SpinnerIcon*>(), nullptr);
    EXPECT_FALSE(pane().showsCommand());
    QFile arguments(argumentsFile());
    ASSERT_TRUE(arguments.open(QIODevice::ReadOnly));
    // Checks the order of the arguments up to the ` -- ` separator; the command that follows it is
    // left open.
    EXPECT_TRUE(arguments.readAll().startsWith("mcp add --scope user quillmere -- "));
}

TEST_F(AgentSetupPaneTest, AnAlreadyRegisteredServerCountsAsSuccess)
{
    // Status 1 alone would mean a failure, as "boom" does in other tests. The pane must also read
    // the output, which here says that the server is there already.
    plantClaude("MCP server quillmere already exists in user config", 1);
    pane().runPrimaryAction();
    waitForInstall();
    ASSERT_TRUE(pane().status());
    EXPECT_EQ(pane().status()->text, QStringLiteral("Already added. Start a new session and ask."));
    EXPECT_TRUE(pane().status()->ok);
}

TEST_F(AgentSetupPaneTest, AFailureOpensTheCommandOfThatAgent)
{
    // The script prints "boom" without a full stop, and the expected sentence has "boom." with
    // one, so the stop is added on the way to the status.
    plantClaude("boom", 3);
    EXPECT_FALSE(pane().showsCommand());
    pane().runPrimaryAction();
    waitForInstall();
    const AgentSetupPane::Status expected{
        Agent::claudeCode,
        QStringLiteral("That did not work: boom. Run the command below in a terminal instead."),
        false};
    EXPECT_EQ(pane().status(), expected);
    EXPECT_TRUE(pane().showsCommand());
    EXPECT_EQ(shownCommand(), agents::AgentSetup::installCommand(Agent::claudeCode,
                                                                 AgentSetupPane::executablePath()));
    // The comparison above builds its expected text with the same function the pane relies on, so
    // the start of the command is also compared with a literal.
    EXPECT_TRUE(shownCommand().startsWith(QStringLiteral("claude mcp add --scope user ")));
}

TEST_F(AgentSetupPaneTest, AMissingProgramSaysSoAndOpensTheCommand)
{
    // No script is planted here, so the home folder holds no `claude` to be found.
    pane().runPrimaryAction();
    waitForInstall();
    ASSERT_TRUE(pane().status());
    EXPECT_EQ(pane().status()->text,
              QStringLiteral("Claude Code was not found on this computer. Run the command below "
                             "in a terminal instead."));
    EXPECT_FALSE(pane().status()->ok);
    EXPECT_TRUE(pane().showsCommand());
}

TEST_F(AgentSetupPaneTest, ChoosingAnotherAgentDuringAnInstallKeepsTheButtonDisabled)
{
    // The gate keeps the install running for as long as the checks below need, however slow or
    // fast the machine is.
    plantClaude("boom", 1, true);
    pane().runPrimaryAction();
    ASSERT_TRUE(pane().isInstalling());
    ASSERT_NE(circle(Agent::codex), nullptr);
    circle(Agent::codex)->click();
    EXPECT_EQ(pane().selectedAgent(), Agent::codex);
    EXPECT_EQ(mainButton()->text(), QStringLiteral("Add to Codex"));
    EXPECT_FALSE(mainButton()->isEnabled());
    // A second press while disabled starts nothing.
    pane().runPrimaryAction();
    EXPECT_TRUE(pane().isInstalling());
    // Must come after the checks made during the install: from here the script is free to print
    // "boom" and exit with 1.
    openGate();
    waitForInstall();
    EXPECT_TRUE(mainButton()->isEnabled());
    // Recorded for Claude Code, so the Codex pane shows no status, yet the command opened.
    ASSERT_TRUE(pane().status());
    EXPECT_EQ(pane().status()->agent, Agent::claudeCode);
    EXPECT_FALSE(pane().status()->ok);
    EXPECT_TRUE(pane().showsCommand());
    // The command shown belongs to the agent selected now, Codex, although the failure that opened
    // it was Claude Code's.
    EXPECT_EQ(shownCommand(),
              agents::AgentSetup::installCommand(Agent::codex, AgentSetupPane::executablePath()));
    // Going back to Claude Code clears it.
    circle(Agent::claudeCode)->click();
    EXPECT_FALSE(pane().status());
}

// Sets up three things, the open command, the copied mark and a status, and then changes the agent
// once. The first one stays and the other two go.
TEST_F(AgentSetupPaneTest, ChoosingAnAgentClearsStatusAndCopiedButKeepsTheDisclosure)
{
    pane().toggleCommand();
    ASSERT_TRUE(pane().showsCommand());
    ASSERT_NE(copyButton(), nullptr);
    copyButton()->click();
    EXPECT_TRUE(pane().hasCopied());
    EXPECT_EQ(copyButton()->name(), QStringLiteral("checkmark"));
    ASSERT_EQ(m_desktop.copiedTexts.size(), 1);
    EXPECT_EQ(
        m_desktop.copiedTexts.first(),
        agents::AgentSetup::installCommand(Agent::claudeCode, AgentSetupPane::executablePath()));
    // Handing the result over directly gives the pane a status without a script or an event loop.
    pane().applyResult(agents::AgentSetup::InstallResult::added(), Agent::claudeCode);
    ASSERT_TRUE(pane().status());

    circle(Agent::cursor)->click();
    EXPECT_FALSE(pane().status());
    EXPECT_FALSE(pane().hasCopied());
    EXPECT_EQ(copyButton()->name(), QStringLiteral("doc.on.doc"));
    EXPECT_TRUE(pane().showsCommand());
    // The choice is stored at once, under the key from which a new pane takes its agent.
    EXPECT_EQ(m_preferences.string(QStringLiteral("QM.agentSetup.agent")),
              QStringLiteral("cursor"));
    EXPECT_EQ(shownCommand(), agents::AgentSetup::configJSON(AgentSetupPane::executablePath()));
}

// The status line's symbol is drawn at the size of its 12-point text, for either outcome.
TEST_F(AgentSetupPaneTest, TheStatusSymbolMatchesItsText)
{
    for (const auto& [result, symbol] :
         {std::pair{agents::AgentSetup::InstallResult::added(),
                    QStringLiteral("checkmark.circle.fill")},
          std::pair{agents::AgentSetup::InstallResult::notFound(),
                    QStringLiteral("exclamationmark.triangle.fill")}}) {
        pane().applyResult(result, Agent::claudeCode);
        // Deferred deletes are otherwise carried out only when control returns to an event loop.
        // Without this call, symbol views that a status change has discarded could still be found
        // below.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const system::SymbolView* shown = nullptr;
        for (const auto* view : pane().findChildren<system::SymbolView*>()) {
            if (view->name() == symbol) {
                shown = view;
            }
        }
        ASSERT_NE(shown, nullptr) << symbol.toStdString();
        EXPECT_EQ(shown->size(), QSize(12, 12)) << symbol.toStdString();
    }
}

// The configuration keeps its own lines: the program's path stays whole on one line, and a line
// longer than the box scrolls sideways instead of breaking.
TEST_F(AgentSetupPaneTest, TheConfigurationNeverBreaksTheProgramsPath)
{
    pane().select(Agent::other);
    // Toggling without asking first would close a command that is already open.
    if (!pane().showsCommand()) {
        pane().toggleCommand();
    }
    // In a pane this narrow, text that is allowed to wrap would break a long path.
    pane().resize(340, 900);
    // Lets show() lay out the children without putting a window on the screen; the checks of lines
    // and height need that layout.
    pane().setAttribute(Qt::WA_DontShowOnScreen);
    pane().show();
    QCoreApplication::sendPostedEvents();
    kit::CodeText* text = commandText();
    ASSERT_NE(text, nullptr);
    // With both quotes included, a line matches only if it holds the path from its start to its
    // end.
    const QString quotedPath = u'"' + AgentSetupPane::executablePath() + u'"';
    ASSERT_TRUE(text->code().contains(quotedPath));
    bool pathOnOneLine = false;
    int lines = 0;
    for (QTextBlock block = text->document()->begin(); block.isValid(); block = block.next()) {
        const QString blockText = block.text();
        QTextLayout* layout = block.layout();
        // A block is one line of the configuration, but its layout may split it into several shown
        // lines, so breaks can be seen only here.
        for (int index = 0; index < layout->lineCount(); ++index) {
            const QTextLine line = layout->lineAt(index);
            const QString shown = blockText.mid(line.textStart(), line.textLength());
            pathOnOneLine = pathOnOneLine || shown.contains(quotedPath);
            ++lines;
            if (index + 1 < layout->lineCount()) {
                // Applies to lines that continue in the same block: a break after a space lies
                // between words, any other break cuts a word.
                EXPECT_TRUE(shown.endsWith(u' '))
                    << "broken inside a word: " << shown.toStdString();
            }
        }
    }
    EXPECT_TRUE(pathOnOneLine);
    // Two line feeds must give exactly three shown lines; a single wrapped line would make it
    // four.
    EXPECT_EQ(lines, text->code().count(u'\n') + 1);
    // The box is as tall as its lines, scroll bar included when a line is too long.
    const int barHeight = text->horizontalScrollBar()->maximum() > 0
                              ? text->horizontalScrollBar()->sizeHint().height()
                              : 0;
    EXPECT_GE(text->height(), lines * text->fontMetrics().lineSpacing() + barHeight);
}

// Both the main button and the copy button put text on the clipboard, but only the copy button
// sets the copied mark. The main button reports through the status instead.
TEST_F(AgentSetupPaneTest, OtherCopiesTheConfigAndSaysSoWithoutTheCopiedIcon)
{
    pane().select(Agent::other);
    EXPECT_EQ(mainButton()->text(), QStringLiteral("Copy the config"));
    mainButton()->click();
    // Asserted, not just expected, because first() must not be called on an empty list.
    ASSERT_EQ(m_desktop.copiedTexts.size(), 1);
    EXPECT_EQ(m_desktop.copiedTexts.first(),
              agents::AgentSetup::configJSON(AgentSetupPane::executablePath()));
    const AgentSetupPane::Status expected{
        Agent::other,
        QStringLiteral("Copied. Paste it in your agent's MCP settings, restart it and ask."), true};
    EXPECT_EQ(pane().status(), expected);
    EXPECT_FALSE(pane().hasCopied());
    EXPECT_EQ(copyButton()->name(), QStringLiteral("doc.on.doc"));
    EXPECT_FALSE(pane().isInstalling());
}

// Cursor is set up by opening a link, not by running a program, so the status is complete when the
// click returns and nothing has to be waited for.
TEST_F(AgentSetupPaneTest, CursorOpensItsOwnLink)
{
    pane().select(Agent::cursor);
    mainButton()->click();
    ASSERT_EQ(m_desktop.openedUrls.size(), 1);
    EXPECT_EQ(m_desktop.openedUrls.first().scheme(), QStringLiteral("cursor"));
    const AgentSetupPane::Status expected{Agent::cursor,
                                          QStringLiteral("Added. Restart Cursor and ask."), true};
    EXPECT_EQ(pane().status(), expected);
    EXPECT_FALSE(pane().isInstalling());
}

TEST_F(AgentSetupPaneTest, ACursorFailureOpensTheConfig)
{
    pane().select(Agent::cursor);
    pane().applyResult(agents::AgentSetup::InstallResult::notFound(), Agent::cursor);
    ASSERT_TRUE(pane().status());
    // Cursor has no terminal command to fall back on, so the sentence ends with the config and not
    // with "Run the command below".
    EXPECT_EQ(pane().status()->text,
              QStringLiteral("Cursor was not found on this computer. Add the config below "
                             "instead."));
    EXPECT_TRUE(pane().showsCommand());
}

// Choosing an agent springs the pane to it (response 0.3 s, damping 0.8): the new circle grows,
// fills and gains its ring as the old one gives them up, just past the end before it settles, and
// the pane's colour goes over with them.
TEST_F(AgentSetupPaneTest, ChoosingAnAgentSpringsThePaneToIt)
{
    // Both pointers are used until the end of the test, so a choice must change the circles in
    // place and not replace them.
    AgentCircle* claude = circle(Agent::claudeCode);
    AgentCircle* codex = circle(Agent::codex);
    ASSERT_TRUE(claude && codex);
    // The pane opens on its agent at once.
    EXPECT_DOUBLE_EQ(claude->selection(), 1.0);
    EXPECT_DOUBLE_EQ(codex->scale(), 0.94);
    const QPoint fill(8, 23); // inside the circle, clear of the mark
    // The colour before the choice, compared again at time 0 to show that the fill doesn't jump.
    const QColor plain = codex->grab().toImage().pixelColor(fill);

    pane().select(Agent::codex);
    auto* motion = pane().findChild<kit::SpringAnimation*>(QStringLiteral("agentSelectionMotion"));
    ASSERT_NE(motion, nullptr);
    EXPECT_EQ(motion->state(), QAbstractAnimation::Running);
    EXPECT_DOUBLE_EQ(motion->spring().response, 0.3);
    EXPECT_DOUBLE_EQ(motion->spring().dampingFraction, 0.8);
    // isSelected() changes at once, while selection() is the animated amount and still stands at
    // its starting value.
    EXPECT_TRUE(codex->isSelected());
    EXPECT_FALSE(claude->isSelected());
    EXPECT_DOUBLE_EQ(codex->selection(), 0.0);
    EXPECT_DOUBLE_EQ(claude->selection(), 1.0);
    EXPECT_EQ(codex->grab().toImage().pixelColor(fill), plain);
    EXPECT_EQ(pane().shownAccent().rgb(), QColor(217, 119, 87).rgb());

    // 0.1 s in: 1 - e^-1.6755 (cos 1.2566 + 4/3 sin 1.2566) = 70.47 % of the way; the colour's
    // red is 217 - 201 * 0.7047 = 75.4.
    motion->setCurrentTime(100);
    // With w = 2 pi / 0.3 = 20.944 per second, the decay is 0.1 * w * 0.8 = 1.6755 and the swing
    // 0.1 * w * 0.6 = 1.2566, where 0.6 is the root of 1 - 0.8 * 0.8. The factor 4/3 is 0.8 / 0.6.
    EXPECT_NEAR(codex->selection(), 0.7047, 1e-3);
    // The scale goes from 0.94 to 1 with the selection: 0.94 + 0.06 * 0.7047 = 0.98228.
    EXPECT_NEAR(codex->scale(), 0.98228, 1e-4);
    // The circle that loses the selection mirrors the other one: 1 - 0.7047 = 0.2953.
    EXPECT_NEAR(claude->selection(), 0.2953, 1e-3);
    EXPECT_NEAR(pane().shownAccent().red(), 75, 1);
    // The swing peaks at pi / (2 pi / 0.3 * 0.6) = 0.25 s, e^-4.1888 = 1.52 % past the end; the
    // colour stops at the agent's.
    motion->setCurrentTime(250);
    EXPECT_NEAR(codex->selection(), 1.0152, 1e-3);
    EXPECT_EQ(pane().shownAccent().rgb(), QColor(16, 163, 127).rgb());

    // A spring only comes ever closer to its end, so the last step has to set the end values
    // exactly; the checks that follow allow no tolerance beyond rounding.
    motion->setCurrentTime(motion->duration());
    EXPECT_EQ(motion->state(), QAbstractAnimation::Stopped);
    EXPECT_DOUBLE_EQ(codex->selection(), 1.0);
    EXPECT_DOUBLE_EQ(claude->selection(), 0.0);
    EXPECT_DOUBLE_EQ(claude->scale(), 0.94);
    EXPECT_EQ(codex->grab().toImage().pixelColor(fill).rgb(), QColor(16, 163, 127).rgb());
}

// A second choice while the pane still springs starts from where the first had got to.
TEST_F(AgentSetupPaneTest, ASecondChoiceSpringsOnFromWhereTheFirstHadGot)
{
    pane().select(Agent::codex);
    auto* motion = pane().findChild<kit::SpringAnimation*>(QStringLiteral("agentSelectionMotion"));
    ASSERT_NE(motion, nullptr);
    motion->setCurrentTime(100);
    pane().select(Agent::cursor);
    // This is the pointer found after the first choice, so the second choice must run the same
    // animation again.
    EXPECT_EQ(motion->state(), QAbstractAnimation::Running);
    // Three circles move from here, each from its own value: Codex from 0.7047 and Claude Code
    // from 0.2953 down to 0, Cursor from 0 up to 1.
    EXPECT_NEAR(circle(Agent::codex)->selection(), 0.7047, 1e-3);
    EXPECT_NEAR(circle(Agent::claudeCode)->selection(), 0.2953, 1e-3);
    EXPECT_DOUBLE_EQ(circle(Agent::cursor)->selection(), 0.0);
    motion->setCurrentTime(motion->duration());
    EXPECT_DOUBLE_EQ(circle(Agent::codex)->selection(), 0.0);
    EXPECT_DOUBLE_EQ(circle(Agent::claudeCode)->selection(), 0.0);
    EXPECT_DOUBLE_EQ(circle(Agent::cursor)->selection(), 1.0);
    EXPECT_EQ(pane().shownAccent().rgb(), QColor(0, 178, 255).rgb());
}

struct AgentLookCase {
    // Becomes part of the test's name, so it must be unique and made of letters and digits.
    const char* name;
    Agent agent;
    QColor accent;
    const char* title;
    const char* sentence;
};

// Needs no settings fixture, since the functions under test are static. The leading `::` picks
// GoogleTest's namespace; plain `testing` means the project's own here.
class AgentSetupPaneLookTest : public ::testing::TestWithParam<AgentLookCase> {};

TEST_P(AgentSetupPaneLookTest, EachAgentHasItsColourTitleAndSentence)
{
    const AgentLookCase& row = GetParam();
    EXPECT_EQ(AgentSetupPane::agentAccentColor(row.agent), row.accent);
    EXPECT_EQ(AgentSetupPane::primaryTitle(row.agent), QString::fromUtf8(row.title));
    // This is the tail of the status text: "Added. " or "Already added. " goes before it after an
    // install, and "Copied. " after a copy.
    EXPECT_EQ(AgentSetupPane::successSentence(row.agent), QString::fromUtf8(row.sentence));
}

// The colours of the first three agents are also written out in the spring tests and have to
// change together with them.
INSTANTIATE_TEST_SUITE_P(
    Agents, AgentSetupPaneLookTest,
    ::testing::Values(AgentLookCase{"ClaudeCode", Agent::claudeCode, QColor(217, 119, 87),
                                    "Add to Claude Code", "Start a new session and ask."},
                      AgentLookCase{"Codex", Agent::codex, QColor(16, 163, 127), "Add to Codex",
                                    "Start a new session and ask."},
                      AgentLookCase{"Cursor", Agent::cursor, QColor(0, 178, 255), "Add to Cursor",
                                    "Restart Cursor and ask."},
                      AgentLookCase{"Antigravity", Agent::antigravity, QColor(52, 168, 83),
                                    "Add to Antigravity", "Restart Antigravity and ask."},
                      AgentLookCase{"Other", Agent::other, QColor(99, 102, 241), "Copy the config",
                                    "Paste it in your agent's MCP settings, restart it and ask."}),
    [](const ::testing::TestParamInfo<AgentLookCase>& row) { return std::string(row.param.name); });

// The first argument is pressed, the second enabled. Pressed is looked at first, so true, true
// gives 0.8 and not 1.0.
TEST(AgentButtonStyleTest, PressedThenEnabledThenDisabled)
{
    const AgentButtonStyle style{QColor(1, 2, 3)};
    EXPECT_DOUBLE_EQ(style.fillOpacity(true, true), 0.8);
    EXPECT_DOUBLE_EQ(style.fillOpacity(false, true), 1.0);
    EXPECT_DOUBLE_EQ(style.fillOpacity(false, false), 0.6);
}

TEST_F(AgentSetupPaneTest, TheSettingsWindowShowsAndRendersThePane)
{
    // Stored before the view builds its own pane, which takes its agent from this key.
    m_preferences.setString(QStringLiteral("QM.agentSetup.agent"), QStringLiteral("codex"));
    view().setSelectedPane(SettingsPane::of(SettingsPane::Kind::Agents));
    auto* shown = view().paneContent()->findChild<AgentSetupPane*>();
    // findChild() looks only below the widget, so the content is tried itself in case it is the
    // pane.
    if (shown == nullptr) {
        shown = qobject_cast<AgentSetupPane*>(view().paneContent());
    }
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->selectedAgent(), Agent::codex);
    shown->applyResult(agents::AgentSetup::InstallResult::failed(QStringLiteral("exit 1.")),
                       Agent::codex);
    view().show();
    settle();
    // Checks only that the picture could be written; how it looks is left to the person who opens
    // it.
    EXPECT_TRUE(
        view().grab().save(quillmere::testing::renderFile(QStringLiteral("settings-agents.png"))));
    shown->select(Agent::other);
    // The picture shows where the change ends.
    auto* motion = shown->findChild<kit::SpringAnimation*>(QStringLiteral("agentSelectionMotion"));
    ASSERT_NE(motion, nullptr);
    motion->setCurrentTime(motion->duration());
    settle();
    EXPECT_TRUE(view().grab().save(
        quillmere::testing::renderFile(QStringLiteral("settings-agents-other.png"))));
}

} // namespace
} // namespace quillmere::ui::settings
