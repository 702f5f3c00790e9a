/*
 * Checks what a ProviderUsageViewModel answers for the menu bar: text, colour level, pace arrow,
 * countdown and the choice of meter. The fixture builds a model for a tool, feeds it one reading
 * through a fake service and returns it ready to be asked, with a manual clock so that ages and
 * resets are exact. Answers depend on the tool, on the ids and kinds of its meters and on stored
 * preferences, so tests vary these one at a time. Preferences are shared by the models of a test,
 * which lets the last one check that a settings broadcast reaches the right model.
 */
#include "base/Broadcasts.h"
#include "base/Clock.h"
#include "base/Preferences.h"
#include "core/FakeUsageService.h"
#include "core/ProviderUsageViewModel.h"
#include "support/TableTest.h"
#include "support/TempHome.h"

#include <QCoreApplication>
#include <QLocale>

#include <gtest/gtest.h>

namespace quillmere::core {
namespace {

using testing_support::FakeUsageService;

ProviderMeter meter(const char* id, ProviderMeter::Kind kind, double used)
{
    ProviderMeter result;
    result.id = QString::fromUtf8(id);
    result.label = result.id;
    result.kind = kind;
    result.used = used;
    return result;
}

constexpr auto kPercent = ProviderMeter::Kind::Percent;
constexpr auto kCount = ProviderMeter::Kind::Count;
constexpr auto kDollars = ProviderMeter::Kind::Dollars;

// A model holding one applied reading, read at a fixed time.
class MenuBarAnswersTest : public ::testing::Test {
protected:
    MenuBarAnswersTest()
        : m_preferences(m_home.file(QStringLiteral("preferences.json")))
    {
        // Grouped counts such as 1,234 follow the default locale. It belongs to the whole process,
        // so the destructor puts C back for the tests that run afterwards.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    ~MenuBarAnswersTest() override { QLocale::setDefault(QLocale::c()); }

    // Returns a model whose refresh has finished, so callers can ask it at once. Preferences the
    // model should find from the beginning have to be written before this call.
    std::unique_ptr<ProviderUsageViewModel>
    show(ToolID tool, QList<ProviderMeter> meters,
         ProviderConnectionState state = ProviderConnectionState::ok())
    {
        ProviderUsageSnapshot snapshot;
        snapshot.meters = std::move(meters);
        // The reading is marked as reused, so it is shown without being recorded as new. That
        // keeps these tests to what is displayed.
        m_service->outcomes = {{snapshot, std::move(state), true}};
        ProviderUsageEnvironment environment;
        environment.clock = &m_clock;
        environment.preferences = &m_preferences;
        environment.workSeconds = [](base::Instant, base::Instant) { return std::nullopt; };
        auto model = std::make_unique<ProviderUsageViewModel>(tool, m_service, std::nullopt,
                                                              QList<int>{}, environment);
        QCoro::waitFor(model->refresh());
        return model;
    }

    // A percent meter with a window and a reset, which is what a pace needs. The share of time
    // gone is (window - untilReset) / window.
    ProviderMeter paced(const char* id, double used, double window, double untilReset) const
    {
        ProviderMeter result = meter(id, kPercent, used);
        result.windowSeconds = window;
        result.resetAt = m_clock.now() + untilReset;
        return result;
    }

    static QStringList ids(const QList<ProviderMeter>& meters)
    {
        QStringList result;
        for (const ProviderMeter& m : meters) {
            result.append(m.id);
        }
        return result;
    }

    // Has to come before m_preferences, whose path is taken from it during construction.
    quillmere::testing::TempHome m_home;
    base::ManualClock m_clock;
    base::Preferences m_preferences;
    std::shared_ptr<FakeUsageService> m_service = std::make_shared<FakeUsageService>();
};

TEST_F(MenuBarAnswersTest, EmptySnapshotShowsNothing)
{
    const auto model = show(ToolID::Devin, {});
    // With no meter there is a dash in place of a number. The other answers take their calm
    // values, so nothing looks like a warning before the first reading.
    EXPECT_EQ(model->menuBarText(), QStringLiteral("—"));
    EXPECT_TRUE(model->menuBarDelta().isEmpty());
    EXPECT_TRUE(model->isUnderRate());
    EXPECT_EQ(model->usagePercent(), 0);
    EXPECT_FALSE(model->hasUsableReading());
    EXPECT_FALSE(model->needsReconnect());
    EXPECT_EQ(model->dangerLevel(), MenuBarDangerLevel::Normal);
}

TEST_F(MenuBarAnswersTest, AnyMeterAtTheLimitRaisesTheAlert)
{
    const auto model =
        show(ToolID::Devin, {meter("session", kPercent, 40), meter("weekly", kPercent, 120)});
    // The highest meter decides the percent and the level, cut from 120 to 100, while the text
    // stays with the meter on display. A session at 40 % can thus stand beside an alert raised by
    // the week.
    EXPECT_EQ(model->usagePercent(), 100);
    EXPECT_EQ(model->dangerLevel(), MenuBarDangerLevel::Alert);
    EXPECT_EQ(model->menuBarText(), QStringLiteral("40%"));
}

TEST_F(MenuBarAnswersTest, TransientReadingStaysUsableForTwoHours)
{
    const auto model = show(ToolID::Kimi, {meter("weekly", kPercent, 10)},
                            ProviderConnectionState::transient(QStringLiteral("Slow.")));
    // The two hours are 7200 seconds and the end is excluded: at 7199 the reading still counts,
    // one second later it does not.
    m_clock.advance(7199);
    EXPECT_TRUE(model->hasUsableReading());
    m_clock.advance(1);
    EXPECT_FALSE(model->hasUsableReading());
}

TEST_F(MenuBarAnswersTest, NoPlanReadingIsNotUsable)
{
    const auto model = show(ToolID::Kimi, {meter("weekly", kPercent, 10)},
                            ProviderConnectionState::noPlan(QStringLiteral("No plan.")));
    // The meter was delivered, but a state without a plan overrides it. It also does not ask for a
    // new connection, as reconnecting is a different problem.
    EXPECT_FALSE(model->hasUsableReading());
    EXPECT_FALSE(model->needsReconnect());
}

TEST_F(MenuBarAnswersTest, ChoicesFollowTheToolsMeterIds)
{
    const auto typesafe =
        show(ToolID::TypeSafe, {meter("spend.7d", kDollars, 3), meter("weekly", kPercent, 5)});
    // For this tool the percent meter is not offered although it is in the reading; the choices
    // depend on the tool's ids and not on the kind alone.
    EXPECT_EQ(ids(typesafe->menuBarMeterChoices()), QStringList{QStringLiteral("spend.7d")});

    const auto zai =
        show(ToolID::Zai, {meter("session", kCount, 3), meter("weekly", kPercent, 5),
                           meter("credits", kDollars, 7), meter("a.weekly", kPercent, 9)});
    // The kind does not decide here either, as a count is offered next to a percent. The credits
    // and the meter with an account prefix are left out.
    EXPECT_EQ(ids(zai->menuBarMeterChoices()),
              (QStringList{QStringLiteral("session"), QStringLiteral("weekly")}));
    // Selecting an id that is not among the choices changes nothing, so no preference appears.
    zai->selectMenuBarMeter(QStringLiteral("credits"));
    EXPECT_FALSE(zai->preferredMenuBarMeterID());
    zai->selectMenuBarMeter(QStringLiteral("session"));
    EXPECT_EQ(zai->menuBarMeter()->id, QStringLiteral("session"));
    // A valid selection is also stored under a key that holds the tool's name, so tools do not
    // share it.
    EXPECT_EQ(m_preferences.string(QStringLiteral("QM.zai.menuBarMeterID")),
              QStringLiteral("session"));
}

TEST_F(MenuBarAnswersTest, StoredChoiceMissingFromTheReadingFallsBackWithoutClearing)
{
    // Written before the model is made, because a later write is noticed only through a broadcast.
    m_preferences.setString(QStringLiteral("QM.zai.menuBarMeterID"), QStringLiteral("daily"));
    const auto zai = show(ToolID::Zai, {meter("weekly", kPercent, 5)});
    EXPECT_EQ(zai->menuBarMeter()->id, QStringLiteral("weekly"));
    // The fallback is for display only. Keeping the stored id lets the choice take effect again
    // once a reading brings that meter back.
    EXPECT_EQ(zai->preferredMenuBarMeterID(), QStringLiteral("daily"));
}

TEST_F(MenuBarAnswersTest, BlockingWindowLetterFollowsItsLength)
{
    // Two days (172800 seconds) are already a W and 28 days (2419200) an M, while one day has no
    // letter. This bound is lower than that of rateHistoryLabel(), which starts its weeks at six
    // days, so the two must not be merged.
    for (const auto& [window, letter] :
         {std::pair<double, std::optional<QString>>{172800, QStringLiteral("W")},
          {2419200, QStringLiteral("M")},
          {86400, std::nullopt}}) {
        ProviderMeter full = meter("weekly", kPercent, 100);
        full.windowSeconds = window;
        // 5400 seconds are 1 h 30 m, and the countdown shows whatever the length of the window.
        full.resetAt = m_clock.now() + 5400;
        const auto model = show(ToolID::Devin, {full});
        EXPECT_EQ(model->blockedWindowLetter(), letter) << window;
        EXPECT_EQ(model->blockedCountdownText(), QStringLiteral("1h 30m"));
        EXPECT_EQ(model->blockedUntil(), full.resetAt);
    }
}

TEST_F(MenuBarAnswersTest, ValueTextsByToolAndChoice)
{
    const auto hyper = show(ToolID::Hyper, {meter("balance", kCount, 1234)});
    // The switch for money left has no effect here, as a count has none to show; the balance keeps
    // its own unit.
    hyper->setMenuBarShowsDollarsLeft(true);
    EXPECT_EQ(hyper->menuBarText(), QStringLiteral("1,234 HC"));

    ProviderMeter withLimit = meter("weekly", kPercent, 25);
    withLimit.limit = 40;
    const auto devin = show(ToolID::Devin, {withLimit, meter("daily", kPercent, 25)});
    devin->setMenuBarShowsDollarsLeft(true);
    // 25 % of 40 is used, which leaves 40 × 0.75 = 30.
    EXPECT_EQ(devin->menuBarText(), QStringLiteral("$30.00"));
    // The same switch is on, but this meter has no limit to turn into money, so its text falls
    // back to the percent.
    EXPECT_EQ(devin->valueText(devin->snapshot().meters.at(1)), QStringLiteral("25%"));
    EXPECT_EQ(m_preferences.boolValue(QStringLiteral("QM.devin.menuBarDollarsLeft")), true);

    const auto typesafe = show(ToolID::TypeSafe, {meter("tokens.7d", kCount, 1500)});
    // Token counts are shortened, 1500 to 1.5K, unlike the balance above, which is written out in
    // full.
    EXPECT_EQ(typesafe->menuBarText(), QStringLiteral("1.5K"));
}

TEST_F(MenuBarAnswersTest, CountColumnNearItsLimitIsCaution)
{
    ProviderMeter requests = meter("daily", kCount, 95);
    requests.limit = 100;
    const auto model = show(ToolID::Devin, {meter("weekly", kPercent, 10), requests});
    const std::optional<MenuBarSegment> column =
        model->menuBarColumnReading(QStringLiteral("daily"));
    ASSERT_TRUE(column);
    // A count becomes a percent through its limit: 95 of 100 is 95. That is Caution and not yet
    // Alert.
    EXPECT_EQ(column->usagePercent, 95);
    EXPECT_EQ(column->dangerLevel, MenuBarDangerLevel::Caution);
    EXPECT_FALSE(column->isUnderRate);
    EXPECT_EQ(column->text, QStringLiteral("95 / 100"));
    // An id the reading does not hold gives no column, rather than an empty one.
    EXPECT_FALSE(model->menuBarColumnReading(QStringLiteral("monthly")));
}

TEST_F(MenuBarAnswersTest, PaceDrivesDeltaAndLevel)
{
    // 9000 of 18000 seconds are gone, so an even pace would be at 50 %. 40 % used is ten points
    // below it, which gives the downward arrow and a normal level.
    const auto model = show(ToolID::Devin, {paced("session", 40, 18000, 9000)});
    EXPECT_EQ(model->menuBarDelta(), QStringLiteral("▼10%"));
    EXPECT_TRUE(model->isUnderRate());
    EXPECT_EQ(model->dangerLevel(), MenuBarDangerLevel::Normal);

    // Again half the window is gone, but 60 % is used: ten points above the even pace. That alone
    // raises the level to Caution, long before the limit.
    const auto ahead = show(ToolID::Devin, {paced("weekly", 60, 604800, 302400)});
    EXPECT_EQ(ahead->menuBarDelta(), QStringLiteral("▲10%"));
    EXPECT_FALSE(ahead->isUnderRate());
    EXPECT_EQ(ahead->dangerLevel(), MenuBarDangerLevel::Caution);
    EXPECT_EQ(ahead->rateHistoryLabel(), QStringLiteral("Weekly"));
}

struct RateHistoryCase {
    const char* name;
    double windowSeconds;
    std::optional<QString> label;
};

// Lower bounds are included: six days are 6 × 86400 = 518400 seconds and four weeks 28 × 86400 =
// 2419200. One second less falls to the class below, which under six days means no label.
const RateHistoryCase kRateHistoryCases[] = {
    {"ASecondShortOfSixDaysIsNeither", 518399, std::nullopt},
    {"SixDaysAreWeekly", 518400, QStringLiteral("Weekly")},
    {"ASecondShortOfFourWeeksIsWeekly", 2419199, QStringLiteral("Weekly")},
    {"FourWeeksAreMonthly", 2419200, QStringLiteral("Monthly")},
};

// Takes the model helpers from the fixture and the row from TableRow, so the table can be used on
// top of an existing fixture.
class RateHistoryLabelTest : public MenuBarAnswersTest,
                             public ::quillmere::testing::TableRow<RateHistoryCase> {};

TABLE_TEST_P(RateHistoryLabelTest, NamesTheWindowByItsLength)
{
    const RateHistoryCase& c = GetParam();
    const auto model = show(ToolID::Devin, {paced("window", 10, c.windowSeconds, 3600)});
    EXPECT_EQ(model->rateHistoryLabel(), c.label);
}

INSTANTIATE_TABLE(Cases, RateHistoryLabelTest, kRateHistoryCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(MenuBarAnswersTest, SettingsSyncTouchesOnlyTheNamedTool)
{
    const auto zai = show(ToolID::Zai, {meter("weekly", kPercent, 5)});
    const auto kimi = show(ToolID::Kimi, {meter("weekly", kPercent, 5)});
    // Writing a preference does not by itself change a model already built. Both are written so
    // that the difference below can only come from the keys named in the broadcast.
    m_preferences.setString(QStringLiteral("QM.zai.menuBarMeterID"), QStringLiteral("weekly"));
    m_preferences.setString(QStringLiteral("QM.kimi.menuBarMeterID"), QStringLiteral("weekly"));
    const QSet<QString> keys{QStringLiteral("QM.zai.menuBarMeterID")};
    // Both models hear the settings sync's broadcast; only the named one reacts.
    base::Broadcasts::instance().post(QString(base::kSettingsDidChange), keys);
    // The broadcast waits in the event queue, so it has to be delivered before the models are
    // asked.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(zai->preferredMenuBarMeterID(), QStringLiteral("weekly"));
    EXPECT_FALSE(kimi->preferredMenuBarMeterID());
}

} // namespace
} // namespace quillmere::core
