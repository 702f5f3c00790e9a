#include "widgets/extension/WidgetViews.h"

#include "support/TableTest.h"
#include "support/TestPaths.h"
#include "support/UnevenDigitsFont.h"
#include "widgets/extension/DrawnTexts.h"
#include "widgets/extension/ExtensionFixtures.h"
#include "widgets/extension/WidgetPaint.h"

#include <QFile>
#include <QFont>
#include <QImage>
#include <QJsonObject>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPalette>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace quillmere::widgets::extension {
namespace {

// The fixture's payload, with its one deliberately long account name shortened.
WidgetPayload ordinaryPayload()
{
    QFile file(quillmere::testing::fixturesDir() + QStringLiteral("/widgets/payload-fresh.json"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    std::optional<WidgetPayload> payload = WidgetPayload::decode(file.readAll());
    EXPECT_TRUE(payload.has_value());
    for (WidgetToolSnapshot& snapshot : payload->tools) {
        if (snapshot.accountSlug == QStringLiteral("work")) {
            snapshot.displayName = QStringLiteral("Claude \u00B7 Work");
        }
        if (snapshot.toolID == QStringLiteral("openrouter")) {
            snapshot.displayName = QStringLiteral("Router");
        }
    }
    return *payload;
}

struct ViewCase {
    WidgetKind kind;
    WidgetFamily family;
    QJsonObject configuration;
    bool dark;
    double fontScale;
};

std::string viewCaseName(const ViewCase& c)
{
    const QString name = toRaw(c.kind).mid(9) + toRaw(c.family) +
                         (c.configuration.isEmpty() ? QString() : QStringLiteral("Configured")) +
                         (c.dark ? QStringLiteral("Dark") : QStringLiteral("Light")) +
                         (c.fontScale > 1 ? QStringLiteral("Large") : QStringLiteral("Usual"));
    return name.toStdString();
}

std::vector<ViewCase> viewCases()
{
    const QJsonObject enhanced{{QStringLiteral("tool"), QStringLiteral("codex")},
                               {QStringLiteral("style"), QStringLiteral("enhanced")}};
    const QJsonObject oneProvider{{QStringLiteral("provider"), QStringLiteral("claude")},
                                  {QStringLiteral("limit"), QStringLiteral("fiveHour")}};
    std::vector<ViewCase> cases;
    for (const WidgetDescription& widget : widgetBundle()) {
        for (const WidgetFamily family : widget.families) {
            for (const bool dark : {false, true}) {
                for (const double scale : {1.0, 1.25}) {
                    cases.push_back({widget.kind, family, {}, dark, scale});
                    if (widget.kind == WidgetKind::Focus) {
                        cases.push_back({widget.kind, family, enhanced, dark, scale});
                    }
                    if (widget.kind == WidgetKind::AccountsLimit) {
                        cases.push_back({widget.kind, family, oneProvider, dark, scale});
                    }
                }
            }
        }
    }
    return cases;
}

class WidgetViewsTest : public ::testing::TestWithParam<ViewCase> {};

// Every widget in every size, light and dark, at the usual and a larger desktop font: drawn
// whole, nothing cut. The images are kept for a look.
TEST_P(WidgetViewsTest, DrawsOrdinaryDataWithoutCuttingAnyText)
{
    const ViewCase& c = GetParam();
    const auto payload = std::make_shared<const WidgetPayload>(ordinaryPayload());
    const WidgetEntry entry = WidgetEntry::make(
        c.kind, c.configuration, payload, WidgetStore::ReadStatus::Ok, payload->updatedAt + 120);
    ASSERT_FALSE(entryMessage(entry)) << entryMessage(entry)->title.toStdString();
    const int before = paint::elisionCount();
    const QImage image = renderWidget(entry, c.family, WidgetStyle{palette(c.dark), c.fontScale});
    EXPECT_EQ(paint::elisionCount() - before, 0);
    EXPECT_EQ(image.size(), familySize(c.family) * 2);
    image.save(quillmere::testing::renderFile(QString::fromStdString(viewCaseName(c)) +
                                              QStringLiteral(".png")));
}

INSTANTIATE_TEST_SUITE_P(Cases, WidgetViewsTest, ::testing::ValuesIn(viewCases()),
                         [](const auto& testCase) { return viewCaseName(testCase.param); });

TEST(WidgetViewsMessageTest, MessagesFitEveryFamily)
{
    for (const WidgetFamily family : {WidgetFamily::Small, WidgetFamily::Medium}) {
        const WidgetEntry entry = WidgetEntry::make(
            WidgetKind::Focus, {}, std::make_shared<const WidgetPayload>(WidgetPayload::empty()),
            WidgetStore::ReadStatus::NoContainer, kNow);
        const int before = paint::elisionCount();
        renderWidget(entry, family, WidgetStyle{palette(false), 1.25});
        EXPECT_EQ(paint::elisionCount() - before, 0) << toRaw(family).toStdString();
    }
}

// Claude without a reading ahead of Codex with its five-hour window at 23 % and its weekly
// window at 41 %: the record the app writes as its headline carries the five-hour figure.
WidgetPayload claudeWithoutReadingThenCodex()
{
    WidgetToolSnapshot claude = withWindows(
        record(QStringLiteral("claude"), std::nullopt, 0, false), QList<WidgetUsageWindow>{});
    claude.displayName = QStringLiteral("Claude");
    claude.compactLabel = QStringLiteral("Claude");
    claude.menuBarText = QStringLiteral("—");
    WidgetToolSnapshot codex =
        withWindows(record(QStringLiteral("codex"), std::nullopt, 23),
                    {window(QStringLiteral("5h"), 23, 3 * 3600.0, 18000),
                     window(QStringLiteral("Week"), 41, 4 * 86400.0, 604800)});
    codex.windows->first().id = QStringLiteral("session");
    codex.windows->last().id = QStringLiteral("weekly");
    codex.displayName = QStringLiteral("Codex");
    codex.compactLabel = QStringLiteral("Codex");
    codex.dangerLevel = 1;
    codex.resetAt = kNow + 3 * 3600.0;
    codex.rankPercent = 41;
    return payloadOf({claude, codex});
}

TEST(WidgetReadingsTest, AllAccountsGivesAToolWithoutAReadingNoFigure)
{
    const QStringList texts =
        drawnTexts(WidgetKind::Accounts, WidgetFamily::Large, claudeWithoutReadingThenCodex());
    // Claude's row: its name and its "—"; Codex's: both windows.
    const qsizetype claude = texts.indexOf(QStringLiteral("Claude"));
    const qsizetype codex = texts.indexOf(QStringLiteral("Codex"));
    ASSERT_GE(claude, 0) << texts.join(u'|').toStdString();
    ASSERT_GT(codex, claude);
    EXPECT_EQ(texts.mid(claude + 1, codex - claude - 1), QStringList{QStringLiteral("—")});
    EXPECT_FALSE(texts.contains(QStringLiteral("Now")));
    EXPECT_FALSE(texts.contains(QStringLiteral("0%")));
    EXPECT_TRUE(texts.contains(QStringLiteral("23%")));
    EXPECT_TRUE(texts.contains(QStringLiteral("41%")));
    // One account with a reading has no rival for the most room.
    for (const QString& text : texts) {
        EXPECT_FALSE(text.startsWith(QStringLiteral("Most room"))) << text.toStdString();
    }
}

TEST(WidgetReadingsTest, AccountsByLimitFindsCodexsWeeklyWindow)
{
    const QStringList texts = drawnTexts(WidgetKind::AccountsLimit, WidgetFamily::Medium,
                                         claudeWithoutReadingThenCodex());
    // Codex first with 59 % of its week left, Claude after it with nothing to rank.
    const qsizetype codex = texts.indexOf(QStringLiteral("Codex"));
    const qsizetype claude = texts.indexOf(QStringLiteral("Claude"));
    ASSERT_GE(codex, 0) << texts.join(u'|').toStdString();
    ASSERT_GT(claude, codex);
    EXPECT_TRUE(texts.mid(codex, claude - codex).contains(QStringLiteral("59%")));
    EXPECT_EQ(texts.indexOf(QStringLiteral("No data yet")), claude + 1);
}

// Cursor and Gemini publish a headline figure but no windows: the weekly board says they have
// no weekly limit, not that they have no data, and keeps Claude's "No data yet".
TEST(WidgetReadingsTest, AccountsByLimitSaysAToolWithAReadingHasNoSuchLimit)
{
    WidgetPayload payload = claudeWithoutReadingThenCodex();
    WidgetToolSnapshot cursor = record(QStringLiteral("cursor"), std::nullopt, 61.5);
    cursor.displayName = QStringLiteral("Cursor");
    cursor.compactLabel = QStringLiteral("Cursor");
    payload.tools.append(cursor);
    payload.enabledToolIDs.append(QStringLiteral("cursor"));
    const QStringList texts = drawnTexts(WidgetKind::AccountsLimit, WidgetFamily::Medium, payload);
    const qsizetype row = texts.indexOf(QStringLiteral("Cursor"));
    ASSERT_GE(row, 0) << texts.join(u'|').toStdString();
    EXPECT_EQ(texts.value(row + 1), QStringLiteral("No weekly limit"));
    EXPECT_EQ(texts.count(QStringLiteral("No data yet")), 1); // Claude's
}

TEST(WidgetReadingsTest, ToolFocusShowsTheHeadlineFigure)
{
    const QStringList texts =
        drawnTexts(WidgetKind::Focus, WidgetFamily::Small, claudeWithoutReadingThenCodex());
    // Highest usage picks Codex (rank 41); its ring reads the headline, the five-hour 23 %.
    EXPECT_EQ(texts.mid(0, 2), (QStringList{QStringLiteral("CODEX"), QStringLiteral("23%")}))
        << texts.join(u'|').toStdString();
}

// Cursor publishing a figure and no quota headline.
WidgetPayload cursorWithoutHeadline()
{
    WidgetToolSnapshot cursor = record(QStringLiteral("cursor"), std::nullopt, 0);
    cursor.hasQuotaHeadline = false;
    cursor.displayName = QStringLiteral("Cursor");
    cursor.menuBarText = QStringLiteral("$4.20");
    return payloadOf({cursor});
}

struct FigureCase {
    const char* name;
    WidgetKind kind;
    WidgetFamily family;
    QJsonObject configuration;
    WidgetPayload (*payload)();
    bool atPublication;  // drawn a minute after the payload was written, not at kNow
    QStringList figures; // set in digit cells
    QStringList words;   // set as the font sets them
};

const QJsonObject kCodexCard{{QStringLiteral("tool"), QStringLiteral("codex")},
                             {QStringLiteral("style"), QStringLiteral("enhanced")}};
const QJsonObject kCursorCard{{QStringLiteral("tool"), QStringLiteral("cursor")},
                              {QStringLiteral("style"), QStringLiteral("enhanced")}};

// Every figure a widget's layout asks to hold still sets its digits in cells, as the tray
// application's do; the ring's big percent and the reset times of the dashboard's cards are set
// as the font sets them.
const FigureCase kFigureCases[] = {
    {"AccountRows",
     WidgetKind::Accounts,
     WidgetFamily::Large,
     {},
     claudeWithoutReadingThenCodex,
     false,
     {"23%", "3h", "41%", "4d"},
     {"Codex", "5h"}},
    {"LimitBoardRows",
     WidgetKind::AccountsLimit,
     WidgetFamily::Medium,
     {},
     claudeWithoutReadingThenCodex,
     false,
     {"59%", "4d"},
     {"Codex"}},
    {"FocusCardCentreAndLines",
     WidgetKind::Focus,
     WidgetFamily::Small,
     kCodexCard,
     claudeWithoutReadingThenCodex,
     false,
     {"23", "23%", "3h", "41%", "4d"},
     {"Codex"}},
    {"FocusRingPercent",
     WidgetKind::Focus,
     WidgetFamily::Small,
     {},
     claudeWithoutReadingThenCodex,
     false,
     {},
     {"23%"}},
    {"FocusReading",
     WidgetKind::Focus,
     WidgetFamily::Small,
     {},
     cursorWithoutHeadline,
     false,
     {"$4.20"},
     {"CU"}},
    {"FocusCardReading",
     WidgetKind::Focus,
     WidgetFamily::Small,
     kCursorCard,
     cursorWithoutHeadline,
     false,
     {"$4.20"},
     {"No quota window"}},
    {"DashboardHeadlineFigure",
     WidgetKind::Dashboard,
     WidgetFamily::Large,
     QJsonObject{{QStringLiteral("tool"), QStringLiteral("cursor")}},
     cursorWithoutHeadline,
     false,
     {"$4.20"},
     {"CU"}},
    {"DashboardCardsAndTokens",
     WidgetKind::Dashboard,
     WidgetFamily::ExtraLarge,
     QJsonObject{{QStringLiteral("tool"), QStringLiteral("claude")}},
     ordinaryPayload,
     true,
     {"\u25B212%", "72%", "123.5k", "45.7k", "$4.20", "12.3M", "$1.3k", "opus-4"},
     {"Session", "1h 30m", "Token Usage"}},
};

class WidgetFiguresTest : public ::quillmere::testing::TableTest<FigureCase> {};

TABLE_TEST_P(WidgetFiguresTest, SetTheirDigitsInCells)
{
    const FigureCase& c = GetParam();
    const WidgetPayload payload = c.payload();
    const DrawnTexts drawn = drawnTextsAndSizes(c.kind, c.family, payload, c.configuration,
                                                c.atPublication ? payload.updatedAt + 60 : kNow);
    const auto inCells = [&drawn](const QString& text) -> std::optional<bool> {
        const qsizetype at = drawn.texts.indexOf(text);
        return at < 0 ? std::nullopt : std::optional<bool>(drawn.inCells.at(at));
    };
    for (const QString& figure : c.figures) {
        EXPECT_EQ(inCells(figure), true)
            << figure.toStdString() << " in " << drawn.texts.join(u'|').toStdString();
    }
    for (const QString& word : c.words) {
        EXPECT_EQ(inCells(word), false)
            << word.toStdString() << " in " << drawn.texts.join(u'|').toStdString();
    }
}

INSTANTIATE_TABLE(Cases, WidgetFiguresTest, kFigureCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// Cursor's figure as a spend that leaves items in other currencies out, when `note` is set.
WidgetPayload cursorSpend(const std::optional<QString>& note)
{
    WidgetPayload payload = cursorWithoutHeadline();
    WidgetMeter spend;
    spend.id = QStringLiteral("spend30");
    spend.label = QStringLiteral("Last 30 days");
    spend.kind = QStringLiteral("dollarValue");
    spend.valueText = QStringLiteral("$4.20");
    spend.isHeadline = true;
    spend.note = note;
    payload.tools.first().meters = QList<WidgetMeter>{spend};
    return payload;
}

struct FigureNoteCase {
    const char* name;
    WidgetKind kind;
    WidgetFamily family;
    QJsonObject configuration;
};

// Every widget that shows a tool's own figure: the classic focus tile, the enhanced focus card,
// the account rows and the dashboard's headline.
const FigureNoteCase kFigureNoteCases[] = {
    {"FocusReading", WidgetKind::Focus, WidgetFamily::Small, {}},
    {"FocusCardReading", WidgetKind::Focus, WidgetFamily::Small, kCursorCard},
    {"AccountRows", WidgetKind::Accounts, WidgetFamily::Large, {}},
    {"CompactAccountRows", WidgetKind::Accounts, WidgetFamily::Medium, {}},
    {"DashboardHeadline", WidgetKind::Dashboard, WidgetFamily::Large,
     QJsonObject{{QStringLiteral("tool"), QStringLiteral("cursor")}}},
};

// What a widget drew of the figure "$4.20": the images drawn straight after it, and the frames
// that tell a resting pointer a note.
struct DrawnFigure {
    bool drawn = false;
    QList<QRectF> marks;
    QList<WidgetLink> notes;
};

DrawnFigure drawnFigure(const FigureNoteCase& c, const WidgetPayload& payload)
{
    const WidgetEntry entry =
        WidgetEntry::make(c.kind, c.configuration, std::make_shared<const WidgetPayload>(payload),
                          WidgetStore::ReadStatus::Ok, kNow);
    TextRecorder device(familySize(c.family));
    QList<WidgetLink> links;
    {
        QPainter painter(&device);
        paintWidget(painter, QRectF(QPointF(0, 0), QSizeF(familySize(c.family))), entry, c.family,
                    WidgetStyle{palette(false), 1.0}, &links);
    }
    DrawnFigure figure;
    const qsizetype at = device.texts().indexOf(QStringLiteral("$4.20"));
    figure.drawn = at >= 0;
    for (const auto& [next, frame] : device.images()) {
        if (next == at + 1) {
            figure.marks.append(frame);
        }
    }
    for (const WidgetLink& link : links) {
        if (!link.note.isEmpty()) {
            figure.notes.append(link);
        }
    }
    return figure;
}

class WidgetFigureNoteTest : public ::quillmere::testing::TableTest<FigureNoteCase> {};

// The figure is followed by a mark as tall as its capitals, and resting on either tells the
// note; the frame leads nowhere of its own, so a click still opens what it opened.
TABLE_TEST_P(WidgetFigureNoteTest, AFigureThatLeavesItemsOutIsMarkedAndTellsWhy)
{
    const FigureNoteCase& c = GetParam();
    const DrawnFigure plain = drawnFigure(c, cursorSpend(std::nullopt));
    const DrawnFigure noted =
        drawnFigure(c, cursorSpend(QStringLiteral("Leaves out items in EUR")));
    ASSERT_TRUE(plain.drawn);
    ASSERT_TRUE(noted.drawn);
    EXPECT_TRUE(plain.notes.isEmpty());
    ASSERT_EQ(noted.marks.size(), plain.marks.size() + 1);
    const QRectF mark = noted.marks.last();
    EXPECT_GE(mark.width(), 7.0);
    EXPECT_LE(mark.right(), familySize(c.family).width());
    ASSERT_EQ(noted.notes.size(), 1);
    EXPECT_EQ(noted.notes.first().note, QStringLiteral("Leaves out items in EUR"));
    EXPECT_TRUE(noted.notes.first().url.isEmpty());
    EXPECT_TRUE(noted.notes.first().frame.contains(mark.center()));

    const WidgetEntry entry = WidgetEntry::make(c.kind, c.configuration,
                                                std::make_shared<const WidgetPayload>(cursorSpend(
                                                    QStringLiteral("Leaves out items in EUR"))),
                                                WidgetStore::ReadStatus::Ok, kNow);
    const QString path = quillmere::testing::renderFile(
        QStringLiteral("widget-figure-note-%1.png").arg(QString::fromLatin1(c.name)));
    EXPECT_TRUE(renderWidget(entry, c.family, WidgetStyle{palette(false), 1.0}).save(path))
        << path.toStdString();
}

INSTANTIATE_TABLE(Cases, WidgetFigureNoteTest, kFigureNoteCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// Only a count's or an amount's note is about its figure: a percent's is not marked.
TEST(WidgetFigureNoteTest, APercentHeadlineIsNotMarked)
{
    WidgetPayload payload = cursorSpend(QStringLiteral("Pay-as-you-go on"));
    payload.tools.first().meters->first().kind = QStringLiteral("percent");
    EXPECT_EQ(payload.tools.first().menuBarNote(), std::nullopt);
    EXPECT_TRUE(drawnFigure(kFigureNoteCases[0], payload).notes.isEmpty());
}

// What the program published for a home whose only history is Claude Code's: Claude signed in
// and read (its pace series, its dashboard of two cards, thirty days and its tokens); Codex,
// Cursor, Copilot and OpenCode, on by default, without a reading.
WidgetPayload claudeOnlyHome()
{
    QFile file(quillmere::testing::fixturesDir() +
               QStringLiteral("/widgets/payload-claude-only.json"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    std::optional<WidgetPayload> payload = WidgetPayload::decode(file.readAll());
    EXPECT_TRUE(payload.has_value());
    return payload.value_or(WidgetPayload());
}

// The longest run of image rows, between the widget's side paddings, that hold nothing but
// the background, as a share of the image's height.
double longestBlankShare(const QImage& image)
{
    const QRgb background = image.pixel(4, image.height() / 2);
    const auto near = [background](QRgb pixel) {
        return std::abs(qRed(pixel) - qRed(background)) <= 3 &&
               std::abs(qGreen(pixel) - qGreen(background)) <= 3 &&
               std::abs(qBlue(pixel) - qBlue(background)) <= 3;
    };
    int longest = 0;
    int run = 0;
    for (int y = 0; y < image.height(); ++y) {
        bool blank = true;
        for (int x = 28; x < image.width() - 28 && blank; ++x) {
            blank = near(image.pixel(x, y));
        }
        run = blank ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return double(longest) / image.height();
}

struct HomeCase {
    WidgetKind kind;
    WidgetFamily family;
    bool dark;
    double fontScale;
};

std::string homeCaseName(const HomeCase& c)
{
    return viewCaseName({c.kind, c.family, {}, c.dark, c.fontScale});
}

std::vector<HomeCase> homeCases()
{
    std::vector<HomeCase> cases;
    for (const WidgetDescription& widget : widgetBundle()) {
        for (const WidgetFamily family : widget.families) {
            for (const bool dark : {false, true}) {
                for (const double scale : {1.0, 1.25}) {
                    cases.push_back({widget.kind, family, dark, scale});
                }
            }
        }
    }
    return cases;
}

class ClaudeOnlyHomeTest : public ::testing::TestWithParam<HomeCase> {};

// Each widget as it is placed, with nothing chosen: Claude, the one tool with history and
// readings, is what it shows, and the widgets that fill their height leave no empty half. The
// account boards list one row per account and keep their room below it.
TEST_P(ClaudeOnlyHomeTest, ShowsClaudeAtTheDefaultChoice)
{
    const HomeCase& c = GetParam();
    const auto payload = std::make_shared<const WidgetPayload>(claudeOnlyHome());
    const WidgetEntry entry = WidgetEntry::make(c.kind, {}, payload, WidgetStore::ReadStatus::Ok,
                                                payload->updatedAt + 90);
    ASSERT_FALSE(entryMessage(entry)) << entryMessage(entry)->title.toStdString();
    if (c.kind == WidgetKind::Focus || c.kind == WidgetKind::Sparkline ||
        c.kind == WidgetKind::Dashboard) {
        EXPECT_EQ(entry.resolvedToolID(), QStringLiteral("claude"));
        ASSERT_TRUE(entry.snapshot().has_value());
        EXPECT_EQ(entry.snapshot()->toolID, QStringLiteral("claude"));
    }
    TextRecorder device(familySize(c.family));
    {
        QPainter painter(&device);
        paintWidget(painter, QRectF(QPointF(0, 0), QSizeF(familySize(c.family))), entry, c.family,
                    WidgetStyle{palette(c.dark), c.fontScale});
    }
    const QString said = device.texts().join(u'|');
    EXPECT_TRUE(said.contains(QStringLiteral("Claude"), Qt::CaseInsensitive)) << said.toStdString();
    for (const char* other : {"Codex", "Cursor", "Copilot", "OpenCode"}) {
        EXPECT_FALSE(said.contains(QLatin1StringView(other), Qt::CaseInsensitive))
            << other << " in " << said.toStdString();
    }
    const QImage image = renderWidget(entry, c.family, WidgetStyle{palette(c.dark), c.fontScale});
    image.save(quillmere::testing::renderFile(QStringLiteral("ClaudeOnly") +
                                              QString::fromStdString(homeCaseName(c)) +
                                              QStringLiteral(".png")));
    if (c.kind != WidgetKind::Accounts && c.kind != WidgetKind::AccountsLimit) {
        EXPECT_LT(longestBlankShare(image), 0.3);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ClaudeOnlyHomeTest, ::testing::ValuesIn(homeCases()),
                         [](const auto& testCase) { return homeCaseName(testCase.param); });

constexpr double kCountdownMinute = 60;
constexpr double kCountdownHour = 3600;
constexpr double kCountdownDay = 86400;

struct CountdownCase {
    const char* name;
    WidgetKind kind;
    WidgetFamily family;
    QJsonObject configuration;
    double sessionIn;
    double weekIn;
    QStringList expected; // texts the widget draws, each whole
};

const QJsonObject kCountdownSessionLimit{{QStringLiteral("limit"), QStringLiteral("fiveHour")}};
const QJsonObject kCountdownCodexCard{{QStringLiteral("tool"), QStringLiteral("codex")},
                                      {QStringLiteral("style"), QStringLiteral("enhanced")}};

// Every widget countdown rounds to the nearest minute (a half minute up), never reads less than
// 1m, and leaves out a zero second unit: 3599 s is 1h, two days are 2d.
const CountdownCase kCountdownCases[] = {
    {"AllAccountsHalfMinutesRoundUp",
     WidgetKind::Accounts,
     WidgetFamily::Large,
     {},
     2 * kCountdownHour + 29 * kCountdownMinute + 40,
     3 * kCountdownDay + 3 * kCountdownHour + 59 * kCountdownMinute + 40,
     {"Next reset: Codex 5h in 2h 30m", "2h 30m", "3d 4h"}},
    {"AllAccountsWholeUnitsAlone",
     WidgetKind::Accounts,
     WidgetFamily::Large,
     {},
     3599,
     2 * kCountdownDay,
     {"Next reset: Codex 5h in 1h", "1h", "2d"}},
    {"AccountsBySessionLimit29Seconds",
     WidgetKind::AccountsLimit,
     WidgetFamily::Medium,
     kCountdownSessionLimit,
     29,
     kCountdownDay,
     {"1m"}},
    {"AccountsBySessionLimit89Seconds",
     WidgetKind::AccountsLimit,
     WidgetFamily::Medium,
     kCountdownSessionLimit,
     89,
     kCountdownDay,
     {"1m"}},
    {"AccountsBySessionLimit90Seconds",
     WidgetKind::AccountsLimit,
     WidgetFamily::Medium,
     kCountdownSessionLimit,
     90,
     kCountdownDay,
     {"2m"}},
    {"AccountsBySessionLimitOneHour",
     WidgetKind::AccountsLimit,
     WidgetFamily::Medium,
     kCountdownSessionLimit,
     kCountdownHour,
     kCountdownDay,
     {"1h"}},
    {"AccountsByWeeklyLimitDayAnd59Minutes",
     WidgetKind::AccountsLimit,
     WidgetFamily::Large,
     {},
     kCountdownHour,
     kCountdownDay + 59 * kCountdownMinute + 29,
     {"1d"}},
    {"AccountsByWeeklyLimitDayAndHalfMinuteShortOfAnHour",
     WidgetKind::AccountsLimit,
     WidgetFamily::Large,
     {},
     kCountdownHour,
     kCountdownDay + 59 * kCountdownMinute + 30,
     {"1d 1h"}},
    {"FocusCardWholeUnitsAlone",
     WidgetKind::Focus,
     WidgetFamily::Medium,
     kCountdownCodexCard,
     kCountdownHour,
     2 * kCountdownDay,
     {"1h", "2d"}},
    {"FocusCardHalfMinutesRoundUp",
     WidgetKind::Focus,
     WidgetFamily::Medium,
     kCountdownCodexCard,
     2 * kCountdownHour + 29 * kCountdownMinute + 40,
     3 * kCountdownDay + 3 * kCountdownHour + 59 * kCountdownMinute + 40,
     {"2h 30m", "3d 4h"}},
};

class WidgetCountdownTest : public ::quillmere::testing::TableTest<CountdownCase> {};

TABLE_TEST_P(WidgetCountdownTest, RoundsToTheMinuteInWidgetUnits)
{
    const CountdownCase& c = GetParam();
    const QStringList texts =
        drawnTexts(c.kind, c.family, codexResettingIn(c.sessionIn, c.weekIn), c.configuration);
    for (const QString& expected : c.expected) {
        EXPECT_TRUE(texts.contains(expected))
            << expected.toStdString() << " in " << texts.join(u'|').toStdString();
    }
}

INSTANTIATE_TABLE(Cases, WidgetCountdownTest, kCountdownCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

struct FocusCentreCase {
    const char* name;
    bool secondWindow;
    bool remaining;
    const char* number;  // the centre's figure
    double numberSize;   // its font size
    const char* caption; // the line under it
};

// Codex at 23 % of its five-hour window (and 41 % of its week): the number at 19 points with
// one window and 15 with two, its "%" at 0.55 of that (10.45 and 8.25), "left" or the label.
const FocusCentreCase kFocusCentreCases[] = {
    {"OneWindowUsed", false, false, "23", 19, "5h"},
    {"TwoWindowsUsed", true, false, "23", 15, "5h"},
    {"TwoWindowsLeft", true, true, "77", 15, "left"},
};

class FocusCentreTest : public ::quillmere::testing::TableTest<FocusCentreCase> {};

TABLE_TEST_P(FocusCentreTest, DrawsTheNumberWithASmallerPercentSign)
{
    const FocusCentreCase& c = GetParam();
    WidgetPayload payload = claudeWithoutReadingThenCodex();
    if (!c.secondWindow) {
        payload.tools.last().windows->removeLast();
    }
    payload.showRemaining = c.remaining;
    const QJsonObject enhanced{{QStringLiteral("tool"), QStringLiteral("codex")},
                               {QStringLiteral("style"), QStringLiteral("enhanced")}};
    const DrawnTexts drawn =
        drawnTextsAndSizes(WidgetKind::Focus, WidgetFamily::Small, payload, enhanced);
    const qsizetype number = drawn.texts.indexOf(QString::fromUtf8(c.number));
    ASSERT_GE(number, 0) << drawn.texts.join(u'|').toStdString();
    EXPECT_EQ(drawn.texts.mid(number, 3),
              (QStringList{QString::fromUtf8(c.number), QStringLiteral("%"),
                           QString::fromUtf8(c.caption)}));
    EXPECT_NEAR(drawn.sizes.at(number), c.numberSize, 0.01);
    EXPECT_NEAR(drawn.sizes.at(number + 1), c.numberSize * 0.55, 0.01);
    EXPECT_NEAR(drawn.sizes.at(number + 2), 8, 0.01);
}

INSTANTIATE_TABLE(Cases, FocusCentreTest, kFocusCentreCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

struct FocusFigureCase {
    const char* name;
    const char* figure;
    double size; // of the figure's font
};

// The enhanced card's figure of an account without a quota window: 26 points, shrinking in
// steps of 5 % to no less than 70 % (18.2) before it is cut.
const FocusFigureCase kFocusFigureCases[] = {
    {"Short", "$4.20", 26},
    {"FarTooLong", "$123,456,789.00 of $999,999,999.00", 26 * 0.7},
};

class FocusFigureTest : public ::quillmere::testing::TableTest<FocusFigureCase> {};

TABLE_TEST_P(FocusFigureTest, ShrinksToSeventyPercentAtMost)
{
    const FocusFigureCase& c = GetParam();
    WidgetToolSnapshot cursor = record(QStringLiteral("cursor"), std::nullopt, 0);
    cursor.hasQuotaHeadline = false;
    cursor.displayName = QStringLiteral("Cursor");
    cursor.menuBarText = QString::fromUtf8(c.figure);
    const QJsonObject enhanced{{QStringLiteral("tool"), QStringLiteral("cursor")},
                               {QStringLiteral("style"), QStringLiteral("enhanced")}};
    const DrawnTexts drawn =
        drawnTextsAndSizes(WidgetKind::Focus, WidgetFamily::Small, payloadOf({cursor}), enhanced);
    const qsizetype caption = drawn.texts.indexOf(QStringLiteral("No quota window"));
    ASSERT_GE(caption, 1) << drawn.texts.join(u'|').toStdString();
    EXPECT_NEAR(drawn.sizes.at(caption - 1), c.size, 0.01);
}

INSTANTIATE_TABLE(Cases, FocusFigureTest, kFocusFigureCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

struct SparklineRangeCase {
    const char* name;
    QList<QPointF> points;
    double low;
    double high;
};

const SparklineRangeCase kSparklineRangeCases[] = {
    {"Empty", {}, 0, 1},
    {"AllZero", {{0, 0}, {60, 0}}, 0, 1},
    {"SteadyAtFortyTwo", {{0, 42}, {60, 42}, {120, 42}}, 0, 50},
    {"ExactlyARoundNumber", {{0, 20}, {60, 100}}, 0, 100},
    {"BelowAndAboveZero", {{0, -3}, {60, 7}}, -5, 10},
    {"TwoAndABitGoesToTwoAndAHalf", {{0, 2.2}}, 0, 2.5},
    {"Small", {{0, 0.3}}, 0, 0.5},
};

class SparklineRangeTest : public ::quillmere::testing::TableTest<SparklineRangeCase> {};

TABLE_TEST_P(SparklineRangeTest, SpansZeroAndThePointsToRoundNumbers)
{
    const SparklineRangeCase& c = GetParam();
    const auto [low, high] = paint::sparklineRange(c.points);
    EXPECT_DOUBLE_EQ(low, c.low);
    EXPECT_DOUBLE_EQ(high, c.high);
}

INSTANTIATE_TABLE(Cases, SparklineRangeTest, kSparklineRangeCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// A steady series draws as a line below the chart's top, not as a band filling it.
// A column measured for figures takes their digit cells: with a font whose "1" and "8" differ,
// a column fitted to "11%" is as wide as one fitted to "88%", where the font's own widths differ.
TEST(WidgetPaintTest, AFigureColumnIsMeasuredInDigitCells)
{
    const quillmere::testing::UnevenDigitsFont uneven;
    if (!uneven.isAvailable()) {
        GTEST_SKIP() << quillmere::testing::kNoUnevenDigitsFont;
    }
    const QFont font = WidgetStyle{palette(false), 1.0}.font(10.5, QFont::Bold);
    const auto column = [&font](const char* text, bool figures) {
        return paint::fittedColumn(0, font, {QString::fromLatin1(text)}, 1e6, figures);
    };
    EXPECT_NE(column("11%", false), column("88%", false));
    EXPECT_DOUBLE_EQ(column("11%", true), column("88%", true));
}

struct ResetColumnCase {
    const char* name;
    WidgetKind kind;
    WidgetFamily family;
    QJsonObject configuration;
};

const ResetColumnCase kResetColumnCases[] = {
    {"LimitBoard", WidgetKind::AccountsLimit, WidgetFamily::Medium, kCountdownSessionLimit},
    {"AccountsBoard", WidgetKind::Accounts, WidgetFamily::Large, {}},
};

class ResetColumnTest : public ::quillmere::testing::TableTest<ResetColumnCase> {};

// A board's reset column is fitted to its figures as figure() sets them, in digit cells: with a
// font whose "1" is narrower than its widest digit, a column fitted to the font's own widths
// would cut "11h 11m".
TABLE_TEST_P(ResetColumnTest, HoldsAResetOfNarrowDigitsWhole)
{
    const quillmere::testing::UnevenDigitsFont uneven;
    if (!uneven.isAvailable()) {
        GTEST_SKIP() << quillmere::testing::kNoUnevenDigitsFont;
    }
    const ResetColumnCase& c = GetParam();
    const int before = paint::elisionCount();
    const QStringList texts =
        drawnTexts(c.kind, c.family,
                   codexResettingIn(11 * kCountdownHour + 11 * kCountdownMinute, kCountdownDay),
                   c.configuration);
    EXPECT_TRUE(texts.contains(QStringLiteral("11h 11m"))) << texts.join(u'|').toStdString();
    EXPECT_EQ(paint::elisionCount() - before, 0);
}

INSTANTIATE_TABLE(Cases, ResetColumnTest, kResetColumnCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(SparklinePaintTest, ASteadySeriesLeavesRoomAboveItsLine)
{
    QImage image(100, 50, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        paint::sparkline(painter, QRectF(0, 0, 100, 50), {{0, 42}, {60, 42}, {120, 42}},
                         QColor(255, 0, 0), WidgetStyle::desktop());
    }
    // 42 of 50: the line sits 8 px below the top.
    for (int y = 0; y < 6; ++y) {
        EXPECT_EQ(qAlpha(image.pixel(50, y)), 0) << "row " << y;
    }
    EXPECT_GT(qAlpha(image.pixel(50, 8)), 100);
}

} // namespace
} // namespace quillmere::widgets::extension
