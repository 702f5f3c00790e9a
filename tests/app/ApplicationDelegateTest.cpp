#include "app/ApplicationDelegate.h"

#include "app/QuillmereApp.h"
#include "model/AppViewModelFixture.h"
#include "support/TableTest.h"

#include <QSignalSpy>

namespace quillmere::app::testing {
namespace {

QUrl toolURL(const QString& tool)
{
    return QUrl(QStringLiteral("quillmere://tool/") + tool);
}

class ApplicationDelegateTest : public AppViewModelFixture {
protected:
    ApplicationDelegate m_delegate;
};

TEST_F(ApplicationDelegateTest, KeepsTheFourNewestURLsUntilTheModelArrives)
{
    const QStringList tools{QStringLiteral("claude"), QStringLiteral("codex"),
                            QStringLiteral("cursor"), QStringLiteral("copilot"),
                            QStringLiteral("gemini"), QStringLiteral("kimi")};
    for (const QString& tool : tools) {
        m_delegate.openURLs({toolURL(tool)});
    }
    ASSERT_EQ(m_delegate.pendingURLs().size(), 4);
    EXPECT_EQ(m_delegate.pendingURLs().first(), toolURL(QStringLiteral("cursor")));

    QSignalSpy popovers(&model(), &AppViewModel::popoverRequested);
    m_delegate.setAppViewModel(&model());
    m_delegate.replayPendingURLs();
    m_delegate.replayPendingURLs(); // a second hand-over replays nothing
    EXPECT_EQ(popovers.size(), 4);
    EXPECT_EQ(model().selectedToolID(), core::ToolID::Kimi);
    EXPECT_TRUE(m_delegate.pendingURLs().isEmpty());
}

TEST_F(ApplicationDelegateTest, URLAfterTheModelIsHandledAtOnce)
{
    m_delegate.setAppViewModel(&model());
    m_delegate.openURLs({toolURL(QStringLiteral("codex"))});
    EXPECT_TRUE(m_delegate.pendingURLs().isEmpty());
    EXPECT_EQ(model().selectedToolID(), core::ToolID::Codex);
}

TEST_F(ApplicationDelegateTest, ReopenOpensOnlyQuillmereArguments)
{
    m_delegate.handleReopen({QStringLiteral("--verbose"), QStringLiteral("https://x.test/"),
                             QStringLiteral("quillmere://tool/gemini")});
    EXPECT_EQ(m_delegate.pendingURLs(), QList<QUrl>{toolURL(QStringLiteral("gemini"))});
}

TEST_F(ApplicationDelegateTest, LaterStartWithoutAnAddressAsksToBeShown)
{
    m_delegate.setAppViewModel(&model());
    QSignalSpy shown(&m_delegate, &ApplicationDelegate::showRequested);
    QSignalSpy popovers(&model(), &AppViewModel::popoverRequested);
    m_delegate.handleLaterStart({QStringLiteral("--verbose"), QStringLiteral("https://x.test/")});
    EXPECT_EQ(shown.size(), 1);
    EXPECT_EQ(popovers.size(), 0);
}

TEST_F(ApplicationDelegateTest, LaterStartWithAnAddressOpensIt)
{
    m_delegate.setAppViewModel(&model());
    QSignalSpy shown(&m_delegate, &ApplicationDelegate::showRequested);
    QSignalSpy popovers(&model(), &AppViewModel::popoverRequested);
    m_delegate.handleLaterStart({toolURL(QStringLiteral("codex")).toString()});
    EXPECT_EQ(shown.size(), 0);
    EXPECT_EQ(popovers.size(), 1);
    EXPECT_EQ(model().selectedToolID(), core::ToolID::Codex);
}

TEST_F(ApplicationDelegateTest, FirstStartWithoutAnAddressShowsNothing)
{
    m_delegate.setAppViewModel(&model());
    QSignalSpy shown(&m_delegate, &ApplicationDelegate::showRequested);
    m_delegate.handleReopen({});
    EXPECT_EQ(shown.size(), 0);
}

struct MigrationCase {
    const char* name;
    bool onboardingCompleted;
    std::optional<bool> storedIcons;
    std::optional<bool> expectedIcons;
};

const MigrationCase kMigrationCases[] = {
    {"FreshInstallKeepsDefaults", false, std::nullopt, std::nullopt},
    {"ExistingInstallTurnsIconsOff", true, std::nullopt, false},
    {"ExplicitTrueKept", true, true, true},
    {"ExplicitFalseKept", true, false, false},
};

class ProviderLabelMigrationTest : public AppViewModelFixture,
                                   public ::quillmere::testing::TableRow<MigrationCase> {};

TABLE_TEST_P(ProviderLabelMigrationTest, MigratesOnce)
{
    const MigrationCase& c = GetParam();
    const QString menuBarIcons = QStringLiteral("QM.menuBarProviderIcons");
    m_preferences.setBool(QStringLiteral("QM.onboardingCompleted.v1"), c.onboardingCompleted);
    if (c.storedIcons) {
        m_preferences.setBool(menuBarIcons, *c.storedIcons);
    }
    QuillmereApp::migrateProviderLabelDefaults(m_preferences);
    EXPECT_EQ(m_preferences.boolValue(menuBarIcons), c.expectedIcons);
    EXPECT_EQ(m_preferences.boolValue(QStringLiteral("QM.popoverProviderIcons")).has_value(),
              c.onboardingCompleted);
    // Once done, a later run leaves a removed value alone.
    m_preferences.remove(menuBarIcons);
    QuillmereApp::migrateProviderLabelDefaults(m_preferences);
    EXPECT_FALSE(m_preferences.contains(menuBarIcons));
}

INSTANTIATE_TABLE(Cases, ProviderLabelMigrationTest, kMigrationCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
} // namespace quillmere::app::testing
