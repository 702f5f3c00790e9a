#include "ui/popover/ConnectionActionsRow.h"

#include "support/TableTest.h"

#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <string>

namespace quillmere::ui::popover {
namespace {

struct OutcomeCase {
    const char* name;
    core::ConnectionDoctorOutcome outcome;
    const char* message;
    bool good;
};

const OutcomeCase kOutcomeCases[] = {
    {"Healthy", core::ConnectionDoctorOutcome::Healthy, "Connection healthy, nothing to fix", true},
    {"Repaired", core::ConnectionDoctorOutcome::Repaired, "Reconnected", true},
    {"NeedsLogin", core::ConnectionDoctorOutcome::NeedsLogin,
     "Couldn't fix automatically. Please sign in again", false},
    {"RateLimited", core::ConnectionDoctorOutcome::RateLimited,
     "Rate-limited right now. Try again shortly", false},
    {"CoolingDown", core::ConnectionDoctorOutcome::CoolingDown, "Just checked. Give it a moment",
     false},
    {"Offline", core::ConnectionDoctorOutcome::Offline,
     "No internet connection. Check your network", false},
};

class DoctorOutcomeTest : public ::quillmere::testing::TableTest<OutcomeCase> {};

TABLE_TEST_P(DoctorOutcomeTest, HasItsMessageAndColour)
{
    const OutcomeCase& c = GetParam();
    EXPECT_EQ(message(c.outcome), QString::fromUtf8(c.message));
    EXPECT_EQ(isGood(c.outcome), c.good);
    EXPECT_EQ(symbolName(c.outcome), c.good ? QStringLiteral("checkmark.circle.fill")
                                            : QStringLiteral("exclamationmark.triangle.fill"));
}

INSTANTIATE_TABLE(Cases, DoctorOutcomeTest, kOutcomeCases,
                  [](const auto& c) { return std::string(c.param.name); });

QCoro::Task<> nothing()
{
    co_return;
}

struct RowCase {
    const char* name;
    bool running;
    std::optional<core::ConnectionDoctorOutcome> outcome;
    bool withSignIn;
    bool outcomeShown;
    bool signInShown;
};

const RowCase kRowCases[] = {
    {"Idle", false, std::nullopt, true, false, false},
    {"RunningHidesTheOutcome", true, core::ConnectionDoctorOutcome::Repaired, true, false, false},
    {"NeedsLoginOffersSignIn", false, core::ConnectionDoctorOutcome::NeedsLogin, true, true, true},
    {"NeedsLoginWithoutSignIn", false, core::ConnectionDoctorOutcome::NeedsLogin, false, true,
     false},
    {"OfflineNoSignIn", false, core::ConnectionDoctorOutcome::Offline, true, true, false},
};

class ConnectionActionsRowTest : public ::quillmere::testing::TableTest<RowCase> {};

TABLE_TEST_P(ConnectionActionsRowTest, ShowsWhatItsInputsSay)
{
    const RowCase& c = GetParam();
    ConnectionActionsRow row(nothing, nothing,
                             c.withSignIn ? ConnectionActionsRow::Action(nothing) : nullptr);
    row.setState(c.running, c.outcome);
    auto* reconnect = row.findChild<QPushButton*>(QStringLiteral("reconnect"));
    EXPECT_EQ(reconnect->isEnabled(), !c.running);
    EXPECT_EQ(reconnect->text(),
              c.running ? QStringLiteral("Checking\u2026") : QStringLiteral("Reconnect"));
    EXPECT_EQ(row.findChild<QWidget*>(QStringLiteral("outcome"))->isVisibleTo(&row),
              c.outcomeShown);
    EXPECT_EQ(row.findChild<QPushButton*>(QStringLiteral("signIn"))->isVisibleTo(&row),
              c.signInShown);
}

INSTANTIATE_TABLE(Cases, ConnectionActionsRowTest, kRowCases,
                  [](const auto& c) { return std::string(c.param.name); });

TEST(ConnectionActionsRowPressTest, DisconnectRunsWhileTheDoctorRuns)
{
    bool signedOut = false;
    ConnectionActionsRow row(
        nothing,
        [&signedOut]() -> QCoro::Task<> {
            signedOut = true;
            co_return;
        },
        nullptr);
    row.setState(true, std::nullopt);
    row.findChild<QPushButton*>(QStringLiteral("disconnect"))->click();
    EXPECT_TRUE(signedOut);
}

} // namespace
} // namespace quillmere::ui::popover
