/*
 * Checks which usage meters a tool can show as its left and right menu-bar columns. The fixture
 * puts meters into a fake service and refreshes a real view model from it. Each test then lays the
 * columns object over that model and a column state read from temporary preferences. The left
 * column follows from the meters, the right one from the stored choice, and a proposal from the
 * left column and the meters together.
 */
#include "model/ProviderMeterColumns.h"

#include "base/Clock.h"
#include "base/Preferences.h"
#include "core/FakeUsageService.h"
#include "core/MenuBarColumnState.h"
#include "core/ProviderUsageViewModel.h"
#include "support/TableTest.h"
#include "support/TempHome.h"

#include <QCoroTask>

#include <gtest/gtest.h>

namespace quillmere::ui::menubar {
namespace {

using core::ProviderMeter;
using core::ToolID;

// A snapshot tool holding one reading of percent meters with the given ids.
class MeterColumnsFixture {
protected:
    MeterColumnsFixture()
        : m_preferences(m_home.file(QStringLiteral("preferences.json")))
    {
    }

    // Builds a model that already holds its reading. The order of `ids` matters, since the first
    // one becomes the left column; the 40 % is the same for each meter, so no figure can influence
    // a choice.
    std::unique_ptr<core::ProviderUsageViewModel> show(ToolID tool, const QStringList& ids)
    {
        core::ProviderUsageSnapshot snapshot;
        for (const QString& id : ids) {
            ProviderMeter meter;
            meter.id = id;
            meter.label = id;
            meter.kind = ProviderMeter::Kind::Percent;
            meter.used = 40;
            snapshot.meters.append(meter);
        }
        // Replaces the outcomes of an earlier call, so it must come before the refresh that reads
        // them. A test can thus call this twice and get models with different meters.
        m_service->outcomes = {{snapshot, core::ProviderConnectionState::ok(), true}};
        core::ProviderUsageEnvironment environment;
        // The environment holds plain pointers to members of the fixture, so a returned model must
        // not outlive the test that asked for it.
        environment.clock = &m_clock;
        environment.preferences = &m_preferences;
        environment.workSeconds = [](base::Instant, base::Instant) { return std::nullopt; };
        auto model = std::make_unique<core::ProviderUsageViewModel>(tool, m_service, std::nullopt,
                                                                    QList<int>{}, environment);
        // Runs the event loop until the refresh is done; without the wait the model could be
        // returned before it has any meters.
        QCoro::waitFor(model->refresh());
        return model;
    }

    // Must stay declared before the preferences: members are built in this order, and the
    // constructor asks the home for the path of the preferences file.
    quillmere::testing::TempHome m_home;
    base::ManualClock m_clock;
    base::Preferences m_preferences;
    std::shared_ptr<core::testing_support::FakeUsageService> m_service =
        std::make_shared<core::testing_support::FakeUsageService>();
};

struct RightColumnCase {
    const char* name;
    QStringList meters;            // the first percent meter is the menu-bar meter
    std::optional<QString> stored; // under "QM.grok.menuBar.right"
    std::optional<QString> expected;
};

// A stored name counts only if the reading still offers it and it is not the left column. With
// "session" on the left, a stored "weekly" is shown, a stored "session" would repeat the left one,
// and "monthly" has no meter. In the last row nothing is on the left, yet "weekly" is still
// refused because no meter offers it.
const RightColumnCase kRightColumnCases[] = {
    {"NothingStoredIsOff", {"session", "weekly"}, std::nullopt, std::nullopt},
    {"OffIsOff", {"session", "weekly"}, QStringLiteral("off"), std::nullopt},
    {"OfferedMeterIsShown",
     {"session", "weekly"},
     QStringLiteral("weekly"),
     QStringLiteral("weekly")},
    {"LeftMeterIsRedundant", {"session", "weekly"}, QStringLiteral("session"), std::nullopt},
    {"MeterNoLongerOffered", {"session", "weekly"}, QStringLiteral("monthly"), std::nullopt},
    {"NoMetersNothingRedundantButNothingOffered", {}, QStringLiteral("weekly"), std::nullopt},
};

// The fixture is a plain class and not a gtest one, so it can be joined with a table test here and
// with an ordinary test below without a second Test base.
class ProviderMeterColumnsRightTest : public MeterColumnsFixture,
                                      public ::quillmere::testing::TableTest<RightColumnCase> {};

TABLE_TEST_P(ProviderMeterColumnsRightTest, ShowsOnlyAnOfferedColumnBesideTheLeftOne)
{
    const RightColumnCase& c = GetParam();
    // Stored before the state is built, so the choice is there from the moment the state can read
    // it. Rows without a value leave the key absent, which differs from storing "off".
    if (c.stored) {
        m_preferences.setString(QStringLiteral("QM.grok.menuBar.right"), *c.stored);
    }
    const auto model = show(ToolID::Grok, c.meters);
    core::MenuBarColumnState state(ToolID::Grok, m_preferences);
    const ProviderMeterColumns columns(*model, state);

    EXPECT_EQ(columns.effectiveRightColumn(), c.expected);
    // The segment must be there exactly when the column is, so no blank segment appears for a
    // refused choice.
    EXPECT_EQ(columns.rightColumnSegment().has_value(), c.expected.has_value());
}

INSTANTIATE_TABLE(Cases, ProviderMeterColumnsRightTest, kRightColumnCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

struct SuggestionCase {
    const char* name;
    QStringList meters;
    const char* left;
    const char* expected;
};

class MeterProposalFixture : public MeterColumnsFixture,
                             public ::quillmere::testing::TableTest<SuggestionCase> {
protected:
    // What `propose` gives beside the row's left column on a Grok reading of the row's meters.
    QString proposed(MeterColumn (ProviderMeterColumns::*propose)(const MeterColumn&) const)
    {
        const SuggestionCase& c = GetParam();
        const auto model = show(ToolID::Grok, c.meters);
        core::MenuBarColumnState state(ToolID::Grok, m_preferences);
        const ProviderMeterColumns columns(*model, state);
        // The parentheses around the member-pointer access are needed, because a call binds more
        // tightly than `.*`.
        return (columns.*propose)(MeterColumn{QString::fromUtf8(c.left)}).rawValue;
    }
};

// A left "monthly" or "weekly" takes the other of the two if offered, and otherwise a short
// window. The short ones have a fixed order of their own: beside "weekly", "session" beats "daily"
// although "daily" is listed first. A short left column takes a long window but not another short
// one, so "session" with "fivehour" gives "session" back. Getting the left column back means that
// there is nothing to propose.
const SuggestionCase kAlternateCases[] = {
    {"LongLeftTakesTheOtherLong", {"monthly", "session", "weekly"}, "monthly", "weekly"},
    {"WeeklyLeftTakesMonthly", {"weekly", "session", "monthly"}, "weekly", "monthly"},
    {"LongLeftWithoutAnotherLongTakesShort", {"weekly", "daily", "session"}, "weekly", "session"},
    {"ShortWindowsInTheirOrder", {"monthly", "daily", "fivehour"}, "monthly", "fivehour"},
    {"ShortLeftTakesLong", {"session", "fivehour", "monthly"}, "session", "monthly"},
    {"ShortLeftWithoutLongGivesLeft", {"session", "fivehour"}, "session", "session"},
    {"OtherLeftTakesLongFirst", {"tokens", "daily", "weekly"}, "tokens", "weekly"},
    {"NothingKnownGivesLeft", {"tokens", "credits"}, "tokens", "tokens"},
};

class ProviderMeterColumnsAlternateTest : public MeterProposalFixture {};

TABLE_TEST_P(ProviderMeterColumnsAlternateTest, ProposesALongWindowFirst)
{
    EXPECT_EQ(proposed(&ProviderMeterColumns::alternateColumn),
              QString::fromUtf8(GetParam().expected));
}

INSTANTIATE_TABLE(Cases, ProviderMeterColumnsAlternateTest, kAlternateCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

class ProviderMeterColumnsTest : public MeterColumnsFixture, public ::testing::Test {};

// "weekly" is listed first and so becomes the left column. Without meters the left column is an
// empty string, and no name, "weekly" included, may count as current.
TEST_F(ProviderMeterColumnsTest, LeftColumnIsTheMenuBarMeterAndEmptyWithoutOne)
{
    core::MenuBarColumnState state(ToolID::Grok, m_preferences);
    const auto withMeters = show(ToolID::Grok, {QStringLiteral("weekly"), QStringLiteral("daily")});
    EXPECT_EQ(ProviderMeterColumns(*withMeters, state).leftColumn(), QStringLiteral("weekly"));
    EXPECT_TRUE(ProviderMeterColumns(*withMeters, state).isCurrent(MeterColumn{"weekly"}));

    const auto without = show(ToolID::Grok, {});
    const ProviderMeterColumns empty(*without, state);
    EXPECT_EQ(empty.leftColumn(), QString());
    EXPECT_FALSE(empty.isCurrent(MeterColumn{"weekly"}));
}

// The reading does hold a percent meter, so the empty list shows that having meters is not enough
// for this tool to offer columns.
TEST_F(ProviderMeterColumnsTest, TypeSafeOffersNoColumns)
{
    core::MenuBarColumnState state(ToolID::TypeSafe, m_preferences);
    const auto model = show(ToolID::TypeSafe, {QStringLiteral("spend.7d")});
    EXPECT_TRUE(ProviderMeterColumns(*model, state).options().isEmpty());
}

} // namespace
} // namespace quillmere::ui::menubar
