/*
 * Pins a fixed clock and checks what the refresh footer says, first as plain text and then as a
 * live widget. The table tests turn offsets in seconds into a RefreshStatus, pass it with the
 * fixed instant to RefreshStatusTexts::of and compare the wording, warning flag and activity flag.
 * The widget tests give RefreshStatusFooter a status and a clock callback, then drive it through
 * show, hide, resize and toggleInfo. The last two tests paint it inside a host widget whose
 * palette they choose, so that colours don't depend on the desktop theme.
 */
#include "ui/popover/RefreshStatusFooter.h"

#include "support/TableTest.h"
#include "support/TestPaths.h"

#include <QCoreApplication>
#include <QImage>
#include <QLabel>
#include <QPalette>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>

namespace quillmere::ui::popover {
namespace {

// Ages and countdowns are offsets from this one instant, so results don't depend on when the tests
// run.
const base::Instant kFooterNow = base::Instant::fromSecondsSince1970(1'800'000'000);

// Times are seconds relative to kFooterNow: updatedAgo counts back, nextIn counts forward. An
// empty value leaves the matching status field unset, which is a different case from zero.
struct StatusCase {
    const char* name;
    std::optional<double> updatedAgo;
    std::optional<double> nextIn;
    bool rateLimited;
    bool reconnect;
    bool claude;
    const char* text;
    bool warns;
};

// Rows sit on both sides of each threshold. Below 5 s the text is "just now" even with a refresh
// planned; from 5 s the countdown takes over, or the age if none is planned. At 900 s the stalled
// warning replaces the countdown. Units round down: 899 s is 14m because 899 / 60 is 14.98, and
// 59.9 s is 59s. Countdowns stop at minutes, so 7200 s reads 120m, while ages go on to hours.
const StatusCase kStatusCases[] = {
    {"JustNow", 4.9, 30, false, false, false, "Updated just now", false},
    {"FiveSecondsNextRefresh", 5, 30, false, false, false, "Next refresh in 30s", false},
    {"FiveSecondsNoNext", 5, std::nullopt, false, false, false, "Updated 5s ago", false},
    {"AlmostStalled", 899, std::nullopt, false, false, false, "Updated 14m ago", false},
    {"Stalled", 900, 30, false, false, false, "Not updating \u00B7 Last updated 15m ago", true},
    {"NextDue", 10, 0, false, false, false, "Next refresh in now", false},
    {"NextAlmostAMinute", 10, 59.9, false, false, false, "Next refresh in 59s", false},
    {"NextAMinute", 10, 60, false, false, false, "Next refresh in 1m", false},
    {"NextAMinuteAndASecond", 10, 61, false, false, false, "Next refresh in 1m 1s", false},
    {"NextTwoHours", 10, 7200, false, false, false, "Next refresh in 120m", false},
    {"AwaitingFirst", std::nullopt, std::nullopt, false, false, false, "Awaiting first update",
     false},
    {"AwaitingWithNext", std::nullopt, 45, false, false, false,
     "Awaiting first update \u00B7 Next in 45s", false},
    {"SignedOutClaude", std::nullopt, 45, true, true, true,
     "Signed out \u00B7 Run `claude` to reconnect", true},
    {"SignedOutOtherTool", std::nullopt, 45, false, true, false, "Signed out", true},
    {"SignedOutWithNumbers", 3600, 45, false, true, true, "Signed out \u00B7 Numbers from 1h ago",
     true},
    {"RateLimitedNoData", std::nullopt, std::nullopt, true, false, false,
     "Rate limited \u00B7 No data yet", true},
    {"RateLimitedUpdated", 120, std::nullopt, true, false, false,
     "Rate limited \u00B7 Updated 2m ago", true},
};

class RefreshStatusTextTest : public ::quillmere::testing::TableTest<StatusCase> {};

TABLE_TEST_P(RefreshStatusTextTest, SaysHowFreshTheFiguresAre)
{
    const StatusCase& c = GetParam();
    RefreshStatus status;
    if (c.updatedAgo) {
        status.lastUpdated = kFooterNow - *c.updatedAgo;
    }
    if (c.nextIn) {
        status.nextRefreshAt = kFooterNow + *c.nextIn;
    }
    status.isRateLimited = c.rateLimited;
    status.needsReconnect = c.reconnect;
    // The command matters only when signed out with no earlier update; with numbers to show, their
    // age takes its place, as in SignedOutWithNumbers.
    if (c.claude) {
        status.reconnectCommand = QStringLiteral("claude");
    }
    const RefreshStatusTexts texts = RefreshStatusTexts::of(status, kFooterNow);
    // The middle dot takes two bytes in UTF-8, so fromLatin1, which is enough for the ASCII ages
    // further down, would turn it into two characters here.
    EXPECT_EQ(texts.full, QString::fromUtf8(c.text));
    EXPECT_EQ(texts.warns, c.warns);
    // No row sets retryAt, so even the rate limited rows must come back without a short form.
    EXPECT_FALSE(texts.shortForm);
}

// Row names become test names, which googletest requires to be unique and free of spaces and
// punctuation.
INSTANTIATE_TABLE(Cases, RefreshStatusTextTest, kStatusCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

struct AgeCase {
    const char* name;
    double seconds;
    const char* text;
};

// Each unit starts exactly at its boundary and the rest is dropped: 3599 s is still 59m, 3600 s is
// 1h.
const AgeCase kAgeCases[] = {
    {"AlmostAMinute", 59.9, "59s ago"}, {"AMinute", 60, "1m ago"},
    {"AlmostAnHour", 3599, "59m ago"},  {"AnHour", 3600, "1h ago"},
    {"ADay", 86400, "1d ago"},
};

class RefreshAgeTest : public ::quillmere::testing::TableTest<AgeCase> {};

TABLE_TEST_P(RefreshAgeTest, WritesTheAge)
{
    EXPECT_EQ(refreshAgeText(GetParam().seconds), QString::fromLatin1(GetParam().text));
}

INSTANTIATE_TABLE(Cases, RefreshAgeTest, kAgeCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// Less than one whole second left counts as now, including a time already past. NaN needs its own
// check because comparisons such as NaN < 1 are false. Above a minute both units show: 125 s is 2
// x 60 + 5.
TEST(RefreshStatusFooterTest, CountdownOfNothingIsNow)
{
    EXPECT_EQ(refreshCountdownText(-5), QStringLiteral("now"));
    EXPECT_EQ(refreshCountdownText(0.99), QStringLiteral("now"));
    EXPECT_EQ(refreshCountdownText(std::nan("")), QStringLiteral("now"));
    EXPECT_EQ(refreshCountdownText(125), QStringLiteral("2m 5s"));
}

TEST(RefreshStatusFooterTest, SignedOutWinsOverRateLimitAndHasNoShortForm)
{
    RefreshStatus status;
    status.lastUpdated = kFooterNow - 60;
    status.isRateLimited = true;
    status.needsReconnect = true;
    // A retry time in the future would produce a short form if the rate limit decided the text, so
    // its absence below shows that signing out took precedence.
    status.retryAt = kFooterNow + 600;
    const RefreshStatusTexts texts = RefreshStatusTexts::of(status, kFooterNow);
    EXPECT_EQ(texts.full, QStringLiteral("Signed out \u00B7 Numbers from 1m ago"));
    EXPECT_TRUE(texts.warns);
    EXPECT_FALSE(texts.shortForm);
}

TEST(RefreshStatusFooterTest, FutureRetryGivesTheShortForm)
{
    RefreshStatus status;
    status.lastUpdated = kFooterNow - 60;
    status.isRateLimited = true;
    status.retryAt = kFooterNow + 600;
    const RefreshStatusTexts texts = RefreshStatusTexts::of(status, kFooterNow);
    // Must be an ASSERT: the next lines dereference the optional, which is undefined when it is
    // empty.
    ASSERT_TRUE(texts.shortForm);
    EXPECT_TRUE(texts.shortForm->startsWith(QStringLiteral("Rate limited until ")));
    // The full text is the short form plus the age, so a narrow footer loses only the age and
    // keeps the retry time.
    EXPECT_EQ(texts.full, *texts.shortForm + QStringLiteral(" \u00B7 Updated 1m ago"));
    // A retry already past reads as plain "Rate limited" with no short form.
    status.retryAt = kFooterNow - 1;
    EXPECT_EQ(RefreshStatusTexts::of(status, kFooterNow).full,
              QStringLiteral("Rate limited \u00B7 Updated 1m ago"));
    EXPECT_FALSE(RefreshStatusTexts::of(status, kFooterNow).shortForm);
}

struct ActivityCase {
    const char* name;
    std::optional<double> updatedAgo;
    double activityAgo;
    bool shown;
};

// Activity has to be clearly later than the update to count. With an update 100 s ago, activity 89
// s ago is 11 s later and shows, while 90 s ago is exactly 10 s later and doesn't. With no update
// at all, activity shows.
const ActivityCase kActivityCases[] = {
    {"SameAsUpdate", 100, 100, false},
    {"LaterAt89", 100, 89, true},
    {"LaterAt90", 100, 90, false},
    {"NeverUpdated", std::nullopt, 10, true},
};

class RefreshActivityTest : public ::quillmere::testing::TableTest<ActivityCase> {};

TABLE_TEST_P(RefreshActivityTest, FlagsActivitySinceTheUpdate)
{
    const ActivityCase& c = GetParam();
    RefreshStatus status;
    if (c.updatedAgo) {
        status.lastUpdated = kFooterNow - *c.updatedAgo;
    }
    status.lastActivityAt = kFooterNow - c.activityAgo;
    EXPECT_EQ(RefreshStatusTexts::of(status, kFooterNow).showsActivity, c.shown);
}

INSTANTIATE_TABLE(Cases, RefreshActivityTest, kActivityCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// The tooltip depends on lastUpdated, and a default status has none. Only the prefix is compared,
// which leaves the format of the time open.
TEST(RefreshStatusFooterTest, NoUpdateNoToolTip)
{
    EXPECT_TRUE(RefreshStatusTexts::of(RefreshStatus{}, kFooterNow).toolTip.isEmpty());
    RefreshStatus status;
    status.lastUpdated = kFooterNow - 10;
    EXPECT_TRUE(RefreshStatusTexts::of(status, kFooterNow)
                    .toolTip.startsWith(QStringLiteral("Last updated at ")));
}

TEST(RefreshStatusFooterTest, TicksOnlyWhileShownAndFollowsTheClock)
{
    base::Instant now = kFooterNow;
    RefreshStatus status;
    status.lastUpdated = kFooterNow - 3;
    // The lambda holds a reference to now, so now must be declared before the footer in order to
    // outlive it.
    RefreshStatusFooter footer(status, [&now] { return now; });
    footer.resize(320, 28);
    EXPECT_FALSE(footer.isTicking());
    EXPECT_EQ(footer.shownText(), QStringLiteral("Updated just now"));
    footer.show();
    EXPECT_TRUE(footer.isTicking());
    // The update is now 63 s old, which rounds down to 1m. The width below has to differ from 320,
    // since Qt does nothing on a resize to the current size.
    now = kFooterNow + 60;
    footer.resize(321, 28); // any redraw reads the clock again
    EXPECT_EQ(footer.shownText(), QStringLiteral("Updated 1m ago"));
    footer.hide();
    EXPECT_FALSE(footer.isTicking());
}

TEST(RefreshStatusFooterTest, NarrowFooterFallsBackToTheShortForm)
{
    RefreshStatus status;
    status.lastUpdated = kFooterNow - 60;
    status.isRateLimited = true;
    status.retryAt = kFooterNow + 600;
    RefreshStatusFooter footer(status, [] { return kFooterNow; });
    // The two widths must stay on either side of what the full text needs: 420 leaves room for the
    // age, 150 doesn't.
    footer.resize(420, 28);
    footer.show();
    EXPECT_TRUE(footer.shownText().endsWith(QStringLiteral("Updated 1m ago")));
    footer.resize(150, 28);
    EXPECT_FALSE(footer.shownText().contains(QStringLiteral("Updated")));
    EXPECT_TRUE(footer.shownText().startsWith(QStringLiteral("Rate limited until ")));
}

TEST(RefreshStatusFooterTest, InfoButtonTogglesItsPopup)
{
    RefreshStatusFooter footer(RefreshStatus{}, [] { return kFooterNow; });
    footer.show();
    EXPECT_FALSE(footer.isInfoOpen());
    footer.toggleInfo();
    EXPECT_TRUE(footer.isInfoOpen());
    footer.toggleInfo();
    EXPECT_FALSE(footer.isInfoOpen());
}

// The info symbol is tertiary: black at 40 % on a white card is no darker than a light grey.
TEST(RefreshStatusFooterTest, TheInfoSymbolIsTertiary)
{
    QWidget host;
    QPalette palette = host.palette();
    // Set before the footer is created, so the child inherits black on white and the lightness
    // limits below hold.
    palette.setColor(QPalette::Window, Qt::white);
    palette.setColor(QPalette::WindowText, Qt::black);
    host.setPalette(palette);
    auto* layout = new QVBoxLayout(&host);
    auto* footer = new RefreshStatusFooter(
        RefreshStatus{}, [] { return kFooterNow; }, &host);
    layout->addWidget(footer);
    host.resize(320, 40);
    host.show();
    // Lets the pending show and layout events run, so the button has its final geometry before it
    // is grabbed.
    QCoreApplication::processEvents();
    // Found by object name; renaming the button's object makes the ASSERT below stop the test.
    auto* info = footer->findChild<QWidget*>(QStringLiteral("footerInfo"));
    ASSERT_NE(info, nullptr);
    const QImage image = info->grab().toImage();
    // Starts at white, so an image with nothing drawn stays at 255 and fails the upper limit.
    int darkest = 255;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            darkest = std::min(darkest, image.pixelColor(x, y).lightness());
        }
    }
    // 40 % black over white is lightness 153; the secondary 60 % would be 102.
    EXPECT_GE(darkest, 140);
    EXPECT_LT(darkest, 200); // the symbol is drawn at all
}

TEST(RefreshStatusFooterTest, RendersInLightAndDark)
{
    for (const bool dark : {false, true}) {
        QWidget host;
        QPalette palette = host.palette();
        palette.setColor(QPalette::Window, dark ? QColor(30, 30, 30) : QColor(236, 236, 236));
        palette.setColor(QPalette::WindowText, dark ? Qt::white : Qt::black);
        host.setPalette(palette);
        host.setAutoFillBackground(true);
        auto* layout = new QVBoxLayout(&host);
        // This footer covers the countdown and the activity flag together: next refresh in 2m 5s,
        // with activity 20 s after the update.
        RefreshStatus fresh;
        fresh.lastUpdated = kFooterNow - 30;
        fresh.nextRefreshAt = kFooterNow + 125;
        fresh.lastActivityAt = kFooterNow - 10;
        layout->addWidget(new RefreshStatusFooter(
            fresh, [] { return kFooterNow; }, &host));
        // At 1900 s this one is past the 900 s limit, so the warning text is rendered as well.
        RefreshStatus stalled;
        stalled.lastUpdated = kFooterNow - 1900;
        layout->addWidget(new RefreshStatusFooter(
            stalled, [] { return kFooterNow; }, &host));
        // Fixing the width first leaves adjustSize only the height to choose.
        host.setFixedWidth(320);
        host.adjustSize();
        host.show();
        const QImage image = host.grab().toImage();
        // Just the height is checked; the pixels go to one picture per theme and aren't compared.
        EXPECT_GT(image.height(), 40);
        image.save(quillmere::testing::renderFile(dark ? QStringLiteral("footer-dark.png")
                                                       : QStringLiteral("footer-light.png")));
    }
}

} // namespace
} // namespace quillmere::ui::popover
