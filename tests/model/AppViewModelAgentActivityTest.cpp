/*
 * Runs the Codex agent activity monitor inside the app's view model against a rollout file in a
 * temporary home. A test writes a running turn, starts the model and lets one monitor pass happen
 * on the manual clock. It then reads the outcome from the monitor, the menu bar segments or the
 * status text.
 */
#include "AppViewModelFixture.h"
#include "providers/codex/CodexAgentActivityMonitor.h"
#include "system/EventWait.h"

#include <QDir>
#include <QFile>

namespace quillmere::app::testing {
namespace {

using core::ToolID;

class AppViewModelAgentActivityTest : public AppViewModelFixture {
protected:
    // A running turn in today's rollout of the primary Codex folder.
    void writeRunningTurn()
    {
        // The folder is derived from the day on the model's clock, so the file lands where the
        // monitor looks for today's sessions.
        const QString folder = providers::codex::CodexAgentActivityMonitor::todaySessionsFolder(
            m_home.file(QStringLiteral(".codex")), m_clock.now());
        QDir().mkpath(folder);
        QFile file(QDir(folder).filePath(QStringLiteral("rollout-a.jsonl")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The session is opened and a task started, with no later event that ends it, so the turn
        // counts as running.
        file.write(R"({"type":"session_meta","payload":{"id":"s","cwd":"/w/app"}})"
                   "\n"
                   R"({"type":"event_msg","payload":{"type":"task_started"}})"
                   "\n");
        // Written now by the model's clock, not by the real one.
        ASSERT_TRUE(file.flush());
        // Set after the flush, because bytes still in the buffer would otherwise be written later
        // and change the modification time again.
        ASSERT_TRUE(
            file.setFileTime(m_clock.now().toDateTime(), QFileDevice::FileModificationTime));
    }
    void runPass()
    {
        providers::codex::CodexAgentActivityMonitor& monitor = model().codexAgentActivity();
        int passes = 0;
        QObject::connect(&monitor, &providers::codex::CodexAgentActivityMonitor::evaluated,
                         &monitor, [&passes] { ++passes; });
        // The clock is moved after something sleeps on it. A sleep that began after the advance
        // would count from the new time and not be woken by it.
        ASSERT_TRUE(system::testing::waitUntil([this] { return m_clock.sleeperCount() > 0; }));
        m_clock.advance(1);
        ASSERT_TRUE(system::testing::waitUntil([&passes] { return passes > 0; }));
    }
    // The result points into the list passed in, so the caller has to keep that list alive while
    // using it. It is null when there is no Codex segment.
    const core::MenuBarSegment* codexSegment(const QList<core::MenuBarSegment>& segments) const
    {
        for (const core::MenuBarSegment& segment : segments) {
            if (segment.toolID == ToolID::Codex) {
                return &segment;
            }
        }
        return nullptr;
    }
};

TEST_F(AppViewModelAgentActivityTest, ARunningCodexTurnMarksTheCodexSegment)
{
    writeRunningTurn();
    model().setToolEnabled(ToolID::Codex, true);
    model().setMenuBarEnabled(ToolID::Codex, true);
    fake(ToolID::Codex).text = QStringLiteral("42%");
    int changes = 0;
    QObject::connect(&model(), &AppViewModel::agentActivityChanged, &model(),
                     [&changes] { ++changes; });
    model().start();
    runPass();
    const QString codexHome = m_home.file(QStringLiteral(".codex"));
    // Sessions are counted per config folder, so the key is the same .codex path the rollout was
    // written under.
    EXPECT_EQ(model().codexAgentActivity().workingSessions(codexHome), 1);
    EXPECT_EQ(changes, 1);
    const QList<core::MenuBarSegment> segments = model().menuBarSegments(false);
    const core::MenuBarSegment* codex = codexSegment(segments);
    ASSERT_TRUE(codex);
    EXPECT_EQ(codex->activeAgentCount, 1);
}

TEST_F(AppViewModelAgentActivityTest, AnIdleCodexWithARunningTurnIsOnTrack)
{
    writeRunningTurn();
    model().setEnabledToolIDs({ToolID::Codex});
    model().setMenuBarEnabledToolIDs({ToolID::Codex});
    fake(ToolID::Codex).text = QStringLiteral("42%");
    fake(ToolID::Codex).inactive = true;
    // Before the monitor has run, the inactive tool reads as idle, and its 42 % is not shown.
    EXPECT_EQ(model().menuBarStatusText().text, QStringLiteral("Codex \u00B7 idle"));
    model().start();
    runPass();
    const MenuBarStatus status = model().menuBarStatusText();
    EXPECT_EQ(status.text, QStringLiteral("Codex \u00B7 on track"));
    EXPECT_EQ(status.level, core::MenuBarDangerLevel::Normal);
}

TEST_F(AppViewModelAgentActivityTest, TurningCodexOffStopsTheMonitor)
{
    writeRunningTurn();
    model().setToolEnabled(ToolID::Codex, true);
    model().start();
    runPass();
    model().setToolEnabled(ToolID::Codex, false);
    model().updateAgentActivityMonitors();
    runPass();
    // The rollout still holds its unfinished turn, so the empty result comes from Codex being off
    // and not from the turn having ended.
    EXPECT_TRUE(model().codexAgentActivity().workingByConfigDir().isEmpty());
}

} // namespace
} // namespace quillmere::app::testing
