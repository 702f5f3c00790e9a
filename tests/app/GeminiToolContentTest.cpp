/*
 * Enables Gemini in the application model and checks that one cached quota row reaches the menu
 * bar text and that the popover gets Gemini's own view. The fixture's constructor prepares the
 * provider factory, the session file and the cached row; the test then enables the tool, loads the
 * caches, refreshes and reads the results. The test clock stamps both the session and the quota's
 * reset, so the two agree on what now is.
 */
#include "app/GeminiToolContent.h"

#include "core/UsageCacheFiles.h"
#include "model/AppViewModelFixture.h"
#include "providers/gemini/GeminiTestFiles.h"
#include "providers/gemini/GeminiUsageViewModel.h"
#include "ui/popover/GeminiUsageView.h"
#include "ui/popover/PopoverToolContent.h"

#include <QCoroTask>

#include <gtest/gtest.h>

#include <memory>

namespace quillmere::app::testing {
namespace {

using core::ToolID;
using providers::gemini::GeminiUsageViewModel;

// The application over a real Gemini view model: a session file of now and a cached quota row
// at 40 %, Gemini CLI not signed in (so no request leaves the computer).
class GeminiToolContentTest : public AppViewModelFixture {
protected:
    GeminiToolContentTest()
    {
        // Answers null for other tools, so Gemini is the sole provider this factory makes.
        m_makeProvider = [this](ToolID tool) -> std::unique_ptr<core::ToolProvider> {
            if (tool != ToolID::Gemini) {
                return nullptr;
            }
            providers::gemini::GeminiUsageEnvironment environment;
            environment.clock = &m_clock;
            environment.preferences = &m_preferences;
            environment.home = m_home.path();
            auto gemini = std::make_unique<GeminiUsageViewModel>(std::move(environment));
            // Keeps a plain pointer before ownership goes to the caller; it is good only as long
            // as that owner keeps the view model.
            m_gemini = gemini.get();
            return gemini;
        };
        const QByteArray at = m_clock.now().toIso8601().toUtf8();
        EXPECT_TRUE(quillmere::testing::writeGeminiFile(
            m_home.file(QStringLiteral(".gemini/tmp/p/chats/session-1.json")),
            R"({"startTime":")" + at +
                R"(","messages":[{"type":"gemini",)"
                R"("model":"gemini-2.5-pro","timestamp":")" +
                at +
                R"(",)"
                R"("tokens":{"input":1000,"output":10,"cached":0,"thoughts":0,"tool":0,"total":1010}}]})",
            m_clock.now()));
        providers::GeminiModelQuota row;
        row.modelId = QStringLiteral("gemini-2.5-pro");
        row.usedPercent = 40;
        row.remainingPercent = 60;
        // One hour after the test clock, so the row's window is still running when it is read.
        row.resetTime = m_clock.now() + 3600;
        core::cache::writeCacheFile(*providers::GeminiQuotaState{1, {row}, {}, {}}.toJson(),
                                    QStringLiteral("gemini-quota"));
    }

    // Null until the factory has run for Gemini; not owned here.
    GeminiUsageViewModel* m_gemini = nullptr;
};

TEST_F(GeminiToolContentTest, EnabledGeminiShowsInTheMenuBarAndThePopover)
{
    // Comes first because m_gemini is set by the factory, which must have run before the next line
    // uses the pointer.
    model().setEnabledToolIDs({ToolID::Gemini});
    m_gemini->loadCaches();
    QCoro::waitFor(m_gemini->refresh());
    EXPECT_EQ(m_gemini->errorMessage(), std::nullopt); // rows are kept on screen
    EXPECT_TRUE(m_gemini->needsSetup());
    const QList<core::MenuBarSegment> segments = model().menuBarSegments(false);
    ASSERT_EQ(segments.size(), 1);
    EXPECT_EQ(segments[0].toolID, ToolID::Gemini);
    // The row's usedPercent of 40, not its remainingPercent of 60.
    EXPECT_EQ(segments[0].text, QStringLiteral("40%"));
    EXPECT_TRUE(model().visibleTools().contains(ToolID::Gemini));

    ui::popover::ToolContentContext context;
    context.model = &model();
    context.preferences = &m_preferences;
    context.tool = ToolID::Gemini;
    const std::unique_ptr<QWidget> shown(makeGeminiToolContent(context, nullptr));
    // The cast gives null for a missing widget as well as for one of another type, so this one
    // check covers both.
    EXPECT_NE(dynamic_cast<ui::GeminiUsageView*>(shown.get()), nullptr);
}

} // namespace
} // namespace quillmere::app::testing
