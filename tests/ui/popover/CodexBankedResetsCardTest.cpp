/*
 * Builds the banked resets card from hand-made inputs and checks what it shows and what its
 * buttons do. Some tests call the static helpers directly, above all `timeline`, which merges
 * three sources of resets into one list. The others fill an `Inputs`, construct a card and look up
 * its child widgets by object name, so those names are part of what is tested. Open history, the
 * reset being confirmed and the chevron's angle live in a `ViewState` that several cards can
 * share, which lets a test seed a state or redraw a card in the middle of an action.
 */
#include "ui/popover/CodexBankedResetsCard.h"

#include "support/DefaultLocale.h"
#include "support/TableTest.h"
#include "support/TestPaths.h"
#include "ui/kit/CardStyle.h"
#include "ui/kit/ElidedLabel.h"
#include "ui/kit/ProgressSpinner.h"
#include "ui/kit/TurningChevron.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QRegularExpression>
#include <QVariantAnimation>

#include <gtest/gtest.h>

namespace quillmere::ui::popover {
namespace {

using providers::codex::CodexBankedReset;
using providers::codex::CodexBankedResetHistoryEvent;
using providers::codex::CodexBankedResetHistoryKind;
using providers::codex::CodexGlobalResetAnnouncement;
using Item = CodexBankedResetsCard::TimelineItem;

// A fixed instant that events are placed around, so gaps and order stay the same whenever the
// tests run.
const base::Instant kBankedNow = base::Instant::fromSecondsSince1970(1'800'000'000);

// Fills the struct by position, so a new or moved field in it changes what these values mean. The
// tests vary the id, the status and the expiry; without the last argument the reset has no expiry.
CodexBankedReset bankedReset(const QString& id, const QString& status,
                             std::optional<base::Instant> expires = std::nullopt)
{
    return {id,          QStringLiteral("codex_rate_limits"),
            status,      kBankedNow - 86400.0,
            expires,     std::nullopt,
            std::nullopt};
}

// The two fixed reset times are what give the timeline id "detected-1000-2000". Two of these in
// one list would differ in `detectedAt` but not in those times.
history::AdditionalUsageReset detectedReset(base::Instant at)
{
    history::AdditionalUsageReset reset;
    reset.detectedAt = at;
    reset.previousResetAt = base::Instant::fromSecondsSince1970(1000);
    reset.nextResetAt = base::Instant::fromSecondsSince1970(2000);
    return reset;
}

// Keeps the order of the items, so comparing the result with a list checks the sorting as well as
// the contents.
QStringList bankedIDs(const QList<Item>& items)
{
    QStringList ids;
    for (const Item& item : items) {
        ids.append(item.id);
    }
    return ids;
}

// `findChildren` searches the whole widget tree, so texts of labels nested in rows and blocks are
// found too.
QStringList bankedTexts(const QWidget& root)
{
    QStringList texts;
    for (const QLabel* label : root.findChildren<QLabel*>()) {
        texts.append(label->text());
    }
    return texts;
}

// The inputs are deliberately out of order: the banked list runs oldest first, and one use and one
// announcement share the instant 1000 seconds before now. That pair shows the tie rule, with the
// banked event placed first. The detected reset lies 1000 seconds from the use, far enough to be
// kept as an event of its own.
TEST(CodexBankedResetsCardTest, TimelineMergesNewestFirstWithBankedBeforeGlobalOnATie)
{
    const QList<CodexBankedResetHistoryEvent> banked{
        {QStringLiteral("g1"), CodexBankedResetHistoryKind::Granted, kBankedNow - 3000.0},
        {QStringLiteral("u1"), CodexBankedResetHistoryKind::Used, kBankedNow - 1000.0}};
    const QList<CodexGlobalResetAnnouncement> global{
        {QStringLiteral("a1"), kBankedNow - 1000.0, QStringLiteral("Reset for all"),
         QUrl(QStringLiteral("https://example.com/a1")), QStringLiteral("observation")},
        {QStringLiteral("a2"), kBankedNow - 5000.0, QString(), std::nullopt, QString()}};
    const QList<Item> items =
        CodexBankedResetsCard::timeline(banked, {detectedReset(kBankedNow - 2000.0)}, global);
    // Each id starts with its source, official, detected or global, which keeps equal ids from
    // different sources apart.
    EXPECT_EQ(bankedIDs(items),
              (QStringList{QStringLiteral("official-u1"), QStringLiteral("global-a1"),
                           QStringLiteral("detected-1000-2000"), QStringLiteral("official-g1"),
                           QStringLiteral("global-a2")}));
    EXPECT_EQ(items.at(0).label, QStringLiteral("Banked reset used"));
    EXPECT_EQ(items.at(0).badge, std::nullopt);
    // Announcement a1 is marked "observation", which turns its label to observed; a2 lacks that
    // mark and reads announced.
    EXPECT_EQ(items.at(1).label, QStringLiteral("Global reset observed"));
    EXPECT_EQ(items.at(1).badge, QStringLiteral("Public"));
    EXPECT_EQ(items.at(1).sourceTitle, QStringLiteral("Reset for all"));
    EXPECT_EQ(items.at(2).label, QStringLiteral("OpenAI reset detected"));
    EXPECT_EQ(items.at(2).badge, QStringLiteral("Account"));
    EXPECT_EQ(items.at(3).label, QStringLiteral("Banked reset received"));
    EXPECT_EQ(items.at(4).label, QStringLiteral("Global reset announced"));
    EXPECT_EQ(items.at(4).sourceURL, std::nullopt);
}

// One detected reset placed at a signed distance from a banked use, and whether the timeline still
// lists it.
struct DetectedNearUseCase {
    const char* name;
    double offset; // seconds from the use
    bool kept;
};

// The limit is 900 seconds on either side and is itself outside the range: at 899 the detected
// reset is dropped, at exactly 900 it is kept. Both signs are tried because the comparison has to
// use the distance, whichever event came first.
const DetectedNearUseCase kDetectedNearUseCases[] = {
    {"JustAfter", 899.0, false},
    {"JustBefore", -899.0, false},
    {"AtTheLimitAfter", 900.0, true},
    {"AtTheLimitBefore", -900.0, true},
};

class CodexBankedDetectedTest : public ::quillmere::testing::TableTest<DetectedNearUseCase> {};

TABLE_TEST_P(CodexBankedDetectedTest, ADetectedResetNearAUseIsThatUse)
{
    const base::Instant used = kBankedNow - 10000.0;
    const QList<CodexBankedResetHistoryEvent> banked{
        {QStringLiteral("u"), CodexBankedResetHistoryKind::Used, used}};
    const QList<Item> items =
        CodexBankedResetsCard::timeline(banked, {detectedReset(used + GetParam().offset)}, {});
    // The use itself stays in the list in each case, so 2 means the detected reset was kept and 1
    // means it was taken for the use.
    EXPECT_EQ(items.size(), GetParam().kept ? 2 : 1);
}

INSTANTIATE_TABLE(Cases, CodexBankedDetectedTest, kDetectedNearUseCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// An absent history differs from a list with a use in it: there is no use to compare with, so the
// detected reset stays.
TEST(CodexBankedResetsCardTest, WithoutBankedHistoryNoDetectedResetIsDropped)
{
    const QList<Item> items =
        CodexBankedResetsCard::timeline(std::nullopt, {detectedReset(kBankedNow)}, {});
    EXPECT_EQ(bankedIDs(items), QStringList{QStringLiteral("detected-1000-2000")});
}

// The type is accepted in both snake case and camel case. A type that is neither, such as
// "session", gets the more general title.
TEST(CodexBankedResetsCardTest, ResetTitlesNameWholeLimitResets)
{
    EXPECT_EQ(CodexBankedResetsCard::resetTitle(QStringLiteral("codex_rate_limits")),
              QStringLiteral("Full reset"));
    EXPECT_EQ(CodexBankedResetsCard::resetTitle(QStringLiteral("codexRateLimits")),
              QStringLiteral("Full reset"));
    EXPECT_EQ(CodexBankedResetsCard::resetTitle(QStringLiteral("session")),
              QStringLiteral("Usage reset"));
}

// Both helpers take the locale as an argument, so this test needs no change of the default locale.
// The two locales differ in both answers.
TEST(CodexBankedResetsCardTest, LocaleOrderAndClock)
{
    EXPECT_TRUE(
        CodexBankedResetsCard::monthFirst(QLocale(QLocale::English, QLocale::UnitedStates)));
    EXPECT_FALSE(CodexBankedResetsCard::monthFirst(QLocale(QLocale::German, QLocale::Germany)));
    EXPECT_TRUE(CodexBankedResetsCard::usesTwelveHourClock(
        QLocale(QLocale::English, QLocale::UnitedStates)));
    EXPECT_FALSE(
        CodexBankedResetsCard::usesTwelveHourClock(QLocale(QLocale::German, QLocale::Germany)));
}

// The service's count and its list of resets may disagree. Here it reports 3 but lists two, one of
// them already redeemed: the header repeats the 3 and one row appears.
TEST(CodexBankedResetsCardTest, HeaderCountsWhatTheServiceReportsRowsOnlyAvailableOnes)
{
    CodexBankedResetsCard::Inputs inputs;
    inputs.inventory.availableCount = 3;
    inputs.inventory.resets = {bankedReset(QStringLiteral("a"), QStringLiteral("available")),
                               bankedReset(QStringLiteral("b"), QStringLiteral("redeemed"))};
    const CodexBankedResetsCard card(inputs);
    EXPECT_EQ(card.findChild<QLabel*>(QStringLiteral("availableCount"))->text(),
              QStringLiteral("3 available"));
    EXPECT_NE(card.findChild<QWidget*>(QStringLiteral("resetRow-a")), nullptr);
    EXPECT_EQ(card.findChild<QWidget*>(QStringLiteral("resetRow-b")), nullptr);
    // One listed available reset is enough to keep this note away, even though the count promises
    // two more.
    EXPECT_EQ(card.findChild<QWidget*>(QStringLiteral("detailsUnavailable")), nullptr);
}

// Two resets are reported but none is listed. While loading, the list may still come, so a spinner
// stands in for the note; once loading is over, the note appears and the spinner is gone.
TEST(CodexBankedResetsCardTest, MissingDetailsAreSaidOnceLoadingEnds)
{
    CodexBankedResetsCard::Inputs inputs;
    inputs.inventory.availableCount = 2;
    inputs.isLoading = true;
    const CodexBankedResetsCard loading(inputs);
    EXPECT_EQ(loading.findChild<QWidget*>(QStringLiteral("detailsUnavailable")), nullptr);
    EXPECT_NE(loading.findChild<kit::ProgressSpinner*>(QStringLiteral("spinner")), nullptr);
    // The first card was built with loading on, and a second one is built from the changed inputs,
    // so both states are checked on newly constructed cards.
    inputs.isLoading = false;
    const CodexBankedResetsCard loaded(inputs);
    EXPECT_NE(loaded.findChild<QWidget*>(QStringLiteral("detailsUnavailable")), nullptr);
    EXPECT_EQ(loaded.findChild<QWidget*>(QStringLiteral("spinner")), nullptr);
}

// With a count of zero an empty list is not a gap in the details, so no note is due. The history
// toggle is there even though there are no events to open.
TEST(CodexBankedResetsCardTest, NothingAvailableShowsZeroAndTheHistoryToggle)
{
    const CodexBankedResetsCard card(CodexBankedResetsCard::Inputs{});
    EXPECT_EQ(card.findChild<QLabel*>(QStringLiteral("availableCount"))->text(),
              QStringLiteral("0 available"));
    EXPECT_EQ(card.findChild<QWidget*>(QStringLiteral("detailsUnavailable")), nullptr);
    EXPECT_NE(card.findChild<QWidget*>(QStringLiteral("historyToggle")), nullptr);
    EXPECT_EQ(card.toolTip(), QStringLiteral("Banked Codex resets are never used automatically"));
}

// Follows one confirmation from row a to row b and then confirms it. The reset handed to `onUse`
// must be the one confirmed last, not the first one pressed.
TEST(CodexBankedResetsCardTest, ConfirmationMovesBetweenRowsAndUsesTheConfirmedReset)
{
    // Declared before the card because the callback the card holds refers to it; locals are
    // destroyed in reverse order, so it outlives the card.
    QStringList used;
    CodexBankedResetsCard::Inputs inputs;
    inputs.inventory.availableCount = 2;
    inputs.inventory.resets = {
        bankedReset(QStringLiteral("a"), QStringLiteral("available"), kBankedNow + 86400.0),
        bankedReset(QStringLiteral("b"), QStringLiteral("available"))};
    inputs.onUse = [&used](const CodexBankedReset& reset) { used.append(reset.id); };
    CodexBankedResetsCard card(inputs);
    card.setFixedWidth(320);
    card.findChild<QPushButton*>(QStringLiteral("use-a"))->click();
    EXPECT_EQ(card.viewState().confirmingResetID, QStringLiteral("a"));
    // The row being confirmed has its own button disabled, which stops a second press from opening
    // the same question again.
    EXPECT_FALSE(card.findChild<QPushButton*>(QStringLiteral("use-a"))->isEnabled());
    EXPECT_TRUE(bankedTexts(card).contains(QStringLiteral("Use this banked reset?")));
    // The width is fixed, so this settles the height around the opened confirmation before the
    // picture is taken. The saved picture is for looking at; the test checks just that it could be
    // written.
    card.adjustSize();
    EXPECT_TRUE(card.grab().save(quillmere::testing::renderFile("codex-banked-confirmation.png")));

    // Pressing another row moves the question instead of opening a second one: a is enabled again
    // and one confirmation exists. Buttons are looked up afresh at each step, so no pointer is
    // kept across a change of the card.
    card.findChild<QPushButton*>(QStringLiteral("use-b"))->click();
    EXPECT_EQ(card.viewState().confirmingResetID, QStringLiteral("b"));
    EXPECT_TRUE(card.findChild<QPushButton*>(QStringLiteral("use-a"))->isEnabled());
    EXPECT_EQ(card.findChildren<QWidget*>(QStringLiteral("useConfirmation")).size(), 1);

    // Confirming calls `onUse` once, with b, and clears the state so that the question closes.
    card.findChild<QPushButton*>(QStringLiteral("confirmUse"))->click();
    EXPECT_EQ(used, QStringList{QStringLiteral("b")});
    EXPECT_EQ(card.viewState().confirmingResetID, std::nullopt);
}

// `pressUse` opens the confirmation without going through the row's button; the cancel button then
// has to clear the state and leave the callback uncalled.
TEST(CodexBankedResetsCardTest, CancelClosesTheConfirmationWithoutUsing)
{
    int uses = 0;
    CodexBankedResetsCard::Inputs inputs;
    inputs.inventory.availableCount = 1;
    inputs.inventory.resets = {bankedReset(QStringLiteral("a"), QStringLiteral("available"))};
    inputs.onUse = [&uses](const CodexBankedReset&) { ++uses; };
    CodexBankedResetsCard card(inputs);
    card.pressUse(QStringLiteral("a"));
    card.findChild<QPushButton*>(QStringLiteral("cancelUse"))->click();
    EXPECT_EQ(card.viewState().confirmingResetID, std::nullopt);
    EXPECT_EQ(uses, 0);
}

// A confirmation must not wait open for the next visit, where a press could spend a reset by
// mistake.
TEST(CodexBankedResetsCardTest, LeavingTheScreenClosesTheConfirmation)
{
    CodexBankedResetsCard::Inputs inputs;
    inputs.inventory.availableCount = 1;
    inputs.inventory.resets = {bankedReset(QStringLiteral("a"), QStringLiteral("available"))};
    CodexBankedResetsCard card(inputs);
    // The card has to be visible first, so that `hide` is a real change from shown to hidden.
    card.show();
    card.pressUse(QStringLiteral("a"));
    card.hide();
    EXPECT_EQ(card.viewState().confirmingResetID, std::nullopt);
}

// A use is already under way and the question for a is still open. Starting another is blocked in
// two places, the buttons and `pressUseReset` itself.
TEST(CodexBankedResetsCardTest, WhileUsingNothingMoreCanBeSpent)
{
    int uses = 0;
    CodexBankedResetsCard::Inputs inputs;
    inputs.inventory.availableCount = 2;
    inputs.inventory.resets = {bankedReset(QStringLiteral("a"), QStringLiteral("available")),
                               bankedReset(QStringLiteral("b"), QStringLiteral("available"))};
    inputs.isUsing = true;
    inputs.onUse = [&uses](const CodexBankedReset&) { ++uses; };
    // Seeding the state before construction opens the confirmation from the start, with no press
    // that the running use might refuse.
    auto state = std::make_shared<CodexBankedResetsCard::ViewState>();
    state->confirmingResetID = QStringLiteral("a");
    CodexBankedResetsCard card(inputs, state);
    EXPECT_NE(card.findChild<QWidget*>(QStringLiteral("spinner")), nullptr);
    EXPECT_FALSE(card.findChild<QPushButton*>(QStringLiteral("use-b"))->isEnabled());
    EXPECT_FALSE(card.findChild<QPushButton*>(QStringLiteral("confirmUse"))->isEnabled());
    // Cancel stays enabled, since closing the question spends nothing.
    EXPECT_TRUE(card.findChild<QPushButton*>(QStringLiteral("cancelUse"))->isEnabled());
    // Calling the handler directly goes past the disabled button and shows that it checks for a
    // running use on its own.
    card.pressUseReset();
    EXPECT_EQ(uses, 0);
}

// The header counts all events while the opened list is capped at 12 rows, so 15 events show both
// numbers.
TEST(CodexBankedResetsCardTest, HistoryShowsTwelveOfAllAndLoadsEachTimeItOpens)
{
    int loads = 0;
    CodexBankedResetsCard::Inputs inputs;
    QList<CodexBankedResetHistoryEvent> banked;
    // Events are an hour apart with index 0 the newest, so the rows kept are 0 to 11 and index 12
    // is the first one cut.
    for (int index = 0; index < 15; ++index) {
        banked.append({QString::number(index), CodexBankedResetHistoryKind::Granted,
                       kBankedNow - index * 3600.0});
    }
    inputs.bankedHistory = banked;
    inputs.globalMessage = QStringLiteral("Announcements are unavailable right now.");
    // The coroutine has no point where it waits, so the counter is already raised when
    // `toggleHistory` returns.
    inputs.onShowHistory = [&loads]() -> QCoro::Task<> {
        ++loads;
        co_return;
    };
    CodexBankedResetsCard card(inputs);
    EXPECT_EQ(card.findChild<QLabel*>(QStringLiteral("historyCount"))->text(),
              QStringLiteral("15"));
    // While the history is closed its rows do not exist at all; they are not merely hidden.
    EXPECT_TRUE(
        card.findChildren<QWidget*>(QRegularExpression(QStringLiteral("^timeline-"))).isEmpty());

    card.toggleHistory();
    EXPECT_EQ(loads, 1);
    const QList<QWidget*> rows =
        card.findChildren<QWidget*>(QRegularExpression(QStringLiteral("^timeline-")));
    EXPECT_EQ(rows.size(), 12);
    EXPECT_NE(card.findChild<QWidget*>(QStringLiteral("timeline-official-0")), nullptr);
    EXPECT_EQ(card.findChild<QWidget*>(QStringLiteral("timeline-official-12")), nullptr);
    // The message about the announcements appears beside the rows and does not replace them.
    EXPECT_NE(card.findChild<QWidget*>(QStringLiteral("globalResetMessage")), nullptr);
    card.setFixedWidth(320);
    card.adjustSize();
    EXPECT_TRUE(card.grab().save(quillmere::testing::renderFile("codex-banked-history.png")));

    // Closing must not load. Opening again does, so the history is fresh each time it is seen.
    card.toggleHistory();
    EXPECT_EQ(loads, 1);
    card.toggleHistory();
    EXPECT_EQ(loads, 2);
}

// The counts and a row's day and time set their digits in cells in the card's own face, not in
// a monospace one, so they line up and hold still whatever the font.
TEST(CodexBankedResetsCardTest, CountsDaysAndTimesSetTheirDigitsInCells)
{
    CodexBankedResetsCard::Inputs inputs;
    inputs.inventory.availableCount = 3;
    inputs.bankedHistory = {
        {QStringLiteral("a"), CodexBankedResetHistoryKind::Granted, kBankedNow}};
    CodexBankedResetsCard card(inputs);
    card.toggleHistory();
    // `findChild` gives null for a name it does not find; such a null stays in the list until the
    // check in the loop below stops the test.
    QList<const QLabel*> figures = {card.findChild<QLabel*>(QStringLiteral("availableCount")),
                                    card.findChild<QLabel*>(QStringLiteral("historyCount"))};
    const QWidget* date = card.findChild<QWidget*>(QStringLiteral("dateColumn"));
    ASSERT_NE(date, nullptr);
    // The date column also has labels without digits, which do not need cells and are left out
    // here.
    for (const QLabel* label : date->findChildren<QLabel*>()) {
        if (label->text().contains(QRegularExpression(QStringLiteral("[0-9]")))) {
            figures.append(label);
        }
    }
    ASSERT_EQ(figures.size(), 4); // the two counts, the day and the time
    for (const QLabel* label : figures) {
        ASSERT_NE(label, nullptr);
        const auto* elided = dynamic_cast<const kit::ElidedLabel*>(label);
        EXPECT_TRUE(elided && elided->hasMonospacedDigits()) << label->text().toStdString();
        // Only the family is compared, because size and weight may differ between these labels
        // without harming the rule.
        EXPECT_EQ(label->font().family().toStdString(), kit::captionFont().family().toStdString())
            << label->text().toStdString();
    }
}

// The history's date column in a locale's order and clock. Its widths are the points of its
// text's size: at 96 dots per inch, 4 pixels for every 3 points.
struct DateColumnCase {
    const char* name;
    const char* locale;
    bool monthFirst;
    bool twelveHour;
    int time;   // 27 points with a day period, 35 without
    int clock;  // 45 points with a day period, 35 without
    int column; // 82 points with a day period, 68 without
};

const DateColumnCase kDateColumnCases[] = {
    {"UnitedStates", "en_US", true, true, 36, 60, 109},
    {"Korea", "ko_KR", true, true, 36, 60, 109},
    {"Britain", "en_GB", false, false, 47, 47, 91},
    {"Germany", "de_DE", false, false, 47, 47, 91},
};

class CodexBankedDateColumnTest : public ::quillmere::testing::TableTest<DateColumnCase> {};

TABLE_TEST_P(CodexBankedDateColumnTest, LaysTheDateOutInTheLocalesOrder)
{
    const DateColumnCase& c = GetParam();
    // Set before the card is built, since the inputs carry no locale and the card has to take it
    // from the default. The instant is the same in each case, so differences come from the locale.
    const quillmere::testing::DefaultLocale locale(c.locale);
    CodexBankedResetsCard::Inputs inputs;
    inputs.bankedHistory = {
        {QStringLiteral("a"), CodexBankedResetHistoryKind::Granted, kBankedNow}};
    CodexBankedResetsCard card(inputs);
    card.toggleHistory();
    card.setFixedWidth(320);
    // Showing the card and running the event loop lets the layouts apply; before that the widgets'
    // widths and positions are not settled.
    card.show();
    QCoreApplication::processEvents();
    const QWidget* date = card.findChild<QWidget*>(QStringLiteral("dateColumn"));
    ASSERT_NE(date, nullptr);
    // The expected pixels hold at this density alone, so the test stops here on any other.
    ASSERT_EQ(date->logicalDpiX(), 96);
    const auto find = [date](const char* name) {
        return date->findChild<QWidget*>(QString::fromLatin1(name));
    };
    const QWidget* month = find("dateMonth");
    const QWidget* day = find("dateDay");
    const QWidget* time = find("dateTime");
    ASSERT_TRUE(month && day && time);
    // Measures from the left edge of the whole date column. A widget's own `x()` counts from its
    // direct parent, which for nested parts is another block.
    const auto x = [date](const QWidget* widget) { return widget->mapTo(date, QPoint()).x(); };
    EXPECT_EQ(date->width(), c.column);
    // Month 19 points (25 pixels), day 12 (16), in a block of 33 (44).
    EXPECT_EQ(month->width(), 25);
    EXPECT_EQ(day->width(), 16);
    EXPECT_EQ(find("dateMonthDay")->width(), 44);
    // With the month first it starts at 0 and the day at 44 - 16 = 28; with the day first the day
    // starts at 0 and the month at 44 - 25 = 19. Either way the second part ends flush with the
    // block.
    EXPECT_EQ(x(month), c.monthFirst ? 0 : 44 - 25);
    EXPECT_EQ(x(day), c.monthFirst ? 44 - 16 : 0);
    // The day stands at the trailing edge of its place whichever comes first.
    EXPECT_TRUE(static_cast<const QLabel*>(day)->alignment() & Qt::AlignRight);
    EXPECT_EQ(time->width(), c.time);
    EXPECT_TRUE(static_cast<const QLabel*>(time)->alignment() & Qt::AlignRight);
    EXPECT_EQ(find("dateClock")->width(), c.clock);
    // The clock block ends at the column's trailing edge: 49 + 60 = 109 with a day period, 44 + 47
    // = 91 without.
    EXPECT_EQ(x(find("dateClock")) + c.clock, c.column);
    const QWidget* period = find("datePeriod");
    // With a 24-hour clock the period label is absent, not empty, so its checks run only where it
    // exists.
    ASSERT_EQ(period != nullptr, c.twelveHour);
    if (period) {
        EXPECT_EQ(period->width(), 20); // 15 points
        EXPECT_EQ(x(period) + 20, c.column);
    }
    EXPECT_TRUE(card.grab().save(quillmere::testing::renderFile(
        QStringLiteral("codex-banked-dates-%1.png").arg(QString::fromLatin1(c.name)))));
}

INSTANTIATE_TABLE(Cases, CodexBankedDateColumnTest, kDateColumnCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// The angle is kept in the shared state, not in the widget alone, so a card rebuilt during the
// turn can carry on without a jump.
TEST(CodexBankedResetsCardTest, TheHistoryChevronTurnsAQuarterTurnWithEaseInOut)
{
    auto state = std::make_shared<CodexBankedResetsCard::ViewState>();
    CodexBankedResetsCard card({}, state);
    const auto* closed = card.findChild<kit::TurningChevron*>();
    ASSERT_NE(closed, nullptr);
    EXPECT_EQ(closed->angle(), 0.0);
    EXPECT_NE(closed->turn().state(), QAbstractAnimation::Running);

    card.toggleHistory();
    // Looked up again after the toggle, in case the card has replaced the widget that `closed`
    // points to.
    const auto* opening = card.findChild<kit::TurningChevron*>();
    ASSERT_NE(opening, nullptr);
    const QVariantAnimation& turn = opening->turn();
    EXPECT_EQ(turn.state(), QAbstractAnimation::Running);
    EXPECT_EQ(turn.startValue().toDouble(), 0.0);
    EXPECT_EQ(turn.endValue().toDouble(), 90.0);
    EXPECT_EQ(turn.duration(), 140);
    EXPECT_EQ(turn.easingCurve().type(), QEasingCurve::InOutQuad);

    // The host redraws half-way through the turn: its new card turns on from there.
    state->chevronAngle = 45.0;
    const CodexBankedResetsCard redrawn({}, state);
    const auto* resumed = redrawn.findChild<kit::TurningChevron*>();
    ASSERT_NE(resumed, nullptr);
    EXPECT_EQ(resumed->turn().startValue().toDouble(), 45.0);
    EXPECT_EQ(resumed->turn().endValue().toDouble(), 90.0);
    EXPECT_EQ(resumed->turn().duration(), 70);

    // At 90 degrees the chevron is where an open history wants it, so a new card has nothing to
    // turn.
    state->chevronAngle = 90.0;
    const CodexBankedResetsCard open({}, state);
    EXPECT_NE(open.findChild<kit::TurningChevron*>()->turn().state(), QAbstractAnimation::Running);
}

// Three rows are shown and one has an address. The second announcement has a title but no address,
// and the detected reset has no source to open, so neither gets a button.
TEST(CodexBankedResetsCardTest, OnlyGlobalRowsWithAnAddressGetALink)
{
    CodexBankedResetsCard::Inputs inputs;
    inputs.globalAnnouncements = {
        {QStringLiteral("a1"), kBankedNow, QString(),
         QUrl(QStringLiteral("https://example.com/a1")), QStringLiteral("announcement")},
        {QStringLiteral("a2"), kBankedNow - 60.0, QStringLiteral("t"), std::nullopt, QString()}};
    inputs.detectedProviderResets = {detectedReset(kBankedNow - 120.0)};
    auto state = std::make_shared<CodexBankedResetsCard::ViewState>();
    // Starts with the history open, so the rows exist as soon as the card is constructed.
    state->showsHistory = true;
    const CodexBankedResetsCard card(inputs, state);
    const QList<QPushButton*> links = card.findChildren<QPushButton*>(QStringLiteral("sourceLink"));
    ASSERT_EQ(links.size(), 1);
    EXPECT_EQ(links.first()->toolTip(), QStringLiteral("Open original announcement"));
}

} // namespace
} // namespace quillmere::ui::popover
