/*
 * Checks the ranking card by the texts, symbols and colours it shows for a given CommunityService
 * snapshot. The fixture publishes rankings through the service, and the card is built on that
 * service and a manual clock, so ages and contents are fixed by the test. Several tests change the
 * ranking, the preferences or the palette while a card exists, because the card has to follow
 * without being rebuilt by its owner.
 */
#include "activity/RankingSection.h"

#include "activity/CommunityService.h"
#include "base/Clock.h"
#include "base/Preferences.h"
#include "support/DigitCells.h"
#include "support/TableTest.h"
#include "support/TestPaths.h"
#include "system/MemorySecretStore.h"
#include "system/RecordingDesktopServices.h"
#include "system/Symbols.h"
#include "ui/kit/CardStyle.h"

#include <QColor>
#include <QLabel>
#include <QPalette>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace quillmere::ui::popover {
namespace {

using Entry = activity::CommunityService::RankingEntry;

class RankingSectionTest : public ::testing::Test {
protected:
    // Created on first use, so that a test can store the base address or the profile state before
    // the service reads its preferences.
    activity::CommunityService& community()
    {
        if (!m_community) {
            m_community =
                std::make_unique<activity::CommunityService>(m_preferences, m_secrets, m_desktop);
        }
        return *m_community;
    }
    // Publishes a snapshot stamped with the manual clock's time. It can be called again while a
    // card is alive, which is how a replacement of the ranking is tested.
    void rank(QList<Entry> global, QList<Entry> providers = {},
              std::optional<Entry> country = std::nullopt)
    {
        community().setRanking(activity::CommunityService::RankingSnapshot{
            std::move(global), std::move(providers), std::move(country), {}, m_clock.now()});
    }

    // Declared in order of dependence: the preferences need the folder, the secret store needs the
    // clock, and the service, being last, goes before everything it was built with.
    QTemporaryDir m_folder;
    base::ManualClock m_clock;
    base::Preferences m_preferences{m_folder.filePath(QStringLiteral("preferences.json"))};
    system::MemorySecretStore m_secrets{m_clock};
    system::RecordingDesktopServices m_desktop;
    std::unique_ptr<activity::CommunityService> m_community;
};

const Entry kRankingWeek{"w:2026-W11", "Week 11, 2026", 3, 50, "#3", {}, {}, {}};
// After the rank label come the percentile text, the places moved and the cohort label. A positive
// move is upwards and a negative one downwards, as in the entry below with -2.
const Entry kRankingMonth{"m:2026-03", "March 2026", 12, 240, "#12", "Top 5%", 1, {}};
const Entry kRankingMonthNoPercentile{"m:2026-03", "March 2026", 4, 90, "#4", {}, -2, {}};

// The card takes its headline from the month's entry. A week's entry alone does not replace it, so
// the card still shows the waiting text.
TEST_F(RankingSectionTest, WithoutAMonthEntryItIsStillWorkingOut)
{
    rank({kRankingWeek});
    RankingSection card(community(), m_clock);
    EXPECT_TRUE(card.texts().contains(QStringLiteral("Working out where you stand")));
    EXPECT_TRUE(card.texts().contains(QStringLiteral("Claim my profile")));
}

TEST_F(RankingSectionTest, UpdatedFollowsALaterSync)
{
    m_clock.setNow(base::Instant::fromSecondsSince2001(700000000));
    // 7200 seconds before the manual clock's time, which the card words as two hours.
    m_preferences.setDate(activity::CommunityService::kLastSyncKey, m_clock.now() - 7200.0);
    RankingSection card(community(), m_clock);
    EXPECT_TRUE(card.texts().contains(QStringLiteral("Updated 2h ago")));
    // The clock stands still here; the stored sync time alone changes, and the existing card must
    // replace its old text and not add a second one.
    m_preferences.setDate(activity::CommunityService::kLastSyncKey, m_clock.now() - 300.0);
    EXPECT_TRUE(card.texts().contains(QStringLiteral("Updated 5m ago")));
    EXPECT_FALSE(card.texts().contains(QStringLiteral("Updated 2h ago")));
}

// With a percentile the headline is "Top 5%", and the rank moves to the line below, next to the
// month.
TEST_F(RankingSectionTest, ShowsThePercentileAndAMoveUp)
{
    rank({kRankingWeek, kRankingMonth});
    RankingSection card(community(), m_clock);
    const QStringList texts = card.texts();
    EXPECT_TRUE(texts.contains(QStringLiteral("Top 5%")));
    EXPECT_TRUE(texts.contains(QStringLiteral("#12 \u00B7 March 2026")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Up 1 places")));
}

// Without a percentile the rank itself is the headline and the line below gives the size of the
// field. The move of -2 is worded as "Down 2 places", its sign turned into the word.
TEST_F(RankingSectionTest, ShowsTheRankAndAMoveDownWithoutPercentile)
{
    rank({kRankingMonthNoPercentile});
    RankingSection card(community(), m_clock);
    const QStringList texts = card.texts();
    EXPECT_TRUE(texts.contains(QStringLiteral("#4")));
    EXPECT_TRUE(texts.contains(QStringLiteral("of 90 developers \u00B7 March 2026")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Down 2 places")));
}

struct MovementLookCase {
    const char* name;
    Entry month;
    QColor light; // the movement's text in the light look
    QColor dark;  // and after a switch to the dark look
};

const MovementLookCase kMovementLookCases[] = {
    // Black and the dark look's #f2f2f2 at 60 %.
    {"ADownFollowsTheSecondaryText", kRankingMonthNoPercentile, QColor(0, 0, 0, 153),
     QColor(0xf2, 0xf2, 0xf2, 153)},
    {"AnUpStaysGreen", kRankingMonth, QColor(52, 199, 89), QColor(52, 199, 89)},
};

class RankingMovementLookTest : public RankingSectionTest,
                                public ::quillmere::testing::TableRow<MovementLookCase> {};

// The colour is read twice from the same label, before and after the host's palette changes. A
// secondary colour worked out once when the card was built would pass the first check and fail the
// second.
TABLE_TEST_P(RankingMovementLookTest, TakesItsColourInTheLookShownNow)
{
    rank({GetParam().month});
    QWidget host;
    QPalette light = host.palette();
    // Fixed to black so that the expected light colour does not depend on the palette of the
    // platform. The secondary text is this colour at an alpha of 153, which is 0.6 × 255.
    light.setColor(QPalette::WindowText, Qt::black);
    host.setPalette(light);
    // Owned by the host through the parent, which also lets it inherit the host's palette. The
    // host is a local object, so the card is gone before the service it refers to.
    auto* card = new RankingSection(community(), m_clock, &host);
    const auto* text = card->findChild<QLabel*>(QStringLiteral("movementText"));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->palette().color(QPalette::WindowText), GetParam().light);
    host.setPalette(ui::kit::darkPalette());
    EXPECT_EQ(text->palette().color(QPalette::WindowText), GetParam().dark);
}

INSTANTIATE_TABLE(Cases, RankingMovementLookTest, kMovementLookCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// A rank and the breakdown's standings set their digits in cells of one width, so the rows'
// figures line up whatever the font.
TEST_F(RankingSectionTest, RanksSetTheirDigitsInCells)
{
    const Entry tool{"m:2026-03", "March 2026", 3, 100, "#3", {}, {}, QStringLiteral("Claude")};
    const Entry country{"m:2026-03", "March 2026", 7, 30, "#7", "Top 25%", {}, {}};
    rank({kRankingMonthNoPercentile}, {tool}, country);
    const RankingSection card(community(), m_clock);
    // One figure for each place: the headline rank, a tool's standing and the country's. The
    // country has a percentile, so its row shows "Top 25%" in place of "#7".
    for (const char* figure : {"#4", "#3", "Top 25%"}) {
        EXPECT_TRUE(quillmere::testing::setsDigitsInCells(card, QString::fromLatin1(figure)));
    }
}

// Six tools go in and the first four are listed: T3 is there, T4 is not. The country's row does
// not count towards that limit.
TEST_F(RankingSectionTest, ListsFourToolsThenTheCountry)
{
    QList<Entry> tools;
    for (int i = 0; i < 6; ++i) {
        tools.append(
            {"m:2026-03", "March 2026", i + 1, 100, "#", {}, {}, QStringLiteral("T%1").arg(i)});
    }
    // The second tool loses its name and must appear under the general word "Tool", still taking
    // up one of the four rows.
    tools[1].cohortLabel.reset();
    const Entry country{"m:2026-03", "March 2026", 7, 30, "#7", "Top 25%", {}, {}};
    rank({kRankingMonth}, tools, country);
    RankingSection card(community(), m_clock);
    const QStringList texts = card.texts();
    EXPECT_TRUE(texts.contains(QStringLiteral("T0")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Tool")));
    EXPECT_TRUE(texts.contains(QStringLiteral("T3")));
    EXPECT_FALSE(texts.contains(QStringLiteral("T4")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Country")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Top 25%")));
}

struct MovementCase {
    const char* name;
    Entry headline;
    const char* text;
    const char* symbol;
    std::optional<QColor> colour; // none: the secondary colour of the palette
};

const MovementCase kMovementCases[] = {
    {"UpIsAGreenArrowUp", kRankingMonth, "Up 1 places", "arrow.up", QColor(52, 199, 89)},
    {"DownIsASecondaryArrowDown", kRankingMonthNoPercentile, "Down 2 places", "arrow.down",
     std::nullopt},
};

class RankingSectionMovementTest : public RankingSectionTest,
                                   public ::quillmere::testing::TableRow<MovementCase> {};

// The arrow and its text are separate widgets found by object name, so both are checked for the
// same move.
TABLE_TEST_P(RankingSectionMovementTest, ShowsTheMoveWithItsArrow)
{
    const MovementCase& c = GetParam();
    rank({c.headline});
    RankingSection card(community(), m_clock);
    const auto* symbol = card.findChild<system::SymbolView*>(QStringLiteral("movementSymbol"));
    const auto* text = card.findChild<QLabel*>(QStringLiteral("movementText"));
    ASSERT_NE(symbol, nullptr);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), QString::fromLatin1(c.text));
    EXPECT_EQ(symbol->name(), QString::fromLatin1(c.symbol));
    // For a move down the symbol holds no colour of its own, so it is left to the palette and can
    // follow a change of look.
    EXPECT_EQ(symbol->color(), c.colour);
    // Guards against a symbol name that is set on the view but has no file to draw.
    EXPECT_TRUE(system::symbolFile(symbol->name()).has_value());
    card.resize(360, card.sizeHint().height());
    // Leaves a picture for viewing by eye. The result of save() is not checked, so the picture
    // does not decide whether the test passes.
    card.grab().save(quillmere::testing::renderFile(QStringLiteral("ranking-%1.png").arg(c.name)));
}

INSTANTIATE_TABLE(Cases, RankingSectionMovementTest, kMovementCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// The card lives through two rankings. The second has another tool and a move down, so anything
// left over from the first would show up among the texts.
TEST_F(RankingSectionTest, ANewRankingLeavesNoRowOfTheOldOne)
{
    Entry tool{"m:2026-03", "March 2026", 3, 100, "#3", {}, {}, QStringLiteral("Old tool")};
    rank({kRankingMonth}, {tool});
    RankingSection card(community(), m_clock);
    EXPECT_TRUE(card.texts().contains(QStringLiteral("Old tool")));
    tool.cohortLabel = QStringLiteral("New tool");
    rank({kRankingMonthNoPercentile}, {tool});
    const QStringList texts = card.texts();
    EXPECT_TRUE(texts.contains(QStringLiteral("New tool")));
    EXPECT_FALSE(texts.contains(QStringLiteral("Old tool")));
    EXPECT_FALSE(texts.contains(QStringLiteral("Up 1 places")));
    // findChildren also returns hidden widgets, so a count of 1 means that the earlier arrow is no
    // longer a child of the card, not just out of sight.
    EXPECT_EQ(card.findChildren<system::SymbolView*>(QStringLiteral("movementSymbol")).size(), 1);
}

// A public state without a handle has no profile to edit, so the card still offers to claim one.
// The footnote names the host without its scheme.
TEST_F(RankingSectionTest, PublicProfileWithAHandleLinksToIt)
{
    m_preferences.setString(activity::CommunityService::kBaseUrlKey,
                            QStringLiteral("https://community.example"));
    m_preferences.setString(activity::CommunityService::kStateKey, QStringLiteral("public"));
    RankingSection withoutHandle(community(), m_clock);
    EXPECT_TRUE(withoutHandle.texts().contains(QStringLiteral("Claim my profile")));
    EXPECT_TRUE(
        withoutHandle.texts().contains(QStringLiteral("Opens community.example. No sign-in.")));
    // The card built above, despite its name, now has a handle to show and must change its button
    // on its own.
    community().setHandle(QStringLiteral("ada"));
    EXPECT_TRUE(withoutHandle.texts().contains(QStringLiteral("Edit profile")));
}

// The age is given in a single unit, the largest that fits: 300 / 60 = 5 minutes, 7200 / 3600 = 2
// hours, and below a minute plain seconds.
TEST(RankingSectionRelativeTest, AbbreviatesTheAge)
{
    EXPECT_EQ(RankingSection::relativeText(42), QStringLiteral("42s ago"));
    EXPECT_EQ(RankingSection::relativeText(300), QStringLiteral("5m ago"));
    EXPECT_EQ(RankingSection::relativeText(7200), QStringLiteral("2h ago"));
    EXPECT_EQ(RankingSection::relativeText(86400 * 3), QStringLiteral("3d ago"));
}

} // namespace
} // namespace quillmere::ui::popover
