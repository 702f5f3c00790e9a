#include "ui/settings/providers/CursorSection.h"

#include "base/Preferences.h"
#include "core/MenuBarColumnState.h"
#include "core/MenuBarSegment.h"
#include "core/ToolID.h"
#include "core/UsageCacheFiles.h"
#include "providers/cursor/CursorAccountStore.h"
#include "providers/cursor/CursorTestTokens.h"
#include "providers/cursor/CursorUsageViewModel.h"
#include "support/TableTest.h"
#include "support/TestPaths.h"
#include "system/Symbols.h"
#include "ui/popover/CursorSignInButton.h"
#include "ui/settings/MenuBarColumnsBlock.h"
#include "ui/settings/MenuBarReadouts.h"
#include "ui/settings/SettingsControls.h"
#include "ui/settings/SettingsPickers.h"
#include "ui/settings/SettingsViewFixture.h"
#include "ui/settings/providers/ProviderPane.h"
#include "ui/settings/providers/ProviderPaneParts.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QImage>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace quillmere::ui::settings::testing {
namespace {

using providers::cursor::CursorUsageViewModel;

class CursorSectionTest : public SettingsViewFixture {
protected:
    CursorSectionTest() { useCursorViewModel(m_store); }

    CursorUsageViewModel& cursor() { return *model().cursorVM(); }
    std::unique_ptr<CursorSection> section()
    {
        auto shown = std::make_unique<CursorSection>(view(), cursor());
        shown->resize(460, shown->sizeHint().height());
        return shown;
    }
    void shoot(QWidget& widget, const char* name)
    {
        widget.resize(460, widget.sizeHint().height());
        const QImage image = widget.grab().toImage();
        EXPECT_GT(image.height(), 40);
        image.save(quillmere::testing::renderFile(
            QStringLiteral("cursor-settings-%1.png").arg(QString::fromLatin1(name))));
    }

    // A reading of a $20 plan with the given API and Auto quota shares, as if cached by the
    // last run.
    void readShares(double api, double autoShare)
    {
        providers::cursor::CursorUsageSummary summary;
        summary.planUsage.totalSpend = 500;
        summary.planUsage.limit = 2000;
        summary.planUsage.remaining = 1500;
        summary.planUsage.apiPercentUsed = api;
        summary.planUsage.autoPercentUsed = autoShare;
        core::cache::writeCacheFile(*summary.toJson(), QStringLiteral("cursor-usage"));
        cursor().loadCaches();
    }
    MenuBarReadouts readouts() { return MenuBarReadouts::cursor(cursor(), m_preferences); }
    std::optional<QString> storedRight() const
    {
        return m_preferences.string(QStringLiteral("QM.cursor.menuBar.right"));
    }
    std::optional<QString> remembered() const
    {
        return m_preferences.string(QStringLiteral("QM.cursor.menuBar.rightRemembered"));
    }

    providers::cursor::CursorAccountStore m_store{m_preferences};
};

struct CursorSuggestionCase {
    const char* name;
    const char* left;
    double api;
    double autoShare;
    const char* suggested;
};

const CursorSuggestionCase kCursorSuggestionCases[] = {
    {"SpendingTakesTheLargerAutoShare", "spending", 10, 20, "autoPercent"},
    {"SpendingTakesApiOnATie", "spending", 20, 20, "apiPercent"},
    {"SpendingTakesTheLargerApiShare", "spending", 30, 20, "apiPercent"},
    {"ApiLeftTakesAuto", "apiPercent", 30, 20, "autoPercent"},
    {"AutoLeftTakesApi", "autoPercent", 10, 20, "apiPercent"},
};

class CursorSuggestionTest : public CursorSectionTest,
                             public ::quillmere::testing::TableRow<CursorSuggestionCase> {};

TABLE_TEST_P(CursorSuggestionTest, TwoColumnsBringTheUsualPartner)
{
    const CursorSuggestionCase& c = GetParam();
    readShares(c.api, c.autoShare);
    readouts().setMenuBarLeftColumn(QString::fromLatin1(c.left));
    EXPECT_EQ(readouts().suggestedMenuBarRightColumn(), QString::fromLatin1(c.suggested));
    readouts().setMenuBarColumnCount(true);
    EXPECT_EQ(storedRight(), QString::fromLatin1(c.suggested));
    EXPECT_EQ(remembered(), std::nullopt);
}

INSTANTIATE_TABLE(Cases, CursorSuggestionTest, kCursorSuggestionCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(CursorSectionTest, TheHeaderNamesThePlanOfTheShownReading)
{
    ProviderHeaderRow before(core::ToolID::Cursor, model(), m_preferences);
    EXPECT_EQ(before.badgeText(), QString());
    providers::cursor::CursorUsageSummary summary;
    summary.planType = QStringLiteral("pro_plus");
    summary.planUsage.limit = 2000;
    core::cache::writeCacheFile(*summary.toJson(), QStringLiteral("cursor-usage"));
    cursor().loadCaches();
    ProviderHeaderRow header(core::ToolID::Cursor, model(), m_preferences);
    EXPECT_EQ(header.badgeText(), QStringLiteral("Pro+"));
}

TEST_F(CursorSectionTest, TheAccountLineGreensOnlyItsCheckMark)
{
    providers::cursor::CursorUsageSummary summary;
    summary.email = QStringLiteral("ada@example.com");
    summary.planType = QStringLiteral("pro_plus");
    summary.planUsage.limit = 2000;
    core::cache::writeCacheFile(*summary.toJson(), QStringLiteral("cursor-usage"));
    cursor().loadCaches();
    const auto shown = section();
    ASSERT_TRUE(shown->rowTitles().contains(QStringLiteral("Account")));
    auto* mark = shown->findChild<system::SymbolView*>(QStringLiteral("cursorAccountMark"));
    auto* email = shown->findChild<QLabel*>(QStringLiteral("cursorAccountEmail"));
    auto* plan = shown->findChild<QLabel*>(QStringLiteral("cursorAccountPlan"));
    ASSERT_NE(mark, nullptr);
    ASSERT_NE(email, nullptr);
    ASSERT_NE(plan, nullptr);
    EXPECT_EQ(mark->name(), QStringLiteral("checkmark.circle.fill"));
    EXPECT_EQ(mark->color(), ProviderPaneParts::green());
    EXPECT_EQ(email->text(), QStringLiteral("ada@example.com"));
    EXPECT_EQ(plan->text(), QStringLiteral("(Pro+)"));
    // The address in the secondary grey (window text at 60 %), the plan in the tertiary (40 %).
    QColor secondary = shown->palette().color(QPalette::WindowText);
    secondary.setAlphaF(0.6F);
    QColor tertiary = secondary;
    tertiary.setAlphaF(0.4F);
    EXPECT_EQ(email->palette().color(QPalette::WindowText), secondary);
    EXPECT_EQ(plan->palette().color(QPalette::WindowText), tertiary);
    shoot(*shown, "account");
}

TEST_F(CursorSectionTest, ChoosingTheOtherSidesReadoutSwapsTheColumns)
{
    readShares(10, 20);
    readouts().setMenuBarRightColumn(QStringLiteral("percentage"));
    EXPECT_EQ(cursor().leftColumn(), QStringLiteral("spending"));
    readouts().setMenuBarLeftColumn(QStringLiteral("percentage"));
    EXPECT_EQ(cursor().leftColumn(), QStringLiteral("percentage"));
    EXPECT_EQ(storedRight(), QStringLiteral("spending"));
    readouts().setMenuBarRightColumn(QStringLiteral("percentage"));
    EXPECT_EQ(cursor().leftColumn(), QStringLiteral("spending"));
    EXPECT_EQ(storedRight(), QStringLiteral("percentage"));
    readouts().setMenuBarColumnCount(false);
    EXPECT_EQ(storedRight(), QStringLiteral("off"));
    EXPECT_EQ(remembered(), QStringLiteral("percentage"));
}

TEST_F(CursorSectionTest, TheMenuBarShowsBothColumns)
{
    model().setEnabledToolIDs({core::ToolID::Cursor});
    model().setMenuBarEnabledToolIDs({core::ToolID::Cursor});
    readShares(10, 20);
    readouts().setMenuBarRightColumn(QStringLiteral("autoPercent"));
    QStringList texts;
    for (const core::MenuBarSegment& segment : model().menuBarSegments(false)) {
        if (segment.toolID == core::ToolID::Cursor) {
            texts.append(segment.text);
        }
    }
    // $5 of $20 on the left, the Auto share on the right.
    EXPECT_EQ(texts, (QStringList{QStringLiteral("$5/$20"), QStringLiteral("20%")}));
}

TEST_F(CursorSectionTest, WithoutQuotaSharesTwoColumnsAreRefused)
{
    readShares(0, 0);
    readouts().setMenuBarColumnCount(true);
    EXPECT_EQ(storedRight(), std::nullopt);
    const auto shown = section();
    EXPECT_EQ(shown->findChild<MenuBarColumnsBlock*>(), nullptr);
    EXPECT_NE(shown->findChild<SpreadPicker*>(QStringLiteral("Display")), nullptr);
}

TEST_F(CursorSectionTest, OfferedColumnsShowTheLayoutBlockAndBothPickers)
{
    readShares(10, 20);
    const auto shown = section();
    const auto* block = shown->findChild<MenuBarColumnsBlock*>();
    ASSERT_NE(block, nullptr);
    EXPECT_FALSE(block->showsTwoColumns());
    EXPECT_NE(shown->findChild<SpreadPicker*>(QStringLiteral("Display")), nullptr);
    EXPECT_EQ(shown->findChild<SpreadPicker*>(QStringLiteral("Right column")), nullptr);
    block->tile(2)->click();
    EXPECT_EQ(storedRight(), QStringLiteral("autoPercent"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The section follows the new right column.
    const auto* right = shown->findChild<SpreadPicker*>(QStringLiteral("Right column"));
    ASSERT_NE(right, nullptr);
    EXPECT_EQ(right->selection(), QStringLiteral("autoPercent"));
    EXPECT_NE(shown->findChild<SpreadPicker*>(QStringLiteral("Left column")), nullptr);
    const auto* rebuilt = shown->findChild<MenuBarColumnsBlock*>();
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_EQ(rebuilt->previewSegments().size(), 2);
    shoot(*shown, "two-columns");
}

struct AtLimitNoteCase {
    const char* name;
    core::ToolID tool;
    bool ultraCompact;
    const char* note;
};

const AtLimitNoteCase kAtLimitNoteCases[] = {
    {"NamesTheBlocksTool", core::ToolID::Cursor, false,
     "Cursor is at its limit, so the tray shows the reset countdown until it resets."},
    {"UltraCompactSpeaksInstead", core::ToolID::Cursor, true,
     "Ultra-compact is on, so the tray shows a single indicator. Columns apply to the standard "
     "tray."},
    {"NeverForAntigravity", core::ToolID::Antigravity, false, ""},
};

class AtLimitNoteTest : public CursorSectionTest,
                        public quillmere::testing::TableRow<AtLimitNoteCase> {};

// The tray counts down to the reset of a tool at its limit; the block says why.
TABLE_TEST_P(AtLimitNoteTest, FollowsTheTraysCountdown)
{
    readShares(10, 20);
    m_preferences.setBool(QStringLiteral("QM.menuBarUltraCompact"), GetParam().ultraCompact);
    MenuBarColumnsBlock block(GetParam().tool, cursor(), readouts(), m_preferences);
    core::MenuBarSegment countdown;
    countdown.toolID = GetParam().tool;
    countdown.text = QStringLiteral("2h 5m");
    countdown.isResetCountdown = true;
    block.followMenuBar([countdown](bool) { return QList<core::MenuBarSegment>{countdown}; },
                        &cursor());
    EXPECT_EQ(block.note(), QString::fromUtf8(GetParam().note));
}

INSTANTIATE_TABLE(Cases, AtLimitNoteTest, kAtLimitNoteCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// The note is a caption: 11 points beside the 13-point title of the block.
TEST_F(CursorSectionTest, TheLayoutNoteIsACaption)
{
    readShares(10, 20);
    m_preferences.setBool(QStringLiteral("QM.menuBarUltraCompact"), true);
    MenuBarColumnsBlock block(core::ToolID::Cursor, cursor(), readouts(), m_preferences);
    const SettingsLabel* title = nullptr;
    const SettingsLabel* note = nullptr;
    for (const SettingsLabel* label : block.findChildren<SettingsLabel*>()) {
        if (label->text() == QStringLiteral("Tray layout")) {
            title = label;
        } else if (!block.note().isEmpty() && label->text() == block.note()) {
            note = label;
        }
    }
    ASSERT_NE(title, nullptr);
    ASSERT_NE(note, nullptr);
    EXPECT_NEAR(note->font().pointSizeF() / title->font().pointSizeF(), 11.0 / 13.0, 0.005);
}

TEST_F(CursorSectionTest, SessionFromTheCommandLineNeedsNoSignInRow)
{
    m_home.write(QStringLiteral(".cursor/auth.json"),
                 R"({"accessToken":")" +
                     quillmere::testing::cursorTokenFor(QStringLiteral("auth0|u7")).toUtf8() +
                     R"("})");
    QCoro::waitFor(cursor().refresh());
    const auto shown = section();
    EXPECT_EQ(shown->rowTitles(), (QStringList{"Display", "Show conversation details",
                                               "Usage notifications", "Other Cursor accounts"}));
    shoot(*shown, "command-line");
}

TEST_F(CursorSectionTest, EncryptedSignInOffersTheButton)
{
    ASSERT_TRUE(quillmere::testing::writeEncryptedCursorState(
        m_home.file(QStringLiteral(".config/Cursor/User/globalStorage/state.vscdb"))));
    QCoro::waitFor(cursor().refresh());
    const auto shown = section();
    EXPECT_EQ(shown->rowTitles().first(), QStringLiteral("Sign in to Cursor"));
    EXPECT_NE(shown->findChild<popover::CursorSignInButton*>(), nullptr);
    shoot(*shown, "encrypted");
}

TEST_F(CursorSectionTest, MultiAccountOpensItsPane)
{
    const auto shown = section();
    auto* open = shown->findChild<QPushButton*>(QStringLiteral("multiAccount"));
    ASSERT_NE(open, nullptr);
    open->click();
    EXPECT_EQ(view().selectedPane(), SettingsPane::of(SettingsPane::Kind::MultiAccount));
}

// The switch of the row titled `title` in the section's current rows.
SettingsSwitch* switchOfRow(QWidget& section, const QString& title)
{
    for (SettingsLabel* label : section.findChildren<SettingsLabel*>()) {
        if (label->text() == title && label->parentWidget()) {
            if (auto* toggle = label->parentWidget()->findChild<SettingsSwitch*>()) {
                return toggle;
            }
        }
    }
    return nullptr;
}

TEST_F(CursorSectionTest, TheNotificationsSwitchFollowsItsStoredKey)
{
    const auto shown = section();
    const QString title = QStringLiteral("Usage notifications");
    ASSERT_NE(switchOfRow(*shown, title), nullptr);
    EXPECT_TRUE(switchOfRow(*shown, title)->isChecked());
    // Changed elsewhere, as sync or another window would.
    m_preferences.setBool(QStringLiteral("cursor.notificationsEnabled"), false);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_NE(switchOfRow(*shown, title), nullptr);
    EXPECT_FALSE(switchOfRow(*shown, title)->isChecked());
}

} // namespace
} // namespace quillmere::ui::settings::testing
