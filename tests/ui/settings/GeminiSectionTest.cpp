/*
 * Drives the Gemini part of the settings view against a live view model whose clock, preferences
 * and home directory belong to the fixture. Each fixture test first puts the model in a state,
 * from a quota cache, from session files or with nothing, and then builds the section and reads
 * its row titles, pickers and stored preferences. The model comes into being through a factory
 * that runs when the application model is built, so model() has to be called before the Gemini
 * pointer is used. After a change that rebuilds rows, settle() runs before the titles are read
 * again.
 */
#include "ui/settings/providers/GeminiSection.h"

#include "SettingsViewFixture.h"
#include "core/MenuBarColumnState.h"
#include "core/UsageCacheFiles.h"
#include "providers/gemini/GeminiTestFiles.h"
#include "providers/gemini/GeminiUsageViewModel.h"
#include "support/TestPaths.h"
#include "ui/settings/MenuBarReadouts.h"
#include "ui/settings/SettingsPickers.h"
#include "ui/settings/providers/ProviderConnectionStatus.h"

#include <QApplication>
#include <QCoroTask>
#include <QScrollArea>

#include <gtest/gtest.h>

#include <memory>

namespace quillmere::ui::settings {
namespace {

using core::ToolID;
using providers::GeminiDisplayMode;
using providers::GeminiModelQuota;
using providers::GeminiQuotaState;
using providers::gemini::GeminiUsageViewModel;

// A settings view whose Gemini tool is a real view model over the temporary home.
class GeminiSectionFixture : public testing::SettingsViewFixture {
protected:
    GeminiSectionFixture()
    {
        // The factory is set in the constructor so that it is in place before a test's first call
        // of model(). It keeps this, and the environment takes the addresses of the fixture's
        // clock and preferences, so the view model works on the same objects that the tests read
        // and change.
        m_makeProvider = [this](ToolID tool) -> std::unique_ptr<core::ToolProvider> {
            if (tool != ToolID::Gemini) {
                return nullptr;
            }
            providers::gemini::GeminiUsageEnvironment environment;
            environment.clock = &m_clock;
            environment.preferences = &m_preferences;
            environment.home = m_home.path();
            auto gemini = std::make_unique<GeminiUsageViewModel>(std::move(environment));
            // The raw pointer is taken before ownership leaves with the return value. The fixture
            // merely observes the view model and must not delete it.
            m_gemini = gemini.get();
            return gemini;
        };
    }

    // Quota rows (and so columns) from the cache, as at a start.
    void cacheRows()
    {
        // Used and remaining add up to 100, and the reset lies after the fixture clock's present,
        // so the quota is still running when it is loaded.
        GeminiModelQuota row;
        row.modelId = QStringLiteral("gemini-2.5-pro");
        row.usedPercent = 40;
        row.remainingPercent = 60;
        row.resetTime = m_clock.now() + 3600;
        core::cache::writeCacheFile(*GeminiQuotaState{1, {row}, {}, QStringLiteral("Pro")}.toJson(),
                                    QStringLiteral("gemini-quota"));
        // The cache file is written first because loadCaches() reads what is there at that moment.
        // The model() call makes sure m_gemini is set before it is dereferenced.
        model();
        m_gemini->loadCaches();
    }

    // Gemini CLI present, with this month's replies of two models, read by a refresh.
    void readSessions()
    {
        // Dated now: usage dated after tomorrow would count in no window.
        const QByteArray at = m_clock.now().toIso8601().toUtf8();
        // A fatal assertion in a helper returns from the helper alone, so a failed write here
        // marks the test as failed and skips the refresh below, while the calling test goes on.
        ASSERT_TRUE(quillmere::testing::writeGeminiFile(
            m_home.file(QStringLiteral(".gemini/tmp/p/chats/session-1.json")),
            R"({"startTime":")" + at +
                R"(","messages":[)"
                R"({"type":"gemini","model":"gemini-2.5-pro","timestamp":")" +
                at +
                R"("},)"
                R"({"type":"gemini","model":"gemini-2.5-pro","timestamp":")" +
                at +
                R"("},)"
                R"({"type":"gemini","model":"gemini-2.5-flash","timestamp":")" +
                at + R"("}]})",
            m_clock.now()));
        model();
        // refresh() is a coroutine. Waiting for it here means the replies are already counted when
        // the helper returns, and callers can build the section straight away.
        QCoro::waitFor(m_gemini->refresh());
    }

    // Builds the section over the current state of the model, so a test that needs columns or
    // token data calls cacheRows() or readSessions() first. The model() call guards the
    // dereference of m_gemini for tests that did neither.
    std::unique_ptr<GeminiSection> section()
    {
        model();
        auto made = std::make_unique<GeminiSection>(view(), *m_gemini);
        settle();
        return made;
    }

    // Null until model() has run the factory.
    GeminiUsageViewModel* m_gemini = nullptr;
};

TEST_F(GeminiSectionFixture, TheApplicationModelNamesTheToolsViewModel)
{
    model();
    ASSERT_NE(m_gemini, nullptr);
    EXPECT_EQ(model().geminiVM(), m_gemini);
}

TEST_F(GeminiSectionFixture, WithoutColumnsOnePickerLeadsTheSwitches)
{
    const std::unique_ptr<GeminiSection> shown = section();
    // No models yet: the breakdown editor would be an empty row.
    EXPECT_EQ(shown->rowTitles(),
              (QStringList{QStringLiteral("Display"), QStringLiteral("Show token details"),
                           QStringLiteral("Usage notifications")}));
    // Pickers are found by object name, which is the same text as the title of their row.
    const auto* picker = shown->findChild<SpreadPicker*>(QStringLiteral("Display"));
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->selectedLabel(), QStringLiteral("Max Model %"));
}

TEST_F(GeminiSectionFixture, TokenDetailsSwitchBringsTheBreakdownEditor)
{
    readSessions();
    const std::unique_ptr<GeminiSection> shown = section();
    // With sessions read, the editor sits at index 2, between the token switch and the
    // notifications row. QStringList::value() gives an empty string for a missing index, so a list
    // that is too short fails the comparison instead of going out of bounds.
    EXPECT_EQ(shown->rowTitles().value(2), QStringLiteral("Model breakdown"));
    m_gemini->setShowTokenDetails(false);
    settle();
    EXPECT_EQ(shown->rowTitles(),
              (QStringList{QStringLiteral("Display"), QStringLiteral("Show token details"),
                           QStringLiteral("Usage notifications")}));
    EXPECT_EQ(m_preferences.boolValue(QStringLiteral("QM.gemini.showTokenDetails")), false);
    m_gemini->setShowTokenDetails(true);
    settle();
    EXPECT_EQ(shown->rowTitles().value(2), QStringLiteral("Model breakdown"));
}

TEST_F(GeminiSectionFixture, ChoosingADisplayStoresTheMode)
{
    const std::unique_ptr<GeminiSection> shown = section();
    auto* picker = shown->findChild<SpreadPicker*>(QStringLiteral("Display"));
    ASSERT_NE(picker, nullptr);
    // choose() takes the value that is stored, "cost", and not the label a user sees.
    picker->choose(QStringLiteral("cost"));
    EXPECT_EQ(m_gemini->displayMode(), GeminiDisplayMode::cost);
    EXPECT_EQ(m_preferences.string(QStringLiteral("QM.gemini.displayMode")),
              QStringLiteral("cost"));
}

TEST_F(GeminiSectionFixture, TwoColumnsShowTheLeftAndRightPickers)
{
    cacheRows();
    const std::unique_ptr<GeminiSection> shown = section();
    // Cached quota rows add the Tray row, but with a single column the one Display picker stays.
    // Turning on the second column below replaces it with a left and a right picker.
    EXPECT_EQ(shown->rowTitles().mid(0, 2),
              (QStringList{QStringLiteral("Tray"), QStringLiteral("Display")}));
    GeminiSection::readouts(*m_gemini, view()).setMenuBarColumnCount(true);
    settle();
    EXPECT_EQ(shown->rowTitles().mid(0, 3),
              (QStringList{QStringLiteral("Tray"), QStringLiteral("Left column"),
                           QStringLiteral("Right column")}));
    // A percent on the left suggests the token count on the right.
    EXPECT_EQ(m_gemini->effectiveRightColumn(), QStringLiteral("tokenCount"));
    // Choosing on the left what the right shows swaps the two.
    shown->findChild<SpreadPicker*>(QStringLiteral("Left column"))
        ->choose(QStringLiteral("tokenCount"));
    // Before the choice the left shows the percentage and the right tokenCount. Picking tokenCount
    // on the left hands the old left value to the right, which therefore reads "percentage" and
    // not the "percentageWithRate" that suggestedRight() gives for a token count.
    settle();
    EXPECT_EQ(m_gemini->displayMode(), GeminiDisplayMode::tokenCount);
    EXPECT_EQ(m_gemini->effectiveRightColumn(), QStringLiteral("percentage"));
    // The badge text is the plan name that cacheRows() put in the quota state.
    EXPECT_EQ(providerPlanBadge(model(), ToolID::Gemini), QStringLiteral("Pro"));
}

TEST(GeminiSectionRulesTest, SuggestedRightColumn)
{
    EXPECT_EQ(GeminiSection::suggestedRight(QStringLiteral("tokenCount")),
              QStringLiteral("percentageWithRate"));
    EXPECT_EQ(GeminiSection::suggestedRight(QStringLiteral("percentageWithReset")),
              QStringLiteral("tokenCount"));
}

TEST_F(GeminiSectionFixture, RendersThePane)
{
    // A fixed family and size keep the picture's text from following the desktop's font setting.
    // The font belongs to the whole application, so the earlier one is saved and put back for the
    // tests that run afterwards.
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSizeF(10.0);
    const QFont saved = QApplication::font();
    QApplication::setFont(font);
    readSessions();
    cacheRows();
    model().setEnabledToolIDs({ToolID::Gemini});
    view().setSelectedPane(SettingsPane::provider(ToolID::Gemini));
    view().show();
    settle();
    QScrollArea* scroll = view().paneScroll();
    ASSERT_NE(scroll, nullptr);
    QWidget* content = scroll->widget();
    const int width = scroll->viewport()->width();
    // The content is stretched to its full height so that the grab holds the whole pane and not
    // just the scrolled part. heightForWidth() is -1 for a widget whose height does not depend on
    // its width, and the maximum then falls back to the size hint.
    content->resize(width, std::max(content->heightForWidth(width), content->sizeHint().height()));
    settle();
    EXPECT_TRUE(content->grab().save(
        quillmere::testing::renderFile(QStringLiteral("settings-provider-gemini.png"))));
    view().hide();
    QApplication::setFont(saved);
}

} // namespace
} // namespace quillmere::ui::settings
