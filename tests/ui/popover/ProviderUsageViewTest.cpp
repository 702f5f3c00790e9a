/*
 * Feeds canned readings to the provider usage view and checks the cards, prompts, banner and empty
 * state that result, together with the card list and card texts behind them. Most tests go through
 * show(), which queues one answer in a fake service, refreshes a view model and waits, so the view
 * is built over a finished reading. Child widgets are then found by object name or type and their
 * text, colour or geometry is read. The view refers to the model, so a test declares the model
 * first and it is destroyed last. Several tests also save a picture of what was drawn.
 */
#include "ui/popover/ProviderUsageView.h"

#include "base/Calendar.h"
#include "base/Clock.h"
#include "base/Preferences.h"
#include "core/FakeUsageService.h"
#include "core/PopoverCard.h"
#include "core/ProviderUsageViewModel.h"
#include "history/DailyUsageHistory.h"
#include "providers/fireworks/FireworksPayloads.h"
#include "providers/fireworks/FireworksService.h"
#include "providers/musecode/MuseCodeService.h"
#include "support/DigitCells.h"
#include "support/TableTest.h"
#include "support/TempHome.h"
#include "support/TestPaths.h"
#include "system/Symbols.h"
#include "ui/forecast/UsualCard.h"
#include "ui/kit/CardStyle.h"
#include "ui/kit/DailyUsageChart.h"
#include "ui/kit/ProgressSpinner.h"
#include "ui/kit/UsageCard.h"
#include "ui/popover/GenericProviderCards.h"
#include "ui/popover/PopoverCardEditing.h"
#include "ui/popover/PopoverFitWindow.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLocale>
#include <QPalette>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

namespace quillmere::ui {
namespace {

using core::ProviderConnectionState;
using core::ProviderMeter;
using core::ToolID;
using Kind = ProviderMeter::Kind;

class ProviderUsageViewTest : public ::testing::Test {
protected:
    ProviderUsageViewTest()
        : m_preferences(m_home.file(QStringLiteral("preferences.json")))
    {
    }

    // Makes a model that has already fetched once. An absent snapshot stands for a provider
    // without a reading, and the state defaults to connected. The model holds pointers to the
    // fixture's clock and preferences and a callback into the fixture, so it must not outlive the
    // test. The caller owns it and has to keep it alive while a view uses it.
    std::unique_ptr<core::ProviderUsageViewModel>
    show(ToolID tool, std::optional<core::ProviderUsageSnapshot> snapshot,
         ProviderConnectionState state = ProviderConnectionState::ok())
    {
        // The list is replaced, not appended to, so a test that calls show() several times gets
        // the answer of its latest call each time.
        m_service->outcomes = {{std::move(snapshot), std::move(state), true}};
        core::ProviderUsageEnvironment environment;
        environment.clock = &m_clock;
        environment.preferences = &m_preferences;
        // The counter is handed over here, so a test that needs another one assigns m_workSeconds
        // before it calls show(). A model made earlier is not the way to try a new counter.
        environment.workSeconds = m_workSeconds;
        environment.openUrl = [this](const QUrl& url) { m_opened.append(url); };
        auto model = std::make_unique<core::ProviderUsageViewModel>(
            tool, m_service, QUrl(QStringLiteral("https://example.com/usage")), QList<int>{},
            environment);
        // Blocks until the refresh has finished. Without the wait a view could be built before the
        // queued answer has reached the model.
        QCoro::waitFor(model->refresh());
        return model;
    }

    // Fills only the fields that all kinds share. Window, reset time, limit and text stay at their
    // defaults, and tests rely on that: a meter without a window and reset time has no pace to
    // compare with.
    ProviderMeter meter(const char* id, const char* label, Kind kind, double used) const
    {
        ProviderMeter result;
        result.id = QString::fromUtf8(id);
        result.label = QString::fromUtf8(label);
        result.kind = kind;
        result.used = used;
        return result;
    }

    // Percent meters with and without pace, and one of each other kind, with a plan.
    core::ProviderUsageSnapshot mixedSnapshot() const
    {
        ProviderMeter session = meter("session", "5-Hour Session", Kind::Percent, 62);
        session.windowSeconds = 18000;
        // 6300 of 18000 seconds remain, so 65 % of the session has passed against 62 % used. The
        // weekly meter below has 273600 of 604800 seconds left, about 55 % passed against 31 %
        // used. Both are therefore a little or well under an even pace.
        session.resetAt = m_clock.now() + 6300;
        ProviderMeter weekly = meter("weekly", "Weekly Limit", Kind::Percent, 31);
        weekly.windowSeconds = 604800;
        weekly.resetAt = m_clock.now() + 3 * 86400 + 4 * 3600;
        // No window and no reset time, so this is the percent meter without a pace.
        ProviderMeter monthly = meter("monthly", "Monthly Credits", Kind::Percent, 95);
        ProviderMeter requests = meter("requests", "Requests today", Kind::Count, 1234);
        requests.limit = 5000;
        requests.unit = QStringLiteral("requests");
        ProviderMeter spend = meter("spend", "Spend", Kind::Dollars, 12.5);
        spend.limit = 50;
        ProviderMeter status = meter("status", "Status", Kind::Text, 0);
        status.text = QStringLiteral("Active");
        status.textColorHex = QStringLiteral("#34A853");
        core::ProviderUsageSnapshot snapshot;
        snapshot.plan = QStringLiteral("Pro");
        // The order counts: tests compare the cards and the rows of the details card as lists, and
        // both follow the order given here.
        snapshot.meters = {session, weekly, monthly, requests, spend, status};
        return snapshot;
    }

    // A weekly meter (with a 5-hour session beside it) fetched as new readings: one week that
    // ended at 55 %, then two readings of the next week an hour apart, 10 points ahead of pace.
    std::unique_ptr<core::ProviderUsageViewModel> recordTwoWeeks()
    {
        core::ProviderUsageEnvironment environment;
        environment.clock = &m_clock;
        environment.preferences = &m_preferences;
        environment.workSeconds = [](base::Instant, base::Instant) { return std::nullopt; };
        auto model = std::make_unique<core::ProviderUsageViewModel>(
            ToolID::Zai, m_service, std::nullopt, QList<int>{}, environment);
        const auto fetch = [&](double weeklyUsed, double resetIn) {
            ProviderMeter weekly = meter("weekly", "Weekly Limit", Kind::Percent, weeklyUsed);
            weekly.windowSeconds = 604800;
            weekly.resetAt = m_clock.now() + resetIn;
            ProviderMeter session = meter("session", "5-Hour Session", Kind::Percent, 12);
            session.windowSeconds = 18000;
            session.resetAt = m_clock.now() + 7200;
            core::ProviderUsageSnapshot snapshot;
            snapshot.meters = {weekly, session};
            m_service->outcomes = {{snapshot, ProviderConnectionState::ok(), false}};
            QCoro::waitFor(model->refresh());
        };
        // The first week resets one day from the start, and the clock then moves two days, past
        // that reset. The next reading resets in six days, on day eight, exactly one weekly window
        // after the first reset, so it belongs to the following week with one day of seven gone.
        fetch(55, 86400);
        m_clock.advance(2 * 86400);
        fetch(14, 6 * 86400);
        m_clock.advance(3600);
        // An hour has passed, so an hour is taken off the time left and the reset stays at the
        // same instant. Without that the reading would point at a different reset than the one
        // before it. By now 25 of 168 hours are gone, about 15 %, against 18 % used.
        fetch(18, 6 * 86400 - 3600);
        return model;
    }

    // The one symbol drawn inside `container`; null when there is none or more than one.
    static const system::SymbolView* onlySymbol(const QWidget& container)
    {
        const QList<system::SymbolView*> symbols = container.findChildren<system::SymbolView*>();
        return symbols.size() == 1 ? symbols.first() : nullptr;
    }

    // Saves a picture and, as a side effect, lays the view out. The width is fixed before
    // adjustSize() so that wrapped text settles its height for 340 points. Tests that read
    // geometry after calling this depend on that layout. A failed save is reported without
    // stopping the test.
    static void render(QWidget& view, const QString& name)
    {
        view.setFixedWidth(340);
        view.setAutoFillBackground(true);
        view.adjustSize();
        const QString path = quillmere::testing::renderFile(name);
        EXPECT_TRUE(view.grab().save(path)) << path.toStdString();
    }

    // Members are built in the order they are declared, and the constructor asks m_home for the
    // path of the preferences file. Moving m_preferences above it would use the home before it
    // exists.
    quillmere::testing::TempHome m_home;
    // Time stands still until a test advances it, so reset times written relative to now() stay
    // exact through a test.
    base::ManualClock m_clock;
    base::Preferences m_preferences;
    std::shared_ptr<core::testing_support::FakeUsageService> m_service =
        std::make_shared<core::testing_support::FakeUsageService>();
    // Addresses a model asked to open, recorded instead of being opened, so a test can count them
    // after pressing a button.
    QList<QUrl> m_opened;
    // By default there is no work-hour count, which leaves the pace to plain clock time.
    core::WorkSecondsCounter m_workSeconds = [](base::Instant, base::Instant) {
        return std::optional<double>();
    };
};

TEST_F(ProviderUsageViewTest, CardListKeepsItsStoredIdentifiers)
{
    // Each of the three percent meters gets a card named after its own id, while the count, the
    // amount and the text share the one details card. These ids also appear in the stored layout
    // text, as in the test that hides usageRate, so renaming one would detach layouts already
    // saved.
    const auto model = show(ToolID::Devin, mixedSnapshot());
    QStringList ids;
    for (const GenericProviderCard& card : genericProviderCards(*model, m_clock.now())) {
        ids.append(card.id);
    }
    EXPECT_EQ(ids, (QStringList{QStringLiteral("meter.session"), QStringLiteral("meter.weekly"),
                                QStringLiteral("meter.monthly"), QStringLiteral("details")}));
}

TEST_F(ProviderUsageViewTest, DetailsCardNeedsAMeterAndSomethingBesidesPercent)
{
    core::ProviderUsageSnapshot planOnly;
    planOnly.plan = QStringLiteral("Pro");
    // The model returned by show() is a temporary that lives to the end of this full expression,
    // long enough for the cards to be built from it and the list to be questioned. A plan with no
    // meter beside it yields no card.
    EXPECT_TRUE(genericProviderCards(*show(ToolID::Devin, planOnly), m_clock.now()).isEmpty());

    core::ProviderUsageSnapshot percentOnly;
    percentOnly.meters = {meter("weekly", "Weekly", Kind::Percent, 5)};
    // The single card is the meter's own: a percentage with no plan adds no details card.
    EXPECT_EQ(genericProviderCards(*show(ToolID::Devin, percentOnly), m_clock.now()).size(), 1);
    // Setting the plan counts even when the string is null. Left unset above, it gave one card;
    // now the details card follows the meter's.
    percentOnly.plan = QString();
    EXPECT_EQ(genericProviderCards(*show(ToolID::Devin, percentOnly), m_clock.now()).last().id,
              QStringLiteral("details"));
}

// The Details card lists the meters that are not percentages, then the plan, without a heading.
TEST_F(ProviderUsageViewTest, DetailsCardShowsItsRowsAndNoHeading)
{
    const auto model = show(ToolID::Devin, mixedSnapshot());
    ProviderUsageView view(*model);
    QWidget* details = view.findChild<QWidget*>(QStringLiteral("details"));
    ASSERT_NE(details, nullptr);
    QStringList texts;
    // The texts are collected in the order the labels sit in the widget tree and compared as one
    // list, so this checks the order of the rows as well as their wording. Labels without text are
    // passed over.
    for (const QLabel* label : details->findChildren<QLabel*>()) {
        if (!label->text().isEmpty()) {
            texts.append(label->text());
        }
    }
    // The counts are written with the default locale's grouping, so the expected text is built
    // through QLocale too. A fixed "1,234" would fail on a machine with another locale. The dollar
    // amounts below are expected in one fixed form.
    const QString requests = QLocale().toString(1234) + QStringLiteral(" / ") +
                             QLocale().toString(5000) + QStringLiteral(" requests");
    EXPECT_EQ(
        texts,
        (QStringList{QStringLiteral("Requests today"), requests, QStringLiteral("Spend"),
                     QStringLiteral("$12.50"), QStringLiteral("/ $50.00"), QStringLiteral("Status"),
                     QStringLiteral("Active"), QStringLiteral("Plan"), QStringLiteral("Pro")}));
}

// A count, an amount and its limit set their digits in cells, so the figures of the rows line up
// whatever the font; a meter's own text is written as the font sets it.
TEST_F(ProviderUsageViewTest, DetailsCardSetsItsFiguresInDigitCells)
{
    const auto model = show(ToolID::Devin, mixedSnapshot());
    ProviderUsageView view(*model);
    QWidget* details = view.findChild<QWidget*>(QStringLiteral("details"));
    ASSERT_NE(details, nullptr);
    const QString requests = QLocale().toString(1234) + QStringLiteral(" / ") +
                             QLocale().toString(5000) + QStringLiteral(" requests");
    for (const QString& figure : {requests, QStringLiteral("$12.50"), QStringLiteral("/ $50.00")}) {
        EXPECT_TRUE(quillmere::testing::setsDigitsInCells(*details, figure));
    }
    EXPECT_FALSE(quillmere::testing::setsDigitsInCells(*details, QStringLiteral("Active")));
}

// The plan row is the one the other computers' details card shows: a plan text the provider
// sent is drawn as written, never read as markup.
TEST_F(ProviderUsageViewTest, DetailsCardShowsThePlanAsPlainText)
{
    core::ProviderUsageSnapshot snapshot = mixedSnapshot();
    snapshot.plan = QStringLiteral("<b>Pro</b>");
    const auto model = show(ToolID::Devin, snapshot);
    ProviderUsageView view(*model);
    QWidget* details = view.findChild<QWidget*>(QStringLiteral("details"));
    ASSERT_NE(details, nullptr);
    QWidget* plan = details->findChild<QWidget*>(QStringLiteral("planRow"));
    ASSERT_NE(plan, nullptr);
    const QLabel* value = plan->findChild<QLabel*>(QStringLiteral("remote.value"));
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->text(), QStringLiteral("<b>Pro</b>"));
    // The text alone would compare equal even if the label drew a bold "Pro", since text() gives
    // back what was set. Under Qt's automatic format the tags would be taken as markup, so the
    // format is checked as well.
    EXPECT_EQ(value->textFormat(), Qt::PlainText);
}

// Joins the usual fixture with a row of the looks table. Each look runs as a separate test with a
// fresh fixture, so nothing carries over from one look to the next.
class ProviderUsagePlanFitTest : public ProviderUsageViewTest,
                                 public ::quillmere::testing::TableRow<popover::PopoverLook> {};

// Two Z.ai accounts list both plans on one line. It wraps in the room beside "Plan" rather than
// ask the popover for more than its width (284 points inside its margins, grown with the text),
// and no word of it is cut.
TABLE_TEST_P(ProviderUsagePlanFitTest, APlanOfSeveralAccountsWrapsInsideThePopover)
{
    const popover::PopoverLook& c = GetParam();
    ProviderMeter personal =
        meter("personal.session", "Personal \u00b7 5-Hour Session", Kind::Percent, 40);
    ProviderMeter work = meter("work.session", "Work \u00b7 5-Hour Session", Kind::Percent, 12);
    ProviderMeter status = meter("status", "Status", Kind::Text, 0);
    status.text = QStringLiteral("Active");
    core::ProviderUsageSnapshot snapshot;
    snapshot.plan = QStringLiteral("Personal: GLM Coding Pro \u00b7 Work: GLM Coding Pro");
    snapshot.meters = {personal, work, status};
    const auto model = show(ToolID::Zai, snapshot);
    // Declared after the model, so the window and the view inside it are destroyed first and the
    // view does not outlast the model it refers to.
    popover::PopoverFitWindow fit(c);
    QWidget& window = fit.window;
    auto* view = new ProviderUsageView(*model, &window);
    fit.layout->addWidget(view);
    // Polishing applies the style and font, and the event pass lets pending layout work finish.
    // Size hints read before that could belong to another font than the one drawn.
    window.ensurePolished();
    QCoreApplication::processEvents();
    const int inner = fit.innerWidth();
    // A plan label that could not wrap would push its full single-line width up into this hint,
    // and so make the popover wider than the room it has.
    EXPECT_LE(view->minimumSizeHint().width(), inner);

    window.setFixedWidth(inner + 16);
    window.adjustSize();
    window.show();
    QCoreApplication::processEvents();
    const QWidget* plan = view->findChild<QWidget*>(QStringLiteral("planRow"));
    ASSERT_NE(plan, nullptr);
    const QLabel* value = plan->findChild<QLabel*>(QStringLiteral("remote.value"));
    ASSERT_NE(value, nullptr);
    // The label's right edge is translated into the view's coordinates first, because its own
    // position is relative to its parent and could not be compared with the view's width.
    EXPECT_LE(value->mapTo(view, QPoint(value->width(), 0)).x(), view->width());
    // The label must be at least as tall as its text needs at the width it was given. A smaller
    // height would mean that a wrapped line is cut off.
    EXPECT_GE(value->height(), value->heightForWidth(value->width()));
    const QString path = quillmere::testing::renderFile(
        QStringLiteral("provider-usage-zai-%1.png").arg(QString::fromLatin1(c.name)));
    EXPECT_TRUE(window.grab().save(path)) << path.toStdString();
}

// The name of the look becomes the suffix of the test's name. GoogleTest needs those suffixes to
// be unique and made of letters, digits and underscores, which binds the names in the table.
INSTANTIATE_TABLE(Cases, ProviderUsagePlanFitTest, popover::kPopoverLooks,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// A text meter's value sits on its label's row, right-aligned, and a long one wraps there.
TEST_F(ProviderUsageViewTest, DetailsRowsKeepTextValuesBesideTheirLabel)
{
    ProviderMeter note = meter("note", "Note", Kind::Text, 0);
    note.text = QStringLiteral("Your organisation's spend cap resets on the first of each month, "
                               "after which usage starts again from zero.");
    core::ProviderUsageSnapshot snapshot = mixedSnapshot();
    snapshot.meters.append(note);
    const auto model = show(ToolID::Devin, snapshot);
    ProviderUsageView view(*model);
    // Also fixes the width and lays the view out. The positions compared below mean nothing before
    // this has run.
    render(view, QStringLiteral("provider-usage-text-rows.png"));
    QWidget* details = view.findChild<QWidget*>(QStringLiteral("details"));
    ASSERT_NE(details, nullptr);
    // Finds the first label with exactly this text. The cast on the last line gives both returns
    // the same type, which a lambda with a deduced return type requires.
    const auto labelled = [details](const QString& text) {
        for (QLabel* label : details->findChildren<QLabel*>()) {
            if (label->text() == text) {
                return label;
            }
        }
        return static_cast<QLabel*>(nullptr);
    };
    // One short and one long value go through the same checks, so a value that wraps is held to
    // the same place as one that does not.
    for (const auto& [name, value] : {std::pair{QStringLiteral("Status"), QStringLiteral("Active")},
                                      std::pair{QStringLiteral("Note"), *note.text}}) {
        QLabel* caption = labelled(name);
        QLabel* shown = labelled(value);
        ASSERT_NE(caption, nullptr);
        ASSERT_NE(shown, nullptr);
        // The value starts to the right of the caption's end, and its top lies above the caption's
        // bottom, so the two overlap vertically and share a row. A value moved to a line of its
        // own would fail one of these.
        EXPECT_GT(shown->geometry().left(), caption->geometry().right());
        EXPECT_LT(shown->geometry().top(), caption->geometry().bottom());
        EXPECT_LE(shown->geometry().right(), details->width());
    }
}

class ProviderUsageLeftOutTest : public ProviderUsageViewTest,
                                 public ::quillmere::testing::TableRow<popover::PopoverLook> {};

// Fireworks' 30-day spend counts one currency; items in another are left out, and the popover
// says so under the very row that shows the sum, inside the card, in every look.
TABLE_TEST_P(ProviderUsageLeftOutTest, ASpendThatLeavesItemsOutSaysSoUnderItsRow)
{
    const popover::PopoverLook& c = GetParam();
    // The real service is used only to turn the spend into a snapshot. The fake service then
    // delivers that snapshot through show(), so the note is tested on what the provider code
    // produces and no request is made.
    providers::fireworks::FireworksService fireworks(m_clock, m_preferences);
    providers::fireworks::FireworksPayloads::Spend spend;
    spend.amount = 12.5;
    spend.currencyCode = QStringLiteral("USD");
    // The codes reach the note in this order, joined by a comma, as the expected text below shows.
    spend.otherCurrencies = {QStringLiteral("EUR"), QStringLiteral("GBP")};
    const auto model =
        show(ToolID::Fireworks, fireworks.snapshot(spend, QStringLiteral("acme-prod")));
    popover::PopoverFitWindow fit(c);
    QWidget& window = fit.window;
    auto* view = new ProviderUsageView(*model, &window);
    fit.layout->addWidget(view);
    window.setFixedWidth(fit.innerWidth() + 16);
    window.adjustSize();
    window.show();
    QCoreApplication::processEvents();
    const QString path = quillmere::testing::renderFile(
        QStringLiteral("provider-usage-fireworks-%1.png").arg(QString::fromLatin1(c.name)));
    EXPECT_TRUE(window.grab().save(path)) << path.toStdString();

    QWidget* details = view->findChild<QWidget*>(QStringLiteral("details"));
    ASSERT_NE(details, nullptr);
    const QList<QLabel*> notes = details->findChildren<QLabel*>(QStringLiteral("meterNote"));
    // Stops the test unless there is exactly one note. first() must not be called on an empty
    // list, and a second note would mean that another row carries it too.
    ASSERT_EQ(notes.size(), 1);
    const QLabel* note = notes.first();
    EXPECT_EQ(note->text(), QStringLiteral("Leaves out items in EUR, GBP"));
    EXPECT_EQ(note->textFormat(), Qt::PlainText);
    const QLabel* amount = nullptr;
    const QLabel* account = nullptr;
    // Looks up the two captions that frame the note: the sum itself, and "Account", which opens
    // the row after it. Both are needed to show that the note sits between them.
    for (const QLabel* label : details->findChildren<QLabel*>()) {
        if (label->text() == QStringLiteral("$12.50")) {
            amount = label;
        } else if (label->text() == QStringLiteral("Account")) {
            account = label;
        }
    }
    ASSERT_NE(amount, nullptr);
    ASSERT_NE(account, nullptr);
    // Between the sum's row and the next one, and no wider than the card.
    EXPECT_GE(note->geometry().top(), amount->geometry().bottom());
    EXPECT_LE(note->geometry().bottom(), account->geometry().top());
    EXPECT_LE(note->geometry().right(), details->width());
}

INSTANTIATE_TABLE(Cases, ProviderUsageLeftOutTest, popover::kPopoverLooks,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// A figure with nothing left out shows no note.
TEST_F(ProviderUsageViewTest, ASpendInOneCurrencyHasNoNote)
{
    providers::fireworks::FireworksService fireworks(m_clock, m_preferences);
    providers::fireworks::FireworksPayloads::Spend spend;
    spend.amount = 12.5;
    // The list of other currencies keeps its default. Everything else equals the case with a note,
    // so that list alone makes the difference.
    spend.currencyCode = QStringLiteral("USD");
    const auto model =
        show(ToolID::Fireworks, fireworks.snapshot(spend, QStringLiteral("acme-prod")));
    ProviderUsageView view(*model);
    QWidget* details = view.findChild<QWidget*>(QStringLiteral("details"));
    ASSERT_NE(details, nullptr);
    EXPECT_TRUE(details->findChildren<QLabel*>(QStringLiteral("meterNote")).isEmpty());
}

// Puts a history file where the history looks for it and expects the daily card to appear from it.
// The day is keyed by the manual clock's date, the same clock that the model and the card list
// use.
TEST_F(ProviderUsageViewTest, DailyUsageCardFollowsTheStoredHistory)
{
    history::DailyUsageEntry day;
    day.date = base::Calendar().dayKey(m_clock.now());
    day.measurement = history::DailyUsageMeasurement::QuotaContribution;
    day.peakPercent = 20.0;
    day.lastSampleAt = m_clock.now();
    const QString folder = history::DailyUsageHistory::storageFolder();
    // Opening a file for writing does not create missing folders, so the folder has to exist
    // first.
    QDir().mkpath(folder);
    // The file name is derived from "devin" and must agree with the tool shown below, or the entry
    // would belong to another provider.
    QFile file(
        QDir(folder).filePath(history::DailyUsageHistory::fileName(QStringLiteral("devin"))));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(*history::DailyUsageEntry::listToJson({day}));
    // Closing flushes the bytes before the model is made, so the history is complete on disk
    // whenever it is read.
    file.close();

    const auto model = show(ToolID::Devin, mixedSnapshot());
    EXPECT_EQ(genericProviderCards(*model, m_clock.now()).last().id, QStringLiteral("dailyUsage"));
    ProviderUsageView view(*model);
    view.setCardStack(m_preferences, {});
    EXPECT_NE(view.findChild<kit::DailyUsageChart*>(), nullptr);
}

TEST_F(ProviderUsageViewTest, WeekVsUsualCardFollowsAFinishedWeek)
{
    const auto model = recordTwoWeeks();
    QStringList ids;
    for (const GenericProviderCard& card : genericProviderCards(*model, m_clock.now())) {
        ids.append(card.id);
    }
    // Both meters are percentages and there is no plan, so no details card appears. The meters
    // keep the order of the snapshot, weekly first, and the comparison cards follow. The daily
    // card is there without a file written by the test, from the recorded readings.
    EXPECT_EQ(ids, (QStringList{QStringLiteral("meter.weekly"), QStringLiteral("meter.session"),
                                QStringLiteral("usageRate"), QStringLiteral("weekVsUsage"),
                                QStringLiteral("dailyUsage")}));
}

TEST_F(ProviderUsageViewTest, WeekVsUsualTakesThePaceTabWhileBothShow)
{
    const auto model = recordTwoWeeks();
    ProviderUsageView view(*model);
    view.setCardStack(m_preferences, {});
    // The cards drawn before the stack was set go at the next turn of the event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const QList<forecast::UsualCard*> usual = view.findChildren<forecast::UsualCard*>();
    ASSERT_EQ(usual.size(), 1);
    // The card list still names usageRate and weekVsUsage separately. The view joins them: the
    // pace moves into a tab of the usual card, and no widget called usageRate remains beside it.
    // The next test hides usageRate and expects the tab to be gone.
    EXPECT_TRUE(usual.first()->availableTabs().contains(forecast::UsualCard::Tab::Pace));
    EXPECT_EQ(view.findChild<QWidget*>(QStringLiteral("usageRate")), nullptr);
    render(view, QStringLiteral("provider-usage-usual.png"));
}

TEST_F(ProviderUsageViewTest, WeekVsUsualStandsAloneWhenThePaceCardIsHidden)
{
    // The leading minus marks a card as hidden in the stored layout. The key is the one for Z.ai,
    // the tool that recordTwoWeeks() uses, and it is written before the view is given the
    // preferences.
    m_preferences.setString(core::PopoverCard::layoutKey(QStringLiteral("zai")),
                            QStringLiteral("-usageRate"));
    const auto model = recordTwoWeeks();
    ProviderUsageView view(*model);
    view.setCardStack(m_preferences, {});
    const QList<forecast::UsualCard*> usual = view.findChildren<forecast::UsualCard*>();
    ASSERT_EQ(usual.size(), 1);
    EXPECT_FALSE(usual.first()->availableTabs().contains(forecast::UsualCard::Tab::Pace));
}

// Builds card contents directly from meters, without a view. The model has no reading of its own,
// so the results come from the meter passed in.
TEST_F(ProviderUsageViewTest, MeterCardTextsAndLevels)
{
    const auto muse = show(ToolID::MuseCode, std::nullopt);
    const QColor accent(Qt::blue);
    // Neither this meter nor the next has a reset time. At 0 % used that reads as a window that
    // has not begun; with 95 % used it has clearly begun, so the reset is called unknown.
    const ProviderMeter idle = meter("session", "Session", Kind::Percent, 0);
    EXPECT_EQ(meterCardContent(*muse, idle, m_clock.now(), true, accent).resetText,
              QStringLiteral("Not started"));
    const ProviderMeter high = meter("monthly", "Monthly", Kind::Percent, 95);
    EXPECT_EQ(meterCardContent(*muse, high, m_clock.now(), true, accent).resetText,
              QStringLiteral("Unknown"));
    EXPECT_EQ(meterCardContent(*muse, high, m_clock.now(), true, accent).dangerLevel,
              core::MenuBarDangerLevel::Caution);
    // A negative reading is drawn as 0 % at the normal level, so a bar does not receive a value
    // below its range.
    const ProviderMeter negative = meter("monthly", "Monthly", Kind::Percent, -5);
    const kit::UsageCardContent content =
        meterCardContent(*muse, negative, m_clock.now(), true, accent);
    EXPECT_EQ(content.dangerLevel, core::MenuBarDangerLevel::Normal);
    EXPECT_EQ(content.usedPercent, 0);
}

// An allowance that refills over time says so on its reset line.
struct RegeneratesCase {
    const char* name;
    std::optional<bool> regenerates;
    const char* verb;
};

// The third row leaves the flag unset, which has to read the same as false. Only an explicit true
// changes the wording.
const RegeneratesCase kRegeneratesCases[] = {
    {"Refills", true, "Regenerates in: "},
    {"Resets", false, "Resets in: "},
    {"Unsaid", std::nullopt, "Resets in: "},
};

class ProviderUsageRegeneratesTest : public ProviderUsageViewTest,
                                     public ::quillmere::testing::TableRow<RegeneratesCase> {};

TABLE_TEST_P(ProviderUsageRegeneratesTest, NamesTheResetLine)
{
    const RegeneratesCase& c = GetParam();
    ProviderMeter credits = meter("monthly", "Monthly Credits", Kind::Percent, 40);
    credits.regenerates = c.regenerates;
    // Two hours ahead, so the line has a time to count down to. Without a reset time there would
    // be a text such as "Unknown" in its place.
    credits.resetAt = m_clock.now() + 7200;
    const auto model = show(ToolID::Zai, std::nullopt);
    const kit::UsageCardFigures drawn = kit::UsageCardFigures::of(
        meterCardContent(*model, credits, m_clock.now(), true, Qt::blue), {});
    // The line is made of pieces, and the wording is the first of them. Checking for an empty line
    // first keeps first() from being called on nothing.
    ASSERT_FALSE(drawn.resetLine.isEmpty());
    EXPECT_EQ(drawn.resetLine.first().text, QString::fromLatin1(c.verb));
}

INSTANTIATE_TABLE(Cases, ProviderUsageRegeneratesTest, kRegeneratesCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(ProviderUsageViewTest, MeterCardLevelAndNoteFollowWorkHours)
{
    // 60 % used halfway through the week runs out early by the clock, but every work hour of
    // the week is already behind us, so by work hours the pace is fine.
    ProviderMeter weekly = meter("weekly", "Weekly", Kind::Percent, 60);
    // Half of the 604800 seconds have passed. At 60 % in 302400 seconds the allowance would be
    // used up after 504000, well before the reset, so by the clock this calls for caution.
    weekly.windowSeconds = 604800;
    weekly.resetAt = m_clock.now() + 302400;
    const base::Instant now = m_clock.now();
    const auto byClock = show(ToolID::Zai, std::nullopt);
    const kit::UsageCardContent clockContent =
        meterCardContent(*byClock, weekly, now, false, Qt::blue);
    // Counts all time up to now as work and nothing after it. Over the whole week that gives
    // 302400 seconds, the same as from the start until now, so 100 % of the work time has passed.
    // A span that begins after now would come out negative, and max() holds it at zero.
    m_workSeconds = [now](base::Instant from, base::Instant to) {
        return std::optional<double>(std::max(0.0, std::min(to, now) - from));
    };
    // A second model is needed because the counter is handed over when a model is made; the first
    // one keeps running by the clock.
    const auto byWorkHours = show(ToolID::Zai, std::nullopt);
    const kit::UsageCardContent workContent =
        meterCardContent(*byWorkHours, weekly, now, false, Qt::blue);
    EXPECT_EQ(clockContent.dangerLevel, core::MenuBarDangerLevel::Caution);
    EXPECT_EQ(workContent.dangerLevel, core::MenuBarDangerLevel::Normal);
    EXPECT_EQ(workContent.elapsedPercent, 100);
    EXPECT_EQ(workContent.burnRateETA, std::optional<QString>(QStringLiteral("On track")));
}

// One connection state of one tool and the prompt it should lead to. An absent action means that
// no button is offered.
struct PromptCase {
    const char* name;
    ToolID tool;
    ProviderConnectionState state;
    const char* title;
    const char* icon;
    std::optional<QString> action;
};

// The message is "x" where its wording has no bearing on the row. For Cursor it decides: the same
// state offers "Sign in to Cursor" for the encrypted sign-in and "Open Cursor" for the missing
// token. Other rows show that one state can be worded differently by tool, as noPlan is for
// Mistral and Grok.
const PromptCase kPromptCases[] = {
    {"DevinNotConnected", ToolID::Devin, ProviderConnectionState::needsSetup(QStringLiteral("x")),
     "Not Connected", "person.badge.key", QStringLiteral("Open Devin")},
    {"OpenRouterNeedsKey", ToolID::OpenRouter,
     ProviderConnectionState::needsKey(QStringLiteral("x")), "API Key Required", "key",
     QStringLiteral("Get your API key")},
    {"MistralExpired", ToolID::Mistral, ProviderConnectionState::invalidKey(QStringLiteral("x")),
     "Session Expired", "exclamationmark.shield", QStringLiteral("Sign in to Mistral")},
    {"MistralNoPlan", ToolID::Mistral, ProviderConnectionState::noPlan(QStringLiteral("x")),
     "No Active Plan", "creditcard", QStringLiteral("View plans")},
    {"NousExpired", ToolID::Nous, ProviderConnectionState::invalidKey(QStringLiteral("x")),
     "Session Expired", "exclamationmark.shield", QStringLiteral("Open Nous Portal")},
    {"GrokNoPlan", ToolID::Grok, ProviderConnectionState::noPlan(QStringLiteral("x")),
     "Usage Not Available", "creditcard", std::nullopt},
    {"CommandCodeNeedsKey", ToolID::CommandCode,
     ProviderConnectionState::needsKey(QStringLiteral("x")), "API Key Required", "key",
     QStringLiteral("Sign in with Command Code")},
    {"CommandCodeNotConnected", ToolID::CommandCode,
     ProviderConnectionState::needsSetup(QStringLiteral("x")), "Not Connected", "person.badge.key",
     QStringLiteral("Open Command Code")},
    {"GrokBotCursor", ToolID::GrokBot,
     ProviderConnectionState::needsSetup(
         QStringLiteral("Cursor's sign-in is encrypted. Sign in to Cursor here.")),
     "Not Connected", "person.badge.key", QStringLiteral("Sign in to Cursor")},
    {"CursorEncrypted", ToolID::Cursor,
     ProviderConnectionState::needsSetup(
         QStringLiteral("Cursor's sign-in is encrypted. Sign in to Cursor here.")),
     "Not Connected", "person.badge.key", QStringLiteral("Sign in to Cursor")},
    {"CursorNoToken", ToolID::Cursor,
     ProviderConnectionState::needsSetup(
         QStringLiteral("No Cursor auth token found. Open Cursor and sign in.")),
     "Not Connected", "person.badge.key", QStringLiteral("Open Cursor")},
    {"MuseCodeOtherMessage", ToolID::MuseCode,
     ProviderConnectionState::needsSetup(QStringLiteral("x")), "Not Connected", "person.badge.key",
     QStringLiteral("Open Muse Code")},
};

class ProviderUsagePromptTest : public ::quillmere::testing::TableTest<PromptCase> {};

TABLE_TEST_P(ProviderUsagePromptTest, TitleIconAndAction)
{
    const PromptCase& c = GetParam();
    // The three texts come from static functions of tool and state, so no model, view or fixture
    // is needed to check them.
    EXPECT_EQ(ProviderUsageView::stateTitle(c.tool, c.state), QString::fromUtf8(c.title));
    EXPECT_EQ(ProviderUsageView::stateIcon(c.tool, c.state), QString::fromUtf8(c.icon));
    EXPECT_EQ(ProviderUsageView::actionTitle(c.tool, c.state), c.action);
}

INSTANTIATE_TABLE(Cases, ProviderUsagePromptTest, kPromptCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(ProviderUsageViewTest, SetupPromptReplacesTheStackWithoutAReading)
{
    // A missing snapshot together with a state that needs setup brings up the prompt. With a
    // reading present the cards would stay, as the banner test further down shows.
    const auto model = show(ToolID::Devin, std::nullopt,
                            ProviderConnectionState::needsSetup(QStringLiteral(
                                "Run `devin auth login` or sign in, then refresh.")));
    ProviderUsageView view(*model);
    ASSERT_NE(view.findChild<QWidget*>(QStringLiteral("setupPrompt")), nullptr);
    EXPECT_EQ(view.findChild<QWidget*>(QStringLiteral("meter.session")), nullptr);
    auto* button = view.findChild<QPushButton*>(QStringLiteral("action"));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), QStringLiteral("Open Devin"));
    button->click();
    // The click goes through the model's openUrl callback, which records the address in m_opened.
    // Only the fact that one address was opened is checked.
    EXPECT_EQ(m_opened.size(), 1);
    render(view, QStringLiteral("provider-usage-setup.png"));
}

TEST_F(ProviderUsageViewTest, KeyringPromptAsksForAccessAndShowsItsOutcome)
{
    // This exact message selects the keyring route. The prompt table has the same tool and state
    // with another message, and there the button reads "Open Muse Code".
    const auto model = show(ToolID::MuseCode, std::nullopt,
                            ProviderConnectionState::needsSetup(
                                providers::musecode::MuseCodeService::kKeychainMessage));
    ProviderUsageView view(*model);
    std::vector<ToolID> asked;
    // The view only announces the request and does not carry it out. Whoever listens has to report
    // back through setSignInError() and finishSignIn(), and the test plays that part below.
    QObject::connect(&view, &ProviderUsageView::signInRequested, &view,
                     [&asked](ToolID tool) { asked.push_back(tool); });
    auto* button = view.findChild<QPushButton*>(QStringLiteral("action"));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), QStringLiteral("Allow Keyring Access"));
    button->click();
    // A second press while the request runs starts nothing; a spinner holds the button's place.
    button->click();
    // Two presses, one request. The second press reaches the old button, which still exists
    // because its removal waits for the event loop; the view ignores it while a sign-in is
    // running.
    EXPECT_EQ(asked, std::vector<ToolID>{ToolID::MuseCode});
    EXPECT_TRUE(view.isSigningIn());
    // Carries out the pending deletions, so the searches below see only what is current. The
    // pointer in button is no longer valid after this, and a later press has to look the button up
    // again.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(view.findChild<QPushButton*>(QStringLiteral("action")), nullptr);
    // A small turning spinner, not a busy bar.
    EXPECT_NE(view.findChild<kit::ProgressSpinner*>(QStringLiteral("signingIn")), nullptr);
    EXPECT_EQ(view.findChild<QLabel*>(QStringLiteral("signInError")), nullptr);

    // The message is set while the request still counts as running, and finishSignIn() then ends
    // it. Afterwards the spinner is gone and the message is on show.
    view.setSignInError(
        QStringLiteral("The keyring did not allow access. Try again and choose Always Allow."));
    view.finishSignIn();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(view.findChild<QWidget*>(QStringLiteral("signingIn")), nullptr);
    auto* message = view.findChild<QLabel*>(QStringLiteral("signInError"));
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(
        message->text(),
        QStringLiteral("The keyring did not allow access. Try again and choose Always Allow."));
    EXPECT_EQ(message->palette().color(QPalette::WindowText), QColor(255, 59, 48));
    render(view, QStringLiteral("provider-usage-keyring.png"));

    // The next press clears the old failure before it tries again.
    view.findChild<QPushButton*>(QStringLiteral("action"))->click();
    // The old message is gone as soon as the button is pressed, before any new outcome is
    // reported. The second request also shows that finishSignIn() allowed presses again.
    EXPECT_EQ(view.signInError(), std::nullopt);
    EXPECT_EQ(asked.size(), 2U);
}

// The symbol over the setup prompt: orange for a refused credential, else the secondary colour.
struct PromptSymbolCase {
    const char* name;
    ToolID tool;
    ProviderConnectionState state;
    const char* symbol;
    std::optional<QColor> colour; // nullopt: the palette's secondary colour
};

// Only the refused key carries a colour of its own. The other rows leave it unset, so a symbol
// that became orange for every state would fail them.
const PromptSymbolCase kPromptSymbolCases[] = {
    {"NotConnected", ToolID::Devin, ProviderConnectionState::needsSetup(QStringLiteral("x")),
     "person.badge.key", std::nullopt},
    {"NeedsKey", ToolID::OpenRouter, ProviderConnectionState::needsKey(QStringLiteral("x")), "key",
     std::nullopt},
    {"RefusedKey", ToolID::Mistral, ProviderConnectionState::invalidKey(QStringLiteral("x")),
     "exclamationmark.shield", QColor(255, 149, 0)},
    {"NoPlan", ToolID::Grok, ProviderConnectionState::noPlan(QStringLiteral("x")), "creditcard",
     std::nullopt},
};

class ProviderUsagePromptSymbolTest : public ProviderUsageViewTest,
                                      public ::quillmere::testing::TableRow<PromptSymbolCase> {};

TABLE_TEST_P(ProviderUsagePromptSymbolTest, DrawsTheStatesSymbol)
{
    const PromptSymbolCase& c = GetParam();
    const auto model = show(c.tool, std::nullopt, c.state);
    ProviderUsageView view(*model);
    QWidget* prompt = view.findChild<QWidget*>(QStringLiteral("setupPrompt"));
    ASSERT_NE(prompt, nullptr);
    const system::SymbolView* symbol = onlySymbol(*prompt);
    ASSERT_NE(symbol, nullptr);
    EXPECT_EQ(symbol->name(), QString::fromUtf8(c.symbol));
    // Both sides may be unset. A symbol in the secondary colour must report no colour at all,
    // rather than a fixed copy of the palette's colour at the time.
    EXPECT_EQ(symbol->color(), c.colour);
    EXPECT_EQ(symbol->width(), 24);
}

INSTANTIATE_TABLE(Cases, ProviderUsagePromptSymbolTest, kPromptSymbolCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(ProviderUsageViewTest, NoUsageDataSaysSoUnderASleepingMoon)
{
    // The snapshot is present but empty, which is a reading with nothing in it. An absent snapshot
    // with a state that needs setup leads to the setup prompt instead.
    const auto model = show(ToolID::Devin, core::ProviderUsageSnapshot{});
    ProviderUsageView view(*model);
    QWidget* empty = view.findChild<QWidget*>(QStringLiteral("emptyState"));
    ASSERT_NE(empty, nullptr);
    const system::SymbolView* symbol = onlySymbol(*empty);
    ASSERT_NE(symbol, nullptr);
    EXPECT_EQ(symbol->name(), QStringLiteral("moon.zzz"));
    QStringList texts;
    for (const QLabel* label : empty->findChildren<QLabel*>()) {
        texts.append(label->text());
    }
    EXPECT_EQ(texts, (QStringList{QStringLiteral("No usage data"),
                                  QStringLiteral("Start using Devin to see usage here.")}));
}

TEST_F(ProviderUsageViewTest, ExpiredKeyWithAReadingShowsTheBannerAboveTheCards)
{
    // The key is refused but an earlier reading exists, so the cards remain and the refusal is
    // told above them. The same state without a reading, as in the RefusedKey row, shows the setup
    // prompt instead.
    const auto model = show(ToolID::Zai, mixedSnapshot(),
                            ProviderConnectionState::invalidKey(QStringLiteral(
                                "Z.ai refused the key. Add a new one, then refresh.")));
    ProviderUsageView view(*model);
    QWidget* banner = view.findChild<QWidget*>(QStringLiteral("attentionBanner"));
    ASSERT_NE(banner, nullptr);
    const system::SymbolView* symbol = onlySymbol(*banner);
    ASSERT_NE(symbol, nullptr);
    EXPECT_EQ(symbol->name(), QStringLiteral("exclamationmark.shield"));
    EXPECT_EQ(symbol->color(), QColor(255, 149, 0));
    EXPECT_EQ(symbol->width(), 13);
    EXPECT_NE(view.findChild<QWidget*>(QStringLiteral("meter.weekly")), nullptr);
    EXPECT_NE(view.findChild<QWidget*>(QStringLiteral("details")), nullptr);
    render(view, QStringLiteral("provider-usage-banner.png"));
}

// The banner is orange at 8 % on corners of 10 points, padded 10 points, without an outline:
// drawn over the window's colour, in the light look and the dark.
TEST_F(ProviderUsageViewTest, TheBannerIsAFaintOrangeNoteOnItsOwnCorners)
{
    const auto model = show(ToolID::Zai, mixedSnapshot(),
                            ProviderConnectionState::invalidKey(QStringLiteral(
                                "Z.ai refused the key. Add a new one, then refresh.")));
    for (const bool dark : {false, true}) {
        // The host carries the palette and the view inherits it as a child. The dark palette is
        // set before the view is built, so the view is made with the colours it will be measured
        // in.
        QWidget host;
        if (dark) {
            host.setPalette(kit::darkPalette());
        }
        ProviderUsageView view(*model, &host);
        view.setFixedWidth(340);
        view.adjustSize();
        host.resize(view.size());
        host.show();
        QCoreApplication::processEvents();
        QWidget* banner = view.findChild<QWidget*>(QStringLiteral("attentionBanner"));
        ASSERT_NE(banner, nullptr);
        const QColor window = host.palette().color(QPalette::Window);
        QImage image(banner->size(), QImage::Format_ARGB32);
        // The banner is translucent, so the image needs a known colour under it. Filling it with
        // the window's colour lets the expected tint be worked out exactly.
        image.fill(window);
        QImage look = image;
        // The first rendering leaves out the children, so text and symbol cannot fall on the
        // sampled points. The second includes them and serves only for the saved picture.
        banner->render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
        banner->render(&look, QPoint(), QRegion(), QWidget::DrawChildren);
        look.save(quillmere::testing::renderFile(dark ? QStringLiteral("provider-banner-dark.png")
                                                      : QStringLiteral("provider-banner.png")));
        // Orange (255, 149, 0) at 20 of 255 over the window.
        const auto over = [](int orange, int under) {
            // Over a white window, green becomes 255 + (149 - 255) * 20 / 255, which rounds to
            // 247; blue becomes 235 and red stays at 255.
            return qRound(under + (orange - under) * 20.0 / 255.0);
        };
        const QColor tint(over(255, window.red()), over(149, window.green()),
                          over(0, window.blue()));
        // One step of difference per channel is allowed, because the painter may round its
        // blending differently from the formula above.
        const auto near = [](const QColor& a, const QColor& b) {
            return std::abs(a.red() - b.red()) <= 1 && std::abs(a.green() - b.green()) <= 1 &&
                   std::abs(a.blue() - b.blue()) <= 1;
        };
        const int middle = banner->width() / 2;
        EXPECT_TRUE(near(image.pixelColor(middle, banner->height() / 2), tint)) << dark;
        // No outline: the top edge is no further from the window's colour than the tint is.
        const QColor edge = image.pixelColor(middle, 0);
        EXPECT_LE(std::abs(edge.green() - window.green()), std::abs(tint.green() - window.green()))
            << dark;
        // A corner of 10 points covers (4, 4) wholly and leaves (2, 2) bare; one of 14 would
        // leave (4, 4) mostly bare.
        EXPECT_TRUE(near(image.pixelColor(4, 4), tint)) << dark;
        // With a radius of 10 the arc's centre is (10, 10). The far corner of pixel (4, 4) is
        // about 8.5 points away from it, inside the arc, while the middle of pixel (2, 2) is about
        // 10.6 points away, outside.
        EXPECT_TRUE(near(image.pixelColor(2, 2), window)) << dark;
        const system::SymbolView* symbol = onlySymbol(*banner);
        ASSERT_NE(symbol, nullptr);
        // The symbol is the first thing in the banner, so its top left corner shows the padding on
        // both sides.
        EXPECT_EQ(symbol->mapTo(banner, QPoint()), QPoint(10, 10)) << dark;
    }
}

TEST_F(ProviderUsageViewTest, TheBannerStepsAsideWhileTheCardsAreEdited)
{
    const auto model = show(ToolID::Zai, mixedSnapshot(),
                            ProviderConnectionState::invalidKey(QStringLiteral(
                                "Z.ai refused the key. Add a new one, then refresh.")));
    // The view is given a pointer to this object through the place, so it is declared before the
    // view and destroyed after it.
    popover::PopoverCardEditing editing;
    ProviderUsageView view(*model);
    popover::CardStackPlace place;
    place.editing = &editing;
    view.setCardStack(m_preferences, place);
    // Pending deletions are carried out before the search. Otherwise a banner that has already
    // been replaced would still be found and the check after setEditing(true) would fail.
    const auto bannerShown = [&view] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return view.findChild<QWidget*>(QStringLiteral("attentionBanner")) != nullptr;
    };
    EXPECT_TRUE(bannerShown());
    // Nothing is called on the view itself: it has to follow the editing object on its own, both
    // when editing starts and when it ends.
    editing.setEditing(true);
    EXPECT_FALSE(bannerShown());
    editing.setEditing(false);
    EXPECT_TRUE(bannerShown());
}

TEST_F(ProviderUsageViewTest, RendersMeterKindsAsBarsAndRows)
{
    const auto model = show(ToolID::Devin, mixedSnapshot());
    ProviderUsageView view(*model);
    // A connected state with meters shows neither the banner nor the empty state, which leaves the
    // cards alone in the picture.
    EXPECT_EQ(view.findChild<QWidget*>(QStringLiteral("attentionBanner")), nullptr);
    EXPECT_EQ(view.findChild<QWidget*>(QStringLiteral("emptyState")), nullptr);
    render(view, QStringLiteral("provider-usage-card.png"));
}

// A text meter's colour is read as "#RRGGBB" or "#RRGGBBAA"; anything else, named colours and
// the short and alpha-first forms included, falls back to the secondary colour.
struct TextColourCase {
    const char* name;
    // Unset means the provider sent no colour, and it is tried apart from the empty text.
    std::optional<const char*> hex;
    std::optional<QColor> expected; // nullopt: the secondary colour
};

// The second row shows that blanks, a missing hash and lower case are accepted. In the third, 80
// is the alpha; Qt's own parser would take the leading 11 for it. Colour names, three digits and
// twelve digits are forms that Qt itself reads, so they fail here only if the text is passed
// straight to QColor.
const TextColourCase kTextColourCases[] = {
    {"SixDigits", "#FF8000", QColor(255, 128, 0)},
    {"WithoutHashAndBlanks", " 34a853 ", QColor(0x34, 0xA8, 0x53)},
    {"AlphaLast", "#11223380", QColor(0x11, 0x22, 0x33, 0x80)},
    {"ColourName", "red", std::nullopt},
    {"ShortForm", "#F80", std::nullopt},
    {"TwelveDigits", "#FFFF80800000", std::nullopt},
    {"Empty", "", std::nullopt},
    {"Absent", std::nullopt, std::nullopt},
};

class ProviderUsageTextColourTest : public ProviderUsageViewTest,
                                    public ::quillmere::testing::TableRow<TextColourCase> {};

TABLE_TEST_P(ProviderUsageTextColourTest, ColoursTheTextMeterFromItsHexText)
{
    const TextColourCase& c = GetParam();
    ProviderMeter status = meter("status", "Status", Kind::Text, 0);
    status.text = QStringLiteral("Active");
    if (c.hex) {
        status.textColorHex = QString::fromLatin1(*c.hex);
    }
    ProviderMeter spend = meter("spend", "Spend", Kind::DollarValue, 3);
    core::ProviderUsageSnapshot snapshot;
    snapshot.meters = {spend, status};
    const auto model = show(ToolID::Devin, snapshot);
    ProviderUsageView view(*model);
    const QWidget* details = view.findChild<QWidget*>(QStringLiteral("details"));
    ASSERT_NE(details, nullptr);
    const QLabel* value = nullptr;
    for (const QLabel* label : details->findChildren<QLabel*>()) {
        if (label->text() == QStringLiteral("Active")) {
            value = label;
        }
    }
    ASSERT_NE(value, nullptr);
    // WindowText is the role a label paints its text with, so this is the colour that appears on
    // screen.
    const QColor shown = value->palette().color(QPalette::WindowText);
    EXPECT_EQ(shown, c.expected.value_or(kit::secondaryText(view.palette())));
}

INSTANTIATE_TABLE(Cases, ProviderUsageTextColourTest, kTextColourCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(ProviderUsageViewTest, ConnectedWithoutMetersShowsTheEmptyState)
{
    // The same outcome as for Devin above with another tool, so the empty state is not tied to one
    // provider.
    const auto model = show(ToolID::Venice, core::ProviderUsageSnapshot{});
    ProviderUsageView view(*model);
    EXPECT_NE(view.findChild<QWidget*>(QStringLiteral("emptyState")), nullptr);
}

} // namespace
} // namespace quillmere::ui
